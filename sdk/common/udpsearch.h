#pragma once
// Sends a probe datagram (or a few) to a set of addresses and hands every reply to a callback until the
// search time is over or it is cancelled. Runs on the calling thread; every wait is bounded, and the
// search time and the cancel are looked at between datagrams, so a flood of replies that never
// lets the socket empty ends with the search time (or at once when cancelled).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tqsdk {

struct UdpSearchPlan {
    std::vector<uint32_t> targets; // host byte order; every one must already be allowed
    uint16_t port = 0;
    std::string probe;
    std::vector<std::string> moreProbes; // sent after probe to each target, in each round
    int collectMs = 3000;   // how long replies are taken after the last probe went out
    int repeats = 1;        // sends per target, spread over the first half of collectMs
};

using DatagramHandler = std::function<void(uint32_t source, const char* data, size_t size)>;

// false when no socket could be opened (nothing was sent).
bool RunUdpSearch(const UdpSearchPlan& plan, const std::atomic<bool>& cancel, const DatagramHandler& onDatagram);

} // namespace tqsdk
