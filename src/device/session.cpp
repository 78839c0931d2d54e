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
#include <QHash>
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

// ---- The device's line ----

// The lines by the address of their device. Never freed: a line may go after the statics of
// the process, as its last device is freed at exit.
struct SessionLineRegistry {
    static SessionLineRegistry& Instance()
    {
        static auto* registry = new SessionLineRegistry;
        return *registry;
    }
    static bool Same(const std::weak_ptr<SessionLine>& a, const std::shared_ptr<SessionLine>& b)
    {
        // By owner, without taking a hold: a hold taken here could be the last one, and free
        // a line (which takes this lock) under the lock.
        return !a.owner_before(b) && !b.owner_before(a);
    }
    std::mutex mutex;
    QHash<QString, std::weak_ptr<SessionLine>> byAddress;
};

SessionLine::~SessionLine()
{
    SessionLineRegistry& r = SessionLineRegistry::Instance();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Its own entry has expired with it; another line may have taken the address since.
    const auto it = r.byAddress.find(address_);
    if (it != r.byAddress.end() && it->expired())
        r.byAddress.erase(it);
}

std::shared_ptr<SessionLine> SessionLine::At(const QString& address, bool create)
{
    if (address.isEmpty())
        return create ? std::make_shared<SessionLine>() : nullptr;
    SessionLineRegistry& r = SessionLineRegistry::Instance();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.byAddress.constFind(address);
    if (it != r.byAddress.cend()) {
        if (std::shared_ptr<SessionLine> line = it->lock())
            return line;
    }
    if (!create)
        return nullptr;
    auto line = std::make_shared<SessionLine>();
    line->address_ = address;
    r.byAddress.insert(address, line);
    return line;
}

void SessionLine::MoveTo(const std::shared_ptr<SessionLine>& line, const QString& address)
{
    if (!line)
        return;
    SessionLineRegistry& r = SessionLineRegistry::Instance();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (line->address_ == address)
        return;
    const auto it = r.byAddress.find(line->address_);
    if (it != r.byAddress.end() && SessionLineRegistry::Same(*it, line))
        r.byAddress.erase(it);
    line->address_ = address;
    // The device the person just moved there is the one found there from now on.
    if (!address.isEmpty())
        r.byAddress.insert(address, line);
}

void DeviceInfo::BindLine(bool create)
{
    std::lock_guard<std::mutex> lock(lineBindMutex_);
    if (line_)
        return;
    std::shared_ptr<SessionLine> line = SessionLine::At(GetIp(), create);
    if (!line)
        return;
    {
        std::lock_guard<std::mutex> lineLock(line->mutex);
        line->listings.push_back(this);
    }
    line_ = std::move(line);
    linePtr_.store(line_.get(), std::memory_order_release);
}

SessionLine& DeviceInfo::Line()
{
    if (SessionLine* line = JoinedLine())
        return *line;
    BindLine(true);
    return *JoinedLine();
}

void DeviceInfo::JoinDeviceLine() { BindLine(false); }

void DeviceInfo::LeaveLine()
{
    SessionLine* line = JoinedLine();
    if (!line)
        return;
    SessionLine::Passed next;
    std::vector<SessionLine::Waiter> left; // let go of outside the lock
    {
        std::lock_guard<std::mutex> lock(line->mutex);
        auto& listings = line->listings;
        listings.erase(std::remove(listings.begin(), listings.end(), this), listings.end());
        // Each place and each waiting job holds its listing, so none of this one's is left; a
        // slot it still holds (its end never came) passes on, or the device's other listings
        // would wait for it in vain.
        auto& waiters = line->waiters;
        const auto mine = std::stable_partition(waiters.begin(), waiters.end(),
                                                [this](const SessionLine::Waiter& w) { return w.device != this; });
        left.assign(std::make_move_iterator(mine), std::make_move_iterator(waiters.end()));
        waiters.erase(mine, waiters.end());
        if (line->holder == this) {
            line->holder = nullptr;
            line->holderTurn = 0;
            line->chainHolds = false;
        }
        next = PassSlotLocked(*line);
    }
    if (next)
        RunPassedSlot(std::move(next));
}

void DeviceInfo::ShareWrittenNetwork(const std::function<void(DeviceInfo*)>& write, const QString& movedTo)
{
    SessionLine* line = JoinedLine();
    if (!line)
        return;
    {
        std::lock_guard<std::mutex> lock(line->mutex);
        // Posted while the listing cannot go (it leaves the line under this lock first): a
        // listing freed before its call runs takes the call with it.
        for (DeviceInfo* other : line->listings) {
            if (other != this && !other->onvifDevice)
                QueueCall(other, [other, write] { write(other); }, Qt::QueuedConnection);
        }
    }
    if (!movedTo.isEmpty())
        SessionLine::MoveTo(line_, movedTo);
}

bool DeviceInfo::InSessionSlot() const
{
    SessionLine* line = JoinedLine();
    if (!line)
        return false;
    std::lock_guard<std::mutex> lock(line->mutex);
    return line->holder == this;
}

bool DeviceInfo::SessionSlotWanted() const
{
    SessionLine* line = JoinedLine();
    if (!line)
        return false;
    std::lock_guard<std::mutex> lock(line->mutex);
    return line->holder == this || std::any_of(line->waiters.begin(), line->waiters.end(),
                                               [this](const SessionLine::Waiter& w) { return w.device == this; });
}

quint64 DeviceInfo::HolderTurn() const
{
    SessionLine* line = JoinedLine();
    if (!line)
        return 0;
    std::lock_guard<std::mutex> lock(line->mutex);
    return line->holder == this ? line->holderTurn : 0;
}

bool DeviceInfo::UnderWay(quint64 turn) const
{
    SessionLine* line = JoinedLine();
    if (!line)
        return turn == 0;
    std::lock_guard<std::mutex> lock(line->mutex);
    // Turn 0, outside the line: while no operation of this listing holds the slot.
    if (turn == 0)
        return line->holder != this;
    return line->holder == this && line->holderTurn == turn;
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

namespace {

// The waiter of this turn (turns are the line's own) that the listing queued, with or
// without its job come.
std::vector<SessionLine::Waiter>::iterator FindWaiter(SessionLine& line, const DeviceInfo* device, quint64 turn)
{
    return std::find_if(line.waiters.begin(), line.waiters.end(),
                        [device, turn](const SessionLine::Waiter& w) { return w.turn == turn && w.device == device; });
}

} // namespace

quint64 DeviceInfo::JoinSlotLine()
{
    SessionLine& line = Line();
    std::lock_guard<std::mutex> lock(line.mutex);
    SessionLine::Waiter w;
    w.device = this;
    w.turn = ++line.nextTurn;
    w.holds = 1;
    line.waiters.push_back(std::move(w));
    return line.nextTurn;
}

void DeviceInfo::HoldSlotPlace(quint64 turn)
{
    SessionLine& line = Line();
    std::lock_guard<std::mutex> lock(line.mutex);
    const auto it = FindWaiter(line, this, turn);
    if (it != line.waiters.end() && !it->arrived)
        ++it->holds;
}

void DeviceInfo::LetGoOfSlotPlace(quint64 turn)
{
    SessionLine& line = Line();
    SessionLine::Passed next;
    {
        std::lock_guard<std::mutex> lock(line.mutex);
        // Only a place whose job never came: an arrived waiter leaves by its slot or its deadline.
        const auto it = FindWaiter(line, this, turn);
        if (it == line.waiters.end() || it->arrived || --it->holds > 0)
            return;
        line.waiters.erase(it);
        next = PassSlotLocked(line);
    }
    if (next)
        RunPassedSlot(std::move(next));
}

SessionLine::Passed DeviceInfo::PassSlotLocked(SessionLine& line)
{
    if (line.holderTurn != 0 || line.waiters.empty() || !line.waiters.front().arrived)
        return {};
    SessionLine::Waiter w = std::move(line.waiters.front());
    line.waiters.erase(line.waiters.begin());
    line.holder = w.device;
    line.holderTurn = w.turn;
    line.chainHolds = w.forChain;
    w.device->chainInSlot_.store(w.forChain);
    // The chain holds the device from its first step to its end.
    if (w.forChain)
        w.device->Retain();
    SessionLine::Passed passed;
    passed.device = w.device;
    passed.then = std::move(w.then);
    passed.turn = w.turn;
    passed.held = w.held;
    return passed;
}

void DeviceInfo::RunPassedSlot(SessionLine::Passed passed)
{
    // Through the listing's thread, behind whatever the operation before handed there (the
    // record a network change wrote, which the next operation reads); the pool then holds
    // the listing until the job has run (or is dropped as the pool stops).
    DeviceInfo* d = passed.device;
    if (!passed.held)
        d->Retain();
    QueueCall(d, [d, then = std::move(passed.then), turn = passed.turn] {
        WorkThreadPool::GetInstance()->AddTask([then, turn](DeviceInfo* device) { then(device, turn); }, d, 0);
        // Last: letting go may free a retired device.
        d->Release();
    }, Qt::QueuedConnection);
}

void DeviceInfo::WithSessionSlot(DeviceInfo* device, bool forChain, const SlotPlace* place, SlotThen then)
{
    SessionLine& line = device->Line();
    quint64 turn = 0;
    SessionLine::Passed now;
    {
        std::lock_guard<std::mutex> lock(line.mutex);
        auto it = line.waiters.end();
        if (place && place->Device() == device) {
            it = FindWaiter(line, device, place->Turn());
            if (it != line.waiters.end() && it->arrived)
                it = line.waiters.end();
        }
        if (it == line.waiters.end()) {
            SessionLine::Waiter w;
            w.device = device;
            w.turn = ++line.nextTurn;
            line.waiters.push_back(std::move(w));
            it = std::prev(line.waiters.end());
        }
        it->arrived = true;
        it->forChain = forChain;
        it->then = std::move(then);
        turn = it->turn;
        now = PassSlotLocked(line);
        if (!now || now.turn != turn) {
            // It waits: it holds the device until the slot or its deadline comes.
            const auto mine = FindWaiter(line, device, turn);
            if (mine != line.waiters.end()) {
                mine->held = true;
                device->Retain();
            }
        }
    }
    if (now && now.turn == turn) {
        now.then(device, turn);
        return;
    }
    // Another waiter that arrived before may take it now (a place that gave up its turn).
    if (now)
        RunPassedSlot(std::move(now));
    // The deadline is a timer on the device's thread, not a loop of waits.
    const int waitMs = GetTiming().sessionWaitMs;
    QueueCall(device, [device, turn, waitMs] {
        QTimer::singleShot(waitMs, device, [device, turn] { device->EndSlotWait(turn); });
    }, Qt::QueuedConnection);
}

void DeviceInfo::EndSlotWait(quint64 turn)
{
    SessionLine& line = Line();
    SlotThen then;
    SessionLine::Passed next;
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(line.mutex);
        const auto it = FindWaiter(line, this, turn);
        // Gone: it had its slot in time.
        if (it == line.waiters.end() || !it->arrived)
            return;
        then = std::move(it->then);
        held = it->held;
        line.waiters.erase(it);
        next = PassSlotLocked(line);
    }
    if (next)
        RunPassedSlot(std::move(next));
    then(this, 0);
    // Last: letting go may free a retired device.
    if (held)
        Release();
}

bool DeviceInfo::GiveBackSessionSlot(quint64 turn, bool chainEnd)
{
    SessionLine* line = JoinedLine();
    if (turn == 0 || !line)
        return false;
    // What the operation's order held (its page's tool bar) is let go with the slot, outside
    // the lock. The page it reported to stays, for a late report of the operation.
    std::shared_ptr<const OperationOrder> order;
    SessionLine::Passed next;
    {
        std::lock_guard<std::mutex> lock(slotMutex_);
        std::lock_guard<std::mutex> lineLock(line->mutex);
        // Only the operation that holds the slot gives it back, by its own turn; an upgrade
        // chain's goes back only at the chain's end.
        if (line->holder != this || line->holderTurn != turn || line->chainHolds != chainEnd)
            return false;
        line->holder = nullptr;
        line->holderTurn = 0;
        line->chainHolds = false;
        chainInSlot_.store(false);
        order.swap(order_);
        // The next in line takes it now, before anyone who comes later, whichever listing of
        // the device it was queued on.
        next = PassSlotLocked(*line);
    }
    if (next)
        RunPassedSlot(std::move(next));
    return chainEnd;
}

void DeviceInfo::ReportTo(DevicePage* page)
{
    auto link = std::make_shared<ReportLink>(page);
    std::lock_guard<std::mutex> lock(slotMutex_);
    directLink_ = link;
    bool holding = false;
    if (SessionLine* line = JoinedLine()) {
        std::lock_guard<std::mutex> lineLock(line->mutex);
        holding = line->holder == this;
    }
    if (!holding)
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
