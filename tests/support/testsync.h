#pragma once
// Synchronisation for tests that hold worker threads at a point until the test lets them go.

#include <condition_variable>
#include <mutex>

namespace testenv {

// A gate threads wait at until the test opens it; once open it stays open.
class Gate {
public:
    void Open()
    {
        std::lock_guard<std::mutex> l(m_);
        open_ = true;
        cv_.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

} // namespace testenv
