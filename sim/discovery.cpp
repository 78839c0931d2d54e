// Discovery as a simulated device hears it: the native discovery protocol and WS-Discovery on
// the device's own address, the hub on the discovery address (what is sent there reaches every
// device, as a broadcast would), and the sealed commands (activation, network changes) that
// arrive on the discovery port.
#include <boost/beast/core/error.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "cryptoutil.h"
#include "jsonread.h"
#include "loop.h"
#include "nativeproto.h"
#include "netpolicy.h"
#include "wsdiscovery.h"

namespace devsim {

namespace beast = boost::beast;

namespace {

constexpr int kMaxProbeDelayMs = 10000;
// WS-Discovery's APP_MAX_DELAY: a probe sent to a whole network is answered after a random wait
// below it, so that the answers of many devices do not all arrive at once.
constexpr int kWsMaxDelayMs = 500;

// Runs a decoder of outside bytes; whatever it throws at counts as nothing.
template <class F>
auto Guarded(F&& decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (...) {
        return {};
    }
}

} // namespace

Datagram ReadDatagram(const char* data, size_t size)
{
    Datagram d;
    if (json::NestingDepth(data, size, json::kMaxDepth) > json::kMaxDepth)
        return d; // deeper than any datagram of the protocol: dropped unread
    d.probe = Guarded([&] { return tqsdk::DecodeProbe(data, size); });
    if (!d.probe)
        d.command = Guarded([&] { return tqsdk::DecodeCommand(data, size); });
    return d;
}

std::optional<Json::Value> OpenCommand(const tqsdk::SealedCommand& command, const std::string& devicePrivate)
{
    return Guarded([&] { return command.Open(devicePrivate); });
}

bool ProbeReaches(const DeviceSetup& s, const tqsdk::Probe& probe)
{
    if (probe.kind != 0 && probe.kind != s.searchKind)
        return false;
    if (!probe.targets.empty()) {
        auto named = [&](const std::string& t) { return (!s.devId.empty() && t == s.devId) || t == "mac:" + s.mac; };
        if (std::none_of(probe.targets.begin(), probe.targets.end(), named))
            return false;
    }
    if (probe.manufactures.empty())
        return true;
    if (!s.knowsFilter)
        return !probe.mustUnderstand;
    return std::find(probe.manufactures.begin(), probe.manufactures.end(), s.manufacture) != probe.manufactures.end();
}

bool Device::FirstTime(const std::string& id)
{
    if (std::find(answered.begin(), answered.end(), id) != answered.end())
        return false;
    answered.push_back(id);
    if (answered.size() > 32)
        answered.pop_front();
    return true;
}

void Device::OpenUdp()
{
    std::string ip;
    bool onvif = false, up = false;
    {
        auto hold = Hold();
        ip = state.setup.ip;
        onvif = state.setup.onvif;
        up = state.up;
    }
    sim.OnUdpThread([&] {
        beast::error_code ec;
        const auto addr = net::ip::make_address_v4(ip);
        auto port = std::make_shared<UdpPort>(sim.udpIo);
        port->socket.open(udp::v4(), ec);
        if (!ec)
            KeepFromChildren(port->socket.native_handle());
        port->socket.bind(udp::endpoint(addr, tqsdk::kDiscoveryPort), ec);
        disc = port;
        if (!ec)
            ReadDiscovery(port);
        // A device without ONVIF answers no WS-Discovery probe: it needs no socket for them
        // (one file fewer per device, so that a process holds more devices under its file
        // limit). A device given ONVIF later by update() stays without one until it is moved.
        if (!onvif)
            return;
        port = std::make_shared<UdpPort>(sim.udpIo);
        port->socket.open(udp::v4(), ec);
        if (!ec)
            KeepFromChildren(port->socket.native_handle());
        port->socket.set_option(net::socket_base::reuse_address(true), ec); // other WS-Discovery peers may bind 3702 too
        port->socket.bind(udp::endpoint(addr, tqsdk::kWsDiscoveryPort), ec);
        ws = port;
        if (!ec)
            ReadWs(port);
        // Here now: on start and at a new address; a device moved while it is down (back
        // from its restart at another address) says so once it is up.
        if (up)
            AnnounceWs(true);
    });
}

void Device::CloseUdp()
{
    sim.OnUdpThread([this] {
        if (removed)
            AnnounceWs(false); // leaving for good
        beast::error_code ec;
        for (auto* port : {&disc, &ws}) {
            if (*port)
                (*port)->socket.close(ec);
            port->reset();
        }
    });
}

void Device::OnCommand(const tqsdk::SealedCommand& command, const udp::endpoint& from)
{
    auto hold = Hold();
    const DeviceSetup& s = state.setup;
    const bool byId = !s.devId.empty() && command.target == s.devId;
    if (!state.up || removed || (!byId && command.target != "mac:" + s.mac))
        return;
    const std::string key = std::to_string(command.id) + "/" + command.target;
    std::string result, op;
    Effects fx;
    auto cached = state.commandResults.find(key);
    if (cached != state.commandResults.end()) {
        op = cached->second.first; // a repeat of a command already carried out: answered alike
        result = cached->second.second;
    } else {
        auto payload = OpenCommand(command, state.exPrivate);
        op = payload ? json::StringOr(*payload, "op") : std::string();
        if (TakeFault(state, "command/" + op, {Fault::SilentDiscovery}))
            return;
        result = payload ? HandleCommand(state, op, *payload, &fx) : std::string("check error");
        state.commandResults[key] = {op, result};
        while (state.commandResults.size() > 64)
            state.commandResults.erase(state.commandResults.begin());
        LogEntry e;
        e.device = s.ip;
        e.scheme = "udp";
        e.port = tqsdk::kDiscoveryPort;
        e.method = "COMMAND";
        e.path = "command/" + op;
        e.body = payload ? MaskJson(tqsdk::native::WriteJson(*payload)) : std::string();
        e.reply = result;
        e.status = result == "success" ? 200 : 400;
        sim.Log(std::move(e));
    }
    auto text = std::make_shared<std::string>(tqsdk::EncodeResult(command.id, command.target, result));
    int delay = 0;
    if (auto f = op.empty() ? std::nullopt : TakeFault(state, "command/" + op, {Fault::Slow}))
        delay = f->value;
    // The timers hold the device weakly: the discovery thread's queue never keeps a device
    // (and the event loop's objects in it) alive.
    auto timer = std::make_shared<net::steady_timer>(sim.udpIo, std::chrono::milliseconds(delay));
    timer->async_wait([weak = weak_from_this(), timer, text, from, fx](beast::error_code ec) {
        auto self = weak.lock();
        if (ec || !self || self->removed)
            return;
        if (self->disc) {
            beast::error_code sendError;
            self->disc->socket.send_to(net::buffer(*text), from, 0, sendError);
        }
        if (!fx.moveTo.empty() || fx.reopen) // after the answer, from the old address
            net::post(self->sim.io, [self, fx] { self->ApplyNetwork(fx); });
    });
}

tqsdk::DeviceAnnouncement Device::Announcement() const
{
    const DeviceSetup& s = state.setup;
    tqsdk::DeviceAnnouncement a;
    a.ip = s.answersAs.empty() ? s.ip : s.answersAs;
    a.mask = s.mask;
    a.gateway = s.gateway;
    a.dns1 = s.dns1;
    a.dns2 = s.dns2;
    a.mac = s.mac;
    a.netMode = s.netMode;
    a.mediaPort = s.mediaPort;
    a.webPort = s.webPort; // with HTTPS on, this port sends the interface on to the HTTPS port
    a.rtspPort = s.rtspPort;
    a.hostName = s.hostName;
    a.name = s.name;
    a.model = s.model;
    a.software = s.software;
    a.manufacture = s.manufacture;
    a.serial = s.serial;
    a.p2pId = s.p2pId;
    a.devId = s.devId;
    a.devEnc = s.devEnc;
    a.ipv6 = s.ipv6;
    a.exKey = tqsdk::Base64Encode(state.exPublic);
    a.typeCode = s.typeCode;
    a.productionDate = s.productionDate;
    a.activated = s.activated;
    a.channels = s.channels;
    a.sysChannels = s.sysChannels;
    a.analogChannels = s.analogChannels;
    a.deviceNumber = s.deviceNumber;
    a.inputPins = s.inputPins;
    a.outputPins = s.outputPins;
    a.twoWayTalk = s.twoWayTalk;
    a.netInterface = s.netInterface;
    a.version = s.version;
    return a;
}

void Device::OnProbe(const tqsdk::Probe& probe, const udp::endpoint& from)
{
    auto hold = Hold();
    const DeviceSetup& s = state.setup;
    if (!state.up || removed)
        return;
    if (!ProbeReaches(s, probe))
        return;
    if (!FirstTime(std::to_string(probe.id) + "@" + from.address().to_string() + ":" + std::to_string(from.port())))
        return;
    auto fault = TakeFault(state, "", {Fault::SilentDiscovery, Fault::MalformedDiscovery});
    if (fault && fault->kind == Fault::SilentDiscovery)
        return;
    tqsdk::DeviceAnnouncement announcement = Announcement();
    if (auto huge = TakeFault(state, "discovery", {Fault::HugeChannelCount})) {
        const int n = huge->value != 0 ? huge->value : std::numeric_limits<int>::max();
        announcement.channels = announcement.sysChannels = announcement.analogChannels = n;
    }
    if (auto flood = TakeFault(state, "discovery", {Fault::AnnouncementFlood}))
        SendFlood(probe.id, announcement, from, flood->value > 0 ? flood->value : 143057);
    auto text = std::make_shared<std::string>(fault ? std::string("{\"tq\":\"announce\",\"id\":")
                                                    : tqsdk::EncodeAnnouncement(probe.id, announcement));
    // A second answer under its identity, right after its own.
    std::string second;
    if (!s.alsoAnswers.empty() && !fault) {
        tqsdk::DeviceAnnouncement other = announcement;
        other.software = s.alsoAnswers;
        second = tqsdk::EncodeAnnouncement(probe.id, other);
    }
    const int spread = std::clamp(probe.delayMs, 0, kMaxProbeDelayMs);
    int delay = spread > 0 ? int(sim.random() % unsigned(spread + 1)) : 0;
    if (auto late = TakeFault(state, "discovery", {Fault::Slow}))
        delay += std::max(late->value, 0);
    auto timer = std::make_shared<net::steady_timer>(sim.udpIo, std::chrono::milliseconds(delay));
    timer->async_wait([weak = weak_from_this(), timer, text, second, from](beast::error_code ec) {
        auto self = weak.lock();
        if (ec || !self || !self->disc)
            return;
        {
            auto hold = self->Hold(); // the event loop may be taking the device down meanwhile
            if (!self->state.up)
                return;
        }
        beast::error_code sendError;
        self->disc->socket.send_to(net::buffer(*text), from, 0, sendError);
        if (!second.empty())
            self->disc->socket.send_to(net::buffer(second), from, 0, sendError);
    });
}

namespace {

// Answers of invented devices, spread over about a second: a batch every millisecond, as a
// flood on a network comes, from the device's discovery socket (or its WS-Discovery one). Lives
// as long as its next batch is due.
class FloodSender : public std::enable_shared_from_this<FloodSender> {
public:
    using Make = std::function<std::string(unsigned i)>; // the i-th answer
    FloodSender(std::weak_ptr<Device> device, net::io_context& io, bool ws, const udp::endpoint& to, int count, Make make)
        : device_(std::move(device)), timer_(io), ws_(ws), to_(to), count_(count), make_(std::move(make))
    {
    }
    // The first batch `afterMs` from now (0: as soon as the discovery thread is free).
    void Start(int afterMs)
    {
        if (afterMs <= 0) {
            net::post(timer_.get_executor(), [self = shared_from_this()] { self->Step(); });
            return;
        }
        timer_.expires_after(std::chrono::milliseconds(afterMs));
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec)
                self->Step();
        });
    }
    void Step()
    {
        auto device = device_.lock();
        if (!device || next_ >= count_)
            return;
        const std::shared_ptr<UdpPort>& port = ws_ ? device->ws : device->disc;
        if (!port)
            return;
        const int batch = std::max(1, count_ / 1000);
        for (int k = 0; k < batch && next_ < count_; ++k, ++next_) {
            const std::string text = make_(unsigned(next_));
            beast::error_code ec;
            port->socket.send_to(net::buffer(text), to_, 0, ec);
        }
        timer_.expires_after(std::chrono::milliseconds(1));
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec)
                self->Step();
        });
    }

private:
    std::weak_ptr<Device> device_;
    net::steady_timer timer_;
    bool ws_;
    udp::endpoint to_;
    int next_ = 0, count_ = 0;
    Make make_;
};

} // namespace

void Device::SendFlood(std::uint32_t probeId, const tqsdk::DeviceAnnouncement& base, const udp::endpoint& to, int count)
{
    auto make = [probeId, a = base](unsigned i) mutable {
        char ip[32], mac[32];
        // Past 65,536 the addresses repeat, each with a new MAC: still a device of its own.
        std::snprintf(ip, sizeof ip, "127.200.%u.%u", (i >> 8) & 0xffu, i & 0xffu);
        std::snprintf(mac, sizeof mac, "02:fd:%02x:%02x:%02x:%02x", (i >> 24) & 0xffu, (i >> 16) & 0xffu,
                      (i >> 8) & 0xffu, i & 0xffu);
        a.ip = ip;
        a.mac = mac;
        return tqsdk::EncodeAnnouncement(probeId, a);
    };
    std::make_shared<FloodSender>(weak_from_this(), sim.udpIo, false, to, count, std::move(make))->Start(0);
}

void Device::SendWsFlood(const std::string& relatesTo, const udp::endpoint& to, int count, int afterMs)
{
    // Each endpoint alone in its message, with a reference of its own as long as a datagram
    // leaves room for: what a peer sends to make a searcher keep as much as it can.
    auto make = [relatesTo, ip = state.setup.ip](unsigned i) {
        tqsdk::WsProbeMatch m;
        char head[48];
        std::snprintf(head, sizeof head, "urn:uuid:f100d000-0000-4000-8000-%012x", i);
        m.endpoint = head + std::string(60000 - std::strlen(head), 'r');
        m.scopes = {"onvif://www.onvif.org/name/flood"};
        m.xaddrs = {"http://" + ip + "/onvif/device_service"};
        return tqsdk::WsProbeMatches(relatesTo, m);
    };
    std::make_shared<FloodSender>(weak_from_this(), sim.udpIo, true, to, count, std::move(make))->Start(afterMs);
}

void Device::SendWsCrowd(const std::string& relatesTo, const udp::endpoint& to, int count, bool heavy, int afterMs)
{
    // Endpoints with references of 60 characters, new for every flood, as many in a message as
    // a datagram holds (at most 14); a heavy one names 8 XAddrs of the device's address with
    // paths of 500 characters each: all a searcher keeps of one endpoint.
    constexpr size_t kMatches = 14, kDatagram = 65000;
    auto make = [relatesTo, ip = state.setup.ip, heavy, crowd = wsCrowds++](unsigned i) {
        std::vector<tqsdk::WsProbeMatch> matches;
        std::string text;
        for (size_t k = 0; k < kMatches; ++k) {
            tqsdk::WsProbeMatch m;
            char head[48];
            std::snprintf(head, sizeof head, "urn:crowd:%08x:%08x:", crowd, unsigned(i * kMatches + k));
            m.endpoint = head + std::string(60 - std::strlen(head), 'c');
            m.scopes = {"onvif://www.onvif.org/name/crowd"};
            for (int x = 0; x < (heavy ? 8 : 1); ++x) {
                const std::string path = heavy ? "/" + std::to_string(x) + std::string(498, 'p') : "/onvif/crowd";
                m.xaddrs.push_back("http://" + ip + ":" + std::to_string(8100 + x) + path);
            }
            matches.push_back(m);
            std::string more = tqsdk::WsProbeMatches(relatesTo, matches);
            if (more.size() > kDatagram)
                break;
            text = std::move(more);
        }
        return text;
    };
    std::make_shared<FloodSender>(weak_from_this(), sim.udpIo, true, to, count, std::move(make))->Start(afterMs);
}

void Device::OnWsProbe(const WsProbeRequest& probe, const udp::endpoint& from, bool multicast)
{
    auto hold = Hold();
    const DeviceSetup& s = state.setup;
    if (!state.up || removed || !s.onvif || !ws)
        return;
    std::vector<std::string> answers = WsProbeAnswers(s, probe);
    if (answers.empty() || !FirstTime(probe.messageId))
        return;
    if (TakeFault(state, "", {Fault::SilentDiscovery}))
        return;
    // A probe to the whole network waits its turn, as WS-Discovery has every device do; one sent
    // to this device alone is answered at once. A flood of invented endpoints a device sends
    // beside its answer comes once every device's own answer to that probe has gone.
    const int delay = multicast ? int(sim.random() % unsigned(kWsMaxDelayMs)) : 0;
    const int floodAfter = multicast ? kWsMaxDelayMs : 0;
    if (auto flood = TakeFault(state, "wsdiscovery", {Fault::ProbeMatchFlood}))
        SendWsFlood(probe.messageId, from, flood->value > 0 ? flood->value : 20000, floodAfter);
    if (auto crowd = TakeFault(state, "wsdiscovery", {Fault::ProbeMatchCrowd, Fault::ProbeMatchHeavyCrowd}))
        SendWsCrowd(probe.messageId, from, crowd->value > 0 ? crowd->value : 600, crowd->kind == Fault::ProbeMatchHeavyCrowd,
                    floodAfter);
    auto texts = std::make_shared<std::vector<std::string>>(std::move(answers));
    if (delay == 0) {
        for (const std::string& text : *texts)
            ws->socket.async_send_to(net::buffer(text), from, [port = ws, texts](beast::error_code, size_t) {});
        return;
    }
    // One timer per answer on the discovery thread: a farm of thousands answers without a
    // thread of its own for any device. The answer leaves from the socket the probe came to,
    // and only while the device is still up there.
    auto timer = std::make_shared<net::steady_timer>(sim.udpIo, std::chrono::milliseconds(delay));
    timer->async_wait([weak = weak_from_this(), timer, texts, port = ws, from](beast::error_code ec) {
        auto self = weak.lock();
        if (ec || !self || self->removed || self->ws != port)
            return;
        {
            auto hold = self->Hold(); // the event loop may be taking the device down meanwhile
            if (!self->state.up)
                return;
        }
        for (const std::string& text : *texts) {
            beast::error_code sendError;
            port->socket.send_to(net::buffer(text), from, 0, sendError);
        }
    });
}

void Device::ReadDiscovery(std::shared_ptr<UdpPort> port)
{
    UdpPort& p = *port;
    p.socket.async_receive_from(net::buffer(p.buf), p.from, [weak = weak_from_this(), port](beast::error_code ec, size_t n) {
        auto self = weak.lock();
        if (ec || !self || self->removed)
            return;
        const Datagram d = ReadDatagram(port->buf, n);
        if (d.probe)
            self->OnProbe(*d.probe, port->from);
        else if (d.command)
            self->OnCommand(*d.command, port->from);
        self->ReadDiscovery(port);
    });
}

void Device::ReadWs(std::shared_ptr<UdpPort> port)
{
    UdpPort& p = *port;
    p.socket.async_receive_from(net::buffer(p.buf), p.from, [weak = weak_from_this(), port](beast::error_code ec, size_t n) {
        auto self = weak.lock();
        if (ec || !self || self->removed)
            return;
        if (auto probe = ReadWsProbe(std::string(port->buf, n)))
            self->OnWsProbe(*probe, port->from, false); // sent to this device alone
        self->ReadWs(port);
    });
}

// ---- the hub: the broadcast domain of the discovery address --------------------------------

void Simulator::Impl::StartHub()
{
    const auto addr = net::ip::make_address_v4(options.discoveryAddress);
    beast::error_code ec;
    hub = std::make_unique<udp::socket>(udpIo);
    hub->open(udp::v4(), ec);
    if (!ec)
        KeepFromChildren(hub->native_handle());
    // No address reuse: two hubs on one discovery address would each hear only part of what
    // is sent there (the kernel hands a datagram to one of them), and the other simulator's
    // devices would go silent. The second one fails here instead (discoveryHeard()).
    // What a whole network's senders put on the discovery address arrives here; a switch
    // would not drop it for want of room.
    hub->set_option(net::socket_base::receive_buffer_size(4 << 20), ec);
    hub->bind(udp::endpoint(addr, tqsdk::kDiscoveryPort), ec);
    if (ec) {
        std::fprintf(stderr, "devsim: discovery on %s:%u unavailable: %s\n", options.discoveryAddress.c_str(),
                     tqsdk::kDiscoveryPort, ec.message().c_str());
        hub.reset();
    } else {
        ReadHub();
    }
    wsHub.socket = std::make_unique<udp::socket>(udpIo);
    wsHub.socket->open(udp::v4(), ec);
    if (!ec)
        KeepFromChildren(wsHub.socket->native_handle());
    wsHub.socket->set_option(net::socket_base::reuse_address(true), ec);
    wsHub.socket->bind(udp::endpoint(addr, tqsdk::kWsDiscoveryPort), ec);
    if (ec)
        wsHub.socket.reset();
    else
        ReadWsProbes(wsHub);
}

void Simulator::Impl::ReadHub()
{
    hub->async_receive_from(net::buffer(hubBuf), hubFrom, [this](beast::error_code ec, size_t n) {
        if (ec)
            return;
        const Datagram d = ReadDatagram(hubBuf, n);
        if (d.probe) {
            for (auto& device : DeviceList())
                device->OnProbe(*d.probe, hubFrom);
        } else if (d.command) {
            for (auto& device : DeviceList())
                device->OnCommand(*d.command, hubFrom);
        }
        ReadHub();
    });
}

void Simulator::Impl::ReadWsProbes(WsListener& l)
{
    l.socket->async_receive_from(net::buffer(l.buf), l.from, [this, &l](beast::error_code ec, size_t n) {
        if (ec)
            return;
        // The group, or the discovery address that stands for it: every device hears it.
        if (auto probe = ReadWsProbe(std::string(l.buf, n)))
            for (auto& device : DeviceList())
                device->OnWsProbe(*probe, l.from, true);
        ReadWsProbes(l);
    });
}

std::vector<std::shared_ptr<Device>> Simulator::Impl::DeviceList() const
{
    std::lock_guard<std::mutex> lock(devicesMutex);
    std::vector<std::shared_ptr<Device>> out;
    out.reserve(devices.size());
    for (const auto& kv : devices)
        out.push_back(kv.second);
    return out;
}

void Simulator::Impl::PutDevice(const std::string& ip, std::shared_ptr<Device> device)
{
    std::lock_guard<std::mutex> lock(devicesMutex);
    if (device)
        devices[ip] = std::move(device);
    else
        devices.erase(ip);
}

void Simulator::Impl::CloseHub()
{
    beast::error_code ec;
    if (hub)
        hub->close(ec);
    if (wsHub.socket)
        wsHub.socket->close(ec);
}

} // namespace devsim
