#pragma once
// Raw peers of the simulated devices for tests: datagrams to a discovery port and native frames
// on a plain TCP connection, so that a test can send what no well-behaved client would.
#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "discovery.h"
#include "nativeproto.h"
#include "netpolicy.h"
#include "udpcommand.h"

namespace simwire {

// Sends one datagram to ip:port and returns the first answer (empty when none came in time).
inline std::string Datagram(const std::string& ip, const std::string& bytes, int timeoutMs = 2000,
                            uint16_t port = tqsdk::kDiscoveryPort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(*tqsdk::ParseIpv4(ip));
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ::close(fd);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Does a device answer a native probe on its own address?
inline bool AnswersProbe(const std::string& ip, uint32_t id)
{
    tqsdk::Probe probe;
    probe.id = id;
    const std::string answer = Datagram(ip, tqsdk::EncodeProbe(probe));
    return tqsdk::DecodeAnnouncement(answer.data(), answer.size()).has_value();
}

// A sealed command to the device at ip, to its device id and key as its own announcement names
// them: the result it answers, else "no announcement" or "no answer" (each awaited up to
// timeoutMs).
inline std::string Sealed(const std::string& ip, const Json::Value& payload, int timeoutMs = 2000)
{
    tqsdk::Probe probe;
    probe.id = uint32_t(std::rand());
    const std::string ann = Datagram(ip, tqsdk::EncodeProbe(probe), timeoutMs);
    auto a = tqsdk::DecodeAnnouncement(ann.data(), ann.size());
    if (!a)
        return "no announcement";
    const std::string text = Datagram(ip, tqsdk::EncodeCommand(uint32_t(std::rand()), a->second.devId, a->second.exKey, payload),
                                      timeoutMs);
    auto r = tqsdk::DecodeResult(text.data(), text.size());
    return r ? r->result : std::string("no answer");
}

// A plain native connection: connected, the device's HELLO read. Closes on destruction.
class RawNative {
public:
    RawNative(const std::string& ip, int port = 9000)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{3, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(*tqsdk::ParseIpv4(ip));
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            return;
        char header[tqsdk::native::kHeaderSize];
        if (::recv(fd_, header, sizeof header, MSG_WAITALL) != ssize_t(sizeof header))
            return;
        auto len = tqsdk::native::Channel::BodyLength(header);
        std::string body(len ? *len : 0, '\0');
        ready_ = len && ::recv(fd_, &body[0], body.size(), MSG_WAITALL) == ssize_t(body.size());
    }
    ~RawNative()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawNative(const RawNative&) = delete;
    RawNative& operator=(const RawNative&) = delete;

    bool ready() const { return ready_; }
    bool Send(const std::string& bytes)
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // True when the device closed the connection without answering.
    bool ClosedSilently()
    {
        char buf[64];
        return ::recv(fd_, buf, sizeof buf, 0) == 0;
    }

private:
    int fd_ = -1;
    bool ready_ = false;
};

// A frame whose head is the given bytes as they are (not necessarily JSON).
inline std::string Frame(tqsdk::native::Type type, const std::string& head, const std::string& tail = std::string(),
                         uint32_t seq = 1)
{
    auto put32 = [](std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    std::string body(4, '\0');
    put32(body, 0, uint32_t(head.size()));
    body += head + tail;
    std::string frame(tqsdk::native::kHeaderSize, '\0');
    frame.replace(0, 4, "TQNP");
    frame[4] = char(uint16_t(type) & 0xFF);
    frame[5] = char(uint16_t(type) >> 8);
    put32(frame, 8, seq);
    put32(frame, 12, uint32_t(body.size()));
    return frame + body;
}

} // namespace simwire
