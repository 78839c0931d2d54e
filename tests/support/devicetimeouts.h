#pragma once
// Time-outs for suites that talk to simulated devices: bounded, and long enough for TLS
// handshakes on a busy machine in sanitizer builds.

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
    qputenv("TQSDK_HTTP_TIMEOUT_MS", "8000");
    qputenv("TQSDK_NATIVE_TIMEOUT_MS", "4000");
}

} // namespace testenv
