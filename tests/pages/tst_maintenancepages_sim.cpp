// The password, factory-reset, developer and activation pages end to end: 30 simulated
// devices listed as a search lists them, all checked in the page's table and run through the
// real worker pool, sessions and operations, with a failing device of each kind among them:
// another password, no answer, and a request the device refuses by its own rules. The
// devices' state is read back afterwards; the failing ones keep theirs; page and tool bar
// come back. And a device reset to inactive since the search, which a run of another page
// finds so, is activated on the activation page without a new search.

#include "devicetimeouts.h"
#include "app/pageregistry.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/devicestatus.h"
#include "device/workthreadpool.h"
#include "devsim.h"
#include "simfarm.h"
#include "simdevices.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "pages/changepassword.h"
#include "pages/defaultselection.h"
#include "pages/developerpage.h"
#include "pages/initialdevice.h"
#include "pages/recoverydevice.h"
#include "table/columnsets.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"
#include "suitenets.h"
#include "testenv.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

using namespace pagefixture;

namespace {

// This suite's loopback range, one per program so both can run at once.
std::string Net(const std::string& tail)
{
    return testnet::Net("tst_maintenancepages_sim", TQ_TEST_VARIANT, tail);
}

int Count(const std::vector<devsim::LogEntry>& log, const std::string& path)
{
    int n = 0;
    for (const auto& e : log)
        n += e.path == path ? 1 : 0;
    return n;
}

// A device that never answers a login, over either protocol.
const std::vector<devsim::FaultRule> kNoLogin{{devsim::Fault::Timeout, "/API/Web/Login"},
                                              {devsim::Fault::Timeout, "native/login"}};

// 30 devices and the failing ones of one case, on a subnet of their own.
struct Fleet {
    std::vector<std::string> ok;
    std::string wrong, silent, refused;
    std::vector<std::string> All() const
    {
        std::vector<std::string> all = ok;
        for (const std::string& ip : {wrong, silent, refused})
            if (!ip.empty())
                all.push_back(ip);
        return all;
    }
};

} // namespace

class TestMaintenancePagesSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::unique_ptr<ToolBarFrame> toolBar_;
    QList<DeviceInfo*> devices_;
    int subnet_ = 1;
    QStringList messages_;
    // The devices of the running case: dropped at its end also when a check failed, so that
    // the next case starts with only its own rows.
    std::vector<std::string> fleetIps_;

    DeviceInfo* Device(const std::string& ip) const { return ByIp(devices_, ip); }
    int Status(const BatchPage& page, const std::string& ip) const { return page.StatusOf(Device(ip)); }
    bool Idle() const { return pagefixture::Idle(devices_, true); }

    // The devices of a case: 30 like the template, one with another password, one that
    // never answers (the faults `silence`), one shaped by `refuse`. Listed as the LAN list.
    Fleet MakeFleet(const devsim::DeviceSetup& templ, const std::vector<devsim::FaultRule>& silence,
                    const std::function<void(devsim::DeviceSetup&)>& refuse, bool withWrong = true)
    {
        const std::string net = std::to_string(subnet_++);
        Fleet f;
        f.ok = sim_->addDevices(30, Net(net + ".1"), templ);
        devsim::DeviceSetup one = templ;
        if (withWrong) {
            one.ip = Net(net + ".101");
            one.users = {{"admin", "Other999x"}};
            f.wrong = sim_->addDevice(one);
        }
        one = templ;
        one.ip = Net(net + ".102");
        one.devId = "SILENT" + net;
        one.devEnc = "KEYS" + net;
        f.silent = sim_->addDevice(one);
        for (const devsim::FaultRule& rule : silence)
            sim_->addFault(f.silent, rule);
        one = templ;
        one.ip = Net(net + ".103");
        one.devId = "REFUSED" + net;
        one.devEnc = "KEYR" + net;
        refuse(one);
        f.refused = sim_->addDevice(one);
        // Up before they are listed (the cases check that every row ends with an outcome).
        fleetIps_ = f.All();
        ListWhenUp(*sim_, fleetIps_, devices_);
        return f;
    }
    void DropFleet()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        for (const std::string& ip : fleetIps_)
            sim_->removeDevice(ip);
        fleetIps_.clear();
        devices_.clear();
    }
    // Whether the device's row shows `expected`; if not, what the device was sent and answered.
    bool Shows(const BatchPage& page, const std::string& ip, int expected, QString* why) const
    {
        const int status = Status(page, ip);
        if (status == expected)
            return true;
        *why = QString::fromStdString(ip) + QStringLiteral(" shows %1, not %2; the device saw:").arg(status).arg(expected);
        for (const devsim::LogEntry& e : sim_->log(ip))
            *why += QStringLiteral("\n  %1 %2 %3 -> %4").arg(e.startMs).arg(QString::fromStdString(e.scheme),
                                                                           QString::fromStdString(e.path)).arg(e.status);
        return false;
    }
    // Checks every row of the page, presses the button and waits until the page is back,
    // no device is busy and no row of the run is still queued.
    // With `only`, just those devices are checked.
    void RunAll(BatchPage* page, QPushButton* button, int rows, const QList<DeviceInfo*>& only = {})
    {
        page->RefreshDeviceList();
        QCOMPARE(page->Model()->rowCount(), rows);
        if (only.isEmpty()) {
            page->Model()->SetAllCheckState(Qt::Checked);
            page->Model()->UpdateHeadCheckState();
        } else {
            page->Model()->SetAllCheckState(Qt::Unchecked);
            Check(*page, only);
        }
        button->click();
        QCOMPARE(page->RunList().size(), only.isEmpty() ? rows : only.size());
        QTRY_VERIFY_WITH_TIMEOUT(RunOver(*page, *button, toolBar_.get(), Idle(), page->RunList()), 180000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(StartSimPages(80, Net("0.1"), farm_, sim_, toolBar_));
    }
    void cleanupTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        StopSimPages(toolBar_, farm_);
    }
    // A page that refuses shows a message: recorded and answered, never left waiting.
    void init()
    {
        messages_.clear();
        BaseDialog::SetHook([this](BaseDialog& dialog) {
            messages_ << dialog.Title();
            return 0;
        });
    }
    void cleanup()
    {
        DropFleet();
        BaseDialog::SetHook({});
        QVERIFY(messages_.isEmpty());
    }

    void protocols_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("native protocol (1)") << 1;
        QTest::newRow("HTTP interface (0)") << 0;
    }

    // The devices take the new password at their next login. Refused: over HTTP the
    // device's own rules want 12 characters; over the native protocol its user records
    // hold 8 bytes, so the change is refused before anything is sent.
    void password_data() { protocols_data(); }
    void password()
    {
        QFETCH(int, protocol);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        const Fleet f = MakeFleet(devsim::DeviceSetup(), kNoLogin,
                                  [](devsim::DeviceSetup& s) {
                                      s.rules.minLength = 12;
                                      s.longUserRecords = false;
                                  });
        ChangePassword page(DescribePage(PageChangePassword), CurrentBrand());
        page.SetToolBar(toolBar_.get());
        page.Form().m_pEditNewPWD->setText(QStringLiteral("Fresh2024x"));
        page.Form().m_pEditConfirmPWD->setText(QStringLiteral("Fresh2024x"));
        sim_->clearLog();
        RunAll(&page, page.Form().m_pBtnModify, 33);

        const int column = int(page.Model()->ColumnTextIds().size()) - 1;
        QString why;
        for (const std::string& ip : f.ok) {
            QVERIFY2(Shows(page, ip, 5, &why), qPrintable(why));
            QCOMPARE(Cell(page, Device(ip), column), QStringLiteral("T20"));
            QCOMPARE(sim_->device(ip).users.front().password, std::string("Fresh2024x"));
        }
        QCOMPARE(Status(page, f.wrong), int(Status::WrongPassword));
        QCOMPARE(Status(page, f.silent), int(Status::ConnectionFailed));
        QCOMPARE(Status(page, f.refused),
                 protocol == 0 ? int(Status::PasswordRulesNotMet) : int(Status::Failed));
        QCOMPARE(sim_->device(f.wrong).users.front().password, std::string("Other999x"));
        QCOMPARE(sim_->device(f.refused).users.front().password, std::string("Admin123"));
        // The new password never shows in what the devices were sent.
        for (const devsim::LogEntry& e : sim_->log())
            QVERIFY(e.body.find("Fresh2024x") == std::string::npos);
    }

    // Display and system chosen in the dialog: over the native protocol the devices get
    // those two groups (a device refusing the command fails); over HTTP the channel,
    // device and system items, which reset the devices' names (a device offering no item
    // gets no reset).
    void reset_data() { protocols_data(); }
    void reset()
    {
        QFETCH(int, protocol);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        devsim::DeviceSetup templ;
        templ.rebootMs = 200;
        templ.name = "before-reset";
        const Fleet f = MakeFleet(templ, kNoLogin, [](devsim::DeviceSetup& s) {
            s.resetItems.clear();
        });
        if (protocol == 1)
            sim_->addFault(f.refused, {devsim::Fault::RefuseCommand, "native/set"});
        QList<int> dialogModes;
        BaseDialog::SetHook([&](BaseDialog& dialog) {
            auto* selection = qobject_cast<DefaultSelection*>(&dialog);
            if (!selection) {
                messages_ << dialog.Title();
                return 0;
            }
            dialogModes << selection->DialogMode();
            const Ui_DefaultSelection& form = selection->Form();
            for (QCheckBox* box : protocol == 1 ? QList<QCheckBox*>{form.m_cDisplay, form.m_cSystem}
                                                : QList<QCheckBox*>{form.m_cHttpChannel, form.m_cHttpDevice,
                                                                    form.m_cHttpSystem})
                box->click();
            form.m_bConfirm->click();
            return 0;
        });
        RecoveryDevice page(DescribePage(PageRecoveryDevice), CurrentBrand());
        page.SetToolBar(toolBar_.get());
        sim_->clearLog();
        RunAll(&page, page.Form().m_pBtnRecover, 33);
        QCOMPARE(dialogModes, QList<int>{protocol == 1 ? 0 : 1});

        QString why;
        for (const std::string& ip : f.ok) {
            QVERIFY2(Shows(page, ip, 5, &why), qPrintable(why));
            const devsim::DeviceSetup after = sim_->device(ip);
            if (protocol == 1)
                QCOMPARE(after.lastResetFlags, (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 0, 0, 0}));
            else
                QVERIFY(after.name.empty());
            QCOMPARE(Count(sim_->log(ip), protocol == 1 ? "native/set" : "/API/Maintenance/Reset/Set"), 1);
        }
        QCOMPARE(Status(page, f.wrong), int(Status::WrongPassword));
        QCOMPARE(Status(page, f.silent), int(Status::ConnectionFailed));
        QCOMPARE(Status(page, f.refused),
                 protocol == 1 ? int(Status::Failed) : int(Status::SettingsUnreadable));
        for (const std::string& ip : {f.wrong, f.silent, f.refused}) {
            QCOMPARE(sim_->device(ip).name, std::string("before-reset"));
            QVERIFY(sim_->device(ip).lastResetFlags.empty());
        }
    }

    // The query shows both switches in the rows; a device that refuses the query shows a
    // failure and keeps its columns empty.
    void developer()
    {
        ZQAppSetting::GetInstance()->curProtocol = 0;
        devsim::DeviceSetup templ;
        templ.telnet = true;
        const Fleet f = MakeFleet(templ, kNoLogin, [](devsim::DeviceSetup&) {});
        sim_->addFault(f.refused, {devsim::Fault::Http500, "/API/Maintenance/DeveloperMode/Get"});
        DeveloperPage page(DescribePage(PageDeveloper), CurrentBrand());
        page.SetToolBar(toolBar_.get());
        RunAll(&page, page.Form().m_pBtnQuery, 33);
        QString why;
        for (const std::string& ip : f.ok) {
            QVERIFY2(Shows(page, ip, Status::SwitchQuerySucceeded, &why), qPrintable(why));
            QCOMPARE(Device(ip)->telnetSwitchText, QStringLiteral("true"));
            QCOMPARE(Device(ip)->exportDiskSwitchText, QStringLiteral("false"));
        }
        QCOMPARE(Status(page, f.wrong), int(Status::WrongPassword));
        QCOMPARE(Status(page, f.silent), int(Status::ConnectionFailed));
        QCOMPARE(Status(page, f.refused), int(Status::SwitchQueryFailed));
        QVERIFY(Device(f.refused)->telnetSwitchText.isEmpty());
    }

    // 32 inactive devices activated at once with the page's password, which they then hold;
    // one that never answers and one whose rules refuse the password stay inactive. The
    // camera password goes with the request in both modes; in the first the cameras take the
    // new password and the camera password is not judged, in the second it must meet the
    // device's rules. Each row shows its device as it is after the run: an activated
    // device's Activated cell says so at once, and a reload of the page's table (which lists
    // only inactive devices) leaves it out.
    void activation_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<int>("expected"); // of the devices that take the new password
        QTest::newRow("new password passed on, camera password not judged") << 0 << "weak" << int(Status::RunSucceeded);
        QTest::newRow("camera password within the rules") << 1 << "Camera2024x" << int(Status::RunSucceeded);
        QTest::newRow("camera password outside the rules") << 1 << "weak" << int(Status::CameraRulesNotMet);
    }
    void activation()
    {
        QFETCH(int, mode);
        QFETCH(QString, camera);
        QFETCH(int, expected);
        ZQAppSetting::GetInstance()->curProtocol = 0;
        devsim::DeviceSetup templ;
        templ.activated = false;
        const Fleet f = MakeFleet(templ, {{devsim::Fault::SilentDiscovery, "command/activate"}},
                                  [](devsim::DeviceSetup& s) { s.rules.minLength = 12; }, false);
        InitialDevice page(DescribePage(PageInitialDevice), CurrentBrand());
        page.SetToolBar(toolBar_.get());
        page.Form().m_pEditPwd->setText(QStringLiteral("Fresh2024x"));
        page.Form().m_pEditConfirmPwd->setText(QStringLiteral("Fresh2024x"));
        page.Form().m_pComSetMode->setCurrentIndex(mode);
        page.Form().m_pEditSyncIPCPwd->setText(camera);
        const std::vector<int>& columns = page.Model()->ColumnTextIds();
        const int activatedColumn = int(std::find(columns.begin(), columns.end(), int(ColumnId::Activated)) - columns.begin());
        QVERIFY(activatedColumn > 0 && activatedColumn < int(columns.size()));
        RunAll(&page, page.Form().m_pBtnInitialized, 32);
        int stillInactive = 32;
        for (DeviceInfo* d : devices_) {
            const std::string ip = d->GetIp().toStdString();
            const devsim::DeviceSetup after = sim_->device(ip);
            const int status = page.StatusOf(d);
            const QString why = QString::fromStdString(ip) + " status " + QString::number(status);
            if (ip == f.silent || ip == f.refused) {
                QVERIFY2(!after.activated, qPrintable(why));
                QCOMPARE(status, int(ip == f.silent ? Status::NoResponse : Status::PasswordRulesNotMet));
                QCOMPARE(Cell(page, d, activatedColumn), QStringLiteral("false"));
                continue;
            }
            QVERIFY2(status == expected, qPrintable(why));
            QCOMPARE(after.activated, expected == Status::RunSucceeded);
            QCOMPARE(Cell(page, d, activatedColumn), after.activated ? QStringLiteral("true") : QStringLiteral("false"));
            if (!after.activated)
                continue;
            --stillInactive;
            QCOMPARE(after.users.front().password, std::string("Fresh2024x"));
            QCOMPARE(after.syncPassword, mode == 0);
            QCOMPARE(after.ipcPassword, camera.toStdString()); // sent in either mode
        }
        page.RefreshDeviceList();
        QCOMPARE(page.Model()->rowCount(), stillInactive);
    }

    // Two devices the search listed as activated, one of which has been reset to inactive
    // since: a run of another page (the password change) hears from its login that it waits
    // for its first password, over either protocol. From then on it is not activated for every
    // page: the activation page lists it as the page comes to the front, without a new search.
    // Once activated there it is as any activated device: the password page logs in with its
    // new password and changes it; the activation page keeps its row with the outcome.
    void activationAfterReset_data() { protocols_data(); }
    void activationAfterReset()
    {
        QFETCH(int, protocol);
        fleetIps_ = sim_->addDevices(2, Net(std::to_string(subnet_++) + ".1"), devsim::DeviceSetup());
        QCOMPARE(int(fleetIps_.size()), 2);
        ListWhenUp(*sim_, fleetIps_, devices_);
        const std::string reset = fleetIps_[0];
        sim_->update(reset, [](devsim::DeviceSetup& s) { s.activated = false; });
        InitialDevice activation(DescribePage(PageInitialDevice), CurrentBrand());
        activation.SetToolBar(toolBar_.get());
        activation.RefreshDeviceList();
        QCOMPARE(activation.Model()->rowCount(), 0);

        ZQAppSetting::GetInstance()->curProtocol = protocol;
        ChangePassword password(DescribePage(PageChangePassword), CurrentBrand());
        password.SetToolBar(toolBar_.get());
        password.Form().m_pEditNewPWD->setText(QStringLiteral("Second2024x"));
        password.Form().m_pEditConfirmPWD->setText(QStringLiteral("Second2024x"));
        RunAll(&password, password.Form().m_pBtnModify, 2);
        QCOMPARE(Status(password, reset), int(Status::NotActivated));
        QCOMPARE(Status(password, fleetIps_[1]), int(Status::Succeeded));
        QVERIFY(!Device(reset)->IsActivated());
        QVERIFY(Device(fleetIps_[1])->IsActivated());

        activation.PageShown();
        QCOMPARE(activation.Model()->rowCount(), 1);
        QVERIFY(activation.Model()->RowOf(Device(reset)) >= 0);
        ZQAppSetting::GetInstance()->curProtocol = 0;
        activation.Form().m_pEditPwd->setText(QStringLiteral("Fresh2024x"));
        activation.Form().m_pEditConfirmPwd->setText(QStringLiteral("Fresh2024x"));
        RunAll(&activation, activation.Form().m_pBtnInitialized, 1);
        QCOMPARE(Status(activation, reset), int(Status::RunSucceeded));
        QVERIFY(sim_->device(reset).activated);
        QVERIFY(Device(reset)->IsActivated());

        ZQAppSetting::GetInstance()->curProtocol = protocol;
        password.Form().m_pEditPassword->setText(QStringLiteral("Fresh2024x"));
        password.Form().m_pEditNewPWD->setText(QStringLiteral("Third2024x"));
        password.Form().m_pEditConfirmPWD->setText(QStringLiteral("Third2024x"));
        RunAll(&password, password.Form().m_pBtnModify, 2, {Device(reset)});
        QCOMPARE(Status(password, reset), int(Status::Succeeded));
        QCOMPARE(sim_->device(reset).users.front().password, std::string("Third2024x"));
        activation.PageShown();
        QCOMPARE(activation.Model()->rowCount(), 1);
        QCOMPARE(Status(activation, reset), int(Status::RunSucceeded));
    }

    // The same rows activated again without a new search: the devices are active by now, so
    // nothing is sent; each row ends with status 67, "already activated" (not on "Please
    // wait...", nor on a settings failure), and the page comes back.
    void activationAgain()
    {
        ZQAppSetting::GetInstance()->curProtocol = 0;
        devsim::DeviceSetup templ;
        templ.activated = false;
        fleetIps_ = sim_->addDevices(3, Net(std::to_string(subnet_++) + ".1"), templ);
        QCOMPARE(int(fleetIps_.size()), 3);
        ListWhenUp(*sim_, fleetIps_, devices_);
        InitialDevice page(DescribePage(PageInitialDevice), CurrentBrand());
        page.SetToolBar(toolBar_.get());
        page.Form().m_pEditPwd->setText(QStringLiteral("Fresh2024x"));
        page.Form().m_pEditConfirmPwd->setText(QStringLiteral("Fresh2024x"));
        QPushButton* button = page.Form().m_pBtnInitialized;
        RunAll(&page, button, 3);
        for (DeviceInfo* d : devices_) {
            QCOMPARE(page.StatusOf(d), int(Status::RunSucceeded));
            QCOMPARE(Count(sim_->log(d->GetIp().toStdString()), "command/activate"), 1);
        }
        sim_->clearLog();
        // Still listed: no search has run since.
        QCOMPARE(page.Model()->rowCount(), 3);
        button->click();
        QCOMPARE(page.RunList().size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(RunOver(page, *button, toolBar_.get(), Idle(), page.RunList()), 60000);
        const std::vector<int>& columns = page.Model()->ColumnTextIds();
        const int status = int(std::find(columns.begin(), columns.end(), int(ColumnId::Status)) - columns.begin());
        QVERIFY(status < int(columns.size()));
        for (DeviceInfo* d : devices_) {
            QCOMPARE(page.StatusOf(d), int(Status::AlreadyActivated));
            QCOMPARE(Cell(page, d, status), QStringLiteral("T269"));
        }
        for (const std::string& ip : fleetIps_)
            QCOMPARE(Count(sim_->log(ip), "command/activate"), 0);
    }
};

QTEST_MAIN(TestMaintenancePagesSim)
#include "tst_maintenancepages_sim.moc"
