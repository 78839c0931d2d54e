#pragma once
// One run of an operation over a list of devices, as every page that runs operations keeps
// it: the run list (the devices of the current or last run), the pending list (those whose
// end has not been reported yet), whether the run is in progress, and which run it is.
//
// - Holds: every device of the run list is held (DeviceInfo::Retain) until the lists are
//   emptied, so a search that replaces the device list cannot free one while the page still
//   reads it.
// - Reports: OnTaskFinished may be called on any thread. Every report names the run that
//   queued its operation (DeviceReport::run); only a report of the current run counts (the run
//   is in progress, the report names it, the device runs one of the run's operations and is
//   still pending); the report that empties the pending list posts the completion event,
//   which names the run, to the owner. The row refresh always runs on the owner's thread.
// - Stale runs: a completion event of an earlier run, or one that arrives after the run
//   ended another way (the owner's timer), changes nothing (Complete returns false).
// - Runs in progress are counted process-wide, so that nothing retires the devices of a
//   run that is still going (the periodic search refresh waits for RunsInProgress() == 0).
//
// - Statuses: the run keeps, per device, the status of the last report about one of its
//   status operations (or the one its page marked), over every run of the page: what the
//   page's status column shows. The device keeps only the status of its operation in
//   progress.
//
// Threads: Take, Clear, Start, Complete and End run on the owner's (GUI) thread;
// OnTaskFinished and the readers on any thread. One mutex guards the lists and the state;
// it is held only around list operations, never while a row is refreshed or an event sent.

#include "device/devicehooks.h"

#include <QEvent>
#include <QHash>
#include <QList>
#include <QPointer>
#include <mutex>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class DeviceInfo;
class DevicePage;
class QObject;
struct DeviceReport;

// The statuses a page keeps per device, those its table's status column shows. Any thread.
class DeviceStatuses {
public:
    // -1 for a device that has none.
    int Of(const DeviceInfo* device) const;
    void Set(const DeviceInfo* device, int status);
    // The run's mark (queued): what the device showed before is kept until its next mark.
    void Mark(const DeviceInfo* device, int status);
    // What the device showed before its last mark comes back (none: nothing).
    void Restore(const DeviceInfo* device);
    // Every status goes (a reload of the page's table shows them blank).
    void Clear();

private:
    mutable std::mutex mutex_;
    QHash<quint64, int> statuses_; // by DeviceInfo::Serial, so a freed device's address is not mistaken
    QHash<quint64, int> beforeMark_;
};

// Where the reports of the operations a page queues go (OperationOrder::reportTo): the orders
// of one run share the run's link (LinkFor), and every run's link is cut with the page's. The
// page cuts it first thing when it goes (StopAll), so that no later report, of an operation
// queued or running, reaches it. GUI thread.
class ReportedDevices {
public:
    explicit ReportedDevices(DevicePage* page) : link_(std::make_shared<ReportLink>(page)) {}
    ~ReportedDevices() { StopAll(); }
    ReportedDevices(const ReportedDevices&) = delete;
    ReportedDevices& operator=(const ReportedDevices&) = delete;
    // The link of the page's run number `run`: its reports name that run.
    std::shared_ptr<ReportLink> LinkFor(quint64 run) const { return link_->ForRun(run); }
    void StopAll() { link_->Clear(); }

private:
    const std::shared_ptr<ReportLink> link_;
};

// The completion event of one run; it names the run, so that a late one changes nothing.
class BatchDoneEvent : public QEvent {
public:
    BatchDoneEvent(int type, quint64 run) : QEvent(QEvent::Type(type)), run(run) {}
    quint64 run;
};

class BatchRun {
public:
    // Refreshes a device's row. Called on the owner's thread only.
    using RowRefresh = std::function<void(DeviceInfo* device)>;

    // owner: receives the completion event (of type completionEvent) and the row refreshes.
    // operations: the operations the run queues; a report of a device busy with another
    // operation is not about this run. Empty: every report counts.
    // statusOperations: the operations whose reported statuses the run keeps (Statuses).
    BatchRun(QObject* owner, int completionEvent, std::vector<int> operations, RowRefresh refreshRow,
             std::vector<int> statusOperations = {});
    // Lets go of the devices; a run still in progress stops counting.
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // Empties both lists and lets go of their devices. A run in progress stays in progress
    // (only its owner ends it). Owner's thread.
    void Clear();
    // The devices of the next run: both lists := devices (in this order), each device held
    // until the next Clear. Whatever the lists held before is let go. Owner's thread.
    void Take(const QList<DeviceInfo*>& devices);
    // The run of the devices taken is in progress from now on: a new run number; reports
    // count. Returns the pending devices, in order. Owner's thread.
    QList<DeviceInfo*> Start();
    // A device reports (any thread): finished drops it from the pending list when the
    // report is about the current run; the report that empties the list posts the
    // completion event. A status operation's status is kept (an undone one's puts back what
    // the row showed before its mark). The device's row is refreshed
    // on the owner's thread either way.
    void OnTaskFinished(DeviceInfo* device, const DeviceReport& report);
    // The owner received its completion event: true when it ends the run in progress (it
    // is then over), false for a stale one (an earlier run's, or the run already ended).
    // An event that is not a BatchDoneEvent ends the run in progress. Owner's thread.
    bool Complete(const QEvent* event);
    // Ends the run in progress (the owner's timer found no device busy); false when none
    // was in progress. Owner's thread.
    bool End();

    bool IsRunning() const;
    QList<DeviceInfo*> RunList() const;
    QList<DeviceInfo*> PendingList() const;
    // A device of the run list is busy (its session is open, or it is in its automatic
    // upgrade chain), or a device still to report has its session slot held or waited for
    // (its operation may wait in the device's line behind another run's).
    bool AnyBusy() const;
    // The number of the current (or last) run; 0 before the first.
    quint64 RunNumber() const;
    DeviceStatuses& Statuses() { return statuses_; }
    const DeviceStatuses& Statuses() const { return statuses_; }

    // Runs in progress in the whole process, over every page.
    static int RunsInProgress();

private:
    bool RunsOperation(int op) const;
    void ReleaseAll(); // mutex held
    void Refresh(DeviceInfo* device);

    QObject* const owner_; // owns this run
    const int completionEvent_;
    const std::vector<int> operations_;
    const RowRefresh refreshRow_;
    const std::vector<int> statusOperations_;
    DeviceStatuses statuses_;

    mutable std::mutex mutex_; // a standard mutex: the race checker sees every hand-over
    QList<DeviceInfo*> runList_;     // guarded by mutex_; each held
    QList<DeviceInfo*> pendingList_; // guarded by mutex_; a subset of the run list
    bool running_ = false;           // guarded by mutex_
    quint64 run_ = 0;                // guarded by mutex_; counts the runs
    QHash<quint64, quint64> lastRunOf_; // guarded by mutex_; by DeviceInfo::Serial, the last run that took it

    static std::atomic<int> inProgress_;
};
