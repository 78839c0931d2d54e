/*
 * Keeps one process-wide Timing, built with its defaults on first use and copied in or out under
 * one mutex.
 */
#include "device/timing.h"

#include <mutex>

namespace {
std::mutex g_timingMutex;
Timing& Current()
{
    static Timing timing;
    return timing;
}
} // namespace

Timing GetTiming()
{
    std::lock_guard<std::mutex> lock(g_timingMutex);
    return Current();
}

void SetTimingForTesting(const Timing& timing)
{
    std::lock_guard<std::mutex> lock(g_timingMutex);
    Current() = timing;
}
