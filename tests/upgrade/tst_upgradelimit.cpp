// The second program's pacing of the manual upgrade: the process-wide limit, the places
// devices hold from their begin to their first uploadFinished, and the waiting list whose
// most recently queued device begins when a place is given back. What a begin does is
// replaced by a recorder; the uploadFinished signals are emitted by the test as the
// verifier emits them.

#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/events.h"
#include "testenv.h"
#include "variant/quillet/upgradelimit.h"

#include <QtTest>

#include <memory>
#include <vector>

using namespace upgradelimit;

namespace {

struct Batch {
    std::vector<std::unique_ptr<DeviceInfo>> owned;
    explicit Batch(int n)
    {
        for (int i = 0; i < n; ++i)
            owned.push_back(std::make_unique<DeviceInfo>());
    }
    DeviceInfo* operator[](int i) const { return owned[std::size_t(i)].get(); }
    int size() const { return int(owned.size()); }
    void AdmitAll() const
    {
        for (const auto& d : owned)
            Admit(d.get());
    }
};

void UploadOver(DeviceInfo* d) { emit d->uploadFinished(d); }

} // namespace

class TestUpgradeLimit : public QObject {
    Q_OBJECT

    QList<DeviceInfo*> begun_;
    BeginFunction previous_;

    int BegunCount(DeviceInfo* d) const { return begun_.count(d); }

private slots:
    void initTestCase()
    {
        previous_ = SetBeginFunction([this](DeviceInfo* d) { begun_.append(d); });
    }
    void cleanupTestCase() { SetBeginFunction(previous_); }
    void init()
    {
        ResetForTesting();
        begun_.clear();
        ZQAppSetting::GetInstance()->SetExitFlag(false);
    }

    void limitByProtocolAndWaitingOrder_data()
    {
        QTest::addColumn<bool>("sdk");
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("limit");
        QTest::newRow("HTTP, 45 devices") << false << 45 << 30;
        QTest::newRow("SDK, 12 devices") << true << 12 << 10;
        QTest::newRow("HTTP, fewer devices than places") << false << 5 << 30;
    }
    // The first `limit` logins begin at once and the rest wait in arrival order; each
    // running device's upload end starts the most recently queued waiting device.
    void limitByProtocolAndWaitingOrder()
    {
        QFETCH(bool, sdk);
        QFETCH(int, devices);
        QFETCH(int, limit);
        sdk ? SetUpgradeLimitSdk() : SetUpgradeLimitHttp();
        QCOMPARE(UpgradeLimit(), limit);
        Batch b(devices);
        b.AdmitAll();
        const int first = qMin(devices, limit);
        QCOMPARE(begun_.size(), first);
        for (int i = 0; i < first; ++i) {
            QCOMPARE(begun_[i], b[i]);
            QVERIFY(HoldsPlace(b[i]));
        }
        QCOMPARE(RunningUpgradeCount(), first);
        QCOMPARE(UpgradeWaitingList().size(), devices - first);
        for (int i = first; i < devices; ++i)
            QCOMPARE(UpgradeWaitingList()[i - first], b[i]);

        // Last in, first out: one begins per upload end.
        for (int k = 0; k < devices - first; ++k) {
            UploadOver(b[k]);
            QVERIFY(!HoldsPlace(b[k]));
            QCOMPARE(begun_.size(), first + k + 1);
            QCOMPARE(begun_.last(), b[devices - 1 - k]);
            QCOMPARE(RunningUpgradeCount(), first);
        }
        QVERIFY(UpgradeWaitingList().isEmpty());
        // Every place comes back.
        for (int i = 0; i < devices; ++i)
            UploadOver(b[i]);
        QCOMPARE(RunningUpgradeCount(), 0);
        QCOMPARE(begun_.size(), devices);
    }

    // Upload over, then its verification failed or timed out: the place comes back once.
    void placeGivenBackOnce()
    {
        SetUpgradeLimitSdk();
        Batch b(12);
        b.AdmitAll();
        QCOMPARE(RunningUpgradeCount(), 10);
        UploadOver(b[0]);
        QCOMPARE(RunningUpgradeCount(), 10); // b[11] took it
        QCOMPARE(begun_.last(), b[11]);
        UploadOver(b[0]);
        UploadOver(b[0]);
        QCOMPARE(RunningUpgradeCount(), 10); // nothing more given back ...
        QCOMPARE(UpgradeWaitingList(), QList<DeviceInfo*>{b[10]}); // ... so nothing begins
        QCOMPARE(begun_.size(), 11);
    }

    // Two batches of 20, one after the other: the second does not wait.
    void secondBatchBeginsAtOnce()
    {
        SetUpgradeLimitHttp();
        Batch first(20), second(20);
        first.AdmitAll();
        for (int i = 0; i < first.size(); ++i)
            UploadOver(first[i]);
        QCOMPARE(RunningUpgradeCount(), 0);
        second.AdmitAll();
        QCOMPARE(RunningUpgradeCount(), 20);
        QVERIFY(UpgradeWaitingList().isEmpty());
    }

    // A device whose login failed never held a place; its record's failure still lets a
    // waiting device begin when a place is free.
    void failedLoginGivesNothingBack()
    {
        SetUpgradeLimitSdk();
        Batch b(11);
        b.AdmitAll(); // 10 begin, b[10] waits
        Batch failed(1);
        Watch(failed[0]);
        UploadOver(failed[0]);
        QCOMPARE(RunningUpgradeCount(), 10);
        QCOMPARE(UpgradeWaitingList().size(), 1);
        // The limit goes up: the next notice, whoever sends it, starts the waiting one.
        SetUpgradeLimitHttp();
        QCOMPARE(begun_.size(), 10); // not by itself
        UploadOver(failed[0]);
        QCOMPARE(begun_.last(), b[10]);
        QCOMPARE(RunningUpgradeCount(), 11);
    }

    // The protocol switched mid-batch: a lower limit stops new begins until the running
    // count is below it; a higher one starts waiting devices only one per notice.
    void limitChangesMidBatch()
    {
        SetUpgradeLimitHttp();
        Batch b(34);
        b.AdmitAll(); // 30 running, 4 waiting
        SetUpgradeLimitSdk();
        for (int i = 0; i < 20; ++i)
            UploadOver(b[i]);
        QCOMPARE(RunningUpgradeCount(), 10);
        QCOMPARE(begun_.size(), 30);
        UploadOver(b[20]); // 9 running: one begins
        QCOMPARE(begun_.size(), 31);
        QCOMPARE(begun_.last(), b[33]);
        SetUpgradeLimitHttp();
        QCOMPARE(begun_.size(), 31);
        UploadOver(b[21]);
        QCOMPARE(begun_.size(), 32);
        QCOMPARE(UpgradeWaitingList().size(), 2);
    }

    // A device destroyed while it waits leaves the list; one destroyed while it holds a
    // place gives it back, and a waiting device takes it.
    void destroyedDevicesLeave()
    {
        SetUpgradeLimitSdk();
        Batch b(10);
        b.AdmitAll();
        auto waiting = std::make_unique<DeviceInfo>();
        auto waitingToo = std::make_unique<DeviceInfo>();
        Admit(waiting.get());
        Admit(waitingToo.get());
        QCOMPARE(UpgradeWaitingList().size(), 2);
        waitingToo.reset();
        QCOMPARE(UpgradeWaitingList(), QList<DeviceInfo*>{waiting.get()});
        QCOMPARE(RunningUpgradeCount(), 10);
        b.owned[0].reset();
        QCOMPARE(RunningUpgradeCount(), 10);
        QCOMPARE(begun_.last(), waiting.get());
        QVERIFY(UpgradeWaitingList().isEmpty());
    }

    // Once the program shuts down, nothing begins: not from the list, not at a login.
    void nothingBeginsAtExit()
    {
        SetUpgradeLimitSdk();
        Batch b(12);
        b.AdmitAll();
        ZQAppSetting::GetInstance()->SetExitFlag(true);
        UploadOver(b[0]);
        UploadOver(b[1]);
        QCOMPARE(begun_.size(), 10);
        QCOMPARE(RunningUpgradeCount(), 8);
        Batch late(1);
        Admit(late[0]);
        QCOMPARE(begun_.size(), 10);
        ZQAppSetting::GetInstance()->SetExitFlag(false);
    }

    // A device admitted again is listed once, and one that still holds a place begins in
    // it without taking another.
    void admittedAgain()
    {
        SetUpgradeLimitSdk();
        Batch b(11);
        b.AdmitAll();
        Admit(b[10]);
        QCOMPARE(UpgradeWaitingList().size(), 1);
        Admit(b[0]);
        QCOMPARE(BegunCount(b[0]), 2);
        QCOMPARE(RunningUpgradeCount(), 10);
        QCOMPARE(UpgradeWaitingList().size(), 1);
    }

    // The page's scheduler: its construction sets 30 whatever the protocol; the notices
    // of protocol 0 and 1 set 30 and 10, any other leaves the limit.
    void schedulerFollowsProtocol()
    {
        ZQAppSetting::GetInstance()->curProtocol = 1;
        LimitedUpgradeScheduler scheduler;
        scheduler.PageBuilt(1);
        QCOMPARE(scheduler.UploadLimit(), 30);
        scheduler.ProtocolChanged(1);
        QCOMPARE(UpgradeLimit(), 10);
        scheduler.ProtocolChanged(2);
        QCOMPARE(UpgradeLimit(), 10);
        scheduler.ProtocolChanged(0);
        QCOMPARE(UpgradeLimit(), 30);
        ZQAppSetting::GetInstance()->curProtocol = 0;
    }
};

QTEST_MAIN(TestUpgradeLimit)
#include "tst_upgradelimit.moc"
