#include "device/zqdevice.h"

#include "core/appsetting.h"
#include "device/events.h"
#include "device/requests.h"
#include "device/transportrules.h"
#include "device/wrapperlogin.h"

#include "TQNet.h"
#include "TQSDKWrapper.h"

#include <cstddef>
#include <cstring>

namespace {

// The status codes of a TQNet session that reach the page.
bool RelayedNativeCode(int code)
{
    return code == 2 || code == SessionOpen || (code >= SessionBadInput && code <= 109) || code == SessionRefusedOther
           || code == 156;
}

// The event that tells the object a callback left an outcome; it carries the login it
// belongs to, so that an outcome of an ended login is dropped.
class OutcomeEvent : public QConnectEvent {
public:
    OutcomeEvent(int code, int generation) : QConnectEvent(code), generation(generation) {}
    int generation;
};

} // namespace

ZQDevice::ZQDevice(QObject* parent) : QObject(parent) {}

ZQDevice::~ZQDevice()
{
    Disconnect();
    if (wrapperHandle != 0) {
        tq_destroy_device(wrapperHandle);
        wrapperHandle = 0;
    }
}

bool ZQDevice::UsesHttp() { return CurrentTasksUseHttp(); }

void ZQDevice::Login(const QString& address, int loginPort, const QString& userName, const QString& pass)
{
    Disconnect();
    ip = address;
    port = loginPort;
    user = userName;
    password = pass;
    loginProtocol = CurrentProtocol();
    int generation = 0;
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        generation = generation_;
    }

    if (!UsesHttp()) {
        const QByteArray ipText = ip.toUtf8();
        const QByteArray name = user.toUtf8();
        const QByteArray pass8 = password.toUtf8();
        TQNetSessionStart start{};
        start.ip = ipText.constData();
        start.port = port;
        start.userName = name.constData();
        start.password = pass8.constData();
        start.user = this;
        start.onStatus = &ZQDevice::OnConnectStatus;
        start.protocolKind = NativeProtocolKind(CurrentCompanyId());
        {
            // Held across the start, so that a status arriving at once finds the handle.
            std::lock_guard<std::mutex> lock(outcomeMutex_);
            nativeHandle_ = TQNetConnectionStartEx(&start);
            sessionHandle = nativeHandle_;
        }
        // No handle, no status will ever come: the page is told the session is closed.
        if (sessionHandle == 0) {
            Outcome closed;
            closed.generation = generation;
            Report(closed);
        }
        return;
    }

    if (wrapperHandle == 0)
        wrapperHandle = tq_create_device();
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        loginWrapper_ = wrapperHandle;
    }
    state = 100;
    const std::string text = BuildWrapperLoginText(ip, user, password, port, CurrentCompanyId(), false);
    if (wrapperHandle == 0 || StartWrapperLoginCall(wrapperHandle, text, &ZQDevice::LoginResultCallback, this) != 0) {
        // A refused start brings no result: the session is closed at once.
        Outcome closed;
        closed.state = SessionClosed;
        closed.generation = generation;
        Report(closed);
    }
}

void ZQDevice::Disconnect()
{
    int native = 0;
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        ++generation_;
        outcome_ = Outcome();
        native = nativeHandle_;
        nativeHandle_ = 0;
        loginWrapper_ = 0;
    }
    // Outside the lock: a status callback that waits for it must be able to finish.
    if (native != 0)
        TQNetConnectionStop(&native);
    sessionHandle = 0;
    if (wrapperHandle != 0) {
        // When logout returns, no login result of this object runs any more.
        tq_device_logout(wrapperHandle);
        tq_destroy_device(wrapperHandle);
        wrapperHandle = 0;
        {
            std::lock_guard<std::mutex> lock(outcomeMutex_);
            ++generation_;
            outcome_ = Outcome();
        }
        // Only a session the device opened is closed over HTTP, by the rule of its login.
        if (httpSessionOpen_ && TasksUseHttp(CurrentCompanyId(), loginProtocol))
            Logout();
    }
    httpSessionOpen_ = false;
    state = SessionClosed;
    ip.clear();
    user.clear();
    password.clear();
    port = 0;
}

bool ZQDevice::Logout()
{
    return UsesHttp() && PostLogout(HttpTarget());
}

int ZQDevice::GetResetType() const
{
    const char c = char(devInfo[offsetof(TQDevInfoBlock, resetType)]);
    return c == '2' || c == '4' ? 50 : 3;
}

DeviceHttpTarget ZQDevice::HttpTarget() const
{
    DeviceHttpTarget t;
    t.cookie = cookie;
    t.token = token;
    t.https = https;
    t.ip = ip;
    t.webPort = port;
    return t;
}

void ZQDevice::OnConnectStatus(std::int32_t code, void* device)
{
    auto* d = static_cast<ZQDevice*>(device);
    if (!d || !RelayedNativeCode(code))
        return;
    Outcome o;
    o.state = code;
    {
        std::lock_guard<std::mutex> lock(d->outcomeMutex_);
        o.generation = d->generation_;
        if (code == SessionOpen && d->nativeHandle_ != 0) {
            o.hasDevInfo = true;
            if (TQNetGetDevInfo(d->nativeHandle_, o.devInfo.data(), kDevInfoSize) == 0)
                o.devInfo.fill(0);
        }
    }
    d->Report(o);
}

void ZQDevice::LoginResultCallback(const char* text, void* device)
{
    auto* d = static_cast<ZQDevice*>(device);
    if (!text || !d)
        return;
    d->OnLoginResult(text);
}

void ZQDevice::OnLoginResult(const char* text)
{
    const WrapperLoginResult r = ReadWrapperLoginResult(text);
    Outcome o;
    switch (r.status) {
    case WrapperLoginResult::Success: {
        o.wrapperLogin = true;
        o.cookie = r.cookie;
        o.token = r.token;
        o.https = r.https;
        o.port = r.port;
        o.hasDevInfo = true;
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        // The login is still running (an end waits for this callback), so the handle is alive.
        const std::int64_t type = tq_get_device_type(loginWrapper_);
        std::memcpy(o.devInfo.data(), &type, sizeof type);
        o.state = SessionOpen;
        break;
    }
    case WrapperLoginResult::Blocked:
        o.state = SessionLoginBlocked;
        break;
    case WrapperLoginResult::Closed:
        o.state = SessionClosed;
        break;
    case WrapperLoginResult::Unreadable:
    case WrapperLoginResult::Report:
        return;
    }
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        o.generation = generation_;
    }
    Report(o);
}

void ZQDevice::Report(Outcome o)
{
    const int code = o.state;
    const int generation = o.generation;
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        if (generation != generation_)
            return;
        o.pending = true;
        outcome_ = o;
    }
    PostDeviceEvent(this, new OutcomeEvent(code, generation));
}

void ZQDevice::ApplyOutcome()
{
    Outcome o;
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        if (!outcome_.pending)
            return;
        o = outcome_;
        outcome_.pending = false;
    }
    state = o.state;
    if (o.hasDevInfo)
        devInfo = o.devInfo;
    if (o.wrapperLogin) {
        cookie = o.cookie;
        token = o.token;
        https = o.https;
        // A missing or unusable port leaves the login port.
        if (o.port > 0)
            port = o.port;
        httpSessionOpen_ = true;
    }
}

void ZQDevice::customEvent(QEvent* event)
{
    TakeHandOver();
    if (int(event->type()) != EventConnectStatus)
        return;
    const auto* e = static_cast<const OutcomeEvent*>(event);
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        // An outcome of a login that has ended since.
        if (e->generation != generation_)
            return;
    }
    ApplyOutcome();
    if (owner)
        PostDeviceEvent(owner.data(), new QConnectEvent(state));
    if (state == SessionClosed)
        Disconnect();
}
