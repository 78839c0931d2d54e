// The blocking HTTP client and the account-rule check against simulated devices: a session
// opened by the wrapper's login, then the device's own "/API/" requests over real sockets.

#include "collect.h"
#include "devsim.h"
#include "simfarm.h"
#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/httpclient.h"
#include "device/keyexchange.h"
#include "device/timing.h"
#include "testenv.h"

#include <QtTest>
#include <json/json.h>

#include <cstring>
#include <memory>

namespace {

// Each program's build of this suite runs at the same time as the other's: own addresses.
const bool kQuillet = std::strcmp(TQ_TEST_VARIANT, "quillet") == 0;
// The first address gets the plain HTTP device and the second the HTTPS one. The same strings
// later pick the device whose faults, rules, log or upload count a test asks the simulator for.
const char* kPlain = kQuillet ? "127.45.0.10" : "127.44.0.10";
const char* kTls = kQuillet ? "127.45.0.11" : "127.44.0.11";

// What a login reported. After a failed or timed-out login it keeps these defaults, so an empty
// cookie is the sign of failure that callers test for.
struct Session {
    QByteArray cookie, token;
    bool https = false;
    int port = 0;
};

// Logs in the way the program does: through the wrapper library, which hands over the
// session cookie and CSRF token of the device's HTTP interface.
Session Login(const std::string& ip, int port, const std::string& password = "Admin123")
{
    Json::Value v;
    v["ip or id"] = ip;
    v["user"] = "admin";
    v["password"] = password;
    v["ddns id server addr"] = "";
    v["p2p type"] = "ip";
    v["oem type"] = "default";
    v["protocol"] = "auto";
    v["port"] = port;
    // The record below holds a bare pointer into this string, so it must be a named local that
    // lives until the login is over.
    const std::string json = Json::writeString(Json::StreamWriterBuilder(), v);
    Collector result;
    const int32_t device = tq_create_device();
    TQWrapperLoginRecord record{};
    record.device = device;
    record.loginJson = json.c_str();
    record.onResult = Collector::OnText;
    record.user = &result;
    Session s;
    // A return of 0 is not enough: the outcome arrives through the callback, so this waits up to
    // 30 seconds for one call. If either step fails, the session stays empty.
    if (tq_device_login_ex(&record) == 0 && result.WaitCalls(1, 30000)) {
        Json::Value r;
        // The callback may fill texts from another thread, so the reply is read under the
        // collector's mutex.
        std::lock_guard<std::mutex> lock(result.m);
        Json::Reader().parse(result.texts.front(), r);
        if (r["status"].asString() == "success") {
            s.cookie = QByteArray::fromStdString(r["info"]["cookie"].asString());
            s.token = QByteArray::fromStdString(r["info"]["token"].asString());
            // Scheme and port come from the reply, not from the arguments: a login on port 80 can
            // end with https and port 8443, and Url then builds on those.
            s.https = r["info"]["is_https"].asBool();
            s.port = r["info"]["port"].asInt();
        }
    }
    // Runs on success and failure alike, while result and json are still in scope. The tests go on
    // using the returned cookie and token after the handle is gone.
    tq_destroy_device(device);
    return s;
}

// The caller owns the returned client; the tests put it straight into a unique_ptr.
HttpClient* Client(const Session& s)
{
    auto* c = new HttpClient;
    c->SetCookie(s.cookie);
    c->SetCsrfToken(s.token);
    c->SetHttps(s.https);
    return c;
}

// The JSON body is appended directly to the path, with no separator, because PostJson takes
// address and body as one byte array. Upload gets an address with no body.
QByteArray Url(const char* ip, const Session& s, const char* path, const QByteArray& body = QByteArray())
{
    return QByteArray(s.https ? "https://" : "http://") + ip + ":" + QByteArray::number(s.port) + path + body;
}

} // namespace

class TestDeviceHttpSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    // Points into farm_, so it is valid just as long as the farm is.
    devsim::Simulator* sim_ = nullptr;
    // Logged in once in initTestCase and shared by the tests on the plain device; the HTTPS test
    // makes a session of its own.
    Session plain_;

    // Gives a DeviceInfo the state it needs to send requests on an existing session, without a
    // login of its own. The user name matters too: the "same as the user" rule is tested against
    // it.
    void PointAt(DeviceInfo& d, const char* ip, const Session& s)
    {
        std::strcpy(d.searchInfo.ip, ip);
        d.searchInfo.webPort = s.port;
        d.cookie = s.cookie;
        d.token = s.token;
        d.https = s.https;
        d.user = QStringLiteral("admin");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        qputenv("TQSDK_HTTP_TIMEOUT_MS", "20000");
        farm_ = std::make_unique<testenv::SimFarm>(kQuillet ? "127.45.0.1" : "127.44.0.1");
        sim_ = &farm_->sim();
        // The program trusts the device CA bundle in its settings folder; the wrapper
        // library is pointed at the same file.
        const std::string bundle = HttpClient::CaBundlePath().toStdString();
        QCOMPARE(farm_->WriteCa(bundle), bundle);
        devsim::DeviceSetup plain;
        plain.ip = kPlain;
        QCOMPARE(sim_->addDevice(plain), std::string(kPlain));
        devsim::DeviceSetup tls;
        tls.ip = kTls;
        tls.https = true;
        tls.httpsPort = 8443;
        QCOMPARE(sim_->addDevice(tls), std::string(kTls));
        // Must come before the first Login, so that the wrapper already knows the CA when it
        // connects.
        farm_->TrustCa(bundle);
        plain_ = Login(kPlain, 80);
        // A failure here makes Qt Test skip the test functions, which would otherwise run without
        // a session.
        QVERIFY(!plain_.cookie.isEmpty());
    }
    void cleanupTestCase() { tq_wrapper_release(); }
    // Runs before each test and each data row. It undoes the short timeout set by timeOut and
    // empties the log, which lets tests expect exactly one entry.
    void init()
    {
        SetTimingForTesting(Timing());
        sim_->clearFaults(kPlain);
        sim_->clearLog();
    }

    // Each refusal of the rule check, in the order the checks run, against the rules a
    // device publishes.
    void accountRules_data()
    {
        QTest::addColumn<int>("minLength");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<bool>("notSameUser");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("kindsNeeded");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expected");
        const QStringList all{"alpha", "ALPHA", "digit", "special"};
        // In these rows the password breaks a single rule. Here "admin" has 5 characters, within 4
        // to 16, and its one kind is enough, so just the match with the user name can refuse it.
        QTest::newRow("250 same as the user") << 4 << 16 << true << all << 1 << "admin" << 250;
        QTest::newRow("251 too short") << 8 << 16 << false << all << 1 << "aB1!" << 251;
        QTest::newRow("252 too long") << 4 << 8 << false << all << 1 << "aB1!aB1!a" << 252;
        // The kinds list says what the device allows, not what it demands: "ABCd1" is refused
        // because it contains a "d" while "alpha" is not listed.
        QTest::newRow("253 no lower case") << 4 << 16 << false << QStringList{"ALPHA", "digit"} << 1 << "ABCd1" << 253;
        QTest::newRow("254 no upper case") << 4 << 16 << false << QStringList{"alpha", "digit"} << 1 << "abcD1" << 254;
        QTest::newRow("255 no digits") << 4 << 16 << false << QStringList{"alpha", "ALPHA"} << 1 << "abcD1" << 255;
        QTest::newRow("256 no specials") << 4 << 16 << false << QStringList{"alpha", "digit"} << 1 << "abc1!" << 256;
        // Lower case and digits make two kinds where three are needed.
        QTest::newRow("258 too few kinds") << 4 << 16 << false << all << 3 << "abcd1234" << 258;
        // Eight characters against a minimum of 8 shows that the limit itself is accepted; upper
        // case, lower case and digits make the three kinds.
        QTest::newRow("79 accepted") << 8 << 16 << true << all << 3 << "Abcd1234" << 79;
    }
    void accountRules()
    {
        QFETCH(int, minLength);
        QFETCH(int, maxLength);
        QFETCH(bool, notSameUser);
        QFETCH(QStringList, kinds);
        QFETCH(int, kindsNeeded);
        QFETCH(QString, password);
        QFETCH(int, expected);
        sim_->update(kPlain, [&](devsim::DeviceSetup& d) {
            d.rules.minLength = minLength;
            d.rules.maxLength = maxLength;
            d.rules.notSameUsername = notSameUser;
            // The device keeps its setup between rows, so without this the kinds of earlier rows
            // would pile up.
            d.rules.combinations.clear();
            for (const QString& k : kinds)
                d.rules.combinations.push_back(k.toStdString());
            d.rules.combinationsNum = kindsNeeded;
        });
        // The settings object is a singleton and its value outlasts a test, so both rule tests set
        // it themselves. A company of 0 would skip the request expected below.
        ZQAppSetting::GetInstance()->companyId = 43;
        DeviceInfo d;
        PointAt(d, kPlain, plain_);
        d.newPassword = password;
        QCOMPARE(d.GetAccountRules(), expected);
        const auto log = sim_->log(kPlain);
        QCOMPARE(int(log.size()), 1);
        QCOMPARE(log.front().path, std::string("/API/AccountRules/Get"));
        QVERIFY(log.front().sessionValid);
    }

    void noRulesRequestForCompany0()
    {
        ZQAppSetting::GetInstance()->companyId = 0;
        DeviceInfo d;
        PointAt(d, kPlain, plain_);
        // One character would be too short for the minimum of 8 that the last accountRules row
        // leaves on the device, yet 79 comes back because the rules are not fetched.
        d.newPassword = QStringLiteral("x");
        QCOMPARE(d.GetAccountRules(), 79);
        QVERIFY(sim_->log(kPlain).empty());
    }

    void sessionHeadersReachTheDevice()
    {
        std::unique_ptr<HttpClient> c(Client(plain_));
        QVERIFY(c->PostJson(Url(kPlain, plain_, "/API/SystemConfig/User/Get", R"({"version":"1.0","data":{}})")));
        const auto log = sim_->log(kPlain);
        QCOMPARE(int(log.size()), 1);
        QVERIFY(log.front().cookieSent && log.front().tokenSent && log.front().sessionValid);
        QCOMPARE(log.front().headers.at("content-type"), std::string("application/json"));

        // A stale session is refused by the device, and the client says so.
        HttpClient stale;
        stale.SetCookie("session=gone");
        // The token is the valid one, so the refusal rests on the cookie alone.
        stale.SetCsrfToken(plain_.token);
        QVERIFY(!stale.PostJson(Url(kPlain, plain_, "/API/SystemConfig/User/Get", R"({"version":"1.0","data":{}})")));
        QVERIFY(stale.GetStatus() != 200);
    }

    void onlyStatus200IsSuccess_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("ok");
        QTest::newRow("500") << int(devsim::Fault::Http500) << false;
        // Success is judged by the status, not the content: an HTML page or cut JSON still returns
        // true, so callers must check the body themselves.
        QTest::newRow("HTML page, status 200") << int(devsim::Fault::WrongContentType) << true;
        QTest::newRow("cut JSON, status 200") << int(devsim::Fault::MalformedJson) << true;
        QTest::newRow("closed") << int(devsim::Fault::Close) << false;
    }
    void onlyStatus200IsSuccess()
    {
        QFETCH(int, fault);
        QFETCH(bool, ok);
        sim_->addFault(kPlain, {devsim::Fault(fault), "/API/StreamConfig/MainStream/Get", 1});
        std::unique_ptr<HttpClient> c(Client(plain_));
        QCOMPARE(c->PostJson(Url(kPlain, plain_, "/API/StreamConfig/MainStream/Get", R"({"version":"1.0","data":{}})")), ok);
    }

    void timeOut()
    {
        Timing t;
        t.httpTransferTimeoutMs = 1000;
        SetTimingForTesting(t);
        sim_->addFault(kPlain, {devsim::Fault::Timeout, "/API/SystemConfig/DateTime/Get", 1});
        std::unique_ptr<HttpClient> c(Client(plain_));
        QVERIFY(!c->PostJson(Url(kPlain, plain_, "/API/SystemConfig/DateTime/Get", R"({"version":"1.0","data":{}})")));
        // After a timeout the response holds this error text instead of a device reply, so it must
        // not be parsed as one.
        QCOMPARE(c->GetResponse(), QByteArray("Connection timed out"));
    }

    void httpsTrustedOnlyWithTheDeviceCa()
    {
        // The login goes to port 80, and the session comes back with the HTTPS port the device was
        // set up with.
        const Session tls = Login(kTls, 80);
        QVERIFY(tls.https);
        QCOMPARE(tls.port, 8443);
        {
            std::unique_ptr<HttpClient> c(Client(tls));
            QVERIFY(c->PostJson(Url(kTls, tls, "/API/SystemConfig/User/Get", R"({"version":"1.0","data":{}})")));
            QCOMPARE(sim_->log(kTls).back().scheme, std::string("https"));
        }
        const QByteArray ca = testenv::ReadFile(HttpClient::CaBundlePath());
        QFile::remove(HttpClient::CaBundlePath());
        // A new client, made after the bundle is removed, so it cannot reuse the connection that
        // was accepted above.
        std::unique_ptr<HttpClient> c(Client(tls));
        const int before = int(sim_->log(kTls).size());
        QVERIFY(!c->PostJson(Url(kTls, tls, "/API/SystemConfig/User/Get", R"({"version":"1.0","data":{}})")));
        QCOMPARE(int(sim_->log(kTls).size()), before); // no request got through the handshake
        // Puts the saved bundle back for whatever connects over HTTPS next.
        testenv::WriteFile(HttpClient::CaBundlePath(), ca);
    }

    void uploadReachesTheDevice()
    {
        const std::string pack = devsim::MakeFirmwarePack("*", "V9.9.9.9", 256 * 1024);
        std::unique_ptr<HttpClient> c(Client(plain_));
        // The device hands out an upgrade token for the pack's head, against a proof of the
        // password made from fresh key material.
        QVERIFY(c->PostJson(Url(kPlain, plain_, "/API/Maintenance/TransKey/Get", kKeyRequestSalt)));
        Json::Value keys;
        QVERIFY(ParseJsonString(c->GetResponse(), &keys));
        std::vector<KeyEntry> salt;
        QVERIFY(ReadKeyList(keys, 1, &salt));
        QByteArray proof;
        QVERIFY(MakeSecondaryAuth(QStringLiteral("Admin123"), salt[0].key, salt[0].iter, &proof));
        Json::Value token;
        token["version"] = "1.0";
        token["data"]["base_secondary_authentication"]["cipher"] = proof.toStdString();
        // Sends back the number of the key entry the proof was made from, so the two belong
        // together.
        token["data"]["base_secondary_authentication"]["seq"] = salt[0].seq;
        token["data"]["file_name"] = "fw.sw";
        token["data"]["file_size"] = Json::Int64(pack.size());
        // The first 1024 bytes go out as numbers from 0 to 255. Without the unsigned cast, a byte
        // of 0xFF would become -1 where char is signed.
        for (int i = 0; i < 1024; ++i)
            token["data"]["upgrade_head"].append(int(static_cast<unsigned char>(pack[size_t(i)])));
        Json::StreamWriterBuilder compact;
        compact["indentation"] = "";
        QVERIFY(c->PostJson(Url(kPlain, plain_, "/API/Maintenance/SystemUpgrade/Token",
                                QByteArray::fromStdString(Json::writeString(compact, token)))));
        Json::Value reply;
        Json::Reader().parse(c->GetResponse().toStdString(), reply);
        const QByteArray upgradeToken = QByteArray::fromStdString(reply["data"]["upgrade_token"].asString());
        // Also covers a reply that did not parse or has no token, since both give an empty string.
        QVERIFY(!upgradeToken.isEmpty());

        const int64_t before = sim_->uploadedBytes(kPlain);
        const QByteArray content = QByteArray::fromStdString(pack);
        QVERIFY(c->Upload(Url(kPlain, plain_, "/API/Maintenance/SystemUpgrade/Upgrade"), upgradeToken, content,
                          content.size(), 16));
        // The device's counter is compared as a difference, so earlier uploads do not matter; it
        // must grow by the full pack size.
        QCOMPARE(sim_->uploadedBytes(kPlain) - before, int64_t(pack.size()));
    }
};

QTEST_GUILESS_MAIN(TestDeviceHttpSim)
#include "tst_devicehttp_sim.moc"
