#include "batch/batchrun.h"

#include "device/devicehooks.h"
#include "device/deviceinfo.h"
#include "device/events.h"


#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <iterator>

std::atomic<int> BatchRun::inProgress_{0};

int DeviceStatuses::Of(const DeviceInfo* device) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return device ? statuses_.value(device->Serial(), -1) : -1;
}

void DeviceStatuses::Set(const DeviceInfo* device, int status)
{
    if (!device)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.insert(device->Serial(), status);
}

void DeviceStatuses::Mark(const DeviceInfo* device, int status)
{
    if (!device)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    beforeMark_.insert(device->Serial(), statuses_.value(device->Serial(), -1));
    statuses_.insert(device->Serial(), status);
}

void DeviceStatuses::Restore(const DeviceInfo* device)
{
    if (!device)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.insert(device->Serial(), beforeMark_.value(device->Serial(), -1));
}

void DeviceStatuses::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.clear();
    beforeMark_.clear();
}

BatchRun::BatchRun(QObject* owner, int completionEvent, std::vector<int> operations, RowRefresh refreshRow,
                   std::vector<int> statusOperations)
    : owner_(owner), completionEvent_(completionEvent), operations_(std::move(operations)),
      refreshRow_(std::move(refreshRow)), statusOperations_(std::move(statusOperations))
{
}

BatchRun::~BatchRun()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) {
        running_ = false;
        inProgress_.fetch_sub(1);
    }
    ReleaseAll();
}

void BatchRun::ReleaseAll()
{
    for (DeviceInfo* d : runList_)
        d->Release();
    runList_.clear();
    pendingList_.clear();
}

void BatchRun::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ReleaseAll();
}

void BatchRun::Take(const QList<DeviceInfo*>& devices)
{
    // Held before the old ones are let go: a device of both runs is never without a hold.
    for (DeviceInfo* d : devices)
        d->Retain();
    std::lock_guard<std::mutex> lock(mutex_);
    ReleaseAll();
    runList_ = devices;
    pendingList_ = devices;
}

QList<DeviceInfo*> BatchRun::Start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) {
        running_ = true;
        inProgress_.fetch_add(1);
    }
    ++run_;
    for (const DeviceInfo* d : pendingList_)
        lastRunOf_.insert(d->Serial(), run_);
    return pendingList_;
}

bool BatchRun::RunsOperation(int op) const
{
    if (operations_.empty())
        return true;
    return std::find(operations_.begin(), operations_.end(), op) != operations_.end();
}

void BatchRun::OnTaskFinished(DeviceInfo* device, const DeviceReport& report)
{
    if (!device)
        return;
    bool emptied = false;
    quint64 run = 0;
    bool keepStatus = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A report of an earlier run of the page shows on its device's row only until a later
        // run of the page has taken the device: the row then waits for that run's own.
        keepStatus = report.run == 0 || report.run >= lastRunOf_.value(device->Serial(), 0);
        // Only a report of the current run counts: a device left pending by an earlier run,
        // or busy with another page's operation, changes nothing here.
        if (report.finished && running_ && report.run == run_ && RunsOperation(report.op)
            && pendingList_.removeOne(device)) {
            emptied = pendingList_.isEmpty();
            run = run_;
        }
    }
    // Kept as the report is made, so the row shows the statuses in the order they arose.
    if (keepStatus
        && std::find(statusOperations_.begin(), statusOperations_.end(), report.op) != statusOperations_.end()) {
        if (report.undone)
            statuses_.Restore(device);
        else
            statuses_.Set(device, report.status);
    }
    if (QThread::currentThread() == owner_->thread()) {
        Refresh(device);
    } else {
        // The table belongs to the owner's thread: the refresh is handed over, never made here.
        QPointer<QObject> owner(owner_);
        QPointer<DeviceInfo> d(device);
        const RowRefresh refresh = refreshRow_;
        QueueCall(owner_, [owner, d, refresh] {
            if (owner && d && refresh)
                refresh(d);
        }, Qt::QueuedConnection);
    }
    if (emptied)
        PostDeviceEvent(owner_, new BatchDoneEvent(completionEvent_, run));
}

void BatchRun::Refresh(DeviceInfo* device)
{
    if (refreshRow_)
        refreshRow_(device);
}

bool BatchRun::Complete(const QEvent* event)
{
    const auto* done = dynamic_cast<const BatchDoneEvent*>(event);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || (done && done->run != run_))
        return false;
    running_ = false;
    inProgress_.fetch_sub(1);
    return true;
}

bool BatchRun::End()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_)
        return false;
    running_ = false;
    inProgress_.fetch_sub(1);
    return true;
}

bool BatchRun::IsRunning() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

QList<DeviceInfo*> BatchRun::RunList() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return runList_;
}

QList<DeviceInfo*> BatchRun::PendingList() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pendingList_;
}

bool BatchRun::AnyBusy() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const DeviceInfo* d : runList_)
        if (d->IsBusyForPage())
            return true;
    // A device still to report whose slot is held or waited for: its operation has not ended
    // (it may wait in line behind another run's).
    for (const DeviceInfo* d : pendingList_)
        if (d->SessionSlotWanted())
            return true;
    return false;
}

quint64 BatchRun::RunNumber() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return run_;
}

int BatchRun::RunsInProgress() { return inProgress_.load(); }


