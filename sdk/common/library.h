#pragma once
// State every library keeps: whether it is started, its threads and its runs.
#include <atomic>

#include "search.h"

namespace tqsdk {

struct Library {
    std::atomic<bool> initialised{false};
    ThreadSet threads;
    RunRegistry runs;
    // Stops every run and waits (bounded) for the library's threads to end.
    void Shutdown()
    {
        runs.StopAll();
        threads.WaitIdle(10000);
    }
};

} // namespace tqsdk
