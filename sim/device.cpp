// A simulated device's life: its listeners (web port, HTTPS port, media port, the first-login
// probe on port 80), reboots and its return, moves to another loopback address.
#include <boost/beast/core/error.hpp>
#include <cstdio>

#include <fcntl.h>

#include "loop.h"
#include "netpolicy.h"

namespace devsim {

namespace beast = boost::beast;

// The simulator's sockets are its own: a program the process starts (a test's or a
// benchmark's curl) must not inherit them, or a listener or a discovery socket it holds keeps
// the device (or the next simulator) from binding its address again, and a connection it holds
// stays open after the device has closed it.
void KeepFromChildren(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

std::string MacFor(uint32_t ip)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "02:54:51:%02x:%02x:%02x", (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
    return buf;
}

Device::Device(Simulator::Impl& s, DeviceSetup setup) : sim(s), rebootTimer(s.io)
{
    state.setup = std::move(setup);
    state.addressRefusal = [this](const std::string& ip) { return sim.AddressRefusal(ip, this); };
}

bool Device::Open(std::string* why)
{
    auto hold = Hold();
    const DeviceSetup& setup = state.setup;
    OpenListener(setup.webPort, false, false, why);
    if (setup.onvifSecondPort > 0)
        OpenListener(setup.onvifSecondPort, false, false, why); // the second ONVIF device behind the address
    if (setup.onvifPort > 0)
        OpenListener(setup.onvifPort, false, false, why); // the device service's own port
    if (setup.https || OnvifHttpsBeside(setup)) {
        if (!tls) {
            TlsIdentity id = setup.https || setup.onvifIssuedHttps ? IssueDeviceCert(*sim.ca, setup.ip)
                                                                   : SelfSignedDeviceCert(setup.ip);
            tls = std::make_unique<ssl::context>(ssl::context::tls_server);
            tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
            tls->use_certificate_chain(net::buffer(id.certPem));
            tls->use_private_key(net::buffer(id.keyPem), ssl::context::pem);
        }
        OpenListener(setup.httpsPort, true, false, why);
    }
    OpenNative(why);
    port80 = setup.webPort == 80 && !acceptors.empty();
    if (setup.probeOnPort80 && setup.webPort != 80 && !(setup.https && setup.httpsPort == 80)) {
        std::string ignored;
        const size_t before = acceptors.size();
        OpenListener(80, false, true, &ignored);
        port80 = acceptors.size() > before;
    }
    return why->empty();
}

tcp::acceptor* Device::Listen(int port, std::string* why)
{
    auto acceptor = std::make_unique<tcp::acceptor>(sim.io);
    beast::error_code ec;
    const tcp::endpoint ep(net::ip::make_address_v4(state.setup.ip), uint16_t(port));
    acceptor->open(ep.protocol(), ec);
    if (!ec)
        KeepFromChildren(acceptor->native_handle());
    if (!ec)
        acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor->bind(ep, ec);
    if (!ec)
        acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        *why = "cannot listen on " + state.setup.ip + ":" + std::to_string(port) + ": " + ec.message();
        return nullptr;
    }
    acceptors.push_back(std::move(acceptor));
    return acceptors.back().get();
}

void Device::OpenListener(int port, bool https, bool probeOnly, std::string* why)
{
    if (tcp::acceptor* acceptor = Listen(port, why))
        Accept(acceptor, https, probeOnly, port);
}

void Device::OpenNative(std::string* why)
{
    if (tcp::acceptor* acceptor = Listen(state.setup.mediaPort, why))
        AcceptNative(acceptor);
}

void Device::AcceptNative(tcp::acceptor* acceptor)
{
    const uint64_t gen = generation;
    acceptor->async_accept([self = shared_from_this(), acceptor, gen](beast::error_code ec, tcp::socket socket) {
        if (ec || gen != self->generation || self->removed)
            return;
        KeepFromChildren(socket.native_handle());
        StartNativeSession(self, std::move(socket));
        self->AcceptNative(acceptor);
    });
}

void Device::Accept(tcp::acceptor* acceptor, bool https, bool probeOnly, int port)
{
    const uint64_t gen = generation;
    acceptor->async_accept([self = shared_from_this(), acceptor, https, probeOnly, port, gen](beast::error_code ec, tcp::socket socket) {
        if (ec || gen != self->generation || self->removed)
            return;
        KeepFromChildren(socket.native_handle());
        StartHttpConnection(self, std::move(socket), https, port, probeOnly);
        self->Accept(acceptor, https, probeOnly, port);
    });
}

void Device::CloseAll()
{
    ++generation;
    for (auto& a : acceptors) {
        beast::error_code ec;
        a->close(ec);
    }
    acceptors.clear();
    auto conns_ = conns;
    for (auto& kv : conns_)
        if (auto c = kv.second.lock())
            c->Close();
    conns.clear();
    for (auto& h : held)
        h->Close();
    held.clear();
}

void Device::GoDown(int ms, const std::string& newVersion, bool comeBack)
{
    auto hold = Hold();
    CloseAll();
    state.up = false;
    ++state.downs;
    state.sessions.clear();
    state.challenges.clear();
    state.upgrades.clear();
    state.nativeSessions.clear();
    state.digestNonces.clear(); // handed-out nonces do not outlive a restart
    if (!state.setup.rebootIp.empty()) {
        // It leaves its address as it goes down (another device may take it while this one
        // is away) and comes back, or stays away, at the one it was given. Moved after this
        // handler: a move waits for the discovery thread, which may wait for this lock.
        const std::string to = state.setup.rebootIp;
        state.setup.rebootIp.clear();
        net::post(sim.io, [weak = weak_from_this(), to, &impl = sim] {
            if (auto d = weak.lock(); d && !d->removed)
                impl.MoveDevice(d, to);
        });
    }
    if (!comeBack)
        return;
    rebootTimer.expires_after(std::chrono::milliseconds(std::max(ms, 0)));
    rebootTimer.async_wait([weak = std::weak_ptr<Device>(shared_from_this()), newVersion](beast::error_code ec) {
        auto d = weak.lock();
        if (ec || !d || d->removed)
            return;
        std::string moveTo;
        {
            auto hold = d->Hold();
            if (!newVersion.empty())
                d->state.setup.software = newVersion;
            // Interface settings that waited for the restart take effect now.
            moveTo = ApplyPendingInterface(d->state);
            d->state.up = true;
        }
        // A move opens the device at its new address (and announces it there); without the
        // device's lock, as the move waits for the discovery thread.
        if (!moveTo.empty() && d->sim.MoveDevice(d, moveTo))
            return;
        {
            auto hold = d->Hold();
            std::string why;
            d->Open(&why);
        }
        // Held weakly: the discovery thread's queue never keeps a device alive.
        net::post(d->sim.udpIo, [weak = std::weak_ptr<Device>(d)] {
            if (auto self = weak.lock(); self && !self->removed)
                self->AnnounceWs(true);
        });
    });
}

void Device::RebootAfterReply(const std::string& newVersion)
{
    auto hold = Hold();
    const bool never = TakeFault(state, "", {Fault::NeverComeBack}).has_value();
    GoDown(state.setup.rebootMs, newVersion, !never);
}

void Device::ApplyNetwork(const Effects& fx)
{
    if (removed)
        return;
    if (!fx.moveTo.empty()) {
        sim.MoveDevice(shared_from_this(), fx.moveTo);
        return;
    }
    auto hold = Hold();
    if (fx.reopen && state.up) {
        CloseAll();
        std::string why;
        if (!Open(&why))
            std::fprintf(stderr, "devsim: %s\n", why.c_str());
    }
}

std::string Simulator::Impl::AddressRefusal(const std::string& ip, const Device* mover) const
{
    if (ip == options.discoveryAddress)
        return "the discovery address";
    std::lock_guard<std::mutex> lock(devicesMutex); // asked from either thread
    auto it = devices.find(ip);
    if (it != devices.end() && it->second.get() != mover)
        return "held by another device";
    return {};
}

// The device is taken by value: the map entry erased below may hold the caller's only copy.
bool Simulator::Impl::MoveDevice(std::shared_ptr<Device> device, const std::string& newIp)
{
    {
        auto hold = device->Hold();
        if (device->removed || newIp == device->ip() ||
            !devsim::AddressRefusal(device->state, newIp, device->state.setup.mask).empty())
            return false;
        const std::string oldIp = device->ip();
        auto it = devices.find(oldIp);
        if (it == devices.end() || it->second != device)
            return false;
        device->CloseAll();
        PutDevice(oldIp, nullptr);
        device->state.setup.ip = newIp;
        device->state.sessions.clear();
        device->state.nativeSessions.clear();
        if (!device->state.setup.certKeepsAddress)
            device->tls.reset(); // a certificate for the new address
        PutDevice(newIp, device);
        std::string why;
        if (device->state.up && !device->Open(&why))
            std::fprintf(stderr, "devsim: %s\n", why.c_str());
    }
    device->CloseUdp();
    device->OpenUdp();
    return true;
}

void Simulator::Impl::Retire(Device& device)
{
    device.removed = true;
    {
        auto hold = device.Hold();
        device.CloseAll();
    }
    device.rebootTimer.cancel();
    device.CloseUdp();
}

} // namespace devsim
