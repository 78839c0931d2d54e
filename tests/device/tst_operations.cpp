// Operations end to end, from the starter on the worker pool through the session, the
// dispatch and the task to the simulated device and back to the pages: reboots of many
// devices with failing ones among them, the reboot's reply handling, the default
// parameters without a native session, activation and network changes.

#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/timing.h"
#include "device/workthreadpool.h"
#include "devicefixture.h"
#include "devsim.h"
#include "testenv.h"

#include "TQSDKWrapper.h"

#include <QtTest>

#include <memory>

using namespace fixture;

namespace {

struct Run {
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    std::vector<std::string> ips;

    DeviceInfo* Add(const std::string& ip, const QString& password = QStringLiteral("Admin123"))
    {
        auto d = std::make_unique<DeviceInfo>();
        SetAddress(d.get(), QString::fromStdString(ip), 80, 9000);
        d->user = QStringLiteral("admin");
        d->password = password;
        d->newPassword = password;
        ips.push_back(ip);
        devices.push_back(std::move(d));
        return devices.back().get();
    }
};

// Done: the starter and every task have let go of the device and no session is open.
bool AllDone(const Run& run, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        bool done = WorkThreadPool::GetInstance()->QueuedCount() == 0;
        for (const auto& d : run.devices)
            done = done && !d->busy.load() && !d->sessionPending.load() && d->HoldCount() == 0;
        if (done)
            return true;
    }
    return false;
}

int Count(const std::vector<devsim::LogEntry>& log, const std::string& path, int status = -1)
{
    int n = 0;
    for (const auto& e : log)
        n += e.path == path && (status < 0 || e.status == status) ? 1 : 0;
    return n;
}

} // namespace

class TestOperations : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<devsim::Simulator> sim_;
    std::vector<std::string> fleet_; // 50 devices for the reboots
    std::string wrongPassword_, silent_, refused_, faulty_;

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(devsim::RaiseFileLimit(80));
        Timing t;
        t.workerThreads = 16;
        t.httpConnectTimeoutMs = 20000;
        t.httpTransferTimeoutMs = 30000;
        SetTimingForTesting(t);
        qputenv("TQSDK_HTTP_TIMEOUT_MS", "8000");
        devsim::Options o;
        o.discoveryAddress = Net("20.0");
        sim_ = std::make_unique<devsim::Simulator>(o);
        devsim::DeviceSpec templ;
        templ.rebootMs = 500;
        fleet_ = sim_->addDevices(50, Net("20.1"), templ);
        QCOMPARE(int(fleet_.size()), 50);
        devsim::DeviceSpec one = templ;
        one.ip = wrongPassword_ = Net("21.1");
        QCOMPARE(sim_->addDevice(one), wrongPassword_);
        one.ip = silent_ = Net("21.2");
        QCOMPARE(sim_->addDevice(one), silent_);
        sim_->addFault(silent_, {devsim::Fault::Timeout, "/API/Web/Login"});
        one.ip = refused_ = Net("21.3");
        QCOMPARE(sim_->addDevice(one), refused_);
        one.ip = faulty_ = Net("21.4");
        QCOMPARE(sim_->addDevice(one), faulty_);
    }
    void cleanupTestCase()
    {
        tq_wrapper_release();
        sim_.reset();
    }
    void init()
    {
        SetProfile(1, 0);
        sim_->clearLog();
    }

    // 50 devices rebooted over the HTTP interface, with a wrong password, a device that
    // never answers and a refused start among them.
    void rebootOverHttp()
    {
        for (const std::string& ip : fleet_)
            QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(ip), 10000);
        Pages pages;
        Run run;
        for (const std::string& ip : fleet_)
            run.Add(ip);
        DeviceInfo* wrong = run.Add(wrongPassword_, QStringLiteral("Wrong999"));
        DeviceInfo* silent = run.Add(silent_);
        DeviceInfo* refused = run.Add(refused_);
        refused->wrapperHandle = 515151; // a wrapper device that does not exist: the login is refused
        for (const auto& d : run.devices) {
            pages.Register(d.get(), KindRebootDevice);
            d->currentOp = OpReboot;
            d->WriteStatus(4);
            WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartReboot, d.get(), 0);
        }
        QVERIFY(AllDone(run, 60000));
        for (std::size_t i = 0; i < fleet_.size(); ++i) {
            DeviceInfo* d = run.devices[i].get();
            QCOMPARE(d->GetStatus(SelectRebootDevice), 37);
            const auto log = sim_->log(fleet_[i]);
            // One reboot, with a proof the device accepted, on the session the login opened.
            QCOMPARE(Count(log, "/API/Maintenance/DeviceReboot/Set"), 1);
            for (const auto& e : log) {
                if (e.path == "/API/Maintenance/DeviceReboot/Set") {
                    QVERIFY(e.sessionValid);
                    QCOMPARE(e.status, 200);
                    QVERIFY(e.reply.find("\"success\"") != std::string::npos);
                }
            }
            // The reboot page was told once, "not finished", from the task.
            const QList<PageCall> calls = pages.log.For(d);
            QCOMPARE(calls.size(), 2);
            QVERIFY(!calls[0].flag && calls[0].guiThread); // queued
            QVERIFY(!calls[1].flag && !calls[1].guiThread); // the task's result
        }
        for (DeviceInfo* d : {wrong, silent, refused}) {
            QCOMPARE(d->GetStatus(SelectRebootDevice), 1);
            QVERIFY(!d->busy.load());
            const QList<PageCall> calls = pages.log.For(d);
            QCOMPARE(calls.size(), 1);
            QVERIFY(calls[0].flag);
        }
        for (const std::string& ip : {wrongPassword_, silent_, refused_})
            QCOMPARE(Count(sim_->log(ip), "/API/Maintenance/DeviceReboot/Set"), 0);
    }

    // How the reboot reads the device: a failed key request or an unreadable reply is 36,
    // a readable reply without success is 35. Both reboot tasks, each with its own page.
    void rebootReplies_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<int>("status");
        const QString key = QStringLiteral("/API/Maintenance/TransKey/Get");
        const QString reboot = QStringLiteral("/API/Maintenance/DeviceReboot/Set");
        QTest::newRow("key request fails") << int(devsim::Fault::Http500) << key << false << 36;
        QTest::newRow("key reply cut off") << int(devsim::Fault::MalformedJson) << key << false << 36;
        QTest::newRow("reboot reply cut off") << int(devsim::Fault::MalformedJson) << reboot << false << 36;
        QTest::newRow("reboot reply is a web page") << int(devsim::Fault::WrongContentType) << reboot << true << 36;
        QTest::newRow("reboot refused with a reason") << int(devsim::Fault::Http500) << reboot << true << 35;
        QTest::newRow("no fault, recovery page") << -1 << QString() << true << 37;
    }
    void rebootReplies()
    {
        QFETCH(int, fault);
        QFETCH(QString, path);
        QFETCH(bool, recovery);
        QFETCH(int, status);
        QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(faulty_), 10000);
        sim_->clearFaults(faulty_);
        if (fault >= 0)
            sim_->addFault(faulty_, {devsim::Fault(fault), path.toStdString(), 1});
        Pages pages;
        Run run;
        DeviceInfo* d = run.Add(faulty_);
        pages.RegisterAll(d);
        WorkThreadPool::GetInstance()->AddTask(recovery ? &DeviceInfo::StartRecoveryReboot : &DeviceInfo::StartReboot,
                                               d, 0);
        QVERIFY(AllDone(run, 20000));
        const int selector = recovery ? SelectRecoveryDevice : SelectRebootDevice;
        QCOMPARE(d->GetStatus(selector), status);
        QCOMPARE(d->overallStatus.load(), status);
        const QList<PageCall> calls = pages.log.For(d);
        QCOMPARE(calls.last().kind, recovery ? int(KindRecoveryDevice) : int(KindRebootDevice));
        QVERIFY(!calls.last().flag);
        // Without a reboot the device is still there for the logout.
        if (path.endsWith(QLatin1String("TransKey/Get")))
            QCOMPARE(Count(sim_->log(faulty_), "/API/Web/Logout", 200), 1);
        QCOMPARE(Count(sim_->log(faulty_), "/API/Maintenance/DeviceReboot/Set"), path.endsWith(QLatin1String("TransKey/Get")) ? 0 : 1);
    }

    // Default parameters exist only over TQNet: with a wrapper session the task records a
    // failure without calling anything, tells the pages that queued it and logs out.
    void defaultParametersWithoutNativeSession()
    {
        Pages pages;
        Run run;
        DeviceInfo* d = run.Add(faulty_);
        QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(faulty_), 10000);
        pages.Register(d, KindDeviceInfo);
        WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartRestoreDefaultParams, d, 0);
        QVERIFY(AllDone(run, 20000));
        QCOMPARE(d->overallStatus.load(), 6);
        const QList<PageCall> calls = pages.log.For(d);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].kind, int(KindDeviceInfo));
        QVERIFY(calls[0].flag); // told "finished" when queued
        QVERIFY(!calls[1].flag && !calls[1].guiThread);
        QCOMPARE(Count(sim_->log(faulty_), "/API/Web/Logout", 200), 1);
    }
};

QTEST_GUILESS_MAIN(TestOperations)
#include "tst_operations.moc"
