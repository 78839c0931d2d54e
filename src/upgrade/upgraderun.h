#pragma once
// The manual upgrade runs of one page. The run owns what a run is made of: the firmware
// pack, the program's upload scheduler, the post-upgrade verifier and the devices'
// verification records. A run makes each device its upload (the pack and its record,
// UpgradeUpload), which the page puts into the device's order, and queues the devices
// through the scheduler; each device's
// upload reports to its record, and the verifier writes each record's outcome on the
// device's row. The run is over when the verifier has saved the records (event 1029 to the
// page).
//
// Threads: GUI thread.

#include "device/devicehooks.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class DeviceInfo;
class QObject;
class UpgradePackParser;
class UpgradeProgressView;
class UpgradeResultChecker;
class UpgradeScheduler;

class UpgradeRun {
public:
    // page: gets event 1029 when a run's records are saved; view: the rows the verifier
    // refreshes. The scheduler is the program's (none: no run starts).
    UpgradeRun(QObject* page, UpgradeProgressView* view, int protocol);
    // Ends the checks of a run still going (its records are failed and saved), then stops
    // the scheduler's threads.
    ~UpgradeRun();
    UpgradeRun(const UpgradeRun&) = delete;
    UpgradeRun& operator=(const UpgradeRun&) = delete;

    // A scheduler to start runs with.
    bool CanStart() const { return scheduler_ != nullptr; }
    // A run is under way: its records are held until the verifier has saved them.
    bool Going() const;
    // Prepares a run over the devices, in this order, with the loaded pack: the upload of
    // each device (the pack, its own verification record and the run's version read), in the
    // same order, for the page to put into the device's order.
    QList<UpgradeUpload> Prepare(std::shared_ptr<const UpgradePackParser> pack, const QList<DeviceInfo*>& devices);
    // Starts the run prepared last over the same devices: their records go to the verifier,
    // and each device's job (startOf: the page's order for the device) is queued by the
    // scheduler.
    void Start(const QList<DeviceInfo*>& devices,
               const std::function<std::function<void(DeviceInfo*)>(DeviceInfo*)>& startOf);
    // The page was left: every check stops, the records are failed and saved.
    void Stop();
    // The current protocol changed: the scheduler's number of uploads at a time follows.
    void ProtocolChanged(int protocol);
    // Where the records went when the day's workbook could not take them (once).
    QString TakeSaveProblem();

    // The pack of the current (or last) run; null before the first.
    std::shared_ptr<const DeviceFirmwarePack> Pack() const;
    const std::shared_ptr<UpgradeResultChecker>& Verifier() const { return verifier_; }
    UpgradeScheduler* Scheduler() const { return scheduler_.get(); }

private:
    std::shared_ptr<const UpgradePackParser> pack_;
    std::unique_ptr<UpgradeScheduler> scheduler_;
    std::shared_ptr<UpgradeResultChecker> verifier_;
    QList<std::shared_ptr<DeviceUpgradeRecord>> prepared_; // the records of the run prepared last
};
