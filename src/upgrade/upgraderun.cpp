#include "upgrade/upgraderun.h"

#include "core/program.h"
#include "device/clock.h"
#include "device/deviceinfo.h"
#include "device/transportrules.h"
#include "device/upgradeevidence.h"
#include "device/versionread.h"
#include "upgrade/upgradepackparser.h"
#include "upgrade/upgraderesultchecker.h"
#include "upgrade/upgraderunvariant.h"
#include "upgrade/upgradescheduler.h"

UpgradeRun::UpgradeRun(QObject* page, UpgradeProgressView* view, int protocol)
{
    if (const UpgradeRunVariant* variant = ProgramPart<UpgradeRunVariant>())
        scheduler_ = variant->MakeUpgradeScheduler();
    verifier_ = std::make_shared<UpgradeResultChecker>(page, view);
    if (scheduler_) {
        scheduler_->PageBuilt(protocol);
        scheduler_->SetVerifier(verifier_);
    }
}

UpgradeRun::~UpgradeRun()
{
    // The checks end while the page can still be told; the records are saved. Then the
    // scheduler brings its devices home and joins its threads, and lets the verifier go.
    verifier_->Shutdown();
    verifier_.reset();
    scheduler_.reset();
    pack_.reset();
}

bool UpgradeRun::Going() const { return verifier_->HoldsRecords(); }

QList<UpgradeUpload> UpgradeRun::Prepare(std::shared_ptr<const UpgradePackParser> pack,
                                         const QList<DeviceInfo*>& devices)
{
    prepared_.clear();
    QList<UpgradeUpload> uploads;
    if (!scheduler_ || !pack)
        return uploads;
    pack_ = std::move(pack);
    const qint64 queued = ClockNowSecs();
    // The version the pack states it brings, the only one that is new where it states one.
    const QString packVersion = PackStatedVersion(pack_->Header());
    // Over the HTTP interface the devices are asked for their versions before the upgrade
    // with one probe for all of them, sent now: no upload waits for more than what is left
    // of its window.
    std::shared_ptr<VersionRead> versionRead;
    if (CurrentTasksUseHttp())
        versionRead = StartVersionRead(devices);
    for (DeviceInfo* d : devices) {
        auto record = std::make_shared<SearchWorker::Record>(d);
        record->queuedSecs = queued;
        record->verifier = verifier_;
        record->packVersion = packVersion;
        // The device's upload sends this run's pack and reports to its record.
        uploads.append(UpgradeUpload{pack_->Path(), pack_, record, versionRead});
        prepared_.append(record);
    }
    return uploads;
}

void UpgradeRun::Start(const QList<DeviceInfo*>& devices,
                       const std::function<std::function<void(DeviceInfo*)>(DeviceInfo*)>& startOf)
{
    if (!scheduler_ || prepared_.size() != devices.size())
        return;
    SearchWorker::RecordList records;
    for (const std::shared_ptr<DeviceUpgradeRecord>& r : prepared_)
        records.append(std::static_pointer_cast<SearchWorker::Record>(r));
    prepared_.clear();
    QList<UpgradeTask> tasks;
    for (DeviceInfo* d : devices)
        tasks.append(UpgradeTask{d, startOf(d)});
    // A run before this one is over by now (Going); its records are saved before these.
    verifier_->SetRecords(records);
    scheduler_->StartRun(tasks);
}

void UpgradeRun::Stop() { verifier_->StopAll(); }

void UpgradeRun::ProtocolChanged(int protocol)
{
    if (scheduler_)
        scheduler_->ProtocolChanged(protocol);
}

QString UpgradeRun::TakeSaveProblem() { return verifier_->TakeSaveProblem(); }

std::shared_ptr<const DeviceFirmwarePack> UpgradeRun::Pack() const { return pack_; }
