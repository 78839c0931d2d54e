#pragma once
// The simulator's event loop side: the simulator's own state (devices, discovery hub, log)
// and one device with its listeners and connections. Two threads run it:
//   the event loop thread   listeners, connections, reboots, moves; the public API reaches it
//                           through Simulator::Impl::Invoke
//   the discovery thread    every UDP socket (the hubs, each device's discovery and
//                           WS-Discovery sockets): probes and sealed commands are answered here
// Real devices each answer discovery on a processor of their own; here the devices share one
// process, and a search or an activation must not wait behind the uploads and logins of fifty
// others. So the datagrams have a thread of their own, and what both threads touch of a device
// (its DeviceState) is guarded by the device's lock, but for its address: the event loop
// thread alone changes that (a network change carried by a sealed command, like one over HTTP,
// moves the device there once its answer has gone out), and reads it without the lock. Locks
// are taken device first, then the device map; neither thread waits for the other while it
// holds a device's lock.
//
// Who does what:
//   simulator.cpp      the public API and the loop thread
//   device.cpp         a device's life: listeners, reboots, moves to another address
//   httpconn.cpp       one HTTP(S) connection: reads a request, runs it through the routes
//   nativesession.cpp  one native-protocol connection
//   discovery.cpp      discovery and WS-Discovery sockets, the hub of the discovery address,
//                      sealed commands
//   wsgroup.cpp        the WS-Discovery multicast group on loopback
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <atomic>
#include <ctime>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "discovery.h"
#include "internal.h"
#include "udpcommand.h"

namespace devsim {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using udp = net::ip::udp;

struct Device;

// A connection a device can close when it goes down or moves.
class ConnBase {
public:
    virtual ~ConnBase() = default;
    virtual void Close() = 0;
};

struct Simulator::Impl {
    Options options;
    // Declared before the event loop's context: a device that the event loop's queue still
    // holds when it goes may own UDP sockets, which need their context to outlive them.
    net::io_context udpIo;
    net::executor_work_guard<net::io_context::executor_type> udpWork{udpIo.get_executor()};
    std::thread udpThread;
    net::io_context io;
    net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
    std::shared_ptr<TestCa> ca;
    std::string caPem;
    // Written on the event loop thread only, under devicesMutex; the discovery thread reads it
    // under devicesMutex, the event loop thread without.
    std::map<std::string, std::shared_ptr<Device>> devices;
    mutable std::mutex devicesMutex;
    // Discovery thread only, from here to `random`.
    std::unique_ptr<udp::socket> hub;
    char hubBuf[65536];
    udp::endpoint hubFrom;
    // A socket on which WS-Discovery probes for every device arrive.
    struct WsListener {
        std::unique_ptr<udp::socket> socket;
        char buf[65536];
        udp::endpoint from;
    };
    WsListener wsHub;
    std::mt19937 random{std::random_device{}()};
    mutable std::mutex logMutex;
    std::deque<LogEntry> log;

    // Runs f on the event loop and waits for its result.
    template <class F>
    auto Invoke(F&& f) const -> decltype(f())
    {
        using R = decltype(f());
        std::packaged_task<R()> task(std::forward<F>(f));
        auto future = task.get_future();
        net::post(const_cast<net::io_context&>(io), [&task] { task(); });
        return future.get();
    }

    // Runs f on the discovery thread and waits for it. Never called with a device's lock held.
    template <class F>
    void OnUdpThread(F&& f)
    {
        std::packaged_task<void()> task(std::forward<F>(f));
        auto future = task.get_future();
        net::post(udpIo, [&task] { task(); });
        future.get();
    }
    // The devices as they are now, for the discovery thread.
    std::vector<std::shared_ptr<Device>> DeviceList() const;
    // Sets or erases the map's entry for ip (event loop thread).
    void PutDevice(const std::string& ip, std::shared_ptr<Device> device);

    void Log(LogEntry entry);

    // Discovery hub (discovery.cpp): what is sent to the discovery address reaches every device.
    // Started before the threads; closed on the discovery thread.
    void StartHub();
    void ReadHub();
    void CloseHub();
    // Hands every WS-Discovery probe that arrives on the listener to every device.
    void ReadWsProbes(WsListener& listener);
    // WS-Discovery's multicast group on the loopback interface (wsgroup.cpp), when the options
    // ask for it: what is sent to the group reaches every device.
    WsListener wsGroup;
    const uint64_t wsInstance = uint64_t(std::time(nullptr)); // AppSequence InstanceId a device starts with
    void StartWsGroup();
    void CloseWsGroup();

    // Moves a device to another loopback address (device.cpp); false when the device may not
    // take it (AddressRefusal of internal.h).
    bool MoveDevice(std::shared_ptr<Device> device, const std::string& newIp);
    // The simulator's refusals of an address a device would take: the discovery address, an
    // address another device holds. Empty when free.
    std::string AddressRefusal(const std::string& ip, const Device* mover) const;
    // Stops a device for good: listeners, connections, timers and sockets.
    void Retire(Device& device);
};

// One UDP socket of a device with what a pending read fills: a read's handler holds it, so
// the buffer outlives the read whatever becomes of the device.
struct UdpPort {
    explicit UdpPort(net::io_context& io) : socket(io) {}
    udp::socket socket;
    char buf[65536];
    udp::endpoint from;
};

struct Device : std::enable_shared_from_this<Device> {
    Simulator::Impl& sim;
    // Guarded by Hold(): both threads read and change it, but for setup.ip (ip() below).
    DeviceState state;
    // Set once, on the event loop thread; read by both.
    std::atomic<bool> removed{false};
    // Event loop thread only.
    std::unique_ptr<ssl::context> tls;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::map<ConnBase*, std::weak_ptr<ConnBase>> conns;
    std::vector<std::shared_ptr<ConnBase>> held; // requests taken and never answered
    bool port80 = false;
    uint64_t generation = 0;
    net::steady_timer rebootTimer;
    // Discovery thread only.
    std::shared_ptr<UdpPort> disc, ws;
    std::deque<std::string> answered; // recent probe ids: a repeated probe is answered once
    // AppSequence of the WS-Discovery announcements: the instance grows each time the device
    // comes back from going down (state.downs seen at the last one), the number counts the
    // announcements of one instance.
    uint64_t wsInstance = 0;
    int wsDowns = 0;
    uint32_t wsMessages = 0;
    uint32_t wsCrowds = 0; // ProbeMatchCrowd floods sent: each invents endpoints of its own

    Device(Simulator::Impl& s, DeviceSetup setup);

    // The device's lock over `state`. Recursive: a handler that holds it may close a
    // connection, which takes it again.
    std::unique_lock<std::recursive_mutex> Hold() const { return std::unique_lock<std::recursive_mutex>(mutex); }

    // Only the event loop thread changes the address (under the lock), so it reads it freely;
    // the discovery thread reads it under the lock and never writes it, not even with the
    // value it has (as assigning a whole DeviceSetup would): it hands a move to the event loop
    // (Effects::moveTo).
    const std::string& ip() const { return state.setup.ip; }

    // ---- life (device.cpp) ----
    bool Open(std::string* why);
    // Binds an acceptor on the device's address; null (and why) when the port is taken.
    tcp::acceptor* Listen(int port, std::string* why);
    void OpenListener(int port, bool https, bool probeOnly, std::string* why);
    void OpenNative(std::string* why);
    void AcceptNative(tcp::acceptor* acceptor);
    void Accept(tcp::acceptor* acceptor, bool https, bool probeOnly, int port);
    void CloseAll();
    void GoDown(int ms, const std::string& newVersion, bool comeBack);
    // A reboot after the reply that announced it (never to come back on that fault).
    void RebootAfterReply(const std::string& newVersion);
    // Applies a network change after the reply that announced it has gone out.
    void ApplyNetwork(const Effects& fx);

    // ---- discovery (discovery.cpp) ----
    // Open and close the device's UDP sockets on the discovery thread, and wait for it: called
    // without the device's lock.
    void OpenUdp();
    void CloseUdp();
    // Discovery thread.
    void ReadDiscovery(std::shared_ptr<UdpPort> port);
    void ReadWs(std::shared_ptr<UdpPort> port);
    // True the first time this probe id is seen.
    bool FirstTime(const std::string& id);
    void OnProbe(const tqsdk::Probe& probe, const udp::endpoint& from);
    // The AnnouncementFlood fault: count announcements of invented devices to the prober.
    void SendFlood(std::uint32_t probeId, const tqsdk::DeviceAnnouncement& base, const udp::endpoint& to, int count);
    // The ProbeMatchFlood fault: count ProbeMatches of invented endpoints to the prober, the
    // first `afterMs` from now.
    void SendWsFlood(const std::string& relatesTo, const udp::endpoint& to, int count, int afterMs);
    // The ProbeMatchCrowd and ProbeMatchHeavyCrowd faults: count ProbeMatches of many invented
    // endpoints each, the first `afterMs` from now.
    void SendWsCrowd(const std::string& relatesTo, const udp::endpoint& to, int count, bool heavy, int afterMs);
    // A WS-Discovery probe sent to every device (the group, or the discovery address) or to
    // this one alone.
    void OnWsProbe(const WsProbeRequest& probe, const udp::endpoint& from, bool multicast);
    // Multicasts the ONVIF devices' Hello (or Bye) to the WS-Discovery group when the simulator
    // has joined it (wsgroup.cpp). Discovery thread.
    void AnnounceWs(bool hello);
    void OnCommand(const tqsdk::SealedCommand& command, const udp::endpoint& from);
    tqsdk::DeviceAnnouncement Announcement() const;

private:
    mutable std::recursive_mutex mutex;
};

// Connections (httpconn.cpp, nativesession.cpp).
void StartHttpConnection(const std::shared_ptr<Device>& device, tcp::socket socket, bool https, int port, bool probeOnly);
void StartNativeSession(const std::shared_ptr<Device>& device, tcp::socket socket);

// The MAC a device of this address gets when its setup names none.
std::string MacFor(uint32_t ip);

} // namespace devsim
