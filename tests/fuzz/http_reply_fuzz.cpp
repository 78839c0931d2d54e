// The program's blocking HTTP client reading whatever a device sends back: each input is the
// raw bytes a peer on 127.0.0.1 writes as its answer (status line, headers, body, in any
// encoding the client accepts) before it closes the connection, once to a JSON request and
// once to the first-login probe. Each request ends without a crash, what it keeps is never
// longer than the reply limit, and the probe comes to one of its results with a flag 0 to 9.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include <QByteArray>

#include "device/firstlogin.h"
#include "device/httpclient.h"
#include "device/timing.h"

namespace {

int g_listener = -1;
int g_port = 0;

// Reads the request's head and as much body as it announces, within a short wait, so that
// the answer is not written into a request still being sent.
void ReadRequest(int fd)
{
    std::string in;
    char buf[4096];
    size_t need = std::string::npos;
    while (in.size() < need) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            return;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        in.append(buf, size_t(n));
        const size_t end = in.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos) {
            size_t length = 0;
            const size_t at = in.find("Content-Length: ");
            if (at != std::string::npos && at < end)
                length = std::strtoul(in.c_str() + at + 16, nullptr, 10);
            need = end + 4 + length;
        }
    }
}

void Answer(const uint8_t* data, size_t size)
{
    pollfd p{g_listener, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0)
        return;
    const int fd = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    ReadRequest(fd);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t k = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (k <= 0)
            break;
        sent += size_t(k);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Timing t;
    t.httpConnectTimeoutMs = 2000;
    t.httpTransferTimeoutMs = 5000;
    SetTimingForTesting(t);
    g_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(g_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(g_listener, 4) != 0
        || ::getsockname(g_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        std::abort();
    g_port = ntohs(a.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The peer answers the JSON request, then the probe, each on a connection of its own.
    std::thread peer([data, size] {
        Answer(data, size);
        Answer(data, size);
    });
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(g_port);
    HttpClient client;
    client.PostJson(base + R"(/API/Maintenance/TransKey/Get{"data":{"type":["base_salt"]}})");
    if (client.GetResponse().size() > kMaxDeviceReplyBytes)
        std::abort();
    const FirstLoginProbeResult probe = ProbeFirstLoginAt(base + kFirstLoginProbePath);
    peer.join();
    if (probe.flag < 0 || probe.flag > 9 || (probe.kind != FirstLoginProbeResult::Read && probe.flag != 0)
        || probe.kind == FirstLoginProbeResult::Cancelled)
        std::abort();
    return 0;
}
