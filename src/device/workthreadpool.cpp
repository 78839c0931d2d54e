#include "device/workthreadpool.h"

#include "device/deviceinfo.h"
#include "device/timing.h"

#include <QMutex>

#include <algorithm>
#include <chrono>

// State shared by the pool and its threads. Threads keep it alive, so a thread that is
// still finishing a job after the pool gave up waiting never touches a freed pool.
struct WorkThread::Shared {
    std::mutex mutex;
    std::condition_variable wakeup;
    std::deque<WorkTask> normalTasks;
    std::deque<WorkTask> priorityTasks;
    bool stopping = false;
    // Threads that have left their loop; the pool waits on `exited` for them.
    std::condition_variable exited;
    std::vector<const WorkThread*> finished;

    // Waits for the next job; false once the pool is stopping.
    bool GetNextTask(WorkTask* task)
    {
        std::unique_lock<std::mutex> lock(mutex);
        wakeup.wait(lock, [this] { return stopping || !priorityTasks.empty() || !normalTasks.empty(); });
        if (stopping)
            return false;
        std::deque<WorkTask>& list = priorityTasks.empty() ? normalTasks : priorityTasks;
        *task = std::move(list.front());
        list.pop_front();
        return true;
    }
};

namespace {
// Threads that were still running a job when their pool gave up waiting. They are never
// deleted while running; keeping them here keeps them reachable.
QMutex g_orphanMutex;
std::vector<WorkThread*>& Orphans()
{
    static auto* orphans = new std::vector<WorkThread*>; // never destroyed, like its threads
    return *orphans;
}

std::mutex g_sinkMutex;
WorkThreadPool::TaskSink& Sink()
{
    static auto* sink = new WorkThreadPool::TaskSink; // never destroyed: pools may outlive statics
    return *sink;
}

void ReleaseDevice(DeviceInfo* device)
{
    if (device)
        device->Release();
}
} // namespace

WorkThread::WorkThread(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

WorkThread::~WorkThread() = default;

void WorkThread::run()
{
    WorkTask task;
    while (shared_->GetNextTask(&task)) {
        if (task.function)
            task.function(task.device);
        DeviceInfo* device = task.device;
        task = WorkTask();
        ReleaseDevice(device);
    }
    // Announced under the lock, so nothing of the shared state is touched after the pool
    // has seen it.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->finished.push_back(this);
    shared_->exited.notify_all();
}

WorkThreadPool::WorkThreadPool(int threadCount)
    : threadCount_(threadCount > 0 ? threadCount : 2 * QThread::idealThreadCount() + 2),
      shared_(std::make_shared<WorkThread::Shared>())
{
    threads_.reserve(std::size_t(threadCount_));
    for (int i = 0; i < threadCount_; ++i) {
        auto* t = new WorkThread(shared_);
        threads_.push_back(t);
        t->start(QThread::InheritPriority);
    }
}

WorkThreadPool::~WorkThreadPool() { Stop(); }

WorkThreadPool* WorkThreadPool::GetInstance()
{
    // The pool and its threads live to the end of the process; start-up creates it and
    // shut-down stops it.
    static WorkThreadPool* pool = new WorkThreadPool(GetTiming().workerThreads);
    return pool;
}

void WorkThreadPool::SetTaskSinkForTesting(TaskSink sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    Sink() = std::move(sink);
}

bool WorkThreadPool::AddTask(std::function<void(DeviceInfo*)> function, DeviceInfo* device, int priority)
{
    {
        std::unique_lock<std::mutex> lock(g_sinkMutex);
        if (Sink()) {
            TaskSink sink = Sink();
            lock.unlock();
            sink(WorkTask{std::move(function), device}, priority);
            return true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->stopping)
            return true;
        if (device)
            device->Retain();
        (priority == 1 ? shared_->priorityTasks : shared_->normalTasks).push_back({std::move(function), device});
    }
    shared_->wakeup.notify_one();
    return true;
}

int WorkThreadPool::QueuedCount() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return int(shared_->normalTasks.size() + shared_->priorityTasks.size());
}

bool WorkThreadPool::Stop()
{
    if (stopped_)
        return threads_.empty();
    stopped_ = true;
    std::deque<WorkTask> discarded;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
        discarded.swap(shared_->priorityTasks);
        for (WorkTask& t : shared_->normalTasks)
            discarded.push_back(std::move(t));
        shared_->normalTasks.clear();
    }
    shared_->wakeup.notify_all();
    for (WorkTask& t : discarded)
        ReleaseDevice(t.device);
    discarded.clear();

    // Wait (bounded) for every thread to leave its loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetTiming().poolStopJoinMs);
    std::vector<const WorkThread*> finished;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->exited.wait_until(lock, deadline, [this] { return shared_->finished.size() == threads_.size(); });
        finished = shared_->finished;
    }
    bool all = true;
    for (WorkThread* t : threads_) {
        if (std::find(finished.begin(), finished.end(), t) != finished.end()) {
            t->wait(); // it has left run(); the thread itself ends at once
            delete t;
        } else {
            all = false;
            QMutexLocker lock(&g_orphanMutex);
            Orphans().push_back(t);
        }
    }
    threads_.clear();
    return all;
}
