#pragma once
// Peers that answer the device libraries with whatever a test hands them, over real sockets on
// a loopback address: a discovery responder (UDP), a native-protocol device (framed TCP, with
// the real handshake and sealing) and an HTTP server. The simulator answers as a device does;
// these answer as a broken or hostile one would, so that the libraries' readers meet texts no
// device of ours sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cryptoutil.h"
#include "nativeproto.h"

namespace hostile {

inline sockaddr_in Address(const std::string& ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

// Waits up to ms for fd to be readable; false on time-out or when stop is set.
inline bool WaitReadable(int fd, int ms, const std::atomic<bool>& stop)
{
    for (int waited = 0; waited < ms && !stop; waited += 20) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
            return true;
    }
    return false;
}

// A datagram socket bound to ip:port (address reusable); *bound says whether the bind took.
inline int BindUdp(const std::string& ip, uint16_t port, bool* bound)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = Address(ip, port);
    *bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    return fd;
}

// Answers every datagram that reaches ip:port with the datagrams the handler returns, sent to
// the datagram's source.
class UdpResponder {
public:
    using Handler = std::function<std::vector<std::string>(const std::string& datagram)>;
    UdpResponder(const std::string& ip, uint16_t port, Handler handler) : handler_(std::move(handler))
    {
        fd_ = BindUdp(ip, port, &bound_);
        thread_ = std::thread([this] { Run(); });
    }
    ~UdpResponder()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    bool Bound() const { return bound_; }
    int Received() const { return received_; }

private:
    void Run()
    {
        std::vector<char> buf(65536);
        while (!stop_) {
            if (!WaitReadable(fd_, 100, stop_))
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                continue;
            ++received_;
            for (const std::string& d : handler_(std::string(buf.data(), size_t(n))))
                ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        }
    }

    Handler handler_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> received_{0};
    std::thread thread_;
};

// Answers the first datagram that reaches ip:port with a flood that does not end: the same
// datagram sent to its source over and over, as fast as the machine goes, until the searcher's
// socket is gone (the kernel then refuses what is sent: Refused()) or the responder ends.
class FloodResponder {
public:
    FloodResponder(const std::string& ip, uint16_t port, std::string datagram) : datagram_(std::move(datagram))
    {
        fd_ = BindUdp(ip, port, &bound_);
        thread_ = std::thread([this] { Run(); });
    }
    ~FloodResponder()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    bool Bound() const { return bound_; }
    bool Flooding() const { return sent_ > 0; }
    bool Refused() const { return refused_; }

private:
    void Run()
    {
        if (!bound_ || !WaitReadable(fd_, 60000, stop_))
            return;
        char buf[65536];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        if (::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0)
            return;
        // Connected, so that the port unreachable the searcher's closed socket brings comes back
        // as a refused send.
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
            return;
        while (!stop_) {
            if (::send(fd_, datagram_.data(), datagram_.size(), 0) < 0 && errno == ECONNREFUSED) {
                refused_ = true;
                return;
            }
            ++sent_;
        }
    }

    std::string datagram_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false}, refused_{false};
    std::atomic<long> sent_{0};
    std::thread thread_;
};

// Accepts TCP connections on ip:port and hands each to serve on a thread of its own; serve
// returns when it is done with the connection (or when stop is set).
class TcpPeer {
public:
    using Serve = std::function<void(int fd, const std::atomic<bool>& stop)>;
    TcpPeer(const std::string& ip, uint16_t port, Serve serve) : serve_(std::move(serve))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in a = Address(ip, port);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0;
        thread_ = std::thread([this] { Run(); });
    }
    ~TcpPeer()
    {
        stop_ = true;
        thread_.join();
        for (auto& t : served_)
            t.join();
        ::close(fd_);
    }
    bool Bound() const { return bound_; }
    int Connections() const { return connections_; }

private:
    void Run()
    {
        while (!stop_) {
            if (!bound_ || !WaitReadable(fd_, 100, stop_))
                continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            ++connections_;
            served_.emplace_back([this, c] {
                serve_(c, stop_);
                ::close(c);
            });
        }
    }

    Serve serve_;
    std::vector<std::thread> served_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

inline bool ReadExact(int fd, char* out, size_t n, const std::atomic<bool>& stop, int ms = 5000)
{
    size_t got = 0;
    while (got < n) {
        if (!WaitReadable(fd, ms, stop))
            return false;
        const ssize_t k = ::recv(fd, out + got, n - got, 0);
        if (k <= 0)
            return false;
        got += size_t(k);
    }
    return true;
}

inline void WriteAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t k = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (k <= 0)
            return;
        sent += size_t(k);
    }
}

// The device end of one native connection: the real HELLO and START (sealed when the client
// asks), then requests answered by the test.
class NativeDeviceConnection {
public:
    NativeDeviceConnection(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}

    // HELLO with a fresh nonce and key; `tweak` may change its head before it goes.
    void SendHello(const std::function<void(Json::Value&)>& tweak = nullptr)
    {
        key_ = tqsdk::X25519Generate();
        nonce_ = tqsdk::RandomBytes(16);
        tqsdk::native::Message hello;
        hello.type = tqsdk::native::Type::Hello;
        hello.head["nonce"] = tqsdk::Base64Encode(nonce_);
        hello.head["key"] = tqsdk::Base64Encode(key_.publicKey);
        hello.head["kind"] = 0;
        if (tweak)
            tweak(hello.head);
        Send(hello);
    }
    // Takes the client's START; false when it does not come or does not seal.
    bool TakeStart()
    {
        tqsdk::native::Message m;
        if (!Receive(&m) || m.type != tqsdk::native::Type::Start)
            return false;
        if (m.head["encrypt"].isBool() && m.head["encrypt"].asBool()) {
            bool ok = false;
            const std::string peer = tqsdk::Base64Decode(m.head["key"].asString(), &ok);
            const std::string shared = ok ? tqsdk::X25519Shared(key_.privateKey, peer) : std::string();
            if (shared.empty())
                return false;
            const auto keys = tqsdk::native::DeriveKeys(shared, nonce_);
            channel_.SetKeys(keys.deviceToClient, keys.clientToDevice);
        }
        return true;
    }
    bool Receive(tqsdk::native::Message* m, int ms = 5000)
    {
        char header[tqsdk::native::kHeaderSize];
        if (!ReadExact(fd_, header, sizeof header, stop_, ms))
            return false;
        const auto len = tqsdk::native::Channel::BodyLength(header);
        std::string body(len ? *len : 0, '\0');
        if (!len || !ReadExact(fd_, &body[0], body.size(), stop_))
            return false;
        auto decoded = channel_.Decode(header, body);
        if (!decoded)
            return false;
        *m = std::move(*decoded);
        return true;
    }
    void Send(const tqsdk::native::Message& m) { WriteAll(fd_, channel_.Encode(m)); }
    void Reply(const tqsdk::native::Message& request, const Json::Value& head, const std::string& tail = std::string())
    {
        tqsdk::native::Message r;
        r.type = tqsdk::native::Type::Reply;
        r.seq = request.seq;
        r.head = head;
        r.tail = tail;
        Send(r);
    }
    void Notify(const Json::Value& head)
    {
        tqsdk::native::Message n;
        n.type = tqsdk::native::Type::Notify;
        n.head = head;
        Send(n);
    }

private:
    int fd_;
    const std::atomic<bool>& stop_;
    tqsdk::X25519Pair key_;
    std::string nonce_;
    tqsdk::native::Channel channel_;
};

struct HttpAnswer {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::string extraHeaders; // whole lines, each ending in "\r\n"
};

// A one-request-per-connection HTTP server: the handler sees the path and body of each request.
inline TcpPeer::Serve HttpServer(std::function<HttpAnswer(const std::string& path, const std::string& body)> handler)
{
    return [handler](int fd, const std::atomic<bool>& stop) {
        std::string in;
        size_t headerEnd = std::string::npos;
        char buf[4096];
        while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
            if (!WaitReadable(fd, 5000, stop))
                return;
            const ssize_t k = ::recv(fd, buf, sizeof buf, 0);
            if (k <= 0)
                return;
            in.append(buf, size_t(k));
        }
        const std::string head = in.substr(0, headerEnd);
        std::string body = in.substr(headerEnd + 4);
        size_t length = 0;
        for (size_t at = 0; at < head.size();) {
            const size_t end = std::min(head.find("\r\n", at), head.size());
            const std::string line = head.substr(at, end - at);
            if (strncasecmp(line.c_str(), "content-length:", 15) == 0)
                length = std::strtoul(line.c_str() + 15, nullptr, 10);
            at = end + 2;
        }
        if (body.size() < length) {
            std::string rest(length - body.size(), '\0');
            if (!ReadExact(fd, &rest[0], rest.size(), stop))
                return;
            body += rest;
        }
        const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
        const std::string path = sp1 == std::string::npos ? std::string() : head.substr(sp1 + 1, sp2 - sp1 - 1);
        const HttpAnswer a = handler(path, body);
        WriteAll(fd, "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: " + a.contentType +
                         "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n" +
                         a.extraHeaders + "\r\n" + a.body);
    };
}

} // namespace hostile
