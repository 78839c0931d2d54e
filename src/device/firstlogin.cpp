#include "device/firstlogin.h"

#include "device/events.h"

#include "TQNet.h"

#include <QObject>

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

std::vector<QObject*>& Receivers()
{
    static std::vector<QObject*> r;
    return r;
}

bool RelayedSaveCode(int code)
{
    return code == 2 || code == SessionOpen || (code >= SessionBadInput && code <= 109) || code == SessionNeedsPassword;
}

} // namespace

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
    const QString window = text.mid(at, 16);
    const QChar last = window.at(window.size() - 1);
    return last >= QLatin1Char('0') && last <= QLatin1Char('9') ? last.unicode() - '0' : 0;
}

void RegisterFirstPasswordReceiver(QObject* receiver)
{
    std::lock_guard<std::mutex> lock(ReceiverMutex());
    if (std::find(Receivers().begin(), Receivers().end(), receiver) == Receivers().end())
        Receivers().push_back(receiver);
}

void UnregisterFirstPasswordReceiver(QObject* receiver)
{
    std::lock_guard<std::mutex> lock(ReceiverMutex());
    Receivers().erase(std::remove(Receivers().begin(), Receivers().end(), receiver), Receivers().end());
}

void OnFirstPasswordStatus(std::int32_t code, void* receiver)
{
    if (!RelayedSaveCode(code))
        return;
    if (code == 2)
        FirstLoginPending().store(true);
    // Posted under the lock: a receiver cannot finish unregistering (and go away) meanwhile.
    std::lock_guard<std::mutex> lock(ReceiverMutex());
    auto* r = static_cast<QObject*>(receiver);
    if (r && std::find(Receivers().begin(), Receivers().end(), r) != Receivers().end())
        PostDeviceEvent(r, new QConnectEvent(code));
}

int StartFirstPasswordSave(const QString& ip, quint32 port, const QString& password, QObject* receiver)
{
    const QByteArray pass = password.toUtf8();
    if (pass.isEmpty() || pass.size() > kMaxFirstPasswordBytes)
        return 0;
    TQSavePasswordBlock block{};
    block.size = int32_t(sizeof block);
    std::memcpy(block.password, pass.constData(), size_t(pass.size()));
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
