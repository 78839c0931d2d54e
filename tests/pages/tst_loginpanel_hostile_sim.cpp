// The login page and its configuration panel against simulated devices that never answer a
// request or answer it a byte at a time: the window keeps turning while the panel's action,
// the reset range of a login or the logout of an ended session waits for such a device, and
// the action ends with its failure once the request's time-out has passed. An outcome that
// comes back after its page has gone, after a new login or while the page is hidden does not
// touch what is no longer there.
//
// The blocking client's and the native library's time-outs are short here, so that each
// silent request ends soon; the logins keep the libraries' longer ones.

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "device/devicelibraries.h"
#include "device/events.h"
#include "device/timing.h"
#include "device/zqdevice.h"
#include "devsim.h"
#include "pages/defaultpage.h"
#include "pages/deviceconfig.h"
#include "pages/loginframe.h"
#include "pages/userpage.h"
#include "simfarm.h"
#include "suitenets.h"
#include "testenv.h"
#include "widgets/lineedit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// This suite's loopback range, one per program so both can run at once.
std::string Net(const std::string& tail)
{
    return testnet::Net("tst_loginpanel_hostile_sim", TQ_TEST_VARIANT, tail);
}

constexpr int kWebPort = 8000;
constexpr int kMediaPort = 9000;
const char kPassword[] = "Admin123";
// How long a request to a silent device may take here: the blocking client's whole request,
// and each wait of the native library.
constexpr int kRequestMs = 6000;
// Long enough for any of this suite's actions to end, however busy the machine.
constexpr int kEndMs = 120000;

void SetBrand(int company, int protocol)
{
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = company;
    s->curProtocol = protocol;
}

QString StatusLine(LoginFrame& page) { return page.Panel()->Form().m_pLabInfo->text(); }

// What the window did in its next turn: whether it came, and the status line then.
struct Turn {
    bool came = false;
    QString status;
};

// Asks the window for a turn (a zero-time timer) and waits for it.
Turn NextTurn(LoginFrame& page)
{
    auto turn = std::make_shared<Turn>();
    QTimer::singleShot(0, &page, [turn, &page] {
        turn->came = true;
        turn->status = StatusLine(page);
    });
    testenv::WaitFor([&] { return turn->came; }, kEndMs);
    return *turn;
}

} // namespace

class TestLoginPanelHostileSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::unique_ptr<testenv::FreshDevices> fresh_;
    QStringList titles_;

    std::string AddDevice() { return fresh_->AddUp(); }

    static int PortFor() { return ZQDevice::UsesHttp() ? kWebPort : kMediaPort; }

    // Shown, filled in and logged in; the panel is ready for its actions.
    bool LoggedIn(LoginFrame& page, const std::string& ip)
    {
        page.show();
        page.Form().m_pEdtIP->setText(QString::fromStdString(ip));
        page.Form().m_pEdtPort->setText(QString::number(PortFor()));
        page.Form().m_pEdtUsr->setText(QStringLiteral("admin"));
        page.Form().m_pEdtPwd->setText(QString::fromLatin1(kPassword));
        page.Form().m_pBtnLogin->click();
        return testenv::WaitFor(
            [&] { return page.Session().state == SessionOpen && StatusLine(page) == QLatin1String("T15"); }, kEndMs);
    }

    static Timing SuiteTiming()
    {
        Timing t;
        t.httpConnectTimeoutMs = kRequestMs;
        t.httpTransferTimeoutMs = kRequestMs;
        return t;
    }

    // Every job of every session has ended (an ended session's logout too).
    static bool JobsEnded() { return testenv::WaitFor([] { return ZQDevice::PendingJobCount() == 0; }, kEndMs); }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        SetTimingForTesting(SuiteTiming());
        // The wrapper's login keeps a bound a busy machine meets; the native library's waits
        // are the panel's requests too.
        qputenv("TQSDK_HTTP_TIMEOUT_MS", "20000");
        qputenv("TQSDK_NATIVE_TIMEOUT_MS", QByteArray::number(kRequestMs));
        farm_ = std::make_unique<testenv::SimFarm>(Net("0.1"));
        sim_ = &farm_->SearchHere().sim();
        fresh_ = std::make_unique<testenv::FreshDevices>(
            *farm_, Net("0."),
            [](devsim::DeviceSetup& s) {
                s.webPort = kWebPort;
                s.httpsPort = 8443;
                s.mediaPort = kMediaPort;
                s.rtspPort = 5540;
                s.rebootMs = 3000;
            },
            2);
        InitDeviceLibraries();
        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->defaultUser = QStringLiteral("admin");
        s->defaultPassword = QString::fromLatin1(kPassword);
    }
    void cleanupTestCase()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReleaseDeviceLibraries();
        fresh_.reset();
        farm_.reset();
    }
    void init()
    {
        SetTimingForTesting(SuiteTiming());
        titles_.clear();
        SetBrand(1, 1);
        BaseDialog::SetHook([this](BaseDialog& dialog) {
            titles_ << dialog.Title();
            return int(ResultOk);
        });
    }
    // No job of a case outlives it.
    void cleanup()
    {
        QVERIFY(JobsEnded());
        QCoreApplication::sendPostedEvents();
        BaseDialog::SetHook({});
    }

    // Each action of the panel against a device that never answers one of its requests, or
    // answers it a byte at a time: the press comes back at once with "please wait" (19) and
    // the panel disabled, the window takes its next turn while the device holds the request,
    // and once the request's time-out has passed the action ends with its failure text (76
    // reboot, 78 password and defaults, 202 account rules that could not be read), without a
    // result box, and the panel is enabled again.
    void silentDevice_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("page"); // the panel's page: 0 reboot, 1 password, 2 defaults
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        const int timeout = int(devsim::Fault::Timeout);
        const int drip = int(devsim::Fault::SlowDrip);
        const QString key = QStringLiteral("/API/Maintenance/TransKey/Get");
        QTest::newRow("reboot, HTTP, key never answered") << 1 << 0 << 0 << timeout << key << "T76";
        QTest::newRow("reboot, HTTP, key dripped") << 1 << 0 << 0 << drip << key << "T76";
        QTest::newRow("reboot, native, never answered") << 1 << 1 << 0 << timeout << "native/remotetest" << "T76";
        QTest::newRow("password, account rules never answered")
            << 43 << 1 << 1 << timeout << "/API/AccountRules/Get" << "T202";
        QTest::newRow("password, HTTP, administrator entry dripped")
            << 1 << 0 << 1 << drip << "/API/SystemConfig/User/Get" << "T78";
        QTest::newRow("password, HTTP, key never answered") << 1 << 0 << 1 << timeout << key << "T78";
        QTest::newRow("password, native, user list never answered")
            << 1 << 1 << 1 << timeout << "native/query" << "T78";
        QTest::newRow("defaults, HTTP, key never answered") << 1 << 0 << 2 << timeout << key << "T78";
        QTest::newRow("defaults, HTTP, key dripped") << 1 << 0 << 2 << drip << key << "T78";
        QTest::newRow("defaults, native, never answered") << 1 << 1 << 2 << timeout << "native/set" << "T78";
    }
    void silentDevice()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(int, page);
        QFETCH(int, fault);
        QFETCH(QString, path);
        QFETCH(QString, text);
        SetBrand(company, protocol);
        const std::string ip = AddDevice();
        LoginFrame login(DescribePage(PageLogin), CurrentBrand(), nullptr);
        QVERIFY(LoggedIn(login, ip));
        DeviceConfig* panel = login.Panel();
        QPushButton* press = panel->Form().m_pBtnSet;
        if (page == 0) {
            press = panel->RebootPage()->Form().m_pBtnReboot;
        } else if (page == 1) {
            panel->Form().m_pBtnModifyUser->click();
            panel->UserPage()->Form().m_pEdtNewPwd->setText(QStringLiteral("Fresh2024x"));
            panel->UserPage()->Form().m_pEdtConfirmPwd->setText(QStringLiteral("Fresh2024x"));
        } else {
            panel->Form().m_pBtnDefault->click();
            QCheckBox* box = panel->DefaultPage()->Form().m_pChkDisplay;
            QVERIFY(!box->isHidden());
            box->setChecked(true);
        }
        sim_->addFault(ip, {devsim::Fault(fault), path.toStdString(), 1, 500});
        press->click();
        QCOMPARE(StatusLine(login), QStringLiteral("T19"));
        QVERIFY(!panel->isEnabled());
        QVERIFY(panel->Busy());
        const Turn turn = NextTurn(login);
        QVERIFY(turn.came);
        QCOMPARE(turn.status, QStringLiteral("T19"));

        QVERIFY(testenv::WaitFor([&] { return !panel->Busy(); }, kEndMs));
        QCOMPARE(StatusLine(login), text);
        QVERIFY(titles_.isEmpty());
        QVERIFY(panel->isEnabled());
        QCOMPARE(login.Session().state, int(SessionOpen));
        QCOMPARE(farm_->LogCount(ip, path.toStdString()), 1);
        QCOMPARE(QString::fromStdString(sim_->device(ip).users.front().password), QString::fromLatin1(kPassword));
    }

    // The reset range a login over the HTTP interface asks for, from a device that never
    // answers it or drips it: the window turns meanwhile, with the panel disabled and
    // "please wait"; after the time-out the login stands (15), the panel is enabled and, the
    // range unread, every group is offered.
    void silentRange_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("never answered") << int(devsim::Fault::Timeout);
        QTest::newRow("dripped") << int(devsim::Fault::SlowDrip);
    }
    void silentRange()
    {
        QFETCH(int, fault);
        SetBrand(1, 0);
        const std::string ip = AddDevice();
        const std::string range = "/API/Maintenance/Reset/Range";
        sim_->addFault(ip, {devsim::Fault(fault), range, 1, 500});
        LoginFrame login(DescribePage(PageLogin), CurrentBrand(), nullptr);
        login.show();
        login.Form().m_pEdtIP->setText(QString::fromStdString(ip));
        login.Form().m_pEdtPort->setText(QString::number(kWebPort));
        login.Form().m_pEdtUsr->setText(QStringLiteral("admin"));
        login.Form().m_pEdtPwd->setText(QString::fromLatin1(kPassword));
        login.Form().m_pBtnLogin->click();
        // The login's outcome reaches the panel, which asks for the range and waits.
        QVERIFY(testenv::WaitFor(
            [&] { return StatusLine(login) == QLatin1String("T19") || StatusLine(login) == QLatin1String("T15"); },
            kEndMs));
        QCOMPARE(StatusLine(login), QStringLiteral("T19"));
        QCOMPARE(login.Session().state, int(SessionOpen));
        QVERIFY(!login.Panel()->isEnabled());
        const Turn turn = NextTurn(login);
        QVERIFY(turn.came);
        QCOMPARE(turn.status, QStringLiteral("T19"));

        QVERIFY(testenv::WaitFor([&] { return !login.Panel()->Busy(); }, kEndMs));
        QCOMPARE(StatusLine(login), QStringLiteral("T15"));
        QVERIFY(login.Panel()->isEnabled());
        QCOMPARE(farm_->LogCount(ip, range), 1);
        const Ui_Default& f = login.Panel()->DefaultPage()->Form();
        for (QCheckBox* box : {f.m_pChkDisplay, f.m_pChkRecord, f.m_pChkAdvanced, f.m_pChkIntel, f.m_pChkNetWork,
                               f.m_pChkDevice, f.m_pChkSystem, f.m_pChkAlarm})
            QVERIFY2(!box->isHidden(), qPrintable(box->objectName()));
    }

    // A new login ends the session before it: that session's logout goes to a device that
    // never answers it. The window turns while the logout waits, the row is held while the
    // new login runs, and the new login does not wait for the old logout.
    void silentLogout()
    {
        SetBrand(1, 0);
        const std::string ip = AddDevice();
        LoginFrame login(DescribePage(PageLogin), CurrentBrand(), nullptr);
        QVERIFY(LoggedIn(login, ip));
        const std::string logout = "/API/Web/Logout";
        sim_->addFault(ip, {devsim::Fault::Timeout, logout, 1});
        // The logout is held longer than a login may take (the wrapper's 20 s bound): the new
        // session open while the logout still waits shows that the login did not wait for it.
        Timing held = SuiteTiming();
        held.httpTransferTimeoutMs = 30000;
        SetTimingForTesting(held);
        login.Form().m_pBtnLogin->click();
        QVERIFY(login.Session().LoginRunning());
        QVERIFY(!login.Form().m_pBtnLogin->isEnabled());
        QVERIFY(!login.Form().m_pEdtIP->isEnabled());
        QVERIFY(ZQDevice::PendingJobCount() > 0);
        const Turn turn = NextTurn(login);
        QVERIFY(turn.came);
        QVERIFY(ZQDevice::PendingJobCount() > 0);

        QVERIFY(testenv::WaitFor(
            [&] { return login.Session().state == SessionOpen && StatusLine(login) == QLatin1String("T15"); },
            kEndMs));
        QVERIFY(ZQDevice::PendingJobCount() > 0);
        QVERIFY(login.Form().m_pBtnLogin->isEnabled());
        QVERIFY(login.Form().m_pEdtIP->isEnabled());
        QVERIFY(JobsEnded());
        QCOMPARE(farm_->LogCount(ip, logout), 1);
    }

    // A session that ends while one of its jobs runs: the running job finishes, the jobs
    // queued behind it are never started (nobody would hear their outcome), and the
    // session's logout still goes out.
    void endedSessionDropsQueuedJobs()
    {
        SetBrand(1, 0);
        const std::string ip = AddDevice();
        LoginFrame login(DescribePage(PageLogin), CurrentBrand(), nullptr);
        QVERIFY(LoggedIn(login, ip));
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto first = std::make_shared<std::atomic<bool>>(false);
        auto second = std::make_shared<std::atomic<bool>>(false);
        login.Session().RunJob(&login, [release, first]() -> std::function<void()> {
            first->store(true);
            testenv::WaitFor([&] { return release->load(); }, kEndMs);
            return {};
        });
        login.Session().RunJob(&login, [second]() -> std::function<void()> {
            second->store(true);
            return {};
        });
        QVERIFY(testenv::WaitFor([&] { return first->load(); }, kEndMs));
        login.Session().Disconnect();
        release->store(true);
        QVERIFY(JobsEnded());
        QVERIFY(!second->load());
        QCOMPARE(farm_->LogCount(ip, "/API/Web/Logout"), 1);
    }

    // What an action's late outcome finds: the page gone (nothing is touched, nothing is
    // shown), a new login (the new session's panel stays as it is), or the page hidden (the
    // status line takes the outcome; no result box over the page the person went to).
    void lateOutcome_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("silent"); // the key request is never answered
        QTest::newRow("page closed") << "close" << true;
        QTest::newRow("new login") << "login" << true;
        QTest::newRow("page hidden") << "hide" << false;
    }
    void lateOutcome()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, silent);
        SetBrand(1, 0);
        const std::string ip = AddDevice();
        auto login = std::make_unique<LoginFrame>(DescribePage(PageLogin), CurrentBrand(), nullptr);
        QVERIFY(LoggedIn(*login, ip));
        if (silent)
            sim_->addFault(ip, {devsim::Fault::Timeout, "/API/Maintenance/TransKey/Get", 1});
        const int downs = farm_->Downs(ip);
        login->Panel()->RebootPage()->Form().m_pBtnReboot->click();
        if (meanwhile == QLatin1String("close")) {
            login.reset();
            QVERIFY(JobsEnded());
            QCoreApplication::sendPostedEvents();
            QVERIFY(titles_.isEmpty());
            return;
        }
        if (meanwhile == QLatin1String("login")) {
            login->Form().m_pBtnLogin->click();
            QVERIFY(testenv::WaitFor(
                [&] { return login->Session().state == SessionOpen && StatusLine(*login) == QLatin1String("T15"); },
                kEndMs));
            QVERIFY(JobsEnded());
            QCoreApplication::sendPostedEvents();
            QCOMPARE(StatusLine(*login), QStringLiteral("T15"));
            QVERIFY(login->Panel()->isEnabled());
            QVERIFY(!login->Panel()->Busy());
            QVERIFY(titles_.isEmpty());
            return;
        }
        login->hide();
        QVERIFY(testenv::WaitFor([&] { return !login->Panel()->Busy(); }, kEndMs));
        QCOMPARE(StatusLine(*login), QStringLiteral("T75"));
        QVERIFY(titles_.isEmpty());
        QVERIFY(farm_->WentDown(ip, downs, 30000));
    }
};

QTEST_MAIN(TestLoginPanelHostileSim)
#include "tst_loginpanel_hostile_sim.moc"
