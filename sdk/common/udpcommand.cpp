#include "udpcommand.h"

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
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kDiscoveryPort);
    to.sin_addr.s_addr = htonl(address);
    auto send = [&](const std::string& text) {
        ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    };
    Probe probe;
    probe.id = NextProbeId();
    const std::string probeText = EncodeProbe(probe);
    const uint32_t commandId = NextProbeId();
    std::map<std::string, std::string> commands; // target -> sealed command, once its key is known
    std::set<std::string> answered;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto nextProbe = Clock::now();
    auto nextResend = Clock::now() + std::chrono::milliseconds(400);
    char buf[65536];
    while (!cancel && answered.size() < wanted.size() && Clock::now() < end) {
        const auto now = Clock::now();
        if (now >= nextProbe && commands.size() < wanted.size()) {
            send(probeText); // until every wanted device has announced its key
            nextProbe = now + std::chrono::milliseconds(300);
        }
        if (now >= nextResend) { // a lost datagram is sent again; devices answer a repeat alike
            for (const auto& c : commands)
                if (!answered.count(c.first))
                    send(c.second);
            nextResend = now + std::chrono::milliseconds(400);
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            if (auto a = DecodeAnnouncement(buf, size_t(n))) {
                if (a->first != probe.id)
                    continue;
                for (const auto& w : wanted) {
                    if (commands.count(w.target) || !w.matches(a->second))
                        continue;
                    const std::string text = EncodeCommand(commandId, w.target, a->second.exKey, w.payload);
                    if (text.empty())
                        continue;
                    commands[w.target] = text;
                    send(text);
                }
            } else if (auto r = DecodeResult(buf, size_t(n))) {
                if (r->id != commandId || !commands.count(r->target) || !answered.insert(r->target).second)
                    continue;
                onResult(r->target, r->result);
            }
        }
    }
    ::close(fd);
    return true;
}

} // namespace tqsdk
