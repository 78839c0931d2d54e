// The password page end to end: 30 simulated devices listed as a search lists them, checked
// in the page's table and given a new password through the real worker pool, sessions and
// operation, over the native protocol (1) and the HTTP interface (0), with a failing device
// of each kind among them: another password, no answer, and a new password the device's
// rules refuse. The devices take the new password at their next login; the failing ones
// keep theirs; page and tool bar come back.

#include "devicetimeouts.h"
#include "app/pageregistry.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/devicestatus.h"
#include "device/workthreadpool.h"
#include "devsim.h"
#include "simfarm.h"
#include "pagefixture.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "pages/changepassword.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"
#include "testenv.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QPushButton>
#include <QtTest>

#include <cstring>
#include <memory>

using namespace pagefixture;

namespace {

// This suite's loopback range, one per program so both can run at once.
std::string Net(const char* tail)
{
    const bool second = std::strcmp(TQ_TEST_VARIANT, "quillet") == 0;
    return std::string(second ? "127.103." : "127.102.") + tail;
}

DeviceInfo* FromSim(const devsim::DeviceSetup& setup)
{
    auto* d = new DeviceInfo;
    SetRecord(d, QString::fromStdString(setup.ip), setup.webPort, setup.mediaPort, QString::fromStdString(setup.name));
    return d;
}

} // namespace

// The farm, tool bar and page are built once and shared by both data rows; run() executes once per
// row, so it has to leave the LAN list, the simulator and devices_ empty for the next one.
class TestChangePasswordSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    // Points into farm_, so it is valid only until farm_ is reset.
    devsim::Simulator* sim_ = nullptr;
    std::unique_ptr<ToolBarFrame> toolBar_;
    std::unique_ptr<ChangePassword> page_;
    QList<DeviceInfo*> devices_;

    // Linear search by address. It returns null for an unlisted address, and run() dereferences
    // the result directly, so ask only for devices already in devices_.
    DeviceInfo* Device(const std::string& ip) const
    {
        for (DeviceInfo* d : devices_)
            if (d->GetIp() == QString::fromStdString(ip))
                return d;
        return nullptr;
    }
    // An empty queue is not enough: a task that a worker has taken has left the queue but still
    // uses its device, which the two flags on each record reveal.
    bool Idle() const
    {
        if (WorkThreadPool::GetInstance()->QueuedCount() != 0)
            return false;
        for (DeviceInfo* d : devices_)
            if (d->busy.load() || d->sessionPending.load())
                return false;
        return true;
    }
    bool PageBack() const
    {
        return page_->Form().m_pBtnModify->isEnabled() && !toolBar_->IsRunInProgress() && !page_->IsRunning();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        QVERIFY(devsim::RaiseFileLimit(80));
        testenv::UseDeviceTestTimeouts();
        farm_ = std::make_unique<testenv::SimFarm>(Net("0.1"));
        sim_ = &farm_->SearchHere().sim();
        InitDeviceLibraries();
        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->companyId = 1;
        // Simulated devices left at their default setup accept this account, so only the device
        // given another password fails its login for that reason.
        s->defaultUser = QStringLiteral("admin");
        s->defaultPassword = QStringLiteral("Admin123");
        toolBar_ = std::make_unique<ToolBarFrame>(nullptr);
        page_ = std::make_unique<ChangePassword>(DescribePage(PageChangePassword));
        page_->SetToolBar(toolBar_.get());
    }
    void cleanupTestCase()
    {
        // Nothing may be torn down while a worker still holds a device. The page goes before the
        // tool bar because it was given a plain pointer to it.
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        page_.reset();
        toolBar_.reset();
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        // Objects handed to deleteLater() are destroyed here, before the device libraries are
        // released, rather than waiting for an event loop that may not run again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TQNetRelease();
        TQOnvifRelease();
        tq_wrapper_release();
        farm_.reset();
    }

    void run_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("subnet");
        // Each row gets its own subnet, so the second run shares no address with the first.
        QTest::newRow("native protocol (1)") << 1 << "1";
        QTest::newRow("HTTP interface (0)") << 0 << "2";
    }
    void run()
    {
        QFETCH(int, protocol);
        QFETCH(QString, subnet);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        const QByteArray net = subnet.toLatin1();
        devsim::DeviceSetup templ;
        const std::vector<std::string> fleet = sim_->addDevices(30, Net((net + ".1").constData()), templ);
        QCOMPARE(int(fleet.size()), 30);
        devsim::DeviceSetup one = templ;
        one.ip = Net((net + ".101").constData());
        one.users = {{"admin", "Other999x"}};
        const std::string wrong = sim_->addDevice(one);
        // Starting again from the template keeps the previous device's changes, here its other
        // password, out of this one.
        one = templ;
        one.ip = Net((net + ".102").constData());
        const std::string silent = sim_->addDevice(one);
        // Both login paths are silenced, so the same setup serves either protocol row.
        sim_->addFault(silent, {devsim::Fault::Timeout, "/API/Web/Login"});
        sim_->addFault(silent, {devsim::Fault::Timeout, "native/login"});
        // Refused by the device's rules: over HTTP its own rules want 12 characters at
        // least; over the native protocol its user records hold 8 bytes.
        one = templ;
        one.ip = Net((net + ".103").constData());
        // The new password, Fresh2024x, has 10 characters: too short for a minimum of 12 and too
        // long for 8 bytes. The current one, Admin123, has exactly 8 and still fits, so the login
        // works and only the change is refused.
        one.rules.minLength = 12;
        one.longUserRecords = false;
        const std::string refused = sim_->addDevice(one);
        for (const std::string& ip : {wrong, silent, refused})
            QVERIFY(!ip.empty());
        std::vector<std::string> all = fleet;
        all.insert(all.end(), {wrong, silent, refused});
        for (const std::string& ip : all)
            QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(ip), 20000);

        for (const std::string& ip : all)
            devices_ << FromSim(sim_->device(ip));
        // The list must be replaced before the refresh, which fills the table from it: 30 ordinary
        // devices and 3 failing ones make 33 rows.
        DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices_);
        page_->RefreshDeviceList();
        QCOMPARE(page_->Model()->rowCount(), 33);
        // Every row, and the failing three with them.
        page_->Model()->SetAllCheckState(Qt::Checked);
        page_->Model()->UpdateHeadCheckState();
        const Ui_ChangePassword& f = page_->Form();
        f.m_pEditNewPWD->setText(QStringLiteral("Fresh2024x"));
        f.m_pEditConfirmPWD->setText(QStringLiteral("Fresh2024x"));
        f.m_pBtnModify->click();
        QCOMPARE(page_->RunList().size(), 33);
        // The macro evaluates its expression again on every poll and processes events in between,
        // so the lambda is called in place to recheck the page, the workers and each row's status
        // together.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (!PageBack() || !Idle())
                    return false;
                for (DeviceInfo* d : devices_)
                    if (d->GetStatus(SelectChangePassword) == Status::PleaseWait)
                        return false;
                return true;
            }(),
            180000);

        // The status text is in the last column.
        const int column = int(page_->Model()->ColumnTextIds().size()) - 1;
        for (const std::string& ip : fleet) {
            // Success is checked in three places: the status on the record, the text in the table
            // and the password the simulated device now holds.
            QCOMPARE(Device(ip)->GetStatus(SelectChangePassword), 5);
            QCOMPARE(Cell(*page_, Device(ip), column), QStringLiteral("T20"));
            QCOMPARE(sim_->device(ip).users.front().password, std::string("Fresh2024x"));
        }
        QCOMPARE(Device(wrong)->GetStatus(SelectChangePassword), int(Status::WrongPassword));
        QCOMPARE(Device(silent)->GetStatus(SelectChangePassword), int(Status::ConnectionFailed));
        // Over HTTP the refusal is reported as a breach of the password rules; over the native
        // protocol it shows only as a general failure.
        QCOMPARE(Device(refused)->GetStatus(SelectChangePassword),
                 protocol == 0 ? int(Status::PasswordRulesNotMet) : int(Status::Failed));
        QCOMPARE(sim_->device(wrong).users.front().password, std::string("Other999x"));
        QCOMPARE(sim_->device(refused).users.front().password, std::string("Admin123"));
        // The new password never shows in what the devices were sent.
        for (const devsim::LogEntry& e : sim_->log())
            QVERIFY(e.body.find("Fresh2024x") == std::string::npos);

        // The table drops its rows before the simulated devices go, and devices_ is cleared so
        // that Idle() in cleanupTestCase() does not walk records of a finished run.
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        page_->RefreshDeviceList();
        for (const std::string& ip : all)
            sim_->removeDevice(ip);
        devices_.clear();
    }
};

// Supplies main() with the application object the widgets need. As the Q_OBJECT class is declared
// in a .cpp file, its moc file is included below.
QTEST_MAIN(TestChangePasswordSim)
#include "tst_changepassword_sim.moc"
