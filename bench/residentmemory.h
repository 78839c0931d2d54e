#pragma once
// The process's resident memory, read now or sampled while a phase runs.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace bench {

inline std::int64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return std::int64_t(resident) * sysconf(_SC_PAGESIZE);
}

// Samples the resident memory on a thread of its own until stopped; keeps the peak.
class RssSampler {
public:
    RssSampler()
        : thread_([this] {
              while (!stop_.load()) {
                  const std::int64_t now = ResidentBytes();
                  std::int64_t seen = peak_.load();
                  while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~RssSampler() { Stop(); }
    RssSampler(const RssSampler&) = delete;
    RssSampler& operator=(const RssSampler&) = delete;
    std::int64_t Stop()
    {
        if (!stop_.exchange(true))
            thread_.join();
        return peak_.load();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> peak_{0};
    std::thread thread_;
};

} // namespace bench
