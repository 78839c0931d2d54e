/*
 * Reads the time through one replaceable atomic function pointer, with the system clock when it is
 * null.
 */
#include "device/clock.h"

#include <atomic>

namespace {
std::atomic<ClockSource> g_source{nullptr};
}

qint64 ClockNowMs()
{
    const ClockSource source = g_source.load();
    return source ? source() : QDateTime::currentMSecsSinceEpoch();
}

qint64 ClockNowSecs()
{
    const qint64 ms = ClockNowMs();
    // Rounds down before the epoch too: -1500 ms gives -2.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

QDateTime ClockNowLocal() { return QDateTime::fromMSecsSinceEpoch(ClockNowMs()); }

void SetClockForTesting(ClockSource nowMs) { g_source.store(nowMs); }
