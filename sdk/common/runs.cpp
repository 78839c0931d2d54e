/*
 * Counts detached threads so that a release can wait for them, and flags each one so that a wait
 * made from inside it leaves itself out.
 */
#include "runs.h"

#include <chrono>

namespace tqsdk {
namespace {
thread_local bool t_libraryThread = false;
}

void ThreadSet::Start(std::function<void()> body)
{
    {
        // Counted before the thread exists, so a WaitIdle straight after Start cannot find zero.
        std::lock_guard<std::mutex> lock(m_);
        ++running_;
    }
    std::thread([this, body = std::move(body)] {
        t_libraryThread = true;
        body();
        std::lock_guard<std::mutex> lock(m_);
        --running_;
        cv_.notify_all();
    }).detach();
}

bool ThreadSet::WaitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_);
    const int self = t_libraryThread ? 1 : 0;
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return running_ <= self; });
}

bool ThreadSet::OnLibraryThread() { return t_libraryThread; }

} // namespace tqsdk
