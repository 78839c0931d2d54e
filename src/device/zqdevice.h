#pragma once
// The login page's session to one device: a TQNet session or an SDK-wrapper login (which
// also opens the device's HTTP interface), the device's information block for the
// configuration panel, and every change of the session's state relayed to the page as a
// QConnectEvent. The object lives on the GUI thread; the libraries' callbacks only hand
// their outcome over under a lock and post an event, which the object applies on its own
// thread, so the page reads plain fields there.
//
// Nothing that waits for the device runs on the object's thread: the native session's start,
// the requests of the panel and the HTTP logout of an ended session are the session's jobs
// (RunJob), which run one at a time on the worker pool, and what they found comes back to the
// object's thread.

#include "device/keyexchange.h"
#include "device/sessionhandle.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>

// Size of the TQNet device information block.
constexpr int kDevInfoSize = 1232;

// A copy of a text that shares no buffer with it. What a session's job takes along from the
// GUI thread is such a copy: a text that a widget shares is freed inside the widget library,
// whose counting of references the thread checker of the sanitizer builds cannot see, at a
// time the job's own letting go is not ordered with.
inline QString UnsharedCopy(const QString& text) { return QString(text.constData(), text.size()); }

class ZQDevice : public QObject {
    Q_OBJECT
public:
    explicit ZQDevice(QObject* parent = nullptr);
    ~ZQDevice() override;

    // Starts a login (ending any earlier session first); the outcome arrives as events.
    // The inputs were checked by the caller.
    void Login(const QString& address, int loginPort, const QString& userName, const QString& pass);
    // Ends the session, if any; always leaves state 3 and the login texts empty. The HTTP
    // logout of a wrapper login ("/API/Web/Logout") is its last job: it goes out after the
    // session's running job (its queued ones are dropped), and nothing waits for it.
    void Disconnect();
    // Whether a login has started and its outcome has not arrived yet (nor has the session
    // ended meanwhile).
    bool LoginRunning() const { return loginRunning_; }
    // Counts the session's logins and ends: the outcome of a job belongs to the session it
    // was started in.
    int Serial() const { return serial_; }

    // A session's job: `work` runs on a worker thread and returns what to do with what it
    // found (may be empty), which then runs on this object's thread.
    using JobWork = std::function<std::function<void()>()>;
    // Queues work as a job of the current session. The session's jobs run one at a time, in
    // the order given, so its requests never overlap; a new login's jobs do not wait for
    // those of the ended session. What work returns runs only while receiver exists and
    // the session is still the one it was started in (no Disconnect, no new Login since).
    void RunJob(QObject* receiver, JobWork work);
    // The same for work that finds a value: done(value) runs on this object's thread.
    template <class Work, class Done>
    void RunJob(QObject* receiver, Work work, Done done)
    {
        RunJob(receiver, [work = std::move(work), done = std::move(done)]() -> std::function<void()> {
            auto value = work();
            return [done, value] { done(value); };
        });
    }
    // Jobs of every session queued or running (tests and diagnostics).
    static int PendingJobCount();
    // The reset argument of a native factory reset: 50 when the device takes the HTTP reset
    // groups (its information block says '2' or '4'), else 3.
    int GetResetType() const;
    // Where the HTTP interface of the session is reached.
    DeviceHttpTarget HttpTarget() const;

    // Whether the configuration panel works through the device's HTTP interface (else
    // TQNet), by the current settings.
    static bool UsesHttp();

    // Library callbacks (plain functions with the libraries' conventions).
    static void OnConnectStatus(std::int32_t code, void* user);
    // A status of the native library for the current login, as its callback hands it over
    // (tests: the library's codes without a device).
    void ReportNativeStatusForTesting(std::int32_t code);
    static void LoginResultCallback(const char* text, void* device);
    void OnLoginResult(const char* text);

    // The state the login page sets once it has sent a first password. A login the device
    // answered that it waits for its first password (TQNet's 125, the wrapper's
    // "not_activated") leaves the session at 125 (SessionNeedsPassword), which means that
    // everywhere: the page's own state has a number no device reports.
    static constexpr int kFirstPasswordSaved = 126;

    // The session, read and written on the object's thread.
    QString ip;
    int port = 0;
    QString user;
    QString password;
    int state = 3;
    std::array<std::uint8_t, kDevInfoSize> devInfo{};
    NativeSession nativeSession; // the native session, when the login went over TQNet
    QPointer<QObject> owner;
    WrapperSession wrapperSession;
    QByteArray cookie;
    QByteArray token;
    bool https = false;
    int loginProtocol = 0;

protected:
    void customEvent(QEvent* event) override;

private:
    // What a callback found, kept until the object's thread applies it.
    struct Outcome {
        bool pending = false;
        int generation = 0;
        int state = 3;
        bool endsLoginOnly = false; // a code the page does not show: the state stays as it is
        bool hasDevInfo = false;
        std::array<std::uint8_t, kDevInfoSize> devInfo{};
        bool wrapperLogin = false;
        QByteArray cookie;
        QByteArray token;
        bool https = false;
        int port = 0;
    };
    void Report(Outcome outcome);
    // Starts the native session of login `generation` on the worker pool.
    struct NativeStart;
    void StartNative(int generation);
    // Applies the outcome a callback left; false when it changed nothing.
    bool ApplyOutcome();
    // The jobs of one session, one at a time on the worker pool; shared with the jobs, so
    // an ended session's last jobs (its logout) finish after the object has gone.
    struct Jobs;
    // A queued job runs its work and returns what to do after it (may be empty), which runs
    // once the job and everything it took along are gone, so that what the job let go of is
    // let go before any outcome is handed over.
    using QueuedJob = std::function<std::function<void()>()>;
    // afterEnd: the job runs even when its session has ended before it started.
    static void Enqueue(const std::shared_ptr<Jobs>& jobs, QueuedJob job, bool afterEnd = false);

    std::mutex outcomeMutex_;
    Outcome outcome_;        // guarded by outcomeMutex_
    int generation_ = 0;     // guarded by outcomeMutex_; a new login or an end moves it on
    NativeSession nativeHandle_; // guarded by outcomeMutex_: the callbacks fetch the information block
    std::unique_ptr<NativeStart> nativeStart_; // guarded by outcomeMutex_: what nativeHandle_'s callbacks are handed
    int startsInFlight_ = 0;     // guarded by outcomeMutex_: native starts not ended (the object waits as it goes)
    std::condition_variable startWait_; // signalled as a start hands its handle over or ends, and as a login ends
    WrapperSession loginWrapper_; // guarded by outcomeMutex_: the wrapper handle of the running login
    bool httpSessionOpen_ = false;
    bool loginRunning_ = false;
    int serial_ = 0;
    std::shared_ptr<Jobs> jobs_;
};
