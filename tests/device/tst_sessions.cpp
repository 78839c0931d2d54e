// Sessions against the simulator and the library stand-ins: which start call the rule
// picks and what it hands over (recorded on the way to the real stand-in), the wrapper's
// input checks, the login outcomes, the late and repeated login results, the session end
// with its HTTP logout, HTTPS with the device CA bundle, and operations queued on one device
// ending one at a time, each once.

#include "devicetimeouts.h"
#include "device/deviceinfo.h"
#include "device/devicelibraries.h"
#include "device/deviceop.h"
#include "device/httpclient.h"
#include "device/jsonaccess.h"
#include "device/timing.h"
#include "device/workthreadpool.h"
#include "devicefixture.h"
#include "devsim.h"
#include "simfarm.h"
#include "core/apppaths.h"
#include "testenv.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QtTest>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace fixture;

// ---- Recording pass-throughs: what the program hands the libraries, then the real call ----

namespace {

struct StartCall {
    QString kind; // "native", "onvif", "wrapper"
    QByteArray ip;
    int port = 0;
    QByteArray user, password;
    int protocolKind = -1;
    bool callbacks = false;
    void* userPointer = nullptr;
    Json::Value login; // wrapper login text
};

std::mutex g_mutex;
QList<StartCall> g_starts;
int g_createdDevices = 0;
// ONVIF sessions the library started and has not stopped yet, by handle (their device), and
// the most a device ever had open at once.
std::map<int32_t, void*> g_onvifOpen;
std::map<void*, int> g_onvifMostOpen;

int OnvifOpenFor(void* device)
{
    int n = 0;
    for (const auto& open : g_onvifOpen)
        n += open.second == device ? 1 : 0;
    return n;
}

int OnvifOpen(void* device)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return OnvifOpenFor(device);
}

int OnvifMostOpen(void* device)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_onvifMostOpen.find(device);
    return it == g_onvifMostOpen.end() ? 0 : it->second;
}

void Record(const StartCall& c)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_starts.append(c);
}

QList<StartCall> Starts()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_starts;
}

int Created()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_createdDevices;
}

void ClearCalls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_starts.clear();
    g_createdDevices = 0;
}

template <class Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int32_t TQNetConnectionStartEx(const TQNetSessionStart* s)
{
    StartCall c;
    c.kind = QStringLiteral("native");
    c.ip = s->ip;
    c.port = s->port;
    c.user = s->userName;
    c.password = s->password;
    c.protocolKind = s->protocolKind;
    c.callbacks = s->onStatus == &DeviceInfo::OnConnectStatus && s->onMessage == &DeviceInfo::OnNetMessage;
    c.userPointer = s->user;
    Record(c);
    static auto real = Real<int32_t (*)(const TQNetSessionStart*)>("TQNetConnectionStartEx");
    return real(s);
}

extern "C" int32_t TQOnvifConnectionStart(const TQOnvifSessionStart* s)
{
    StartCall c;
    c.kind = QStringLiteral("onvif");
    c.ip = s->ip;
    c.port = s->port;
    c.user = s->userName;
    c.password = s->password;
    c.callbacks = s->onStatus == &DeviceInfo::OnConnectStatus;
    c.userPointer = s->user;
    Record(c);
    static auto real = Real<int32_t (*)(const TQOnvifSessionStart*)>("TQOnvifConnectionStart");
    const int32_t handle = real(s);
    if (handle != 0) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_onvifOpen[handle] = s->user;
        int& most = g_onvifMostOpen[s->user];
        most = std::max(most, OnvifOpenFor(s->user));
    }
    return handle;
}

extern "C" int32_t TQOnvifConnectionStop(int32_t* handle)
{
    if (handle && *handle != 0) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_onvifOpen.erase(*handle);
    }
    static auto real = Real<int32_t (*)(int32_t*)>("TQOnvifConnectionStop");
    return real(handle);
}

extern "C" int32_t tq_device_login_ex(const TQWrapperLoginRecord* r)
{
    StartCall c;
    c.kind = QStringLiteral("wrapper");
    ParseJsonString(QByteArray(r->loginJson), &c.login);
    c.callbacks = r->onResult == &DeviceInfo::LoginResultCallback;
    c.userPointer = r->user;
    Record(c);
    static auto real = Real<int32_t (*)(const TQWrapperLoginRecord*)>("tq_device_login_ex");
    return real(r);
}

extern "C" int32_t tq_create_device(void)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_createdDevices;
    }
    static auto real = Real<int32_t (*)()>("tq_create_device");
    return real();
}

namespace {

const std::string kPlainIp = Net("10.10");
const std::string kTlsIp = Net("10.11");
const std::string kSilentIp = Net("10.12");
const std::string kBlockedIp = Net("10.13");
const std::string kRefusingIp = Net("10.14");
const std::string kInactiveIp = Net("10.15");
const std::string kOnvifIp = Net("10.16");

} // namespace

class TestSessions : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;

    // A device of the simulator, set up for operation 11, whose open session ends at once.
    void Prepare(DeviceInfo* d, const std::string& ip, int webPort = 80)
    {
        SetAddress(d, QString::fromStdString(ip), webPort, 9000);
        d->user = QStringLiteral("admin");
        d->password = QStringLiteral("Admin123");
        d->currentOp = OpMatchCheck;
    }
    // Waits until the session's outcome has been handled and the session has ended.
    static bool Settled(DeviceInfo* d, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!d->sessionPending.load() && !d->busy.load() && !d->wrapperSession.load().IsOpen()
                && !d->nativeSession.load().IsOpen() && !d->onvifSession.load().IsOpen())
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        testenv::UseDeviceTestTimeouts();
        QDir().mkpath(GetSettingDir().path());
        HttpClient::ShareCaBundleWithLibraries();
        QCOMPARE(qgetenv("TQSDK_CA_FILE"), QFile::encodeName(HttpClient::CaBundlePath()));

        farm_ = std::make_unique<testenv::SimFarm>(Net("10.1"));
        sim_ = &farm_->sim();
        QCOMPARE(farm_->WriteCa(HttpClient::CaBundlePath().toStdString()), HttpClient::CaBundlePath().toStdString());
        InitDeviceLibraries(); // as the program's start-up does
        devsim::DeviceSetup plain;
        plain.ip = kPlainIp;
        plain.deviceType = 1;
        QCOMPARE(sim_->addDevice(plain), kPlainIp);
        devsim::DeviceSetup tls;
        tls.ip = kTlsIp;
        tls.https = true;
        QCOMPARE(sim_->addDevice(tls), kTlsIp);
        devsim::DeviceSetup silent;
        silent.ip = kSilentIp;
        QCOMPARE(sim_->addDevice(silent), kSilentIp);
        sim_->addFault(kSilentIp, {devsim::Fault::Timeout, "/API/Web/Login"});
        devsim::DeviceSetup blocked;
        blocked.ip = kBlockedIp;
        QCOMPARE(sim_->addDevice(blocked), kBlockedIp);
        // Refuses the right password, over HTTP and over the native protocol, and never
        // locks the account.
        devsim::DeviceSetup refusing;
        refusing.ip = kRefusingIp;
        refusing.rules.lockAfterFailures = 0;
        QCOMPARE(sim_->addDevice(refusing), kRefusingIp);
        sim_->addFault(kRefusingIp, {devsim::Fault::RefuseLogin, "/API/Web/Login"});
        sim_->addFault(kRefusingIp, {devsim::Fault::RefuseLogin, "native/login"});
        // Reset to the inactive state since the search, which found it activated.
        devsim::DeviceSetup inactive;
        inactive.ip = kInactiveIp;
        inactive.activated = false;
        QCOMPARE(sim_->addDevice(inactive), kInactiveIp);
        // Answers every ONVIF request a little late, so the operations queued on it overlap
        // in time unless the device's line keeps them apart.
        devsim::DeviceSetup onvif;
        onvif.ip = kOnvifIp;
        QCOMPARE(sim_->addDevice(onvif), kOnvifIp);
        sim_->addFault(kOnvifIp, {devsim::Fault::Slow, "/onvif/device_service", -1, 50});
    }
    void cleanupTestCase()
    {
        ReleaseDeviceLibraries();
        farm_.reset();
    }
    void init()
    {
        SetProfile(1, 0);
        ClearCalls();
        sim_->clearLog();
    }

    // The start call the rule picks and what it hands over.
    void startCallByRule_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("searchPage");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("onvif");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("kind"); // protocol kind byte of a native start
        QTest::addColumn<QString>("oem");
        QTest::newRow("protocol 0") << 1 << 0 << false << 0 << false << "wrapper" << -1 << "default";
        QTest::newRow("43, protocol 1") << 43 << 1 << false << 0 << false << "wrapper" << -1 << "B52";
        QTest::newRow("8, protocol 0") << 8 << 0 << false << 0 << false << "wrapper" << -1 << "B09";
        QTest::newRow("28, protocol 0") << 28 << 0 << false << 0 << false << "wrapper" << -1 << "C61";
        QTest::newRow("53, protocol 0") << 53 << 0 << false << 0 << false << "wrapper" << -1 << "B06";
        QTest::newRow("34 search page, source 1, protocol 1") << 34 << 1 << true << 1 << false << "wrapper" << -1
                                                              << "default";
        QTest::newRow("11 search page, source 2, protocol 1") << 11 << 1 << true << 2 << false << "wrapper" << -1
                                                              << "B25";
        QTest::newRow("34 search page, source 0, protocol 0") << 34 << 0 << true << 0 << false << "native" << 0 << "";
        QTest::newRow("20, protocol 1") << 20 << 1 << false << 0 << false << "native" << 7 << "";
        QTest::newRow("56, protocol 1") << 56 << 1 << false << 0 << false << "native" << 0 << "";
        QTest::newRow("24, protocol 1") << 24 << 1 << false << 0 << false << "native" << 1 << "";
        QTest::newRow("53, protocol 1") << 53 << 1 << false << 0 << false << "native" << 15 << "";
        QTest::newRow("ONVIF, protocol 0") << 1 << 0 << false << 0 << true << "onvif" << -1 << "";
        QTest::newRow("ONVIF, 43") << 43 << 1 << false << 0 << true << "onvif" << -1 << "";
    }
    void startCallByRule()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, searchPage);
        QFETCH(int, source);
        QFETCH(bool, onvif);
        QFETCH(QString, call);
        QFETCH(int, kind);
        QFETCH(QString, oem);
        SetProfile(company, protocol, searchPage);
        DeviceInfo d;
        Prepare(&d, kPlainIp);
        d.searchInfo.webPort = 80;
        d.searchInfo.mediaPort = 9000;
        d.searchSource = source;
        d.onvifDevice = onvif;
        // An ONVIF device's session is for an ONVIF operation: no other opens one.
        if (onvif)
            d.currentOp = OpOnvifRefresh;
        d.Connect();
        QVERIFY(Settled(&d));
        const QList<StartCall> starts = Starts();
        QCOMPARE(starts.size(), 1);
        const StartCall& c = starts[0];
        QCOMPARE(c.kind, call);
        QVERIFY(c.callbacks);
        QCOMPARE(c.userPointer, static_cast<void*>(&d));
        if (call == QLatin1String("wrapper")) {
            const Json::Value& l = c.login;
            QCOMPARE(QString::fromStdString(l["oem type"].asString()), oem);
            QCOMPARE(l["ip or id"].asString(), kPlainIp);
            QCOMPARE(l["user"].asString(), std::string("admin"));
            QCOMPARE(l["password"].asString(), std::string("Admin123"));
            QVERIFY(l["port"].isInt());
            QCOMPARE(l["port"].asInt(), 80);
            QCOMPARE(l["p2p type"].asString(), std::string("ip"));
            QCOMPARE(l["protocol"].asString(), std::string("auto"));
            QVERIFY(l["ddns id server addr"].isString() && l["ddns id server addr"].asString().empty());
            QVERIFY(l["enable_new_cgi_check"].isBool() && l["enable_new_cgi_check"].asBool());
            QCOMPARE(Created(), 1);
        } else {
            QCOMPARE(c.ip, QByteArray::fromStdString(kPlainIp));
            QCOMPARE(c.user, QByteArray("admin"));
            QCOMPARE(c.password, QByteArray("Admin123"));
            QCOMPARE(c.port, call == QLatin1String("native") ? 9000 : 80);
            if (call == QLatin1String("native"))
                QCOMPARE(c.protocolKind, kind);
            QCOMPARE(Created(), 0);
        }
    }

    // Unusable input on the wrapper path: event 103, no wrapper device, nothing sent.
    void wrapperInputChecks_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("port");
        const QString ip = QString::fromStdString(kPlainIp);
        QTest::newRow("empty user") << "" << "Admin123" << ip << 80;
        QTest::newRow("empty password") << "admin" << "" << ip << 80;
        QTest::newRow("empty address") << "admin" << "Admin123" << "" << 80;
        QTest::newRow("port 0") << "admin" << "Admin123" << ip << 0;
        QTest::newRow("port 65536") << "admin" << "Admin123" << ip << 65536;
        QTest::newRow("negative port") << "admin" << "Admin123" << ip << -1;
    }
    void wrapperInputChecks()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, ip);
        QFETCH(int, port);
        Pages pages;
        DeviceInfo d;
        pages.Queued(&d);
        SetAddress(&d, ip, port);
        d.user = user;
        d.password = password;
        d.currentOp = OpReboot;
        d.SetState(4);
        DeviceInfo::StartReboot(&d);
        QCOMPARE(d.GetStatus(), 4); // unchanged by the start
        QVERIFY(!d.wrapperSession.load().IsOpen());
        QCoreApplication::sendPostedEvents(&d);
        QCOMPARE(d.GetStatus(), 2);
        QVERIFY(!d.busy.load());
        QCOMPARE(Created(), 0);
        QCOMPARE(Starts().size(), 0);
        QCOMPARE(pages.log.Count(), 1);
        QVERIFY(sim_->log(kPlainIp).empty());
    }

    // A login that succeeds keeps the session's cookie, token, port and device type; the
    // end of the session logs the wrapper out and sends the HTTP logout with that session.
    void wrapperLoginAndLogout()
    {
        Pages pages;
        DeviceInfo d;
        pages.Queued(&d);
        Prepare(&d, kPlainIp);
        EventCatcher catcher(&d, {EventConnectStatus}, false);
        d.Connect();
        QCOMPARE(d.overallStatus.load(), 4); // the login started
        QVERIFY(d.busy.load());
        QVERIFY(Settled(&d));
        QCOMPARE(catcher.caught.size(), 1);
        QCOMPARE(catcher.caught[0].code, int(SessionOpen));
        QVERIFY(d.cookie.startsWith("session="));
        QVERIFY(!d.token.isEmpty());
        QVERIFY(!d.https);
        QCOMPARE(int(d.newWebPort), 80);
        QCOMPARE(d.searchInfo.webPort, 80);
        QCOMPARE(pages.log.Count(), 1);
        QTRY_COMPARE(farm_->LogCount(kPlainIp, "/API/Web/Logout"), 1);
        for (const devsim::LogEntry& e : sim_->log(kPlainIp)) {
            if (e.path == "/API/Web/Logout") {
                QVERIFY(e.sessionValid);
                QCOMPARE(e.status, 200);
            }
        }
        QCOMPARE(sim_->sessionCount(kPlainIp), 0);
        // Nothing open: nothing sent, busy cleared.
        sim_->clearLog();
        d.busy = true;
        d.Disconnect();
        QVERIFY(!d.busy.load());
        QVERIFY(!d.HttpLogout());
        QVERIFY(sim_->log(kPlainIp).empty());
        QCOMPARE(d.HoldCount(), 0);
    }

    // HTTPS: the wrapper reaches the device through the CA bundle the program shares with
    // it, and the logout goes over TLS with the same bundle.
    void httpsDevice()
    {
        DeviceInfo d;
        Prepare(&d, kTlsIp);
        d.Connect();
        QVERIFY(Settled(&d));
        QVERIFY(d.https);
        QCOMPARE(int(d.newWebPort), 443);
        QCOMPARE(d.searchInfo.webPort, 443);
        // The device logs a request once its answer has gone out.
        auto loggedOut = [&] {
            for (const devsim::LogEntry& e : sim_->log(kTlsIp)) {
                if (e.path == "/API/Web/Logout")
                    return e.scheme == "https" && e.sessionValid && e.status == 200;
            }
            return false;
        };
        QTRY_VERIFY(loggedOut());
    }

    // Failed logins end with their status, busy false, the pages told "finished" and
    // nothing left open. A login the device refuses reads "wrong user name or password"
    // whichever way it went, so that an installer checks the password, not the cable; one a
    // device answers that it is not activated (since the search, which found it activated)
    // reads "not activated" both ways, as after a search.
    void loginFailures_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("refusedStart");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::newRow("wrong password") << 0 << QString::fromStdString(kBlockedIp) << "Wrong999" << false
                                        << int(SessionLoginBlocked) << int(Status::WrongPassword);
        QTest::newRow("login refused by the device")
            << 0 << QString::fromStdString(kRefusingIp) << "Admin123" << false << int(SessionLoginBlocked)
            << int(Status::WrongPassword);
        QTest::newRow("native login refused by the device")
            << 1 << QString::fromStdString(kRefusingIp) << "Admin123" << false << int(SessionRefused)
            << int(Status::WrongPassword);
        QTest::newRow("not activated") << 0 << QString::fromStdString(kInactiveIp) << "Admin123" << false
                                       << int(SessionNeedsPassword) << int(Status::NotActivated);
        QTest::newRow("native: not activated")
            << 1 << QString::fromStdString(kInactiveIp) << "Admin123" << false << int(SessionNeedsPassword)
            << int(Status::NotActivated);
        QTest::newRow("never answers") << 0 << QString::fromStdString(kSilentIp) << "Admin123" << false
                                       << int(SessionClosed) << int(Status::ConnectionFailed);
        QTest::newRow("nobody there") << 0 << QNet("10.99") << "Admin123" << false << int(SessionClosed)
                                      << int(Status::ConnectionFailed);
        QTest::newRow("start refused") << 0 << QString::fromStdString(kPlainIp) << "Admin123" << true
                                       << int(SessionClosed) << int(Status::ConnectionFailed);
    }
    void loginFailures()
    {
        QFETCH(int, protocol);
        QFETCH(QString, ip);
        QFETCH(QString, password);
        QFETCH(bool, refusedStart);
        QFETCH(int, code);
        QFETCH(int, status);
        SetProfile(1, protocol);
        Pages pages;
        DeviceInfo d;
        pages.Queued(&d);
        Prepare(&d, ip.toStdString());
        d.password = password;
        d.currentOp = OpReboot;
        if (refusedStart)
            d.wrapperSession = WrapperLibrary::UnknownForTesting(); // a device the wrapper does not know: the login is refused
        EventCatcher catcher(&d, {EventConnectStatus}, false);
        DeviceInfo::StartReboot(&d);
        QVERIFY(Settled(&d, 30000));
        QCOMPARE(catcher.caught.size(), 1);
        QCOMPARE(catcher.caught[0].code, code);
        QCOMPARE(d.GetStatus(), status);
        QVERIFY(!d.busy.load());
        QVERIFY(!d.loginPending.load());
        const QList<PageCall> calls = pages.log.Calls();
        QCOMPARE(calls.size(), 1);
        for (const PageCall& c : calls)
            QVERIFY(c.flag && c.guiThread);
        QCOMPARE(farm_->LogCount(ip.toStdString(), "/API/Web/Logout"), 0);
        QCOMPARE(farm_->LogCount(ip.toStdString(), "/API/Maintenance/DeviceReboot/Set"), 0);
        QCOMPARE(d.HoldCount(), 0);
        QCOMPARE(sim_->nativeSessionCount(ip.toStdString()), 0);
    }

    // The login result: "close" counts only while the login waits for its result; a text
    // that is not JSON fails a waiting login; a late result after the end is dropped.
    void loginResults()
    {
        DeviceInfo d;
        EventCatcher catcher(&d, {EventConnectStatus}, true);
        auto codes = [&] {
            QCoreApplication::sendPostedEvents(&d);
            QList<int> out;
            for (const auto& c : catcher.caught)
                out.append(c.code);
            catcher.caught.clear();
            return out;
        };
        const char success[] = R"({"status":"success","info":{"cookie":"session=abc","token":"t0k","is_https":true,"port":8443}})";
        d.wrapperSession = WrapperLibrary::UnknownForTesting();
        d.loginPending = true;
        d.busy = true;
        DeviceInfo::LoginResultCallback(success, &d);
        DeviceInfo::LoginResultCallback(R"({"status":"close"})", &d);
        QCOMPARE(codes(), QList<int>{101});
        QVERIFY(d.busy.load());
        QCOMPARE(d.cookie, QByteArray("session=abc"));
        QCOMPARE(d.token, QByteArray("t0k"));
        QVERIFY(d.https);
        QCOMPARE(int(d.newWebPort), 8443);

        // A success without a usable port keeps the port the device had.
        for (const char* port : {"", R"(,"port":"80")", R"(,"port":0)", R"(,"port":70000)"}) {
            d.newWebPort = 8443;
            d.loginPending = true;
            const QByteArray text = QByteArray(R"({"status":"success","info":{"cookie":"c","token":"t")") + port + "}}";
            DeviceInfo::LoginResultCallback(text.constData(), &d);
            QCOMPARE(codes(), QList<int>{101});
            QCOMPARE(int(d.newWebPort), 8443);
        }

        d.loginPending = true;
        DeviceInfo::LoginResultCallback(R"({"status":"close"})", &d);
        QCOMPARE(codes(), QList<int>{3});
        QVERIFY(!d.busy.load());

        d.loginPending = true;
        d.busy = true;
        DeviceInfo::LoginResultCallback(R"({"status":"login_failed_or_block"})", &d);
        QCOMPARE(codes(), QList<int>{105});
        QVERIFY(!d.busy.load());

        // A result that cannot be read fails the waiting login like a closed one.
        const QByteArray deep = R"({"status":"success","info":)" + QByteArray(kMaxJsonDepth, '[')
                                + QByteArray(kMaxJsonDepth, ']') + "}";
        for (const QByteArray& unreadable :
             {QByteArray("not json"), QByteArray(R"(["success"])"), QByteArray(R"({"status":101})"),
              QByteArray(R"({"info":{"cookie":"session=x"}})"), QByteArray(R"({"status":)"), deep}) {
            d.loginPending = true;
            d.busy = true;
            DeviceInfo::LoginResultCallback(unreadable.constData(), &d);
            QCOMPARE(codes(), QList<int>{3});
            QVERIFY(!d.busy.load());
            QVERIFY(!d.loginPending.load());
        }

        // What follows the result is not looked at.
        d.loginPending = true;
        d.busy = true;
        DeviceInfo::LoginResultCallback("{\"status\":\"login_failed_or_block\"}\n<trailer>", &d);
        QCOMPARE(codes(), QList<int>{105});
        QVERIFY(!d.busy.load());

        d.loginPending = true;
        d.busy = true;
        DeviceInfo::LoginResultCallback(R"({"status":"pending"})", &d);
        QCOMPARE(codes(), QList<int>{});
        QVERIFY(d.busy.load());

        // After the wrapper login has ended nothing is taken.
        d.wrapperSession = WrapperSession();
        DeviceInfo::LoginResultCallback(success, &d);
        DeviceInfo::LoginResultCallback(nullptr, &d);
        DeviceInfo::LoginResultCallback(success, nullptr);
        QCOMPARE(codes(), QList<int>{});
        d.busy = false;
        d.loginPending = false;
    }

    // A device holds one session at a time. A second run's operation started while the
    // first run's match still waits for its login (the device answers it slowly) waits for
    // that session to end: the first run hears only its own operation's outcome and the
    // second only its own, one after the other, and no session is left open.
    void secondRunWaitsForTheFirstSession()
    {
        SetProfile(1, 1);
        Pages pages;
        DeviceInfo d;
        Prepare(&d, kPlainIp);
        d.user = QStringLiteral("admin");
        d.password = QStringLiteral("Admin123");
        sim_->addFault(kPlainIp, {devsim::Fault::Slow, "native/login", 1, 1000});
        pages.QueuedBy(&d, 0);
        DeviceInfo::StartMatchCheck(&d);
        QVERIFY(d.sessionPending.load());
        pages.QueuedBy(&d, 1);
        std::atomic<bool> secondStarted{false};
        std::thread second([&] {
            DeviceInfo::StartStreamQuery(&d);
            secondStarted = true;
        });
        // Each run's last report reaches the page through the event loop: wait for both.
        const auto reported = [&pages](int kind, int status) {
            for (const PageCall& c : pages.log.Calls())
                if (c.kind == kind && c.status == status)
                    return true;
            return false;
        };
        const bool ended = testenv::WaitFor(
            [&] {
                return secondStarted.load() && reported(0, Status::LoggedIn) && reported(1, Status::QuerySucceeded);
            },
            60000);
        second.join();
        QVERIFY2(ended, qPrintable([&pages] {
                     QStringList seen;
                     for (const PageCall& c : pages.log.Calls())
                         seen << QStringLiteral("%1:%2:%3").arg(c.kind).arg(c.op).arg(c.status);
                     return seen.join(QStringLiteral(", "));
                 }()));
        QVERIFY(Settled(&d, 30000));
        const QList<PageCall> calls = pages.log.Calls();
        QList<PageCall> first, later;
        for (const PageCall& c : calls) {
            QVERIFY(c.kind == 0 || c.kind == 1);
            QCOMPARE(c.op, c.kind == 0 ? int(OpMatchCheck) : int(OpStreamQuery));
            // Nothing of the second run before the first one's end.
            if (c.kind == 0)
                QVERIFY(later.isEmpty());
            (c.kind == 0 ? first : later) << c;
        }
        QVERIFY(!first.isEmpty() && !later.isEmpty());
        QVERIFY(first.last().flag);
        QCOMPARE(first.last().status, int(Status::LoggedIn));
        QCOMPARE(later.last().status, int(Status::QuerySucceeded));
        QTRY_COMPARE(sim_->nativeSessionCount(kPlainIp), 0);
        sim_->clearFaults(kPlainIp);
    }

    // Operations waiting for a device's session hold no worker while they wait: with every
    // worker of the pool given a starter that has to wait (as many devices' second runs
    // would), the first run's step after its login, a task of the same pool, still runs,
    // its session ends, and each waiting operation then has its turn.
    void waitingOperationsLeaveTheWorkersFree()
    {
        SetProfile(1, 1);
        Pages pages;
        DeviceInfo d;
        Prepare(&d, kPlainIp);
        sim_->addFault(kPlainIp, {devsim::Fault::Slow, "native/login", 1, 1000});
        pages.QueuedBy(&d, 0);
        DeviceInfo::StartStreamQuery(&d);
        QVERIFY(d.sessionPending.load());
        pages.QueuedBy(&d, 1);
        WorkThreadPool* pool = WorkThreadPool::GetInstance();
        const int waiting = pool->ThreadCount();
        for (int i = 0; i < waiting; ++i)
            pool->AddTask(&DeviceInfo::StartMatchCheck, &d, 0);
        const auto count = [&pages](int kind, int status) {
            int n = 0;
            for (const PageCall& c : pages.log.Calls())
                n += c.kind == kind && c.status == status && c.flag ? 1 : 0;
            return n;
        };
        const auto seen = [&pages] {
            QStringList out;
            for (const PageCall& c : pages.log.Calls())
                out << QStringLiteral("%1:%2:%3").arg(c.kind).arg(c.op).arg(c.status);
            return out.join(QStringLiteral(", "));
        };
        const auto firstHeard = [&pages] {
            for (const PageCall& c : pages.log.Calls())
                if (c.kind == 0 && c.status == Status::QuerySucceeded)
                    return true;
            return false;
        };
        // The first run's query was sent and answered while every worker had a waiting starter.
        QVERIFY2(testenv::WaitFor(firstHeard, 60000), qPrintable(seen()));
        QVERIFY2(testenv::WaitFor([&] { return count(1, Status::LoggedIn) == waiting; }, 120000), qPrintable(seen()));
        QVERIFY(Settled(&d, 30000));
        bool firstEnded = false;
        for (const PageCall& c : pages.log.Calls()) {
            if (c.kind == 0) {
                QCOMPARE(c.op, int(OpStreamQuery));
                firstEnded = firstEnded || c.status == Status::QuerySucceeded;
            } else {
                // No waiting operation starts before the first run's operation has ended.
                QVERIFY2(firstEnded, qPrintable(seen()));
                QCOMPARE(c.op, int(OpMatchCheck));
            }
        }
        QTRY_COMPARE(sim_->nativeSessionCount(kPlainIp), 0);
        sim_->clearFaults(kPlainIp);
    }

    // Operations queued on one device, each by a run of its own, end one at a time, each once:
    // three ONVIF refreshes, and an upgrade chain queued behind a refresh with more refreshes
    // behind it (the chain's first step finds that the ONVIF device holds no session of its
    // kind and ends it). Every run hears its own operation's end exactly once (the refreshes
    // in the order they were queued), and no two of them ever have a session of the device
    // open at once; at the end nothing holds or waits for the device's slot and no session is
    // left open.
    void queuedOperationsEndOnce_data()
    {
        QTest::addColumn<QList<int>>("ops");
        QTest::newRow("three refreshes") << QList<int>{OpOnvifRefresh, OpOnvifRefresh, OpOnvifRefresh};
        QTest::newRow("a chain behind a refresh")
            << QList<int>{OpOnvifRefresh, OpAutoUpgrade, OpOnvifRefresh, OpOnvifRefresh};
    }
    void queuedOperationsEndOnce()
    {
        QFETCH(QList<int>, ops);
        SetProfile(1, 1);
        Pages pages;
        DeviceInfo d;
        Prepare(&d, kOnvifIp);
        d.onvifDevice = true;
        WorkThreadPool* pool = WorkThreadPool::GetInstance();
        QList<std::function<void(DeviceInfo*)>> jobs;
        for (int i = 0; i < ops.size(); ++i) {
            auto order = std::make_shared<OperationOrder>();
            order->input.SetTaskParam(LoginParam{QStringLiteral("admin"), QStringLiteral("Admin123")});
            order->reportTo = std::make_shared<ReportLink>(pages.page(i));
            jobs << DeviceInfo::QueuedStart(
                &d, ops[i] == OpAutoUpgrade ? &DeviceInfo::StartAutoUpgrade : &DeviceInfo::StartOnvifRefresh, order);
            QVERIFY(jobs.last());
        }
        for (std::function<void(DeviceInfo*)>& job : jobs)
            pool->AddTask(std::move(job), &d, 0);
        jobs.clear();
        const auto seen = [&pages] {
            QStringList out;
            for (const PageCall& c : pages.log.Calls())
                out << QStringLiteral("%1:%2:%3:%4").arg(c.kind).arg(c.op).arg(c.status).arg(c.flag);
            return out.join(QStringLiteral(", "));
        };
        const auto everyRunEnded = [&] {
            QList<bool> ended;
            for (int i = 0; i < ops.size(); ++i)
                ended << false;
            for (const PageCall& c : pages.log.Calls())
                if (c.flag && c.kind >= 0 && c.kind < ops.size())
                    ended[c.kind] = true;
            return !ended.contains(false);
        };
        QVERIFY2(testenv::WaitFor(everyRunEnded, 90000), qPrintable(seen()));
        QVERIFY2(testenv::WaitFor(
                     [&] {
                         return !d.SessionSlotWanted() && d.HoldCount() == 0 && pool->QueuedCount() == 0
                                && OnvifOpen(&d) == 0;
                     },
                     30000),
                 qPrintable(seen()));
        QCoreApplication::sendPostedEvents();
        // One report a run, its own operation's end. The refreshes end on the device's thread,
        // each before the next can start, so their reports come in the order they were queued
        // (the chain's comes from a worker as its slot goes back).
        const QList<PageCall> calls = pages.log.Calls();
        QVERIFY2(calls.size() == ops.size(), qPrintable(seen()));
        QList<int> refreshes;
        for (const PageCall& c : calls) {
            QVERIFY2(c.kind >= 0 && c.kind < ops.size(), qPrintable(seen()));
            QCOMPARE(c.op, ops[c.kind]);
            QVERIFY(c.flag);
            QCOMPARE(c.status, c.op == OpAutoUpgrade ? int(Status::NotSupported) : int(Status::QuerySucceeded));
            if (c.op == OpOnvifRefresh)
                refreshes << c.kind;
        }
        QList<int> queued = refreshes;
        std::sort(queued.begin(), queued.end());
        QCOMPARE(refreshes, queued);
        QCOMPARE(OnvifMostOpen(&d), 1);
        QVERIFY(!d.InUpgradeChain() && !d.busy.load());
    }

    // The end of the session ends everything open by its handles: here a native session
    // and, beside it, a wrapper login with its HTTP session (company 43).
    void disconnectEndsEverythingOpen()
    {
        const DeviceOpBody old = SetDeviceOpBodyForTesting(OpUpgrade, [](DeviceInfo*) {});
        DeviceInfo d;
        Prepare(&d, kPlainIp);
        d.currentOp = OpUpgrade; // its step keeps the session open
        SetProfile(1, 1);
        d.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(!d.sessionPending.load(), 20000);
        QVERIFY(d.nativeSession.load().IsOpen());
        QTRY_COMPARE(sim_->nativeSessionCount(kPlainIp), 1);
        SetProfile(43, 1);
        d.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(!d.sessionPending.load(), 20000);
        QVERIFY(d.wrapperSession.load().IsOpen() && d.nativeSession.load().IsOpen());
        QCOMPARE(sim_->sessionCount(kPlainIp), 1);
        QVERIFY(d.busy.load());
        QCOMPARE(d.HoldCount(), 1);
        d.Disconnect();
        QVERIFY(!d.nativeSession.load().IsOpen() && !d.wrapperSession.load().IsOpen());
        QVERIFY(!d.busy.load());
        QCOMPARE(d.HoldCount(), 0);
        // An end on the GUI thread waits for no device: the logout leaves later, as a pool job
        // (the first program) or from the event loop (the second).
        QTRY_COMPARE(sim_->nativeSessionCount(kPlainIp), 0);
        QTRY_COMPARE(sim_->sessionCount(kPlainIp), 0);
        QCOMPARE(farm_->LogCount(kPlainIp, "/API/Web/Logout"), 1);
        SetDeviceOpBodyForTesting(OpUpgrade, old);
    }

    // Only the codes a session can report are passed on; a null device is ignored.
    void statusCallbacks()
    {
        DeviceInfo d;
        EventCatcher catcher(&d, {EventConnectStatus}, true);
        for (int code : {1, 2, 3, 4, 5, 100, 101, 102, 103, 109, 110, 112, 113, 125, 126})
            DeviceInfo::OnConnectStatus(code, &d);
        DeviceInfo::OnConnectStatus(101, nullptr);
        DeviceInfo::OnNetMessage(113, 0, 0, &d);
        DeviceInfo::OnNetMessage(0x10071, 0, 0, &d); // 113 in its low 16 bits
        DeviceInfo::OnNetMessage(112, 0, 0, &d);
        DeviceInfo::OnNetMessage(113, 0, 0, nullptr);
        QCoreApplication::sendPostedEvents(&d);
        QList<int> codes;
        for (const auto& c : catcher.caught)
            codes.append(c.code);
        QCOMPARE(codes, (QList<int>{2, 3, 4, 101, 103, 109, 112, 125, 113, 113}));
    }
};

QTEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
