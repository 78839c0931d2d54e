// The device's event handler: the operation table, every session code against every kind
// of operation, the retries of operations 26 and 29, the manual and automatic upgrade
// codes, the search after an upgrade, the multi-device results, the order in which pages
// are told, starters of operations this build does not run, and the activation precheck.

#include "devicetimeouts.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/deviceop.h"
#include "device/events.h"
#include "device/timing.h"
#include "device/workthreadpool.h"
#include "devicefixture.h"
#include "core/appsetting.h"
#include "testenv.h"

#include <QSemaphore>
#include "TQSDKWrapper.h"

#include <QtTest>

#include <atomic>
#include <utility>

using namespace fixture;

Q_DECLARE_METATYPE(AfterLogin)

namespace {

// An address nothing listens on: every session start there fails quickly.
const QString kDeadIp = QNet("250.1");

// What a replaced operation body saw.
struct BodyLog {
    std::mutex mutex;
    QList<QPair<int, bool>> runs; // operation, on the GUI thread
    QSemaphore gate{0};
    std::atomic<bool> blockFirst{false};
};
BodyLog* g_bodies = nullptr;

void RecordingBody(DeviceInfo* d)
{
    const bool gui = QThread::currentThread() == QCoreApplication::instance()->thread();
    std::lock_guard<std::mutex> lock(g_bodies->mutex);
    g_bodies->runs.append({d->currentOp.load(), gui});
}

void BlockingBody(DeviceInfo*) { g_bodies->gate.acquire(); }

// A device waiting for the outcome of its session start.
void Pending(DeviceInfo* d, int op)
{
    d->currentOp = op;
    d->sessionPending = true;
    d->busy = true;
}

void Send(DeviceInfo* d, QEvent* e)
{
    QCoreApplication::sendEvent(d, e);
    delete e;
}

// Takes what is handed to the worker pool instead of queuing it, so that a case sees what
// the handler left to the pool rather than did itself; RunAll then runs it, here.
class PoolTaker {
public:
    PoolTaker()
    {
        WorkThreadPool::SetTaskSinkForTesting([this](WorkTask task, int) { tasks_.append(std::move(task)); });
    }
    ~PoolTaker() { WorkThreadPool::SetTaskSinkForTesting({}); }
    int Count() const { return tasks_.size(); }
    void RunAll()
    {
        const QList<WorkTask> tasks = std::exchange(tasks_, {});
        for (const WorkTask& t : tasks)
            t.function(t.device);
    }

private:
    QList<WorkTask> tasks_;
};

} // namespace

class TestDispatch : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    BodyLog bodies_;

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        testenv::UseDeviceTestTimeouts(2);
        g_bodies = &bodies_;
    }
    void init()
    {
        SetProfile(1, 1);
        std::lock_guard<std::mutex> lock(bodies_.mutex);
        bodies_.runs.clear();
    }

    // The table itself: one row per operation number, in order, each found by its number and
    // none for a number between or past them; an operation runs in this build exactly when
    // its row has a body or needs none (nothing follows its login); a starter name names one
    // operation.
    void operationTableRows()
    {
        int count = 0;
        const DeviceOpEntry* table = DeviceOpTable(&count);
        // Operations 0 to 30 but 12 and 28, each written down in operationTableSteps.
        QVERIFY(table);
        QCOMPARE(count, 29);
        QStringList starters;
        for (int i = 0; i < count; ++i) {
            const DeviceOpEntry& e = table[i];
            QVERIFY2(i == 0 || table[i - 1].op < e.op, qPrintable(QString::number(e.op)));
            QCOMPARE(FindDeviceOp(e.op), &e);
            QCOMPARE(DeviceOpAvailable(e.op), e.body != nullptr || e.step == AfterLogin::NothingFurther);
            QVERIFY(e.priority == 0 || e.priority == 1);
            if (e.starter && *e.starter) {
                QVERIFY2(!starters.contains(QLatin1String(e.starter)), e.starter);
                starters << QLatin1String(e.starter);
            }
            if (i > 0)
                for (int gap = table[i - 1].op + 1; gap < e.op; ++gap)
                    QVERIFY2(!FindDeviceOp(gap), qPrintable(QString::number(gap)));
        }
        QVERIFY(!FindDeviceOp(-1) && !FindDeviceOp(table[count - 1].op + 1));
        QVERIFY(!DeviceOpAvailable(table[count - 1].op + 1));
    }

    // What every operation does once its session is open, written down from what the
    // operations must be: its starter, its step (every step that talks to the device goes to
    // the pool, so that the GUI thread never waits on one; only the upgrade's seam, which
    // starts the upgrade, runs in the handler; priority for the defaults, the identity
    // write, the backup, the password and the stream query), and the status written before
    // its task is queued (-1: none). Numbers 12 and 28 name no operation.
    void operationTableSteps_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("starter"); // empty: set by the dispatch
        QTest::addColumn<AfterLogin>("step");
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("status");
        using A = AfterLogin;
        const auto row = [](int op, const char* starter, A step, int priority, int status) {
            QTest::newRow(qPrintable(QString::number(op)))
                << op << QString::fromLatin1(starter) << step << priority << status;
        };
        row(0, "StartModifyNetwork", A::QueueThenFinish, 0, -1);
        row(1, "StartUpgrade", A::RunHereKeepSession, 0, -1);
        row(2, "StartSetDeviceParams", A::QueueThenFinish, 1, -1);
        row(3, "StartRestoreDefaultParams", A::QueueTellFinished, 1, -1);
        row(4, "StartPtzDefault", A::QueueStep, 0, -1);
        row(5, "StartExportConfig", A::QueueThenFinish, 1, -1);
        row(6, "StartImportConfig", A::QueueTellFinished, 1, -1);
        row(7, "StartEnableNtp", A::QueueStep, 0, -1);
        row(8, "StartOnvifModifyNetwork", A::QueueThenFinish, 0, -1);
        row(9, "StartOnvifRefresh", A::QueueStep, 0, -1);
        row(10, "StartMatchQuery", A::QueueStep, 0, -1);
        row(11, "StartMatchCheck", A::NothingFurther, 0, -1);
        row(13, "StartChangePassword", A::Queue, 1, -1);
        row(14, "StartStreamQuery", A::Queue, 1, -1);
        row(15, "StartStreamSet", A::Queue, 0, -1);
        row(16, "StartSyncDateTime", A::Queue, 0, -1);
        row(17, "StartOsdSet", A::Queue, 0, -1);
        row(18, "StartOsdQuery", A::Queue, 0, -1);
        row(19, "StartFactoryReset", A::Queue, 0, -1);
        row(20, "StartInitialize", A::Queue, 0, -1);
        row(21, "StartReboot", A::Queue, 0, 38);
        row(22, "StartRecoveryReboot", A::Queue, 0, 38);
        row(23, "StartCustomFactorySet", A::Queue, 0, 42);
        row(24, "StartDeveloperModeQuery", A::Queue, 0, 47);
        row(25, "StartDeveloperModeSet", A::Queue, 0, 51);
        row(26, "StartAutoUpgrade", A::Queue, 0, 15);
        row(27, "", A::NothingFurther, 0, -1);
        row(29, "", A::Queue, 0, 42);
        row(30, "StartActivateBeforeUpgrade", A::Queue, 0, -1);
    }
    // Every operation does what it must once its session is open: the step goes to the pool
    // with its priority (the upgrade's seam runs in the handler), its status is written before a queued
    // task, and the pages are told as the step says; an operation without a body in this
    // build reports itself not available, unless nothing follows its login anyway.
    void operationTableSteps()
    {
        QFETCH(int, op);
        QFETCH(QString, starter);
        QFETCH(AfterLogin, step);
        QFETCH(int, priority);
        QFETCH(int, status);
        const DeviceOpEntry* e = FindDeviceOp(op);
        QVERIFY(e);
        QCOMPARE(QString::fromLatin1(e->starter ? e->starter : ""), starter);
        QVERIFY(e->step == step);
        QCOMPARE(e->priority, priority);
        QCOMPARE(e->statusBeforeQueue, status);
        const bool available = e->body != nullptr;
        const DeviceOpBody old = available ? SetDeviceOpBodyForTesting(op, &RecordingBody) : nullptr;
        QList<int> priorities; // of the tasks queued
        WorkThreadPool::SetTaskSinkForTesting([&](WorkTask, int priority) { priorities.append(priority); });
        Pages pages;
        DeviceInfo d;
        pages.Queued(&d);
        Pending(&d, op);
        Send(&d, new QConnectEvent(SessionOpen));
        WorkThreadPool::SetTaskSinkForTesting({});

        const bool queued = available && (step == AfterLogin::Queue || step == AfterLogin::QueueTellFinished
                                          || step == AfterLogin::QueueThenFinish || step == AfterLogin::QueueStep);
        const bool inHandler = available && step == AfterLogin::RunHereKeepSession;
        QCOMPARE(priorities, queued ? QList<int>{priority} : QList<int>{});
        {
            std::lock_guard<std::mutex> lock(bodies_.mutex);
            using Runs = QList<QPair<int, bool>>;
            const Runs ranHere = inHandler ? Runs{{op, true}} : Runs{};
            QCOMPARE(bodies_.runs, ranHere);
        }
        const QList<PageCall> calls = pages.log.Calls();
        if (!available && step != AfterLogin::NothingFurther) {
            QCOMPARE(d.overallStatus.load(), kStatusNotAvailable);
            QCOMPARE(calls.size(), 1);
        } else if (step == AfterLogin::QueueThenFinish || step == AfterLogin::QueueStep) {
            // The task ends the operation itself, or its end follows the step.
            QCOMPARE(calls.size(), 0);
            QVERIFY(d.busy.load());
        } else {
            // Finished at once, unless the session stays for a task or the kept session.
            const bool finished = step == AfterLogin::QueueTellFinished || step == AfterLogin::NothingFurther;
            QCOMPARE(calls.size(), 1);
            for (const PageCall& c : calls)
                QCOMPARE(c.flag, finished);
            QCOMPARE(d.busy.load(), queued || step == AfterLogin::RunHereKeepSession);
        }
        if (available && step == AfterLogin::Queue && status >= 0)
            QCOMPARE(d.overallStatus.load(), status);
        if (available)
            SetDeviceOpBodyForTesting(op, old);
        d.Disconnect();
        QTRY_COMPARE(d.HoldCount(), 0);
    }

    // A failed session records its status, ends the session and tells the run that queued
    // the device "finished" with that status; nothing else runs.
    void sessionFailures_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::newRow("3, reboot") << 21 << 3 << 1;
        QTest::newRow("103, reboot") << 21 << 103 << 2;
        QTest::newRow("104, reboot") << 21 << 104 << 3;
        QTest::newRow("112, reboot") << 21 << 112 << 3;
        QTest::newRow("113, stream query") << 14 << 113 << 28;
        QTest::newRow("125, recovery reboot") << 22 << 125 << 26;
        QTest::newRow("105, default parameters") << 3 << 105 << 3;
        QTest::newRow("105, reboot") << 21 << 105 << 3;
        QTest::newRow("2, identity") << 2 << 2 << 1;
        QTest::newRow("107, upgrade") << 1 << 107 << 1;
        QTest::newRow("104, upgrade") << 1 << 104 << 3;
        QTest::newRow("103, upgrade") << 1 << 103 << 2;
        QTest::newRow("113, upgrade") << 1 << 113 << 28;
        QTest::newRow("125, upgrade") << 1 << 125 << 26;
        QTest::newRow("104, operation 30") << 30 << 104 << 3;
    }
    void sessionFailures()
    {
        QFETCH(int, op);
        QFETCH(int, code);
        QFETCH(int, status);
        Pages pages;
        DeviceInfo d;
        pages.Queued(&d);
        auto record = std::make_shared<RecordingUpgradeRecord>();
        d.upgradeUpload.record = record;
        Pending(&d, op);
        Send(&d, new QConnectEvent(code));
        QCOMPARE(d.overallStatus.load(), status);
        QCOMPARE(pages.log.Count(), 1);
        const PageCall told = pages.log.Calls().first();
        QCOMPARE(told.op, op);
        QCOMPARE(told.status, status);
        QVERIFY(told.flag);
        QVERIFY(!d.busy.load());
        QVERIFY(!d.sessionPending.load());
        const QList<PageCall> calls = pages.log.Calls();
        QCOMPARE(calls.size(), 1);
        for (const PageCall& c : calls)
            QVERIFY(c.flag);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(WorkThreadPool::GetInstance()->QueuedCount(), 0);
        // Every failure of the upgrade's session fails its verification record as a login
        // failure, but for a device that waits for its first password, whose record says so
        // as its row does; no other operation's session touches it.
        const int reason = status == Status::NotActivated ? ReasonNotActivated : ReasonLoginFailed;
        QCOMPARE(record->reasons, op == 1 ? QList<int>{reason} : QList<int>{});
        // The device's own word that it waits for its first password holds from now on, for
        // every page, whatever its search record said.
        QCOMPARE(d.IsActivated(), code != SessionNeedsPassword);
    }

    // What follows the open session, by kind of operation.
    void sessionOpen_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<bool>("bodyOnGui");   // the step ran in the handler
        QTest::addColumn<bool>("bodyQueued");  // the task went to the pool
        QTest::addColumn<int>("told");         // the flag the pages got (1 finished, 0 not), -1 not told
        QTest::addColumn<bool>("busyAfter");   // the session stays for the task
        QTest::addColumn<int>("status");       // overall status after the handler
        // The operation ends once its step has run on the pool: told and busy are the end's.
        QTest::addColumn<bool>("endsAfterStep");
        QTest::newRow("queued, ended after it (ONVIF refresh)") << 9 << false << true << 1 << false << 0 << true;
        QTest::newRow("queued, ended after it (NTP)") << 7 << false << true << 1 << false << 0 << true;
        QTest::newRow("inline, session kept (upgrade)") << 1 << true << false << 0 << true << 0 << false;
        QTest::newRow("queued with priority, told finished (defaults)") << 3 << false << true << 1 << true << 0 << false;
        QTest::newRow("queued with priority (password)") << 13 << false << true << 0 << true << 0 << false;
        QTest::newRow("queued (reboot)") << 21 << false << true << 0 << true << 38 << false;
        QTest::newRow("queued (identity and type)") << 23 << false << true << 0 << true << 42 << false;
        // The task itself ends these: nobody is told before.
        QTest::newRow("queued, ends itself (identity)") << 2 << false << true << -1 << true << 0 << false;
        QTest::newRow("queued, ends itself (export)") << 5 << false << true << -1 << true << 0 << false;
        QTest::newRow("nothing further (match check)") << 11 << false << false << 1 << false << 0 << false;
        QTest::newRow("no such operation") << 12 << false << false << 1 << false << 0 << false;
    }
    void sessionOpen()
    {
        QFETCH(int, op);
        QFETCH(bool, bodyOnGui);
        QFETCH(bool, bodyQueued);
        QFETCH(int, told);
        QFETCH(bool, busyAfter);
        QFETCH(int, status);
        QFETCH(bool, endsAfterStep);
        const DeviceOpBody old = SetDeviceOpBodyForTesting(op, &RecordingBody);
        Pages pages;
        DeviceInfo d;
        pages.Queued(&d);
        Pending(&d, op);
        Send(&d, new QConnectEvent(SessionOpen));
        QCOMPARE(d.overallStatus.load(), status);
        QVERIFY(!d.sessionPending.load());
        if (!endsAfterStep) {
            QCOMPARE(d.busy.load(), busyAfter);
            const QList<PageCall> calls = pages.log.Calls();
            QCOMPARE(calls.size(), told < 0 ? 0 : 1);
            for (const PageCall& c : calls)
                QCOMPARE(c.flag, told == 1);
        }
        QTRY_COMPARE(WorkThreadPool::GetInstance()->QueuedCount(), 0);
        QList<QPair<int, bool>> expected;
        if (bodyOnGui)
            expected.append({op, true});
        if (bodyQueued)
            expected.append({op, false});
        QTRY_COMPARE_WITH_TIMEOUT(
            [&] {
                std::lock_guard<std::mutex> lock(bodies_.mutex);
                return bodies_.runs;
            }(),
            expected, 5000);
        if (endsAfterStep) {
            // The end follows the step, once, with the step's status, back on the device's
            // thread, where the handler's ends are.
            QTRY_COMPARE(pages.log.Count(), 1);
            const PageCall end = pages.log.Calls().first();
            QCOMPARE(end.flag, told == 1);
            QVERIFY(end.guiThread);
            QCOMPARE(end.status, status);
            QCOMPARE(d.busy.load(), busyAfter);
        }
        SetDeviceOpBodyForTesting(op, old);
        d.Disconnect();
        QTRY_COMPARE(d.HoldCount(), 0);
    }


    // Priority tasks overtake normal ones waiting in the pool.
    void priorityTasksRunFirst()
    {
        const DeviceOpBody oldReboot = SetDeviceOpBodyForTesting(OpReboot, &RecordingBody);
        const DeviceOpBody oldDefaults = SetDeviceOpBodyForTesting(OpRestoreDefaultParams, &RecordingBody);
        WorkThreadPool* pool = WorkThreadPool::GetInstance();
        // Every thread waits on the gate.
        for (int i = 0; i < pool->ThreadCount(); ++i)
            pool->AddTask(&BlockingBody, nullptr, 1);
        QTRY_COMPARE(pool->QueuedCount(), 0);
        DeviceInfo normal, priority;
        Pending(&normal, OpReboot);
        Pending(&priority, OpRestoreDefaultParams);
        Send(&normal, new QConnectEvent(SessionOpen));
        Send(&priority, new QConnectEvent(SessionOpen));
        QCOMPARE(pool->QueuedCount(), 2);
        auto runs = [&] {
            std::lock_guard<std::mutex> lock(bodies_.mutex);
            return bodies_.runs;
        };
        // One thread comes free and takes both, the priority task first.
        bodies_.gate.release(1);
        QTRY_COMPARE(runs().size(), 2);
        QCOMPARE(runs().first().first, int(OpRestoreDefaultParams));
        QCOMPARE(runs().last().first, int(OpReboot));
        bodies_.gate.release(pool->ThreadCount() - 1);
        SetDeviceOpBodyForTesting(OpReboot, oldReboot);
        SetDeviceOpBodyForTesting(OpRestoreDefaultParams, oldDefaults);
        normal.Disconnect();
        priority.Disconnect();
        QTRY_COMPARE(normal.HoldCount() + priority.HoldCount(), 0);
    }

    // Reports of a session whose outcome has been handled change nothing.
    void lateSessionEventsAreIgnored()
    {
        Pages pages;
        DeviceInfo d;
        pages.Queued(&d);
        d.currentOp = OpReboot;
        d.SetState(37);
        Send(&d, new QConnectEvent(SessionClosed));
        Send(&d, new QConnectEvent(SessionOpen));
        QCOMPARE(d.GetStatus(), 37);
        QCOMPARE(pages.log.Count(), 0);
    }

    // Operations 26 and 29 try their session again three times after 3 and 104; the
    // fourth failure ends them like any other. A wrapper login the device refused is not
    // tried again: the same password again only brings the account nearer to its lock.
    void retries_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<bool>("retried");
        QTest::newRow("26, 104") << 26 << 104 << 3 << true;
        QTest::newRow("26, 3") << 26 << 3 << 1 << true;
        QTest::newRow("29, 104") << 29 << 104 << 3 << true;
        QTest::newRow("29, 3") << 29 << 3 << 1 << true;
        QTest::newRow("21, 104: no retry") << 21 << 104 << 3 << false;
        QTest::newRow("26, 105: no retry") << 26 << 105 << 3 << false;
    }
    void retries()
    {
        QFETCH(int, op);
        QFETCH(int, code);
        QFETCH(int, finalStatus);
        QFETCH(bool, retried);
        // Every start goes to an address where nothing listens, and fails at once.
        SetProfile(1, 0);
        Pages pages;
        DeviceInfo d;
        SetAddress(&d, kDeadIp);
        d.user = QStringLiteral("admin");
        d.password = QStringLiteral("Admin123");
        pages.QueuedBy(&d, KindAutoUpgrade);
        EventCatcher catcher(&d, {EventConnectStatus}, false);
        catcher.rewriteFrom = SessionClosed;
        catcher.rewriteTo = code;
        Pending(&d, op);
        QCoreApplication::postEvent(&d, new QConnectEvent(code));
        QTRY_VERIFY_WITH_TIMEOUT(pages.log.Count() > 0, 30000);
        const int attempts = retried ? 4 : 1;
        QCOMPARE(catcher.caught.size(), attempts);
        QCOMPARE(d.connectRetries, retried ? 4 : 0);
        QCOMPARE(d.overallStatus.load(), finalStatus);
        QVERIFY(!d.busy.load());
        QVERIFY(!d.wrapperSession.load().IsOpen());
        QCOMPARE(pages.log.Count(), 1);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(catcher.caught.size(), attempts);
    }

    // Event 1001: the status of each code, the session end and the upgrade page's run told once.
    void manualUpgradeCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sessionKept");
        QTest::addColumn<QList<int>>("reasons");
        QTest::newRow("0") << 0 << 16 << false << QList<int>{};
        QTest::newRow("390") << 390 << 7 << false << QList<int>{8};
        QTest::newRow("391") << 391 << 8 << false << QList<int>{};
        QTest::newRow("392") << 392 << 10 << false << QList<int>{10};
        QTest::newRow("393") << 393 << 11 << false << QList<int>{11};
        QTest::newRow("394") << 394 << 12 << true << QList<int>{};
        QTest::newRow("395") << 395 << 13 << false << QList<int>{12};
        // A report that ends the upgrade as a failure of its own fails the record too.
        QTest::newRow("396") << 396 << 14 << false << QList<int>{1};
        QTest::newRow("397") << 397 << 17 << false << QList<int>{};
        QTest::newRow("453") << 453 << 18 << false << QList<int>{};
        QTest::newRow("454") << 454 << 19 << false << QList<int>{};
        QTest::newRow("764") << 764 << 15 << true << QList<int>{};
        QTest::newRow("500") << 500 << 9 << false << QList<int>{9};
    }
    void manualUpgradeCodes()
    {
        QFETCH(int, code);
        QFETCH(int, status);
        QFETCH(bool, sessionKept);
        QFETCH(QList<int>, reasons);
        Pages pages;
        DeviceInfo d;
        pages.QueuedBy(&d, KindUpgrade);
        auto record = std::make_shared<RecordingUpgradeRecord>();
        d.upgradeUpload.record = record;
        d.currentOp = OpUpgrade;
        d.busy = true;
        Send(&d, new QUpgradeEvent(EventUpgradeProgress, code, 57));
        QCOMPARE(d.GetStatus(), status);
        QCOMPARE(d.busy.load(), sessionKept);
        if (code == 394)
            QCOMPARE(d.progress.load(), 57);
        const QList<PageCall> calls = pages.log.Calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].kind, int(KindUpgrade));
        QCOMPARE(calls[0].flag, !sessionKept);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(record->reasons, reasons);
        d.Disconnect();
    }

    // Event 1024: status, session end and next step of each code; the push page is told
    // "not finished" while the chain goes on, "finished" when the code ends it.
    void autoUpgradeCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("nextOp");
        QTest::addColumn<bool>("sessionKept");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<bool>("ends");
        // A refused or broken upload ends the chain with its status: no reset follows.
        QTest::newRow("390") << 390 << 7 << 26 << false << false << true;
        QTest::newRow("391") << 391 << 8 << 27 << false << false << false;
        QTest::newRow("392") << 392 << 10 << 26 << false << false << true;
        QTest::newRow("393") << 393 << 11 << 26 << false << false << true;
        QTest::newRow("394") << 394 << 82 << 26 << true << false << false;
        QTest::newRow("395") << 395 << 13 << 26 << false << false << true;
        QTest::newRow("396") << 396 << 14 << 26 << false << false << true;
        QTest::newRow("764") << 764 << 15 << 26 << true << false << false;
        QTest::newRow("0") << 0 << 9 << 26 << false << false << true;
    }
    void autoUpgradeCodes()
    {
        QFETCH(int, code);
        QFETCH(int, status);
        QFETCH(int, nextOp);
        QFETCH(bool, sessionKept);
        QFETCH(bool, connects);
        QFETCH(bool, ends);
        Pages pages;
        DeviceInfo d;
        SetAddress(&d, kDeadIp);
        pages.QueuedBy(&d, KindAutoUpgrade);
        EventCatcher catcher(&d, {EventUpgradeSearch, EventConnectStatus}, true);
        d.BeginUpgradeChain();
        d.currentOp = OpAutoUpgrade;
        d.connectRetries = 2;
        d.busy = true;
        Send(&d, new QUpgradeEvent(EventAutoUpgrade, code));
        // The status of the code itself; the reset that follows some codes starts a new session.
        QCOMPARE(d.overallStatus.load(), status);
        QCOMPARE(d.currentOp.load(), nextOp);
        QCOMPARE(d.sessionPending.load(), connects);
        if (connects)
            QCOMPARE(d.connectRetries, 0);
        else
            QCOMPARE(d.busy.load(), sessionKept);
        const QList<PageCall> calls = pages.log.Calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].kind, int(KindAutoUpgrade));
        QCOMPARE(calls[0].flag, ends);
        // Busy for the page until the chain ends, with or without a session.
        QCOMPARE(d.IsBusyForPage(), !ends);
        QCOMPARE(d.InUpgradeChain(), !ends);
        QCOMPARE(d.HoldCount(), ends ? 0 : 1);
        d.Disconnect();
    }

    // Event 1025: the search after an upgrade.
    void upgradeSearchCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("nextOp");
        QTest::addColumn<int>("searches");
        QTest::addColumn<bool>("told");
        QTest::newRow("11014") << 11014 << 76 << 27 << 1 << false;
        QTest::newRow("11015") << 11015 << 76 << 27 << 1 << false;
        QTest::newRow("11017") << 11017 << 76 << 27 << 1 << false;
        QTest::newRow("11018") << 11018 << 75 << 29 << 0 << false;
        QTest::newRow("11020") << 11020 << 78 << 27 << 1 << false;
        QTest::newRow("11016") << 11016 << 77 << 27 << 0 << true;
        QTest::newRow("11019") << 11019 << 77 << 27 << 0 << true;
        // Back with the version it had: the upgrade did not take, and no reset follows.
        QTest::newRow("11021") << 11021 << 17 << 27 << 0 << true;
        QTest::newRow("1") << 1 << 77 << 27 << 0 << true;
    }
    void upgradeSearchCodes()
    {
        QFETCH(int, code);
        QFETCH(int, status);
        QFETCH(int, nextOp);
        QFETCH(int, searches);
        QFETCH(bool, told);
        // The wrapper's searches (protocol 0); the found device's reset session starts
        // over the native protocol, whose start writes no status of its own.
        SetProfile(1, code == MultiSearchFound ? 1 : 0);
        Pages pages;
        DeviceInfo d;
        SetAddress(&d, kDeadIp);
        pages.QueuedBy(&d, KindAutoUpgrade);
        d.currentOp = OpUpgradeSearch;
        d.searchRetries = 1;
        PoolTaker pool;
        Send(&d, new QUpgradeEvent(EventUpgradeSearch, code));
        // What the handler posted for itself: a new search, or a session's outcome.
        EventCatcher catcher(&d, {EventUpgradeSearch, EventConnectStatus}, true);
        QCOMPARE(d.GetStatus(), status);
        QCOMPARE(d.currentOp.load(), nextOp);
        QCOMPARE(d.searchRetries, code == 11020 ? 2 : 1);
        // The reset's session starts on the pool, not in the handler.
        QVERIFY(!d.sessionPending.load());
        QCOMPARE(pool.Count(), code == 11018 ? 1 : 0);
        pool.RunAll();
        QCOMPARE(d.sessionPending.load(), code == 11018);
        // A search runs (its replies come later) exactly when the code asks for one.
        QCOMPARE(d.upgradeSearchHandle.load() != 0, searches == 1);
        const QList<PageCall> calls = pages.log.Calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].kind, int(KindAutoUpgrade));
        QCOMPARE(calls[0].flag, told);
        if (int run = d.upgradeSearchHandle.exchange(0))
            tq_stop_multi_search(run);
        d.Disconnect();
    }

    // Each search again stops the one before: one search per device at a time.
    void upgradeSearchAgainThreeTimes()
    {
        SetProfile(1, 0);
        DeviceInfo d;
        d.currentOp = OpUpgradeSearch;
        QList<int> runs;
        for (int i = 0; i < 3; ++i) {
            Send(&d, new QUpgradeEvent(EventUpgradeSearch, MultiSearchAgain));
            runs << d.upgradeSearchHandle.load();
        }
        QCOMPARE(d.searchRetries, 3);
        QVERIFY(runs[0] != 0 && runs[1] != 0 && runs[2] != 0);
        // The earlier runs are stopped: the library no longer knows them.
        QCOMPARE(tq_stop_multi_search(runs[0]), int(TQ_FAIL));
        QCOMPARE(tq_stop_multi_search(runs[1]), int(TQ_FAIL));
        QCOMPARE(tq_stop_multi_search(d.upgradeSearchHandle.exchange(0)), int(TQ_OK));
    }

    // Events 1022, 1023 and 1027: the status of every code, the run stopped or kept, the
    // pages told and the busy flag.
    void multiResults_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QList<int> codes;
        for (int c = 11000; c <= 11013; ++c)
            codes.append(c);
        codes.append(12345);
        const QMap<int, int> activation{{11000, 61}, {11001, 62}, {11002, 63}, {11003, 64}, {11004, 65},
                                        {11005, 66}, {11006, 67}, {11007, 68}, {11008, 69}, {11009, 70},
                                        {11010, 71}, {11011, 72}, {11012, 69}, {11013, 74}, {12345, 69}};
        for (int type : {1022, 1023, 1027}) {
            for (int code : codes) {
                int status = activation.value(code);
                if (type == 1023 && code == 11012)
                    status = 73;
                if (type == 1023 && code == 11013)
                    status = 69;
                // Before a push upgrade a password the device will not be activated with
                // leaves it waiting for its first password: it reads as not activated.
                if (type == 1027 && (code == 11004 || code == 11005))
                    status = 26;
                QTest::addRow("%d/%d", type, code) << type << code << status;
            }
        }
    }
    void multiResults()
    {
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(int, status);
        SetProfile(1, 1);
        ZQAppSetting::GetInstance()->extraPassword = QStringLiteral("Extra123");
        Pages pages;
        DeviceInfo d;
        SetAddress(&d, kDeadIp);
        pages.Queued(&d);
        EventCatcher catcher(&d, {EventConnectStatus}, true);
        d.password = QStringLiteral("Admin123");
        // Handles the stand-in does not know: stopping them fails harmlessly.
        const int fake = 987654;
        d.activateHandle = type == 1022 ? fake : 0;
        d.preActivateHandle = type == 1027 ? fake : 0;
        d.updateHandle = type == 1023 ? fake : 0;
        d.currentOp = type == 1022 ? OpInitialize : type == 1027 ? OpActivateBeforeUpgrade : OpModifyNetwork;
        d.busy = type != 1023;
        PoolTaker pool;
        Send(&d, new QMultiEvent(type, code));
        // A session the result leads to starts on the pool, not in the handler.
        QVERIFY(!d.sessionPending.load());
        QCOMPARE(pool.Count(), type == 1027 && (status == 61 || status == 67) ? 1 : 0);
        pool.RunAll();
        QCOMPARE(d.overallStatus.load(), status);
        const bool keepsRun = code == MultiNeedAuth && type != 1023;
        QCOMPARE(d.activateHandle.load() + d.preActivateHandle.load() + d.updateHandle.load(), keepsRun ? fake : 0);
        const QList<PageCall> calls = pages.log.Calls();
        // Each result goes to the run that queued the device, once.
        if (type == 1023) {
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls[0].status, status);
            QVERIFY(calls[0].flag);
        } else if (type == 1022) {
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls[0].status, status);
            QCOMPARE(calls[0].flag, !keepsRun);
            QCOMPARE(d.busy.load(), keepsRun);
        } else {
            const bool upgrades = status == 61 || status == 67;
            QCOMPARE(d.password, code == MultiSuccess ? QStringLiteral("Extra123") : QStringLiteral("Admin123"));
            QCOMPARE(d.currentOp.load(), upgrades ? int(OpAutoUpgrade) : int(OpActivateBeforeUpgrade));
            QCOMPARE(d.sessionPending.load(), upgrades);
            if (upgrades) {
                QCOMPARE(calls.size(), 0);
                QCOMPARE(d.connectRetries, 0);
            } else {
                QCOMPARE(calls.size(), 1);
                QCOMPARE(calls[0].flag, !keepsRun);
                QCOMPARE(d.busy.load(), keepsRun);
            }
        }
        d.activateHandle = 0;
        d.preActivateHandle = 0;
        d.Disconnect();
    }

    // A report goes to the page that queued the device last, once; a page that goes away
    // takes itself off, but never another page that queued the device since.
    void reportsGoToTheRunThatQueued()
    {
        Pages pages;
        DeviceInfo d;
        d.Report(true); // nobody queued it: nobody is told
        QCOMPARE(pages.log.Count(), 0);
        pages.QueuedBy(&d, KindStream);
        pages.QueuedBy(&d, KindOsd);
        d.Report(false);
        QCOMPARE(pages.log.Count(), 1);
        QCOMPARE(pages.log.Calls()[0].kind, int(KindOsd));
        QCOMPARE(pages.log.Calls()[0].flag, false);
        d.StopReportingTo(pages.page(KindStream)); // the earlier page goes
        d.Report(true);
        QCOMPARE(pages.log.Count(), 2);
        QCOMPARE(pages.log.Calls()[1].kind, int(KindOsd));
        d.StopReportingTo(pages.page(KindOsd));
        d.Report(true);
        QCOMPARE(pages.log.Count(), 2);
    }

    // The operations waiting for a device's slot take it in the order their pages queued
    // them (their jobs made), whatever order the jobs reach the device in, each reporting to
    // its own page once the operation before it has ended; a job dropped before it ran gives
    // its place up. A wait that reaches the deadline fails its row with 1, sends nothing and
    // leaves the line; the device's own operation and status stay the holder's.
    void slotLine()
    {
        const DeviceOpBody body = SetDeviceOpBodyForTesting(OpReboot, nullptr); // ends at once
        const Timing before = GetTiming();
        Pages pages;
        DeviceInfo d;
        SetAddress(&d, kDeadIp);
        pages.QueuedBy(&d, KindAutoUpgrade);
        EventCatcher catcher(&d, {EventUpgradeSearch, EventConnectStatus}, true);
        // A chain holds the slot.
        QVERIFY(d.BeginUpgradeChain());
        QVERIFY(!d.BeginUpgradeChain());
        d.currentOp = OpAutoUpgrade;
        d.overallStatus = 82;
        const auto orderOf = [&](int kind) {
            auto order = std::make_shared<OperationOrder>();
            order->reportTo = std::make_shared<ReportLink>(pages.page(kind));
            return order;
        };
        const int kinds[] = {KindStream, KindOsd, KindRebootDevice};
        QList<std::function<void(DeviceInfo*)>> jobs;
        for (int kind : kinds) {
            jobs << DeviceInfo::QueuedStart(&d, &DeviceInfo::StartReboot, orderOf(kind));
            // A job dropped before it ran, after each.
            DeviceInfo::QueuedStart(&d, &DeviceInfo::StartReboot, orderOf(KindChangePassword));
        }
        for (int i = jobs.size() - 1; i >= 0; --i)
            jobs[i](&d);
        jobs.clear();

        // One more waits behind them, past its deadline: its page hears 1, nothing else moves.
        Timing shortWait = before;
        shortWait.sessionWaitMs = 300;
        SetTimingForTesting(shortWait);
        DeviceInfo::QueuedStart(&d, &DeviceInfo::StartReboot, orderOf(KindDeveloper))(&d);
        SetTimingForTesting(before);
        QTRY_COMPARE_WITH_TIMEOUT(pages.log.Count(), 1, 10000);
        QTest::qWait(100);
        QCOMPARE(pages.log.Count(), 1);
        PageCall late = pages.log.Calls()[0];
        QCOMPARE(late.kind, int(KindDeveloper));
        QCOMPARE(late.status, int(Status::ConnectionFailed));
        QVERIFY(late.flag);
        QCOMPARE(d.currentOp.load(), int(OpAutoUpgrade));
        QCOMPARE(d.GetStatus(), 82);
        QVERIFY(d.InUpgradeChain() && d.InSessionSlot());

        // The chain ends (the device refused the pack): its own page hears its end first, then
        // the waiting operations run in the order they were queued, each heard by its page.
        d.busy = true;
        Send(&d, new QUpgradeEvent(EventAutoUpgrade, 395));
        QTRY_COMPARE_WITH_TIMEOUT(pages.log.Count(), 5, 10000);
        const QList<PageCall> calls = pages.log.Calls();
        QCOMPARE(calls[1].kind, int(KindAutoUpgrade));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(calls[2 + i].kind, kinds[i]);
            QCOMPARE(calls[2 + i].status, kStatusNotAvailable);
            QVERIFY(calls[2 + i].flag);
        }
        for (const PageCall& c : calls)
            QVERIFY(c.kind != int(KindChangePassword));
        QTRY_VERIFY(!d.InSessionSlot());
        QVERIFY(!d.InUpgradeChain());
        QTRY_COMPARE(d.HoldCount(), 0);
        SetDeviceOpBodyForTesting(OpReboot, body);
    }

    // The line is the device's, whichever listing of it an operation was queued on. A search
    // lists the device anew while its old listing holds the slot (a chain) with an operation
    // waiting: the new listing's operation waits behind both, and a listing of another address
    // runs at once. A network change of one listing shows in the records of the device's other
    // listings (of either list, with work or without) and takes the line to the device's new
    // address: a listing made there later queues in it, one made at the address the device left
    // does not. A listing that goes while it still holds the slot (its end never came) passes it
    // on.
    void listingsShareTheDeviceLine()
    {
        const DeviceOpBody body = SetDeviceOpBodyForTesting(OpReboot, nullptr); // ends at once
        const QString address = QNet("250.11"), otherAddress = QNet("250.12"), movedTo = QNet("250.13");
        Pages pages;
        DeviceInfoMng lists;
        const auto orderOf = [&](int kind) {
            auto order = std::make_shared<OperationOrder>();
            order->reportTo = std::make_shared<ReportLink>(pages.page(kind));
            return order;
        };
        const auto listedAt = [](const QString& ip) {
            auto* d = new DeviceInfo;
            SetAddress(d, ip);
            return d;
        };
        const auto kinds = [&pages] {
            QList<int> out;
            for (const PageCall& c : pages.log.Calls())
                out << c.kind;
            return out;
        };

        DeviceInfo* old = listedAt(address);
        const DeviceHold holdOld(old); // read after the search retired it
        lists.ReplaceLanDevices({old});
        pages.QueuedBy(old, KindAutoUpgrade);
        EventCatcher catcher(old, {EventUpgradeSearch, EventConnectStatus}, true);
        QVERIFY(old->BeginUpgradeChain());
        old->currentOp = OpAutoUpgrade;
        auto oldJob = DeviceInfo::QueuedStart(old, &DeviceInfo::StartReboot, orderOf(KindStream));

        // The search: the old listing retired, the device and another one listed; the range
        // search lists the device too.
        DeviceInfo* listed = listedAt(address);
        DeviceInfo* other = listedAt(otherAddress);
        DeviceInfo* inRange = listedAt(address);
        lists.ReplaceLanDevices({listed, other});
        lists.SetExtranetDevices({inRange});
        QVERIFY(old->IsRetired());
        auto listedJob = DeviceInfo::QueuedStart(listed, &DeviceInfo::StartReboot, orderOf(KindOsd));
        auto otherJob = DeviceInfo::QueuedStart(other, &DeviceInfo::StartReboot, orderOf(KindDeveloper));
        listedJob(listed);
        otherJob(other);
        oldJob(old);
        listedJob = otherJob = oldJob = nullptr;
        QCOMPARE(kinds(), QList<int>{KindDeveloper});
        QVERIFY(listed->SessionSlotWanted() && !listed->InSessionSlot());

        // The chain ends: then the old listing's operation, then the new one's.
        old->busy = true;
        Send(old, new QUpgradeEvent(EventAutoUpgrade, 395));
        QTRY_COMPARE_WITH_TIMEOUT(pages.log.Count(), 4, 10000);
        QCOMPARE(kinds(), (QList<int>{KindDeveloper, KindAutoUpgrade, KindStream, KindOsd}));
        QTRY_VERIFY(!old->SessionSlotWanted() && !listed->SessionSlotWanted());

        // The new listing's network change moves the device: the records of its other listings
        // follow, the range search's too, which has had no work.
        listed->StopReportingTo(pages.page(KindOsd));
        listed->newIp = movedTo;
        listed->newGateway = QNet("250.1");
        listed->currentOp = OpModifyNetwork;
        Send(listed, new QMultiEvent(EventMultiUpdate, MultiSuccess));
        QTRY_COMPARE(old->GetIp(), movedTo);
        QCOMPARE(old->GetGateway(), QNet("250.1"));
        QCOMPARE(listed->GetIp(), movedTo);
        QCOMPARE(inRange->GetIp(), movedTo);
        QCOMPARE(other->GetIp(), otherAddress);

        // A later search finds it at its new address, and another device where it was; the
        // listing that holds the slot now is retired.
        DeviceInfo* later = listedAt(movedTo);
        DeviceInfo* stranger = listedAt(address);
        lists.ReplaceLanDevices({later, stranger});
        QVERIFY(listed->BeginUpgradeChain());
        auto laterJob = DeviceInfo::QueuedStart(later, &DeviceInfo::StartReboot, orderOf(KindRebootDevice));
        auto strangerJob = DeviceInfo::QueuedStart(stranger, &DeviceInfo::StartReboot, orderOf(KindChangePassword));
        laterJob(later);
        strangerJob(stranger);
        laterJob = strangerJob = nullptr;
        QCOMPARE(pages.log.Count(), 5);
        QCOMPARE(pages.log.Calls().last().kind, int(KindChangePassword));
        QVERIFY(later->SessionSlotWanted() && !later->InSessionSlot());

        // The retired listing is freed while it holds the slot (its chain's end never came):
        // the later listing's turn comes.
        const QPointer<DeviceInfo> freed(listed);
        listed->Release(); // the chain's hold
        QTRY_VERIFY_WITH_TIMEOUT(freed.isNull(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(pages.log.Count(), 6, 10000);
        QCOMPARE(pages.log.Calls().last().kind, int(KindRebootDevice));
        QTRY_VERIFY(!later->SessionSlotWanted());

        lists.ReplaceLanDevices({});
        lists.ReplaceExtranetDevices({});
        SetDeviceOpBodyForTesting(OpReboot, body);
    }

    // A starter of an operation this build does not run (its task taken away here) reports
    // "not supported" for its page, opens nothing and tells the pages "finished". The match
    // check, which has no task of its own, is not one of them: it logs in.
    void unavailableStarters_data()
    {
        QTest::addColumn<void*>("starter");
        QTest::addColumn<int>("op");
        using S = void (*)(DeviceInfo*);
        auto row = [](const char* name, S s, int op) {
            QTest::newRow(name) << reinterpret_cast<void*>(s) << op;
        };
        row("reboot", &DeviceInfo::StartReboot, OpReboot);
        row("password change", &DeviceInfo::StartChangePassword, OpChangePassword);
    }
    void unavailableStarters()
    {
        QFETCH(void*, starter);
        QFETCH(int, op);
        QVERIFY(DeviceOpAvailable(OpMatchCheck));
        SetProfile(1, 0);
        const DeviceOpBody body = SetDeviceOpBodyForTesting(op, nullptr);
        QVERIFY(!DeviceOpAvailable(op));
        Pages pages;
        DeviceInfo d;
        SetAddress(&d, kDeadIp);
        pages.Queued(&d);
        reinterpret_cast<void (*)(DeviceInfo*)>(starter)(&d);
        SetDeviceOpBodyForTesting(op, body);
        QCOMPARE(d.currentOp.load(), op);
        QCOMPARE(d.GetStatus(), kStatusNotAvailable);
        QCOMPARE(pages.log.Calls().first().status, kStatusNotAvailable);
        QVERIFY(!d.busy.load() && !d.sessionPending.load());
        QVERIFY(!d.wrapperSession.load().IsOpen() && !d.nativeSession.load().IsOpen());
        QCOMPARE(pages.log.Count(), 1);
        // A null device is ignored.
        reinterpret_cast<void (*)(DeviceInfo*)>(starter)(nullptr);
    }

    void factoryResetStartersByMode()
    {
        // Whether a starter runs the operation shows in the operation it records; the
        // operation itself stays out of it (no session is opened).
        const DeviceOpBody body = SetDeviceOpBodyForTesting(OpFactoryReset, nullptr);
        DeviceInfo d;
        d.SetDefaultMode(1); // mode 2
        DeviceInfo::StartFactoryReset(&d);
        QCOMPARE(d.currentOp.load(), -1);
        d.SetDefaultKeepFlags(ResetGroupChoice{});
        DeviceInfo::StartFactoryResetByType(&d);
        QCOMPARE(d.currentOp.load(), -1);
        DeviceInfo::StartFactoryReset(&d);
        QCOMPARE(d.currentOp.load(), int(OpFactoryReset));
        d.SetDefaultMode(0);
        d.currentOp = OpNone;
        DeviceInfo::StartFactoryResetByType(&d);
        QCOMPARE(d.currentOp.load(), int(OpFactoryReset));
        SetDeviceOpBodyForTesting(OpFactoryReset, body);
    }

    // The activation precheck stands in for a login: an inactive device becomes busy and
    // gets code 101; an active one (activated since the search listed it) gets status 67,
    // opens nothing, and its run hears that it is done.
    void activationPrecheck()
    {
        Pages pages;
        DeviceInfo inactive, active;
        pages.Queued(&inactive);
        pages.Queued(&active);
        inactive.searchInfo.firstLogin = 1;
        EventCatcher catchInactive(&inactive, {EventConnectStatus}, true);
        EventCatcher catchActive(&active, {EventConnectStatus}, true);
        DeviceInfo::StartInitialize(&inactive);
        DeviceInfo::StartInitialize(&active);
        QVERIFY(inactive.busy.load());
        QCOMPARE(inactive.GetStatus(), 34);
        QVERIFY(!active.busy.load());
        QCOMPARE(active.GetStatus(), 67);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(catchInactive.caught.size(), 1);
        QCOMPARE(catchInactive.caught[0].code, int(SessionOpen));
        QCOMPARE(catchActive.caught.size(), 0);
        const QList<PageCall> calls = pages.log.Calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].device, &active);
        QCOMPARE(calls[0].status, int(Status::AlreadyActivated));
        QVERIFY(calls[0].flag);
        inactive.busy = false;
    }
};

QTEST_GUILESS_MAIN(TestDispatch)
#include "tst_dispatch.moc"
