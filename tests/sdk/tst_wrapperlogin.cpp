// The wrapper library's login against simulated devices: the result texts, HTTPS, bounded
// waits, and no result after a logout or destroy has returned.
#include <QtTest>
#include <json/json.h>

#include "collect.h"
#include "jsontext.h"
#include "devsim.h"
#include "simfarm.h"
#include "simclient.h"

namespace {

// Builds the request text for one login. With the default "auto" the library has to find out
// itself whether the port speaks TLS; a test that names "https" takes that choice away.
std::string LoginJson(const std::string& ip, int port, const std::string& user, const std::string& password,
                      const char* protocol = "auto")
{
    Json::Value v;
    v["ip or id"] = ip;
    v["user"] = user;
    v["password"] = password;
    v["ddns id server addr"] = "";
    v["p2p type"] = "ip";
    v["oem type"] = "default";
    v["protocol"] = protocol;
    v["port"] = port;
    v["enable_new_cgi_check"] = true;
    Json::StreamWriterBuilder b; // the default, indented style, as the program writes it
    return Json::writeString(b, v);
}

Json::Value Parse(const std::string& text) { return testenv::ParseJson(text); }

// One device with the collector its result goes to. The destructor body runs before the members
// are destroyed, so the device is gone before the collector that the callback writes to.
struct Login {
    Collector result;
    int32_t device = tq_create_device();
    std::string json;
    int32_t Start(const std::string& text)
    {
        // The record carries only a pointer into this text, so a member holds it and keeps it
        // alive after Start has returned.
        json = text;
        TQWrapperLoginRecord record{};
        record.device = device;
        record.loginJson = json.c_str();
        record.onResult = Collector::OnText;
        record.user = &result;
        return tq_device_login_ex(&record);
    }
    // Gives the first result as JSON. When no result comes in time it gives a null value, whose
    // "status" reads as an empty string, so the caller's comparison fails instead of hanging.
    Json::Value Wait(int ms = 15000)
    {
        if (!result.WaitEnd(10) && !result.WaitCalls(1, ms))
            return Json::Value();
        // The callback may still be adding texts on another thread, so the list is read under the
        // collector's mutex.
        std::lock_guard<std::mutex> lock(result.m);
        return result.texts.empty() ? Json::Value() : Parse(result.texts.front());
    }
    ~Login() { tq_destroy_device(device); }
};

} // namespace

class TestWrapperLogin : public QObject {
    Q_OBJECT

    testenv::SimFarm farm{"127.48.0.1"};
    // Initialised from farm, which must stay declared above it, because members are constructed in
    // the order of their declaration.
    devsim::Simulator* sim = &farm.sim();
    std::string caFile;
    const std::string plainIp = "127.48.0.10", tlsIp = "127.48.0.11", inactiveIp = "127.48.0.12";

private slots:
    void initTestCase()
    {
        // Generous for logins that must succeed on a loaded machine; the bounded-time case
        // below shortens it for itself.
        qputenv("TQSDK_HTTP_TIMEOUT_MS", "20000");
        caFile = farm.WriteCa();
        QVERIFY(!caFile.empty());
        devsim::DeviceSetup plain;
        plain.ip = plainIp;
        plain.deviceType = 1;
        // blockedAccount depends on these two values: three bad logins bring the block, and its
        // sleep is only just longer than the one second.
        plain.rules.lockAfterFailures = 3;
        plain.rules.lockSeconds = 1;
        QCOMPARE(sim->addDevice(plain), plainIp);
        devsim::DeviceSetup tls;
        tls.ip = tlsIp;
        tls.https = true;
        tls.webPort = 8080;
        tls.httpsPort = 8443;
        QCOMPARE(sim->addDevice(tls), tlsIp);
        devsim::DeviceSetup inactive;
        inactive.ip = inactiveIp;
        inactive.activated = false;
        QCOMPARE(sim->addDevice(inactive), inactiveIp);
    }
    void cleanupTestCase()
    {
        tq_wrapper_release();
    }
    // Runs after every test function and data row, failed ones included, so the CA file set by the
    // HTTPS test does not reach untrustedCertificateIsNotLoggedInto.
    void cleanup() { qunsetenv("TQSDK_CA_FILE"); }

    void successOpensTheHttpInterface()
    {
        Login l;
        QVERIFY(l.device != 0);
        // The type is -1 until a login succeeds. Afterwards it is the deviceType given in
        // initTestCase, here 1.
        QCOMPARE(tq_get_device_type(l.device), int64_t(-1));
        QCOMPARE(l.Start(LoginJson(plainIp, 80, "admin", "Admin123")), 0);
        const Json::Value r = l.Wait();
        QCOMPARE(r["status"].asString(), std::string("success"));
        const Json::Value& info = r["info"];
        QVERIFY(info["cookie"].asString().compare(0, 8, "session=") == 0);
        QVERIFY(!info["token"].asString().empty());
        QCOMPARE(info["is_https"].asBool(), false);
        QCOMPARE(info["port"].asInt(), 80);
        QCOMPARE(tq_get_device_type(l.device), int64_t(1));
        // The cookie and token are the device's session.
        simclient::Session s;
        s.base = "http://" + plainIp + ":80";
        s.cookie = info["cookie"].asString();
        s.token = info["token"].asString();
        QCOMPARE(simclient::Post(s, "/API/SystemConfig/User/Get", "").status, 200L);
        QCOMPARE(tq_device_logout(l.device), TQ_OK);
        QCOMPARE(simclient::Post(s, "/API/Web/Logout", "").status, 200L);
    }

    void httpsDeviceIsReachedOverTls()
    {
        qputenv("TQSDK_CA_FILE", QByteArray::fromStdString(caFile));
        Login l;
        // The login is given the plain web port 8080, yet the result must name 8443 and HTTPS: the
        // library has to move to the device's TLS port and report the port it really used.
        QCOMPARE(l.Start(LoginJson(tlsIp, 8080, "admin", "Admin123")), 0);
        const Json::Value r = l.Wait();
        QCOMPARE(r["status"].asString(), std::string("success"));
        QCOMPARE(r["info"]["is_https"].asBool(), true);
        QCOMPARE(r["info"]["port"].asInt(), 8443);
        // Given the HTTPS port itself, "auto" finds TLS there too.
        Login direct;
        QCOMPARE(direct.Start(LoginJson(tlsIp, 8443, "admin", "Admin123")), 0);
        const Json::Value d = direct.Wait();
        QCOMPARE(d["status"].asString(), std::string("success"));
        QCOMPARE(d["info"]["is_https"].asBool(), true);
        QCOMPARE(d["info"]["port"].asInt(), 8443);
        bool sawTls = false;
        // The simulator's own log confirms what the result claims: a login request arrived with
        // the https scheme and was answered with 200.
        for (const auto& e : sim->log(tlsIp))
            sawTls |= e.path == "/API/Web/Login" && e.scheme == "https" && e.status == 200;
        QVERIFY(sawTls);
    }

    // TQSDK_CA_FILE is not set here, so the simulated device's certificate has no known issuer.
    // The login must end with "close", the text for a connection that failed, and not with the one
    // for a refused password.
    void untrustedCertificateIsNotLoggedInto()
    {
        Login l;
        QCOMPARE(l.Start(LoginJson(tlsIp, 8443, "admin", "Admin123", "https")), 0);
        QCOMPARE(l.Wait()["status"].asString(), std::string("close"));
    }

    // A login the device does not open: a refused password, or a device not activated that
    // takes the password (it waits for its first one), each named as such.
    void refusedLogins_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("status");
        const QString plain = QString::fromStdString(plainIp), inactive = QString::fromStdString(inactiveIp);
        QTest::newRow("wrong password") << plain << "Admin124" << "login_failed_or_block";
        QTest::newRow("empty password") << plain << "" << "login_failed_or_block";
        QTest::newRow("not activated") << inactive << "Admin123" << "not_activated";
        // Only the right password brings out "not_activated"; a wrong one on the same device reads
        // like any other refusal.
        QTest::newRow("not activated, wrong password") << inactive << "Admin124" << "login_failed_or_block";
    }
    void refusedLogins()
    {
        QFETCH(QString, ip);
        QFETCH(QString, password);
        QFETCH(QString, status);
        Login l;
        QCOMPARE(l.Start(LoginJson(ip.toStdString(), 80, "admin", password.toStdString())), 0);
        QCOMPARE(l.Wait()["status"].asString(), status.toStdString());
        // A refused login must leave the type as unknown as it was before.
        QCOMPARE(tq_get_device_type(l.device), int64_t(-1));
    }

    void blockedAccount()
    {
        for (int i = 0; i < 3; ++i) {
            Login bad;
            bad.Start(LoginJson(plainIp, 80, "admin", "nope"));
            QCOMPARE(bad.Wait()["status"].asString(), std::string("login_failed_or_block"));
        }
        // Even the right password gets the same text while the account is blocked, so a caller
        // cannot tell a block from a wrong password by the status.
        Login right;
        right.Start(LoginJson(plainIp, 80, "admin", "Admin123"));
        QCOMPARE(right.Wait()["status"].asString(), std::string("login_failed_or_block"));
        std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // the block lasts one second here
        Login later;
        later.Start(LoginJson(plainIp, 80, "admin", "Admin123"));
        QCOMPARE(later.Wait()["status"].asString(), std::string("success"));
    }

    void unreachableOrSilentDevicesCloseInBoundedTime_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("fault");
        // No device was added at this address, and -1 means that no fault is injected. The other
        // rows use the plain device with its login request disturbed.
        QTest::newRow("nobody there") << "127.48.0.99" << -1;
        QTest::newRow("never answers") << "127.48.0.10" << int(devsim::Fault::Timeout);
        QTest::newRow("closes the connection") << "127.48.0.10" << int(devsim::Fault::Close);
        QTest::newRow("answers with HTML") << "127.48.0.10" << int(devsim::Fault::WrongContentType);
        QTest::newRow("answers with 500") << "127.48.0.10" << int(devsim::Fault::Http500);
    }
    void unreachableOrSilentDevicesCloseInBoundedTime()
    {
        QFETCH(QString, ip);
        QFETCH(int, fault);
        if (fault >= 0)
            sim->addFault(ip.toStdString(), {devsim::Fault(fault), "/API/Web/Login", 1});
        // A device that never answers is given up after the request time-out: the login
        // must end with "close" rather than wait for ever.
        qputenv("TQSDK_HTTP_TIMEOUT_MS", "2000");
        Login l;
        QCOMPARE(l.Start(LoginJson(ip.toStdString(), 80, "admin", "Admin123")), 0);
        // The 60 seconds are far above the 2 second request time-out, so it is the library that
        // ends the login and not this wait.
        const Json::Value r = l.Wait(60000);
        // Put back before the status is compared: a failing QCOMPARE returns from the function at
        // once and would leave the later tests with the short time-out.
        qputenv("TQSDK_HTTP_TIMEOUT_MS", "20000");
        QCOMPARE(r["status"].asString(), std::string("close"));
        sim->clearFaults(ip.toStdString());
    }

    void noResultAfterLogoutOrDestroy()
    {
        // Slowing the challenge keeps both logins in flight while one is logged out and the other
        // destroyed. With a quick answer the results could arrive first and the test would show
        // nothing.
        sim->addFault(plainIp, {devsim::Fault::Slow, "/API/Web/Login/Challenge", 2, 700});
        Login a, b;
        QCOMPARE(a.Start(LoginJson(plainIp, 80, "admin", "Admin123")), 0);
        QCOMPARE(b.Start(LoginJson(plainIp, 80, "admin", "Admin123")), 0);
        QVERIFY(a.Start(LoginJson(plainIp, 80, "admin", "Admin123")) != 0); // one login at a time
        QCOMPARE(tq_device_logout(a.device), TQ_OK);
        QCOMPARE(tq_destroy_device(b.device), TQ_OK);
        // A second destroy of the same device is refused with TQ_FAIL. The destructor of Login
        // makes that call once more for b when the test ends.
        QCOMPARE(tq_destroy_device(b.device), TQ_FAIL);
        QCOMPARE(tq_device_login_ex(nullptr), TQ_ERR_BAD_ARGUMENT);
        // Leaves time for a late result to arrive. Counting the calls straight away would pass
        // even if a callback came a moment later.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        QCOMPARE(a.result.Calls(), 0);
        QCOMPARE(b.result.Calls(), 0);
        // The device object that was logged out logs in again.
        a.result.texts.clear();
        // The list of texts was emptied first because Wait returns the front one, which has to
        // belong to this login.
        QCOMPARE(a.Start(LoginJson(plainIp, 80, "admin", "Admin123")), 0);
        QCOMPARE(a.Wait()["status"].asString(), std::string("success"));
    }
};

QTEST_GUILESS_MAIN(TestWrapperLogin)
#include "tst_wrapperlogin.moc"
