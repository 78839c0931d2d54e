#pragma once
// Time-outs for suites that talk to simulated devices: a bound against a device that never
// answers, not a measure of speed. Long enough for TLS handshakes in sanitizer builds and for
// a simulator whose one event loop waits its turn on a machine busy with other suites: a
// request that runs out of time reads as the device's failure, so a bound near what a busy
// machine takes fails healthy devices.

#include "device/timing.h"

#include <QByteArray>
#include <QtGlobal>

namespace testenv {

inline void UseDeviceTestTimeouts(int workerThreads = Timing().workerThreads)
{
    Timing t;
    t.workerThreads = workerThreads;
    t.httpConnectTimeoutMs = 20000;
    t.httpTransferTimeoutMs = 30000;
    SetTimingForTesting(t);
    qputenv("TQSDK_HTTP_TIMEOUT_MS", "20000");
    qputenv("TQSDK_NATIVE_TIMEOUT_MS", "10000");
}

} // namespace testenv
