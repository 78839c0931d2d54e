#pragma once
// The post-upgrade verifier over test devices, as the verifier suites of both programs
// drive it: the page it tells, what each device is told, and a run of records.

#include "core/program.h"
#include "device/clock.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/events.h"
#include "testenv.h"
#include "upgrade/upgraderesultchecker.h"
#include "upgrade/upgraderunvariant.h"
#include "upgradefixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>

#include <memory>
#include <vector>

namespace verifierfixture {

using namespace upgradefixture;

// Receives event 1029.
class PageCatcher : public QObject, public UpgradeProgressView {
public:
    int done = 0;
    QList<DeviceInfo*> refreshed;
    bool event(QEvent* e) override
    {
        if (int(e->type()) == EventUpgradeVerified) {
            ++done;
            return true;
        }
        return QObject::event(e);
    }
    void OnUpgradeProgress(DeviceInfo* device) override { refreshed.append(device); }
};

// What a device is told: upgrade event codes (ticks counted apart) and its two signals.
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
        if (int(e->type()) == EventUpgradeProgress) {
            const int code = static_cast<QUpgradeEvent*>(e)->code;
            if (code == UpgradeVerifyTick)
                ++ticks;
            else
                codes.append(code);
            if (code == UpgradeNotBack)
                notBackAtMs = ClockNowMs();
        }
        return false;
    }
    DeviceInfo* device;
    QList<int> codes;
    int ticks = 0;
    int uploadFinished = 0;
    int upgradeFinished = 0;
    qint64 upgradeFinishedAtMs = 0;
    qint64 notBackAtMs = 0;
};

// One run of the verifier over test devices.
struct Run {
    PageCatcher page;
    std::shared_ptr<UpgradeResultChecker> verifier;
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    std::vector<std::unique_ptr<DeviceWatch>> watches;
    SearchWorker::DeviceInfoList records;

    explicit Run(int count)
    {
        verifier = std::make_shared<UpgradeResultChecker>(&page, &page);
        for (int i = 0; i < count; ++i) {
            devices.push_back(std::make_unique<DeviceInfo>());
            DeviceInfo* d = devices.back().get();
            SetRecord(d, QStringLiteral("127.80.0.%1").arg(i + 1), QStringLiteral("AA:BB:CC:00:00:%1").arg(i + 10),
                      QStringLiteral("V1.0.0.1"));
            d->currentOp = OpUpgrade;
            watches.push_back(std::make_unique<DeviceWatch>(d));
            auto record = std::make_shared<SearchWorker::DeviceInfo>(d);
            record->queuedSecs = ClockNowSecs();
            record->verifier = verifier;
            d->checker = verifier;
            d->upgradeRecord = record;
            records.append(record);
        }
        verifier->Clear();
        verifier->SetRecords(records);
    }
    ~Run()
    {
        verifier->Shutdown();
        for (auto& d : devices) {
            d->upgradeRecord.reset();
            d->checker.reset();
        }
    }
    std::shared_ptr<SearchWorker::DeviceInfo> Record(int i) const { return records[i]; }
    DeviceWatch& Watch(int i) { return *watches[std::size_t(i)]; }
};

inline bool WaitState(const std::shared_ptr<SearchWorker::DeviceInfo>& r, UpgradeCheckState state, int ms = 10000)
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
