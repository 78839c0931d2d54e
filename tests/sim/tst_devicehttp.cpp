// The simulated device's HTTP interface, driven with a plain HTTP client: sessions, the key
// exchange (against independently computed known answers), settings that persist, reboots,
// firmware upgrades, faults on demand and the masked request log.
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>
#include <json/json.h>
#include <atomic>
#include <thread>

#include "devsim.h"
#include "internal.h"
#include "simclient.h"
#include "simfarm.h"
#include "simwire.h"
#include "testenv.h"

using namespace simclient;

namespace {

const char* kIp = "127.41.0.10";

// Gives a null value when the file cannot be opened. The caller has to check what it got, since a
// loop over null runs zero times and would pass without comparing anything.
Json::Value LoadVectors()
{
    QFile f(testenv::TestDataDir() + QStringLiteral("/keyexchange_vectors.json"));
    if (!f.open(QIODevice::ReadOnly))
        return Json::Value();
    const QByteArray text = f.readAll();
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errors;
    r->parse(text.constData(), text.constData() + text.size(), &v, &errors);
    return v;
}

// Decodes, although the name does not say which way it goes. The result is raw bytes in a string
// and may hold zero bytes, so its length comes from size() and not from a C string function.
std::string B64(const Json::Value& v) { return tqsdk::Base64Decode(v.asString()); }

} // namespace

// Qt Test runs the private slots one by one, with init and cleanup around each test function and
// each row of its _data table. Each run therefore has a new farm and a new device, and a blocked
// account, a changed password or an unused fault does not carry over to the next.
class TestDeviceHttp : public QObject {
    Q_OBJECT

    std::unique_ptr<testenv::SimFarm> farm;
    // Points into the farm and does not own the simulator: it is valid from init until cleanup
    // destroys the farm.
    devsim::Simulator* sim = nullptr;
    std::string caFile;

    // Logs in as the admin and hands the session back. A failed login only prints a warning, since
    // QCOMPARE returns without a value on failure and so cannot stand in a function that returns a
    // Session. The test then fails at its first request that needs the session.
    Session Open(const std::string& password = "Admin123")
    {
        Session s;
        s.base = std::string("http://") + kIp + ":80";
        const std::string r = Login(s, "admin", password);
        if (r != "success")
            qWarning("login: %s", r.c_str());
        return s;
    }

    // For tests that look at the JSON answer only; the HTTP status is dropped here, and a test
    // that needs it calls Post itself. A null value and an empty object differ: a route that is to
    // get an object without members is passed Json::objectValue.
    Json::Value PostJson(const Session& s, const std::string& path, const Json::Value& body)
    {
        return Post(s, path, body.isNull() ? std::string() : Compact(body)).json(); // null: no body
    }

    // Starts the body of a protected command: the version and a proof of the password, made from
    // keys fetched for this call. The caller adds its own fields under "data". If the keys cannot
    // be fetched the result is null, and fields added to it make an object that carries no proof.
    Json::Value Authorised(const Session& s, const std::string& password = "Admin123")
    {
        KeyMaterial k;
        // Of the two flags, the first is set wherever SecondaryAuth uses the keys afterwards and
        // the second wherever EncPassword does; passwordChange needs both and sets both.
        if (!FetchKeys(s, true, false, &k))
            return Json::Value();
        Json::Value body;
        body["version"] = "1.0";
        body["data"]["base_secondary_authentication"] = SecondaryAuth(k, password);
        return body;
    }

private slots:
    // A failed comparison in here keeps Qt Test from running the test function itself, so the
    // tests may rely on the device being there.
    void init()
    {
        farm = std::make_unique<testenv::SimFarm>("127.41.0.1");
        sim = &farm->sim();
        caFile = farm->WriteCa();
        devsim::DeviceSetup setup;
        setup.ip = kIp;
        // Short, so that reboots hardly slow the tests; the 10 second waits are spent only when
        // something fails. The "never back" row of firmwareUpgrade depends on it too: it waits
        // 1500 ms, five times this, before it takes the device as gone.
        setup.rebootMs = 300;
        // loginOutcomes counts on exactly three. Any other test that logs in wrongly has to stay
        // below three failures in a row, or the account is blocked for the rest of that test.
        setup.rules.lockAfterFailures = 3;
        QCOMPARE(sim->addDevice(setup), std::string(kIp));
    }
    void cleanup() { farm.reset(); }

    void sessionCookieAndTokenAreEnforced()
    {
        Session s = Open();
        QVERIFY(!s.cookie.empty());
        QVERIFY(!s.token.empty());
        QCOMPARE(Post(s, "/API/SystemConfig/User/Get", "").status, 200L);

        // Each copy spoils one part of the session and keeps the other valid, so the status shows
        // which part was refused: 401 for a missing cookie, 403 for a token that is wrong or
        // absent.
        Session noCookie = s;
        noCookie.cookie.clear();
        QCOMPARE(Post(noCookie, "/API/SystemConfig/User/Get", "").status, 401L);
        Session wrongToken = s;
        wrongToken.token = "0123";
        QCOMPARE(Post(wrongToken, "/API/SystemConfig/User/Get", "").status, 403L);
        Session noToken = s;
        noToken.token.clear();
        QCOMPARE(Post(noToken, "/API/SystemConfig/User/Get", "").status, 403L);

        // This has to come after the checks above, as the copies share this one session and would
        // all meet 401 once it has ended.
        QCOMPARE(PostJson(s, "/API/Web/Logout", Json::Value())["result"].asString(), std::string("success"));
        Reply stale = Post(s, "/API/SystemConfig/User/Get", "");
        QCOMPARE(stale.status, 401L);
        QCOMPARE(stale.json()["result"].asString(), std::string("unauthorized"));
        // The device has dropped the session and not merely refused it, and none of the refused
        // requests opened another.
        QCOMPARE(sim->sessionCount(kIp), 0);
    }

    void loginOutcomes()
    {
        Session s;
        s.base = std::string("http://") + kIp + ":80";
        QCOMPARE(Login(s, "admin", "wrong"), std::string("login_failed"));
        QCOMPARE(Login(s, "nobody", "Admin123"), std::string("login_failed"));
        // The success has to clear the count of failures. If the failure with "wrong" still
        // counted, the loop below would reach three at its second try, and its third would be
        // answered "blocked" instead of "login_failed".
        QCOMPARE(Login(s, "admin", "Admin123"), std::string("success"));
        // Three failures in a row block the account, also for the right password.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Login(s, "admin", "bad"), std::string("login_failed"));
        QCOMPARE(Login(s, "admin", "Admin123"), std::string("blocked"));

        // The admin is blocked by now, so the test goes on with another account, which replaces
        // the whole user list.
        sim->update(kIp, [](devsim::DeviceSetup& d) { d.rules.lockAfterFailures = 0; d.users = {{"root", "Root1234"}}; });
        // An empty path and a count of 1: the next login fails in spite of the right password, and
        // the one after it succeeds because the fault is used up.
        sim->addFault(kIp, {devsim::Fault::RefuseLogin, "", 1});
        QCOMPARE(Login(s, "root", "Root1234"), std::string("login_failed"));
        QCOMPARE(Login(s, "root", "Root1234"), std::string("success"));
        // The password is still the right one, so the answer comes from the missing activation
        // alone.
        sim->update(kIp, [](devsim::DeviceSetup& d) { d.activated = false; });
        QCOMPARE(Login(s, "root", "Root1234"), std::string("not_activated"));
    }

    // Calls the key functions directly with stored inputs and outputs and sends no request. An
    // error made in the same way by the client and the device would go unseen in the other tests,
    // but not here.
    void keyExchangeKnownAnswers()
    {
        const Json::Value v = LoadVectors();
        // Also catches a vector file that could not be opened: null is no array, so the test stops
        // here rather than skip the loop.
        QVERIFY(v["pbkdf2"].isArray() && v["pbkdf2"].size() == 3);
        for (const auto& c : v["pbkdf2"]) {
            const std::string salt = B64(c["salt"]);
            // The password is hashed as Latin-1, which matters beyond ASCII: "é" is the two bytes
            // C3 A9 in UTF-8 but the single byte E9 in Latin-1, and the two give different keys.
            // The derived key is as long as the salt, so a 16-byte salt gives 16 bytes.
            const std::string derived = tqsdk::Pbkdf2Sha256(devsim::Utf8ToLatin1(c["password"].asString()), salt,
                                                            c["iter"].asInt(), salt.size());
            QCOMPARE(tqsdk::Base64Encode(derived), c["cipher"].asString());
        }
        const Json::Value& x = v["x25519"];
        const std::string priv = B64(x["device_private"]);
        // OpenSSL returns null unless the private key has the 32 bytes of X25519, so the key is
        // checked before anything uses it.
        devsim::EvpKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                                         reinterpret_cast<const unsigned char*>(priv.data()), priv.size()));
        QVERIFY(key);
        auto plain = devsim::DecryptPassword(key.get(), B64(x["client_public"]), B64(x["blob"]));
        QVERIFY(plain.has_value());
        QCOMPARE(*plain, x["password"].asString());
        // An IV derived from "expand iv" alone is not the device's IV.
        QVERIFY(!devsim::DecryptPassword(key.get(), B64(x["client_public"]), B64(x["blob_iv_from_expand_iv_alone"])));
        // One flipped bit must yield no password at all. Decryption without an authentication
        // check would hand back a wrong password here instead of a refusal.
        std::string tampered = B64(x["blob"]);
        tampered[0] ^= 1;
        QVERIFY(!devsim::DecryptPassword(key.get(), B64(x["client_public"]), tampered));
        // Here substr works on the decoded bytes, so the public key is one byte too short and must
        // be refused before any key agreement.
        QVERIFY(!devsim::DecryptPassword(key.get(), B64(x["client_public"]).substr(1), B64(x["blob"])));
    }

    void keyMaterialReply()
    {
        Session s = Open();
        Json::Value body;
        body["data"]["type"].append("base_salt");
        body["data"]["type"].append("base_x_public");
        Json::Value r = PostJson(s, "/API/Maintenance/TransKey/Get", body);
        QCOMPARE(r["result"].asString(), std::string("success"));
        const Json::Value& list = r["data"]["Key_lists"];
        // The list follows the order of the request: the salt first, the public key second. The
        // checks below go by position.
        QCOMPARE(list.size(), 2u);
        QCOMPARE(tqsdk::Base64Decode(list[0]["key"].asString()).size(), size_t(16));
        QCOMPARE(list[0]["iter"].asInt(), 1000);
        // The text of this key has one character in front of the Base64, which has to go before
        // decoding. What is left is the 32 bytes of a raw X25519 public key.
        QCOMPARE(tqsdk::Base64Decode(list[1]["key"].asString().substr(1)).size(), size_t(32));
        // A proof refers to its key by this number, so two keys of one reply must not share it.
        QVERIFY(list[0]["seq"].asInt() != list[1]["seq"].asInt());
        Json::Value bad;
        bad["data"]["type"].append("something");
        QCOMPARE(PostJson(s, "/API/Maintenance/TransKey/Get", bad)["result"].asString(), std::string("invalid_param"));
    }

    void secondaryAuthentication()
    {
        Session s = Open();
        // A wrong proof, a proof of another password and a reused key are refused.
        KeyMaterial k;
        QVERIFY(FetchKeys(s, true, false, &k));
        Json::Value body;
        body["version"] = "1.0";
        body["data"]["base_secondary_authentication"] = SecondaryAuth(k, "Admin124");
        // The same body with the wrong proof passes on this route. The refusal that follows is
        // therefore about the proof, and not about the session or the form of the body.
        QCOMPARE(PostJson(s, "/API/Maintenance/DeveloperMode/Get", body)["result"].asString(), std::string("success"));
        QCOMPARE(PostJson(s, "/API/Maintenance/DeviceReboot/Set", body)["result"].asString(),
                 std::string("secondary_authentication_failed"));
        body = Authorised(s);
        // Read before the command is sent. The device is still up right after the reply, so
        // waiting for isUp alone could succeed before the reboot has even begun; a count that has
        // grown shows that the device really went down.
        const int downs = sim->downCount(kIp);
        QCOMPARE(PostJson(s, "/API/Maintenance/DeviceReboot/Set", body)["result"].asString(), std::string("success"));
        // The reboot takes the device away, then brings it back without sessions.
        QVERIFY(testenv::WaitFor([&] { return sim->downCount(kIp) > downs; }, 10000));
        // Must reach the device while it is away, which lasts the 300 ms set in init. A transfer
        // that fails has no HTTP status, so ok is what counts.
        QVERIFY(!Post(s, "/API/SystemConfig/User/Get", "").ok);
        QVERIFY(testenv::WaitFor([&] { return sim->isUp(kIp); }, 10000));
        QCOMPARE(Post(s, "/API/SystemConfig/User/Get", "").status, 401L);
        // A new and valid session, so that the next refusal can only come from the old proof in
        // the body.
        Session again = Open();
        QCOMPARE(PostJson(again, "/API/Maintenance/DeviceReboot/Set", body)["result"].asString(),
                 std::string("secondary_authentication_failed")); // the old seq died with the old session
    }

    // The accepted info text is "expand key" and "expand iv" run together. The other rows each
    // spoil one thing, and the result tells how far the device got: the IV and the tag fail in
    // decryption, while the short password is decrypted and then fails the rules.
    void passwordChange_data()
    {
        QTest::addColumn<QString>("ivInfo");
        QTest::addColumn<bool>("tamper");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("result");
        QTest::newRow("accepted") << "expand keyexpand iv" << false << "Better#2024" << "success";
        QTest::newRow("IV from expand iv alone") << "expand iv" << false << "Better#2024" << "decrypt_failed";
        QTest::newRow("tag changed") << "expand keyexpand iv" << true << "Better#2024" << "decrypt_failed";
        // Three characters, where the account rules ask for at least 8 (see slowReply).
        QTest::newRow("too short for the rules") << "expand keyexpand iv" << false << "Ab1" << "rule_not_met";
    }
    void passwordChange()
    {
        QFETCH(QString, ivInfo);
        QFETCH(bool, tamper);
        QFETCH(QString, password);
        QFETCH(QString, result);
        Session s = Open();
        // The admin's entry is read first and sent back whole with only the encrypted password
        // added, so the request does not alter the user's other fields.
        Json::Value admin = PostJson(s, "/API/SystemConfig/User/Get", Json::Value())["data"]["user_info"]["ADMIN"];
        QCOMPARE(admin["username"].asString(), std::string("admin"));
        KeyMaterial k;
        // One fetch supplies both parts of the request: the salt for the proof of the old password
        // and the public key for encrypting the new one.
        QVERIFY(FetchKeys(s, true, true, &k));
        Json::Value body;
        body["version"] = "1.0";
        body["data"]["type"] = "SavePassword";
        body["data"]["base_secondary_authentication"] = SecondaryAuth(k, "Admin123");
        admin["base_enc_password"] = EncPassword(k, password.toStdString(), ivInfo.toStdString(), tamper);
        body["data"]["user_info"]["ADMIN"] = admin;
        QCOMPARE(PostJson(s, "/API/SystemConfig/User/Set", body)["result"].asString(), result.toStdString());
        // A refusal has to leave the old password in force. This is checked twice, in the device's
        // stored setup and by a login.
        const bool changed = result == "success";
        QCOMPARE(sim->device(kIp).users.front().password, changed ? password.toStdString() : std::string("Admin123"));
        // Starts without cookie and token, so the login rests on the password alone and not on the
        // session that made the change.
        Session fresh;
        fresh.base = s.base;
        QCOMPARE(Login(fresh, "admin", changed ? password.toStdString() : "Admin123"), std::string("success"));
    }

    void settingsPersist()
    {
        Session s = Open();
        Json::Value stream;
        stream["version"] = "1.0";
        // A reference into the request, so the assignments below fill the message itself. The same
        // goes for o in the OSD part.
        Json::Value& ch = stream["data"]["channel_info"]["CH1"];
        ch["resolution"] = "1280*720";
        ch["fps"] = 15;
        ch["bitrate_mode"] = "UserDefined";
        ch["custom_bitrate"] = 1500;
        ch["bitrate"] = 1024;
        ch["video_encode_type"] = "H265";
        ch["chn_index"] = "CH1";
        QCOMPARE(PostJson(s, "/API/StreamConfig/SubStream/Set", stream)["result"].asString(), std::string("success"));
        Json::Value get = PostJson(s, "/API/StreamConfig/SubStream/Get", Json::Value(Json::objectValue));
        const Json::Value& got = get["data"]["channel_info"]["CH1"];
        QCOMPARE(got["resolution"].asString(), std::string("1280*720"));
        QCOMPARE(got["fps"].asInt(), 15);
        QCOMPARE(got["video_encode_type"].asString(), std::string("H265"));
        QCOMPARE(got["custom_bitrate"].asInt(), 1500);
        // The main stream has to keep its own resolution: a device that stored both streams in one
        // place would answer 1280*720 here.
        QCOMPARE(PostJson(s, "/API/StreamConfig/MainStream/Get", Json::Value(Json::objectValue))["data"]["channel_info"]["CH1"]["resolution"].asString(),
                 std::string("1920*1080"));

        Json::Value osd;
        osd["version"] = "1.0";
        Json::Value& o = osd["data"]["channel_info"]["CH1"];
        // The four positions are all different (10, 20, 30, 40), so a device that mixed up x and
        // y, or the name and the clock, would return a number that does not match.
        o["name"]["text"] = "Gate";
        o["name"]["pos"]["x"] = 10;
        o["name"]["pos"]["y"] = 20;
        o["datetime"]["pos"]["x"] = 30;
        o["datetime"]["pos"]["y"] = 40;
        QCOMPARE(PostJson(s, "/API/ChannelConfig/OSD/Set", osd)["result"].asString(), std::string("success"));
        Json::Value q;
        q["channel"].append("CH1");
        q["version"] = "1.0";
        const Json::Value og = PostJson(s, "/API/ChannelConfig/OSD/Get", q)["data"]["channel_info"]["CH1"];
        QCOMPARE(og["name"]["text"].asString(), std::string("Gate"));
        QCOMPARE(og["name"]["pos"]["y"].asInt(), 20);
        QCOMPARE(og["datetime"]["pos"]["x"].asInt(), 30);

        Json::Value dt;
        dt["version"] = "1.0";
        // Read as DD/MM/YYYY this is 1 March. A device that swapped day and month on the way would
        // answer 03/01/2026.
        dt["data"]["date"] = "01/03/2026";
        dt["data"]["time"] = "07:08:09";
        dt["data"]["time_zone"] = "GMT+8:00";
        dt["data"]["date_format"] = "DD/MM/YYYY";
        dt["data"]["time_format"] = 24;
        dt["data"]["synchronize_computer_time"] = true;
        QCOMPARE(PostJson(s, "/API/SystemConfig/DateTime/Set", dt)["result"].asString(), std::string("success"));
        const Json::Value dg = PostJson(s, "/API/SystemConfig/DateTime/Get", Json::Value())["data"];
        QCOMPARE(dg["date"].asString(), std::string("01/03/2026"));
        QCOMPARE(dg["time_zone"].asString(), std::string("GMT+8:00"));

        Json::Value reset = Authorised(s);
        // Asks for the channel settings to be reset and the network to be left alone, which keeps
        // the device at its address for the rest of the test.
        reset["data"]["channel"] = true;
        reset["data"]["network"] = false;
        reset["data"]["except_network_param"] = true;
        const int downs = sim->downCount(kIp);
        QCOMPARE(PostJson(s, "/API/Maintenance/Reset/Set", reset)["result"].asString(), std::string("success"));
        QVERIFY(testenv::WaitFor([&] { return sim->downCount(kIp) > downs; }, 10000));
        // Compared with a newly constructed OsdConfig and not with a fixed text, so the check
        // still holds if the default name changes. "Gate" was stored above, so the name must
        // really have been put back.
        QCOMPARE(sim->device(kIp).osd.name, devsim::OsdConfig().name);
    }

    void resetRangeAndFactoryTypes()
    {
        Session s = Open();
        Json::Value r = PostJson(s, "/API/Maintenance/Reset/Range", Json::Value());
        QVERIFY(r["data"].isMember("channel") && r["data"].isMember("except_network_param"));
        // A device with no factory types leaves the member out altogether instead of sending an
        // empty list.
        QVERIFY(!r["data"].isMember("factory_type"));
        sim->update(kIp, [](devsim::DeviceSetup& d) {
            d.resetItems = {"channel", "system"};
            d.factoryTypes = {"restore_to_inactive", "factory_defaults"};
        });
        r = PostJson(s, "/API/Maintenance/Reset/Range", Json::Value());
        // The two reset items given above and factory_type make three; an item that the device was
        // not given would raise the count.
        QCOMPARE(r["data"].getMemberNames().size(), size_t(3));
        QCOMPARE(r["data"]["factory_type"]["items"][1].asString(), std::string("factory_defaults"));
        Json::Value reset = Authorised(s);
        reset["data"]["factory_type"] = "unknown_type";
        QCOMPARE(PostJson(s, "/API/Maintenance/Reset/Set", reset)["result"].asString(), std::string("invalid_param"));
        // A proof from new keys, so that the second request does not depend on what the refused
        // one did to the first.
        reset = Authorised(s);
        reset["data"]["factory_type"] = "restore_to_inactive";
        QCOMPARE(PostJson(s, "/API/Maintenance/Reset/Set", reset)["result"].asString(), std::string("success"));
        // Read straight after the reply without waiting for a reboot: the device must be inactive
        // by the time it reports success.
        QVERIFY(!sim->device(kIp).activated);
    }

    void configurationBackup()
    {
        Session s = Open();
        Json::Value get = PostJson(s, "/API/Maintenance/ParamManagement/Get", Authorised(s));
        // The configuration a new device starts with; no test step has set it. It travels as
        // Base64 in "param".
        QCOMPARE(tqsdk::Base64Decode(get["data"]["param"].asString()), std::string("{\"config\":1}"));
        // The second proof form: the login password sent encrypted.
        KeyMaterial k;
        QVERIFY(FetchKeys(s, false, true, &k));
        Json::Value set;
        // This request carries no base_secondary_authentication, so the encrypted password is its
        // only proof.
        set["data"]["base_enc_password"] = EncPassword(k, "Admin123");
        set["data"]["param"] = tqsdk::Base64Encode("{\"config\":2}");
        QCOMPARE(PostJson(s, "/API/Maintenance/ParamManagement/Set", set)["result"].asString(), std::string("success"));
        QCOMPARE(sim->device(kIp).config, std::string("{\"config\":2}"));
        // New keys for the second try, so that the refusal comes from the wrong password and not
        // from a key used before.
        QVERIFY(FetchKeys(s, false, true, &k));
        set["data"]["base_enc_password"] = EncPassword(k, "Admin124");
        QCOMPARE(PostJson(s, "/API/Maintenance/ParamManagement/Set", set)["result"].asString(),
                 std::string("secondary_authentication_failed"));
    }

    void identityNeedsDigest()
    {
        Session s = Open();
        Json::Value body;
        body["version"] = "1.0";
        body["data"]["device_name"] = "Lobby";
        // The session is valid and the answer is still 401: being logged in is not enough for this
        // route, which wants HTTP digest credentials as well.
        Reply r = Post(s, "/API/Maintenance/Customfactory/Set", Compact(body));
        QCOMPARE(r.status, 401L);
        // A position of 0 means that the header begins with the scheme name, not merely that the
        // word occurs somewhere in it.
        QVERIFY(r.wwwAuthenticate.find("Digest") == 0);
        // The credentials come first: a body that is no JSON meets the challenge, not a 400.
        r = Post(s, "/API/Maintenance/Customfactory/Set", "{not json");
        QCOMPARE(r.status, 401L);
        QVERIFY(r.wwwAuthenticate.find("Digest") == 0);
        s.digestUser = "admin";
        s.digestPassword = "wrong";
        QCOMPARE(Post(s, "/API/Maintenance/Customfactory/Set", Compact(body)).status, 401L);
        s.digestPassword = "Admin123";
        r = Post(s, "/API/Maintenance/Customfactory/Set", Compact(body));
        QCOMPARE(r.status, 200L);
        QCOMPARE(sim->device(kIp).name, std::string("Lobby"));
        // Each of many logins (more than the nonces the device keeps) is let in on its answer
        // to the challenge: no nonce it has just handed out is called stale.
        int refused = 0;
        for (int i = 0; i < 200; ++i) {
            r = Post(s, "/API/Maintenance/Customfactory/Set", Compact(body));
            // Adds 1 for each login that goes wrong. Two answers are the normal course, the
            // challenge and then the reply to the credentials; a third would mean that the device
            // challenged again over a nonce it had just issued.
            refused += r.status != 200 || r.answers != 2;
        }
        QCOMPARE(refused, 0);
    }

    // The name and type a device refuses: nothing named, a value that is no text, empty,
    // longer than its 31-byte field or with a control character. A refusal changes neither.
    void identityRefusals_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("taken");
        QTest::newRow("name and type") << R"({"device_name":"Hall","device_type":"TQ-X"})" << true;
        // "Hall", the 26 letters and one digit make 31 bytes, the longest name that fits; the next
        // row has 26 letters and six digits, one byte too many.
        QTest::newRow("31 bytes") << R"({"device_name":"Hallabcdefghijklmnopqrstuvwxyz0"})" << true;
        QTest::newRow("32 bytes") << R"({"device_name":"abcdefghijklmnopqrstuvwxyz012345"})" << false;
        QTest::newRow("nothing named") << R"({})" << false;
        QTest::newRow("data not an object") << R"("Hall")" << false;
        QTest::newRow("name a number") << R"({"device_name":7})" << false;
        // A good name beside a bad type: the name must not be stored before the type has been
        // checked. The check on the name after the refusal shows this.
        QTest::newRow("type null") << R"({"device_name":"Hall","device_type":null})" << false;
        QTest::newRow("empty type") << R"({"device_type":""})" << false;
        // The raw string keeps the backslash and the n as two characters, so the JSON is valid and
        // the line break appears only when the device parses it.
        QTest::newRow("control character") << R"({"device_name":"Ha\nll"})" << false;
    }
    void identityRefusals()
    {
        QFETCH(QString, data);
        QFETCH(bool, taken);
        sim->update(kIp, [](devsim::DeviceSetup& d) {
            d.name = "Before";
            d.model = "IPC-TQ200";
        });
        Session s = Open();
        s.digestUser = "admin";
        s.digestPassword = "Admin123";
        // The row's text is pasted in as it stands and not built with Json::Value, so "data" can
        // be anything, even a plain string.
        const std::string body = R"({"data":)" + data.toStdString() + R"(,"version":"1.0"})";
        const Json::Value r = Post(s, "/API/Maintenance/Customfactory/Set", body).json();
        QCOMPARE(r["result"].asString(), std::string(taken ? "success" : "invalid_param"));
        const devsim::DeviceSetup after = sim->device(kIp);
        // Both accepted names begin with "Hall" and the name set above begins with "Befo", so the
        // first four characters are enough to tell which one the device holds.
        QCOMPARE(after.name.substr(0, 4), std::string(taken ? "Hall" : "Befo"));
        if (!taken)
            QCOMPARE(after.model, std::string("IPC-TQ200"));
    }

    // A configuration the device refuses keeps the one it has: "param" that is no text,
    // not Base64, empty, or more than the device holds.
    void configurationRefusals_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("param a number") << 0;
        QTest::newRow("param missing") << 1;
        QTest::newRow("not Base64") << 2;
        QTest::newRow("empty") << 3;
        QTest::newRow("larger than the device holds") << 4;
    }
    void configurationRefusals()
    {
        QFETCH(int, kind);
        sim->update(kIp, [](devsim::DeviceSetup& d) { d.config = "{\"config\":1}"; });
        Session s = Open();
        // The proof is valid in every row, so the refusal is about "param" alone.
        Json::Value set = Authorised(s);
        switch (kind) {
        case 0: set["data"]["param"] = 12; break;
        case 1: break;
        case 2: set["data"]["param"] = "not base64!"; break;
        case 3: set["data"]["param"] = ""; break;
        // One byte more than 384 * 1024. Those 393216 bytes would fill exactly 524288 Base64
        // characters, and the extra byte starts another group of four.
        case 4: set["data"]["param"] = tqsdk::Base64Encode(std::string(393217, 'x')); break;
        }
        QCOMPARE(PostJson(s, "/API/Maintenance/ParamManagement/Set", set)["result"].asString(),
                 std::string("invalid_param"));
        QCOMPARE(sim->device(kIp).config, std::string("{\"config\":1}"));
    }

    // Status 0 stands for a transfer that ended without any HTTP answer. The rows with status 200
    // are the ones a client gets wrong if it looks at the status only: the transfer is fine, but
    // no JSON object can be read from the reply.
    void faults_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<long>("status");
        QTest::addColumn<bool>("transferOk");
        QTest::addColumn<bool>("json");
        QTest::newRow("HTTP 500") << int(devsim::Fault::Http500) << 500L << true << true;
        QTest::newRow("malformed JSON") << int(devsim::Fault::MalformedJson) << 200L << true << false;
        QTest::newRow("wrong content type") << int(devsim::Fault::WrongContentType) << 200L << true << false;
        QTest::newRow("closed") << int(devsim::Fault::Close) << 0L << false << false;
        QTest::newRow("never answered") << int(devsim::Fault::Timeout) << 0L << false << false;
    }
    void faults()
    {
        QFETCH(int, fault);
        QFETCH(long, status);
        QFETCH(bool, transferOk);
        QFETCH(bool, json);
        Session s = Open();
        // Bounds the row that is never answered. It is set after Open, so the login keeps the
        // normal timeout.
        s.timeoutMs = 800;
        sim->addFault(kIp, {devsim::Fault(fault), "/API/SystemConfig/User/Get", 1});
        Reply r = Post(s, "/API/SystemConfig/User/Get", "");
        QCOMPARE(r.ok, transferOk);
        QCOMPARE(r.status, status);
        QCOMPARE(r.json().isObject(), json);
        // Only that path, only once.
        QCOMPARE(Post(s, "/API/SystemConfig/User/Get", "").json()["result"].asString(), std::string("success"));
    }

    void slowReply()
    {
        Session s = Open();
        // The last number is the delay in milliseconds. The check below asks for 380 and not 400,
        // which leaves room for coarse timers, and sets no upper limit, so a busy machine does not
        // fail it.
        sim->addFault(kIp, {devsim::Fault::Slow, "/API/AccountRules/Get", 1, 400});
        QElapsedTimer t;
        t.start();
        Reply r = Post(s, "/API/AccountRules/Get", "");
        QVERIFY(t.elapsed() >= 380);
        QCOMPARE(r.json()["data"]["password"]["min_length"].asInt(), 8);
    }

    // The hostile answers on any path: a drip arrives whole, each body byte on its own; a large
    // answer is still the route's answer, padded to the size asked for; endless headers
    // never reach their end, however much of them is read.
    void drippedReply()
    {
        Session s = Open();
        sim->addFault(kIp, {devsim::Fault::Drip, "/API/AccountRules/Get", 1, 5});
        QElapsedTimer t;
        t.start();
        Reply r = Post(s, "/API/AccountRules/Get", "");
        QVERIFY(r.ok);
        QCOMPARE(r.json()["data"]["password"]["min_length"].asInt(), 8);
        // The body's bytes each at least 5 ms after the one before: a lower bound only.
        QVERIFY(t.elapsed() >= qint64(5 * (r.body.size() - 1)));
    }

    void largeReply()
    {
        Session s = Open();
        sim->addFault(kIp, {devsim::Fault::LargeReply, "/API/AccountRules/Get", 1, 1 << 20});
        Reply r = Post(s, "/API/AccountRules/Get", "");
        QCOMPARE(r.status, 200L);
        // Between 1048561 and 1048576 bytes: not over the size asked for, and less than 16 bytes
        // under it.
        QVERIFY(r.body.size() <= size_t(1 << 20) && r.body.size() > size_t((1 << 20) - 16));
        const Json::Value v = r.json();
        QCOMPARE(v["result"].asString(), std::string("success"));
        QCOMPARE(v["data"]["password"]["min_length"].asInt(), 8);
        // For a JSON string size() is 0 in JsonCpp; it counts the elements of an array or object.
        // So the padding has to be a container with many elements, which is heavier to parse than
        // one long string.
        QVERIFY(v["pad"].size() > 100000);
    }

    // Header lines, or one header line, that never end: the head's blank line never comes.
    void endlessHeaders_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("oneLine");
        QTest::newRow("lines") << int(devsim::Fault::EndlessHeaders) << false;
        QTest::newRow("one line") << int(devsim::Fault::EndlessHeaderLine) << true;
    }
    void endlessHeaders()
    {
        QFETCH(int, fault);
        QFETCH(bool, oneLine);
        sim->addFault(kIp, {devsim::Fault(fault), "/API/AccountRules/Get", 1});
        // A bare socket, because an HTTP client would wait for the end of the headers and show
        // nothing of what has arrived.
        QTcpSocket socket;
        socket.connectToHost(QString::fromLatin1(kIp), 80);
        QVERIFY(socket.waitForConnected(10000));
        socket.write("POST /API/AccountRules/Get HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
        QByteArray got;
        // Ends once 1 MiB has been read, or when no data comes for 10 seconds; in the second case
        // the size check below fails.
        while (got.size() < 1024 * 1024 && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(10000)))
            got += socket.readAll();
        QVERIFY(got.size() >= 1024 * 1024);
        QVERIFY(got.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(!got.contains("\r\n\r\n"));
        // Tells the two faults apart by counting line ends: the single endless line allows for a
        // few ordinary header lines before it, while endless lines pass 8 long before 1 MiB.
        QCOMPARE(got.count('\n') < 8, oneLine);
    }

    void firmwareUpgrade_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<bool>("comesBack");
        QTest::addColumn<QString>("version");
        QTest::newRow("new version") << -1 << true << true << "V2.0.0.7";
        QTest::newRow("cut mid-upload") << int(devsim::Fault::CloseMidUpload) << false << true << "V1.0.0.1";
        QTest::newRow("old version") << int(devsim::Fault::ComeBackOldVersion) << true << true << "V1.0.0.1";
        QTest::newRow("never back") << int(devsim::Fault::NeverComeBack) << true << false << "V1.0.0.1";
    }
    void firmwareUpgrade()
    {
        QFETCH(int, fault);
        QFETCH(bool, uploaded);
        QFETCH(bool, comesBack);
        QFETCH(QString, version);
        // NeverComeBack concerns the reboot and not a request, so it gets no path. The other
        // faults are tied to the upload route, which sees two requests in this test, first the one
        // with the wrong token and then the real one; the count is -1 here where the other tests
        // give 1.
        if (fault >= 0)
            sim->addFault(kIp, {devsim::Fault(fault), fault == int(devsim::Fault::NeverComeBack) ? "" : "/API/Maintenance/SystemUpgrade/Upgrade", -1, 100000});
        const std::string pack = devsim::MakeFirmwarePack("IPC-TQ200", "V2.0.0.7", 600000);
        Session s = Open();
        Json::Value token = Authorised(s);
        token["data"]["file_name"] = "cam_v2.sw";
        token["data"]["file_size"] = Json::Int64(pack.size());
        // The first 1024 bytes go along as a list of numbers. The cast keeps them within 0 to 255:
        // where char is signed, a byte FF would otherwise be sent as -1.
        for (int i = 0; i < 1024; ++i)
            token["data"]["upgrade_head"].append(int(static_cast<unsigned char>(pack[size_t(i)])));
        Json::Value reply = PostJson(s, "/API/Maintenance/SystemUpgrade/Token", token);
        QCOMPARE(reply["result"].asString(), std::string("success"));
        const std::string upgradeToken = reply["data"]["upgrade_token"].asString();
        QVERIFY(!upgradeToken.empty());
        // A wrong token is refused with 403 and must not use up the real one, which is sent next.
        QCOMPARE(Post(s, "/API/Maintenance/SystemUpgrade/Upgrade", pack, {"X-Upgrade-Token: wrong"}).status, 403L);
        const int downs = sim->downCount(kIp);
        Reply up = Post(s, "/API/Maintenance/SystemUpgrade/Upgrade", pack, {"X-Upgrade-Token: " + upgradeToken});
        QCOMPARE(up.ok && up.status == 200, uploaded);
        // An upload that went through has to be counted to the last byte; one that was cut has to
        // fall short.
        if (uploaded)
            QCOMPARE(sim->uploadedBytes(kIp), int64_t(pack.size()));
        else
            QVERIFY(sim->uploadedBytes(kIp) < int64_t(pack.size()));
        if (uploaded) {
            QVERIFY(testenv::WaitFor([&] { return sim->downCount(kIp) > downs; }, 10000));
            // Back within its 300 ms, or (never back) still away well after that.
            QCOMPARE(testenv::WaitFor([&] { return sim->isUp(kIp); }, comesBack ? 10000 : 1500), comesBack);
        }
        QCOMPARE(sim->device(kIp).software, version.toStdString());
    }

    // A program the process starts while a device runs (a benchmark's curl) does not keep the
    // device's sockets: the device listens again after a reboot, on its web port and its
    // media port, while that program still runs.
    void rebootWhileAProgramRuns()
    {
        // On Unix a child process inherits each descriptor that is not marked close-on-exec. A
        // child that held a listening socket would keep the port in use, and the device could not
        // bind it again. The device is already running at this point, so its sockets exist when
        // the child starts.
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        const int downs = sim->downCount(kIp);
        sim->reboot(kIp);
        QVERIFY(testenv::WaitFor([&] { return sim->downCount(kIp) > downs; }, 10000));
        QVERIFY(testenv::WaitFor([&] { return sim->isUp(kIp); }, 10000));
        Session s;
        s.base = std::string("http://") + kIp + ":80";
        QCOMPARE(Login(s, "admin", "Admin123"), std::string("success"));
        // The login has covered the web port. For the media port a completed connection is proof
        // enough that something listens, so nothing is sent.
        QTcpSocket media;
        media.connectToHost(QString::fromLatin1(kIp), 9000);
        QVERIFY(media.waitForConnected(5000));
        child.kill();
        child.waitForFinished();
    }

    // The device takes only the pack it was shown: a body whose header differs from the
    // announced one, or whose content does not match the header's digest, is refused whole
    // and the device stays as it is.
    void uploadMustBeTheAnnouncedPack_data()
    {
        // The offset of the byte to change. 41 lies in the first 1024 bytes, which the token
        // request announces, and 5000 lies beyond them, so only the digest can reveal it. -1
        // stands for the last byte, which a digest that stopped short would miss.
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("result");
        QTest::newRow("header changed") << 41 << "file_header_mismatch";
        QTest::newRow("content changed") << 5000 << "file_checksum_error";
        QTest::newRow("last byte changed") << -1 << "file_checksum_error";
    }
    void uploadMustBeTheAnnouncedPack()
    {
        QFETCH(int, at);
        QFETCH(QString, result);
        // The device accepts "*" as the model, whereas upgradeTokenChecksThePack shows that a
        // different model name is refused.
        const std::string pack = devsim::MakeFirmwarePack("*", "V3.0.0.1", 20000);
        std::string sent = pack;
        // XOR with a value other than zero changes the byte whatever it was, and the length stays
        // the same, so the refusal cannot come from the size.
        sent[at < 0 ? sent.size() - 1 : size_t(at)] ^= 0x5A;
        Session s = Open();
        Json::Value token = Authorised(s);
        token["data"]["file_name"] = "cam_v3.sw";
        token["data"]["file_size"] = Json::Int64(pack.size());
        for (int i = 0; i < 1024; ++i)
            token["data"]["upgrade_head"].append(int(static_cast<unsigned char>(pack[size_t(i)])));
        Json::Value reply = PostJson(s, "/API/Maintenance/SystemUpgrade/Token", token);
        QCOMPARE(reply["result"].asString(), std::string("success"));
        const std::string upgradeToken = reply["data"]["upgrade_token"].asString();
        const std::string before = sim->device(kIp).software;
        Reply up = Post(s, "/API/Maintenance/SystemUpgrade/Upgrade", sent, {"X-Upgrade-Token: " + upgradeToken});
        QCOMPARE(up.status, 400L);
        QVERIFY(up.body.find(result.toStdString()) != std::string::npos);
        // Leaves time for a reboot to begin if the device wrongly started one. It would then be
        // away for 300 ms, and the check that follows would find it down.
        QTest::qWait(200);
        QVERIFY(sim->isUp(kIp));
        QCOMPARE(sim->device(kIp).software, before);
    }

    // Both packs are refused when the token is asked for, from the 1024 header bytes alone and
    // before any upload.
    void upgradeTokenChecksThePack()
    {
        Session s = Open();
        // The loop below reads 1024 bytes, so the pack has to be at least that long even though
        // only 10 is asked for here.
        const std::string pack = devsim::MakeFirmwarePack("NVR-X", "V9", 10);
        Json::Value token = Authorised(s);
        token["data"]["file_name"] = "nvr.sw";
        token["data"]["file_size"] = Json::Int64(pack.size());
        for (int i = 0; i < 1024; ++i)
            token["data"]["upgrade_head"].append(int(static_cast<unsigned char>(pack[size_t(i)])));
        QCOMPARE(PostJson(s, "/API/Maintenance/SystemUpgrade/Token", token)["result"].asString(), std::string("model_mismatch"));
        token = Authorised(s);
        token["data"]["file_name"] = "junk.bin";
        token["data"]["file_size"] = 2048;
        // A header of zeros only: it is refused as no firmware file at all, which is a different
        // answer from a proper pack for another model.
        for (int i = 0; i < 1024; ++i)
            token["data"]["upgrade_head"].append(0);
        QCOMPARE(PostJson(s, "/API/Maintenance/SystemUpgrade/Token", token)["result"].asString(), std::string("invalid_file"));
    }

    void firstLoginProbe()
    {
        if (!sim->port80Bound(kIp))
            QSKIP("port 80 cannot be bound here; the first-login probe needs it");
        Session s;
        s.base = std::string("http://") + kIp;
        Reply r = Post(s, "/new-cgi-bin/mediaport.cgi", "", {}, "GET");
        QVERIFY(r.body.find("FirstLoginFlag=0") != std::string::npos);
        sim->update(kIp, [](devsim::DeviceSetup& d) { d.activated = false; });
        r = Post(s, "/new-cgi-bin/mediaport.cgi", "", {}, "GET");
        const size_t at = r.body.find("FirstLoginFlag");
        // Has to come before substr, which throws if the position is npos.
        QVERIFY(at != std::string::npos);
        // 14 characters of name and 2 for "=1" make the 16 compared, so whatever follows the flag
        // does not matter.
        QCOMPARE(r.body.substr(at, 16), std::string("FirstLoginFlag=1"));
    }

    void httpsInterface()
    {
        devsim::DeviceSetup setup;
        setup.ip = "127.41.0.11";
        setup.https = true;
        setup.webPort = 8080;
        setup.httpsPort = 8443;
        QCOMPARE(sim->addDevice(setup), setup.ip);
        Session plain;
        plain.base = "http://127.41.0.11:8080";
        Reply r = Post(plain, "/API/Web/Login/Challenge", "{}");
        // The plain port only redirects. Status 308 tells the client to repeat the request with
        // the same method and body, which matters because the API is used with POST.
        QCOMPARE(r.status, 308L);
        Session tls;
        tls.base = "https://127.41.0.11:8443";
        QVERIFY(Login(tls, "admin", "Admin123") != "success"); // the test CA is not trusted yet
        tls.caFile = caFile;
        QCOMPARE(Login(tls, "admin", "Admin123"), std::string("success"));
        QCOMPARE(Post(tls, "/API/SystemConfig/User/Get", "").status, 200L);
        // The last request was sent over TLS, so the last entry must say so.
        const auto entries = sim->log("127.41.0.11");
        QVERIFY(!entries.empty());
        QCOMPARE(entries.back().scheme, std::string("https"));
    }

    void requestLogMasksSecrets()
    {
        Session s = Open();
        KeyMaterial k;
        QVERIFY(FetchKeys(s, true, true, &k));
        Json::Value body;
        body["version"] = "1.0";
        body["data"]["type"] = "SavePassword";
        body["data"]["base_secondary_authentication"] = SecondaryAuth(k, "Admin123");
        body["data"]["user_info"]["ADMIN"]["base_enc_password"] = EncPassword(k, "Hidden#9876");
        QCOMPARE(PostJson(s, "/API/SystemConfig/User/Set", body)["result"].asString(), std::string("success"));
        // The part after the first "=", since the cookie's name is no secret. Without a "=" the
        // position wraps from npos to 0 and the whole text is taken.
        const std::string cookieValue = s.cookie.substr(s.cookie.find('=') + 1);
        bool sawSet = false;
        for (const auto& e : sim->log(kIp)) {
            // Each secret is looked for in each logged request, the login included, in its body,
            // its reply and its header values. An empty secret would be found at position 0 and
            // fail the check, so it cannot pass unnoticed.
            for (const std::string& secret : {cookieValue, s.token, std::string("Hidden#9876"),
                                              body["data"]["base_secondary_authentication"]["cipher"].asString()}) {
                QVERIFY2(e.body.find(secret) == std::string::npos, e.path.c_str());
                QVERIFY2(e.reply.find(secret) == std::string::npos, e.path.c_str());
                for (const auto& h : e.headers)
                    QVERIFY2(h.second.find(secret) == std::string::npos, h.first.c_str());
            }
            if (e.path == "/API/SystemConfig/User/Set") {
                sawSet = true;
                // The log still records that a cookie and a token came and that the session was
                // valid; only their values are hidden.
                QVERIFY(e.cookieSent && e.tokenSent && e.sessionValid);
                QCOMPARE(e.headers.at("cookie"), std::string("***"));
                // Masking has to leave ordinary fields readable, otherwise a log that blanked
                // everything would pass as well.
                QVERIFY(e.body.find("\"type\":\"SavePassword\"") != std::string::npos);
            }
        }
        // Without this, an empty log would pass, since the loop would have nothing to check.
        QVERIFY(sawSet);
    }

    // Sealed network changes arrive on the discovery thread while requests come in on the
    // event loop: each change is carried out and answered, each request answered and logged
    // under the device's address. (Under the race checker: neither thread touches what the
    // other changes outside the device's lock or its owner's thread.)
    void sealedNetworkChangesBesideRequests()
    {
        constexpr int kChanges = 30;
        sim->update(kIp, [](devsim::DeviceSetup& d) { d.devId = "ID-41"; }); // what a sealed command names
        // Written by the command thread without a lock and read here only after join, which makes
        // that order certain. Only the flag is shared while both sides run, so only it is atomic.
        std::vector<std::string> results;
        std::atomic<bool> done{false};
        std::thread commands([&] {
            for (int i = 0; i < kChanges; ++i) {
                Json::Value p(Json::objectValue);
                p["op"] = "netset";
                p["username"] = "admin";
                p["password"] = "Admin123";
                // With 30 changes the last numbers run from 100 to 129 and from 200 to 229. More
                // than 56 changes would push the second past 255 and no longer give an address.
                p["info"]["wired gateway"] = "127.41.0." + std::to_string(100 + i);
                p["info"]["wired dns1"] = "127.41.0." + std::to_string(200 + i);
                results.push_back(simwire::Sealed(kIp, p, 20000)); // a bound well above a busy machine's
            }
            done = true;
        });
        Session s;
        s.base = std::string("http://") + kIp + ":80";
        int requests = 0, answered = 0;
        while (!done) {
            ++requests;
            answered += Post(s, "/API/SystemConfig/User/Get", "").status == 401 ? 1 : 0; // no session
        }
        // The comparisons come after this because a failed one returns from the test at once, and
        // destroying a thread that has not been joined ends the whole program.
        commands.join();
        QCOMPARE(answered, requests);
        QCOMPARE(results, std::vector<std::string>(kChanges, "success"));
        const devsim::DeviceSetup d = sim->device(kIp);
        QCOMPARE(d.ip, std::string(kIp));
        QCOMPARE(d.gateway, "127.41.0." + std::to_string(100 + kChanges - 1));
        QCOMPARE(d.dns1, "127.41.0." + std::to_string(200 + kChanges - 1));
        int logged = 0, changes = 0;
        for (const auto& e : sim->log(kIp)) {
            logged += e.path == "/API/SystemConfig/User/Get" ? 1 : 0;
            changes += e.path == "command/netset" ? 1 : 0;
        }
        QCOMPARE(logged, requests);
        QCOMPARE(changes, kChanges);
    }
};

// Provides a main with a QCoreApplication only, so the tests need no display. The .moc file
// included after it holds the code generated for the class above, which is needed because a class
// with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDeviceHttp)
#include "tst_devicehttp.moc"
