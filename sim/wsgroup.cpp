// The WS-Discovery multicast group 239.255.255.250:3702 on the loopback interface: a probe
// sent there reaches every device, as on a LAN, and each device answers from its own address.
// Joined only inside a network namespace of its own (nothing but loopback in it), so that no
// multicast of the simulator's ever meets a real interface.
#include <boost/beast/core/error.hpp>
#include <cstdio>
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
    wsGroup = std::make_unique<udp::socket>(io);
    wsGroup->open(udp::v4(), ec);
    // Other WS-Discovery peers in the namespace may bind the port as well.
    wsGroup->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        wsGroup->bind(udp::endpoint(group, tqsdk::kWsDiscoveryPort), ec);
    if (!ec)
        wsGroup->set_option(net::ip::multicast::join_group(group, loopback), ec);
    if (ec) {
        std::fprintf(stderr, "devsim: WS-Discovery multicast on lo unavailable: %s\n", ec.message().c_str());
        wsGroup.reset();
        return;
    }
    ReadWsGroup();
}

void Simulator::Impl::ReadWsGroup()
{
    wsGroup->async_receive_from(net::buffer(wsGroupBuf), wsGroupFrom, [this](beast::error_code ec, size_t n) {
        if (ec)
            return;
        if (auto probe = ReadWsProbe(std::string(wsGroupBuf, n)))
            for (auto& kv : devices)
                kv.second->OnWsProbe(*probe, wsGroupFrom);
        ReadWsGroup();
    });
}

void Simulator::Impl::CloseWsGroup()
{
    beast::error_code ec;
    if (wsGroup)
        wsGroup->close(ec);
}

} // namespace devsim
