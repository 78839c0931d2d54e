#include "udpsearch.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "netpolicy.h"

namespace tqsdk {
namespace {

using Clock = std::chrono::steady_clock;

int OpenSocket(bool broadcast)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int big = 8 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    if (broadcast) {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    return fd;
}

// What is read after a window's end of the answers already waiting in the socket.
constexpr int kLateReadMs = 500;
constexpr size_t kLateReadDatagrams = 16384;

Clock::time_point Soon(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Waits up to waitMs (never past `until`) for a datagram, then hands on what has come until the
// socket is empty, `until` has passed or the run is cancelled: both are checked between
// datagrams, so a flood that never lets the socket empty holds the reader no longer than the
// caller allowed.
void Drain(int fd, int waitMs, Clock::time_point until, const std::atomic<bool>& cancel, const DatagramHandler& on,
           size_t most = SIZE_MAX)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (cancel || ::poll(&p, 1, int(std::clamp<long long>(left, 0, waitMs))) <= 0)
        return;
    char buf[65536];
    do {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            return;
        on(ntohl(from.sin_addr.s_addr), buf, size_t(n));
    } while (!cancel && --most > 0 && Clock::now() < until);
}

bool Send(int fd, uint32_t target, uint16_t port, const std::string& data, const std::atomic<bool>& cancel,
          const DatagramHandler& on)
{
    if (!DestinationAllowed(target))
        return false; // the callers filter already; this is the last line of defence
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(target);
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0)
            return true;
        if (errno != EAGAIN && errno != ENOBUFS && errno != EWOULDBLOCK)
            return false;
        Drain(fd, 2, Soon(2), cancel, on);
    }
    return false;
}

} // namespace

bool RunUdpSearch(const UdpSearchPlan& plan, const std::atomic<bool>& cancel, const DatagramHandler& on)
{
    bool broadcast = false;
    for (uint32_t t : plan.targets)
        broadcast |= (t == 0xFFFFFFFFu) || ((t & 0xFF) == 0xFF && !IsLoopback(t));
    const int fd = OpenSocket(broadcast);
    if (fd < 0)
        return false;
    const int repeats = plan.repeats < 1 ? 1 : plan.repeats;
    const int spacingMs = repeats > 1 ? plan.collectMs / 2 / (repeats - 1) : 0;
    for (int round = 0; round < repeats && !cancel; ++round) {
        const auto roundStart = Clock::now();
        size_t sent = 0;
        for (uint32_t t : plan.targets) {
            if (cancel)
                break;
            Send(fd, t, plan.port, plan.probe, cancel, on);
            for (const std::string& more : plan.moreProbes)
                Send(fd, t, plan.port, more, cancel, on);
            if (++sent % 256 == 0) // what has come so far, so that answers do not pile up
                Drain(fd, 0, Soon(5), cancel, on);
        }
        if (round + 1 < repeats) {
            const auto next = roundStart + std::chrono::milliseconds(spacingMs);
            while (!cancel && Clock::now() < next)
                Drain(fd, 20, std::min(next, Soon(20)), cancel, on);
        }
    }
    const auto end = Clock::now() + std::chrono::milliseconds(plan.collectMs - (repeats - 1) * spacingMs);
    while (!cancel && Clock::now() < end)
        Drain(fd, 20, std::min(end, Soon(20)), cancel, on);
    // Answers that came within the window but were not read by its end (a busy machine reads
    // slowly) are still taken, as many as one search lists at most and for a short while, so a
    // flood stretches the window by no more than that.
    Drain(fd, 0, Soon(kLateReadMs), cancel, on, kLateReadDatagrams);
    ::close(fd);
    return true;
}

} // namespace tqsdk
