// The reboot page end to end: devices listed from the simulator's records, checked in the
// page's table and rebooted through the real worker pool, sessions and operation, over the
// native protocol (protocol 1) and the HTTP interface (protocol 0). The simulator's log
// shows which devices were rebooted; the rows show the outcomes; page and tool bar come
// back, with failing devices among the run too.

#include "devicetimeouts.h"
#include "app/pageregistry.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/timing.h"
#include "device/workthreadpool.h"
#include "devsim.h"
#include "simfarm.h"
#include "pagefixture.h"
#include "simdevices.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "pages/rebootdevice.h"
#include "widgets/toolbarframe.h"
#include "suitenets.h"
#include "testenv.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QPushButton>
#include <QtTest>

#include <cstring>
#include <map>
#include <memory>
#include <set>

using namespace pagefixture;

namespace {

// This suite's loopback range, one per program so both can run at once.
std::string Net(const char* tail)
{
    return testnet::Net("tst_rebootdevice_sim", TQ_TEST_VARIANT, tail);
}

// The reboots each device was sent, with whether each went through as a device accepts
// it: on a session the device opened, and over HTTP with a proof the device accepted.
struct Reboots {
    std::map<std::string, int> count;
    bool allAccepted = true;
};

Reboots RebootsIn(const std::vector<devsim::LogEntry>& log, int protocol)
{
    Reboots r;
    for (const devsim::LogEntry& e : log) {
        if (protocol == 1 && e.path == "native/remotetest") {
            ++r.count[e.device];
            r.allAccepted = r.allAccepted && e.sessionValid;
        } else if (protocol == 0 && e.path == "/API/Maintenance/DeviceReboot/Set") {
            ++r.count[e.device];
            r.allAccepted = r.allAccepted && e.sessionValid && e.status == 200
                            && e.reply.find("\"success\"") != std::string::npos;
        }
    }
    return r;
}

} // namespace

class TestRebootDeviceSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::vector<std::string> fleet_;        // 100 devices
    std::vector<std::string> wrongPassword_; // 3 devices whose password is not the page's
    std::string silent_, refused_;
    std::vector<std::string> inactive_;      // 2 devices not activated yet: the page's password, another
    std::unique_ptr<ToolBarFrame> toolBar_;
    std::unique_ptr<RebootDevice> page_;
    QList<DeviceInfo*> devices_; // the LAN list: fleet, wrong passwords, silent, refused

    DeviceInfo* Device(const std::string& ip) const
    {
        for (DeviceInfo* d : devices_)
            if (d->GetIp() == QString::fromStdString(ip))
                return d;
        return nullptr;
    }
    // 60 of the 100: three of every five.
    QList<DeviceInfo*> Sixty() const
    {
        QList<DeviceInfo*> out;
        for (std::size_t i = 0; i < fleet_.size(); ++i)
            if (i % 5 < 3)
                out << Device(fleet_[i]);
        return out;
    }
    bool PageBack() const
    {
        return page_->Form().m_pBtnReboot->isEnabled() && !toolBar_->IsRunInProgress() && !page_->IsRunning();
    }
    int StatusColumn() const { return int(page_->Model()->ColumnTextIds().size()) - 1; }
    // Every device's session is over and nothing waits in the pool.
    bool Idle() const { return pagefixture::Idle(devices_); }
    void WaitForFleet()
    {
        std::vector<std::string> all = fleet_;
        all.insert(all.end(), wrongPassword_.begin(), wrongPassword_.end());
        all.push_back(silent_);
        all.push_back(refused_);
        all.insert(all.end(), inactive_.begin(), inactive_.end());
        for (const std::string& ip : all)
            QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(ip), 20000);
    }
    // Checks the devices, presses the button and waits until the run is over: the page is
    // back and every row of the run shows an outcome (not "queued").
    void RunReboot(const QList<DeviceInfo*>& checked, int protocol)
    {
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        page_->Model()->SetAllCheckState(Qt::Unchecked);
        Check(*page_, checked);
        // A wrapper device the library does not know: its login start is refused.
        Device(refused_)->wrapperSession = protocol == 0 ? WrapperLibrary::UnknownForTesting() : WrapperSession();
        page_->Form().m_pBtnReboot->click();
        QVERIFY(!PageBack());
        QList<DeviceInfo*> run = page_->RunList();
        QCOMPARE(run.size(), checked.size());
        for (DeviceInfo* d : checked)
            QVERIFY(run.contains(d));
        const int column = StatusColumn();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (!PageBack() || !Idle())
                    return false;
                for (DeviceInfo* d : checked) {
                    const QString text = Cell(*page_, d, column);
                    if (text.isEmpty() || text == QLatin1String("T19"))
                        return false;
                }
                return true;
            }(),
            180000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(StartSimPages(120, Net("0.1"), farm_, sim_, toolBar_));

        devsim::DeviceSetup templ;
        templ.rebootMs = 500;
        fleet_ = sim_->addDevices(100, Net("1.1"), templ);
        QCOMPARE(int(fleet_.size()), 100);
        devsim::DeviceSetup other = templ;
        other.users = {{"admin", "Other999x"}};
        wrongPassword_ = sim_->addDevices(3, Net("2.1"), other);
        QCOMPARE(int(wrongPassword_.size()), 3);
        devsim::DeviceSetup one = templ;
        one.ip = silent_ = Net("3.1");
        QCOMPARE(sim_->addDevice(one), silent_);
        sim_->addFault(silent_, {devsim::Fault::Timeout, "/API/Web/Login"});
        sim_->addFault(silent_, {devsim::Fault::Timeout, "native/login"});
        one.ip = refused_ = Net("3.2");
        QCOMPARE(sim_->addDevice(one), refused_);
        sim_->addFault(refused_, {devsim::Fault::RefuseStart, "native/connect"});
        devsim::DeviceSetup waiting = templ;
        waiting.activated = false;
        inactive_ = sim_->addDevices(1, Net("4.1"), waiting);
        waiting.users = {{"admin", "Other999x"}};
        const std::vector<std::string> otherInactive = sim_->addDevices(1, Net("4.2"), waiting);
        inactive_.insert(inactive_.end(), otherInactive.begin(), otherInactive.end());
        QCOMPARE(int(inactive_.size()), 2);

        // The LAN list as a search publishes it, and the page built as the main window does.
        for (const std::string& ip : sim_->devices())
            devices_ << FromSim(sim_->device(ip));
        QCOMPARE(devices_.size(), 107);
        DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices_);
        BuildPage(PageRebootDevice, toolBar_, page_);
        QCOMPARE(page_->Model()->rowCount(), 107);
    }
    void cleanupTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        page_.reset();
        StopSimPages(toolBar_, farm_);
    }
    void init()
    {
        sim_->clearLog();
        page_->RefreshDeviceList(); // as a new search does: the statuses are blank again
    }

    void protocols_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("native protocol (1)") << 1;
        QTest::newRow("HTTP interface (0)") << 0;
    }

    // 60 of 100 checked: exactly those 60 are rebooted, once each and as the device
    // accepts it; each of their rows shows the success text, the others nothing.
    void rebootSixty_data() { protocols_data(); }
    void rebootSixty()
    {
        QFETCH(int, protocol);
        WaitForFleet();
        const QList<DeviceInfo*> sixty = Sixty();
        RunReboot(sixty, protocol);
        std::set<std::string> expected;
        for (DeviceInfo* d : sixty)
            expected.insert(d->GetIp().toStdString());
        const Reboots reboots = RebootsIn(sim_->log(), protocol);
        QVERIFY(reboots.allAccepted);
        std::set<std::string> rebooted;
        for (const auto& entry : reboots.count) {
            QCOMPARE(entry.second, 1);
            rebooted.insert(entry.first);
        }
        QVERIFY(rebooted == expected);
        const int column = StatusColumn();
        for (DeviceInfo* d : devices_)
            QCOMPARE(Cell(*page_, d, column), sixty.contains(d) ? QStringLiteral("T75") : QString());
        QVERIFY(page_->Form().m_pBtnReboot->isEnabled());
    }

    // The same 60 with seven failing devices among them: three with another password, one
    // that never answers its login, one whose session start is refused and two not activated
    // yet. Their rows show their failures, the 60 succeed, and page and tool bar still come
    // back.
    void rebootWithFailures_data() { protocols_data(); }
    void rebootWithFailures()
    {
        QFETCH(int, protocol);
        WaitForFleet();
        QList<DeviceInfo*> checked = Sixty();
        QList<DeviceInfo*> failing;
        for (const std::string& ip : wrongPassword_)
            failing << Device(ip);
        failing << Device(silent_) << Device(refused_) << Device(inactive_[0]) << Device(inactive_[1]);
        checked << failing;
        RunReboot(checked, protocol);
        const int column = StatusColumn();
        // A refused password reads "wrong user name or password" (status 3, text 18) over
        // either protocol; no answer and a refused start read "connection failed" (text 16).
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Cell(*page_, failing[i], column), QStringLiteral("T18"));
        QCOMPARE(Cell(*page_, Device(silent_), column), QStringLiteral("T16"));
        QCOMPARE(Cell(*page_, Device(refused_), column), QStringLiteral("T16"));
        // A device not activated yet says so (status 26, text 162), whatever password it was
        // offered: its login is refused for that, not for the password.
        for (const std::string& ip : inactive_)
            QCOMPARE(Cell(*page_, Device(ip), column), QStringLiteral("T162"));
        for (DeviceInfo* d : checked.mid(0, 60))
            QCOMPARE(Cell(*page_, d, column), QStringLiteral("T75"));
        const Reboots reboots = RebootsIn(sim_->log(), protocol);
        QVERIFY(reboots.allAccepted);
        QCOMPARE(int(reboots.count.size()), 60);
        for (DeviceInfo* d : failing)
            QCOMPARE(reboots.count.count(d->GetIp().toStdString()), std::size_t(0));
        QVERIFY(PageBack());
    }
};

QTEST_MAIN(TestRebootDeviceSim)
#include "tst_rebootdevice_sim.moc"
