#pragma once
// The post-upgrade verifier over test devices, as the verifier suites of both programs
// drive it: the page it tells, what each device is told, and a run of records.

#include "core/program.h"
#include "device/clock.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/devicestatus.h"
#include "device/events.h"
#include "simfarm.h"
#include "testenv.h"
#include "upgrade/upgraderesultchecker.h"
#include "upgrade/upgraderunvariant.h"
#include "upgradefixture.h"

#include <QHash>

#include <QCoreApplication>
#include <QEvent>
#include <QList>

#include <memory>
#include <vector>

namespace verifierfixture {

using namespace upgradefixture;

// Where a run's device i (from 0) is listed, and so where its own answers come from.
inline QString DeviceAddress(int i) { return QStringLiteral("127.80.0.%1").arg(i + 1); }

class DeviceWatch;

// Receives event 1029 and the verifier's row refreshes.
class PageCatcher : public QObject, public UpgradeProgressView {
public:
    int done = 0;
    QList<DeviceInfo*> refreshed;
    QHash<const DeviceInfo*, int> statuses; // the last status each device's row was given
    QList<DeviceWatch*> watches;
    int StatusOf(const DeviceInfo* device) const { return statuses.value(device, -1); }
    bool event(QEvent* e) override
    {
        if (int(e->type()) == EventUpgradeVerified) {
            ++done;
            return true;
        }
        return QObject::event(e);
    }
    void OnUpgradeProgress(DeviceInfo* device, int status) override;
};

// What a device's upgrade row shows of the verification, refresh by refresh (the ticks
// counted apart), its two signals, and the upgrade events it is posted (the verifier posts
// none: it writes the row itself).
class DeviceWatch : public QObject {
public:
    explicit DeviceWatch(DeviceInfo* d) : device(d)
    {
        d->installEventFilter(this);
        QObject::connect(d, &DeviceInfo::uploadFinished, this, [this] { ++uploadFinished; });
        QObject::connect(d, &DeviceInfo::upgradeFinished, this, [this] {
            if (++upgradeFinished == 1)
                upgradeFinishedAtMs = ClockNowMs();
        });
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (int(e->type()) == EventUpgradeProgress)
            ++events;
        return false;
    }
    void Shown(int status)
    {
        if (status == Status::WaitingForDevice)
            ++ticks;
        else
            shown.append(status);
        if (status == Status::NotBackAfterUpgrade)
            notBackAtMs = ClockNowMs();
    }
    DeviceInfo* device;
    QList<int> shown;
    int ticks = 0;
    int events = 0;
    int uploadFinished = 0;
    int upgradeFinished = 0;
    qint64 upgradeFinishedAtMs = 0;
    qint64 notBackAtMs = 0;
};

inline void PageCatcher::OnUpgradeProgress(DeviceInfo* device, int status)
{
    refreshed.append(device);
    statuses.insert(device, status);
    for (DeviceWatch* w : watches) {
        if (w->device == device)
            w->Shown(status);
    }
}

// One run of the verifier over test devices.
struct Run {
    PageCatcher page;
    std::shared_ptr<UpgradeResultChecker> verifier;
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    std::vector<std::unique_ptr<DeviceWatch>> watches;
    SearchWorker::RecordList records;

    explicit Run(int count)
    {
        verifier = std::make_shared<UpgradeResultChecker>(&page, &page);
        for (int i = 0; i < count; ++i) {
            devices.push_back(std::make_unique<DeviceInfo>());
            DeviceInfo* d = devices.back().get();
            SetRecord(d, DeviceAddress(i), QStringLiteral("AA:BB:CC:00:00:%1").arg(i + 10),
                      QStringLiteral("V1.0.0.1"));
            d->currentOp = OpUpgrade;
            watches.push_back(std::make_unique<DeviceWatch>(d));
            page.watches.append(watches.back().get());
            auto record = std::make_shared<SearchWorker::Record>(d);
            record->queuedSecs = ClockNowSecs();
            record->verifier = verifier;
            // What the device itself reported as its upload started: the version it is listed with.
            record->VersionAtStart(QStringLiteral("V1.0.0.1"));
            d->upgradeUpload.record = record;
            records.append(record);
        }
        verifier->Clear();
        verifier->SetRecords(records);
    }
    ~Run()
    {
        verifier->Shutdown();
        for (auto& d : devices) {
            d->upgradeUpload = UpgradeUpload();
        }
    }
    std::shared_ptr<SearchWorker::Record> Record(int i) const { return records[i]; }
    DeviceWatch& Watch(int i) { return *watches[std::size_t(i)]; }
};

inline bool WaitState(const std::shared_ptr<SearchWorker::Record>& r, UpgradeCheckState state, int ms = 10000)
{
    return testenv::WaitFor([&] { return r->state == state; }, ms);
}

// This program matches each record at most once per pass, to the last record heard for its
// MAC, and takes that whole record.
inline bool MatchesOncePerMac()
{
    const UpgradeRunVariant* v = ProgramPart<UpgradeRunVariant>();
    return v && v->MakeSearchResultStore()->Matching() == SearchMatching::OncePerMac;
}

} // namespace verifierfixture
