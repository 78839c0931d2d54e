// Sessions of a device: the start over TQNet, TQOnvifs or the SDK wrapper, the callbacks
// that turn the libraries' reports into events, and the end of everything that is open.

#include "device/deviceinfo.h"

#include "core/appsetting.h"
#include "core/program.h"
#include "device/deviceop.h"
#include "device/jsonaccess.h"
#include "device/keyexchange.h"
#include "device/requests.h"
#include "device/timing.h"
#include "device/transportrules.h"
#include "device/upgradevariant.h"
#include "device/workthreadpool.h"
#include "device/wrapperlogin.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <json/writer.h>

#include <QDebug>

#include <QTimer>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Stops every handle the device still has, without logging anything out over HTTP: the
// device is going away.
void CloseAllHandles(DeviceInfo* d)
{
    NativeSession native = d->nativeSession.exchange(NativeSession());
    NativeLibrary::Stop(&native);
    OnvifSession onvif = d->onvifSession.exchange(OnvifSession());
    OnvifLibrary::Stop(&onvif);
    if (int h = d->upgradeHandle.exchange(0))
        TQNetStopRemoteUpgrade(&h);
    WrapperSession wrapper = d->wrapperSession.exchange(WrapperSession());
    WrapperLibrary::Destroy(&wrapper);
    if (int r = d->activateHandle.exchange(0))
        tq_stop_multi_activate(r);
    if (int r = d->preActivateHandle.exchange(0))
        tq_stop_multi_activate(r);
    if (int r = d->updateHandle.exchange(0))
        tq_stop_multi_update(r);
    if (int r = d->upgradeSearchHandle.exchange(0))
        tq_stop_multi_search(r);
}

// Installed once this file is part of the program: a device destroyed with a handle
// still set stops it first, so no library calls back into a freed object.
const bool g_closerInstalled = (DeviceInfo::SetSessionCloser(&CloseAllHandles), true);

} // namespace

SessionRuleInput DeviceInfo::SessionRules() const { return SessionRulesFor(currentOp.load()); }

SessionRuleInput DeviceInfo::SessionRulesFor(int op) const
{
    const ZQAppSetting* s = ZQAppSetting::GetInstance();
    SessionRuleInput in;
    in.companyId = CurrentCompanyId();
    in.curProtocol = s->curProtocol.load();
    in.searchPageCurrent = s->searchPageCurrent.load();
    in.searchSource = searchSource;
    in.onvifDevice = onvifDevice;
    in.upgradeChain = op == OpAutoUpgrade || op == OpResetAfterUpgrade;
    in.task = OperationTransport(op, in.companyId, in.curProtocol);
    return in;
}

std::string BuildWrapperLoginText(const QString& ip, const QString& user, const QString& password, int port,
                                  int companyId, bool newCgiCheck)
{
    Json::Value login(Json::objectValue);
    login["ip or id"] = ip.toStdString();
    login["user"] = user.toStdString();
    login["password"] = password.toStdString();
    login["ddns id server addr"] = "";
    login["p2p type"] = "ip";
    login["oem type"] = WrapperOemType(companyId);
    login["protocol"] = "auto";
    login["port"] = port;
    if (newCgiCheck)
        login["enable_new_cgi_check"] = true;
    return Json::writeString(Json::StreamWriterBuilder(), login);
}

bool DeviceInfo::CanHoldSessionFor(int op) const
{
    // What starts without a session of its own (the network change, the activations, the
    // search after an upgrade) needs none here.
    if (op == OpModifyNetwork || op == OpInitialize || op == OpActivateBeforeUpgrade || op == OpUpgradeSearch)
        return true;
    return SessionPossible(ChooseSessionTransport(SessionRulesFor(op)), onvifDevice, searchInfo.mediaPort);
}

void DeviceInfo::Connect()
{
    (void)g_closerInstalled;
    loginWebPort_.store(-1);
    // The session is the one of the operation that holds the slot as it starts.
    StampSession(HolderTurn());
    sessionPending.store(true);
    switch (ChooseSessionTransport(SessionRules())) {
    case SessionTransport::Onvif: StartOnvifSession(); break;
    case SessionTransport::Wrapper: StartWrapperLogin(); break;
    case SessionTransport::Native: StartNativeSession(); break;
    }
    SyncSessionHold();
}

void DeviceInfo::StartNativeSession()
{
    const QByteArray ip = GetIp().toUtf8();
    const QByteArray name = user.toUtf8();
    const QByteArray pass = password.toUtf8();
    TQNetSessionStart start{};
    start.ip = ip.constData();
    start.port = searchInfo.mediaPort;
    start.userName = name.constData();
    start.password = pass.constData();
    start.user = this;
    start.onMessage = &DeviceInfo::OnNetMessage;
    start.onStatus = &DeviceInfo::OnConnectStatus;
    start.protocolKind = NativeProtocolKind(CurrentCompanyId());
    RunSessionStart([&] {
        const NativeSession session = NativeLibrary::Start(start);
        if (session.IsOpen())
            nativeSession.store(session);
        return session.IsOpen();
    });
}

void DeviceInfo::StartOnvifSession()
{
    const QByteArray ip = GetIp().toUtf8();
    const QByteArray name = user.toUtf8();
    const QByteArray pass = password.toUtf8();
    TQOnvifSessionStart start{};
    start.ip = ip.constData();
    start.port = OnvifStartPort();
    start.service = onvifService;
    start.userName = name.constData();
    start.password = pass.constData();
    start.user = this;
    start.onStatus = &DeviceInfo::OnConnectStatus;
    RunSessionStart([&] {
        const OnvifSession session = OnvifLibrary::Start(start);
        if (session.IsOpen())
            onvifSession.store(session);
        return session.IsOpen();
    });
}

void DeviceInfo::RunSessionStart(const std::function<bool()>& start)
{
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        // Busy before the call: the outcome may be handled before the call's return
        // reaches this thread.
        busy.store(true);
        started = start();
        if (!started)
            busy.store(false);
    }
    if (!started)
        PostDeviceEvent(this, new QConnectEvent(SessionClosed));
}

void DeviceInfo::StartWrapperLogin()
{
    const int webPort = searchInfo.webPort;
    const QString ip = GetIp();
    if (user.isEmpty() || password.isEmpty() || ip.isEmpty() || webPort < 1 || webPort > 65535) {
        PostDeviceEvent(this, new QConnectEvent(SessionBadInput));
        return;
    }
    const std::string text =
        BuildWrapperLoginText(ip, user, password, webPort, CurrentCompanyId(), true);

    int rc = 0;
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        WrapperSession device = wrapperSession.load();
        if (!device.IsOpen()) {
            device = WrapperLibrary::Create();
            wrapperSession.store(device);
        }
        SetState(Status::PleaseWait);
        loginPending.store(true);
        busy.store(true);
        rc = StartWrapperLoginCall(device, text, &DeviceInfo::LoginResultCallback, this);
        if (rc != 0) {
            loginPending.store(false);
            busy.store(false);
        }
    }
    if (rc != 0)
        PostDeviceEvent(this, new QConnectEvent(SessionClosed));
}

void DeviceInfo::OnConnectStatus(std::int32_t code, void* device)
{
    auto* d = static_cast<DeviceInfo*>(device);
    if (!d)
        return;
    const bool passed = code == 2 || code == 3 || code == 4 || code == 101 || (code >= 103 && code <= 109)
                        || code == 112 || code == 125;
    if (!passed)
        return;
    {
        // Handed on only once the start has stored the session's handle (it waits here until
        // then): an end handled before that would find no handle to stop, and the session
        // would stay open.
        std::lock_guard<std::mutex> lock(d->sessionMutex_);
    }
    PostDeviceEvent(d, new QConnectEvent(code));
}

void DeviceInfo::OnNetMessage(std::int32_t code, std::intptr_t, std::intptr_t, void* device)
{
    auto* d = static_cast<DeviceInfo*>(device);
    if (d && std::int16_t(code) == SessionNetMessage)
        PostDeviceEvent(d, new QConnectEvent(SessionNetMessage));
}

void DeviceInfo::LoginResultCallback(const char* text, void* device)
{
    auto* d = static_cast<DeviceInfo*>(device);
    // A device whose wrapper login has ended takes no late result.
    if (!text || !d || !d->wrapperSession.load().IsOpen())
        return;
    d->OnLoginResult(text);
}

void DeviceInfo::OnLoginResult(const char* text)
{
    const WrapperLoginResult r = ReadWrapperLoginResult(text);
    switch (r.status) {
    case WrapperLoginResult::Unreadable:
        // A result that cannot be read fails a login that waits for one: no device stays
        // busy on an answer nobody understands.
        EndPendingLogin(SessionClosed);
        return;
    case WrapperLoginResult::Success:
        if (!loginPending.exchange(false))
            return;
        cookie = r.cookie;
        token = r.token;
        https = r.https;
        // A missing or unusable port leaves the device's port as it was.
        if (r.port > 0) {
            newWebPort = quint16(r.port);
            // The search record is shown by the table: its port changes on the device's thread.
            loginWebPort_.store(r.port);
        }
        httpSessionOpen_.store(true);
        PostDeviceEvent(this, new QConnectEvent(SessionOpen));
        return;
    case WrapperLoginResult::Blocked:
        EndPendingLogin(SessionLoginBlocked);
        return;
    case WrapperLoginResult::NotActivated:
        // As TQNet's answer to the same login: the device waits for its first password.
        EndPendingLogin(SessionNeedsPassword);
        return;
    case WrapperLoginResult::Closed:
        // Only a login still waiting for its result fails on "close".
        EndPendingLogin(SessionClosed);
        return;
    case WrapperLoginResult::Report:
        return; // a report on the way to the result
    }
}

void DeviceInfo::EndPendingLogin(int code)
{
    if (loginPending.exchange(false)) {
        busy.store(false);
        PostDeviceEvent(this, new QConnectEvent(code));
    }
}

bool DeviceInfo::InSessionSlot() const
{
    std::lock_guard<std::mutex> lock(slotMutex_);
    return slotHolder_ != 0;
}

bool DeviceInfo::SessionSlotWanted() const
{
    std::lock_guard<std::mutex> lock(slotMutex_);
    return slotHolder_ != 0 || !slotLine_.empty();
}

quint64 DeviceInfo::HolderTurn() const
{
    std::lock_guard<std::mutex> lock(slotMutex_);
    return slotHolder_;
}

bool DeviceInfo::UnderWay(quint64 turn) const
{
    std::lock_guard<std::mutex> lock(slotMutex_);
    return slotHolder_ == turn;
}

quint64 DeviceInfo::SessionTurn() const
{
    std::lock_guard<std::mutex> lock(sessionMutex_);
    return sessionTurn_;
}

void DeviceInfo::StampSession(quint64 turn)
{
    std::lock_guard<std::mutex> lock(sessionMutex_);
    sessionTurn_ = turn;
}

SlotPlace::SlotPlace(DeviceInfo* device) : device_(device)
{
    device_->Retain();
    turn_ = device_->JoinSlotLine();
}

SlotPlace::SlotPlace(const SlotPlace& other) : device_(other.device_), turn_(other.turn_)
{
    if (device_) {
        device_->Retain();
        device_->HoldSlotPlace(turn_);
    }
}

SlotPlace::SlotPlace(SlotPlace&& other) noexcept
    : device_(std::exchange(other.device_, nullptr)), turn_(std::exchange(other.turn_, 0))
{
}

SlotPlace& SlotPlace::operator=(SlotPlace other) noexcept
{
    std::swap(device_, other.device_);
    std::swap(turn_, other.turn_);
    return *this;
}

SlotPlace::~SlotPlace()
{
    if (!device_)
        return;
    device_->LetGoOfSlotPlace(turn_);
    // Last: letting go may free a retired device.
    device_->Release();
}

quint64 DeviceInfo::JoinSlotLine()
{
    std::lock_guard<std::mutex> lock(slotMutex_);
    SlotWaiter w;
    w.turn = ++nextTurn_;
    w.holds = 1;
    slotLine_.push_back(std::move(w));
    return nextTurn_;
}

void DeviceInfo::HoldSlotPlace(quint64 turn)
{
    std::lock_guard<std::mutex> lock(slotMutex_);
    for (SlotWaiter& w : slotLine_) {
        if (w.turn == turn && !w.arrived)
            ++w.holds;
    }
}

void DeviceInfo::LetGoOfSlotPlace(quint64 turn)
{
    SlotThen next;
    quint64 nextTurn = 0;
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(slotMutex_);
        // Only a place whose job never came: an arrived waiter leaves by its slot or its deadline.
        const auto it = std::find_if(slotLine_.begin(), slotLine_.end(),
                                     [turn](const SlotWaiter& w) { return w.turn == turn && !w.arrived; });
        if (it == slotLine_.end() || --it->holds > 0)
            return;
        slotLine_.erase(it);
        next = PassSlotLocked(&nextTurn, &held);
    }
    if (next)
        RunPassedSlot(std::move(next), nextTurn, held);
}

DeviceInfo::SlotThen DeviceInfo::PassSlotLocked(quint64* turn, bool* held)
{
    if (slotHolder_ != 0 || slotLine_.empty() || !slotLine_.front().arrived)
        return {};
    SlotWaiter w = std::move(slotLine_.front());
    slotLine_.erase(slotLine_.begin());
    slotHolder_ = w.turn;
    chainHoldsSlot_ = w.forChain;
    chainInSlot_.store(w.forChain);
    // The chain holds the device from its first step to its end.
    if (w.forChain)
        Retain();
    *turn = w.turn;
    *held = w.held;
    return std::move(w.then);
}

void DeviceInfo::RunPassedSlot(SlotThen then, quint64 turn, bool held)
{
    // Through the device's thread, behind whatever the operation before handed there (the
    // record a network change wrote, which the next operation reads); the pool then holds
    // the device until the job has run (or is dropped as the pool stops).
    if (!held)
        Retain();
    QueueCall(this, [this, then, turn] {
        WorkThreadPool::GetInstance()->AddTask([then, turn](DeviceInfo* d) { then(d, turn); }, this, 0);
        // Last: letting go may free a retired device.
        Release();
    }, Qt::QueuedConnection);
}

void DeviceInfo::WithSessionSlot(DeviceInfo* device, bool forChain, const SlotPlace* place, SlotThen then)
{
    quint64 turn = 0;
    SlotThen now;
    quint64 nowTurn = 0;
    bool nowHeld = false;
    {
        std::lock_guard<std::mutex> lock(device->slotMutex_);
        auto it = device->slotLine_.end();
        if (place && place->Device() == device) {
            const quint64 placeTurn = place->Turn();
            it = std::find_if(device->slotLine_.begin(), device->slotLine_.end(),
                              [placeTurn](const SlotWaiter& w) { return w.turn == placeTurn && !w.arrived; });
        }
        if (it == device->slotLine_.end()) {
            SlotWaiter w;
            w.turn = ++device->nextTurn_;
            device->slotLine_.push_back(std::move(w));
            it = std::prev(device->slotLine_.end());
        }
        it->arrived = true;
        it->forChain = forChain;
        it->then = std::move(then);
        turn = it->turn;
        now = device->PassSlotLocked(&nowTurn, &nowHeld);
        if (!now || nowTurn != turn) {
            // It waits: it holds the device until the slot or its deadline comes.
            const auto mine = std::find_if(device->slotLine_.begin(), device->slotLine_.end(),
                                           [turn](const SlotWaiter& w) { return w.turn == turn; });
            if (mine != device->slotLine_.end()) {
                mine->held = true;
                device->Retain();
            }
        }
    }
    if (now && nowTurn == turn) {
        now(device, turn);
        return;
    }
    // Another waiter that arrived before may take it now (a place that gave up its turn).
    if (now)
        device->RunPassedSlot(std::move(now), nowTurn, nowHeld);
    // The deadline is a timer on the device's thread, not a loop of waits.
    const int waitMs = GetTiming().sessionWaitMs;
    QueueCall(device, [device, turn, waitMs] {
        QTimer::singleShot(waitMs, device, [device, turn] { device->EndSlotWait(turn); });
    }, Qt::QueuedConnection);
}

void DeviceInfo::EndSlotWait(quint64 turn)
{
    SlotThen then, next;
    quint64 nextTurn = 0;
    bool held = false, nextHeld = false;
    {
        std::lock_guard<std::mutex> lock(slotMutex_);
        const auto it = std::find_if(slotLine_.begin(), slotLine_.end(),
                                     [turn](const SlotWaiter& w) { return w.turn == turn && w.arrived; });
        // Gone: it had its slot in time.
        if (it == slotLine_.end())
            return;
        then = std::move(it->then);
        held = it->held;
        slotLine_.erase(it);
        next = PassSlotLocked(&nextTurn, &nextHeld);
    }
    if (next)
        RunPassedSlot(std::move(next), nextTurn, nextHeld);
    then(this, 0);
    // Last: letting go may free a retired device.
    if (held)
        Release();
}

bool DeviceInfo::GiveBackSessionSlot(quint64 turn, bool chainEnd)
{
    // What the operation's order held (its page's tool bar) is let go with the slot, outside
    // the lock. The page it reported to stays, for a late report of the operation.
    std::shared_ptr<const OperationOrder> order;
    SlotThen next;
    quint64 nextTurn = 0;
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(slotMutex_);
        // Only the operation that holds the slot gives it back, by its own turn; an upgrade
        // chain's goes back only at the chain's end.
        if (turn == 0 || slotHolder_ != turn || chainHoldsSlot_ != chainEnd)
            return false;
        slotHolder_ = 0;
        chainHoldsSlot_ = false;
        chainInSlot_.store(false);
        order.swap(order_);
        // The next in line takes it now, before anyone who comes later.
        next = PassSlotLocked(&nextTurn, &held);
    }
    if (next)
        RunPassedSlot(std::move(next), nextTurn, held);
    return chainEnd;
}

void DeviceInfo::ReportTo(DevicePage* page)
{
    auto link = std::make_shared<ReportLink>(page);
    std::lock_guard<std::mutex> lock(slotMutex_);
    directLink_ = link;
    if (slotHolder_ == 0)
        reportLink_ = link;
}

std::shared_ptr<ReportLink> DeviceInfo::DirectLink() const
{
    std::lock_guard<std::mutex> lock(slotMutex_);
    return directLink_;
}

void DeviceInfo::Disconnect()
{
    // The operation the sessions were opened for ends with them; an upgrade chain keeps the
    // slot between its sessions, until it ends.
    GiveBackSessionSlot(CloseSessions());
}

quint64 DeviceInfo::CloseSessions()
{
    DisconnectPlan plan;
    NativeSession native;
    OnvifSession onvif;
    WrapperSession wrapper;
    quint64 turn = 0;
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        native = nativeSession.exchange(NativeSession());
        onvif = onvifSession.exchange(OnvifSession());
        wrapper = wrapperSession.exchange(WrapperSession());
        plan = PlanDisconnect(native.IsOpen(), onvif.IsOpen(), wrapper.IsOpen(), httpSessionOpen_.load());
        sessionPending.store(false);
        loginPending.store(false);
        turn = std::exchange(sessionTurn_, 0);
    }
    if (plan.stopOnvif)
        OnvifLibrary::Stop(&onvif);
    if (plan.stopNative)
        NativeLibrary::Stop(&native);
    if (plan.endWrapper) {
        // When logout returns no login result for this device runs any more, so a
        // success that raced with this call is known by now.
        WrapperLibrary::Destroy(&wrapper);
        plan = PlanDisconnect(false, false, true, httpSessionOpen_.load());
    }
    if (plan.httpLogout)
        HttpLogout();
    httpSessionOpen_.store(false);
    busy.store(false);
    SyncSessionHold();
    return turn;
}

bool DeviceInfo::HttpLogout()
{
    if (!httpSessionOpen_.exchange(false))
        return false;
    // Each program sends it its own way (the second one without waiting).
    if (const UpgradeVariant* variant = ProgramPart<UpgradeVariant>())
        variant->SendHttpLogout(this);
    else
        SendBlockingLogout();
    return true;
}

bool DeviceInfo::SendBlockingLogout()
{
    return PostLogout(HttpTarget());
}

void DeviceInfo::SyncSessionHold()
{
    bool retain = false;
    bool release = false;
    {
        std::lock_guard<std::mutex> lock(holdMutex_);
        const bool want = HasOpenHandles();
        if (want && !sessionHold_) {
            sessionHold_ = true;
            retain = true;
        } else if (!want && sessionHold_) {
            sessionHold_ = false;
            release = true;
        }
    }
    if (retain)
        Retain();
    // Last: the release may free a retired device.
    if (release)
        Release();
}
