#pragma once
// Every interval, time limit, retry count and rate unit of device communication, in one
// place. The program runs with the defaults below; tests shorten them through
// SetTimingForTesting before they start any work.

#include <cstdint>

struct Timing {
    // Worker pool.
    int workerThreads = 30;
    // How long stopping the pool waits for running jobs before it gives up on them.
    int poolStopJoinMs = 5000;

    // Blocking HTTP client, JSON requests.
    int httpConnectTimeoutMs = 10000;
    int httpTransferTimeoutMs = 60000;
    // Redirects followed per request (same scheme and host only).
    int httpMaxRedirects = 5;

    // Firmware upload.
    int uploadConnectTimeoutMs = 30000;
    int uploadTransferTimeoutMs = 360000;
    int uploadKeepAliveIdleSec = 1;
    int uploadKeepAliveIntervalSec = 1;
    // The upload rate cap is the caller's rate factor times this many bytes per second.
    std::int64_t uploadRateUnitBytes = 512 * 1024;
};

const Timing& GetTiming();
// Replaces the values for the rest of the process (tests only; call before any work).
void SetTimingForTesting(const Timing& timing);
