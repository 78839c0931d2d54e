// Runs of two pages on one device, end to end: while one page's operation on device D is
// logging in (D answers its first login late), another page queues its own operation on D.
// Each run must keep what its own page typed (D takes exactly those values), report only to
// its own page (each page ends with its own outcome and comes back), and the tool bar stays
// held while a run that holds it is going. D takes any password and any new one (an empty
// one too), so a run that sent another page's values would go through and show.

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicestatus.h"
#include "devsim.h"
#include "pagefixture.h"
#include "pages/changepassword.h"
#include "pages/deviceinfoframe.h"
#include "pages/rebootdevice.h"
#include "pages/streamconfigframe.h"
#include "simdevices.h"
#include "simfarm.h"
#include "suitenets.h"
#include "testenv.h"
#include "upgrade/upgradeframe.h"
#include "widgets/toolbarframe.h"

#include "table/tablekind.h"
#include "widgets/lineedit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <string>

using namespace pagefixture;

namespace {

std::string Net(const std::string& tail)
{
    return testnet::Net("tst_runisolation_sim", TQ_TEST_VARIANT, tail);
}

// The operations of the table, each on its own page.
enum class Op { Password, StreamQuery, Reboot, Match, Ptz, Network };

// What each page types. The pages' accounts differ on purpose: D takes any of them.
const QString kNewPassword = QStringLiteral("NewPass9x");
const QString kOtherPassword = QStringLiteral("Other999x");
const std::string kTypedGateway = "127.0.0.9";

int Expected(Op op)
{
    switch (op) {
    case Op::Password: return Status::Succeeded;
    case Op::StreamQuery: return Status::QuerySucceeded;
    case Op::Reboot: return Status::RebootSucceeded;
    case Op::Match: return Status::LoggedIn;
    case Op::Ptz: return Status::Succeeded;
    case Op::Network: return Status::Succeeded;
    }
    return -1;
}

int Count(const std::vector<devsim::LogEntry>& log, std::initializer_list<const char*> paths)
{
    int n = 0;
    for (const devsim::LogEntry& e : log)
        for (const char* p : paths)
            n += e.path == p ? 1 : 0;
    return n;
}

} // namespace

Q_DECLARE_METATYPE(Op)

class TestRunIsolationSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::unique_ptr<ToolBarFrame> toolBar_;
    std::unique_ptr<ChangePassword> password_;
    std::unique_ptr<StreamConfigFrame> stream_;
    std::unique_ptr<RebootDevice> reboot_;
    std::unique_ptr<UpgradeFrame> upgrade_;
    std::unique_ptr<DeviceInfoFrame> info_;
    QList<DeviceInfo*> devices_;
    std::string ip_;
    int subnet_ = 1;

    BatchPage* Page(Op op) const
    {
        switch (op) {
        case Op::Password: return password_.get();
        case Op::StreamQuery: return stream_.get();
        case Op::Reboot: return reboot_.get();
        case Op::Match: return upgrade_.get();
        case Op::Ptz:
        case Op::Network: return info_.get();
        }
        return nullptr;
    }
    QPushButton* Button(Op op) const
    {
        switch (op) {
        case Op::Password: return password_->Form().m_pBtnModify;
        case Op::StreamQuery: return stream_->Form().m_pBtnQuery;
        case Op::Reboot: return reboot_->Form().m_pBtnReboot;
        case Op::Match: return upgrade_->Form().m_pBtnMatch;
        case Op::Ptz: return info_->Form().m_pBtnPTZDefault;
        case Op::Network: return info_->Form().m_pBtnModify;
        }
        return nullptr;
    }
    // A run that holds the tool bar (the match run leaves the page and the bar as they are;
    // the device information page leaves the bar to the search its changes start).
    bool HoldsToolBar(Op op) const { return op != Op::Match && Page(op)->Traits().switchesToolBar; }

    // Types the page's values and queues its operation on D alone. An HTTP reboot proves the
    // password D holds by then (D takes any at login, but checks the reboot's proof).
    void Queue(Op op, DeviceInfo* d, const QString& rebootPassword = kOtherPassword)
    {
        BatchPage* page = Page(op);
        page->RefreshDeviceList();
        page->Model()->SetAllCheckState(Qt::Unchecked);
        Check(*page, {d});
        switch (op) {
        case Op::Password:
            password_->Form().m_pEditUserName->setText(QStringLiteral("admin"));
            password_->Form().m_pEditPassword->setText(QStringLiteral("Admin123"));
            password_->Form().m_pEditNewPWD->setText(kNewPassword);
            password_->Form().m_pEditConfirmPWD->setText(kNewPassword);
            break;
        case Op::StreamQuery:
            stream_->Form().m_pEditUserName->setText(QStringLiteral("admin"));
            stream_->Form().m_pEditPassword->setText(kOtherPassword);
            stream_->Form().m_pStreamComBox->setCurrentIndex(1);
            break;
        case Op::Reboot:
            reboot_->Form().m_pEditUser->setText(QStringLiteral("admin"));
            reboot_->Form().m_pEditPwd->setText(rebootPassword);
            break;
        case Op::Match:
            upgrade_->Form().m_pEditUserName->setText(QStringLiteral("admin"));
            upgrade_->Form().m_pEditPassword->setText(QStringLiteral("Admin123"));
            upgrade_->Form().m_pEditVersion->setText(QStringLiteral("V9"));
            break;
        case Op::Ptz:
        case Op::Network:
            info_->Form().m_pEditUser->setText(QStringLiteral("admin"));
            // The network change carries the account itself, checked by D as it is.
            info_->Form().m_pEditPassword->setText(QStringLiteral("Admin123"));
            info_->Form().m_pEditStartIP->setText(QString::fromStdString(ip_));
            info_->Form().m_pEditMediaPort->setText(QString::number(d->searchInfo.mediaPort));
            info_->Form().m_pEditGateway->setText(QString::fromStdString(kTypedGateway));
            info_->Form().m_pEditNetmask->setText(QStringLiteral("255.0.0.0"));
            break;
        }
        Button(op)->click();
        QVERIFY(page->IsRunning());
    }

    // What D must have taken from the run of op.
    void CheckDevice(Op op, const devsim::DeviceSetup& state, const std::vector<devsim::LogEntry>& log) const
    {
        switch (op) {
        case Op::Password:
            QCOMPARE(state.users.front().password, kNewPassword.toStdString());
            break;
        case Op::StreamQuery:
            // The stream this page chose (the sub stream over HTTP; one query over TQNet).
            QVERIFY(Count(log, {"/API/StreamConfig/SubStream/Get", "native/query"}) > 0);
            QCOMPARE(Count(log, {"/API/StreamConfig/MainStream/Get"}), 0);
            break;
        case Op::Reboot:
            QCOMPARE(Count(log, {"/API/Maintenance/DeviceReboot/Set", "native/remotetest"}), 1);
            break;
        case Op::Match:
            break;
        case Op::Ptz:
            QCOMPARE(state.ptzResets, 1);
            break;
        case Op::Network:
            QCOMPARE(state.gateway, kTypedGateway);
            break;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(StartSimPages(40, Net("0.1"), farm_, sim_, toolBar_));
        const BrandProfile& brand = CurrentBrand();
        password_ = std::make_unique<ChangePassword>(DescribePage(PageChangePassword), brand);
        stream_ = std::make_unique<StreamConfigFrame>(DescribePage(PageStreamConfig), brand);
        reboot_ = std::make_unique<RebootDevice>(DescribePage(PageRebootDevice), brand);
        upgrade_ = std::make_unique<UpgradeFrame>(DescribePage(PageUpgrade), brand);
        info_ = std::make_unique<DeviceInfoFrame>(DescribePage(PageDeviceInfo), brand);
        for (BatchPage* page : std::initializer_list<BatchPage*>{password_.get(), stream_.get(), reboot_.get(),
                                                                 upgrade_.get(), info_.get()})
            page->SetToolBar(toolBar_.get());
    }
    void cleanupTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(pagefixture::Idle(devices_), 30000);
        password_.reset();
        stream_.reset();
        reboot_.reset();
        upgrade_.reset();
        info_.reset();
        StopSimPages(toolBar_, farm_);
    }
    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(pagefixture::Idle(devices_), 30000);
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        devices_.clear();
        if (!ip_.empty())
            sim_->removeDevice(ip_);
        ip_.clear();
    }

    void twoPagesOnOneDevice_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<Op>("running");
        QTest::addColumn<Op>("queued");
        struct Row {
            const char* name;
            Op running, queued;
            bool httpToo;
        };
        const Row rows[] = {
            // A later queue's account and new password never reach a run already going.
            {"password change, stream query queued", Op::Password, Op::StreamQuery, true},
            {"password change, reboot queued", Op::Password, Op::Reboot, true},
            // Each run reports to its own page.
            {"match, reboot queued", Op::Match, Op::Reboot, true},
            {"PTZ reset, reboot queued", Op::Ptz, Op::Reboot, false},
            // The network change waits for the device's session slot.
            {"match, network change queued", Op::Match, Op::Network, false},
            // The tool bar stays held while the later run goes on.
            {"match, password change queued", Op::Match, Op::Password, true},
        };
        for (const Row& r : rows) {
            QTest::addRow("native protocol: %s", r.name) << 1 << r.running << r.queued;
            if (r.httpToo)
                QTest::addRow("HTTP interface: %s", r.name) << 0 << r.running << r.queued;
        }
    }
    void twoPagesOnOneDevice()
    {
        QFETCH(int, protocol);
        QFETCH(Op, running);
        QFETCH(Op, queued);
        ZQAppSetting::GetInstance()->curProtocol = protocol;

        // D: takes any password at login, and any new one (an empty one too).
        devsim::DeviceSetup setup;
        setup.ip = Net(std::to_string(subnet_++) + ".1");
        setup.anyPassword = true;
        setup.rules.minLength = 0;
        setup.rules.combinationsNum = 0;
        setup.weakPasswords.clear();
        setup.rebootMs = 300;
        setup.devId = "ISOLATED" + std::to_string(subnet_);
        setup.devEnc = "KEY" + std::to_string(subnet_);
        ip_ = sim_->addDevice(setup);
        QVERIFY(!ip_.empty());
        ListWhenUp(*sim_, {ip_}, devices_);
        DeviceInfo* d = ByIp(devices_, ip_);
        QVERIFY(d);
        // Its first login answers late: the second page queues while the first run logs in.
        sim_->addFault(ip_, {devsim::Fault::Slow, "native/login", 1, 1500});
        sim_->addFault(ip_, {devsim::Fault::Slow, "/API/Web/Login", 1, 1500});
        sim_->clearLog();

        Queue(running, d);
        QTRY_VERIFY_WITH_TIMEOUT(d->busy.load(), 10000);
        Queue(queued, d, running == Op::Password ? kNewPassword : QStringLiteral("Admin123"));

        BatchPage* first = Page(running);
        BatchPage* second = Page(queued);
        bool barFreeTooEarly = false;
        const auto over = [&] {
            const bool holding = (HoldsToolBar(running) && first->IsRunning())
                                 || (HoldsToolBar(queued) && second->IsRunning());
            if (holding && !toolBar_->IsRunInProgress())
                barFreeTooEarly = true;
            return !first->IsRunning() && !second->IsRunning() && Button(running)->isEnabled()
                   && Button(queued)->isEnabled() && pagefixture::Idle(devices_);
        };
        QTRY_VERIFY_WITH_TIMEOUT(over(), 60000);
        QVERIFY(!barFreeTooEarly);
        QTRY_VERIFY_WITH_TIMEOUT(!toolBar_->IsRunInProgress(), 10000);

        // A page that shows its own statuses shows its own run's outcome; the device
        // information page shows the device's own status, the last operation's.
        if (first->Traits().statusSelector != SelectOverall)
            QCOMPARE(first->StatusOf(d), Expected(running));
        QCOMPARE(second->StatusOf(d), Expected(queued));
        const devsim::DeviceSetup state = sim_->device(ip_);
        const std::vector<devsim::LogEntry> log = sim_->log(ip_);
        CheckDevice(running, state, log);
        CheckDevice(queued, state, log);
    }
};

QTEST_MAIN(TestRunIsolationSim)
#include "tst_runisolation_sim.moc"
