/*
 * Runs each search on a counted library thread that filters answers by probe id and passes them
 * through the run's gate. The registry holds a run from before its thread starts until its end
 * mark has been dealt with, so a release can stop whatever is still going. Range searches get
 * their target list, or a refusal, before any run starts.
 */
#include "search.h"

#include <algorithm>

#include "TQCommon.h"
#include "cryptoutil.h"
#include "netpolicy.h"

namespace tqsdk {

void RunRegistry::Add(const std::shared_ptr<SearchRun>& run)
{
    std::lock_guard<std::mutex> lock(m_);
    runs_.insert(run);
}

void RunRegistry::Remove(const std::shared_ptr<SearchRun>& run)
{
    std::lock_guard<std::mutex> lock(m_);
    runs_.erase(run);
}

void RunRegistry::StopAll()
{
    std::set<std::shared_ptr<SearchRun>> runs;
    {
        // Emptied under the lock but stopped outside it: Stop waits for callbacks, and one that
        // starts a search would need this lock.
        std::lock_guard<std::mutex> lock(m_);
        runs.swap(runs_);
    }
    for (const auto& r : runs)
        r->Stop();
}

SeenKey SeenKeyOf(const std::string& first, const std::string& second)
{
    // The line break keeps the pairs "ab","c" and "a","bc" apart.
    const std::string digest = Sha256(first + '\n' + second);
    SeenKey key{};
    std::copy_n(digest.begin(), std::min(digest.size(), key.size()), key.begin());
    return key;
}

uint32_t NextProbeId()
{
    static std::atomic<uint32_t> next{uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) | 1u};
    return next.fetch_add(1);
}

void StartDiscovery(ThreadSet& threads, RunRegistry& registry, std::shared_ptr<SearchRun> run,
                    UdpSearchPlan plan, uint32_t probeId, DiscoveryCallbacks cb)
{
    registry.Add(run);
    // The registry is held by reference and must outlive the thread; the run is shared, so it
    // lives until the thread is done.
    threads.Start([&registry, run, plan = std::move(plan), probeId, cb = std::move(cb)] {
        std::set<SeenKey> seen;
        if (!plan.targets.empty()) {
            RunUdpSearch(plan, run->cancel, [&](uint32_t from, const char* data, size_t size) {
                auto a = DecodeAnnouncement(data, size);
                // Drops answers to other searches' probes.
                if (!a || a->first != probeId)
                    return;
                if (cb.onAnswer) {
                    run->gate.Call([&] { cb.onAnswer(a->second, from); });
                    return;
                }
                if (!seen.insert(SeenKeyOf(a->second.ip, a->second.mac)).second)
                    return;
                run->gate.Call([&] { cb.onDevice(a->second); });
            });
        }
        if (!run->cancel)
            run->gate.Call([&] { cb.onEnd(); });
        registry.Remove(run);
    });
}

int RangeTargets(const std::string& start, const std::string& stop, std::vector<uint32_t>* targets)
{
    auto a = ParseIpv4(start), b = ParseIpv4(stop);
    if (!a || !b || *a > *b)
        return TQ_ERR_BAD_ARGUMENT;
    // Computed at 64 bits, because the full address range has 2^32 members and would wrap to 0.
    if (uint64_t(*b) - *a + 1 > 65536)
        return TQ_ERR_RANGE_TOO_LARGE;
    // Checking both ends is enough: loopback is one contiguous block.
    if (!DestinationAllowed(*a) || !DestinationAllowed(*b)) {
        ReportRefused("range search", DestinationAllowed(*a) ? *b : *a);
        return TQ_ERR_NOT_LOOPBACK;
    }
    targets->clear();
    // A 64-bit counter lets the loop end when stop is 255.255.255.255.
    for (uint64_t x = *a; x <= *b; ++x)
        targets->push_back(uint32_t(x));
    return 0;
}

} // namespace tqsdk
