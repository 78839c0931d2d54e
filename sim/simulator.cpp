// The simulator's public API: every call is carried to the event loop thread and waited for.
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include "cryptoutil.h"
#include "loop.h"
#include "netpolicy.h"

namespace devsim {

namespace {

// Entries kept in the log; past this the oldest goes.
constexpr size_t kLogLimit = 200000;

// Reads one device's state on the loop, under the device's lock; `absent` for an address
// with no device.
template <typename T, typename Read>
T ReadState(Simulator::Impl& impl, const std::string& ip, T absent, Read read)
{
    return impl.Invoke([&] {
        auto it = impl.devices.find(ip);
        if (it == impl.devices.end())
            return absent;
        auto hold = it->second->Hold();
        // The result is converted to T, and so copied out, while `hold` still has the lock. Both
        // returns must have the type T for the lambda to compile.
        return T(read(it->second->state));
    });
}

} // namespace

int64_t SteadyNowMs()
{
    // Counts from an arbitrary point and does not jump when the system clock is set, so values
    // serve for differences, not as dates.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Simulator::Impl::Log(LogEntry entry)
{
    entry.endMs = SteadyNowMs();
    // A start of 0 means none was given; the entry then counts as having taken no time.
    if (entry.startMs == 0)
        entry.startMs = entry.endMs;
    // The log has its own mutex because log() and clearLog() read and empty it on the caller's
    // thread, without going through the loop.
    std::lock_guard<std::mutex> lock(logMutex);
    log.push_back(std::move(entry));
    if (log.size() > kLogLimit)
        log.pop_front();
}

// ---- the public API -------------------------------------------------------------------------

Simulator::Simulator(Options options) : d(new Impl)
{
    d->options = std::move(options);
    if (!tqsdk::ParseIpv4(d->options.discoveryAddress) || !tqsdk::IsLoopback(*tqsdk::ParseIpv4(d->options.discoveryAddress)))
        d->options.discoveryAddress = "127.0.0.1";
    d->ca = CreateTestCa();
    // Must be set before writeCa, which writes this text and does not go back to the certificate.
    d->caPem = CaCertPem(*d->ca);
    if (!d->options.caFile.empty())
        writeCa(d->options.caFile);
    // The hub and the multicast group are set up before either thread runs, so nothing else can be
    // using them yet.
    d->StartHub();
    if (d->options.wsMulticast)
        d->StartWsGroup();
    // Real devices each have a processor of their own; here every simulated device of the
    // process shares these two threads. Where the process may, they go before the process's
    // other threads and other processes, so that a loaded machine (a build, a suite beside it)
    // does not make every device answer late at once. Without the right to raise it, they run
    // as before.
    auto run = [](net::io_context& io) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10);
        io.run();
    };
    d->udpThread = std::thread(run, std::ref(d->udpIo));
    d->thread = std::thread(run, std::ref(d->io));
}

Simulator::~Simulator()
{
    // Invoke needs a running loop, so the devices are retired before the io contexts are stopped
    // further down. Each one is retired first, and the map is then emptied under its mutex.
    d->Invoke([this] {
        for (auto& kv : d->devices)
            d->Retire(*kv.second);
        std::lock_guard<std::mutex> lock(d->devicesMutex);
        d->devices.clear();
        return 0;
    });
    // The discovery sockets are closed on the UDP thread, which may be using them, and so before
    // that thread is stopped.
    d->OnUdpThread([this] {
        d->CloseHub();
        d->CloseWsGroup();
    });
    // From here on nothing may be sent to the loop: once its thread has ended, a call waiting for
    // an answer would not get one.
    d->work.reset();
    d->io.stop();
    d->thread.join();
    d->udpWork.reset();
    d->udpIo.stop();
    d->udpThread.join();
}

std::string Simulator::addDevice(DeviceSetup setup)
{
    auto ip = tqsdk::ParseIpv4(setup.ip);
    if (!ip || !tqsdk::IsLoopback(*ip) || setup.ip == "127.0.0.1") {
        std::fprintf(stderr, "devsim: %s is not a loopback address a device can hold\n", setup.ip.c_str());
        return {};
    }
    if (setup.mac.empty())
        setup.mac = MacFor(*ip);
    if (setup.name.empty())
        setup.name = "Device " + setup.ip;
    if (setup.serial.empty() && !setup.blankSerial) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "SN%08X", *ip);
        setup.serial = buf; // every device has a serial number
    }
    // The address check and the insertion run as one step on the loop, so two callers adding the
    // same address cannot both pass the check.
    return d->Invoke([&]() -> std::string {
        if (!d->AddressRefusal(setup.ip, nullptr).empty())
            return {};
        auto device = std::make_shared<Device>(*d, setup);
        std::string why;
        if (!device->Open(&why)) {
            std::fprintf(stderr, "devsim: %s\n", why.c_str());
            // The device never reached the map, so marking it removed and closing what Open did
            // manage to open is done here.
            device->removed = true;
            device->CloseAll();
            return {};
        }
        // The key pair is set before PutDevice makes the device visible to others, which is why no
        // lock is held for it.
        const auto key = tqsdk::X25519Generate();
        device->state.exPrivate = key.privateKey; // not yet seen by the discovery thread
        device->state.exPublic = key.publicKey;
        device->OpenUdp();
        d->PutDevice(setup.ip, device);
        return setup.ip;
    });
}

std::vector<std::string> Simulator::addDevices(int n, const std::string& baseIp, const DeviceSetup& templ)
{
    std::vector<std::string> out;
    auto base = tqsdk::ParseIpv4(baseIp);
    if (!base)
        return out;
    // Raised before any socket is opened, for the devices already there plus the n to come.
    RaiseFileLimit(int(d->Invoke([this] { return d->devices.size(); })) + n);
    uint32_t ip = *base;
    for (int i = 0; i < n && tqsdk::IsLoopback(ip); ++ip) {
        if ((ip & 255) == 0 || (ip & 255) == 255)
            continue;
        DeviceSetup setup = templ;
        setup.ip = tqsdk::FormatIpv4(ip);
        // The MAC and serial number of the template are dropped, or all the copies would share
        // them.
        setup.mac.clear();
        char buf[64];
        std::snprintf(buf, sizeof buf, "Device %05d", i + 1);
        setup.name = buf;
        setup.serial.clear();
        if (templ.devId.empty())
            setup.devId.clear();
        if (templ.devEnc.empty())
            setup.devEnc.clear();
        if (templ.p2pId.empty())
            setup.p2pId.clear();
        FillIdentity(setup);
        auto added = addDevice(setup);
        if (!added.empty())
            out.push_back(added);
        ++i;
    }
    return out;
}

void Simulator::removeDevice(const std::string& ip)
{
    d->Invoke([&] {
        auto it = d->devices.find(ip);
        if (it == d->devices.end())
            return 0;
        // Retire works on the map's entry, so it comes before PutDevice replaces that entry with
        // null; `it` is not used after that. An unknown address changes nothing.
        d->Retire(*it->second);
        d->PutDevice(ip, nullptr);
        return 0;
    });
}

std::vector<std::string> Simulator::devices() const
{
    return d->Invoke([this] {
        std::vector<std::string> out;
        for (const auto& kv : d->devices)
            out.push_back(kv.first);
        return out;
    });
}

DeviceSetup Simulator::device(const std::string& ip) const
{
    return ReadState(*d, ip, DeviceSetup(), [](const DeviceState& st) { return st.setup; });
}

void Simulator::update(const std::string& ip, const std::function<void(DeviceSetup&)>& change)
{
    d->Invoke([&] {
        auto it = d->devices.find(ip);
        if (it == d->devices.end())
            return 0;
        Device& dev = *it->second;
        auto hold = dev.Hold();
        // A full copy, because `change` may touch any field and the comparison below needs the old
        // values.
        const DeviceSetup before = dev.state.setup;
        // Runs on the loop thread with the device's lock held, so a slow callback holds up the
        // loop for the other devices too.
        change(dev.state.setup);
        dev.state.setup.ip = before.ip; // moving a device is not a plain update
        const DeviceSetup& now = dev.state.setup;
        // Listeners are reopened only for a device that is up and only when a port or HTTPS
        // setting differs. Other changes, such as a new name, leave its connections alone.
        if (dev.state.up && (now.webPort != before.webPort || now.https != before.https ||
                             now.httpsPort != before.httpsPort || now.probeOnPort80 != before.probeOnPort80 ||
                             now.mediaPort != before.mediaPort || now.onvifPort != before.onvifPort ||
                             OnvifHttpsBeside(now) != OnvifHttpsBeside(before) ||
                             now.onvifIssuedHttps != before.onvifIssuedHttps)) {
            dev.CloseAll();
            // Done before Open, so that it does not start with the old certificate. A mere change
            // of port keeps the TLS state.
            if (now.https != before.https || OnvifHttpsBeside(now) != OnvifHttpsBeside(before) ||
                now.onvifIssuedHttps != before.onvifIssuedHttps)
                dev.tls.reset(); // a certificate of the other kind
            std::string why;
            // A failure is only printed: the caller gets no result, and the new setup stays in
            // place.
            if (!dev.Open(&why))
                std::fprintf(stderr, "devsim: %s\n", why.c_str());
        }
        return 0;
    });
}

void Simulator::addFault(const std::string& ip, FaultRule rule)
{
    d->Invoke([&] {
        for (auto& kv : d->devices)
            if (ip.empty() || kv.first == ip) {
                auto hold = kv.second->Hold();
                // An empty address means every device present now; those added later do not get
                // the rule. Each device holds its own copy.
                kv.second->state.faults.push_back(rule);
            }
        return 0;
    });
}

void Simulator::clearFaults(const std::string& ip)
{
    d->Invoke([&] {
        for (auto& kv : d->devices)
            if (ip.empty() || kv.first == ip) {
                auto hold = kv.second->Hold();
                kv.second->state.faults.clear();
            }
        return 0;
    });
}

void Simulator::reboot(const std::string& ip)
{
    d->Invoke([&] {
        auto it = d->devices.find(ip);
        if (it != d->devices.end()) {
            auto hold = it->second->Hold();
            // Asked before GoDown, whose last argument says whether the device returns: a
            // NeverComeBack fault makes it false.
            const bool never = TakeFault(it->second->state, "", {Fault::NeverComeBack}).has_value();
            it->second->GoDown(it->second->state.setup.rebootMs, std::string(), !never);
        }
        return 0;
    });
}

bool Simulator::isUp(const std::string& ip) const
{
    return ReadState(*d, ip, false, [](const DeviceState& st) { return st.up; });
}

int Simulator::downCount(const std::string& ip) const
{
    // An unknown address gives 0, the same as a device that has not been down; devices() tells
    // them apart.
    return ReadState(*d, ip, 0, [](const DeviceState& st) { return st.downs; });
}

int Simulator::sessionCount(const std::string& ip) const
{
    return ReadState(*d, ip, 0, [](const DeviceState& st) { return int(st.sessions.size()); });
}

bool Simulator::port80Bound(const std::string& ip) const
{
    return d->Invoke([&] {
        auto it = d->devices.find(ip);
        // port80 belongs to the Device and not to its state, so ReadState cannot reach it.
        return it != d->devices.end() && it->second->port80;
    });
}

int64_t Simulator::uploadedBytes(const std::string& ip) const
{
    return ReadState(*d, ip, int64_t(0), [](const DeviceState& st) { return st.uploaded; });
}

std::vector<LogEntry> Simulator::log(const std::string& ip) const
{
    // Entries are copied under the mutex, oldest first, so the caller's list is unaffected by
    // later logging or clearLog().
    std::lock_guard<std::mutex> lock(d->logMutex);
    std::vector<LogEntry> out;
    for (const auto& e : d->log)
        if (ip.empty() || e.device == ip)
            out.push_back(e);
    return out;
}

void Simulator::clearLog()
{
    std::lock_guard<std::mutex> lock(d->logMutex);
    d->log.clear();
}

std::string Simulator::caPem() const { return d->caPem; }

bool Simulator::writeCa(const std::string& path) const
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fwrite(d->caPem.data(), 1, d->caPem.size(), f) == d->caPem.size();
    // fclose stands first in the condition so that the file is closed even after a short write.
    // Its result counts because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

std::string Simulator::discoveryAddress() const { return d->options.discoveryAddress; }

bool Simulator::discoveryHeard() const
{
    return d->hub != nullptr; // set before the threads start, never after
}

bool Simulator::wsMulticastJoined() const
{
    return d->wsGroup.socket != nullptr; // set before the threads start, never after
}

int Simulator::nativeSessionCount(const std::string& ip) const
{
    return ReadState(*d, ip, 0, [](const DeviceState& st) { return int(st.nativeSessions.size()); });
}

bool Simulator::moveDevice(const std::string& ip, const std::string& newIp)
{
    return d->Invoke([&] {
        auto it = d->devices.find(ip);
        return it != d->devices.end() && d->MoveDevice(it->second, newIp);
    });
}

bool RaiseFileLimit(int devices)
{
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return false;
    // Allows 8 descriptors per device and 256 for the rest of the process: 100 devices ask for
    // 1056.
    const rlim_t want = rlim_t(devices) * 8 + 256;
    if (lim.rlim_cur >= want)
        return true;
    // The soft limit can go no higher than the hard one. With a hard limit of 1024 and 1056
    // wanted, it is still raised to 1024, but the answer is false.
    lim.rlim_cur = std::min(want, lim.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur >= want;
}

} // namespace devsim
