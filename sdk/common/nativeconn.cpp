/*
 * Runs the client end of a framed connection over a non-blocking socket, waiting in poll slices of
 * at most 50 ms so that a cancel flag is noticed soon. Begin connects and tries for the HELLO,
 * AwaitHello can be repeated until it comes, Start then agrees on encryption, and Call pairs
 * requests with replies. Frames pass through ReadExact and WriteAll, which set broken_ when a
 * transfer is cut, fails or is cancelled. Once broken_ is set, Send and Receive refuse at once,
 * because the position in the byte stream or the frame counters can no longer be relied on.
 */
#include "nativeconn.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cryptoutil.h"
#include "nativereplies.h"

namespace tqsdk::native {
namespace {

using Clock = std::chrono::steady_clock;

int LeftMs(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // A passed deadline reads as 0, since poll takes a negative timeout as a wait without limit.
    return left < 0 ? 0 : int(left);
}

} // namespace

Connection::~Connection()
{
    // The descriptor is closed only here, so a connection that failed in Begin keeps its socket
    // until it is destroyed.
    const int fd = fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

void Connection::Shutdown()
{
    const int fd = fd_.load();
    // Shutting down instead of closing wakes a poll in another thread while the descriptor number
    // stays taken, so that thread cannot end up on an unrelated socket that reused it.
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

bool Connection::Readable()
{
    pollfd p{fd_.load(), POLLIN, 0};
    // With a zero timeout poll returns at once. It also counts a hang-up or an error as an event,
    // so true does not promise a frame.
    return p.fd >= 0 && ::poll(&p, 1, 0) > 0;
}

Connection::Begun Connection::Begin(uint32_t address, int port, int quickMs, const std::atomic<bool>& cancel)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Begun::Refused;
    // Stored before connecting, so that Shutdown can reach the socket while the connect is still
    // under way.
    fd_ = fd;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    // The address comes in host byte order: 0x7F000001 is 127.0.0.1.
    to.sin_addr.s_addr = htonl(address);
    // EINPROGRESS is the normal answer of a non-blocking connect; its outcome is collected below.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
        return Begun::Refused;
    const auto end = Clock::now() + std::chrono::milliseconds(quickMs);
    pollfd p{fd, POLLOUT, 0};
    while (!cancel) {
        const int r = ::poll(&p, 1, std::min(LeftMs(end), 50));
        if (r > 0)
            break;
        if (r < 0 && errno != EINTR)
            return Begun::Refused;
        // The TCP connect itself may be unfinished here. The socket stays open, and AwaitHello
        // picks up from this point.
        if (LeftMs(end) == 0)
            return Begun::Pending;
    }
    if (cancel)
        return Begun::Refused;
    // The socket polls as writable after a failed connect too; SO_ERROR tells the two apart.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        return Begun::Refused;
    // The HELLO gets what the connect left over: with quickMs 300 and a connect of 120 ms, about
    // 180 ms.
    if (AwaitHello(LeftMs(end), cancel))
        return Begun::Ready;
    // A failed wait that did not break the connection was a time-out, so the HELLO may still come.
    return broken_ || cancel ? Begun::Refused : Begun::Pending;
}

bool Connection::AwaitHello(int timeoutMs, const std::atomic<bool>& cancel)
{
    if (hello_)
        return true;
    const int fd = fd_.load();
    if (fd < 0 || broken_)
        return false;
    // A connect still in progress completes first.
    pollfd p{fd, POLLOUT, 0};
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cancel && ::poll(&p, 1, std::min(LeftMs(end), 50)) == 0)
        if (LeftMs(end) == 0)
            return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (cancel || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        broken_ = true;
        return false;
    }
    Message m;
    bool timedOut = false;
    if (!Receive(&m, LeftMs(end), cancel, &timedOut) || m.type != Type::Hello) {
        // A time-out before the first byte leaves the connection usable for another AwaitHello;
        // anything else, including a first frame of another type, ends it.
        if (!timedOut)
            broken_ = true;
        return false;
    }
    auto hello = ReadHello(m.head);
    if (!hello) {
        broken_ = true;
        return false;
    }
    nonce_ = hello->nonce;
    devicePublic_ = hello->devicePublic;
    hello_ = true;
    return true;
}

bool Connection::Start(bool encrypt)
{
    if (!hello_)
        return false;
    // Start takes no cancel flag, so its send is bounded by the 5000 ms alone.
    const std::atomic<bool> never{false};
    Message start;
    start.type = Type::Start;
    start.head["encrypt"] = encrypt;
    X25519Pair own;
    if (encrypt) {
        own = X25519Generate();
        start.head["key"] = Base64Encode(own.publicKey);
    }
    // START must go out before SetKeys: it carries the public key the device needs to derive the
    // same keys, so it has to travel unsealed.
    if (!Send(start, 5000, never))
        return false;
    if (encrypt) {
        const std::string shared = X25519Shared(own.privateKey, devicePublic_);
        // An empty secret means the device's key could not be used; the channel then stays without
        // keys although START was already sent.
        if (shared.empty())
            return false;
        const Keys keys = DeriveKeys(shared, nonce_);
        channel_.SetKeys(keys.clientToDevice, keys.deviceToClient);
    }
    return true;
}

bool Connection::Send(const Message& message, int timeoutMs, const std::atomic<bool>& cancel)
{
    // Encoding a sealed frame uses up a frame counter value. A failed write sets broken_, so no
    // later frame goes out with a gap in the count.
    return !broken_ && WriteAll(channel_.Encode(message), timeoutMs, cancel);
}

bool Connection::Call(const Json::Value& head, const std::string& tail, Message* reply, int timeoutMs,
                      const std::atomic<bool>& cancel)
{
    Message m;
    m.type = Type::Request;
    m.seq = ++seq_;
    m.head = head;
    m.tail = tail;
    // One deadline covers the send and the frames skipped: of 5000 ms, a send of 1200 ms leaves
    // 3800 ms for the reply.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!Send(m, timeoutMs, cancel))
        return false;
    while (!cancel) {
        if (!Receive(reply, LeftMs(end), cancel))
            return false;
        // The sequence number also weeds out a late reply to an earlier Call that timed out.
        if (reply->type == Type::Reply && reply->seq == m.seq)
            return true;
    }
    return false;
}

bool Connection::Receive(Message* message, int timeoutMs, const std::atomic<bool>& cancel, bool* timedOut)
{
    if (timedOut)
        *timedOut = false;
    if (broken_)
        return false;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char header[kHeaderSize];
    if (!ReadExact(header, kHeaderSize, timeoutMs, cancel, timedOut))
        return false;
    auto len = Channel::BodyLength(header);
    if (!len) {
        // Without a valid header the start of the next frame is unknown, so reading cannot resume.
        broken_ = true;
        return false;
    }
    std::string body(*len, '\0');
    // A frame once started must arrive whole: a cut inside one breaks the connection.
    bool cut = false;
    // The body gets at least a second even if the caller's time is nearly up: 200 ms left becomes
    // 1000, 3000 stays 3000. Receive can therefore outlast timeoutMs.
    if (!ReadExact(&body[0], body.size(), std::max(LeftMs(end), 1000), cancel, &cut)) {
        broken_ = true;
        return false;
    }
    auto m = channel_.Decode(header, body);
    if (!m) {
        broken_ = true;
        return false;
    }
    *message = std::move(*m);
    return true;
}

bool Connection::ReadExact(char* out, size_t n, int timeoutMs, const std::atomic<bool>& cancel, bool* timedOut)
{
    const int fd = fd_.load();
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t got = 0;
    while (got < n) {
        if (cancel) {
            // Cancelling gives up the whole connection, even when no byte of the frame had been
            // read.
            broken_ = true;
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, std::min(LeftMs(end), 50));
        if (r == 0) {
            if (LeftMs(end) == 0) {
                if (timedOut)
                    *timedOut = true;
                // With 5 of 16 header bytes taken, the next read would start in mid-header; with
                // none taken the stream is still aligned and the caller may try again.
                if (got > 0)
                    broken_ = true;
                return false;
            }
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // A poll error is passed on as -1 so that the errno check below handles both calls.
        const ssize_t k = r < 0 ? -1 : ::recv(fd, out + got, n - got, 0);
        if (k <= 0) {
            // A result of 0 is the end of the stream and is not retried.
            if (k < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            broken_ = true;
            return false;
        }
        got += size_t(k);
    }
    return true;
}

bool Connection::WriteAll(const std::string& data, int timeoutMs, const std::atomic<bool>& cancel)
{
    const int fd = fd_.load();
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < data.size()) {
        if (cancel) {
            broken_ = true;
            return false;
        }
        // Sending is tried first, and poll waits only when the socket takes no more. MSG_NOSIGNAL
        // makes a closed peer an error return instead of a SIGPIPE that would end the process.
        const ssize_t k = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (k > 0) {
            sent += size_t(k);
            continue;
        }
        if (k < 0 && errno != EAGAIN && errno != EINTR) {
            broken_ = true;
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, std::min(LeftMs(end), 50)) == 0 && LeftMs(end) == 0) {
            // Breaks the connection even if nothing was sent, as the frame's counter value is
            // already spent on a sealed channel.
            broken_ = true;
            return false;
        }
    }
    return true;
}

} // namespace tqsdk::native
