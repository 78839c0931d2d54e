#include "udpcommand.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "cryptoutil.h"
#include "nativeproto.h"
#include "netpolicy.h"
#include "safejson.h"
#include "search.h"
#include "trace.h"

namespace tqsdk {
namespace {

using Clock = std::chrono::steady_clock;

std::string CommandKey(const std::string& shared, uint32_t id, const std::string& target)
{
    return HkdfSha256(shared, std::to_string(id), "tq command\n" + target, 32);
}

std::string Aad(uint32_t id, const std::string& target) { return "tq command " + std::to_string(id) + " " + target; }

} // namespace

std::string EncodeCommand(uint32_t id, const std::string& target, const std::string& devicePublicB64,
                          const Json::Value& payload)
{
    bool ok = false;
    const std::string devicePublic = Base64Decode(devicePublicB64, &ok);
    const X25519Pair own = X25519Generate();
    const std::string shared = ok ? X25519Shared(own.privateKey, devicePublic) : std::string();
    if (shared.empty())
        return {};
    const std::string iv = RandomBytes(12);
    const std::string sealed = AesGcmSeal(CommandKey(shared, id, target), iv, Aad(id, target), native::WriteJson(payload));
    if (sealed.empty())
        return {};
    Json::Value v(Json::objectValue);
    v["tq"] = "command";
    v["id"] = Json::UInt(id);
    v["target"] = target;
    v["peer"] = Base64Encode(own.publicKey);
    v["iv"] = Base64Encode(iv);
    v["data"] = Base64Encode(sealed);
    return native::WriteJson(v);
}

std::optional<SealedCommand> DecodeCommand(const char* data, size_t size)
{
    Json::Value v;
    SealedCommand c;
    std::string peer, iv, sealed;
    if (size > 16384 || !json::ParseObject(data, size, &v) || !json::TextIs(v, "tq", "command") ||
        !json::ReadUInt(json::Member(v, "id"), &c.id) || !json::ReadString(json::Member(v, "target"), &c.target) ||
        !json::ReadString(json::Member(v, "peer"), &peer) || !json::ReadString(json::Member(v, "iv"), &iv) ||
        !json::ReadString(json::Member(v, "data"), &sealed))
        return std::nullopt;
    bool a = false, b = false, d = false;
    c.peer = Base64Decode(peer, &a);
    c.iv = Base64Decode(iv, &b);
    c.data = Base64Decode(sealed, &d);
    if (!a || !b || !d || c.iv.size() != 12)
        return std::nullopt;
    return c;
}

std::optional<Json::Value> SealedCommand::Open(const std::string& devicePrivate) const
{
    const std::string shared = X25519Shared(devicePrivate, peer);
    std::string plain;
    Json::Value payload;
    if (shared.empty() || !AesGcmOpen(CommandKey(shared, id, target), iv, Aad(id, target), data, &plain) ||
        !native::ReadJson(plain, &payload))
        return std::nullopt;
    return payload;
}

std::string EncodeResult(uint32_t id, const std::string& target, const std::string& result)
{
    Json::Value v(Json::objectValue);
    v["tq"] = "result";
    v["id"] = Json::UInt(id);
    v["target"] = target;
    v["result"] = result;
    return native::WriteJson(v);
}

std::optional<CommandResult> DecodeResult(const char* data, size_t size)
{
    Json::Value v;
    CommandResult r;
    if (size > 16384 || !json::ParseObject(data, size, &v) || !json::TextIs(v, "tq", "result") ||
        !json::ReadUInt(json::Member(v, "id"), &r.id) || !json::ReadString(json::Member(v, "target"), &r.target) ||
        !json::ReadString(json::Member(v, "result"), &r.result))
        return std::nullopt;
    return r;
}

namespace {

// How often the exchange asks again: a probe for devices whose key is still unknown, and a
// command that has not been answered (UDP may lose either, and a busy device answers late).
constexpr auto kProbeEvery = std::chrono::milliseconds(300);
constexpr auto kResendEvery = std::chrono::milliseconds(400);
// Room for the answers of a large run arriving together.
constexpr int kReceiveBuffer = 1 << 20;

// One wanted device in the exchange.
struct Exchange {
    const WantedDevice* wanted = nullptr;
    std::string command;                // sealed, once the device's key is known
    Clock::time_point askUntil;         // when the device stops being asked
    Clock::time_point foundAt{};        // for the trace: when its key came
    int sent = 0;                       // for the trace: how often its command went out
    bool answered = false;
    bool Open(Clock::time_point now) const { return !answered && now < askUntil; }
};

} // namespace

bool RunCommands(uint32_t address, const std::vector<WantedDevice>& wanted, int timeoutMs,
                 const std::atomic<bool>& cancel,
                 const std::function<void(const std::string&, const std::string&)>& onResult)
{
    if (!DestinationAllowed(address))
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (address == 0xFFFFFFFFu) {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kDiscoveryPort);
    to.sin_addr.s_addr = htonl(address);
    auto send = [&](const std::string& text) {
        ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    };
    // A device has the time-out to be found, and once found the time-out again to answer its
    // command, which is sent again until it does: a device that the first probe reaches late
    // (a busy network, a busy device) is still asked for the whole time-out.
    const auto window = std::chrono::milliseconds(timeoutMs);
    const auto started = Clock::now();
    const auto findUntil = started + window;
    std::map<std::string, Exchange> devices; // by target
    for (const auto& w : wanted) {
        Exchange& e = devices[w.target];
        e.wanted = &w;
        e.askUntil = findUntil;
    }
    const uint32_t commandId = NextProbeId();
    // Every probe of the exchange has an id of its own: a device answers each probe id once,
    // so a probe sent again under the same id would not bring back an answer that was lost.
    std::set<uint32_t> probeIds;
    auto nextProbe = Clock::now();
    auto nextResend = Clock::now() + kResendEvery;
    char buf[65536];
    // Takes in every datagram waiting on the socket. `late`: the time-out has passed; no
    // device is looked for any more, but an answer to a command already sent still counts:
    // the device has carried the command out (and this thread may only now be given the
    // processor to read what arrived in time).
    auto takeIn = [&](bool late) {
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            if (auto a = late ? std::nullopt : DecodeAnnouncement(buf, size_t(n))) {
                if (!probeIds.count(a->first))
                    continue;
                for (auto& [target, e] : devices) {
                    if (!e.command.empty() || !e.Open(Clock::now()) || !e.wanted->matches(a->second))
                        continue;
                    e.command = EncodeCommand(commandId, target, a->second.exKey, e.wanted->payload);
                    if (e.command.empty())
                        continue;
                    e.foundAt = Clock::now();
                    e.askUntil = e.foundAt + window;
                    send(e.command);
                    ++e.sent;
                }
            } else if (auto r = DecodeResult(buf, size_t(n))) {
                auto it = devices.find(r->target);
                if (r->id != commandId || it == devices.end() || it->second.command.empty() || it->second.answered)
                    continue;
                it->second.answered = true;
                onResult(r->target, r->result);
            }
        }
    };
    for (;;) {
        const auto now = Clock::now();
        std::vector<std::string> unfound;
        bool open = false;
        for (const auto& [target, e] : devices) {
            open = open || e.Open(now);
            if (e.command.empty() && e.Open(now))
                unfound.push_back(target);
        }
        if (cancel)
            break;
        if (!open) {
            // A device that answered is never reported silent: its answer may be waiting.
            takeIn(true);
            break;
        }
        if (now >= nextProbe && !unfound.empty()) {
            // Probes name the devices still looked for, so that only they answer.
            for (size_t first = 0; first < unfound.size(); first += kMaxProbeTargets) {
                Probe probe;
                probe.id = NextProbeId();
                probe.targets.assign(unfound.begin() + long(first),
                                     unfound.begin() + long(std::min(unfound.size(), first + kMaxProbeTargets)));
                probeIds.insert(probe.id);
                send(EncodeProbe(probe));
            }
            nextProbe = now + kProbeEvery;
        }
        if (now >= nextResend) {
            for (auto& kv : devices)
                if (!kv.second.command.empty() && kv.second.Open(now)) {
                    send(kv.second.command); // devices answer a repeat as the first
                    ++kv.second.sent;
                }
            nextResend = now + kResendEvery;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
            takeIn(false);
    }
    ::close(fd);
    if (TraceOn()) {
        const auto ms = [&](Clock::time_point t) {
            return long(std::chrono::duration_cast<std::chrono::milliseconds>(t - started).count());
        };
        for (const auto& [target, e] : devices)
            if (!e.answered)
                TraceText("TQSDK exchange %s unanswered: %s %ld ms, command sent %d times, %zu probes, ended %ld ms\n",
                          target.c_str(), e.command.empty() ? "not found in" : "found after",
                          e.command.empty() ? long(timeoutMs) : ms(e.foundAt), e.sent, probeIds.size(),
                          ms(Clock::now()));
    }
    return true;
}

} // namespace tqsdk
