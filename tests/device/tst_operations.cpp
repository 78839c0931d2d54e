// Operations end to end, from the starter on the worker pool through the session, the
// dispatch and the task to the simulated device and back to the pages: reboots of many
// devices with failing ones among them, the reboot's reply handling, the default
// parameters without a native session, activation and network changes.

#include "devicetimeouts.h"
#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/devicelibraries.h"
#include "device/deviceop.h"
#include "device/keyexchange.h"
#include "device/timing.h"
#include "device/workthreadpool.h"
#include "devicefixture.h"
#include "devsim.h"
#include "listeddevice.h"
#include "simfarm.h"
#include "simclient.h"
#include "testenv.h"

#include "TQNet.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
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

// Done: the starter and every task have let go of the device, no session is open and what
// the tasks handed to this thread has run.
bool AllDone(const Run& run, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        bool done = WorkThreadPool::GetInstance()->QueuedCount() == 0;
        for (const auto& d : run.devices)
            done = done && !d->busy.load() && !d->sessionPending.load() && d->HoldCount() == 0;
        if (done) {
            // What a task handed to this thread before letting go is posted by now: run it.
            QCoreApplication::sendPostedEvents();
            return true;
        }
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
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::vector<std::string> fleet_; // 50 devices for the reboots
    std::string wrongPassword_, silent_, refused_, faulty_;

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(devsim::RaiseFileLimit(80));
        testenv::UseDeviceTestTimeouts(16);
        farm_ = std::make_unique<testenv::SimFarm>(Net("20.0"));
        sim_ = &farm_->sim();
        // The multi-device runs and the network call without a session go there.
        farm_->SearchHere();
        InitDeviceLibraries(); // as the program's start-up does
        devsim::DeviceSetup templ;
        templ.rebootMs = 500;
        fleet_ = sim_->addDevices(50, Net("20.1"), templ);
        QCOMPARE(int(fleet_.size()), 50);
        devsim::DeviceSetup one = templ;
        one.ip = wrongPassword_ = Net("21.1");
        QCOMPARE(sim_->addDevice(one), wrongPassword_);
        one.ip = silent_ = Net("21.2");
        QCOMPARE(sim_->addDevice(one), silent_);
        sim_->addFault(silent_, {devsim::Fault::Timeout, "/API/Web/Login"});
        sim_->addFault(silent_, {devsim::Fault::Timeout, "native/login"});
        one.ip = refused_ = Net("21.3");
        QCOMPARE(sim_->addDevice(one), refused_);
        sim_->addFault(refused_, {devsim::Fault::RefuseStart, "native/connect"});
        one.ip = faulty_ = Net("21.4");
        QCOMPARE(sim_->addDevice(one), faulty_);
    }
    void cleanupTestCase()
    {
        ReleaseDeviceLibraries();
        farm_.reset();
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
        refused->wrapperSession = WrapperLibrary::UnknownForTesting(); // a wrapper device that does not exist: the login is refused
        for (const auto& d : run.devices) {
            pages.QueuedBy(d.get(), KindRebootDevice);
            d->currentOp = OpReboot;
            d->SetState(4);
            WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartReboot, d.get(), 0);
        }
        QVERIFY(AllDone(run, 60000));
        for (std::size_t i = 0; i < fleet_.size(); ++i) {
            DeviceInfo* d = run.devices[i].get();
            QCOMPARE(d->GetStatus(), 37);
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
            // A refused password reads as such; no answer or no start as a failed connection.
            QCOMPARE(d->GetStatus(), d == wrong ? int(Status::WrongPassword) : 1);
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
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<int>("status");
        const QString key = QStringLiteral("/API/Maintenance/TransKey/Get");
        const QString reboot = QStringLiteral("/API/Maintenance/DeviceReboot/Set");
        const int huge = int(devsim::Fault::HugeIterations);
        QTest::newRow("key request fails") << int(devsim::Fault::Http500) << 0 << key << false << 36;
        QTest::newRow("key reply cut off") << int(devsim::Fault::MalformedJson) << 0 << key << false << 36;
        // More PBKDF2 iterations than the bound: refused before any derivation.
        QTest::newRow("key asks for 1,000,001 iterations") << huge << kMaxPbkdf2Iterations + 1 << key << false << 36;
        QTest::newRow("key asks for the largest int of iterations") << huge << 0 << key << true << 36;
        QTest::newRow("reboot reply cut off") << int(devsim::Fault::MalformedJson) << 0 << reboot << false << 36;
        QTest::newRow("reboot reply is a web page") << int(devsim::Fault::WrongContentType) << 0 << reboot << true << 36;
        QTest::newRow("reboot refused with a reason") << int(devsim::Fault::Http500) << 0 << reboot << true << 35;
        QTest::newRow("no fault, recovery page") << -1 << 0 << QString() << true << 37;
    }
    void rebootReplies()
    {
        QFETCH(int, fault);
        QFETCH(int, value);
        QFETCH(QString, path);
        QFETCH(bool, recovery);
        QFETCH(int, status);
        QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(faulty_), 10000);
        sim_->clearFaults(faulty_);
        if (fault >= 0)
            sim_->addFault(faulty_, {devsim::Fault(fault), path.toStdString(), 1, value});
        Pages pages;
        Run run;
        DeviceInfo* d = run.Add(faulty_);
        pages.QueuedBy(d, recovery ? KindRecoveryDevice : KindRebootDevice);
        WorkThreadPool::GetInstance()->AddTask(recovery ? &DeviceInfo::StartRecoveryReboot : &DeviceInfo::StartReboot,
                                               d, 0);
        QVERIFY(AllDone(run, 20000));
        QCOMPARE(d->GetStatus(), status);
        QCOMPARE(d->overallStatus.load(), status);
        const QList<PageCall> calls = pages.log.For(d);
        QCOMPARE(calls.last().kind, recovery ? int(KindRecoveryDevice) : int(KindRebootDevice));
        QVERIFY(!calls.last().flag);
        // Without a reboot the device is still there for the logout (the second program's
        // leaves later, from the event loop).
        if (path.endsWith(QLatin1String("TransKey/Get")))
            QTRY_COMPARE(Count(sim_->log(faulty_), "/API/Web/Logout", 200), 1);
        QCOMPARE(Count(sim_->log(faulty_), "/API/Maintenance/DeviceReboot/Set"), path.endsWith(QLatin1String("TransKey/Get")) ? 0 : 1);
    }

    // Default parameters exist only over TQNet: under the protocol of the HTTP interface the
    // operation opens a TQNet session all the same (no wrapper login), the device restores
    // its parameters, the pages that queued it are told and the session ends.
    void defaultParametersWithoutNativeSession()
    {
        Pages pages;
        Run run;
        DeviceInfo* d = run.Add(faulty_);
        QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(faulty_), 10000);
        sim_->clearFaults(faulty_);
        sim_->update(faulty_, [](devsim::DeviceSetup& s) { s.lastResetFlags.clear(); });
        const int logins = Count(sim_->log(faulty_), "/API/Web/Login");
        pages.QueuedBy(d, KindDeviceInfo);
        WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartRestoreDefaultParams, d, 0);
        QVERIFY(AllDone(run, 20000));
        QCOMPARE(d->overallStatus.load(), 5);
        QCOMPARE(sim_->device(faulty_).lastResetFlags, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 0}));
        const QList<PageCall> calls = pages.log.For(d);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].kind, int(KindDeviceInfo));
        QVERIFY(calls[0].flag); // told "finished" when queued
        QVERIFY(!calls[1].flag && !calls[1].guiThread);
        QCOMPARE(calls[1].status, 5);
        QCOMPARE(Count(sim_->log(faulty_), "/API/Web/Login"), logins);
        QTRY_COMPARE_WITH_TIMEOUT(sim_->nativeSessionCount(faulty_), 0, 10000);
    }

    // The same 50 reboots over the native protocol, with the same three failing devices:
    // a refused login, a login never answered and a start the library refuses.
    void rebootOverNative()
    {
        SetProfile(1, 1);
        for (const std::string& ip : fleet_)
            QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(ip), 10000);
        Pages pages;
        Run run;
        for (const std::string& ip : fleet_)
            run.Add(ip);
        DeviceInfo* wrong = run.Add(wrongPassword_, QStringLiteral("Wrong999"));
        DeviceInfo* silent = run.Add(silent_);
        DeviceInfo* refused = run.Add(refused_);
        for (const auto& d : run.devices) {
            pages.QueuedBy(d.get(), KindRebootDevice);
            WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartReboot, d.get(), 0);
        }
        QVERIFY(AllDone(run, 60000));
        for (std::size_t i = 0; i < fleet_.size(); ++i) {
            DeviceInfo* d = run.devices[i].get();
            QCOMPARE(d->GetStatus(), 37);
            QVERIFY(!d->nativeSession.load().IsOpen());
            const auto log = sim_->log(fleet_[i]);
            // One reboot command, on a session whose login the device accepted.
            int reboots = 0;
            for (const auto& e : log) {
                if (e.path == "native/remotetest") {
                    ++reboots;
                    QVERIFY(e.sessionValid);
                }
            }
            QCOMPARE(reboots, 1);
            QCOMPARE(pages.log.For(d).size(), 2);
        }
        QCOMPARE(wrong->GetStatus(), 3);
        QCOMPARE(silent->GetStatus(), 1);
        QCOMPARE(refused->GetStatus(), 1);
        for (DeviceInfo* d : {wrong, silent, refused}) {
            QVERIFY(!d->busy.load());
            QVERIFY(!d->nativeSession.load().IsOpen());
            const QList<PageCall> calls = pages.log.For(d);
            QCOMPARE(calls.size(), 1);
            QVERIFY(calls[0].flag);
        }
        for (const std::string& ip : {wrongPassword_, silent_, refused_})
            QCOMPARE(Count(sim_->log(ip), "native/remotetest"), 0);
    }

    // Network settings without a login, over TQNet's call (protocol 1) and over the
    // wrapper's multi-device update (protocol 0): the devices answer on their new
    // addresses; a wrong password and a target off loopback fail and the device stays.
    void networkChange_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("subnet");
        QTest::newRow("native call") << 1 << "40";
        QTest::newRow("multi-device update") << 0 << "42";
    }
    void networkChange()
    {
        QFETCH(int, protocol);
        QFETCH(QString, subnet);
        SetProfile(1, protocol);
        devsim::DeviceSetup templ;
        templ.rebootMs = 200;
        const std::vector<std::string> ips = sim_->addDevices(12, Net((subnet + ".1").toLatin1().constData()), templ);
        QCOMPARE(int(ips.size()), 12);
        Pages pages;
        Run run;
        std::vector<std::string> targets;
        for (int i = 0; i < 12; ++i) {
            const devsim::DeviceSetup setup = sim_->device(ips[std::size_t(i)]);
            DeviceInfo* d = run.Add(setup.ip, i == 10 ? QStringLiteral("Wrong999") : QStringLiteral("Admin123"));
            testenv::ListFromSim(d, setup);
            const std::string target = i == 11 ? std::string("10.0.0.9")
                                               : Net((subnet.toLatin1() + "." + QByteArray::number(100 + i)).constData());
            targets.push_back(target);
            NetworkParam change;
            change.address = {QString::fromStdString(target), 9100, 8100, QString(), QStringLiteral("255.255.0.0"), 2};
            d->SetNetworkParam(change);
            pages.QueuedBy(d, KindDeviceInfo);
            WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartModifyNetwork, d, 0);
        }
        QVERIFY(AllDone(run, 30000));
        // The wrapper's results come as events: each device's run is told.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto& d : run.devices)
                    if (pages.log.For(d.get()).isEmpty())
                        return false;
                return true;
            }(),
            30000);
        QCoreApplication::sendPostedEvents();
        for (int i = 0; i < 10; ++i) {
            DeviceInfo* d = run.devices[std::size_t(i)].get();
            QCOMPARE(d->GetStatus(), protocol == 1 ? 5 : 61);
            QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(targets[std::size_t(i)]), 5000);
            QVERIFY(!sim_->isUp(ips[std::size_t(i)]));
            const devsim::DeviceSetup moved = sim_->device(targets[std::size_t(i)]);
            QCOMPARE(moved.mask, std::string("255.255.0.0"));
            QCOMPARE(moved.webPort, 8100);
            // It answers on its new address and port.
            simclient::Session s;
            s.base = "http://" + targets[std::size_t(i)] + ":8100";
            QCOMPARE(simclient::Login(s, "admin", "Admin123"), std::string("success"));
            if (protocol == 1) {
                // The row shows the new values.
                QCOMPARE(d->GetIp(), QString::fromStdString(targets[std::size_t(i)]));
                QCOMPARE(d->searchInfo.webPort, 8100);
                QCOMPARE(d->searchInfo.mediaPort, 9100);
            }
            for (const PageCall& c : pages.log.For(d))
                QVERIFY(c.flag);
        }
        DeviceInfo* wrong = run.devices[10].get();
        DeviceInfo* away = run.devices[11].get();
        QCOMPARE(wrong->GetStatus(), protocol == 1 ? 6 : 70);
        QCOMPARE(away->GetStatus(), protocol == 1 ? 6 : 71);
        QVERIFY(sim_->isUp(ips[10]) && sim_->isUp(ips[11]));
        QCOMPARE(wrong->GetIp(), QString::fromStdString(ips[10]));
        for (const auto& d : run.devices)
            QCOMPARE(d->updateHandle.load(), 0);
        for (int i = 0; i < 10; ++i)
            sim_->removeDevice(targets[std::size_t(i)]);
        sim_->removeDevice(ips[10]);
        sim_->removeDevice(ips[11]);
    }

    // 20 inactive devices activated with a new password, which they then take at login;
    // a device already active and one with a weak password get their own results.
    void activation_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("subnet");
        QTest::newRow("wrapper fields (protocol 0)") << 0 << "44";
        QTest::newRow("native protocol (protocol 1)") << 1 << "46";
    }
    void activation()
    {
        QFETCH(int, protocol);
        QFETCH(QString, subnet);
        SetProfile(1, protocol);
        devsim::DeviceSetup templ;
        templ.activated = false;
        std::vector<std::string> ips = sim_->addDevices(22, Net((subnet + ".1").toLatin1().constData()), templ);
        QCOMPARE(int(ips.size()), 22);
        sim_->update(ips[21], [](devsim::DeviceSetup& s) { s.activated = true; });
        Pages pages;
        Run run;
        for (int i = 0; i < 22; ++i) {
            const devsim::DeviceSetup setup = sim_->device(ips[std::size_t(i)]);
            DeviceInfo* d = run.Add(setup.ip);
            testenv::ListFromSim(d, setup);
            d->searchInfo.firstLogin = 1; // as the search saw them
            const QString password = i == 20 ? QStringLiteral("12345678") : QStringLiteral("Fresh2024x");
            d->SetTaskParam({QStringLiteral("admin"), password},
                            NewPasswordParam{password});
            d->SetInitPassword(QStringLiteral("Camera2024x"), true);
            pages.QueuedBy(d, KindInitialDevice);
            d->SetState(4);
        }
        // A run gives each device 3 s to answer; the simulator answers them in turn, so
        // (in the slower sanitizer builds too) a few devices at a time.
        for (std::size_t first = 0; first < run.devices.size(); first += 6) {
            const std::size_t end = std::min(run.devices.size(), first + 6);
            for (std::size_t i = first; i < end; ++i)
                WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartInitialize, run.devices[i].get(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (std::size_t i = first; i < end; ++i) {
                        const DeviceInfo* d = run.devices[i].get();
                        if (d->busy.load() || d->activateHandle.load() != 0 || d->HoldCount() != 0)
                            return false;
                    }
                    return true;
                }(),
                30000);
        }
        QVERIFY(AllDone(run, 10000));
        for (int i = 0; i < 22; ++i) {
            DeviceInfo* d = run.devices[std::size_t(i)].get();
            const int expected = i < 20 ? 61 : i == 20 ? 66 : 67;
            QCOMPARE(d->GetStatus(), expected);
            QVERIFY(pages.log.For(d).last().flag);
        }
        const devsim::DeviceSetup first = sim_->device(ips[0]);
        QVERIFY(first.activated);
        QCOMPARE(first.syncPassword, protocol == 0);
        QCOMPARE(first.ipcPassword, protocol == 0 ? std::string("Camera2024x") : std::string());
        // Each activated device now logs in with its new password, through the program's own session.
        SetProfile(1, 0);
        Run logins;
        for (int i = 0; i < 20; ++i) {
            DeviceInfo* d = logins.Add(ips[std::size_t(i)], QStringLiteral("Fresh2024x"));
            d->currentOp = OpMatchCheck;
            d->Connect();
        }
        QVERIFY(AllDone(logins, 30000));
        for (const auto& d : logins.devices)
            QCOMPARE(d->overallStatus.load(), 0); // the session opened
        for (const std::string& ip : ips)
            sim_->removeDevice(ip);
    }

    // Default parameters over a native session; the steps that run in the handler (PTZ
    // default, the ONVIF refresh) and the identity write, which runs on the worker pool.
    void nativeSteps()
    {
        SetProfile(1, 1);
        devsim::DeviceSetup setup;
        setup.ip = Net("48.1");
        QCOMPARE(sim_->addDevice(setup), setup.ip);
        Pages pages;
        Run run;
        DeviceInfo* d = run.Add(setup.ip);
        pages.QueuedBy(d, KindDeviceInfo);

        WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartRestoreDefaultParams, d, 0);
        QVERIFY(AllDone(run, 20000));
        QCOMPARE(d->overallStatus.load(), 5);
        QCOMPARE(sim_->device(setup.ip).lastResetFlags, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 0}));

        WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartPtzDefault, d, 0);
        QVERIFY(AllDone(run, 20000));
        QCOMPARE(d->overallStatus.load(), 5);
        QCOMPARE(sim_->device(setup.ip).ptzResets, 1);

        d->SetConfigTexts(BoardId(QStringLiteral(" BOARD-77 ")), KeyId(QStringLiteral(" 0x1A2b ")));
        TQIdentityBlock block{};
        block.size = 1032;
        block.mask = 0x20;
        std::strcpy(block.deviceName, "Gate");
        d->SetConfigBlock(&block);
        WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartSetDeviceParams, d, 0);
        QVERIFY(AllDone(run, 20000));
        QCOMPARE(d->overallStatus.load(), 5);
        // The identity write ran on the worker pool, which ended the operation there.
        const QList<PageCall> told = pages.log.For(d);
        QVERIFY(!told.isEmpty() && told.last().flag && !told.last().guiThread);
        QCOMPARE(told.last().status, 5);
        QCOMPARE(d->keyIdText, QStringLiteral("0x1A2b"));
        QCOMPARE(sim_->device(setup.ip).keyId, 0x1a2bu);
        QCOMPARE(sim_->device(setup.ip).boardId, std::string("BOARD-77"));

        d->onvifDevice = true;
        d->searchInfo.netMode = 0;
        WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartOnvifRefresh, d, 0);
        QVERIFY(AllDone(run, 20000));
        QCOMPARE(d->GetStatus(), 24);
        QCOMPARE(d->GetIp(), QString::fromStdString(setup.ip));
        QCOMPARE(d->GetMask(), QStringLiteral("255.0.0.0"));
        QCOMPARE(d->searchInfo.netMode, 2);
        // The record had no MAC (discovery named none): the interface's fills it; one it has stays.
        QCOMPARE(QString::fromLatin1(d->searchInfo.mac), QString::fromStdString(sim_->device(setup.ip).mac));
        std::strcpy(d->searchInfo.mac, "02:54:51:00:00:99");
        WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartOnvifRefresh, d, 0);
        QVERIFY(AllDone(run, 20000));
        QCOMPARE(d->GetStatus(), 24);
        QCOMPARE(QString::fromLatin1(d->searchInfo.mac), QStringLiteral("02:54:51:00:00:99"));

        // An ONVIF session's handle is no TQNet handle: the identity write, the default
        // parameters, the PTZ default and NTP send nothing over it, and the device's status says
        // it does not support them rather than a failure.
        for (void (*starter)(DeviceInfo*) : {&DeviceInfo::StartSetDeviceParams, &DeviceInfo::StartRestoreDefaultParams,
                                             &DeviceInfo::StartPtzDefault, &DeviceInfo::StartEnableNtp}) {
            sim_->clearLog();
            d->SetState(Status::Blank);
            WorkThreadPool::GetInstance()->AddTask(starter, d, 0);
            QVERIFY(AllDone(run, 20000));
            QCOMPARE(d->overallStatus.load(), int(Status::NotSupported));
            for (const devsim::LogEntry& e : sim_->log(setup.ip))
                QVERIFY2(e.path.rfind("native/", 0) != 0, e.path.c_str());
        }
        QCOMPARE(sim_->device(setup.ip).ptzResets, 1);
        sim_->removeDevice(setup.ip);
    }

    // A wrong password on an ONVIF device reads as one however the device refuses it: a fault
    // that names NotAuthorized, or HTTP 401 with a fault of no subcode or with a page.
    void onvifWrongPassword_data()
    {
        QTest::addColumn<int>("refusal");
        QTest::newRow("NotAuthorized fault") << int(devsim::OnvifRefusal::Fault);
        QTest::newRow("401 with a fault") << int(devsim::OnvifRefusal::Http401Fault);
        QTest::newRow("401 with a page") << int(devsim::OnvifRefusal::Http401Bare);
    }
    void onvifWrongPassword()
    {
        QFETCH(int, refusal);
        SetProfile(1, 1);
        devsim::DeviceSetup setup;
        setup.ip = Net("48.3");
        setup.onvifRefusal = devsim::OnvifRefusal(refusal);
        QCOMPARE(sim_->addDevice(setup), setup.ip);
        Pages pages;
        Run run;
        DeviceInfo* d = run.Add(setup.ip, QStringLiteral("Wrong999"));
        d->onvifDevice = true;
        pages.QueuedBy(d, KindSearch);
        WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartOnvifRefresh, d, 0);
        QVERIFY(AllDone(run, 20000));
        QCOMPARE(d->GetStatus(), int(Status::WrongPassword));
        sim_->removeDevice(setup.ip);
    }

    // The match text read over the native session, and kept when a later query is refused.
    void matchQuery()
    {
        SetProfile(1, 1);
        devsim::DeviceSetup setup;
        setup.ip = Net("48.2");
        setup.matchText = "TQ-MATCH-0777";
        QCOMPARE(sim_->addDevice(setup), setup.ip);
        Pages pages;
        Run run;
        DeviceInfo* d = run.Add(setup.ip);
        pages.QueuedBy(d, KindUpgrade);
        WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartMatchQuery, d, 0);
        QVERIFY(AllDone(run, 20000));
        QCOMPARE(d->overallStatus.load(), 24);
        QCOMPARE(d->queriedMatchText, QStringLiteral("TQ-MATCH-0777"));
        sim_->update(setup.ip, [](devsim::DeviceSetup& s) { s.matchText = "TQ-MATCH-0888"; });
        sim_->addFault(setup.ip, {devsim::Fault::RefuseCommand, "native/queryex", 1});
        WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartMatchQuery, d, 0);
        QVERIFY(AllDone(run, 20000));
        QCOMPARE(d->overallStatus.load(), 25);
        QCOMPARE(d->queriedMatchText, QStringLiteral("TQ-MATCH-0777"));
        sim_->removeDevice(setup.ip);
    }

    // New ONVIF network settings: with the device's settings read first or not, the device
    // moves and the search record follows; a refused write leaves the record as it was.
    void onvifNetwork_data()
    {
        QTest::addColumn<bool>("readFirst");
        QTest::addColumn<QString>("newIp");
        QTest::addColumn<bool>("taken");
        QTest::newRow("read first") << true << QString::fromStdString(Net("49.11")) << true;
        QTest::newRow("no read") << false << QString::fromStdString(Net("49.12")) << true;
        QTest::newRow("address outside loopback") << true << "10.1.2.3" << false;
    }
    void onvifNetwork()
    {
        QFETCH(bool, readFirst);
        QFETCH(QString, newIp);
        QFETCH(bool, taken);
        SetProfile(1, 1);
        ZQAppSetting::GetInstance()->onvifTimeoutSet = readFirst;
        devsim::DeviceSetup setup;
        setup.ip = Net("49.1");
        QCOMPARE(sim_->addDevice(setup), setup.ip);
        const std::string mac = sim_->device(setup.ip).mac;
        Pages pages;
        Run run;
        DeviceInfo* d = run.Add(setup.ip);
        d->onvifDevice = true;
        pages.QueuedBy(d, KindSearch);
        NetworkParam change;
        change.address.ip = newIp;
        change.address.gateway = QStringLiteral("127.0.0.1");
        change.address.mask = QStringLiteral("255.0.0.0");
        change.address.netMode = 2;
        d->SetNetworkParam(change);
        WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartOnvifModifyNetwork, d, 0);
        QVERIFY(AllDone(run, 20000));
        QCOMPARE(d->GetStatus(), taken ? 5 : 6);
        QCOMPARE(d->GetIp(), taken ? newIp : QString::fromStdString(setup.ip));
        // One change reads the settings once, whether the task read them first or not.
        int reads = 0;
        for (const auto& e : sim_->log(setup.ip))
            reads += e.body.find("<tds:GetNetworkInterfaces/>") != std::string::npos ? 1 : 0;
        QCOMPARE(reads, 1);
        if (taken) {
            QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(newIp.toStdString()), 10000);
            QCOMPARE(sim_->device(newIp.toStdString()).mac, mac);
            QCOMPARE(d->searchInfo.netMode, 2);
            QCOMPARE(d->searchInfo.webPort, 80); // a port of 0 leaves the record's
            sim_->removeDevice(newIp.toStdString());
        } else {
            QVERIFY(sim_->isUp(setup.ip));
            sim_->removeDevice(setup.ip);
        }
        ZQAppSetting::GetInstance()->onvifTimeoutSet = false;
    }
};

QTEST_GUILESS_MAIN(TestOperations)
#include "tst_operations.moc"
