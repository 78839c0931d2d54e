// Sessions of a device: the start over TQNet, TQOnvifs or the SDK wrapper, the callbacks
// that turn the libraries' reports into events, and the end of everything that is open.

#include "device/deviceinfo.h"

#include "core/appsetting.h"
#include "core/program.h"
#include "device/deviceop.h"
#include "device/jsonaccess.h"
#include "device/keyexchange.h"
#include "device/requests.h"
#include "device/transportrules.h"
#include "device/upgradevariant.h"
#include "device/wrapperlogin.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <json/writer.h>

#include <QDebug>

namespace {

// Stops every handle the device still has, without logging anything out over HTTP: the
// device is going away.
void CloseAllHandles(DeviceInfo* d)
{
    if (int h = d->sessionHandle.exchange(0)) {
        if (d->onvifDevice)
            TQOnvifConnectionStop(&h);
        else
            TQNetConnectionStop(&h);
    }
    if (int h = d->upgradeHandle.exchange(0))
        TQNetStopRemoteUpgrade(&h);
    if (int w = d->wrapperHandle.exchange(0)) {
        tq_device_logout(w);
        tq_destroy_device(w);
    }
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

SessionRuleInput DeviceInfo::SessionRules() const
{
    const ZQAppSetting* s = ZQAppSetting::GetInstance();
    SessionRuleInput in;
    in.companyId = CurrentCompanyId();
    in.curProtocol = s->curProtocol.load();
    in.searchPageCurrent = s->searchPageCurrent.load();
    in.searchSource = searchSource;
    in.onvifDevice = onvifDevice;
    const int op = currentOp.load();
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
    RunSessionStart([&] { return TQNetConnectionStartEx(&start); });
}

void DeviceInfo::StartOnvifSession()
{
    const QByteArray ip = GetIp().toUtf8();
    const QByteArray name = user.toUtf8();
    const QByteArray pass = password.toUtf8();
    TQOnvifSessionStart start{};
    start.ip = ip.constData();
    start.port = searchInfo.webPort;
    start.userName = name.constData();
    start.password = pass.constData();
    start.user = this;
    start.onStatus = &DeviceInfo::OnConnectStatus;
    RunSessionStart([&] { return TQOnvifConnectionStart(&start); });
}

void DeviceInfo::RunSessionStart(const std::function<int32_t()>& start)
{
    int32_t handle = 0;
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        // Busy before the call: the outcome may be handled before the call's return
        // reaches this thread.
        busy.store(true);
        handle = start();
        if (handle > 0)
            sessionHandle.store(handle);
        else
            busy.store(false);
    }
    if (handle <= 0)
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
        int device = wrapperHandle.load();
        if (device == 0) {
            device = tq_create_device();
            wrapperHandle.store(device);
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
    if (passed)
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
    if (!text || !d || d->wrapperHandle.load() == 0)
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
        deviceType = int(tq_get_device_type(wrapperHandle.load()));
        httpSessionOpen_.store(true);
        PostDeviceEvent(this, new QConnectEvent(SessionOpen));
        return;
    case WrapperLoginResult::Blocked:
        EndPendingLogin(SessionLoginBlocked);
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

void DeviceInfo::Disconnect()
{
    DisconnectPlan plan;
    int session = 0;
    int wrapper = 0;
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        session = sessionHandle.exchange(0);
        wrapper = wrapperHandle.exchange(0);
        plan = PlanDisconnect(onvifDevice, session != 0, wrapper != 0, httpSessionOpen_.load());
        sessionPending.store(false);
        loginPending.store(false);
    }
    if (plan.stopOnvif)
        TQOnvifConnectionStop(&session);
    if (plan.stopNative)
        TQNetConnectionStop(&session);
    if (plan.endWrapper) {
        // When logout returns no login result for this device runs any more, so a
        // success that raced with this call is known by now.
        tq_device_logout(wrapper);
        tq_destroy_device(wrapper);
        plan = PlanDisconnect(onvifDevice, session != 0, true, httpSessionOpen_.load());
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
