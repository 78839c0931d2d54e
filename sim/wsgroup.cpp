// The WS-Discovery multicast group 239.255.255.250:3702 on the loopback interface: a probe
// sent there reaches every device, as on a LAN, and each device answers from its own address;
// each ONVIF device announces itself there (Hello) and says goodbye (Bye) from its address.
// Joined only inside a network namespace of its own (nothing but loopback in it), so that no
// multicast of the simulator's ever meets a real interface.
#include <boost/beast/core/error.hpp>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <net/if.h>

#include "loop.h"
#include "netpolicy.h"

namespace devsim {

namespace beast = boost::beast;

namespace {

bool OnlyLoopback()
{
    struct if_nameindex* all = if_nameindex();
    if (!all)
        return false;
    bool only = true;
    for (struct if_nameindex* i = all; i->if_index != 0; ++i)
        only = only && std::string(i->if_name) == "lo";
    if_freenameindex(all);
    return only;
}

} // namespace

void Simulator::Impl::StartWsGroup()
{
    if (!OnlyLoopback()) {
        std::fprintf(stderr, "devsim: WS-Discovery multicast refused: interfaces other than loopback exist "
                             "(run inside a network namespace of its own, e.g. unshare -n)\n");
        return;
    }
    const auto group = net::ip::make_address_v4(tqsdk::kWsDiscoveryGroup);
    const auto loopback = net::ip::make_address_v4("127.0.0.1");
    beast::error_code ec;
    udp::socket& s = *(wsGroup.socket = std::make_unique<udp::socket>(udpIo));
    s.open(udp::v4(), ec);
    // Other WS-Discovery peers in the namespace may bind the port as well.
    s.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        s.bind(udp::endpoint(group, tqsdk::kWsDiscoveryPort), ec);
    if (!ec)
        s.set_option(net::ip::multicast::join_group(group, loopback), ec);
    if (ec) {
        std::fprintf(stderr, "devsim: WS-Discovery multicast on lo unavailable: %s\n", ec.message().c_str());
        wsGroup.socket.reset();
        return;
    }
    ReadWsProbes(wsGroup);
}

void Device::AnnounceWs(bool hello)
{
    if (!sim.wsGroup.socket || !ws)
        return; // not on a network where anyone listens for it
    std::vector<std::string> texts;
    {
        auto hold = Hold();
        const DeviceSetup& s = state.setup;
        if (!s.onvif)
            return;
        if (wsInstance == 0) {
            wsInstance = sim.wsInstance;
            wsDowns = state.downs;
        } else if (wsDowns != state.downs) {
            // Back from a restart: a new instance above the last one, the clock's seconds
            // where they are further on.
            wsInstance = std::max(wsInstance + 1, uint64_t(std::time(nullptr)));
            wsDowns = state.downs;
            wsMessages = 0;
        }
        for (OnvifEndpoint endpoint : OnvifEndpoints(s))
            texts.push_back(hello ? WsHello(s, endpoint, wsInstance, ++wsMessages)
                                  : WsBye(s, endpoint, wsInstance, ++wsMessages));
    }
    beast::error_code ec;
    // Out of the loopback interface, from the device's own address, as its probe answers go.
    ws->socket.set_option(net::ip::multicast::outbound_interface(net::ip::make_address_v4("127.0.0.1")), ec);
    const udp::endpoint group(net::ip::make_address_v4(tqsdk::kWsDiscoveryGroup), tqsdk::kWsDiscoveryPort);
    for (const std::string& text : texts)
        ws->socket.send_to(net::buffer(text), group, 0, ec);
}

void Simulator::Impl::CloseWsGroup()
{
    beast::error_code ec;
    if (wsGroup.socket)
        wsGroup.socket->close(ec);
}

} // namespace devsim
