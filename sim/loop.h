#pragma once
// The simulator's event loop side: the simulator's own state (devices, discovery hub, log)
// and one device with its listeners and connections. Everything here runs on the event loop
// thread; the public API reaches it through Simulator::Impl::Invoke.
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
    net::io_context io;
    net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
    std::shared_ptr<TestCa> ca;
    std::string caPem;
    std::map<std::string, std::shared_ptr<Device>> devices;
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
    mutable std::mutex logMutex;
    std::deque<LogEntry> log;
    std::mt19937 random{std::random_device{}()};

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

    void Log(LogEntry entry);

    // Discovery hub (discovery.cpp): what is sent to the discovery address reaches every device.
    void StartHub();
    void ReadHub();
    void CloseHub();
    // Hands every WS-Discovery probe that arrives on the listener to every device.
    void ReadWsProbes(WsListener& listener);
    // WS-Discovery's multicast group on the loopback interface (wsgroup.cpp), when the options
    // ask for it: what is sent to the group reaches every device.
    WsListener wsGroup;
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

struct Device : std::enable_shared_from_this<Device> {
    Simulator::Impl& sim;
    DeviceState state;
    std::unique_ptr<ssl::context> tls;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::unique_ptr<udp::socket> disc, ws;
    char discBuf[65536], wsBuf[65536];
    udp::endpoint discFrom, wsFrom;
    std::map<ConnBase*, std::weak_ptr<ConnBase>> conns;
    std::vector<std::shared_ptr<ConnBase>> held; // requests taken and never answered
    bool port80 = false;
    uint64_t generation = 0;
    net::steady_timer rebootTimer;
    bool removed = false;
    std::deque<std::string> answered; // recent probe ids: a repeated probe is answered once

    Device(Simulator::Impl& s, DeviceSetup setup);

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
    void OpenUdp();
    void CloseUdp();
    void ReadDiscovery();
    void ReadWs();
    // True the first time this probe id is seen.
    bool FirstTime(const std::string& id);
    void OnProbe(const tqsdk::Probe& probe, const udp::endpoint& from);
    void OnWsProbe(const WsProbeRequest& probe, const udp::endpoint& from);
    void OnCommand(const tqsdk::SealedCommand& command, const udp::endpoint& from);
    tqsdk::DeviceAnnouncement Announcement() const;
};

// Connections (httpconn.cpp, nativesession.cpp).
void StartHttpConnection(const std::shared_ptr<Device>& device, tcp::socket socket, bool https, int port, bool probeOnly);
void StartNativeSession(const std::shared_ptr<Device>& device, tcp::socket socket);

// The MAC a device of this address gets when its setup names none.
std::string MacFor(uint32_t ip);

} // namespace devsim
