// The automatic upgrade chain of one device: activation when the device is not activated
// yet (operation 30), the upload of the pack (26), the wait and the searches until the
// device answers again (27), and the factory reset that follows (29). The event handler's
// part of the chain (which event leads to which step) is here too, so that the whole
// chain reads in one place.
//
// Only a device found again running new firmware (the device itself, not a MAC twin, with the
// pack's version, or where the pack states none a non-empty version other than the one it
// reported when its upload started: device/upgradeevidence.h) is reset and counts as
// upgraded; the reset goes to the address it answered from, which its row takes. A refused
// or broken upload ends the chain with the upload's status, a device that answers only with
// its old version ends with "same version", one that answers with another version than the
// pack's ends failed, and so does one whose outcome cannot be told (another device answers
// as it: an answer under its identity from another address than the one it names, or from
// two addresses; it cannot be told from another device under its MAC, or known by its MAC
// alone it answered from elsewhere than where it is listed; or there is nothing to measure
// its version by: its own version before the upload was not read and the pack states none);
// none of them is reset, so a device whose upgrade did not take keeps its settings (and its
// row takes the address it answered from, where the answer is told to be its own). Each
// search takes every answer of its round with the address it came from.
//
// Threads: the tasks run on the worker pool, the callbacks on the libraries' threads (they
// read the device's identity and write what the search heard, both under its lock, read the
// retry count, and otherwise only post events), the handler and the search timer on the
// device's thread, which hands each of the chain's session starts to the pool.

#include "device/autoupgrade.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/ipv4.h"
#include "device/jsonaccess.h"
#include "device/recordtext.h"
#include "device/requests.h"
#include "device/resettasks.h"
#include "device/timing.h"
#include "device/upgradeevidence.h"

#include "TQNet.h"
#include "TQSDKWrapper.h"

#include <json/writer.h>

#include <QTimer>

#include <cstring>

namespace {

// The chain talks to the device's HTTP interface (with the SDK wrapper) under protocol 0
// and over the native SDK otherwise; unlike the manual upgrade, the brand does not enter.
bool ChainUsesHttp() { return ZQAppSetting::GetInstance()->curProtocol.load() == 0; }

} // namespace

std::string BuildUpgradeSearchOptions(int companyId, int timeoutMs)
{
    Json::Value options(Json::objectValue);
    options["delay"] = 200;
    options["timeout"] = timeoutMs;
    const QStringList& filter = BrandProfileFor(companyId).device.upgradeSearchManufacturers;
    if (!filter.isEmpty()) {
        options["must understand"] = true;
        Json::Value list(Json::arrayValue);
        for (const QString& m : filter)
            list.append(m.toStdString());
        options["manufactures"] = list;
    }
    return Json::writeString(Json::StreamWriterBuilder(), options);
}

TQSdkAnswerSearchRequest BuildUpgradeSearchRequest(int companyId, void* device)
{
    TQSdkAnswerSearchRequest request{};
    request.onAnswer = &DeviceInfo::OnUpgradeSearchRecord;
    request.user = device;
    request.kind = BrandProfileFor(companyId).device.upgradeSearchKind;
    return request;
}

ResetItemFlags ResetAfterUpgradeItems()
{
    ResetItemFlags items{};
    for (ResetItem item : {ItemAi, ItemAlarm, ItemChannel, ItemDevice, ItemNetwork, ItemRecord, ItemSystem, ItemEvent})
        items[item] = 1;
    items[ItemExceptNetwork] = 0; // the network parameters are reset too
    return items;
}

TQResetBlock ResetAfterUpgradeBlock()
{
    TQResetBlock block{};
    block.size = int32_t(sizeof block);
    for (std::uint8_t& flag : block.flags)
        flag = 1;
    return block;
}

QString ActivationPasswordFor(const QString& typed, const QString& settingsPassword)
{
    return typed.isEmpty() ? settingsPassword : typed;
}

// ---- The chain's lifetime ----

bool DeviceInfo::BeginUpgradeChain()
{
    {
        SessionLine& line = Line();
        std::lock_guard<std::mutex> lock(line.mutex);
        if (line.holderTurn != 0 || !line.waiters.empty())
            return false;
        line.holder = this;
        line.holderTurn = ++line.nextTurn;
        line.chainHolds = true;
        chainInSlot_.store(true);
    }
    Retain();
    return true;
}

quint64 DeviceInfo::ChainTurn() const
{
    SessionLine* line = JoinedLine();
    if (!line)
        return 0;
    std::lock_guard<std::mutex> lock(line->mutex);
    return line->holder == this && line->chainHolds ? line->holderTurn : 0;
}

void DeviceInfo::EndUpgradeChain(quint64 turn, int status)
{
    // Ended already: whatever holds the slot now is another operation's.
    if (!UnderWay(turn))
        return;
    if (status >= 0) {
        SetState(status);
    }
    // The sessions end, the slot stays the chain's until its last report has been taken.
    CloseSessions();
    {
        // What the chain's upload read is the chain's alone.
        std::lock_guard<std::mutex> lock(upgradeEvidenceMutex_);
        versionAtUpgradeStart_ = VersionBefore();
    }
    const FinalReport last = TakeFinalReport();
    const bool held = GiveBackSessionSlot(turn, true);
    SendFinalReport(last);
    // Last: letting go may free a retired device.
    if (held)
        Release();
}

// ---- Operation 30: activation before the upgrade ----

void DeviceInfo::ActivateBeforeUpgradeTask(DeviceInfo* d)
{
    if (!d)
        return;
    const quint64 turn = d->ChainTurn();
    const bool wrapperFields = ChainUsesHttp();
    if (wrapperFields && (d->GetDevId().isEmpty() || d->GetDevEnc().isEmpty())) {
        d->SetState(Status::NotSupported);
        PostDeviceEvent(d, new QMultiEvent(EventPreActivate, MultiNotSupport));
        return;
    }
    const QString password = ActivationPasswordFor(d->password, ZQAppSetting::GetInstance()->extraPassword);
    // Without a password there is nothing to activate with: the device ends here rather
    // than wait for a result that no request will bring.
    if (password.isEmpty()) {
        d->EndUpgradeChain(turn, Status::ActivationNotStarted);
        return;
    }
    d->preActivationPassword_ = password;
    d->newPassword = password;
    d->syncPassword = false;
    d->ipcPasswordBytes.clear();
    const std::string text = BuildActivationText(*d, wrapperFields);
    // Recorded before the start: the run's result may be handled before this thread comes
    // back from the call.
    d->SetState(Status::Activating);
    int run = 0;
    {
        std::lock_guard<std::mutex> lock(d->sessionMutex_);
        run = tq_start_multi_activate(text.c_str(), &DeviceInfo::AutoActivateResultCallback, d);
        if (run > 0)
            d->preActivateHandle.store(run);
    }
    if (run <= 0) {
        // No run, so no result: the device ends now.
        d->EndUpgradeChain(turn, Status::ActivationNotStarted);
        return;
    }
    d->SyncSessionHold();
    d->Report(false);
}

void DeviceInfo::OnPreActivateEvent(int code)
{
    // A result of a chain that has ended changes nothing of what holds the slot now.
    const quint64 turn = ChainTurn();
    if (!UnderWay(turn))
        return;
    const int status = PreActivationStatus(code);
    const bool final = code != MultiNeedAuth;
    if (final) {
        if (int run = preActivateHandle.exchange(0))
            tq_stop_multi_activate(run);
    }
    SetState(status);
    SyncSessionHold();
    if (status == Status::RunSucceeded || status == Status::AlreadyActivated) {
        MarkActivated();
        // The device now logs in with the password it was activated with.
        if (code == MultiSuccess)
            password = ActivationPasswordFor(preActivationPassword_, ZQAppSetting::GetInstance()->extraPassword);
        connectRetries = 0;
        searchRetries = 0;
        BeginUpgradeEvidence();
        currentOp.store(OpAutoUpgrade);
        ConnectOnPool();
        return;
    }
    if (!final) {
        Report(false);
        return;
    }
    EndUpgradeChain(turn, status);
}

// ---- Operation 26: the upload ----

void DeviceInfo::AutoUpgradeTask(DeviceInfo* d)
{
    if (!d)
        return;
    if (!ChainUsesHttp()) {
        d->StartNativeUpgrade(EventAutoUpgrade, &DeviceInfo::AutoUpgradeProgressCallback);
        return;
    }
    // The pack the run handed over: the header announced and the body sent are its bytes,
    // and every device of the run sends this one copy.
    const std::shared_ptr<const DeviceFirmwarePack> pack = d->upgradeUpload.pack;
    if (d->wrapperSession.load().IsOpen() && (!pack || pack->Content().isEmpty())) {
        PostDeviceEvent(d, new QUpgradeEvent(EventAutoUpgrade, UpgradePackUnreadable));
        return;
    }
    d->SendPackOverHttp(EventAutoUpgrade, pack);
}

void DeviceInfo::AutoUpgradeProgressCallback(std::int32_t code, void* param, void* user)
{
    PostUpgradeProgress(static_cast<DeviceInfo*>(user), EventAutoUpgrade, code, param);
}

void DeviceInfo::checkAutoUpgradeResult(bool flag, bool packRefused)
{
    FinishUpload(EventAutoUpgrade, flag, packRefused);
}

void DeviceInfo::EndAutoUpgradeSession()
{
    // The wrapper login and its HTTP session end with the session (Disconnect).
    if (int h = upgradeHandle.exchange(0))
        TQNetStopRemoteUpgrade(&h);
    progress.store(0);
    SyncSessionHold();
}

void DeviceInfo::OnAutoUpgradeEvent(int code, int value)
{
    // A late report of an upgrade step that is over changes nothing.
    const quint64 turn = ChainTurn();
    if (currentOp.load() != OpAutoUpgrade || !UnderWay(turn))
        return;
    if (code == UpgradeUploadProgress || code == UpgradeTokenIssued) {
        if (code == UpgradeUploadProgress)
            progress.store(value);
        SetState(AutoUpgradeStatus(code));
        Report(false);
        return;
    }
    // The upgrade's session ends; the slot stays the chain's until the chain ends.
    EndAutoUpgradeSession();
    CloseSessions();
    SetState(AutoUpgradeStatus(code));
    if (code != UpgradeUploaded) {
        // The device refused the pack or the upload broke: it still runs its old firmware
        // with its settings, and a reset would only destroy those. The chain ends with the
        // upload's status, over either transport.
        EndUpgradeChain(turn, -1);
        return;
    }
    // The page sees the outcome before the next step writes its own status.
    Report(false);
    currentOp.store(OpUpgradeSearch);
    StartUpgradeSearchTimer();
}

// ---- Operation 27: the search until the device answers again ----

void DeviceInfo::StartUpgradeSearchTimer()
{
    delete upgradeSearchTimer;
    upgradeSearchTimer = new QTimer(this);
    upgradeSearchTimer->setSingleShot(true);
    upgradeSearchTimer->setInterval(GetTiming().autoUpgradeSearchWaitMs);
    connect(upgradeSearchTimer, &QTimer::timeout, this, &DeviceInfo::checkAutoUpgradeSearchTimeout,
            Qt::DirectConnection);
    upgradeSearchTimer->start();
}

void DeviceInfo::checkAutoUpgradeSearchTimeout()
{
    if (upgradeSearchTimer)
        upgradeSearchTimer->stop();
    PostDeviceEvent(this, new QUpgradeEvent(EventUpgradeSearch, MultiSearchTimeout));
}

void DeviceInfo::SearchAfterUpgrade()
{
    const int company = CurrentCompanyId();
    bool started = false;
    BeginUpgradeSearchRound();
    if (ChainUsesHttp()) {
        const std::string options = BuildUpgradeSearchOptions(company, GetTiming().autoUpgradeSearchMs);
        std::lock_guard<std::mutex> lock(sessionMutex_);
        const int run = tq_start_multi_search_answers(options.c_str(), &DeviceInfo::OnUpgradeSearchReply, this);
        upgradeSearchHandle.store(run);
        started = run > 0;
    } else {
        const TQSdkAnswerSearchRequest request = BuildUpgradeSearchRequest(company, this);
        const int rc = TQNetSearchDevAnswers(&request);
        // Refused before it ran (no end mark will come), or ran (the end mark comes).
        started = rc == TQ_OK || rc == TQ_ERR_NOT_LOOPBACK;
    }
    SyncSessionHold();
    // A search that cannot run would leave the device waiting for ever.
    if (!started)
        PostDeviceEvent(this, new QUpgradeEvent(EventUpgradeSearch, MultiSearchUnusable));
}

void DeviceInfo::BeginUpgradeEvidence()
{
    const QString listedAddress = GetIp();
    const DeviceIdentity identity = SearchRecordIdentity(searchInfo);
    const std::shared_ptr<const DeviceFirmwarePack> pack = upgradeUpload.pack;
    const QString packVersion = pack ? PackStatedVersion(pack->Header()) : QString();
    std::lock_guard<std::mutex> lock(upgradeEvidenceMutex_);
    upgradeIdentity_ = identity;
    upgradeListedAddress_ = listedAddress;
    // Only what the device itself reports as its upload starts (NoteVersionAtUpgradeStart):
    // the version it was listed with proves nothing.
    versionBeforeUpload_ = VersionBefore();
    packVersion_ = packVersion;
    versionAtUpgradeStart_ = VersionBefore();
    upgradeSearchHearing_ = DeviceHearing(identity, listedAddress, HearingFor::After);
    upgradeSearchNewVersion_.clear();
    upgradeSearchNewAddress_.clear();
    upgradeSearchHeardOld_ = false;
    upgradeSearchHeardOther_ = false;
    upgradeSearchHeardAddress_.clear();
    upgradeSearchFound.store(false);
}

void DeviceInfo::NoteVersionAtUpgradeStart(const VersionBefore& before)
{
    std::lock_guard<std::mutex> lock(upgradeEvidenceMutex_);
    versionAtUpgradeStart_ = before;
    // What the device says it runs now is what an upgrade that did not take comes back with
    // (empty: it could not be asked, and the pack's stated version alone can tell).
    versionBeforeUpload_ = before;
}

void DeviceInfo::BeginUpgradeSearchRound()
{
    std::lock_guard<std::mutex> lock(upgradeEvidenceMutex_);
    upgradeSearchHearing_ = DeviceHearing(upgradeIdentity_, upgradeListedAddress_, HearingFor::After);
    upgradeSearchNewVersion_.clear();
    upgradeSearchNewAddress_.clear();
    upgradeSearchFound.store(false);
}

void DeviceInfo::HearUpgradedDevice(const SearchAnswer& answer)
{
    std::lock_guard<std::mutex> lock(upgradeEvidenceMutex_);
    upgradeSearchHearing_.Hear(answer);
}

int DeviceInfo::JudgeUpgradeSearchRound()
{
    std::lock_guard<std::mutex> lock(upgradeEvidenceMutex_);
    const DeviceHearing& heard = upgradeSearchHearing_;
    // Another device answers as it: nothing the search heard is its own for sure.
    if (heard.Lookalike())
        return MultiSearchLookalike;
    // Known by its MAC alone, and heard from elsewhere than where it is listed or beside
    // another device under its MAC: which answer is its own cannot be told. Its row stays.
    if (heard.Twins())
        return MultiSearchNotToldApart;
    const QString& before = versionBeforeUpload_.version;
    // Its own answer, with a version, but nothing to measure it by (the version before could
    // not be read and the pack states none): the outcome cannot be told, and where another
    // device answered as it before the upload, that is why.
    if (!heard.Versions().isEmpty() && !CanJudgeVersions(before, packVersion_))
        return versionBeforeUpload_.lookalike ? MultiSearchLookalike : MultiSearchNotToldApart;
    const VersionVerdict verdict = JudgeVersions(before, heard.Versions(), packVersion_);
    // The row takes the address the device answered from, whatever the outcome.
    if (verdict != VersionVerdict::NoEvidence)
        upgradeSearchHeardAddress_ = heard.From();
    upgradeSearchHeardOld_ = upgradeSearchHeardOld_ || verdict == VersionVerdict::OldVersion;
    upgradeSearchHeardOther_ = upgradeSearchHeardOther_ || verdict == VersionVerdict::OtherVersion;
    // Found again only as a device that runs new firmware, at an address the steps after
    // the search can go to: an answer without a version is no answer, and the old version
    // (or another one) in any answer of the search outweighs a new one.
    if (verdict != VersionVerdict::NewVersion || !IsIpv4Address(heard.From()))
        return 0;
    for (const QString& version : heard.Versions()) {
        if (JudgeVersion(before, version, packVersion_) == VersionVerdict::NewVersion)
            upgradeSearchNewVersion_ = version;
    }
    upgradeSearchNewAddress_ = heard.From();
    upgradeSearchFound.store(true);
    return MultiSearchFound;
}

void DeviceInfo::EndUpgradeSearchRound(int retryLimit)
{
    int code = JudgeUpgradeSearchRound();
    if (code == 0) {
        bool heardOld = false, heardOther = false;
        {
            std::lock_guard<std::mutex> lock(upgradeEvidenceMutex_);
            heardOld = upgradeSearchHeardOld_;
            heardOther = upgradeSearchHeardOther_;
        }
        // A device heard with its old version may still be writing the pack before it
        // restarts: it is searched for again as long as one that is not heard at all is.
        if (searchRetries < retryLimit)
            code = MultiSearchAgain;
        else if (heardOld)
            code = MultiSearchOldVersion;
        else
            code = heardOther ? MultiSearchOtherVersion : MultiSearchGivenUp;
    }
    PostDeviceEvent(this, new QUpgradeEvent(EventUpgradeSearch, code));
}

void DeviceInfo::OnUpgradeSearchReply(const char* text, const char* from, void* device)
{
    auto* d = static_cast<DeviceInfo*>(device);
    if (!d)
        return;
    if (!text) {
        d->EndUpgradeSearchRound(GetTiming().autoUpgradeSearchRetries);
        return;
    }
    Json::Value reply;
    if (!ParseJsonString(text, &reply)) {
        PostDeviceEvent(d, new QUpgradeEvent(EventUpgradeSearch, MultiSearchUnusable));
        return;
    }
    const auto field = [&reply](const char* name) { return QString::fromStdString(jsonread::StringOr(reply, name)); };
    d->HearUpgradedDevice({{field("mac"), field("serial number"), field("dev id")}, field("wired ip"),
                           QString::fromLatin1(from ? from : ""), field("software")});
}

std::int32_t DeviceInfo::OnUpgradeSearchRecord(const SearchDevRsp* record, const char* from, void* device)
{
    auto* d = static_cast<DeviceInfo*>(device);
    if (!d)
        return 0;
    if (!record) {
        d->EndUpgradeSearchRound(GetTiming().autoUpgradeNativeSearchRetries);
        return 1;
    }
    d->HearUpgradedDevice({SearchRecordIdentity(*record), RecordText(record->ip), QString::fromLatin1(from ? from : ""),
                           RecordText(record->software)});
    return 1;
}

void DeviceInfo::OnUpgradeSearchEvent(int code)
{
    // Only the search of a chain still searching counts; an end mark posted before the
    // chain ended changes nothing.
    const quint64 turn = ChainTurn();
    if (currentOp.load() != OpUpgradeSearch || !UnderWay(turn))
        return;
    // At most one search per device runs: the one that reported stops first.
    if (ChainUsesHttp()) {
        if (int run = upgradeSearchHandle.exchange(0))
            tq_stop_multi_search(run);
    }
    const int status = UpgradeSearchStatus(code);
    SetState(status);
    if (status != Status::SearchingAfterUpgrade && status != Status::SearchingAgainAfterUpgrade
        && status != Status::FoundAfterUpgrade) {
        // Unreadable replies, the device never answered, it answered with the version it had
        // before or with another one than the pack's (the upgrade did not take, and its
        // settings are kept), or it could not be told from another device: no further step.
        // A device that answered for itself is where it answered from, whatever the outcome.
        if (code == MultiSearchOldVersion || code == MultiSearchOtherVersion) {
            QString address;
            {
                std::lock_guard<std::mutex> lock(upgradeEvidenceMutex_);
                address = upgradeSearchHeardAddress_;
            }
            if (!address.isEmpty())
                PutRecordText(searchInfo.ip, address);
        }
        EndUpgradeChain(turn, -1);
        return;
    }
    // The page sees the outcome before the next step writes its own status.
    Report(false);
    if (status == Status::FoundAfterUpgrade) {
        // The row shows the version the device was found running, and the address it
        // answered from: the reset (and any later request) goes there, never to the address
        // it had before its reboot, where another device may answer now.
        QString version, address;
        {
            std::lock_guard<std::mutex> lock(upgradeEvidenceMutex_);
            version = upgradeSearchNewVersion_;
            address = upgradeSearchNewAddress_;
        }
        if (!version.isEmpty())
            PutRecordText(searchInfo.software, version);
        if (!address.isEmpty())
            PutRecordText(searchInfo.ip, address);
        connectRetries = 0;
        currentOp.store(OpResetAfterUpgrade);
        ConnectOnPool();
    } else {
        if (status == Status::SearchingAgainAfterUpgrade)
            ++searchRetries;
        SearchAfterUpgrade();
    }
    SyncSessionHold();
}

// ---- Operation 29: the reset after the upgrade ----

void DeviceInfo::ResetAfterUpgradeTask(DeviceInfo* d)
{
    if (!d)
        return;
    const quint64 turn = d->ChainTurn();
    int status = Status::Failed;
    if (!ChainUsesHttp()) {
        const TQResetBlock block = ResetAfterUpgradeBlock();
        TQParamSetRequest request{};
        request.command = 521;
        request.block = &block;
        const NativeSession session = d->nativeSession.load();
        status = session.IsOpen() && NativeLibrary::SetParam(session, &request) != 0 ? Status::Succeeded : Status::Failed;
    } else {
        ResetSession session;
        session.http = d->HttpTarget();
        session.password = d->password;
        // Every item the device offers, the network parameters included.
        status = ResetItemsHttp(session, ResetAfterUpgradeItems(), &d->offeredResetItems,
                                [d](int progress) { d->SetState(progress); });
    }
    d->EndUpgradeChain(turn, status);
}
