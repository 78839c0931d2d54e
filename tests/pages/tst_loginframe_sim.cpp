// The single-device login page, its session and its configuration panel against simulated
// devices: logins over TQNet and over the SDK wrapper, the session's relayed states, the
// page's input checks, the first-login probe and first password (on the device's port 80,
// so those cases need the right to bind it, or on the port the probe is pointed at), what the
// device says of its activation as the listed devices take it, and the panel's reboot,
// password change and factory resets, each read back from the device's state.

#include "devicetimeouts.h"
#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/events.h"
#include "device/firstlogin.h"
#include "device/jsonaccess.h"
#include "device/requests.h"
#include "device/zqdevice.h"
#include "devsim.h"
#include "listeddevice.h"
#include "pagefixture.h"
#include "pages/defaultpage.h"
#include "pages/deviceconfig.h"
#include "pages/loginframe.h"
#include "pages/userpage.h"
#include "simfarm.h"
#include "suitenets.h"
#include "testenv.h"
#include "widgets/lineedit.h"

#include "TQNet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace {

// This suite's loopback range, one per program so both can run at once.
std::string Net(const std::string& tail)
{
    return testnet::Net("tst_loginframe_sim", TQ_TEST_VARIANT, tail);
}

constexpr int kWebPort = 8000;
constexpr int kMediaPort = 9000;
const char kPassword[] = "Admin123";

// Collects the states a session relays to its owner.
class Recorder : public QObject {
public:
    QList<int> codes;

protected:
    void customEvent(QEvent* e) override
    {
        if (int(e->type()) == EventConnectStatus)
            codes << static_cast<QConnectEvent*>(e)->code;
    }
};

void SetBrand(int company, int protocol)
{
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = company;
    s->curProtocol = protocol;
}

int CountPath(const std::vector<devsim::LogEntry>& log, const std::string& path)
{
    int n = 0;
    for (const auto& e : log)
        n += e.path == path ? 1 : 0;
    return n;
}

// A copy: the log is a copy too, gone after the statement that read it.
std::optional<devsim::LogEntry> LastOf(const std::vector<devsim::LogEntry>& log, const std::string& path)
{
    std::optional<devsim::LogEntry> last;
    for (const auto& e : log)
        if (e.path == path)
            last = e;
    return last;
}

} // namespace

class TestLoginFrameSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    int next_ = 1;
    QStringList titles_;
    // What the hook does with the first-login dialog; empty: cancel it.
    std::function<int(BaseDialog&)> initialDialog_;

    std::string AddDevice(const std::function<void(devsim::DeviceSetup&)>& tweak = nullptr)
    {
        devsim::DeviceSetup s;
        s.ip = Net(std::to_string(next_ / 200) + "." + std::to_string(next_ % 200 + 1));
        ++next_;
        s.webPort = kWebPort;
        s.httpsPort = 8443;
        s.mediaPort = kMediaPort;
        s.rtspPort = 5540;
        s.rebootMs = 3000;
        if (tweak)
            tweak(s);
        const std::string ip = sim_->addDevice(s);
        if (!ip.empty())
            farm_->WaitUp(ip, 10000);
        return ip;
    }

    static int PortFor() { return ZQDevice::UsesHttp() ? kWebPort : kMediaPort; }

    void Fill(LoginFrame& page, const std::string& ip, const QString& password = QString::fromLatin1(kPassword))
    {
        page.Form().m_pEdtIP->setText(QString::fromStdString(ip));
        page.Form().m_pEdtPort->setText(QString::number(PortFor()));
        page.Form().m_pEdtUsr->setText(QStringLiteral("admin"));
        page.Form().m_pEdtPwd->setText(password);
    }

    // Shown, as the person at it sees it: the panel puts its result boxes only over a page
    // that is shown.
    bool LoggedIn(LoginFrame& page, const std::string& ip, const QString& password = QString::fromLatin1(kPassword))
    {
        page.show();
        Fill(page, ip, password);
        page.Form().m_pBtnLogin->click();
        // The session opens first; the page shows it when the session's event reaches it.
        return testenv::WaitFor(
            [&] { return page.Session().state == SessionOpen && StatusLine(page) == QLatin1String("T15"); }, 20000);
    }

    QString StatusLine(LoginFrame& page) { return page.Panel()->Form().m_pLabInfo->text(); }

    // Presses a button of the panel and waits until the action it started (if any) has
    // come back: the panel runs it as a job of the session.
    static bool Press(LoginFrame& page, QPushButton* button)
    {
        button->click();
        return testenv::WaitFor([&] { return !page.Panel()->Busy(); }, 60000);
    }

    bool Port80(const std::string& ip) const { return sim_->port80Bound(ip); }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        testenv::UseDeviceTestTimeouts();
        farm_ = std::make_unique<testenv::SimFarm>(Net("0.1"));
        sim_ = &farm_->SearchHere().sim();
        InitDeviceLibraries();
        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->defaultUser = QStringLiteral("admin");
        s->defaultPassword = QString::fromLatin1(kPassword);
    }
    void cleanupTestCase()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReleaseDeviceLibraries();
        farm_.reset();
    }
    // Every dialog is answered: the first-login dialog as the case says, messages with OK.
    void init()
    {
        titles_.clear();
        initialDialog_ = nullptr;
        SetBrand(1, 1);
        BaseDialog::SetHook([this](BaseDialog& dialog) {
            titles_ << dialog.Title();
            if (qobject_cast<InitPwdBox*>(dialog.Content()))
                return initialDialog_ ? initialDialog_(dialog) : int(ResultCancelled);
            return int(ResultOk);
        });
    }
    void cleanup() { BaseDialog::SetHook({}); }

    // ---- The session ----

    void sessionLogin_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("state");
        QTest::newRow("native, right password") << 1 << QString::fromLatin1(kPassword) << int(SessionOpen);
        QTest::newRow("native, wrong password") << 1 << QStringLiteral("Wrong999x") << int(SessionRefused);
        QTest::newRow("wrapper, right password") << 0 << QString::fromLatin1(kPassword) << int(SessionOpen);
        QTest::newRow("wrapper, wrong password") << 0 << QStringLiteral("Wrong999x") << int(SessionLoginBlocked);
    }
    // The page hears the session's final state; a logged-in session holds what the panel
    // needs: TQNet's information block, or the wrapper's cookie, HTTP port and device type.
    void sessionLogin()
    {
        QFETCH(int, protocol);
        QFETCH(QString, password);
        QFETCH(int, state);
        SetBrand(1, protocol);
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) {
            s.resetType = '4';
            s.deviceType = 7;
        });
        Recorder page;
        ZQDevice session;
        session.owner = &page;
        session.Login(QString::fromStdString(ip), PortFor(), QStringLiteral("admin"), password);
        QTRY_VERIFY_WITH_TIMEOUT(!page.codes.isEmpty() && page.codes.last() != 100, 20000);
        QCOMPARE(page.codes.last(), state);
        QCOMPARE(session.state, state);
        if (state != SessionOpen)
            return;
        if (protocol == 1) {
            QCOMPARE(session.GetResetType(), 50);
            QVERIFY(session.nativeSession.IsOpen());
            QCOMPARE(sim_->nativeSessionCount(ip), 1);
        } else {
            QCOMPARE(session.port, kWebPort);
            QVERIFY(!session.cookie.isEmpty());
            qint64 type = 0;
            std::memcpy(&type, session.devInfo.data(), sizeof type);
            QCOMPARE(type, qint64(7));
        }
    }

    // A second login ends the first session first; the end of a wrapper session logs out of
    // the device's HTTP interface; after the end nothing of the login is left.
    void sessionEnds_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("native") << 1;
        QTest::newRow("wrapper") << 0;
    }
    void sessionEnds()
    {
        QFETCH(int, protocol);
        SetBrand(1, protocol);
        const std::string ip = AddDevice();
        Recorder page;
        ZQDevice session;
        session.owner = &page;
        for (int i = 0; i < 2; ++i) {
            page.codes.clear();
            session.Login(QString::fromStdString(ip), PortFor(), QStringLiteral("admin"), QString::fromLatin1(kPassword));
            QTRY_COMPARE_WITH_TIMEOUT(page.codes.value(page.codes.size() - 1), int(SessionOpen), 20000);
        }
        // The ended session's logout is its last job: nothing waits for it.
        if (protocol == 1)
            QCOMPARE(sim_->nativeSessionCount(ip), 1);
        else
            QTRY_COMPARE_WITH_TIMEOUT(CountPath(sim_->log(ip), "/API/Web/Logout"), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(ZQDevice::PendingJobCount(), 0, 20000);
        sim_->clearLog();
        session.Disconnect();
        QCOMPARE(session.state, int(SessionClosed));
        QVERIFY(session.ip.isEmpty() && session.user.isEmpty() && session.password.isEmpty());
        QCOMPARE(session.port, 0);
        QVERIFY(!session.nativeSession.IsOpen());
        QVERIFY(!session.wrapperSession.IsOpen());
        if (protocol == 1) {
            QTRY_COMPARE_WITH_TIMEOUT(sim_->nativeSessionCount(ip), 0, 10000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(CountPath(sim_->log(ip), "/API/Web/Logout"), 1, 20000);
            const auto logout = LastOf(sim_->log(ip), "/API/Web/Logout");
            QVERIFY(logout);
            QVERIFY(logout->sessionValid);
        }
    }

    // Which of TQNet's codes reach the page, and which of the wrapper's results; an outcome
    // that arrives after the session has ended is dropped.
    void relayedCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("wrapperText");
        QTest::addColumn<int>("relayed"); // -1: nothing reaches the page
        QTest::newRow("native 104") << 104 << QByteArray() << 104;
        QTest::newRow("native 2") << 2 << QByteArray() << 2;
        QTest::newRow("native 112") << 112 << QByteArray() << 112;
        QTest::newRow("native 156") << 156 << QByteArray() << 156;
        QTest::newRow("native 110 ignored") << 110 << QByteArray() << -1;
        QTest::newRow("native 113 ignored") << 113 << QByteArray() << -1;
        QTest::newRow("native 125: not activated") << 125 << QByteArray() << int(SessionNeedsPassword);
        QTest::newRow("wrapper refused") << 0 << QByteArray(R"({"status":"login_failed_or_block"})") << 105;
        QTest::newRow("wrapper not activated") << 0 << QByteArray(R"({"status":"not_activated"})")
                                               << int(SessionNeedsPassword);
        QTest::newRow("wrapper close") << 0 << QByteArray(R"({"status":"close"})") << 3;
        QTest::newRow("wrapper other status") << 0 << QByteArray(R"({"status":"busy"})") << -1;
        QTest::newRow("wrapper not JSON") << 0 << QByteArray("status=success") << -1;
        QTest::newRow("wrapper status not a text") << 0 << QByteArray(R"({"status":7})") << -1;
    }
    void relayedCodes()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, wrapperText);
        QFETCH(int, relayed);
        Recorder page;
        ZQDevice session;
        session.owner = &page;
        if (wrapperText.isEmpty())
            session.ReportNativeStatusForTesting(code);
        else
            ZQDevice::LoginResultCallback(wrapperText.constData(), &session);
        QCoreApplication::sendPostedEvents(&session);
        QCoreApplication::sendPostedEvents(&page);
        if (relayed < 0) {
            QVERIFY(page.codes.isEmpty());
            QCOMPARE(session.state, int(SessionClosed));
            return;
        }
        QCOMPARE(page.codes, QList<int>{relayed});
        // The same outcome, reported and then overtaken by the end of the session.
        page.codes.clear();
        if (wrapperText.isEmpty())
            session.ReportNativeStatusForTesting(code);
        else
            ZQDevice::LoginResultCallback(wrapperText.constData(), &session);
        session.Disconnect();
        QCoreApplication::sendPostedEvents(&session);
        QCoreApplication::sendPostedEvents(&page);
        QVERIFY(page.codes.isEmpty());
        // Without an owner nothing is relayed.
        session.owner = nullptr;
        session.ReportNativeStatusForTesting(104);
        QCoreApplication::sendPostedEvents(&session);
        QCoreApplication::sendPostedEvents(&page);
        QVERIFY(page.codes.isEmpty());
    }

    // The wrapper's login text of the page's session: the brand's "oem type", the port as a
    // number, and no "enable_new_cgi_check" (which the device objects' logins send).
    void wrapperLoginText_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<bool>("cgiCheck");
        QTest::addColumn<QString>("oemType");
        QTest::newRow("brand 43, the page") << 43 << false << "B52";
        QTest::newRow("brand 8, the page") << 8 << false << "B09";
        QTest::newRow("other brand, the page") << 1 << false << "default";
        QTest::newRow("other brand, a device object") << 1 << true << "default";
    }
    void wrapperLoginText()
    {
        QFETCH(int, company);
        QFETCH(bool, cgiCheck);
        QFETCH(QString, oemType);
        const std::string text = BuildWrapperLoginText(QStringLiteral("127.142.9.1"), QStringLiteral("admin"),
                                                       QStringLiteral("pa\"ss"), 8000, company, cgiCheck);
        Json::Value login;
        QVERIFY(ParseJsonString(text.c_str(), &login));
        QCOMPARE(QString::fromStdString(login["oem type"].asString()), oemType);
        QCOMPARE(login["password"].asString(), std::string("pa\"ss"));
        QVERIFY(login["port"].isInt());
        QCOMPARE(login["port"].asInt(), 8000);
        QCOMPARE(login["protocol"].asString(), std::string("auto"));
        QCOMPARE(login["p2p type"].asString(), std::string("ip"));
        QCOMPARE(login.isMember("enable_new_cgi_check"), cgiCheck);
    }

    // ---- The page ----

    // What the login button refuses and takes: an address or port that is not one gets the
    // invalid-field message 104 and its field the focus; an empty user name or password gets
    // message 222; both titled 110, and nothing is logged in to.
    void loginInput_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message"); // empty: taken
        QTest::addColumn<QString>("focus");   // the edit that has the focus after a refusal
        const QString ip = QString::fromStdString(Net("9.9"));
        QTest::newRow("port 1") << ip << "1" << "admin" << "pw" << "" << "";
        QTest::newRow("port 65535") << ip << "65535" << "admin" << "pw" << "" << "";
        QTest::newRow("port 0") << ip << "0" << "admin" << "pw" << "T104" << "m_pEdtPort";
        QTest::newRow("port 65536") << ip << "65536" << "admin" << "pw" << "T104" << "m_pEdtPort";
        QTest::newRow("port 70000") << ip << "70000" << "admin" << "pw" << "T104" << "m_pEdtPort";
        QTest::newRow("port not a number") << ip << "80a" << "admin" << "pw" << "T104" << "m_pEdtPort";
        QTest::newRow("port negative") << ip << "-80" << "admin" << "pw" << "T104" << "m_pEdtPort";
        QTest::newRow("no port") << ip << "" << "admin" << "pw" << "T104" << "m_pEdtPort";
        QTest::newRow("no address") << "" << "9000" << "admin" << "pw" << "T104" << "m_pEdtIP";
        QTest::newRow("not an address") << "127.142.9" << "9000" << "admin" << "pw" << "T104" << "m_pEdtIP";
        QTest::newRow("octet above 255") << "300.1.1.1" << "9000" << "admin" << "pw" << "T104" << "m_pEdtIP";
        QTest::newRow("bad address and port: the address first")
            << "300.1.1.1" << "0" << "admin" << "pw" << "T104" << "m_pEdtIP";
        QTest::newRow("no user") << ip << "9000" << "" << "pw" << "T222" << "m_pEdtUsr";
        QTest::newRow("no password") << ip << "9000" << "admin" << "" << "T222" << "m_pEdtPwd";
    }
    void loginInput()
    {
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        QStringList texts;
        BaseDialog::SetHook([&](BaseDialog& dialog) {
            titles_ << dialog.Title();
            if (auto* box = qobject_cast<ZQMessageBox*>(dialog.Content()))
                texts << box->TextLabel()->text();
            return int(ResultOk);
        });
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        page.show();
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowActive(&page));
        page.Form().m_pBtnLogin->setFocus(Qt::OtherFocusReason);
        page.Form().m_pEdtIP->setText(ip);
        page.Form().m_pEdtPort->setText(port);
        page.Form().m_pEdtUsr->setText(user);
        page.Form().m_pEdtPwd->setText(password);
        page.on_m_pBtnLogin_clicked();
        const bool taken = message.isEmpty();
        QCOMPARE(page.Session().ip, taken ? ip : QString());
        QCOMPARE(titles_, taken ? QStringList() : QStringList{QStringLiteral("T110")});
        QCOMPARE(texts, taken ? QStringList() : QStringList{message});
        if (!taken)
            QCOMPARE(page.focusWidget() ? page.focusWidget()->objectName() : QString(), focus);
    }

    void firstLoginFlag_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("flag");
        QTest::newRow("key, separator, 1") << QByteArray("MediaPort=9000\r\nFirstLoginFlag=1\r\n") << 1;
        QTest::newRow("key, separator, 0") << QByteArray("FirstLoginFlag=0") << 0;
        QTest::newRow("any separator") << QByteArray("xFirstLoginFlag#1") << 1;
        QTest::newRow("another digit") << QByteArray("FirstLoginFlag:7") << 7;
        QTest::newRow("key at the end") << QByteArray("FirstLoginFlag") << 0;
        QTest::newRow("JSON quote and colon") << QByteArray(R"({"FirstLoginFlag":1})") << 0;
        QTest::newRow("no key") << QByteArray("MediaPort=9000") << 0;
        QTest::newRow("other case") << QByteArray("firstloginflag=1") << 0;
        // The window counts characters of the UTF-8 text, not bytes.
        QTest::newRow("two-byte separator") << QByteArray("FirstLoginFlag\xc3\xa9" "1") << 1;
        QTest::newRow("three-byte separator") << QByteArray("FirstLoginFlag\xe2\x86\x92" "1") << 1;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void firstLoginFlag()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, flag);
        QCOMPARE(ReadFirstLoginFlag(body), flag);
    }

    // The device chosen on the search page: its port by the protocol; another address ends
    // the session and disables the panel, the same address keeps them.
    void setDevice()
    {
        SetBrand(1, 1);
        const std::string ip = AddDevice();
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        DeviceInfo first, second;
        pagefixture::SetRecord(&first, QString::fromStdString(ip), kWebPort, kMediaPort);
        pagefixture::SetRecord(&second, QString::fromStdString(Net("9.8")), kWebPort, kMediaPort);
        page.OpenDevice(&first, QStringLiteral("admin"), QString::fromLatin1(kPassword));
        QCOMPARE(page.Form().m_pEdtPort->text(), QString::number(kMediaPort));
        QCOMPARE(page.Form().m_pEdtPwd->text(), QString::fromLatin1(kPassword));
        page.Form().m_pBtnLogin->click();
        QTRY_COMPARE_WITH_TIMEOUT(page.Session().state, int(SessionOpen), 20000);
        QVERIFY(page.Panel()->isEnabled());
        page.SetDevice(first);
        QCOMPARE(page.Session().state, int(SessionOpen));
        page.SetDevice(second);
        QCOMPARE(page.Session().state, int(SessionClosed));
        QVERIFY(!page.Panel()->isEnabled());
        // The row is held while a login runs; another address ends that login and gives the
        // row back, and its outcome, should it still come, changes nothing.
        page.SetDevice(first);
        page.Form().m_pBtnLogin->click();
        QVERIFY(page.Session().LoginRunning());
        QVERIFY(!page.Form().m_pBtnLogin->isEnabled() && !page.Form().m_pEdtIP->isEnabled());
        page.SetDevice(second);
        QVERIFY(!page.Session().LoginRunning());
        QVERIFY(page.Form().m_pBtnLogin->isEnabled() && page.Form().m_pEdtIP->isEnabled());
        QCoreApplication::processEvents();
        QCOMPARE(page.Session().state, int(SessionClosed));
        SetBrand(1, 0);
        page.SetDevice(second);
        QCOMPARE(page.Form().m_pEdtPort->text(), QString::number(kWebPort));
    }

    // A brand that waits for the first password holds a TQNet login back until a probe has
    // found the device's password set; the click that is held back probes.
    void loginHeldUntilProbe()
    {
        SetBrand(0, 1);
        const std::string ip = AddDevice();
        if (!Port80(ip))
            QSKIP("binding port 80 needs root here; the first-login probe is served there");
        FirstLoginPending().store(true);
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        Fill(page, ip);
        page.Form().m_pBtnLogin->click();
        QVERIFY(page.Session().ip.isEmpty());
        QVERIFY(page.PendingProbe());
        QTRY_VERIFY_WITH_TIMEOUT(!page.PendingProbe(), 20000);
        QVERIFY(!FirstLoginPending().load());
        QVERIFY(titles_.isEmpty());
        page.Form().m_pBtnLogin->click();
        QTRY_COMPARE_WITH_TIMEOUT(page.Session().state, int(SessionOpen), 20000);
    }

    // The first-login dialog keeps a password only when its confirmation agrees and it fits
    // the device's block; the password goes to the probed device, which then logs in with it.
    void firstPassword_data()
    {
        QTest::addColumn<QStringList>("tries"); // password and confirmation, pair by pair
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("saved");     // empty: nothing is sent, the dialog is cancelled
        const QString good = QStringLiteral("First2024x");
        const QString tooLong(256, QLatin1Char('a'));
        QTest::newRow("agreeing") << QStringList{good, good} << QStringList() << good;
        QTest::newRow("differing, then agreeing") << QStringList{good, good + "y", good, good}
                                                  << QStringList{QStringLiteral("T6")} << good;
        QTest::newRow("longer than the block") << QStringList{tooLong, tooLong} << QStringList{QStringLiteral("T6")}
                                               << QString();
        QTest::newRow("empty") << QStringList{QString(), QString()} << QStringList() << QString();
    }
    void firstPassword()
    {
        QFETCH(QStringList, tries);
        QFETCH(QStringList, messages);
        QFETCH(QString, saved);
        SetBrand(0, 1);
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) { s.activated = false; });
        if (!Port80(ip))
            QSKIP("binding port 80 needs root here; the first-login probe is served there");
        FirstLoginPending().store(true);
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        Fill(page, ip, QString());
        QString shownUser;
        initialDialog_ = [&](BaseDialog& dialog) {
            auto* box = qobject_cast<InitPwdBox*>(dialog.Content());
            shownUser = box->userEdit->text();
            for (int i = 0; i + 1 < tries.size(); i += 2) {
                box->passwordEdit->setText(tries[i]);
                box->confirmEdit->setText(tries[i + 1]);
                box->okButton->click();
            }
            // Still open: the person gives up.
            return int(ResultCancelled);
        };
        emit page.IsLoginFrame();
        QTRY_VERIFY_WITH_TIMEOUT(!page.PendingProbe(), 20000);
        QCOMPARE(titles_.first(), QStringLiteral("T154"));
        QCOMPARE(titles_.mid(1), messages);
        QCOMPARE(shownUser, QStringLiteral("admin"));
        if (saved.isEmpty()) {
            QCOMPARE(page.SavePasswordHandle(), 0);
            QVERIFY(FirstLoginPending().load());
            QVERIFY(!sim_->device(ip).activated);
            return;
        }
        QVERIFY(page.SavePasswordHandle() != 0);
        QVERIFY(!FirstLoginPending().load());
        QCOMPARE(page.Form().m_pEdtPwd->text(), saved);
        // The device's answer reaches the panel.
        QTRY_COMPARE_WITH_TIMEOUT(StatusLine(page), QStringLiteral("T156"), 20000);
        const devsim::DeviceSetup device = sim_->device(ip);
        QVERIFY(device.activated);
        QCOMPARE(QString::fromStdString(device.users.front().password), saved);
        page.Form().m_pBtnLogin->click();
        QTRY_COMPARE_WITH_TIMEOUT(page.Session().state, int(SessionOpen), 20000);
    }

    // Probes do not pile up: a second probe replaces the first, and a reply for a device the
    // page no longer shows opens no dialog.
    void probeReplaced()
    {
        SetBrand(0, 1);
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) { s.activated = false; });
        if (!Port80(ip))
            QSKIP("binding port 80 needs root here; the first-login probe is served there");
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        Fill(page, ip, QString());
        int dialogs = 0;
        initialDialog_ = [&](BaseDialog&) {
            ++dialogs;
            return int(ResultCancelled);
        };
        page.FirstLoginDevice();
        page.FirstLoginDevice();
        QTRY_VERIFY_WITH_TIMEOUT(!page.PendingProbe(), 20000);
        QCOMPARE(dialogs, 1);

        FirstLoginPending().store(false);
        page.FirstLoginDevice();
        page.Form().m_pEdtIP->setText(QString::fromStdString(Net("9.7")));
        QTRY_VERIFY_WITH_TIMEOUT(!page.PendingProbe(), 20000);
        QCOMPARE(dialogs, 1);
        QVERIFY(!FirstLoginPending().load());
    }

    // A probe answered past the device readers' bounds (a body, header lines or one header
    // line that never end, a body that inflates past the reply limit, an answer that drips in past the
    // time-out) ends without an answer read: it changes nothing and opens no dialog. The next
    // probe reads the device's own answer as before.
    void hostileProbe_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("value");
        QTest::newRow("a body that never ends") << int(devsim::Fault::EndlessBody) << 0;
        QTest::newRow("header lines that never end") << int(devsim::Fault::EndlessHeaders) << 0;
        QTest::newRow("one header line that never ends") << int(devsim::Fault::EndlessHeaderLine) << 0;
        QTest::newRow("gzip, 64 MiB inflated") << int(devsim::Fault::GzipBomb) << 64;
        QTest::newRow("gzip, 2100 MiB inflated") << int(devsim::Fault::GzipBomb) << 0;
        QTest::newRow("a byte a second") << int(devsim::Fault::SlowDrip) << 1000;
    }
    void hostileProbe()
    {
        QFETCH(int, fault);
        QFETCH(int, value);
        SetBrand(0, 1);
        const std::string ip = AddDevice();
        if (!Port80(ip))
            QSKIP("binding port 80 needs root here; the first-login probe is served there");
        sim_->addFault(ip, {devsim::Fault(fault), kFirstLoginProbePath, 1, value});
        FirstLoginPending().store(true);
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        Fill(page, ip);
        page.FirstLoginDevice();
        QVERIFY(page.PendingProbe());
        // Bounded by the device readers' time-out, which the drip runs into.
        QTRY_VERIFY_WITH_TIMEOUT(!page.PendingProbe(), 120000);
        QVERIFY(FirstLoginPending().load());
        QVERIFY(titles_.isEmpty());
        QCOMPARE(CountPath(sim_->log(ip), kFirstLoginProbePath), 1);

        page.FirstLoginDevice();
        QTRY_VERIFY_WITH_TIMEOUT(!page.PendingProbe(), 20000);
        QVERIFY(!FirstLoginPending().load());
        QVERIFY(titles_.isEmpty());
    }

    // The probe asks the device's default HTTP port; TQ_FIRST_LOGIN_PROBE_PORT points it at
    // another (where the demo's farm answers it, on its devices' web port, since a port 80
    // needs root). A device of a brand without an activation page, with nothing on port 80:
    // only a probe pointed at its web port reaches it, finds it waiting for its first
    // password, and the dialog's password activates it; a value that is not a port leaves the
    // default.
    void probePort_data()
    {
        QTest::addColumn<QByteArray>("setting"); // the variable's value; empty: not set
        QTest::addColumn<bool>("reached");
        QTest::newRow("not set") << QByteArray() << false;
        QTest::newRow("the web port") << QByteArray::number(kWebPort) << true;
        QTest::newRow("past the last port") << QByteArray("65536") << false;
        QTest::newRow("not a number") << QByteArray("web") << false;
    }
    void probePort()
    {
        QFETCH(QByteArray, setting);
        QFETCH(bool, reached);
        SetBrand(22, 1);
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) {
            s.activated = false;
            s.probeOnPort80 = false;
        });
        struct Unset {
            ~Unset() { qunsetenv("TQ_FIRST_LOGIN_PROBE_PORT"); }
        } unset;
        if (setting.isEmpty())
            qunsetenv("TQ_FIRST_LOGIN_PROBE_PORT");
        else
            qputenv("TQ_FIRST_LOGIN_PROBE_PORT", setting);
        const QString first = QStringLiteral("First2024x");
        initialDialog_ = [&](BaseDialog& dialog) {
            auto* box = qobject_cast<InitPwdBox*>(dialog.Content());
            box->passwordEdit->setText(first);
            box->confirmEdit->setText(first);
            box->okButton->click();
            return int(ResultCancelled);
        };
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        Fill(page, ip, QString());
        emit page.IsLoginFrame();
        QTRY_VERIFY_WITH_TIMEOUT(!page.PendingProbe(), 20000);
        QCOMPARE(CountPath(sim_->log(ip), kFirstLoginProbePath), reached ? 1 : 0);
        if (!reached) {
            QVERIFY(titles_.isEmpty());
            QVERIFY(!sim_->device(ip).activated);
            return;
        }
        QCOMPARE(titles_.value(0), QStringLiteral("T154"));
        QTRY_COMPARE_WITH_TIMEOUT(StatusLine(page), QStringLiteral("T156"), 20000);
        QVERIFY(sim_->device(ip).activated);
        QCOMPARE(QString::fromStdString(sim_->device(ip).users.front().password), first);
        page.Form().m_pBtnLogin->click();
        QTRY_COMPARE_WITH_TIMEOUT(page.Session().state, int(SessionOpen), 20000);
    }

    // What the device says of its activation to this page holds for the device the search
    // listed at its address, on every page: a device listed as activated that answers the
    // login that it waits for its first password (over either protocol), or whose probe says
    // so, is not activated; one that then logs in is activated again. Other devices keep
    // what their record says.
    void activationHeard_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("byProbe");
        QTest::newRow("native login") << 1 << false;
        QTest::newRow("HTTP login") << 0 << false;
        QTest::newRow("probe") << 1 << true;
    }
    void activationHeard()
    {
        QFETCH(int, protocol);
        QFETCH(bool, byProbe);
        SetBrand(1, protocol);
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) { s.probeOnPort80 = false; });
        const std::string other = AddDevice([](devsim::DeviceSetup& s) { s.probeOnPort80 = false; });
        QList<DeviceInfo*> listed{testenv::FromSim(sim_->device(ip)), testenv::FromSim(sim_->device(other))};
        DeviceInfoMng::GetInstance()->ReplaceLanDevices(listed);
        struct Unlist {
            ~Unlist()
            {
                qunsetenv("TQ_FIRST_LOGIN_PROBE_PORT");
                DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
            }
        } unlist;
        QVERIFY(listed[0]->IsActivated() && listed[1]->IsActivated());
        sim_->update(ip, [](devsim::DeviceSetup& s) { s.activated = false; });
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        if (byProbe) {
            qputenv("TQ_FIRST_LOGIN_PROBE_PORT", QByteArray::number(kWebPort));
            Fill(page, ip);
            emit page.IsLoginFrame(); // the dialog is cancelled
            QTRY_VERIFY_WITH_TIMEOUT(!page.PendingProbe(), 20000);
            QCOMPARE(titles_.value(0), QStringLiteral("T154"));
        } else {
            Fill(page, ip);
            page.Form().m_pBtnLogin->click();
            QTRY_COMPARE_WITH_TIMEOUT(page.Session().state, int(SessionNeedsPassword), 20000);
        }
        QVERIFY(testenv::WaitFor([&] { return !listed[0]->IsActivated(); }, 20000));
        QVERIFY(listed[1]->IsActivated());
        // Activated elsewhere since: the next login opens, and says so.
        sim_->update(ip, [](devsim::DeviceSetup& s) { s.activated = true; });
        FirstLoginPending().store(false);
        page.Form().m_pBtnLogin->click();
        QTRY_COMPARE_WITH_TIMEOUT(page.Session().state, int(SessionOpen), 20000);
        QVERIFY(testenv::WaitFor([&] { return listed[0]->IsActivated(); }, 20000));
    }

    // ---- The panel ----

    void protocols_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("native protocol (1)") << 1;
        QTest::newRow("HTTP interface (0)") << 0;
    }

    // The reboot page's button reboots the device: it goes away for a while.
    void reboot_data() { protocols_data(); }
    void reboot()
    {
        QFETCH(int, protocol);
        SetBrand(1, protocol);
        const std::string ip = AddDevice();
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        QVERIFY(LoggedIn(page, ip));
        QCOMPARE(StatusLine(page), QStringLiteral("T15"));
        QVERIFY(page.Panel()->RebootPage()->Form().m_pBtnReboot->isVisibleTo(page.Panel()));
        QVERIFY(page.Panel()->Form().m_pBtnSet->isHidden());
        const int downs = farm_->Downs(ip);
        QVERIFY(Press(page, page.Panel()->RebootPage()->Form().m_pBtnReboot));
        QCOMPARE(titles_, QStringList{QStringLiteral("T6")});
        QCOMPARE(StatusLine(page), QStringLiteral("T75"));
        QVERIFY(farm_->WentDown(ip, downs, 30000));
    }

    // A password change reaches the device (under the native records' or the device's
    // rules), ends the session, and the page logs in again with the new password.
    void changePassword_data() { protocols_data(); }
    void changePassword()
    {
        QFETCH(int, protocol);
        SetBrand(1, protocol);
        const std::string ip = AddDevice();
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        QVERIFY(LoggedIn(page, ip));
        const QString fresh = QStringLiteral("Fresh2024x");
        page.Panel()->Form().m_pBtnModifyUser->click();
        User* user = page.Panel()->UserPage();
        user->Form().m_pEdtNewPwd->setText(fresh);
        user->Form().m_pEdtConfirmPwd->setText(fresh + "y");
        QVERIFY(Press(page, page.Panel()->Form().m_pBtnSet));
        QCOMPARE(StatusLine(page), QStringLiteral("T81"));
        user->Form().m_pEdtConfirmPwd->setText(fresh);
        QVERIFY(Press(page, page.Panel()->Form().m_pBtnSet));
        QCOMPARE(titles_, QStringList{QStringLiteral("T6")});
        QCOMPARE(StatusLine(page), QStringLiteral("T77"));
        QCOMPARE(QString::fromStdString(sim_->device(ip).users.front().password), fresh);
        QCOMPARE(page.Session().state, int(SessionClosed));
        QCOMPARE(page.Form().m_pEdtPwd->text(), fresh);
        QVERIFY(!page.Form().m_pBtnLogin->isEnabled());
        QVERIFY(page.ReloginTimer()->isActive());
        QCOMPARE(page.ReloginTimer()->interval(), 5000);
        page.ReloginTimer()->stop();
        page.Relogin();
        QTRY_COMPARE_WITH_TIMEOUT(page.Session().state, int(SessionOpen), 20000);
        QCOMPARE(page.Session().password, fresh);
    }

    // Over TQNet the first user record takes the new password and the session's user name
    // (never the confirmation, which would rename the account), in the form the session's
    // information block gave at login, whatever the device says later. A device whose
    // records hold 8 bytes takes a password that fits; a longer one is refused before
    // anything is written, never cut to its first 8 bytes. A refused user list changes
    // nothing and keeps the session.
    void nativeUserRecords_data()
    {
        QTest::addColumn<bool>("longForm");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("refused"); // the native request the device refuses after the login
        QTest::addColumn<bool>("taken");
        QTest::newRow("short form, 8 bytes") << false << QStringLiteral("Fresh202") << "" << true;
        QTest::newRow("short form, 10 bytes") << false << QStringLiteral("Fresh2024x") << "" << false;
        QTest::newRow("long form, information block refused now") << true << QStringLiteral("Fresh2024x")
                                                                   << "native/devinfo" << true;
        QTest::newRow("user list refused") << false << QStringLiteral("Fresh202") << "native/query" << false;
    }
    void nativeUserRecords()
    {
        QFETCH(bool, longForm);
        QFETCH(QString, password);
        QFETCH(QString, refused);
        QFETCH(bool, taken);
        SetBrand(1, 1);
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) { s.longUserRecords = longForm; });
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        QVERIFY(LoggedIn(page, ip));
        if (!refused.isEmpty())
            sim_->addFault(ip, {devsim::Fault::RefuseCommand, refused.toStdString(), 1});
        sim_->clearLog();
        page.Panel()->Form().m_pBtnModifyUser->click();
        User* user = page.Panel()->UserPage();
        user->Form().m_pEdtNewPwd->setText(password);
        user->Form().m_pEdtConfirmPwd->setText(password);
        QVERIFY(Press(page, page.Panel()->Form().m_pBtnSet));
        QCOMPARE(StatusLine(page), taken ? QStringLiteral("T77") : QStringLiteral("T78"));
        const devsim::DeviceSetup after = sim_->device(ip);
        QCOMPARE(QString::fromStdString(after.users.front().password), taken ? password : QString::fromLatin1(kPassword));
        QCOMPARE(after.users.front().name, std::string("admin"));
        QCOMPARE(page.Session().state, taken ? int(SessionClosed) : int(SessionOpen));
        const bool listed = refused != QLatin1String("native/query");
        QCOMPARE(user->UserListHead().left(5), listed ? QByteArray("users") : QByteArray());
        QCOMPARE(CountPath(sim_->log(ip), "native/set"), taken ? 1 : 0);
    }

    // The brands with account rules check the new password against the device's rules
    // first: a password the rules refuse shows the rule and is never sent.
    void passwordAgainstAccountRules_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("status");
        QTest::newRow("too short") << QStringLiteral("Ab1d") << QStringLiteral("T251");
        QTest::newRow("same as the user") << QStringLiteral("admin") << QStringLiteral("T250");
        QTest::newRow("one kind only") << QStringLiteral("abcdefgh") << QStringLiteral("T258");
    }
    void passwordAgainstAccountRules()
    {
        QFETCH(QString, password);
        QFETCH(QString, status);
        SetBrand(43, 1);
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) {
            s.rules.notSameUsername = true;
            s.rules.minLength = 5;
        });
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        QVERIFY(LoggedIn(page, ip));
        sim_->clearLog();
        page.Panel()->Form().m_pBtnModifyUser->click();
        page.Panel()->UserPage()->Form().m_pEdtNewPwd->setText(password);
        page.Panel()->UserPage()->Form().m_pEdtConfirmPwd->setText(password);
        QVERIFY(Press(page, page.Panel()->Form().m_pBtnSet));
        QCOMPARE(StatusLine(page), status);
        QVERIFY(titles_.isEmpty());
        QCOMPARE(CountPath(sim_->log(ip), "/API/SystemConfig/User/Set"), 0);
        QCOMPARE(QString::fromStdString(sim_->device(ip).users.front().password), QString::fromLatin1(kPassword));
    }

    // Groups over TQNet: the boxes become the flags of command 521 as the device received
    // them (display, record, network, alarm, device, system, advanced, intelligent, pairing).
    void resetGroupsNative_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<char>("resetType");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("checked"); // "-name": clicked off
        QTest::addColumn<QByteArray>("flags");
        QTest::newRow("display and system") << 1 << '3' << 1 << QStringList{"m_pChkDisplay", "m_pChkSystem"}
                                            << QByteArray("\1\0\0\0\0\1\0\0\0", 9);
        QTest::newRow("network without refinements") << 1 << '3' << 1 << QStringList{"m_pChkNetWork"}
                                                     << QByteArray("\0\0\1\0\0\0\0\0\0", 9);
        QTest::newRow("network, all but its parameters") << 1 << '3' << 4 << QStringList{"m_pChkNetWork"}
                                                         << QByteArray("\0\0\2\0\0\0\0\0\0", 9);
        QTest::newRow("network, everything") << 1 << '3' << 4
                                             << QStringList{"m_pChkNetWork", "-m_pChkNetWork_2", "m_pChkNetWork_3"}
                                             << QByteArray("\0\0\1\0\0\0\0\0\0", 9);
        QTest::newRow("network, no refinement")
            << 1 << '3' << 4 << QStringList{"m_pChkRecord", "m_pChkNetWork", "-m_pChkNetWork_2"}
            << QByteArray("\0\1\0\0\0\0\0\0\0", 9);
        QTest::newRow("advanced under the HTTP groups restores alarms")
            << 12 << '2' << 1 << QStringList{"m_pChkAdvanced", "m_pChkRecord"}
            << QByteArray("\0\1\0\1\0\0\1\0\0", 9);
    }
    void resetGroupsNative()
    {
        QFETCH(int, company);
        QFETCH(char, resetType);
        QFETCH(int, kind);
        QFETCH(QStringList, checked);
        QFETCH(QByteArray, flags);
        SetBrand(company, 1);
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) {
            s.resetType = resetType;
            s.nativeKind = kind;
        });
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        QVERIFY(LoggedIn(page, ip));
        page.Panel()->Form().m_pBtnDefault->click();
        Default* defaults = page.Panel()->DefaultPage();
        QVERIFY(defaults->Form().m_pChkAlarm->isHidden());
        for (const QString& name : checked) {
            const bool off = name.startsWith(QLatin1Char('-'));
            auto* box = defaults->findChild<QCheckBox*>(off ? name.mid(1) : name);
            QVERIFY(box);
            QVERIFY(!box->isHidden());
            if (box->isChecked() != !off)
                box->click();
        }
        QVERIFY(Press(page, page.Panel()->Form().m_pBtnSet));
        QCOMPARE(StatusLine(page), QStringLiteral("T77"));
        const std::vector<uint8_t> got = sim_->device(ip).lastResetFlags;
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(got.data()), int(got.size())), flags);
    }

    // Items over the HTTP interface: only what the device offered at the login is shown and
    // sent (no second range request, never "storage"), and the device restores the chosen
    // groups. "except_network_param" is true only with both network boxes checked.
    void resetItemsHttp_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("clicks"); // in order
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("channel of channel and system")
            << QStringList{"channel", "system"} << QStringList{"m_pChkDisplay"} << QStringList{"channel=1", "system=0"};
        QTest::newRow("network with all but its parameters")
            << QStringList{"network", "except_network_param", "device", "storage"} << QStringList{"m_pChkNetWork"}
            << QStringList{"device=0", "except_network_param=1", "network=1"};
        QTest::newRow("network, refinement unchecked")
            << QStringList{"network", "except_network_param"} << QStringList{"m_pChkNetWork", "m_pChkNetWork_2"}
            << QStringList{"except_network_param=0", "network=1"};
        QTest::newRow("network not chosen")
            << QStringList{"record", "network", "except_network_param", "storage"} << QStringList{"m_pChkRecord"}
            << QStringList{"except_network_param=0", "network=0", "record=1"};
    }
    void resetItemsHttp()
    {
        QFETCH(QStringList, offered);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, sent);
        SetBrand(1, 0);
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) {
            s.resetItems.clear();
            for (const QString& item : offered)
                s.resetItems.push_back(item.toStdString());
            s.deviceType = 4; // the kind whose network box has its two refinements
            s.name = "Gate 4";
        });
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        QVERIFY(LoggedIn(page, ip));
        page.Panel()->Form().m_pBtnDefault->click();
        Default* defaults = page.Panel()->DefaultPage();
        const Ui_Default& f = defaults->Form();
        const std::pair<const char*, QCheckBox*> boxes[] = {
            {"channel", f.m_pChkDisplay}, {"record", f.m_pChkRecord}, {"event", f.m_pChkAdvanced},
            {"ai", f.m_pChkIntel},        {"network", f.m_pChkNetWork}, {"device", f.m_pChkDevice},
            {"system", f.m_pChkSystem},   {"alarm", f.m_pChkAlarm},
        };
        for (const auto& b : boxes)
            QCOMPARE(!b.second->isHidden(), offered.contains(QLatin1String(b.first)));
        QVERIFY(f.m_pChkAll->isHidden() && f.m_pComCloudType->isHidden());
        // Nothing chosen: refused before anything is sent.
        sim_->clearLog();
        QVERIFY(Press(page, page.Panel()->Form().m_pBtnSet));
        QCOMPARE(StatusLine(page), QStringLiteral("T82"));
        QCOMPARE(CountPath(sim_->log(ip), "/API/Maintenance/Reset/Set"), 0);
        for (const QString& name : clicks) {
            auto* box = defaults->findChild<QCheckBox*>(name);
            QVERIFY(box && !box->isHidden());
            box->click();
        }
        titles_.clear();
        int downs = farm_->Downs(ip);
        QVERIFY(Press(page, page.Panel()->Form().m_pBtnSet));
        QCOMPARE(titles_, QStringList{QStringLiteral("T6")}); // "set done" (77)
        const auto log = sim_->log(ip);
        QCOMPARE(CountPath(log, "/API/Maintenance/Reset/Range"), 0);
        const auto set = LastOf(log, "/API/Maintenance/Reset/Set");
        QVERIFY(set);
        Json::Value body;
        QVERIFY(ParseJsonString(QByteArray::fromStdString(set->body), &body));
        QStringList got;
        for (const std::string& name : body["data"].getMemberNames()) {
            if (body["data"][name].isBool())
                got << QString::fromStdString(name) + (body["data"][name].asBool() ? "=1" : "=0");
        }
        QCOMPARE(got, sent);
        QCOMPARE(set->status, 200);
        QVERIFY(set->reply.find("success") != std::string::npos);
        QVERIFY(farm_->WentDown(ip, downs, 30000));
        // The device restarts, which ends the session: the panel says so and takes no
        // further action on it, so nothing meets the device's refusal of a session it ended.
        QCOMPARE(StatusLine(page), QStringLiteral("T226"));
        QCOMPARE(page.Session().state, int(SessionClosed));
        QVERIFY(!page.Panel()->isEnabled());
        // Back up, a new login works the panel again.
        QVERIFY(farm_->WaitUp(ip, 20000));
        sim_->clearLog();
        QVERIFY(LoggedIn(page, ip));
        page.Panel()->Form().m_pBtnReboot->click();
        downs = farm_->Downs(ip);
        QVERIFY(Press(page, page.Panel()->RebootPage()->Form().m_pBtnReboot));
        QCOMPARE(StatusLine(page), QStringLiteral("T75"));
        for (const devsim::LogEntry& e : sim_->log(ip))
            QVERIFY2(e.status != 401, e.path.c_str());
        QVERIFY(farm_->WentDown(ip, downs, 30000));
    }

    // A device with factory types offers them instead of the groups; the chosen one is
    // restored, and a list the page cannot offer refuses the reset instead of sending one
    // nobody chose (the plain reading would send "restore_to_inactive").
    void resetFactoryType_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("sent"); // empty: refused with 82
        QTest::newRow("to inactive") << QStringList{"restore_to_inactive", "factory_defaults"}
                                     << QStringList{"T303", "T301"} << 0 << "restore_to_inactive";
        QTest::newRow("factory defaults") << QStringList{"restore_to_inactive", "factory_defaults"}
                                          << QStringList{"T303", "T301"} << 1 << "factory_defaults";
        QTest::newRow("an unknown type only") << QStringList{"cloud_reset"} << QStringList() << -1 << QString();
    }
    void resetFactoryType()
    {
        QFETCH(QStringList, types);
        QFETCH(QStringList, entries);
        QFETCH(int, choice);
        QFETCH(QString, sent);
        SetBrand(43, 1);
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) {
            for (const QString& t : types)
                s.factoryTypes.push_back(t.toStdString());
        });
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        QVERIFY(LoggedIn(page, ip));
        page.Panel()->Form().m_pBtnDefault->click();
        const Ui_Default& f = page.Panel()->DefaultPage()->Form();
        QStringList shown;
        for (int i = 0; i < f.m_pComCloudType->count(); ++i)
            shown << f.m_pComCloudType->itemText(i);
        QCOMPARE(shown, entries);
        for (QCheckBox* box : f.m_pComCloudType->parentWidget()->findChildren<QCheckBox*>())
            QVERIFY(box->isHidden());
        f.m_pComCloudType->setCurrentIndex(choice);
        sim_->clearLog();
        QVERIFY(Press(page, page.Panel()->Form().m_pBtnSet));
        const auto set = LastOf(sim_->log(ip), "/API/Maintenance/Reset/Set");
        if (sent.isEmpty()) {
            QCOMPARE(StatusLine(page), QStringLiteral("T82"));
            QVERIFY(!set);
            return;
        }
        // Done, and the device restarts: the session has ended (see resetItemsHttp).
        QCOMPARE(StatusLine(page), QStringLiteral("T226"));
        QCOMPARE(page.Session().state, int(SessionClosed));
        QVERIFY(set);
        QVERIFY(set->body.find("\"factory_type\":\"" + sent.toStdString() + "\"") != std::string::npos);
        QCOMPARE(CountPath(sim_->log(ip), "/API/Maintenance/Reset/Range"), 0); // the login's range decides
        QCOMPARE(sim_->device(ip).activated, choice != 0);
    }

    // Which boxes a device without factory types gets: by its reset type and feature word,
    // and by the brands that differ. A box that is not shown is not chosen either.
    void defaultBoxes_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<char>("resetType");
        QTest::addColumn<int>("featureWord");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<bool>("intelligent");
        QTest::addColumn<QString>("displayText");
        QTest::newRow("native groups, intelligent feature") << 1 << '3' << 0x08 << true << true << "T69";
        QTest::newRow("native groups, no feature") << 1 << '3' << 0 << true << false << "T69";
        QTest::newRow("HTTP groups") << 1 << '2' << 0x08 << false << false << "T34";
        QTest::newRow("HTTP groups, type 4") << 1 << '4' << 0 << false << false << "T34";
        QTest::newRow("HTTP groups, brand 12") << 12 << '2' << 0 << true << false << "T34";
        QTest::newRow("brand 38, both") << 38 << '2' << 0 << true << true << "T34";
        QTest::newRow("brand 45, advanced only") << 45 << '3' << 0x08 << true << false << "T69";
    }
    void defaultBoxes()
    {
        QFETCH(int, company);
        QFETCH(char, resetType);
        QFETCH(int, featureWord);
        QFETCH(bool, advanced);
        QFETCH(bool, intelligent);
        QFETCH(QString, displayText);
        SetBrand(company, 1);
        ZQDevice session;
        session.devInfo[offsetof(TQDevInfoBlock, resetType)] = std::uint8_t(resetType);
        const std::uint32_t word = std::uint32_t(featureWord);
        std::memcpy(session.devInfo.data() + offsetof(TQDevInfoBlock, featureWord), &word, sizeof word);
        Default page(CurrentBrand());
        page.device = &session;
        const Ui_Default& f = page.Form();
        for (QCheckBox* box : {f.m_pChkAdvanced, f.m_pChkIntel, f.m_pChkAlarm})
            box->setChecked(true);
        page.ClearItems();
        page.UpdateItems();
        QCOMPARE(!f.m_pChkAdvanced->isHidden(), advanced);
        QCOMPARE(f.m_pChkAdvanced->isChecked(), advanced);
        QCOMPARE(!f.m_pChkIntel->isHidden(), intelligent);
        QCOMPARE(f.m_pChkIntel->isChecked(), intelligent);
        QVERIFY(f.m_pChkAlarm->isHidden() && !f.m_pChkAlarm->isChecked());
        QCOMPARE(f.m_pChkDisplay->text(), displayText);
        QVERIFY(f.m_pComCloudType->isHidden());
    }

    // The select-all box of the brands that have it checks every group and the "everything"
    // refinement, and shows nothing new; unchecking clears them all.
    void selectAll()
    {
        SetBrand(34, 1);
        ZQDevice session;
        session.devInfo[offsetof(TQDevInfoBlock, resetType)] = '3';
        Default page(CurrentBrand());
        page.device = &session;
        page.UpdateItems();
        const Ui_Default& f = page.Form();
        QVERIFY(!f.m_pChkAll->isHidden());
        QCOMPARE(f.m_pChkAll->text(), QStringLiteral("T219"));
        QCOMPARE(page.ValidateInput(), 82);
        f.m_pChkAll->click();
        for (QCheckBox* box : {f.m_pChkDisplay, f.m_pChkRecord, f.m_pChkAdvanced, f.m_pChkIntel, f.m_pChkNetWork,
                               f.m_pChkDevice, f.m_pChkSystem, f.m_pChkAlarm, f.m_pChkNetWork_3})
            QVERIFY(box->isChecked());
        QVERIFY(f.m_pChkNetWork_2->isChecked());
        QVERIFY(f.m_pChkNetWork_2->isHidden() && f.m_pChkNetWork_3->isHidden());
        QCOMPARE(page.ValidateInput(), 79);
        f.m_pChkAll->click();
        for (QCheckBox* box : f.m_pComCloudType->parentWidget()->findChildren<QCheckBox*>())
            QVERIFY(!box->isChecked());
        SetBrand(1, 1);
        Default other(CurrentBrand());
        QVERIFY(other.Form().m_pChkAll->isHidden());
    }

    // A login the device refuses names the account, not the network: over TQNet (104) and
    // over the wrapper ("login_failed_or_block", 105) alike. One that a device not activated
    // answers with the right password (TQNet's 125, the wrapper's "not_activated") says the
    // device waits for its first password, as the batch pages do. The panel stays disabled.
    void refusedLogin_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("activated");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        for (int protocol : {1, 0}) {
            const char* kind = protocol == 1 ? "native" : "HTTP";
            const int refused = protocol == 1 ? int(SessionRefused) : int(SessionLoginBlocked);
            QTest::addRow("%s, wrong password", kind) << protocol << true << "Wrong999x" << refused << "T18";
            QTest::addRow("%s, not activated", kind)
                << protocol << false << QString::fromLatin1(kPassword) << int(SessionNeedsPassword) << "T162";
            QTest::addRow("%s, not activated, wrong password", kind) << protocol << false << "Wrong999x" << refused << "T18";
        }
    }
    void refusedLogin()
    {
        QFETCH(int, protocol);
        QFETCH(bool, activated);
        QFETCH(QString, password);
        QFETCH(int, state);
        QFETCH(QString, text);
        SetBrand(1, protocol);
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) { s.activated = activated; });
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        Fill(page, ip, password);
        page.Form().m_pBtnLogin->click();
        QVERIFY(testenv::WaitFor([&] { return page.Session().state == state && !StatusLine(page).isEmpty(); }, 20000));
        QCOMPARE(StatusLine(page), text);
        QVERIFY(!page.Panel()->isEnabled());
        // The login has ended: the row is the person's again.
        QVERIFY(page.Form().m_pBtnLogin->isEnabled() && page.Form().m_pEdtPwd->isEnabled());
        FirstLoginPending().store(false); // what the click's probe of a device not activated found
    }

    // A login the device never answers ends too (the library's "no answer", which the page
    // has no text of its own for): the row is given back and the panel says the connection
    // failed.
    void unansweredLogin()
    {
        SetBrand(1, 1);
        const std::string ip = AddDevice();
        sim_->addFault(ip, {devsim::Fault::Timeout, "native/login"});
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        Fill(page, ip);
        page.Form().m_pBtnLogin->click();
        QVERIFY(page.Session().LoginRunning());
        // The session hears the end first; the page, which it tells, in a later pass.
        QVERIFY(testenv::WaitFor([&] { return !page.Session().LoginRunning() && !StatusLine(page).isEmpty(); }, 60000));
        QCOMPARE(page.Session().state, int(SessionClosed));
        QCOMPARE(StatusLine(page), QStringLiteral("T16"));
        QVERIFY(!page.Panel()->isEnabled());
        QVERIFY(page.Form().m_pBtnLogin->isEnabled() && page.Form().m_pEdtIP->isEnabled());
    }

    // A protocol change ends the page's session and disables the panel until the next login.
    void protocolChange()
    {
        SetBrand(1, 1);
        const std::string ip = AddDevice();
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        QVERIFY(LoggedIn(page, ip));
        QVERIFY(page.Panel()->isEnabled());
        QCoreApplication::postEvent(&page, new QEvent(QEvent::Type(EventProtocolChanged)));
        QCoreApplication::postEvent(page.Panel(), new QEvent(QEvent::Type(EventProtocolChanged)));
        QCoreApplication::sendPostedEvents(&page);
        QCoreApplication::sendPostedEvents(page.Panel());
        QCOMPARE(page.Session().state, int(SessionClosed));
        QVERIFY(!page.Panel()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(sim_->nativeSessionCount(ip), 0, 10000);
        page.Form().m_pBtnLogin->click();
        QTRY_VERIFY_WITH_TIMEOUT(page.Panel()->isEnabled(), 20000);
    }

    // The panel shows the session's state: locked (112) holds the login button, a refused
    // login shows its text, and without a login the panel stays disabled.
    void panelStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("held");
        QTest::newRow("wrong login") << int(SessionRefused) << "T18" << false;
        QTest::newRow("wrong login, wrapper") << int(SessionLoginBlocked) << "T18" << false;
        QTest::newRow("first password saved") << int(ZQDevice::kFirstPasswordSaved) << "T156" << false;
        QTest::newRow("not activated") << int(SessionNeedsPassword) << "T162" << false;
        QTest::newRow("locked") << int(SessionRefusedOther) << "T189" << true;
        QTest::newRow("closed") << int(SessionClosed) << "T16" << false;
    }
    void panelStates()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(bool, held);
        LoginFrame page(DescribePage(PageLogin), CurrentBrand(), nullptr);
        page.Panel()->SetDevice(&page.Session());
        page.Session().state = state;
        QCoreApplication::postEvent(&page, new QConnectEvent(state));
        QCoreApplication::sendPostedEvents(&page);
        QCOMPARE(StatusLine(page), text);
        QVERIFY(!page.Panel()->isEnabled());
        QCOMPARE(page.WaitTimer()->isActive(), held);
        QCOMPARE(page.Form().m_pBtnLogin->isEnabled(), !held);
        if (held) {
            QCOMPARE(page.WaitTimer()->interval(), 30000);
            page.StopTimer();
            QVERIFY(page.Form().m_pBtnLogin->isEnabled());
            QVERIFY(StatusLine(page).isEmpty());
        }
    }
};

QTEST_MAIN(TestLoginFrameSim)
#include "tst_loginframe_sim.moc"
