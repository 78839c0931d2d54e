// The upload scheduler: how many devices upload at once (45 devices with limits 30 and 10),
// which thread a device lives in through its upgrade, the threads it gives back, devices
// still busy with an earlier upgrade, and a destruction that brings every device home and
// joins every thread. The verifier's signals are emitted by the test.

#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/timing.h"
#include "device/workthreadpool.h"
#include "testenv.h"
#include "upgrade/upgradecontroller.h"
#include "upgradefixture.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// What the starters saw: each device once per start, and the thread it lived in.
struct Started {
    DeviceInfo* device;
    QThread* deviceThread;
};
std::mutex g_mutex;
QList<Started> g_started;

void RecordStart(DeviceInfo* d)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_started.append({d, d->thread()});
}

QList<Started> StartedSoFar()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_started;
}

// The start of one device (no device when it has not started). Devices started together
// record their starts from their own threads, in any order.
Started StartOf(const DeviceInfo* d)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Started& s : g_started)
        if (s.device == d)
            return s;
    return {nullptr, nullptr};
}

// Warnings Qt writes, such as a move asked for from the wrong thread.
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;
void Catch(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_warnings.append(text);
    }
    if (g_previous)
        g_previous(type, context, text);
}

struct Devices {
    std::vector<std::unique_ptr<DeviceInfo>> owned;
    explicit Devices(int n)
    {
        for (int i = 0; i < n; ++i)
            owned.push_back(std::make_unique<DeviceInfo>());
    }
    DeviceInfo* operator[](int i) const { return owned[std::size_t(i)].get(); }
    QList<UpgradeTask> Tasks() const
    {
        QList<UpgradeTask> tasks;
        for (const auto& d : owned)
            tasks.append(UpgradeTask{d.get(), &RecordStart});
        return tasks;
    }
    // Every device back on the test's thread.
    bool Home() const
    {
        for (const auto& d : owned)
            if (d->thread() != QThread::currentThread())
                return false;
        return true;
    }
};

// The verifier's two signals, as it emits them on the GUI thread.
void Uploaded(DeviceInfo* d) { emit d->uploadFinished(d); }
void HoldOver(DeviceInfo* d) { emit d->upgradeFinished(d); }
void Failed(DeviceInfo* d)
{
    emit d->uploadFinished(d);
    emit d->upgradeFinished(d);
}

// Counts the threads that finish. A slot connected by name has no functor object of its
// own for the finishing thread to read while the test frees it.
class FinishCounter : public QObject {
    Q_OBJECT
public:
    std::atomic<int> finished{0};
public slots:
    void Count() { ++finished; }
};

} // namespace

class TestScheduler : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        SetTimingForTesting(upgradefixture::ScaledTiming(10));
        WorkThreadPool::GetInstance();
        g_previous = qInstallMessageHandler(&Catch);
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }
    void init()
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_started.clear();
        g_warnings.clear();
    }
    void cleanup()
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const QString& w : g_warnings)
            QVERIFY2(!w.contains(QLatin1String("thread"), Qt::CaseInsensitive), qPrintable(w));
    }

    // 45 devices: nothing starts before the first tick; then as many as the limit, in the
    // page's order; each freed slot is refilled on a later tick, never beyond the limit.
    void limit_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("limit");
        QTest::newRow("HTTP, 30") << 0 << 30;
        QTest::newRow("native, 10") << 1 << 10;
    }
    void limit()
    {
        QFETCH(int, protocol);
        QFETCH(int, limit);
        Devices devices(45);
        {
            UpgradeController scheduler;
            scheduler.ProtocolChanged(protocol);
            QCOMPARE(scheduler.maxActive, limit);
            scheduler.Clear();
            scheduler.Append(devices.Tasks());
            scheduler.Start();
            QCOMPARE(StartedSoFar().size(), 0);
            QCOMPARE(scheduler.QueuedCount(), 45);
            QTRY_COMPARE(StartedSoFar().size(), limit);
            QTest::qWait(5 * GetTiming().upgradeDrainMs);
            QCOMPARE(StartedSoFar().size(), limit);
            QCOMPARE(scheduler.ActiveCount(), limit);
            // The first ones of the page's order.
            for (int i = 0; i < 45; ++i)
                QCOMPARE(scheduler.ThreadOf(devices[i]) != nullptr, i < limit);

            // Uploads end one after the other; each end lets one more start, in order.
            int uploaded = 0;
            while (uploaded < 45) {
                Uploaded(devices[uploaded]);
                ++uploaded;
                const int expected = qMin(45, uploaded + limit);
                QTRY_COMPARE(StartedSoFar().size(), expected);
                QVERIFY(scheduler.ActiveCount() <= limit);
                QVERIFY(scheduler.ThreadOf(devices[expected - 1]));
            }
            QTRY_COMPARE(scheduler.ActiveCount(), 0);
            // A second uploadFinished (the verification failed later) frees nothing more.
            Failed(devices[0]);
            for (int i = 1; i < 45; ++i)
                HoldOver(devices[i]);
            QTRY_VERIFY(devices.Home());
            QCOMPARE(scheduler.ActiveCount(), 0);
            QCOMPARE(scheduler.QueuedCount(), 0);
            // Every worker thread is free again; the holding thread never is.
            QCOMPARE(scheduler.FreeThreads().size(), scheduler.AllThreads().size());
            QVERIFY(!scheduler.FreeThreads().contains(scheduler.HoldingThread()));
            QCOMPARE(scheduler.AllThreads().size(), 30);
        }
        QVERIFY(devices.Home());
    }

    // A device moves to a worker thread (the last made first), to the holding thread when
    // its upload is over and home when its hold is over; its worker thread is given back.
    void threadOfADevice_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("uploaded, then hold over") << false;
        QTest::newRow("failed before the upload was over") << true;
    }
    void threadOfADevice()
    {
        QFETCH(bool, fails);
        Devices devices(2);
        UpgradeController scheduler;
        const QList<QThread*> made = scheduler.AllThreads();
        QCOMPARE(made.size(), 30);
        scheduler.Append(devices.Tasks());
        scheduler.Start();
        QTRY_COMPARE(StartedSoFar().size(), 2);
        QThread* worker = scheduler.ThreadOf(devices[0]);
        QCOMPARE(worker, made.last());
        QCOMPARE(scheduler.ThreadOf(devices[1]), made[made.size() - 2]);
        QCOMPARE(StartOf(devices[0]).deviceThread, worker);
        QCOMPARE(devices[0]->thread(), worker);
        QVERIFY(!scheduler.FreeThreads().contains(worker));

        if (fails) {
            Failed(devices[0]);
        } else {
            Uploaded(devices[0]);
            QTRY_COMPARE(devices[0]->thread(), scheduler.HoldingThread());
            QCOMPARE(scheduler.ActiveCount(), 1);
            // The worker thread takes the next device while this one waits out its hold.
            QCOMPARE(scheduler.FreeThreads().last(), worker);
            HoldOver(devices[0]);
        }
        QTRY_COMPARE(devices[0]->thread(), QThread::currentThread());
        QCOMPARE(scheduler.ThreadOf(devices[0]), nullptr);
        QCOMPARE(scheduler.FreeThreads().last(), worker);
        QVERIFY(!scheduler.FreeThreads().contains(scheduler.HoldingThread()));

        // A later run starts the device again, on the thread given back last.
        scheduler.Clear();
        scheduler.Append({UpgradeTask{devices[0], &RecordStart}});
        scheduler.Start();
        QTRY_COMPARE(StartedSoFar().size(), 3);
        QCOMPARE(scheduler.ThreadOf(devices[0]), worker);
        Failed(devices[0]);
        Failed(devices[1]);
        QTRY_VERIFY(devices.Home());
    }

    // A device whose earlier upgrade still runs (its session open) keeps its place until it
    // is over; the devices behind it start meanwhile.
    void busyDeviceWaits()
    {
        Devices devices(3);
        UpgradeController scheduler;
        devices[0]->currentOp = OpUpgrade;
        devices[0]->busy = true;
        scheduler.Append(devices.Tasks());
        scheduler.Start();
        QTRY_COMPARE(StartedSoFar().size(), 2);
        QCOMPARE(StartOf(devices[1]).device, devices[1]);
        QCOMPARE(StartOf(devices[2]).device, devices[2]);
        QTest::qWait(5 * GetTiming().upgradeDrainMs);
        QCOMPARE(StartedSoFar().size(), 2);
        QCOMPARE(scheduler.QueuedCount(), 1);
        devices[0]->busy = false;
        QTRY_COMPARE(StartedSoFar().size(), 3);
        QCOMPARE(StartedSoFar()[2].device, devices[0]);
        for (int i = 0; i < 3; ++i)
            Failed(devices[i]);
        QTRY_VERIFY(devices.Home());
    }

    // Threads beyond the thirty are made only when every made one is in use.
    void moreThreadsWhenNeeded()
    {
        Devices devices(35);
        UpgradeController scheduler;
        scheduler.maxActive = 35;
        scheduler.Append(devices.Tasks());
        scheduler.Start();
        QTRY_COMPARE(StartedSoFar().size(), 35);
        QCOMPARE(scheduler.AllThreads().size(), 35);
        QSet<QThread*> used;
        for (int i = 0; i < 35; ++i)
            used.insert(scheduler.ThreadOf(devices[i]));
        QCOMPARE(used.size(), 35);
        for (int i = 0; i < 35; ++i)
            Failed(devices[i]);
        QTRY_VERIFY(devices.Home());
    }

    // Destruction with devices out in a worker thread, in the holding thread and still
    // queued: every device comes home and every thread has ended before it returns.
    void destructionJoinsEveryThread()
    {
        Devices devices(5);
        FinishCounter finishedThreads;
        int threadCount = 0;
        {
            UpgradeController scheduler;
            scheduler.maxActive = 3;
            scheduler.Append(devices.Tasks());
            scheduler.Start();
            QTRY_COMPARE(StartedSoFar().size(), 3);
            Uploaded(devices[1]);
            QTRY_COMPARE(devices[1]->thread(), scheduler.HoldingThread());
            QTRY_COMPARE(StartedSoFar().size(), 4);
            // Device 2's move to the holding thread is still on its way.
            Uploaded(devices[2]);
            QList<QThread*> threads = scheduler.AllThreads();
            threads.append(scheduler.HoldingThread());
            threadCount = threads.size();
            for (QThread* t : threads)
                connect(t, SIGNAL(finished()), &finishedThreads, SLOT(Count()), Qt::DirectConnection);
        }
        QCOMPARE(finishedThreads.finished.load(), threadCount);
        QCOMPARE(threadCount, 31);
        QVERIFY(devices.Home());
        // The freed slot took device 3; device 4, still queued, never started.
        QCOMPARE(StartedSoFar().size(), 4);
        // Devices are free to go.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(devices[i]->HoldCount(), 0);
    }
};

QTEST_MAIN(TestScheduler)
#include "tst_scheduler.moc"
