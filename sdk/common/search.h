#pragma once
// Discovery searches as the libraries run them: one library thread per search, each device
// reported once (or, for a search that decides an outcome, every answer with the address it
// came from), then one end mark, every callback through the run's gate.
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "discovery.h"
#include "runs.h"
#include "udpsearch.h"

namespace tqsdk {

struct SearchRun {
    CallbackGate gate;
    std::atomic<bool> cancel{false};
    // Stops the run: no callback after this returns, no end mark.
    void Stop()
    {
        cancel = true;
        gate.Close();
    }
};

// The runs of one library, so that its release can stop them all.
class RunRegistry {
public:
    void Add(const std::shared_ptr<SearchRun>& run);
    void Remove(const std::shared_ptr<SearchRun>& run);
    void StopAll();

private:
    std::mutex m_;
    std::set<std::shared_ptr<SearchRun>> runs_;
};

struct DiscoveryCallbacks {
    // Each device once (by its address and MAC): what a device list takes.
    std::function<void(const DeviceAnnouncement&)> onDevice;
    // Set instead of onDevice: every answer of the search, in the order it came, with the
    // address it came from (host order), as the socket received it whatever the answer names.
    std::function<void(const DeviceAnnouncement&, uint32_t from)> onAnswer;
    std::function<void()> onEnd;
};

// What a search keeps of each answer it has taken: a 16-byte digest of two of its texts (its
// address and MAC; an endpoint reference and its service address), so that what the set costs
// does not grow with the lengths an answer carries.
using SeenKey = std::array<unsigned char, 16>;
SeenKey SeenKeyOf(const std::string& first, const std::string& second);

// A probe id no other search of this process uses.
uint32_t NextProbeId();

// Starts the search on a thread of `threads`. The run is registered while it runs; each unique
// device (by IP and MAC) reaches onDevice (every answer reaches onAnswer, where that is set),
// then onEnd runs once, all through run->gate.
// With no targets (a refused destination) nothing is sent and only onEnd runs.
void StartDiscovery(ThreadSet& threads, RunRegistry& registry, std::shared_ptr<SearchRun> run,
                    UdpSearchPlan plan, uint32_t probeId, DiscoveryCallbacks callbacks);

// Targets of a range search, or the reason it is refused (TQ_ERR_*; 0 when fine).
int RangeTargets(const std::string& start, const std::string& stop, std::vector<uint32_t>* targets);

// The search kind of the native library's range (point-to-point) search.
constexpr int kRangeProtocolKind = 7;

// How long a range search waits for the devices after its last probe.
constexpr int kRangeWaitMs = 1500;

} // namespace tqsdk
