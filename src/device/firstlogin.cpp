/*
 * Reads a device's first-login flag over HTTP and starts the saving of its first password through
 * the network library. Both report asynchronously: the probe runs on a pool worker and queues its
 * result, while the save reports through a callback that posts an event. Either way the target
 * object must be registered first, and the registry's mutex is held across check and post. An
 * object has to unregister before it is destroyed.
 */
#include "device/firstlogin.h"

#include "device/events.h"
#include "device/httpclient.h"
#include "device/workthreadpool.h"

#include "TQNet.h"

#include <QObject>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

const char kFirstLoginProbePath[] = "/new-cgi-bin/mediaport.cgi";

namespace {

std::mutex& ReceiverMutex()
{
    static std::mutex m;
    return m;
}

// Raw pointers, compared but never dereferenced by the lookup, so asking about an object that is
// already gone does no harm. Touch the list only while holding ReceiverMutex.
std::vector<QObject*>& Receivers()
{
    static std::vector<QObject*> r;
    return r;
}

// Under ReceiverMutex.
bool Registered(QObject* receiver)
{
    return std::find(Receivers().begin(), Receivers().end(), receiver) != Receivers().end();
}

// Lets through 2, 101, 103 to 109 and 125. Other codes, such as 102 or 112, are dropped without an
// event.
bool RelayedSaveCode(int code)
{
    return code == 2 || code == SessionOpen || (code >= SessionBadInput && code <= 109) || code == SessionNeedsPassword;
}

} // namespace

// Starts out true, and is set again whenever a save reports code 2.
std::atomic<bool>& FirstLoginPending()
{
    static std::atomic<bool> pending{true};
    return pending;
}

int ReadFirstLoginFlag(const QByteArray& body)
{
    // Characters, not bytes: a separator of several UTF-8 bytes is one character.
    const QString text = QString::fromUtf8(body);
    const int at = text.indexOf(QLatin1String("FirstLoginFlag"));
    if (at < 0)
        return 0;
    // The name has 14 characters, so a window of 16 ends on the second character after it:
    // "FirstLoginFlag=1" gives 1. Only that one digit counts, so "=12" also gives 1, and a body
    // that stops right after the name ends on 'g' and gives 0.
    const QString window = text.mid(at, 16);
    const QChar last = window.at(window.size() - 1);
    return last >= QLatin1Char('0') && last <= QLatin1Char('9') ? last.unicode() - '0' : 0;
}

// Returns 0 when the variable is unset, not a number or outside 1 to 65535; the probe address then
// carries no port and HTTP's default applies.
int FirstLoginProbePort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("TQ_FIRST_LOGIN_PROBE_PORT", &ok);
    return ok && port >= 1 && port <= 65535 ? port : 0;
}

FirstLoginProbeResult ProbeFirstLogin(const QString& ip, const std::atomic<bool>* cancel)
{
    const int port = FirstLoginProbePort();
    const QByteArray host = port ? ip.toLatin1() + ':' + QByteArray::number(port) : ip.toLatin1();
    return ProbeFirstLoginAt(QByteArrayLiteral("http://") + host + kFirstLoginProbePath, cancel);
}

// Blocks until the request ends, so it belongs on a worker thread. cancel is handed to the client
// as a raw pointer and must outlive the call.
FirstLoginProbeResult ProbeFirstLoginAt(const QByteArray& request, const std::atomic<bool>* cancel)
{
    HttpClient client;
    client.SetCancel(cancel);
    client.Get(request);
    FirstLoginProbeResult r;
    switch (client.LastEnding()) {
    case HttpClient::Ending::Answered:
        r.kind = FirstLoginProbeResult::Read;
        // An HTTP error still counts as Read, but its body is not searched: a 404 page gives flag
        // 0, just like a page without the flag.
        r.flag = client.GetStatus() < 400 ? ReadFirstLoginFlag(client.GetResponse()) : 0;
        break;
    case HttpClient::Ending::NoAnswer:
        r.kind = FirstLoginProbeResult::Failed;
        break;
    case HttpClient::Ending::Cancelled:
        r.kind = FirstLoginProbeResult::Cancelled;
        break;
    case HttpClient::Ending::TimedOut:
    case HttpClient::Ending::OverLimit:
        qWarning("first-login probe %s: %s; it changes nothing", request.constData(),
                 client.LastEnding() == HttpClient::Ending::TimedOut ? "no whole answer within the time-out"
                                                                      : "the answer went past the reply limits");
        r.kind = FirstLoginProbeResult::Unread;
        break;
    }
    return r;
}

void StartFirstLoginProbe(const QString& ip, QObject* receiver, std::shared_ptr<std::atomic<bool>> cancel,
                          std::function<void(const FirstLoginProbeResult&)> done)
{
    // With no flag from the caller, a private one that stays false lets the worker use cancel
    // without null checks. The job shares ownership, so the flag lives as long as the probe needs
    // it.
    if (!cancel)
        cancel = std::make_shared<std::atomic<bool>>(false);
    // The job keeps a copy of the address of its own: a text shared with the page's field would
    // be let go on the worker while the page frees its own share, unseen, inside Qt.
    WorkThreadPool::GetInstance()->AddTask(
        [ip = QString(ip.constData(), ip.size()), receiver, cancel, done](DeviceInfo*) {
            const FirstLoginProbeResult result = ProbeFirstLogin(ip, cancel.get());
            // Queued under the lock: the receiver cannot finish unregistering (and go away)
            // meanwhile; a call queued for it is dropped with it.
            std::lock_guard<std::mutex> lock(ReceiverMutex());
            // Checked after the probe, which may have taken long: a cancelled or unregistered
            // receiver gets no call at all, not even with a Cancelled result. Cancelling after the
            // call was queued no longer stops it.
            if (cancel->load() || !Registered(receiver))
                return;
            // Always queued, so done runs later in the receiver's thread and never on the worker
            // under the lock.
            QueueCall(receiver, [done, result] { done(result); }, Qt::QueuedConnection);
        },
        nullptr, 1);
}

// Registering twice keeps one entry, so a single unregister is enough however often this was
// called.
void RegisterFirstLoginReceiver(QObject* receiver)
{
    std::lock_guard<std::mutex> lock(ReceiverMutex());
    if (!Registered(receiver))
        Receivers().push_back(receiver);
}

// Waits for a post in progress; once it returns, nothing new is sent to the receiver from here.
void UnregisterFirstLoginReceiver(QObject* receiver)
{
    std::lock_guard<std::mutex> lock(ReceiverMutex());
    Receivers().erase(std::remove(Receivers().begin(), Receivers().end(), receiver), Receivers().end());
}

// The receiver pointer comes back as given in the request and may be stale by now, so it is used
// only after the registry confirms it.
void OnFirstPasswordStatus(std::int32_t code, void* receiver)
{
    if (!RelayedSaveCode(code))
        return;
    // Stored before the event is posted, and even when the receiver is null or no longer
    // registered.
    if (code == 2)
        FirstLoginPending().store(true);
    // Posted under the lock: a receiver cannot finish unregistering (and go away) meanwhile.
    std::lock_guard<std::mutex> lock(ReceiverMutex());
    auto* r = static_cast<QObject*>(receiver);
    if (r && Registered(r))
        PostDeviceEvent(r, new QConnectEvent(code));
}

// Returns the library's handle, or 0 without calling it when the password is empty or too long.
// The limit counts UTF-8 bytes, not characters: "é" takes two.
int StartFirstPasswordSave(const QString& ip, quint32 port, const QString& password, QObject* receiver)
{
    const QByteArray pass = password.toUtf8();
    if (pass.isEmpty() || pass.size() > kMaxFirstPasswordBytes)
        return 0;
    // Zeroed first, so the bytes of the field behind a shorter password are 0.
    TQSavePasswordBlock block{};
    block.size = int32_t(sizeof block);
    std::memcpy(block.password, pass.constData(), size_t(pass.size()));
    // A named local, because the request only points into it and the bytes must stay alive through
    // the call.
    const QByteArray ipText = ip.toUtf8();
    TQSavePasswordRequest request{};
    request.ip = ipText.constData();
    request.port = port;
    request.receiver = receiver;
    request.onStatus = &OnFirstPasswordStatus;
    request.block = &block;
    request.blockSize = int32_t(sizeof block);
    const int handle = TQNetStartSavePasword(&request);
    // The block held the password: it does not linger on the stack.
    std::memset(block.password, 0, sizeof block.password);
    return handle;
}
