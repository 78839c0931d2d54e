#pragma once
// How the manual upgrade page starts a run: each program paces its uploads its own way
// (UpgradeVariant::MakeUpgradeScheduler). GUI thread.

#include <QList>

#include <functional>
#include <memory>

class DeviceInfo;
class UpgradeResultChecker;

// One queued start: the device and the job that starts its operation with the order the page
// made for it (DeviceInfo::QueuedStart, whose place in the device's line is taken as the page
// queues the run). The scheduler hands it to the worker pool in the device's turn among the
// run's uploads.
struct UpgradeTask {
    DeviceInfo* device = nullptr;
    std::function<void(DeviceInfo*)> starter;
};

class UpgradeScheduler {
public:
    virtual ~UpgradeScheduler() = default;
    // The page is built while this protocol is current.
    virtual void PageBuilt(int protocol) = 0;
    // Starts a run over the tasks, in the page's order: each device's job is queued in its
    // turn.
    virtual void StartRun(const QList<UpgradeTask>& tasks) = 0;
    // The current protocol changed (notice 1017): the number of uploads at a time follows.
    virtual void ProtocolChanged(int protocol) = 0;
    // The most devices that upgrade at once now.
    virtual int UploadLimit() const = 0;
    // The page's verifier; the scheduler keeps it alive as long as itself, so the verifier
    // is destroyed after every thread of the scheduler has stopped.
    virtual void SetVerifier(std::shared_ptr<UpgradeResultChecker> verifier) = 0;
};
