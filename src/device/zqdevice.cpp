#include "device/zqdevice.h"

#include "core/appsetting.h"
#include "device/events.h"
#include "device/requests.h"
#include "device/transportrules.h"
#include "device/workthreadpool.h"
#include "device/wrapperlogin.h"

#include "TQNet.h"
#include "TQSDKWrapper.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <deque>
#include <utility>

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

// Jobs of every session queued or running.
std::atomic<int> g_pendingJobs{0};

} // namespace

struct ZQDevice::Jobs {
    std::mutex mutex;
    // guarded by mutex; each with whether it runs after the session has ended (the logout)
    std::deque<std::pair<QueuedJob, bool>> queue;
    bool running = false;                    // guarded by mutex: a worker is taking the queue
    ZQDevice* device = nullptr;              // guarded by mutex: where outcomes go; null once
                                             // the session has ended or the object has gone
};

ZQDevice::ZQDevice(QObject* parent) : QObject(parent), jobs_(std::make_shared<Jobs>())
{
    jobs_->device = this;
}

ZQDevice::~ZQDevice()
{
    Disconnect();
    {
        // A native start under way names this object to the library: it ends (and stops the
        // session it got, which the end above made nobody's) before the object goes. Only a
        // start already reaching the device is waited for, at most the library's quick start.
        std::unique_lock<std::mutex> lock(outcomeMutex_);
        startWait_.wait(lock, [this] { return startsInFlight_ == 0; });
    }
    WrapperLibrary::Destroy(&wrapperSession);
    std::lock_guard<std::mutex> lock(jobs_->mutex);
    jobs_->device = nullptr;
}

int ZQDevice::PendingJobCount() { return g_pendingJobs.load(); }

void ZQDevice::Enqueue(const std::shared_ptr<Jobs>& jobs, QueuedJob job, bool afterEnd)
{
    g_pendingJobs.fetch_add(1);
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(jobs->mutex);
        jobs->queue.emplace_back(std::move(job), afterEnd);
        start = !jobs->running;
        jobs->running = true;
    }
    if (!start)
        return;
    // One worker takes the session's jobs in order until none is left. Before the pool's
    // other jobs: the person at the panel waits for it.
    WorkThreadPool::GetInstance()->AddTask(
        [jobs](DeviceInfo*) {
            for (;;) {
                QueuedJob next;
                {
                    std::lock_guard<std::mutex> lock(jobs->mutex);
                    if (jobs->queue.empty()) {
                        jobs->running = false;
                        return;
                    }
                    // An action of a session that has ended is not sent: nobody would hear
                    // its outcome (a reset asked for one device must not reach it after the
                    // person has moved on). Only the session's logout still goes.
                    if (jobs->device || jobs->queue.front().second)
                        next = std::move(jobs->queue.front().first);
                    jobs->queue.pop_front();
                }
                if (!next) {
                    g_pendingJobs.fetch_sub(1);
                    continue;
                }
                std::function<void()> after = next();
                next = nullptr;
                if (after)
                    after();
                after = nullptr;
                g_pendingJobs.fetch_sub(1);
            }
        },
        nullptr, 1);
}

void ZQDevice::RunJob(QObject* receiver, JobWork work)
{
    const QPointer<QObject> to(receiver);
    const int serial = serial_;
    const std::shared_ptr<Jobs> jobs = jobs_;
    Enqueue(jobs, [jobs, work = std::move(work), to, serial]() -> std::function<void()> {
        std::function<void()> apply = work();
        if (!apply)
            return {};
        return [jobs, apply = std::move(apply), to, serial]() mutable {
            // Queued under the lock: the object cannot finish going away (or end the
            // session) meanwhile; a call queued for it goes with it.
            std::lock_guard<std::mutex> lock(jobs->mutex);
            ZQDevice* device = jobs->device;
            if (!device)
                return;
            QueueCall(
                device,
                [device, apply = std::move(apply), to, serial] {
                    if (to && device->serial_ == serial)
                        apply();
                },
                Qt::QueuedConnection);
        };
    });
}

bool ZQDevice::UsesHttp() { return CurrentTasksUseHttp(); }

void ZQDevice::Login(const QString& address, int loginPort, const QString& userName, const QString& pass)
{
    Disconnect();
    // The session's own copies: its jobs take them along to the worker pool.
    ip = UnsharedCopy(address);
    port = loginPort;
    user = UnsharedCopy(userName);
    password = UnsharedCopy(pass);
    loginProtocol = CurrentProtocol();
    loginRunning_ = true;
    int generation = 0;
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        generation = generation_;
    }

    if (!UsesHttp()) {
        StartNative(generation);
        return;
    }

    if (!wrapperSession.IsOpen())
        wrapperSession = WrapperLibrary::Create();
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        loginWrapper_ = wrapperSession;
    }
    state = 100;
    const std::string text = BuildWrapperLoginText(ip, user, password, port, CurrentCompanyId(), false);
    if (!wrapperSession.IsOpen() || StartWrapperLoginCall(wrapperSession, text, &ZQDevice::LoginResultCallback, this) != 0) {
        // A refused start brings no result: the session is closed at once.
        Outcome closed;
        closed.state = SessionClosed;
        closed.generation = generation;
        Report(closed);
    }
}

// What the library's status callbacks of one native start are handed: the object and the
// login the start is for, so that a start the object has given up on (a new login, an end,
// while it was reaching the device) reports into nothing. It lives until the session it
// started is stopped, after which no callback of it runs.
struct ZQDevice::NativeStart {
    ZQDevice* device = nullptr;
    int generation = 0;
    bool returned = false; // guarded by device->outcomeMutex_: the start has its handle
};

void ZQDevice::StartNative(int generation)
{
    // The start waits for the device (its connection and greeting), so it runs on the worker
    // pool, as the session's first job: an end before it runs drops it, and the panel's jobs
    // queue behind it.
    struct Inputs {
        QByteArray ip, user, password;
        int port = 0;
        int protocolKind = 0;
    };
    const Inputs in{ip.toUtf8(), user.toUtf8(), password.toUtf8(), port, NativeProtocolKind(CurrentCompanyId())};
    const std::shared_ptr<Jobs> jobs = jobs_;
    Enqueue(jobs, [this, jobs, in, generation]() -> std::function<void()> {
        {
            // Counted while the session's jobs still name the object, so that the object,
            // which ends the session before it goes, then waits for this start; a start whose
            // session ended first never names the object to the library.
            std::lock_guard<std::mutex> jobsLock(jobs->mutex);
            if (jobs->device != this)
                return {};
            std::lock_guard<std::mutex> lock(outcomeMutex_);
            ++startsInFlight_;
        }
        auto ticket = std::make_unique<NativeStart>();
        ticket->device = this;
        ticket->generation = generation;
        TQNetSessionStart start{};
        start.ip = in.ip.constData();
        start.port = in.port;
        start.userName = in.user.constData();
        start.password = in.password.constData();
        start.user = ticket.get();
        start.onStatus = &ZQDevice::OnConnectStatus;
        start.protocolKind = in.protocolKind;
        NativeSession handle = NativeLibrary::Start(start);
        bool current = false;
        {
            std::lock_guard<std::mutex> lock(outcomeMutex_);
            ticket->returned = true;
            current = generation == generation_;
            if (current) {
                nativeHandle_ = handle;
                nativeStart_ = std::move(ticket);
            }
        }
        startWait_.notify_all();
        if (!current) {
            // The login ended while the device was being reached: this session is nobody's.
            NativeLibrary::Stop(&handle);
            ticket.reset();
        } else if (!handle.IsOpen()) {
            // No handle, no status will ever come: the page is told the session is closed.
            Outcome closed;
            closed.generation = generation;
            Report(closed);
        }
        {
            // Last: the object may go once no start of it can call back any more. Signalled
            // under the lock: the object, woken, takes the lock before it goes, so the signal
            // has finished with the condition by then.
            std::lock_guard<std::mutex> lock(outcomeMutex_);
            --startsInFlight_;
            startWait_.notify_all();
        }
        return {};
    });
}

void ZQDevice::Disconnect()
{
    NativeSession native;
    std::unique_ptr<NativeStart> started;
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        ++generation_;
        outcome_ = Outcome();
        native = nativeHandle_;
        nativeHandle_ = NativeSession();
        started = std::move(nativeStart_);
        loginWrapper_ = WrapperSession();
    }
    // A status callback waiting for its start's handle finds its login ended.
    startWait_.notify_all();
    // Outside the lock: a status callback that waits for it must be able to finish. Once
    // the stop has returned, no callback of the session runs, and its start's ticket goes.
    NativeLibrary::Stop(&native);
    started.reset();
    nativeSession = NativeSession();
    const bool wrapperOpen = wrapperSession.IsOpen();
    // When logout returns, no login result of this object runs any more.
    if (wrapperOpen)
        WrapperLibrary::Destroy(&wrapperSession);
    {
        // A callback that began between the first step above and the stop read the new
        // generation; only now, with every callback of the ended session over, is what it
        // reported surely dropped.
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        ++generation_;
        outcome_ = Outcome();
    }
    if (wrapperOpen) {
        // Only a session the device opened is closed over HTTP, by the rule of its login.
        // It is the session's last job: after the one that may still be running, and
        // nothing here waits for the device's answer.
        if (httpSessionOpen_ && TasksUseHttp(CurrentCompanyId(), loginProtocol) && UsesHttp()) {
            const DeviceHttpTarget target = HttpTarget();
            Enqueue(
                jobs_,
                [target]() -> std::function<void()> {
                    PostLogout(target);
                    return {};
                },
                true);
        }
    }
    // The ended session's jobs finish on their own; their outcomes go nowhere. The next
    // session's jobs do not wait for them.
    {
        std::lock_guard<std::mutex> lock(jobs_->mutex);
        jobs_->device = nullptr;
    }
    jobs_ = std::make_shared<Jobs>();
    jobs_->device = this;
    ++serial_;
    loginRunning_ = false;
    httpSessionOpen_ = false;
    state = SessionClosed;
    ip.clear();
    user.clear();
    password.clear();
    port = 0;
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

void ZQDevice::OnConnectStatus(std::int32_t code, void* user)
{
    const auto* started = static_cast<const NativeStart*>(user);
    if (!started || !started->device)
        return;
    ZQDevice* d = started->device;
    Outcome o;
    o.state = code;
    // Every code the library reports while a login runs is its last word on that login
    // (no answer, a closed connection, a result the page has no text for): one the page
    // does not show still ends the login and leaves the session closed.
    o.endsLoginOnly = !RelayedNativeCode(code) && code != SessionNeedsPassword;
    NativeSession handle;
    {
        std::unique_lock<std::mutex> lock(d->outcomeMutex_);
        // A status may come before the start has handed its handle over on the worker: it
        // waits for that (or for the login's end); the start never waits for a callback.
        d->startWait_.wait(lock, [d, started] { return started->returned || d->generation_ != started->generation; });
        o.generation = started->generation;
        if (d->generation_ == started->generation)
            handle = d->nativeHandle_;
    }
    // The block is fetched outside the lock: an end of the session on the object's thread
    // takes the lock and must not wait for the device. The end stops the session, which
    // ends this request, and moves the generation on, so Report drops what it found.
    if (code == SessionOpen && handle.IsOpen()) {
        o.hasDevInfo = true;
        if (NativeLibrary::GetDevInfo(handle, o.devInfo.data(), kDevInfoSize) == 0)
            o.devInfo.fill(0);
    }
    d->Report(o);
}

void ZQDevice::ReportNativeStatusForTesting(std::int32_t code)
{
    NativeStart started;
    started.device = this;
    started.returned = true;
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        started.generation = generation_;
    }
    OnConnectStatus(code, &started);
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
        const std::int64_t type = WrapperLibrary::DeviceType(loginWrapper_);
        std::memcpy(o.devInfo.data(), &type, sizeof type);
        o.state = SessionOpen;
        break;
    }
    case WrapperLoginResult::Blocked:
        o.state = SessionLoginBlocked;
        break;
    case WrapperLoginResult::NotActivated:
        o.state = SessionNeedsPassword;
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
        // An outcome not yet applied already ends the login: a later code adds nothing.
        if (o.endsLoginOnly && outcome_.pending)
            return;
        o.pending = true;
        outcome_ = o;
    }
    PostDeviceEvent(this, new OutcomeEvent(code, generation));
}

bool ZQDevice::ApplyOutcome()
{
    Outcome o;
    {
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        if (!outcome_.pending)
            return false;
        o = outcome_;
        outcome_.pending = false;
    }
    if (o.endsLoginOnly) {
        // Once the login has ended (an open session that is lost later), such a code
        // changes nothing.
        const bool ended = loginRunning_;
        loginRunning_ = false;
        return ended;
    }
    loginRunning_ = false;
    state = o.state;
    {
        // The native session's handle, as its start handed it over on the worker.
        std::lock_guard<std::mutex> lock(outcomeMutex_);
        nativeSession = nativeHandle_;
    }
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
    return true;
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
    if (!ApplyOutcome())
        return;
    if (owner)
        PostDeviceEvent(owner.data(), new QConnectEvent(state));
    if (state == SessionClosed)
        Disconnect();
}
