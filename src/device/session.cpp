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

#include <algorithm>
#include <chrono>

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
        deviceType = int(WrapperLibrary::DeviceType(wrapperSession.load()));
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
    return slotTaken_;
}

DeviceInfo::SlotDeadline DeviceInfo::SessionWaitDeadline()
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(GetTiming().sessionWaitMs);
}

DeviceInfo::SlotTake DeviceInfo::TakeSessionSlot(bool forChain, SlotDeadline deadline)
{
    // Short enough that a worker given back to the pool serves the other jobs promptly.
    constexpr auto kSlice = std::chrono::milliseconds(100);
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + kSlice);
    std::unique_lock<std::mutex> lock(slotMutex_);
    if (!slotFree_.wait_until(lock, until, [this] { return !slotTaken_; }))
        return std::chrono::steady_clock::now() >= deadline ? SlotTake::TimedOut : SlotTake::Busy;
    slotTaken_ = true;
    chainHoldsSlot_ = forChain;
    return SlotTake::Taken;
}

void DeviceInfo::WithSessionSlot(DeviceInfo* device, bool forChain, SlotDeadline deadline,
                                 const std::function<void(DeviceInfo*, bool)>& then)
{
    switch (device->TakeSessionSlot(forChain, deadline)) {
    case SlotTake::Taken: then(device, true); return;
    case SlotTake::TimedOut: then(device, false); return;
    case SlotTake::Busy: break;
    }
    // The pool holds the device until the job has run (or is dropped as the pool stops).
    WorkThreadPool::GetInstance()->AddTask(
        [forChain, deadline, then](DeviceInfo* d) { WithSessionSlot(d, forChain, deadline, then); }, device, 0);
}

void DeviceInfo::GiveBackSessionSlot(bool chainEnd)
{
    // What the operation's order held (its page's tool bar) is let go with the slot, outside
    // the lock. The page it reported to stays, for a late report of the operation.
    std::shared_ptr<const OperationOrder> order;
    {
        std::lock_guard<std::mutex> lock(slotMutex_);
        // An upgrade chain's slot goes back only at the chain's end, and only the chain's.
        if (chainHoldsSlot_ != chainEnd || !slotTaken_)
            return;
        slotTaken_ = false;
        chainHoldsSlot_ = false;
        order.swap(order_);
    }
    slotFree_.notify_all();
}

void DeviceInfo::ReportTo(DevicePage* page)
{
    auto link = std::make_shared<ReportLink>(page);
    std::lock_guard<std::mutex> lock(slotMutex_);
    directLink_ = link;
    if (!slotTaken_)
        reportLink_ = link;
}

std::shared_ptr<ReportLink> DeviceInfo::DirectLink() const
{
    std::lock_guard<std::mutex> lock(slotMutex_);
    return directLink_;
}

void DeviceInfo::Disconnect()
{
    CloseSessions();
    // An upgrade chain keeps the slot between its sessions, until it ends.
    GiveBackSessionSlot();
}

void DeviceInfo::CloseSessions()
{
    DisconnectPlan plan;
    NativeSession native;
    OnvifSession onvif;
    WrapperSession wrapper;
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        native = nativeSession.exchange(NativeSession());
        onvif = onvifSession.exchange(OnvifSession());
        wrapper = wrapperSession.exchange(WrapperSession());
        plan = PlanDisconnect(native.IsOpen(), onvif.IsOpen(), wrapper.IsOpen(), httpSessionOpen_.load());
        sessionPending.store(false);
        loginPending.store(false);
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
