// The device lists and device lifetime: a replaced list retires its devices, and a
// retired device is freed only once no job, session or other hold refers to it.

#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/workthreadpool.h"
#include "devicefixture.h"

#include <QPointer>
#include <QtTest>

#include "testenv.h"
#include "testsync.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using testenv::Gate;

// Lets deferred deletions run.
void Settle() { QTest::qWait(20); }

} // namespace

class TestDeviceLists : public QObject {
    Q_OBJECT

private slots:
    // The search makes devices on the libraries' threads while the settings dialog may
    // change the default password: every device starts with one whole password.
    void devicesMadeOffTheGuiThreadWhileThePasswordChanges()
    {
        testenv::Sandbox sandbox;
        QVERIFY(sandbox.isValid());
        ZQAppSetting* setting = ZQAppSetting::GetInstance();
        const QString first = QStringLiteral("Alpha#1234"), second = QStringLiteral("Bravo#56789");
        setting->SetPassword(first);
        std::atomic<bool> stop{false};
        std::atomic<int> made{0}, torn{0};
        std::thread maker([&] {
            while (!stop.load()) {
                DeviceInfo d;
                if (d.password != first && d.password != second)
                    torn.fetch_add(1);
                made.fetch_add(1);
            }
        });
        // Fresh texts, so each change frees the one before it; both sides keep going until
        // each has done its share while the other ran.
        for (int i = 0; i < 5000 || made.load() < 5000; ++i)
            setting->SetPassword(QString::fromLatin1((i % 2 ? first : second).toLatin1()));
        stop.store(true);
        maker.join();
        QCOMPARE(torn.load(), 0);
    }

    void replaceRetiresTheOldDevices()
    {
        DeviceInfoMng mng;
        QPointer<DeviceInfo> a = new DeviceInfo, b = new DeviceInfo, c = new DeviceInfo;
        mng.SetLanDevices({a, b});
        mng.ReplaceLanDevices({});
        QVERIFY(mng.lanDevices.isEmpty());
        Settle();
        QVERIFY(a.isNull());
        QVERIFY(b.isNull());
        // Two searches in a row: the first result goes when the second starts.
        mng.SetLanDevices({c});
        QPointer<DeviceInfo> d = new DeviceInfo;
        mng.ReplaceLanDevices({});
        mng.SetLanDevices({d});
        Settle();
        QVERIFY(c.isNull());
        QVERIFY(!d.isNull());
        mng.ReplaceLanDevices({});
        Settle();
        QVERIFY(d.isNull());
    }

    void devicesStillListedAreKept()
    {
        DeviceInfoMng mng;
        QPointer<DeviceInfo> shared = new DeviceInfo, kept = new DeviceInfo, gone = new DeviceInfo;
        mng.SetLanDevices({shared, kept, gone});
        mng.SetExtranetDevices({shared});
        mng.ReplaceLanDevices({kept}); // kept stays, shared is still in the other list
        Settle();
        QVERIFY(!shared.isNull());
        QVERIFY(!kept.isNull());
        QVERIFY(gone.isNull());
        QCOMPARE(mng.lanDevices, QList<DeviceInfo*>{kept});
        mng.ReplaceExtranetDevices({});
        Settle();
        QVERIFY(shared.isNull());
        mng.ReplaceLanDevices({});
        Settle();
        QVERIFY(kept.isNull());
    }

    void setKeepsOneCopy()
    {
        DeviceInfoMng mng;
        DeviceInfo a, b;
        mng.SetLanDevices({&a, &b, &a});
        mng.SetLanDevices({&a, &b, &a});
        QCOMPARE(mng.lanDevices, (QList<DeviceInfo*>{&a, &b}));
        mng.SetExtranetDevices({&b, nullptr, &b});
        QCOMPARE(mng.extranetDevices, QList<DeviceInfo*>{&b});
    }

    // Every LAN device's own status is blanked; no run is told (each page blanks its own).
    void resetTaskState()
    {
        DeviceInfoMng mng;
        fixture::Pages pages;
        DeviceInfo recovery, upgrade, fresh, extranet;
        recovery.currentOp = 22;
        recovery.SetState(36);
        pages.QueuedBy(&recovery, KindRecoveryDevice);
        upgrade.currentOp = 1;
        auto record = std::make_shared<fixture::RecordingUpgradeRecord>();
        upgrade.upgradeUpload.record = record;
        upgrade.overallStatus = 12;
        pages.QueuedBy(&upgrade, KindUpgrade);
        fresh.overallStatus = 4;
        extranet.overallStatus = 5;
        pages.QueuedBy(&extranet, KindExtranetSearch);
        mng.SetLanDevices({&recovery, &upgrade, &fresh});
        mng.SetExtranetDevices({&extranet});
        mng.ResetTaskState();
        QCoreApplication::processEvents();
        QCOMPARE(recovery.overallStatus.load(), -1);
        QCOMPARE(upgrade.overallStatus.load(), -1);
        QCOMPARE(fresh.overallStatus.load(), -1);
        QCOMPARE(extranet.overallStatus.load(), 5);
        QVERIFY(record->reasons.isEmpty()); // the verification is left alone
        // The runs of the devices' last operations keep their own statuses: none is told (each
        // page blanks its own as it reloads).
        QVERIFY(pages.log.Calls().isEmpty());
        mng.lanDevices.clear();
        mng.extranetDevices.clear();
    }

    // Replacing the list while a job on one of its devices runs frees that device only
    // after the job ends.
    void retiredDeviceOutlivesItsRunningJob()
    {
        DeviceInfoMng mng;
        WorkThreadPool pool(2);
        auto* device = new DeviceInfo;
        QPointer<DeviceInfo> watch = device;
        mng.SetLanDevices({device});
        Gate gate;
        std::atomic<bool> started{false}, finished{false};
        pool.AddTask([&](DeviceInfo* d) {
            started = true;
            gate.Wait();
            // Still a live object: write and read it after the list let go of it.
            d->SetState(5);
            finished = d->GetStatus() == 5;
        }, device, 0);
        QTRY_VERIFY(started.load());
        mng.ReplaceLanDevices({});
        Settle();
        QVERIFY(!watch.isNull());
        QVERIFY(device->IsRetired());
        gate.Open();
        QTRY_VERIFY(finished.load());
        QTRY_VERIFY(watch.isNull());
        QVERIFY(pool.Stop());
    }

    void retiredDeviceWithAQueuedJobGoesWhenTheJobIsDiscarded()
    {
        DeviceInfoMng mng;
        WorkThreadPool pool(1);
        auto* device = new DeviceInfo;
        QPointer<DeviceInfo> watch = device;
        mng.SetLanDevices({device});
        Gate gate;
        std::atomic<bool> blocking{false}, ran{false};
        pool.AddTask([&](DeviceInfo*) { blocking = true; gate.Wait(); }, nullptr, 0);
        QTRY_VERIFY(blocking.load());
        pool.AddTask([&](DeviceInfo*) { ran = true; }, device, 0);
        mng.ReplaceLanDevices({});
        Settle();
        QVERIFY(!watch.isNull());
        // The blocking job ends only once Stop has discarded the queued one (the queue is
        // empty); ending it after a fixed pause let a slow Stop find the job still queued
        // behind a free thread.
        std::thread opener([&] {
            while (pool.QueuedCount() != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gate.Open();
        });
        QVERIFY(pool.Stop());
        opener.join();
        QTRY_VERIFY(watch.isNull());
        QVERIFY(!ran.load());
    }

    // Sessions, uploads and verifications hold a device the same way.
    void holdsDelayTheFree()
    {
        DeviceInfoMng mng;
        auto* device = new DeviceInfo;
        QPointer<DeviceInfo> watch = device;
        mng.SetLanDevices({device});
        auto session = std::make_unique<DeviceHold>(device);
        auto upload = std::make_unique<DeviceHold>(device);
        mng.ReplaceLanDevices({});
        Settle();
        QVERIFY(!watch.isNull());
        std::thread([&] { session.reset(); }).join(); // released on another thread
        Settle();
        QVERIFY(!watch.isNull());
        upload.reset();
        Settle();
        QVERIFY(watch.isNull());
    }

    void singleton()
    {
        DeviceInfoMng* fromGui = DeviceInfoMng::GetInstance();
        std::atomic<DeviceInfoMng*> fromWorker{nullptr};
        std::thread([&] { fromWorker = DeviceInfoMng::GetInstance(); }).join();
        QCOMPARE(fromWorker.load(), fromGui);
    }
};

QTEST_GUILESS_MAIN(TestDeviceLists)
#include "tst_devicelists.moc"
