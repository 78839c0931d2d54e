// Operation dispatch: the starters a page queues, the device's event handler that turns
// session, upgrade and multi-device events into statuses and next steps (it starts work and
// takes outcomes; whatever waits on a device runs on the worker pool), the small steps queued
// once a session is open, and the reports to the run that queued the operation.

#include "device/deviceinfo.h"

#include "core/program.h"
#include "device/deviceop.h"
#include "device/ipv4.h"
#include "device/paramblock.h"
#include "device/upgradevariant.h"
#include "device/workthreadpool.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

// ---- The run that queued the operation ----

void DeviceInfo::StopReportingTo(DevicePage* page)
{
    std::lock_guard<std::mutex> lock(slotMutex_);
    if (directLink_ && directLink_->Page() == page)
        directLink_.reset();
    if (reportLink_ && reportLink_->Page() == page)
        reportLink_.reset();
}

std::shared_ptr<ReportLink> DeviceInfo::CurrentLink() const
{
    std::lock_guard<std::mutex> lock(slotMutex_);
    return reportLink_;
}

DevicePage* DeviceInfo::Reporter() const
{
    const std::shared_ptr<ReportLink> link = CurrentLink();
    return link ? link->Page() : nullptr;
}

void DeviceInfo::SendReport(const std::shared_ptr<ReportLink>& link, const DeviceReport& report)
{
    // Every report names the run its link is of: the page counts only its own run's.
    if (DevicePage* page = link ? link->Page() : nullptr)
        page->OnTaskFinished(this, link->Stamped(report));
}

void DeviceInfo::Report(bool finished) { SendReport(CurrentLink(), {currentOp.load(), overallStatus.load(), finished}); }

DeviceInfo::FinalReport DeviceInfo::TakeFinalReport() const
{
    return {CurrentLink(), {currentOp.load(), overallStatus.load(), true}};
}

void DeviceInfo::SendFinalReport(const FinalReport& last) { SendReport(last.reportTo, last.report); }

void DeviceInfo::ReportStatus(int status) { SendReport(CurrentLink(), {currentOp.load(), status, false}); }

void DeviceInfo::ReportStatusFinished(const std::shared_ptr<ReportLink>& reportTo, int op, int status)
{
    SendReport(reportTo, {op, status, true});
}

void DeviceInfo::TakeOrder(std::shared_ptr<const OperationOrder> order)
{
    std::shared_ptr<const OperationOrder> before;
    {
        std::lock_guard<std::mutex> lock(slotMutex_);
        if (order) {
            // The slot is this operation's: nothing else reads or writes the working copy.
            static_cast<OperationInput&>(*this) = order->input;
            reportLink_ = order->reportTo;
            // The row counts down the verification of the device's last manual upgrade.
            if (order->input.upgradeUpload.record)
                shownUploadRecord_ = order->input.upgradeUpload.record;
        } else {
            reportLink_ = directLink_;
        }
        before.swap(order_);
        order_ = std::move(order);
    }
    // What an earlier order held goes outside the lock (its holder may be told at once).
}

// ---- Starters ----

std::function<void(DeviceInfo*)> DeviceInfo::QueuedStart(DeviceInfo* device, void (*starter)(DeviceInfo*),
                                                         std::shared_ptr<const OperationOrder> order)
{
    const int op = OperationOf(starter);
    if (!device || op == OpNone || !order)
        return {};
    // The two resets each run the mode their page chose for them.
    const int mode = order->input.resetMode;
    if ((starter == &StartFactoryReset && mode != 0 && mode != 1) || (starter == &StartFactoryResetByType && mode != 2))
        return {};
    // Its place in the device's line is taken now, as the page queues it.
    return QueuedStartJob{starter, op, std::move(order), SlotPlace(device)};
}

void QueuedStartJob::operator()(DeviceInfo* device) const { DeviceInfo::Begin(device, op, order, &place); }

void DeviceInfo::Begin(DeviceInfo* device, int op, std::shared_ptr<const OperationOrder> order,
                       const SlotPlace* place)
{
    if (!device)
        return;
    // One session at a time: the operations queued on the device before this one end first
    // (their own operation numbers, inputs, statuses and reports stay their own until then).
    // An upgrade chain is an operation of its own: it holds the slot from here to its end,
    // between its sessions too.
    const bool chain = op == OpAutoUpgrade || op == OpActivateBeforeUpgrade;
    WithSessionSlot(device, chain, place, [op, order](DeviceInfo* d, quint64 turn) {
        if (turn == 0) {
            // It did not end in time: this run's row fails, nothing sent.
            const std::shared_ptr<ReportLink> link = order ? order->reportTo : d->DirectLink();
            d->ReportStatusFinished(link, op, Status::ConnectionFailed);
            return;
        }
        d->TakeOrder(order);
        switch (op) {
        case OpModifyNetwork:
            d->currentOp.store(op);
            d->ModifyNetwork(turn);
            break;
        case OpInitialize:
            d->currentOp.store(op);
            d->PrecheckActivation(turn);
            break;
        case OpAutoUpgrade:
            d->connectRetries = 0;
            d->searchRetries = 0;
            d->BeginUpgradeEvidence();
            d->StartInSlot(op, turn);
            break;
        case OpActivateBeforeUpgrade:
            d->currentOp.store(op);
            if (!DeviceOpAvailable(op)) {
                d->ReportNotAvailable(turn);
                return;
            }
            d->PrecheckActivation(turn);
            break;
        case OpMatchCheck: {
            // The match column compares with the version this run was queued with.
            const QString text = d->matchText;
            QueueCall(d, [d, text] { d->expectedMatchText = text; });
            d->StartInSlot(op, turn);
            break;
        }
        default:
            d->StartInSlot(op, turn);
            break;
        }
    });
}

void DeviceInfo::StartInSlot(int op, quint64 turn)
{
    currentOp.store(op);
    if (!DeviceOpAvailable(op)) {
        ReportNotAvailable(turn);
        return;
    }
    // A session of the kind the operation needs, or nothing at all: never another kind.
    if (!CanHoldSessionFor(op)) {
        ReportNotSupported(turn);
        return;
    }
    Connect();
}

int DeviceInfo::OperationOf(void (*starter)(DeviceInfo*))
{
    struct Entry {
        void (*starter)(DeviceInfo*);
        int op;
    };
    static const Entry kStarters[] = {
        {&StartModifyNetwork, OpModifyNetwork},
        {&StartUpgrade, OpUpgrade},
        {&StartSetDeviceParams, OpSetDeviceParams},
        {&StartRestoreDefaultParams, OpRestoreDefaultParams},
        {&StartPtzDefault, OpPtzDefault},
        {&StartExportConfig, OpExportConfig},
        {&StartImportConfig, OpImportConfig},
        {&StartEnableNtp, OpEnableNtp},
        {&StartOnvifModifyNetwork, OpOnvifModifyNetwork},
        {&StartOnvifRefresh, OpOnvifRefresh},
        {&StartMatchQuery, OpMatchQuery},
        {&StartMatchCheck, OpMatchCheck},
        {&StartChangePassword, OpChangePassword},
        {&StartStreamQuery, OpStreamQuery},
        {&StartStreamSet, OpStreamSet},
        {&StartSyncDateTime, OpSyncDateTime},
        {&StartOsdSet, OpOsdSet},
        {&StartOsdQuery, OpOsdQuery},
        {&StartFactoryReset, OpFactoryReset},
        {&StartFactoryResetByType, OpFactoryReset},
        {&StartInitialize, OpInitialize},
        {&StartReboot, OpReboot},
        {&StartRecoveryReboot, OpRecoveryReboot},
        {&StartCustomFactorySet, OpCustomFactorySet},
        {&StartDeveloperModeQuery, OpDeveloperModeQuery},
        {&StartDeveloperModeSet, OpDeveloperModeSet},
        {&StartAutoUpgrade, OpAutoUpgrade},
        {&StartActivateBeforeUpgrade, OpActivateBeforeUpgrade},
    };
    for (const Entry& e : kStarters) {
        if (e.starter == starter)
            return e.op;
    }
    return OpNone;
}

void DeviceInfo::ReportNotAvailable(quint64 turn)
{
    qWarning("operation %d is not available in this build", currentOp.load());
    ReportNotSupported(turn);
}

void DeviceInfo::ReportNotSupported(quint64 turn)
{
    SetState(Status::NotSupported);
    ReportUploadOutcome(); // an upgrade that cannot run fails its record
    FinishOperation(turn);
}

void DeviceInfo::StartModifyNetwork(DeviceInfo* device) { Begin(device, OpModifyNetwork, nullptr); }
void DeviceInfo::StartUpgrade(DeviceInfo* device) { Begin(device, OpUpgrade, nullptr); }
void DeviceInfo::StartSetDeviceParams(DeviceInfo* device) { Begin(device, OpSetDeviceParams, nullptr); }
void DeviceInfo::StartRestoreDefaultParams(DeviceInfo* device) { Begin(device, OpRestoreDefaultParams, nullptr); }
void DeviceInfo::StartPtzDefault(DeviceInfo* device) { Begin(device, OpPtzDefault, nullptr); }
void DeviceInfo::StartExportConfig(DeviceInfo* device) { Begin(device, OpExportConfig, nullptr); }
void DeviceInfo::StartImportConfig(DeviceInfo* device) { Begin(device, OpImportConfig, nullptr); }
void DeviceInfo::StartEnableNtp(DeviceInfo* device) { Begin(device, OpEnableNtp, nullptr); }
void DeviceInfo::StartOnvifModifyNetwork(DeviceInfo* device) { Begin(device, OpOnvifModifyNetwork, nullptr); }
void DeviceInfo::StartOnvifRefresh(DeviceInfo* device) { Begin(device, OpOnvifRefresh, nullptr); }
void DeviceInfo::StartMatchQuery(DeviceInfo* device) { Begin(device, OpMatchQuery, nullptr); }
void DeviceInfo::StartMatchCheck(DeviceInfo* device) { Begin(device, OpMatchCheck, nullptr); }
void DeviceInfo::StartChangePassword(DeviceInfo* device) { Begin(device, OpChangePassword, nullptr); }
void DeviceInfo::StartStreamQuery(DeviceInfo* device) { Begin(device, OpStreamQuery, nullptr); }
void DeviceInfo::StartStreamSet(DeviceInfo* device) { Begin(device, OpStreamSet, nullptr); }
void DeviceInfo::StartSyncDateTime(DeviceInfo* device) { Begin(device, OpSyncDateTime, nullptr); }
void DeviceInfo::StartOsdSet(DeviceInfo* device) { Begin(device, OpOsdSet, nullptr); }
void DeviceInfo::StartOsdQuery(DeviceInfo* device) { Begin(device, OpOsdQuery, nullptr); }
void DeviceInfo::StartReboot(DeviceInfo* device) { Begin(device, OpReboot, nullptr); }
void DeviceInfo::StartRecoveryReboot(DeviceInfo* device) { Begin(device, OpRecoveryReboot, nullptr); }
void DeviceInfo::StartCustomFactorySet(DeviceInfo* device) { Begin(device, OpCustomFactorySet, nullptr); }
void DeviceInfo::StartDeveloperModeQuery(DeviceInfo* device) { Begin(device, OpDeveloperModeQuery, nullptr); }
void DeviceInfo::StartDeveloperModeSet(DeviceInfo* device) { Begin(device, OpDeveloperModeSet, nullptr); }

// Started directly, a reset runs the mode of the working copy (QueuedStart checks an
// order's).
void DeviceInfo::StartFactoryReset(DeviceInfo* device)
{
    if (device && (device->resetMode == 0 || device->resetMode == 1))
        Begin(device, OpFactoryReset, nullptr);
}

void DeviceInfo::StartFactoryResetByType(DeviceInfo* device)
{
    if (device && device->resetMode == 2)
        Begin(device, OpFactoryReset, nullptr);
}

void DeviceInfo::StartAutoUpgrade(DeviceInfo* device) { Begin(device, OpAutoUpgrade, nullptr); }
void DeviceInfo::StartInitialize(DeviceInfo* device) { Begin(device, OpInitialize, nullptr); }
void DeviceInfo::StartActivateBeforeUpgrade(DeviceInfo* device) { Begin(device, OpActivateBeforeUpgrade, nullptr); }


void DeviceInfo::PrecheckActivation(quint64 turn)
{
    if (!IsActivated()) {
        StampSession(turn);
        sessionPending.store(true);
        busy.store(true);
        SetState(Status::Activating);
        PostDeviceEvent(this, new QConnectEvent(SessionOpen));
        return;
    }
    // Activated since the search listed it (an earlier run of this session, or elsewhere):
    // nothing is sent, the row says so as a device's own "already activated" answer does,
    // and the run that queued it hears the outcome, or its row would wait for good.
    SetState(Status::AlreadyActivated);
    FinishOperation(turn);
}

// ---- Event handler ----

void DeviceInfo::customEvent(QEvent* event)
{
    TakeHandOver();
    switch (int(event->type())) {
    case EventConnectStatus:
        OnSessionEvent(static_cast<QConnectEvent*>(event)->code);
        break;
    case EventUpgradeProgress: {
        const auto* e = static_cast<QUpgradeEvent*>(event);
        OnManualUpgradeEvent(e->code, e->value);
        break;
    }
    case EventAutoUpgrade: {
        const auto* e = static_cast<QUpgradeEvent*>(event);
        OnAutoUpgradeEvent(e->code, e->value);
        break;
    }
    case EventUpgradeSearch:
        OnUpgradeSearchEvent(static_cast<QUpgradeEvent*>(event)->code);
        break;
    case EventMultiActivate:
    case EventMultiUpdate:
    case EventPreActivate:
        OnMultiEvent(int(event->type()), static_cast<QMultiEvent*>(event)->code);
        break;
    default:
        break;
    }
}

void DeviceInfo::OnSessionEvent(int code)
{
    // The outcome can come before the start call has returned to its thread; the handle
    // it returns is stored under this lock, so it is known once the lock is free.
    { std::lock_guard<std::mutex> lock(sessionMutex_); }
    // Only the outcome of a start that still waits for one counts; reports of a session
    // that has already been dealt with change nothing.
    if (!sessionPending.exchange(false))
        return;
    // What follows is the operation's that started the session, and ends only that one.
    const quint64 turn = SessionTurn();
    if (code == SessionOpen) {
        const int loginPort = loginWebPort_.exchange(-1);
        if (loginPort >= 0)
            searchInfo.webPort = loginPort;
        // An ONVIF session is open only once the device has let the credentials in: it has its
        // password (one waiting for activation lets no one in).
        if (onvifSession.load().IsOpen())
            MarkActivated();
        SetState(Status::LoggedIn);
        RunOperationStep(turn);
        return;
    }
    // The device's own word that it waits for its first password holds for every page.
    if (code == SessionNeedsPassword)
        MarkNotActivated();
    const int status = SessionFailureStatus(code, IsActivated());
    SetState(status);
    // A failed session also fails a manual upgrade's verification record.
    ReportUploadOutcome();
    if (SessionCodeRetries(code) && RetryConnect())
        return;
    FinishOperation(turn);
}

bool DeviceInfo::RetryConnect()
{
    const int op = currentOp.load();
    if (op != OpResetAfterUpgrade && op != OpAutoUpgrade)
        return false;
    if (++connectRetries > 3)
        return false;
    SetState(op == OpResetAfterUpgrade ? Status::Processing : Status::PreparingUpgrade);
    // The failed attempt's session goes before the next one starts; the slot stays this
    // operation's.
    CloseSessions();
    ConnectOnPool();
    return true;
}

void DeviceInfo::ConnectOnPool()
{
    const quint64 turn = HolderTurn();
    WorkThreadPool::GetInstance()->AddTask(
        [turn](DeviceInfo* d) {
            if (d->UnderWay(turn))
                d->Connect();
        },
        this, 0);
}

void DeviceInfo::FinishOperation(quint64 turn, EndReport how)
{
    // Its end has come already (a step that ended it, an outcome reported twice): nothing of
    // it is left to end, and whatever holds the slot now is another operation's.
    if (!UnderWay(turn))
        return;
    if (InUpgradeChain()) {
        EndUpgradeChain(turn, -1);
        return;
    }
    FinalReport last = TakeFinalReport();
    last.report.undone = how == EndReport::Undone;
    last.report.finished = how != EndReport::Unfinished;
    CloseSessions();
    GiveBackSessionSlot(turn);
    SendFinalReport(last);
}

void DeviceInfo::QueueStepThenEnd(DeviceOpBody step, quint64 turn, int priority)
{
    WorkThreadPool::GetInstance()->AddTask(
        [step, turn](DeviceInfo* d) {
            // Ended before the step came to run (its session is closed, and the slot may be
            // another operation's): nothing of it is left to run.
            if (!d->UnderWay(turn))
                return;
            step(d);
            // The end comes back to the device's thread, behind what the step handed there (the
            // row's new values), as an end in the handler would: the runs hear their ends in
            // the order the device's line gave them the slot. Closing the session waits on
            // nothing (a native or ONVIF session has no logout).
            d->Retain();
            QueueCall(d, [d, turn] {
                d->FinishOperation(turn);
                // Last: letting go may free a retired device.
                d->Release();
            });
        },
        this, priority);
}

void DeviceInfo::RunOperationStep(quint64 turn)
{
    const DeviceOpEntry* entry = FindDeviceOp(currentOp.load());
    if (!entry || entry->step == AfterLogin::NothingFurther) {
        FinishOperation(turn);
        return;
    }
    if (!entry->body) {
        ReportNotAvailable(turn);
        return;
    }
    switch (entry->step) {
    case AfterLogin::QueueStep:
        // The step talks to the device, so it waits on the pool, never here.
        QueueStepThenEnd(entry->body, turn, entry->priority);
        break;
    case AfterLogin::RunHereKeepSession:
        entry->body(this);
        Report(false);
        break;
    // The run hears of the queued task before the task can report its result.
    case AfterLogin::QueueTellFinished:
        Report(true);
        WorkThreadPool::GetInstance()->AddTask(entry->body, this, entry->priority);
        break;
    case AfterLogin::Queue:
        if (entry->statusBeforeQueue >= 0)
            SetState(entry->statusBeforeQueue);
        Report(false);
        WorkThreadPool::GetInstance()->AddTask(entry->body, this, entry->priority);
        break;
    case AfterLogin::QueueThenFinish:
        WorkThreadPool::GetInstance()->AddTask(entry->body, this, entry->priority);
        break;
    case AfterLogin::NothingFurther:
        break;
    }
}

void DeviceInfo::OnManualUpgradeEvent(int code, int value)
{
    // A report of an upgrade whose operation has ended changes nothing of the one after it.
    const quint64 turn = SessionTurn();
    if (!UnderWay(turn))
        return;
    const bool keep = ManualUpgradeKeepsSession(code);
    if (!keep) {
        if (const UpgradeVariant* variant = ProgramPart<UpgradeVariant>())
            variant->EndUpgradeSession(this);
        else
            EndUpgradeSession();
    }
    if (code == UpgradeUploadProgress)
        progress.store(value);
    SetState(ManualUpgradeStatus(code));
    ReportUploadOutcome();
    if (keep) {
        Report(false);
        return;
    }
    // The outcome, its record's report and the last report belong to this operation: all
    // are made before the slot goes back, after which a waiting run's operation owns the
    // device's operation number, status and page.
    FinishOperation(turn);
}

void DeviceInfo::OnMultiEvent(int type, int code)
{
    if (type == EventPreActivate) {
        OnPreActivateEvent(code); // the automatic upgrade chain's
        return;
    }
    // The run's outcome is the operation's that started it, and ends only that one; a result
    // of a run whose operation has ended changes nothing.
    const quint64 turn = SessionTurn();
    if (!UnderWay(turn))
        return;
    const int status = MultiResultStatus(type, code);
    const bool final = code != MultiNeedAuth;
    if (type == EventMultiUpdate) {
        if (int run = updateHandle.exchange(0))
            tq_stop_multi_update(run);
        // As over the native protocol: the row shows what the device took, without a search.
        if (code == MultiSuccess)
            KeepWrittenNetwork(newWrapperWebPort);
        SetState(status);
        FinishOperation(turn); // the slot goes back before the run hears the outcome
        return;
    }
    if (final) {
        if (int run = activateHandle.exchange(0))
            tq_stop_multi_activate(run);
    }
    // The row shows the device as it is now, without a new search.
    if (code == MultiSuccess || code == MultiActivated)
        MarkActivated();
    SetState(status);
    SyncSessionHold();
    if (final)
        FinishOperation(turn); // busy clears and the slot goes back before the run hears
    else
        Report(false);
}

// ---- Steps queued after the login (AfterLogin::QueueStep), and the identity write ----

bool DeviceInfo::NativeSessionOrNotSupported()
{
    if (nativeSession.load().IsOpen())
        return true;
    SetState(Status::NotSupported);
    return false;
}

void DeviceInfo::WriteIdentityTask(DeviceInfo* device)
{
    if (!device)
        return;
    const quint64 turn = device->SessionTurn();
    device->WriteIdentity();
    device->FinishOperation(turn);
}

void DeviceInfo::WriteIdentity()
{
    if (!NativeSessionOrNotSupported())
        return;
    TQParamSetExRequest request{};
    request.command = 216;
    request.parameter = 700;
    // A run that handed no block over writes a zeroed one, as the page's empty fields say.
    const QByteArray block = identityBlock.size() == kIdentityBlockSize ? identityBlock : QByteArray(kIdentityBlockSize, '\0');
    request.block = block.constData();
    request.blockSize = kIdentityBlockSize;
    request.apply = 1;
    bool ok = NativeLibrary::SetParamEx(nativeSession.load(), &request) > 0;
    if (ok && (!boardIdText.isEmpty() || !keyIdText.isEmpty())) {
        boardIdText = boardIdText.trimmed();
        keyIdText = keyIdText.trimmed();
        // 32-bit size, the key id as a number, the board id as text in 16 bytes, 0xff.
        unsigned char block[32] = {};
        const std::int32_t size = 32;
        quint32 key = 0; // a key id that is not one goes as 0
        ParseKeyId(keyIdText, &key);
        std::memcpy(block, &size, 4);
        std::memcpy(block + 4, &key, 4);
        const QByteArray board = Utf8Prefix(boardIdText, kBoardIdMaxBytes);
        std::memcpy(block + 8, board.constData(), std::size_t(board.size()));
        block[24] = 0xff;
        TQParamSetExRequest keyRequest{};
        keyRequest.command = 216;
        keyRequest.parameter = 582;
        keyRequest.block = block;
        keyRequest.blockSize = int(sizeof block);
        keyRequest.apply = 1;
        ok = NativeLibrary::SetParamEx(nativeSession.load(), &keyRequest) > 0;
    }
    overallStatus.store(ok ? Status::Succeeded : Status::Failed);
}

void DeviceInfo::PtzDefault()
{
    if (!NativeSessionOrNotSupported())
        return;
    const bool ok = NativeLibrary::PtzControl(nativeSession.load(), 100) > 0;
    overallStatus.store(ok ? Status::Succeeded : Status::Failed);
}

void DeviceInfo::OnvifRefresh()
{
    TQOnvifNetworkBlock block;
    const TQParamQueryExRequest request = BlockQuery(kOnvifNetworkCommand, &block);
    const OnvifSession session = onvifSession.load();
    if (OnvifLibrary::QueryParamEx(session, &request) != 1) {
        SetState(Status::QueryFailed);
        return;
    }
    struct Read {
        char ip[16], mask[16], gateway[16];
        char mac[sizeof block.mac + 1];
        int shownPort;
        int netMode;
    } read{};
    FormatIpv4(block.ip, read.ip, sizeof read.ip);
    FormatIpv4(block.mask, read.mask, sizeof read.mask);
    FormatIpv4(block.gateway, read.gateway, sizeof read.gateway);
    // The row shows the device's web server's port, the one a typed port changes; the
    // sessions go on starting where the device service was found (onvifSessionPort).
    read.shownPort = OnvifShownPort(block.webPort, OnvifLibrary::SessionPort(session), OnvifStartPort());
    read.netMode = block.netMode;
    std::memcpy(read.mac, block.mac, strnlen(block.mac, sizeof block.mac));
    // The table reads the record on the device's thread: what was read goes in there, ahead of
    // the operation's end, which follows it there.
    QueueCall(this, [this, read] {
        std::memcpy(searchInfo.ip, read.ip, sizeof read.ip);
        std::memcpy(searchInfo.mask, read.mask, sizeof read.mask);
        std::memcpy(searchInfo.gateway, read.gateway, sizeof read.gateway);
        if (read.shownPort)
            searchInfo.webPort = read.shownPort;
        searchInfo.netMode = read.netMode;
        // Most cameras' discovery names no MAC: the interface's hardware address fills it.
        if (searchInfo.mac[0] == '\0') {
            const std::size_t n = std::min(std::strlen(read.mac), sizeof searchInfo.mac - 1);
            std::memcpy(searchInfo.mac, read.mac, n);
            searchInfo.mac[n] = '\0';
        }
    });
    SetState(Status::QuerySucceeded);
    // The operation ends after the step (RunOperationStep), its report taken first: an end
    // here would give the slot back before that, and the one after would end the operation
    // that took it meanwhile.
}
