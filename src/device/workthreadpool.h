#pragma once
// The worker pool that runs every device job: a page's starter for each checked device,
// and the operation task that follows once the session is open. Jobs wait in two
// first-in-first-out lists; a priority job runs before every normal one. A job queued
// while every thread is busy runs as soon as one comes free. The pool holds each job's
// device from AddTask until the job has run or been discarded.

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class DeviceInfo;
class WorkThreadPool;

struct WorkTask {
    std::function<void(DeviceInfo*)> function;
    DeviceInfo* device = nullptr;
};

class WorkThread : public QThread {
    Q_OBJECT
public:
    struct Shared;
    explicit WorkThread(std::shared_ptr<Shared> shared);
    ~WorkThread() override;

protected:
    void run() override;

private:
    std::shared_ptr<Shared> shared_;
};

class WorkThreadPool {
public:
    // threadCount 0: twice the ideal thread count plus 2.
    explicit WorkThreadPool(int threadCount);
    // Stops the pool (if not yet stopped).
    ~WorkThreadPool();
    WorkThreadPool(const WorkThreadPool&) = delete;
    WorkThreadPool& operator=(const WorkThreadPool&) = delete;

    // The process-wide pool with Timing::workerThreads threads, created on the first call
    // (start-up, on the GUI thread).
    static WorkThreadPool* GetInstance();

    // Queues a job (priority 1 before every priority 0 job). Any thread. Returns true;
    // after Stop the job is dropped.
    bool AddTask(std::function<void(DeviceInfo*)> function, DeviceInfo* device, int priority);

    // Stops the pool: no new jobs, queued jobs discarded (never run), then waits up to
    // Timing::poolStopJoinMs for running jobs to end. True when every thread has ended.
    // A thread still running its job after the bound is left to finish on its own.
    bool Stop();

    // Hands every job given to AddTask (of any pool) to `sink` instead of queuing it, so a
    // test can see what a page queues without running it. An empty sink restores queuing.
    // Tests only; set it before any work.
    using TaskSink = std::function<void(WorkTask task, int priority)>;
    static void SetTaskSinkForTesting(TaskSink sink);

    int ThreadCount() const { return threadCount_; }
    // Jobs waiting (tests and diagnostics).
    int QueuedCount() const;

private:
    int threadCount_;
    std::shared_ptr<WorkThread::Shared> shared_;
    std::vector<WorkThread*> threads_;
    bool stopped_ = false;
};
