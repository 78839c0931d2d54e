#include "device/timing.h"

namespace {
Timing& Current()
{
    static Timing timing;
    return timing;
}
} // namespace

const Timing& GetTiming() { return Current(); }

void SetTimingForTesting(const Timing& timing) { Current() = timing; }
