// The worker pool: priority before normal and first-in-first-out within each, no lost
// wake-up, every job exactly once under concurrent queuing, and a bounded stop after
// which nothing runs.

#include "device/deviceinfo.h"
#include "device/timing.h"
#include "device/workthreadpool.h"

#include <QtTest>

#include "testsync.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using testenv::Gate;

// Waits (bounded) until pred holds; true when it did.
template <typename Pred>
bool WaitFor(Pred pred, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    // The predicate is tested before the clock, so a condition that already holds returns true
    // whatever ms is. After that it is polled about once a millisecond.
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Shared between a pool thread that appends and the test thread that polls. Get returns a copy
// made under the lock, so the caller can compare it while jobs are still adding.
class OrderLog {
public:
    void Add(int n)
    {
        std::lock_guard<std::mutex> l(m_);
        order_.push_back(n);
    }
    std::vector<int> Get()
    {
        std::lock_guard<std::mutex> l(m_);
        return order_;
    }

private:
    std::mutex m_;
    std::vector<int> order_;
};

} // namespace

class TestWorkThreadPool : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function, so the 100 ms join limit set in
    // stopGivesUpOnAStuckJob doesn't carry over into another test.
    void init() { SetTimingForTesting(Timing()); }

    void priorityFirstThenFifo()
    {
        // A single thread makes the order in which jobs start the order in which they are logged.
        WorkThreadPool pool(1);
        Gate gate;
        std::atomic<bool> blocking{false};
        OrderLog log;
        pool.AddTask([&](DeviceInfo*) { blocking = true; gate.Wait(); }, nullptr, 0);
        // The blocking job must have left the queue before the others go in. Otherwise it could
        // still be counted below, giving 6 instead of 5, or be overtaken by a priority job.
        QVERIFY(WaitFor([&] { return blocking.load(); }));
        pool.AddTask([&](DeviceInfo*) { log.Add(1); }, nullptr, 0);
        pool.AddTask([&](DeviceInfo*) { log.Add(2); }, nullptr, 0);
        pool.AddTask([&](DeviceInfo*) { log.Add(101); }, nullptr, 1);
        pool.AddTask([&](DeviceInfo*) { log.Add(3); }, nullptr, 0);
        pool.AddTask([&](DeviceInfo*) { log.Add(102); }, nullptr, 1);
        QCOMPARE(pool.QueuedCount(), 5);
        gate.Open();
        QVERIFY(WaitFor([&] { return log.Get().size() == 5; }));
        // Queued as 1, 2, 101, 3, 102: the two priority jobs come out first in their own order,
        // then the three normal ones in theirs.
        QCOMPARE(log.Get(), (std::vector<int>{101, 102, 1, 2, 3}));
        QVERIFY(pool.Stop());
    }

    void everyJobRunsExactlyOnce()
    {
        constexpr int kJobs = 5000;
        constexpr int kQueuers = 4;
        WorkThreadPool pool(8);
        std::vector<std::atomic<int>> runs(kJobs);
        // The atomics are given their zero explicitly, since before C++20 a default-constructed
        // std::atomic holds no defined value.
        for (auto& r : runs)
            r = 0;
        std::atomic<int> total{0};
        std::vector<std::thread> queuers;
        for (int q = 0; q < kQueuers; ++q) {
            queuers.emplace_back([&, q] {
                // Each queuer strides by kQueuers from its own start, so queuer 1 adds 1, 5, 9 and
                // so on. No index is queued twice, and each thread adds 1250 jobs.
                for (int i = q; i < kJobs; i += kQueuers) {
                    pool.AddTask([&, i](DeviceInfo*) {
                        runs[std::size_t(i)].fetch_add(1);
                        // Counted after the job's own slot, so once total reaches kJobs every
                        // counted run is already in runs.
                        total.fetch_add(1);
                    }, nullptr, i % 3 == 0 ? 1 : 0);
                }
            });
        }
        for (auto& t : queuers)
            t.join();
        QVERIFY(WaitFor([&] { return total.load() == kJobs; }));
        QVERIFY(pool.Stop());
        // Compared again after the stop to catch a surplus run. The total alone could hide one job
        // run twice and another lost, hence the check of each slot.
        QCOMPARE(total.load(), kJobs);
        for (int i = 0; i < kJobs; ++i)
            QCOMPARE(runs[std::size_t(i)].load(), 1);
    }

    // With every thread busy, a queued job starts as soon as one thread comes free.
    void queuedJobRunsWhenAThreadFrees()
    {
        WorkThreadPool pool(3);
        Gate gates[3];
        std::atomic<int> running{0};
        for (int i = 0; i < 3; ++i)
            pool.AddTask([&, i](DeviceInfo*) { running.fetch_add(1); gates[i].Wait(); }, nullptr, 0);
        QVERIFY(WaitFor([&] { return running.load() == 3; })); // all three at once
        std::atomic<bool> fourth{false};
        pool.AddTask([&](DeviceInfo*) { fourth = true; }, nullptr, 0);
        // That a job does not start can't be waited for, so the test allows a fixed time in which
        // a wrong start would show.
        QTest::qSleep(50);
        QVERIFY(!fourth.load());
        QCOMPARE(pool.QueuedCount(), 1);
        // Only the middle gate opens, so the fourth job has to run on that one thread while the
        // other two stay blocked.
        gates[1].Open();
        QVERIFY(WaitFor([&] { return fourth.load(); }));
        gates[0].Open();
        gates[2].Open();
        QVERIFY(pool.Stop());
    }

    // Jobs queued one at a time, each right after the previous one finished (the thread
    // goes back to waiting in between), all run.
    void jobAddedAsAThreadGoesIdle()
    {
        WorkThreadPool pool(2);
        std::atomic<int> done{0};
        for (int i = 0; i < 500; ++i) {
            // Only one job is outstanding at a time, so done can be expected to reach exactly
            // before + 1.
            const int before = done.load();
            pool.AddTask([&](DeviceInfo*) { done.fetch_add(1); }, nullptr, i % 2);
            QVERIFY(WaitFor([&] { return done.load() == before + 1; }));
        }
        QVERIFY(pool.Stop());
    }

    void stopDiscardsQueuedJobsAndJoins()
    {
        WorkThreadPool pool(1);
        Gate gate;
        std::atomic<bool> started{false}, finished{false};
        std::atomic<int> later{0};
        pool.AddTask([&](DeviceInfo*) {
            started = true;
            gate.Wait();
            finished = true;
        }, nullptr, 0);
        // Stopping before the job has started could discard it with the rest, and finished would
        // then stay false.
        QVERIFY(WaitFor([&] { return started.load(); }));
        for (int i = 0; i < 5; ++i)
            pool.AddTask([&](DeviceInfo*) { later.fetch_add(1); }, nullptr, i % 2);
        // The gate has to be opened from another thread, because this one is blocked inside Stop
        // until the running job ends.
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            gate.Open();
        });
        QVERIFY(pool.Stop()); // waits for the running job
        opener.join();
        QVERIFY(finished.load());
        QCOMPARE(pool.QueuedCount(), 0);
        // AddTask still returns true after the stop, but the job is dropped: its result does not
        // promise a run.
        QVERIFY(pool.AddTask([&](DeviceInfo*) { later.fetch_add(1); }, nullptr, 0));
        QTest::qSleep(50);
        QCOMPARE(later.load(), 0);
        QCOMPARE(pool.QueuedCount(), 0);
    }

    void stopGivesUpOnAStuckJob()
    {
        Timing t;
        t.poolStopJoinMs = 100;
        SetTimingForTesting(t);
        // The job outlives the pool, so it shares ownership of its gate and flags by value;
        // references to locals could dangle if a check ends the test early.
        auto gate = std::make_shared<Gate>();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto started = std::make_shared<std::atomic<bool>>(false);
        {
            WorkThreadPool pool(2);
            pool.AddTask([gate, finished, started](DeviceInfo*) {
                *started = true;
                gate->Wait();
                *finished = true;
            }, nullptr, 0);
            QVERIFY(WaitFor([&] { return started->load(); }));
            QVERIFY(!pool.Stop()); // returns although the job still runs
            QVERIFY(!finished->load());
        } // the pool goes; its stuck thread keeps what it needs
        gate->Open();
        QVERIFY(WaitFor([&] { return finished->load(); }));
    }

    void defaultThreadCount()
    {
        WorkThreadPool pool(0);
        // Zero asks for the default count: with 8 ideal threads, 2 * 8 + 2 = 18.
        QCOMPARE(pool.ThreadCount(), 2 * QThread::idealThreadCount() + 2);
        QCOMPARE(Timing().workerThreads, 30);
    }

    // The pool holds a job's device while the job waits and runs.
    void jobsHoldTheirDevice()
    {
        DeviceInfo device;
        WorkThreadPool pool(1);
        Gate gate;
        // -1 marks a job that has not run yet, so a hold count of 0 would end the wait and fail
        // the comparison.
        std::atomic<int> seen{-1};
        pool.AddTask([&](DeviceInfo*) { gate.Wait(); }, nullptr, 0);
        pool.AddTask([&](DeviceInfo* d) { seen = d->HoldCount(); }, &device, 0);
        QCOMPARE(device.HoldCount(), 1);
        gate.Open();
        QVERIFY(WaitFor([&] { return seen.load() >= 0; }));
        QCOMPARE(seen.load(), 1);
        // The hold is released only after the job's function returns, so seen can be set while the
        // count is still 1.
        QVERIFY(WaitFor([&] { return device.HoldCount() == 0; }));
        // A discarded job lets go of its device too.
        Gate gate2;
        std::atomic<bool> blocking{false};
        pool.AddTask([&](DeviceInfo*) { blocking = true; gate2.Wait(); }, nullptr, 0);
        QVERIFY(WaitFor([&] { return blocking.load(); }));
        pool.AddTask([](DeviceInfo*) {}, &device, 1);
        QCOMPARE(device.HoldCount(), 1);
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate2.Open();
        });
        QVERIFY(pool.Stop());
        opener.join();
        QCOMPARE(device.HoldCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWorkThreadPool)
#include "tst_workthreadpool.moc"
