#pragma once
// The machinery behind the libraries' stop guarantees: a gate that every callback passes, a
// set of library threads that a release waits for, and a table of handles.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "TQCommon.h"
#include "trace.h"

namespace tqsdk {

// Callbacks of one run go through its gate. Close() shuts the gate and waits until every
// callback already inside has returned, except one running on the calling thread (a stop from
// inside a callback), so that after Close() returns no callback of the run runs.
class CallbackGate {
public:
    template <class F>
    bool Call(F&& f)
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (closed_)
                return false;
            inside_.push_back(std::this_thread::get_id());
        }
        Trace("callback", "delivered");
        f();
        {
            std::lock_guard<std::mutex> lock(m_);
            for (auto it = inside_.begin(); it != inside_.end(); ++it)
                if (*it == std::this_thread::get_id()) {
                    inside_.erase(it);
                    break;
                }
        }
        cv_.notify_all();
        return true;
    }
    // Shuts the gate; false when it was already shut.
    bool Close()
    {
        std::unique_lock<std::mutex> lock(m_);
        const bool was = closed_;
        closed_ = true;
        const auto self = std::this_thread::get_id();
        cv_.wait(lock, [&] {
            for (auto id : inside_)
                if (id != self)
                    return false;
            return true;
        });
        return !was;
    }
    bool IsClosed()
    {
        std::lock_guard<std::mutex> lock(m_);
        return closed_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool closed_ = false;
    std::vector<std::thread::id> inside_;
};

// Detached library threads, counted so that a release can wait until none is left.
class ThreadSet {
public:
    void Start(std::function<void()> body);
    // Waits until every thread started here has ended (a thread of this set calling it does not
    // wait for itself). Bounded: gives up after the given time and reports false.
    bool WaitIdle(int timeoutMs);
    static bool OnLibraryThread();

private:
    std::mutex m_;
    std::condition_variable cv_;
    int running_ = 0;
};

// The ranges of handle numbers, one per table of every library, so that no two tables'
// numbers can meet: a handle of one library handed to another's call (or one table's to
// another's) names nothing there, and the call fails instead of reaching another device.
// Each range holds 2^24 numbers.
enum HandleRange : int32_t {
    kNetSessionHandles = 0x01000000,
    kNetUpgradeHandles = 0x02000000,
    kNetPasswordSaveHandles = 0x03000000,
    kOnvifSearchHandles = 0x11000000,
    kOnvifSessionHandles = 0x12000000,
    kWrapperDeviceHandles = 0x21000000,
    kWrapperSearchHandles = 0x22000000,
    kWrapperActivateHandles = 0x23000000,
    kWrapperUpdateHandles = 0x24000000,
};
constexpr int32_t kHandleRangeSize = 0x01000000;

// Handles: numbers of the table's range, never 0, and not reused within a process until the
// range's 2^24 numbers have gone round.
template <class T>
class HandleTable {
public:
    explicit HandleTable(HandleRange range) : first_(range), next_(range) {}

    int32_t Add(std::shared_ptr<T> item)
    {
        std::lock_guard<std::mutex> lock(m_);
        int32_t h = next_++;
        if (next_ >= first_ + kHandleRangeSize)
            next_ = first_;
        items_[h] = std::move(item);
        return h;
    }
    std::shared_ptr<T> Find(int32_t h)
    {
        std::lock_guard<std::mutex> lock(m_);
        auto it = items_.find(h);
        return it == items_.end() ? nullptr : it->second;
    }
    std::shared_ptr<T> Take(int32_t h)
    {
        std::lock_guard<std::mutex> lock(m_);
        auto it = items_.find(h);
        if (it == items_.end())
            return nullptr;
        auto item = std::move(it->second);
        items_.erase(it);
        return item;
    }
    // The stop calls: takes the handle's item out and stops it, so the handle is unknown
    // from then on. TQ_OK when the handle was known, TQ_FAIL otherwise.
    int32_t TakeAndStop(int32_t h)
    {
        auto item = Take(h);
        if (!item)
            return TQ_FAIL;
        item->Stop();
        return TQ_OK;
    }
    // The same for the stop calls that also clear the caller's stored handle.
    int32_t TakeAndStop(int32_t* h)
    {
        if (!h)
            return TQ_FAIL;
        const int32_t taken = *h;
        *h = 0;
        return TakeAndStop(taken);
    }
    std::vector<std::shared_ptr<T>> TakeAll()
    {
        std::lock_guard<std::mutex> lock(m_);
        std::vector<std::shared_ptr<T>> all;
        for (auto& kv : items_)
            all.push_back(std::move(kv.second));
        items_.clear();
        return all;
    }

private:
    std::mutex m_;
    std::map<int32_t, std::shared_ptr<T>> items_;
    const int32_t first_;
    int32_t next_;
};

} // namespace tqsdk
