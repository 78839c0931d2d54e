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
    // The second program's asynchronous requests: one that has not ended this long after it
    // was made fails, however the device answers (silent, a byte at a time, headers without
    // end), so no device can hold its operation for ever.
    int asyncHttpTimeoutMs = 60000;

    // A device holds one session at a time: an operation that waits in the device's line
    // for its session slot waits this long at most (holding no thread), then fails without a
    // session of its own.
    int sessionWaitMs = 900000;

    // Firmware upload.
    int uploadConnectTimeoutMs = 30000;
    int uploadTransferTimeoutMs = 360000;
    int uploadKeepAliveIdleSec = 1;
    int uploadKeepAliveIntervalSec = 1;
    // The upload rate cap is the caller's rate factor times this many bytes per second.
    std::int64_t uploadRateUnitBytes = 512 * 1024;

    // Manual upgrade: how often the upload scheduler starts waiting devices.
    int upgradeDrainMs = 500;
    // The verification of upgraded devices counts in seconds of this many milliseconds
    // (tests shorten it; the clock of clock.h should then run as fast).
    int upgradeSecondMs = 1000;
    // After its upload a device is left alone while it reboots ...
    int upgradeHoldSecs = 115;
    // ... and must be found again with a new version within this time of its upload.
    int upgradeBudgetSecs = 300;
    // Pause between the end of one search pass and the start of the next.
    int upgradeCycleSecs = 5;
    // Interval of the status tick of a device being waited for.
    int upgradeTickSecs = 1;
    // A search pass waits for each run's end mark at most the run's time-out plus this.
    int upgradeSearchGraceMs = 1000;

    // Automatic upgrade: the wait between a finished upload and the first search for the
    // device, the time each search collects replies, and how many further searches follow
    // one that missed the device (the SDK wrapper's and the native search's).
    int autoUpgradeSearchWaitMs = 10000;
    int autoUpgradeSearchMs = 3000;
    int autoUpgradeSearchRetries = 60;
    int autoUpgradeNativeSearchRetries = 30;
};

// The values in force, as a copy: what an end left to the pool (a logout nobody waits for)
// may still read them while a test sets new ones for its next case.
Timing GetTiming();
// Replaces the values for the rest of the process (tests only; call before the work that is
// to run with them).
void SetTimingForTesting(const Timing& timing);
