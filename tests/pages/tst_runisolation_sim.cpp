// Runs of several pages on one device, end to end: while one page's operation on device D is
// logging in (D answers its first login late), other pages queue their own operations on D.
// Each run must keep what its own page typed (D takes exactly those values), report only to
// its own page (each page ends with its own outcome and comes back), and the tool bar stays
// held while a run that holds it is going. D takes any password and any new one (an empty
// one too), so a run that sent another page's values would go through and show. The waiting
// operations take D in the order their pages queued them: the rows of such a line repeat
// with a fresh D each round, so that a line taken in another order shows in a run.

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
#include "search/lansearch.h"
#include "search/searchframe.h"
#include "search/searchframe_ui.h"
#include "simdevices.h"
#include "simfarm.h"
#include "suitenets.h"
#include "testenv.h"
#include "upgrade/autoupgradepage.h"
#include "upgrade/upgradeframe.h"
#include "widgets/toolbarframe.h"

#include "table/tablekind.h"
#include "widgets/lineedit.h"

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QPushButton>
#include <QtTest>

#include <fstream>
#include <memory>
#include <string>

using namespace pagefixture;

namespace {

std::string Net(const std::string& tail)
{
    return testnet::Net("tst_runisolation_sim", TQ_TEST_VARIANT, tail);
}

// The operations of the table, each on its own page (the PTZ reset and the network change on
// the device information page, the search page's network change on the search page).
enum class Op { Password, StreamQuery, Reboot, Match, Ptz, Network, SearchNetwork };

// What each page types. The pages' accounts differ on purpose: D takes any of them.
const QString kNewPassword = QStringLiteral("NewPass9x");
const QString kOtherPassword = QStringLiteral("Other999x");
const std::string kTypedGateway = "127.0.0.7";
const std::string kSearchGateway = "127.0.0.9";
// Rounds of each line of waiting operations, each with fresh devices, and the devices of a
// round: each device's line is a trial of its own.
constexpr int kLineRounds = 4;
constexpr int kLineDevices = 4;

// Over the HTTP interface a network change is a run of the multi-device update.
int Expected(Op op, int protocol = 1)
{
    switch (op) {
    case Op::Password: return Status::Succeeded;
    case Op::StreamQuery: return Status::QuerySucceeded;
    case Op::Reboot: return Status::RebootSucceeded;
    case Op::Match: return Status::LoggedIn;
    case Op::Ptz: return Status::Succeeded;
    case Op::Network:
    case Op::SearchNetwork: return protocol == 0 ? Status::RunSucceeded : Status::Succeeded;
    }
    return -1;
}

// What the old listing of a device listed anew still has waiting.
enum class OldWork { Gateway, Address, Reboot };
// How late the first login of a device listed anew answers: long enough for a search (about
// three seconds) to list it meanwhile, short of the native login's time-out (the case checks
// that it held).
constexpr int kListedAnewLoginMs = 7000;

// A member of the "info" object of a logged network change: what it sent.
std::string SentInfo(const std::string& body, const char* key)
{
    const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object().value("info").toObject();
    return info.value(QLatin1String(key)).toString().toStdString();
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
Q_DECLARE_METATYPE(QList<Op>)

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
    std::unique_ptr<SearchFrame> search_;
    std::unique_ptr<AutoUpgrade> push_;
    QTemporaryDir dir_;
    QList<DeviceInfo*> devices_;
    std::string ip_;
    std::vector<std::string> ips_;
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
        case Op::SearchNetwork: return nullptr;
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
        case Op::SearchNetwork: return search_->Form()->m_pBtnModify;
        }
        return nullptr;
    }
    // A run that holds the tool bar (the match run leaves the page and the bar as they are;
    // the device information page leaves the bar to the search its changes start).
    bool HoldsToolBar(Op op) const
    {
        return op == Op::SearchNetwork || (op != Op::Match && Page(op)->Traits().switchesToolBar);
    }
    bool Running(Op op) const { return op == Op::SearchNetwork ? search_->Run().IsRunning() : Page(op)->IsRunning(); }
    // The status the page's table shows for D (the device's own where the page shows that).
    int StatusOn(Op op, const DeviceInfo* d) const
    {
        return op == Op::SearchNetwork ? search_->Run().Statuses().Of(d) : Page(op)->StatusOf(d);
    }
    bool ShowsOwnStatus(Op op) const
    {
        return op == Op::SearchNetwork || Page(op)->Traits().statusSelector != SelectOverall;
    }

    // Devices like D at consecutive addresses of a network of their own, listed in address
    // order: each takes any password at login, and any new one (an empty one too); its first
    // `slowLogins` logins answer after loginDelayMs. ip_ is the first one's.
    QList<DeviceInfo*> AddDevices(int count, int loginDelayMs, int rebootMs = 300, int slowLogins = 1)
    {
        const std::string net = std::to_string(subnet_++);
        std::vector<std::string> ips;
        for (int i = 1; i <= count; ++i) {
            devsim::DeviceSetup setup;
            setup.ip = Net(net + "." + std::to_string(i));
            setup.anyPassword = true;
            setup.rules.minLength = 0;
            setup.rules.combinationsNum = 0;
            setup.weakPasswords.clear();
            setup.rebootMs = rebootMs;
            setup.devId = "ISOLATED" + net + "_" + std::to_string(i);
            setup.devEnc = "KEY" + net + "_" + std::to_string(i);
            const std::string ip = sim_->addDevice(setup);
            if (ip.empty())
                return {};
            ips.push_back(ip);
            if (loginDelayMs > 0) {
                sim_->addFault(ip, {devsim::Fault::Slow, "native/login", slowLogins, loginDelayMs});
                sim_->addFault(ip, {devsim::Fault::Slow, "/API/Web/Login", slowLogins, loginDelayMs});
            }
        }
        ip_ = ips.front();
        ips_ = ips;
        ListWhenUp(*sim_, ips, devices_);
        QList<DeviceInfo*> listed;
        for (const std::string& ip : ips)
            if (DeviceInfo* d = ByIp(devices_, ip))
                listed << d;
        sim_->clearLog();
        return listed.size() == count ? listed : QList<DeviceInfo*>();
    }
    DeviceInfo* AddDevice(int loginDelayMs, int rebootMs = 300, int slowLogins = 1)
    {
        const QList<DeviceInfo*> one = AddDevices(1, loginDelayMs, rebootMs, slowLogins);
        return one.isEmpty() ? nullptr : one.front();
    }
    // The round is over: its devices go, nothing of them stays listed.
    void DropDevice()
    {
        QTRY_VERIFY_WITH_TIMEOUT(pagefixture::Idle(devices_), 30000);
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        devices_.clear();
        for (const std::string& ip : ips_)
            sim_->removeDevice(ip);
        ips_.clear();
        ip_.clear();
    }

    // Types the page's values and queues its operation on D alone. An HTTP reboot proves the
    // password D holds by then (D takes any at login, but checks the reboot's proof).
    void Queue(Op op, DeviceInfo* d, const QString& rebootPassword = kOtherPassword)
    {
        Queue(op, QList<DeviceInfo*>{d}, rebootPassword);
    }
    // The same over several devices at once; a network change gives each the address it
    // has (the typed one is the first's, counted up in list order).
    void Queue(Op op, const QList<DeviceInfo*>& ds, const QString& rebootPassword = kOtherPassword)
    {
        DeviceInfo* d = ds.front();
        if (op == Op::SearchNetwork) {
            QueueSearchNetwork(ds);
            return;
        }
        BatchPage* page = Page(op);
        page->RefreshDeviceList();
        page->Model()->SetAllCheckState(Qt::Unchecked);
        Check(*page, ds);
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

    // The search page, with the devices ticked, changes their gateway (their addresses and
    // ports as they are).
    void QueueSearchNetwork(const QList<DeviceInfo*>& ds)
    {
        DeviceInfo* d = ds.front();
        emit search_->Search()->published(devices_);
        CheckBoxTableModel* model = search_->ActiveModel();
        TableViewSortProxy* proxy = model->GetProxyModel();
        model->SetAllCheckState(Qt::Unchecked);
        for (int row = 0; row < proxy->rowCount(); ++row)
            if (ds.contains(model->GetDevice(proxy->index(row, 0))))
                model->SetCheckState(proxy->index(row, 0), Qt::Checked);
        model->UpdateHeadCheckState();
        QVERIFY(QMetaObject::invokeMethod(search_.get(), "onHeadCheckChanged", Q_ARG(Qt::CheckState, Qt::PartiallyChecked)));
        Ui_SearchFrame& u = *search_->Form();
        u.m_pComNetMode->setCurrentIndex(1);
        u.m_pEditIP->setText(QString::fromStdString(ip_));
        u.m_pEditPort->setText(QString::number(d->searchInfo.mediaPort));
        u.m_pEditWebPort->setText(QString::number(d->searchInfo.webPort));
        u.m_pEditGateway->setText(QString::fromStdString(kSearchGateway));
        u.m_pEditNetMask->setText(QStringLiteral("255.0.0.0"));
        u.m_pEditUserName->setText(QStringLiteral("admin"));
        u.m_pEditPassword->setText(QStringLiteral("Admin123"));
        u.m_pBtnModify->click();
        QVERIFY(search_->Run().IsRunning());
    }

    // The device information page changes d's address and gateway (as typed) alone.
    void QueueNetworkChange(DeviceInfo* d, const std::string& ip, const std::string& gateway)
    {
        info_->RefreshDeviceList();
        info_->Model()->SetAllCheckState(Qt::Unchecked);
        Check(*info_, {d});
        info_->Form().m_pEditUser->setText(QStringLiteral("admin"));
        info_->Form().m_pEditPassword->setText(QStringLiteral("Admin123"));
        info_->Form().m_pEditStartIP->setText(QString::fromStdString(ip));
        info_->Form().m_pEditMediaPort->setText(QString::number(d->searchInfo.mediaPort));
        info_->Form().m_pEditGateway->setText(QString::fromStdString(gateway));
        info_->Form().m_pEditNetmask->setText(QStringLiteral("255.0.0.0"));
        info_->Form().m_pBtnModify->click();
        QVERIFY(info_->IsRunning());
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
        case Op::SearchNetwork:
            QCOMPARE(state.gateway, kSearchGateway);
            break;
        }
    }

    // Every page of the line is back, and D idle.
    bool LineOver(const QList<Op>& line) const
    {
        for (Op op : line)
            if (Running(op) || !Button(op)->isEnabled())
                return false;
        return pagefixture::Idle(devices_);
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
        push_ = std::make_unique<AutoUpgrade>(DescribePage(PageAutoUpgrade), brand);
        for (BatchPage* page : std::initializer_list<BatchPage*>{password_.get(), stream_.get(), reboot_.get(),
                                                                 upgrade_.get(), info_.get(), push_.get()})
            page->SetToolBar(toolBar_.get());
        search_ = std::make_unique<SearchFrame>(brand);
        search_->SetToolBar(toolBar_.get());
        QVERIFY(dir_.isValid());
    }
    void cleanupTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(pagefixture::Idle(devices_), 30000);
        password_.reset();
        stream_.reset();
        reboot_.reset();
        upgrade_.reset();
        info_.reset();
        push_.reset();
        search_.reset();
        StopSimPages(toolBar_, farm_);
    }
    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(pagefixture::Idle(devices_), 30000);
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        devices_.clear();
        // Every device of the case, wherever a network change moved it.
        for (const std::string& ip : sim_->devices())
            sim_->removeDevice(ip);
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

    // A line of pages waiting for D: while the first operation logs in, the others queue in
    // turn; D takes them in that order (each with a fresh D, round after round). D reboots for
    // long enough that an operation that overtook a reboot finds it gone.
    void pagesInLine_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QList<Op>>("line");
        struct Row {
            const char* name;
            QList<Op> line;
            bool httpToo;
        };
        const Row rows[] = {
            // Two changes of one setting from two pages: D keeps the one queued last.
            {"match; network change, then the search page's", {Op::Match, Op::Network, Op::SearchNetwork}, true},
            // The PTZ reset is sent before the reboot queued after it.
            {"match; PTZ reset, then reboot", {Op::Match, Op::Ptz, Op::Reboot}, false},
            // The match logs in before the reboot queued after it.
            {"PTZ reset; match, then reboot", {Op::Ptz, Op::Match, Op::Reboot}, false},
            // The network change carries the password D has until the change queued after it.
            {"match; network change, then password change", {Op::Match, Op::Network, Op::Password}, true},
        };
        for (const Row& r : rows) {
            QTest::addRow("native protocol: %s", r.name) << 1 << r.line;
            if (r.httpToo)
                QTest::addRow("HTTP interface: %s", r.name) << 0 << r.line;
        }
    }
    void pagesInLine()
    {
        QFETCH(int, protocol);
        QFETCH(QList<Op>, line);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        for (int round = 0; round < kLineRounds; ++round) {
            const QList<DeviceInfo*> ds = AddDevices(kLineDevices, 800, 2000);
            QCOMPARE(ds.size(), kLineDevices);
            Queue(line.first(), ds);
            QTRY_VERIFY_WITH_TIMEOUT(std::all_of(ds.begin(), ds.end(), [](const DeviceInfo* d) { return d->busy.load(); }),
                                     10000);
            for (int i = 1; i < line.size(); ++i)
                Queue(line[i], ds, QStringLiteral("Admin123"));
            QTRY_VERIFY_WITH_TIMEOUT(LineOver(line), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!toolBar_->IsRunInProgress(), 10000);

            for (DeviceInfo* d : ds) {
                const std::string ip = d->GetIp().toStdString();
                const devsim::DeviceSetup state = sim_->device(ip);
                const std::vector<devsim::LogEntry> log = sim_->log(ip);
                const QString where = QStringLiteral("round %1, %2").arg(round).arg(d->GetIp());
                // Each page shows its own operation's outcome, and the device took each; of
                // two changes of its gateway, the one queued last.
                Op lastNetwork = Op::Match;
                for (Op op : line) {
                    if (ShowsOwnStatus(op))
                        QVERIFY2(StatusOn(op, d) == Expected(op, protocol),
                                 qPrintable(where + QStringLiteral(": status %1").arg(StatusOn(op, d))));
                    if (op == Op::Network || op == Op::SearchNetwork)
                        lastNetwork = op;
                    else
                        CheckDevice(op, state, log);
                    QVERIFY2(!QTest::currentTestFailed(), qPrintable(where));
                }
                if (lastNetwork != Op::Match)
                    CheckDevice(lastNetwork, state, log);
                QVERIFY2(!QTest::currentTestFailed(), qPrintable(where));
            }
            DropDevice();
        }
    }

    // One device, listed anew by a search while work queued on its old listing still waits:
    // the match holds D (its login answers late), the old listing's work waits behind it, a
    // search retires the old listing and lists D anew, and a gateway change is queued on the
    // new row. D takes the work in the order it was queued, whichever listing it was queued
    // on, and the new row shows what D has at the end: the gateway queued last, at the
    // address queued last.
    void listedAnew_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("oldWork");
        const struct {
            const char* name;
            OldWork work;
        } rows[] = {
            {"gateway change on the old listing", OldWork::Gateway},
            {"address change on the old listing", OldWork::Address},
            {"reboot on the old listing", OldWork::Reboot},
        };
        for (const auto& r : rows) {
            QTest::addRow("native protocol: %s", r.name) << 1 << int(r.work);
            QTest::addRow("HTTP interface: %s", r.name) << 0 << int(r.work);
        }
    }
    void listedAnew()
    {
        QFETCH(int, protocol);
        QFETCH(int, oldWork);
        const OldWork work = OldWork(oldWork);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        // The match's login answers late enough for the search to list D anew meanwhile.
        DeviceInfo* old = AddDevice(kListedAnewLoginMs);
        QVERIFY(old);
        const DeviceHold holdOld(old); // its outcome is read after the search retired it
        const std::string net = ip_.substr(0, ip_.rfind('.') + 1);
        const std::string movedFirst = net + "50", movedLast = net + "60";
        const std::string firstGateway = "127.0.0.7", lastGateway = "127.0.0.8";

        Queue(Op::Match, old);
        QTRY_VERIFY_WITH_TIMEOUT(old->busy.load(), 10000);
        switch (work) {
        case OldWork::Gateway: QueueNetworkChange(old, ip_, firstGateway); break;
        case OldWork::Address: QueueNetworkChange(old, movedFirst, firstGateway); break;
        case OldWork::Reboot: Queue(Op::Reboot, old, QStringLiteral("Admin123")); break;
        }
        QVERIFY(old->SessionSlotWanted());

        // The search retires the old listing and lists D anew, at the address it has now.
        int published = 0;
        const QMetaObject::Connection c =
            connect(search_->Search(), &LanSearch::published, this, [&published] { ++published; });
        search_->StartSearch();
        QTRY_VERIFY_WITH_TIMEOUT(published > 0, 30000);
        disconnect(c);
        devices_ = DeviceInfoMng::GetInstance()->lanDevices;
        DeviceInfo* listed = ByIp(devices_, ip_);
        QVERIFY(listed && listed != old);
        QVERIFY(old->IsRetired());
        const std::string last = work == OldWork::Address ? movedLast : ip_;
        QueueNetworkChange(listed, last, lastGateway);
        // Only while the old listing's work still waits does the new listing's have anything
        // to wait for.
        QVERIFY2(old->SessionSlotWanted(), "the match ended before the search listed the device anew");

        const QList<DeviceInfo*> both{old, listed};
        const auto over = [&] {
            return !info_->IsRunning() && !upgrade_->IsRunning() && !reboot_->IsRunning()
                   && pagefixture::Idle(both)
                   && std::none_of(both.begin(), both.end(), [](DeviceInfo* d) { return d->SessionSlotWanted(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(over(), 60000);

        // What D took, in the order it took it: the network changes (the address or gateway
        // each sent) and the reboot.
        QStringList taken;
        for (const devsim::LogEntry& e : sim_->log()) {
            if (e.path == "command/netset" || e.path == "command/update")
                taken << QStringLiteral("network %1").arg(
                    QString::fromStdString(SentInfo(e.body, work == OldWork::Address ? "wired ip" : "wired gateway")));
            else if (e.path == "native/remotetest" || e.path == "/API/Maintenance/DeviceReboot/Set")
                taken << QStringLiteral("reboot");
        }
        QStringList expected;
        switch (work) {
        case OldWork::Gateway: expected << "network " + QString::fromStdString(firstGateway); break;
        case OldWork::Address: expected << "network " + QString::fromStdString(movedFirst); break;
        case OldWork::Reboot: expected << "reboot"; break;
        }
        expected << "network " + QString::fromStdString(work == OldWork::Address ? movedLast : lastGateway);
        QCOMPARE(taken, expected);

        // D has the change queued last; the row the search listed shows it.
        const std::vector<std::string> present = sim_->devices();
        QVERIFY(std::find(present.begin(), present.end(), last) != present.end());
        QCOMPARE(sim_->device(last).gateway, lastGateway);
        QCOMPARE(listed->GetIp().toStdString(), last);
        QCOMPARE(listed->GetGateway().toStdString(), lastGateway);
        QCOMPARE(info_->StatusOf(listed), Expected(Op::Network, protocol));
    }

    // A push queued while another page's match logs in to D: the match ends on its own
    // outcome, and the push page stays away until its own chain has run on D and ended. The
    // pack is another model's: D refuses it, so the chain ends at its upload.
    void pushQueuedDuringMatch()
    {
        ZQAppSetting::GetInstance()->curProtocol = 0;
        const QString path = dir_.filePath(QStringLiteral("othermodel.sw"));
        const std::string pack = devsim::MakeFirmwarePack("OTHER-MODEL", "V2.0.0.1", 16 * 1024);
        std::ofstream(path.toStdString(), std::ios::binary).write(pack.data(), std::streamsize(pack.size()));
        for (int round = 0; round < kLineRounds; ++round) {
            DeviceInfo* d = AddDevice(1000);
            QVERIFY(d);
            Queue(Op::Match, d);
            QTRY_VERIFY_WITH_TIMEOUT(d->busy.load(), 10000);
            push_->RefreshDeviceList();
            Check(*push_, {d});
            push_->Form().m_pEditFilePath->setText(path);
            push_->Form().m_pEditUserName->setText(QStringLiteral("admin"));
            push_->Form().m_pEditPassword->setText(QStringLiteral("Admin123"));
            push_->Form().m_pBtnUpgrade->click();
            QTRY_VERIFY_WITH_TIMEOUT(push_->IsRunning(), 30000);
            // The push waits for D: while the match holds it, D is in no chain, so the match's
            // end is the match's own.
            QVERIFY(d->busy.load() && !d->InUpgradeChain());

            bool pushBackEarly = false;
            const auto over = [&] {
                const bool tokenAsked = Count(sim_->log(ip_), {"/API/Maintenance/SystemUpgrade/Token"}) > 0;
                if (!push_->IsRunning() && !tokenAsked)
                    pushBackEarly = true;
                return !push_->IsRunning() && !upgrade_->IsRunning() && push_->Form().m_pBtnUpgrade->isEnabled()
                       && pagefixture::Idle(devices_) && !d->IsBusyForPage();
            };
            QTRY_VERIFY_WITH_TIMEOUT(over(), 60000);
            QVERIFY2(!pushBackEarly, qPrintable(QStringLiteral("round %1: the push page came back first").arg(round)));
            QCOMPARE(upgrade_->StatusOf(d), int(Status::LoggedIn));
            QVERIFY(push_->StatusOf(d) != 4 && push_->StatusOf(d) != Status::LoggedIn);
            QVERIFY(!d->InUpgradeChain());
            DropDevice();
        }
        ZQAppSetting::GetInstance()->curProtocol = 1;
    }

    // Match on D, then (the match leaves the page as it is) a query on D from the same page:
    // the query's run ends on the query's own report, not on the match's, and the row shows
    // the query's outcome when the page is back.
    void matchThenQuery_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("native protocol") << 1;
        QTest::newRow("HTTP interface") << 0;
    }
    void matchThenQuery()
    {
        QFETCH(int, protocol);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        // Both logins answer late: a page back before the query's own end shows at once.
        DeviceInfo* d = AddDevice(1500, 300, 2);
        QVERIFY(d);
        Queue(Op::Match, d);
        QTRY_VERIFY_WITH_TIMEOUT(d->busy.load(), 10000);
        upgrade_->Form().m_pBtnQuery->click();
        QVERIFY(upgrade_->IsRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!upgrade_->IsRunning(), 60000);
        QVERIFY(!d->busy.load());
        QCOMPARE(upgrade_->StatusOf(d), int(Status::QuerySucceeded));
        QVERIFY(upgrade_->Form().m_pBtnQuery->isEnabled());
        DropDevice();
    }

    // Match on D, then Upgrade at once with a large pack: the match ends while the pack is
    // read, and the read keeps the page's actions and the tool bar held until it is over.
    // (The run itself is refused: nothing is ticked by the time the pack is in.)
    void matchEndsDuringPackRead()
    {
        ZQAppSetting::GetInstance()->curProtocol = 1;
        const QString path = dir_.filePath(QStringLiteral("large.sw"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(qint64(512) << 20)); // sparse: nothing is written
        }
        pagefixture::Messages messages;
        bool overlapped = false;
        for (int round = 0; round < 5 && !overlapped; ++round) {
            DeviceInfo* d = AddDevice(200);
            QVERIFY(d);
            Queue(Op::Match, d);
            upgrade_->Form().m_pEditFilePath->setText(path);
            upgrade_->Form().m_pBtnUpgrade->click();
            QVERIFY(upgrade_->ReadingPack());
            upgrade_->Model()->SetAllCheckState(Qt::Unchecked);
            while (upgrade_->ReadingPack()) {
                if (upgrade_->StatusOf(d) == Status::LoggedIn && !upgrade_->IsRunning()) {
                    overlapped = true;
                    QVERIFY(toolBar_->IsRunInProgress());
                    QVERIFY(!upgrade_->Form().m_pBtnQuery->isEnabled());
                    QVERIFY(!upgrade_->Form().m_pBtnDefault->isEnabled());
                    QVERIFY(!upgrade_->Form().m_pBtnMatch->isEnabled());
                    QVERIFY(!upgrade_->Form().m_pBtnUpgrade->isEnabled());
                }
                QTest::qWait(5);
            }
            // Once the read is over, the page and the bar are back.
            QTRY_VERIFY_WITH_TIMEOUT(!toolBar_->IsRunInProgress(), 10000);
            QVERIFY(upgrade_->Form().m_pBtnQuery->isEnabled() && upgrade_->Form().m_pBtnMatch->isEnabled());
            DropDevice();
        }
        if (!overlapped)
            QSKIP("the match never ended while the pack was read");
    }
};

QTEST_MAIN(TestRunIsolationSim)
#include "tst_runisolation_sim.moc"
