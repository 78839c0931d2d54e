// The device libraries, and the program's own HTTP client, against answers no well-behaved
// device sends: datagrams, frames and HTTP bodies nested deep, with members of the wrong kind
// or far too long. Nothing may throw or crash; a bad answer is dropped, or fails its one
// operation with that operation's failure outcome, and the libraries keep working afterwards.
#include <QtTest>
#include <json/json.h>

#include <cstring>
#include <fstream>

#include "collect.h"
#include "device/httpclient.h"
#include "devsim.h"
#include "discovery.h"
#include "hostilepeers.h"
#include "jsontext.h"
#include "netpolicy.h"
#include "wsdiscovery.h"
#include "nativeclient.h"

namespace {

const char* kDiscovery = "127.151.0.1";      // the hostile discovery responder
const char* kSimDiscovery = "127.151.1.1";   // the simulator's discovery address
const std::string kNativeBase = "127.151.2.";  // hostile native devices
const std::string kHttpBase = "127.151.3.";    // hostile HTTP devices

std::string Deep(int depth) { return std::string(size_t(depth), '['); }

std::string DeepObjects(int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "{\"a\":";
    return s + "1" + std::string(size_t(depth), '}');
}

std::string Write(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

tqsdk::DeviceAnnouncement GoodDevice(const std::string& ip)
{
    tqsdk::DeviceAnnouncement d;
    d.ip = ip;
    d.mac = "02:00:00:00:01:01";
    d.name = "good";
    d.model = "IPC";
    d.devId = "TQ-good";
    return d;
}

// The probe id of a probe datagram, 0 when it is none.
uint32_t ProbeId(const std::string& datagram)
{
    auto p = tqsdk::DecodeProbe(datagram.data(), datagram.size());
    return p ? p->id : 0;
}

// "$ID" in a template becomes the probe id, so a row can be an announcement of the right probe.
std::string WithId(std::string text, uint32_t id)
{
    const size_t at = text.find("$ID");
    if (at != std::string::npos)
        text.replace(at, 3, std::to_string(id));
    return text;
}

void Wait(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QThread::msleep(10);
}

struct NativeScript {
    std::function<void(Json::Value&)> hello;                 // changes the HELLO head
    Json::Value login;                                       // the login reply head
    std::function<Json::Value(const Json::Value&)> query;    // the query reply head for a request
    std::vector<Json::Value> upgradeNotices;                 // NOTIFY heads after the pack
    std::string exportTail;                                  // the export reply's tail
};

// A native device that runs the script on every connection.
hostile::TcpPeer::Serve NativeDevice(std::shared_ptr<NativeScript> script)
{
    return [script](int fd, const std::atomic<bool>& stop) {
        hostile::NativeDeviceConnection c(fd, stop);
        c.SendHello(script->hello);
        if (!c.TakeStart())
            return;
        while (!stop) {
            tqsdk::native::Message m;
            bool timedOut = true;
            if (!c.Receive(&m, 200)) {
                // Receive gives up quietly on a time-out; a closed connection ends the script.
                char probe;
                timedOut = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN;
                if (!timedOut)
                    return;
                continue;
            }
            const std::string op = m.head["op"].isString() ? m.head["op"].asString() : std::string();
            Json::Value ok(Json::objectValue);
            ok["result"] = 1;
            if (op == "login") {
                c.Reply(m, script->login);
            } else if (op == "query" && script->query) {
                Json::Value head = script->query(m.head);
                c.Reply(m, head, std::string(size_t(head["tail"].isInt() ? head["tail"].asInt() : 0), 'r'));
            } else if (op == "export") {
                c.Reply(m, ok, script->exportTail);
            } else if (op == "upgrade") {
                c.Reply(m, ok);
                int64_t left = m.head["size"].asInt64();
                while (left > 0 && c.Receive(&m))
                    left -= int64_t(m.tail.size());
                for (const auto& n : script->upgradeNotices)
                    c.Notify(n);
            } else {
                c.Reply(m, ok);
            }
        }
    };
}

struct UpgradeLog {
    std::mutex m;
    std::vector<int32_t> codes;
    static void OnProgress(int32_t code, void* param, void* user)
    {
        auto* l = static_cast<UpgradeLog*>(user);
        std::lock_guard<std::mutex> lock(l->m);
        l->codes.push_back(code);
    }
    std::vector<int32_t> Codes()
    {
        std::lock_guard<std::mutex> lock(m);
        return codes;
    }
};

std::string ChallengeBody()
{
    Json::Value v;
    v["result"] = "success";
    v["data"]["salt"] = tqsdk::Base64Encode("salt-bytes");
    v["data"]["nonce"] = tqsdk::Base64Encode("nonce-bytes");
    v["data"]["iter"] = 10;
    v["data"]["seq"] = 1;
    return Write(v);
}

} // namespace

class TestHostileAnswers : public QObject {
    Q_OBJECT

    int nextNative = 1, nextHttp = 1;

private slots:
    void initTestCase()
    {
        qputenv("TQSDK_DISCOVERY_ADDR", kDiscovery);
        qputenv("TQSDK_NATIVE_TIMEOUT_MS", "1500");
        qputenv("TQSDK_HTTP_TIMEOUT_MS", "3000");
        QCOMPARE(TQNetInit(), TQ_OK);
        QCOMPARE(TQOnvifInit(), TQ_OK);
    }
    void cleanupTestCase()
    {
        TQNetRelease();
        TQOnvifRelease();
        tq_wrapper_release();
    }

    // A hostile answer to a search probe, then a good one: the search drops the bad one, reports
    // the good device, and ends once. Both searches run at once: the wrapper's multi-device
    // search and the native range search.
    void searchAnswers_data()
    {
        QTest::addColumn<QByteArray>("bad");
        auto row = [](const char* name, const std::string& text) { QTest::newRow(name) << QByteArray::fromStdString(text); };
        row("a thousand open brackets", Deep(1000));
        row("64 open brackets", Deep(64));
        row("a thousand closed brackets", Deep(1000) + std::string(1000, ']'));
        row("objects nested two thousand deep", DeepObjects(2000));
        row("device nested a thousand deep", R"({"tq":"announce","id":$ID,"device":)" + DeepObjects(1000) + "}");
        row("device is an array", R"({"tq":"announce","id":$ID,"device":[1,2]})");
        row("device is a text", R"({"tq":"announce","id":$ID,"device":"x"})");
        row("id is a text", R"({"tq":"announce","id":"$ID","device":{"ip":"127.151.0.9","mac":"m"}})");
        row("tq is an object", R"({"tq":{"a":1},"id":$ID,"device":{}})");
        row("root is an array", R"([{"tq":"announce"}])");
        row("members of every wrong kind",
            R"({"tq":"announce","id":$ID,"device":{"ip":["127.151.0.9"],"mac":{},"media_port":"80",)"
            R"("channels":4294967296,"type_code":-1,"activated":"yes","production_date":[2024,1,1],)"
            R"("ipv6":{"a":1},"version":1e300,"name":null}})");
        row("empty datagram", "");
        row("NUL bytes", std::string(64, '\0'));
    }
    void searchAnswers()
    {
        QFETCH(QByteArray, bad);
        const std::string good = kDiscovery;
        hostile::UdpResponder responder(kDiscovery, tqsdk::kDiscoveryPort, [&](const std::string& probe) {
            const uint32_t id = ProbeId(probe);
            return std::vector<std::string>{WithId(bad.toStdString(), id),
                                            tqsdk::EncodeAnnouncement(id, GoodDevice(good))};
        });
        QVERIFY(responder.Bound());

        Collector multi, range;
        const int32_t run = tq_start_multi_search(R"({"timeout":800,"delay":0})", Collector::OnText, &multi);
        QVERIFY(run != 0);
        TQPointToPointSearchRequest r{};
        r.onRecord = Collector::OnRecord;
        r.user = &range;
        r.kind = 7;
        std::strcpy(r.startIp, kDiscovery);
        std::strcpy(r.stopIp, kDiscovery);
        QCOMPARE(TQNetSearchDevPoint2Point(&r), TQ_OK);

        QVERIFY(multi.WaitEnd(10000));
        QVERIFY(range.WaitEnd(10000));
        std::lock_guard<std::mutex> a(multi.m);
        std::lock_guard<std::mutex> b(range.m);
        QCOMPARE(multi.ends, 1);
        QCOMPARE(range.ends, 1);
        bool multiFound = false, rangeFound = false;
        for (const auto& t : multi.texts)
            multiFound |= testenv::ParseJson(t)["wired ip"].asString() == good;
        for (const auto& rec : range.records)
            rangeFound |= std::string(rec.ip) == good;
        QVERIFY(multiFound);
        QVERIFY(rangeFound);
    }

    // A flood of answers that never ends, each costly to read: every search still ends with
    // its window, and a stop or a release ends the search's reading at once (its socket closes,
    // which the flooding peer sees as a refused send). Each search reads on while the socket
    // is never empty unless it looks at its deadline and its stop between datagrams.
    void searchEndsUnderEndlessFlood_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("ending");
        QTest::newRow("ONVIF, its window") << "onvif" << "window";
        QTest::newRow("ONVIF, stopped") << "onvif" << "stop";
        QTest::newRow("ONVIF, library released") << "onvif" << "release";
        QTest::newRow("multi-device, its window") << "multi" << "window";
        QTest::newRow("range, its window") << "range" << "window";
    }
    void searchEndsUnderEndlessFlood()
    {
        QFETCH(QString, search);
        QFETCH(QString, ending);
        const bool onvif = search == "onvif";
        // 60,000 bytes that parse to nothing of the search's: an ONVIF answer to another probe,
        // or an announcement of another probe id.
        std::string datagram;
        if (onvif) {
            tqsdk::WsProbeMatch m;
            m.endpoint = "urn:uuid:f100d000-0000-4000-8000-000000000001";
            m.scopes = {"onvif://www.onvif.org/name/" + std::string(60000, 'f')};
            m.xaddrs = {"http://127.151.0.1/onvif/device_service"};
            datagram = tqsdk::WsProbeMatches("uuid:another-probe", m);
        } else {
            tqsdk::DeviceAnnouncement a = GoodDevice(kDiscovery);
            a.name = std::string(60000, 'f');
            datagram = tqsdk::EncodeAnnouncement(1, a);
        }
        hostile::FloodResponder flood(kDiscovery, onvif ? tqsdk::kWsDiscoveryPort : tqsdk::kDiscoveryPort, datagram);
        QVERIFY(flood.Bound());

        Collector c;
        int32_t onvifHandle = 0;
        if (onvif) {
            QCOMPARE(TQOnvifSetSearchTimeout(2, 2, 2), TQ_OK);
            TQSdkSearchRequest req{Collector::OnRecord, &c, 0, {}};
            onvifHandle = TQOnvifSearchDevStart(&req);
            QVERIFY(onvifHandle);
        } else if (search == "multi") {
            QVERIFY(tq_start_multi_search(R"({"timeout":1000,"delay":0})", Collector::OnText, &c) != 0);
        } else {
            TQPointToPointSearchRequest r{};
            r.onRecord = Collector::OnRecord;
            r.user = &c;
            r.kind = 7;
            std::strcpy(r.startIp, kDiscovery);
            std::strcpy(r.stopIp, kDiscovery);
            QCOMPARE(TQNetSearchDevPoint2Point(&r), TQ_OK);
        }
        // Bounds against a search that never ends, far above its window.
        Wait([&] { return flood.Flooding(); }, 30000);
        QVERIFY(flood.Flooding());
        if (ending == "window") {
            QVERIFY(c.WaitEnd(30000));
        } else if (ending == "stop") {
            QCOMPARE(TQOnvifSearchDevStop(&onvifHandle), TQ_OK);
        } else {
            QCOMPARE(TQOnvifRelease(), TQ_OK);
            QCOMPARE(TQOnvifInit(), TQ_OK);
        }
        Wait([&] { return flood.Refused(); }, 30000);
        QVERIFY2(flood.Refused(), "the search still reads the flood");
        std::lock_guard<std::mutex> lock(c.m);
        QCOMPARE(c.ends, ending == "window" ? 1 : 0);
        QCOMPARE(c.records.size() + c.texts.size(), size_t(0));
    }

    // Datagrams that are no probe and no command, sent to the simulator's discovery address and
    // to a device's own address: the devices drop them and still answer a search.
    void junkAtTheDiscoveryAddress()
    {
        devsim::Options o;
        o.discoveryAddress = kSimDiscovery;
        devsim::Simulator sim(o);
        devsim::DeviceSetup setup;
        setup.ip = "127.151.1.10";
        setup.probeOnPort80 = false;
        QCOMPARE(sim.addDevice(setup), setup.ip);

        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        for (const std::string& junk : {Deep(64), Deep(1000), DeepObjects(100),
                                        std::string(R"({"tq":"command","id":[1],"target":{},"peer":1,"iv":[],"data":{}})"),
                                        std::string(R"({"tq":"probe","id":"x","kind":[],"delay":{},"manufactures":{}})")}) {
            for (const std::string& ip : {std::string(kSimDiscovery), setup.ip}) {
                const sockaddr_in to = hostile::Address(ip, tqsdk::kDiscoveryPort);
                ::sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
        }
        ::close(fd);

        // Probes to the discovery address and to the device itself are both still answered.
        Collector viaHub, direct;
        auto search = [](Collector& c, const std::string& ip) {
            TQPointToPointSearchRequest r{};
            r.onRecord = Collector::OnRecord;
            r.user = &c;
            r.kind = 7;
            std::strcpy(r.startIp, ip.c_str());
            std::strcpy(r.stopIp, ip.c_str());
            return TQNetSearchDevPoint2Point(&r);
        };
        QCOMPARE(search(viaHub, kSimDiscovery), TQ_OK);
        QCOMPARE(search(direct, setup.ip), TQ_OK);
        for (Collector* c : {&viaHub, &direct}) {
            QVERIFY(c->WaitEnd(10000));
            std::lock_guard<std::mutex> lock(c->m);
            QCOMPARE(c->records.size(), size_t(1));
            QCOMPARE(std::string(c->records.front().ip), setup.ip);
        }
    }

    // A network change (sealed command without login) whose device answers the probe or the
    // command with something that is not an announcement or a result: the change fails.
    void networkChangeAnswers_data()
    {
        QTest::addColumn<QByteArray>("toProbe");   // empty: a good announcement with its key
        QTest::addColumn<QByteArray>("toCommand");
        QTest::newRow("64 open brackets to the probe") << QByteArray(64, '[') << QByteArray();
        QTest::newRow("a thousand open brackets to the probe") << QByteArray(1000, '[') << QByteArray();
        QTest::newRow("64 open brackets to the command") << QByteArray() << QByteArray(64, '[');
        QTest::newRow("result of wrong kinds")
            << QByteArray() << QByteArray(R"({"tq":"result","id":"1","target":["mac:x"],"result":{"a":"success"}})");
        QTest::newRow("result nested deep") << QByteArray() << QByteArray::fromStdString(DeepObjects(500));
    }
    void networkChangeAnswers()
    {
        QFETCH(QByteArray, toProbe);
        QFETCH(QByteArray, toCommand);
        const std::string ip = "127.151.0.20";
        const tqsdk::X25519Pair key = tqsdk::X25519Generate();
        tqsdk::DeviceAnnouncement device = GoodDevice(ip);
        device.exKey = tqsdk::Base64Encode(key.publicKey);
        std::atomic<int> commands{0};
        hostile::UdpResponder responder(ip, tqsdk::kDiscoveryPort, [&](const std::string& datagram) {
            if (const uint32_t id = ProbeId(datagram))
                return std::vector<std::string>{toProbe.isEmpty() ? tqsdk::EncodeAnnouncement(id, device)
                                                                  : toProbe.toStdString()};
            ++commands;
            return std::vector<std::string>{toCommand.toStdString()};
        });
        QVERIFY(responder.Bound());

        TQNetworkRequest r{};
        std::strcpy(r.tag, "12");
        std::strcpy(r.userName, "admin");
        std::strcpy(r.password, "Admin123");
        const uint8_t current[4] = {127, 151, 0, 20}, next[4] = {127, 151, 0, 21};
        std::memcpy(r.currentIp, current, 4);
        std::memcpy(r.newIp, next, 4);
        std::strcpy(r.mac, device.mac.c_str());
        r.netMode = 2;
        r.apply = 1;
        QCOMPARE(TQNetSetNewDevInfoEx(&r), TQ_FAIL);
        QVERIFY(responder.Received() > 0);
        if (toProbe.isEmpty())
            QVERIFY(commands > 0); // the bad answer came to a command that was sent
    }

    // Native sessions whose device answers the handshake, the login, a query or an upgrade with
    // members of the wrong kind. Each failing answer fails its one call; the library goes on.
    void nativeHandshakeAndLogin_data()
    {
        QTest::addColumn<QString>("hello");   // JSON object merged into the HELLO head
        QTest::addColumn<QString>("login");   // the login reply head
        QTest::addColumn<int>("expected");    // status code; 0: the start itself is refused
        QTest::newRow("HELLO nonce is an array") << R"({"nonce":[1,2]})" << R"({"result":101,"token":"t"})" << 0;
        QTest::newRow("HELLO key is an object") << R"({"key":{"a":"b"}})" << R"({"result":101,"token":"t"})" << 0;
        QTest::newRow("HELLO nonce too short") << R"({"nonce":"AAAA"})" << R"({"result":101,"token":"t"})" << 0;
        QTest::newRow("login token is an object") << "{}" << R"({"result":101,"token":{"a":1}})" << 3;
        QTest::newRow("login token missing") << "{}" << R"({"result":101})" << 3;
        QTest::newRow("login result is a text") << "{}" << R"({"result":"101","token":"t"})" << 3;
        QTest::newRow("login result beyond 32 bits") << "{}" << R"({"result":4294967397,"token":"t"})" << 3;
        QTest::newRow("good login") << "{}" << R"({"result":101,"token":"t"})" << 101;
    }
    void nativeHandshakeAndLogin()
    {
        QFETCH(QString, hello);
        QFETCH(QString, login);
        QFETCH(int, expected);
        auto script = std::make_shared<NativeScript>();
        const Json::Value helloChange = testenv::ParseJson(hello.toStdString());
        script->hello = [helloChange](Json::Value& head) {
            for (const auto& key : helloChange.getMemberNames())
                head[key] = helloChange[key];
        };
        script->login = testenv::ParseJson(login.toStdString());
        const std::string ip = kNativeBase + std::to_string(nextNative++);
        hostile::TcpPeer device(ip, 9000, NativeDevice(script));
        QVERIFY(device.Bound());

        StatusLog log;
        int32_t handle = StartSession(log, ip, 9000, "admin", "Admin123");
        int outcome = 0;
        if (handle) {
            QVERIFY(log.WaitCodes(1, 10000));
            outcome = log.Codes().front();
            TQNetConnectionStop(&handle);
        }
        if (expected == 0) {
            // The HELLO normally arrives within the start's own short wait; when it comes
            // later the login reports the closed connection instead.
            QVERIFY2(outcome == 0 || outcome == 2, qPrintable(QString::number(outcome)));
        } else {
            QCOMPARE(outcome, expected);
        }
    }

    void nativeQueryAnswers_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("headerSize is a text") << R"({"result":1,"headerSize":"0","recordSize":132,"count":1,"tail":132})";
        QTest::newRow("count is 2^32") << R"({"result":1,"headerSize":0,"recordSize":132,"count":4294967296,"tail":132})";
        QTest::newRow("count is negative") << R"({"result":1,"headerSize":0,"recordSize":132,"count":-1,"tail":0})";
        QTest::newRow("recordSize is an array") << R"({"result":1,"headerSize":0,"recordSize":[132],"count":1,"tail":132})";
        QTest::newRow("recordSize is zero") << R"({"result":1,"headerSize":0,"recordSize":0,"count":5,"tail":0})";
        QTest::newRow("count a real") << R"({"result":1,"headerSize":0,"recordSize":132,"count":0.5,"tail":0})";
        QTest::newRow("result is an object") << R"({"result":{"a":1},"headerSize":0,"recordSize":132,"count":1,"tail":132})";
    }
    void nativeQueryAnswers()
    {
        QFETCH(QString, reply);
        auto script = std::make_shared<NativeScript>();
        script->login = testenv::ParseJson(R"({"result":101,"token":"t"})");
        const Json::Value bad = testenv::ParseJson(reply.toStdString());
        const Json::Value good = testenv::ParseJson(R"({"result":1,"headerSize":0,"recordSize":132,"count":2,"tail":264})");
        std::atomic<int> queries{0};
        script->query = [&](const Json::Value&) { return queries++ == 0 ? bad : good; };
        const std::string ip = kNativeBase + std::to_string(nextNative++);
        hostile::TcpPeer device(ip, 9000, NativeDevice(script));
        QVERIFY(device.Bound());

        StatusLog log;
        int32_t handle = Open(log, ip);
        QVERIFY(handle);
        struct Records {
            int count = 0;
            static void On(const void*, void* user) { ++static_cast<Records*>(user)->count; }
        } records;
        TQParamQueryRequest q{};
        q.command = 570;
        q.recordSize = 132;
        q.onRecord = Records::On;
        q.user = &records;
        QCOMPARE(TQNetQueryParam(handle, &q), TQ_FAIL);
        QCOMPARE(records.count, 0);
        // The session goes on: the next answer is a good one.
        QCOMPARE(TQNetQueryParam(handle, &q), TQ_OK);
        QCOMPARE(records.count, 2);
        TQNetConnectionStop(&handle);
    }

    // An export block whose size words do not tell what arrived fails before the caller sees it.
    void nativeExportBlocks_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("payload");
        QTest::addColumn<bool>("ok");
        QTest::newRow("consistent") << 40 + 10 << 10 << 10 << true;
        QTest::newRow("length beyond the payload") << 40 + 10 << 400000 << 10 << false;
        QTest::newRow("negative length") << 40 + 10 << -1 << 10 << false;
        QTest::newRow("total beyond the block") << 1 << 10 << 10 << false;
        QTest::newRow("payload beyond an import block") << 40 + 393217 << 393217 << 393217 << false;
        QTest::newRow("header only") << 40 << 0 << 0 << true;
    }
    void nativeExportBlocks()
    {
        QFETCH(int, total);
        QFETCH(int, length);
        QFETCH(int, payload);
        QFETCH(bool, ok);
        auto script = std::make_shared<NativeScript>();
        script->login = testenv::ParseJson(R"({"result":101,"token":"t"})");
        script->exportTail.assign(TQ_EXPORT_HEADER_SIZE + size_t(payload), 'c');
        std::memcpy(&script->exportTail[0], &total, 4);
        std::memcpy(&script->exportTail[4], &length, 4);
        const std::string ip = kNativeBase + std::to_string(nextNative++);
        hostile::TcpPeer device(ip, 9000, NativeDevice(script));
        QVERIFY(device.Bound());
        StatusLog log;
        int32_t handle = Open(log, ip);
        QVERIFY(handle);
        struct Seen {
            int calls = 0;
            int32_t length = -1;
        } seen;
        TQExportBackupRequest req{&seen, [](const void*, int32_t n, void* user) {
                                      auto* s = static_cast<Seen*>(user);
                                      ++s->calls;
                                      s->length = n;
                                  }};
        QCOMPARE(TQNetExportBackupNew(handle, &req), ok ? TQ_OK : TQ_FAIL);
        QCOMPARE(seen.calls, ok ? 1 : 0);
        if (ok)
            QCOMPARE(seen.length, payload);
        TQNetConnectionStop(&handle);
    }

    void nativeUpgradeNotices_data()
    {
        QTest::addColumn<QString>("notice");
        QTest::newRow("progress value is a text") << R"({"code":394,"value":"50"})";
        QTest::newRow("progress value out of range") << R"({"code":394,"value":4294967296})";
        QTest::newRow("report is an array") << R"({"code":402,"report":[1,2]})";
        QTest::newRow("report members of wrong kinds") << R"({"code":402,"report":{"extra":"x","code":[],"value":1e40}})";
        QTest::newRow("code is a text") << R"({"code":"391"})";
        QTest::newRow("code is an object") << R"({"code":{"a":391}})";
    }
    void nativeUpgradeNotices()
    {
        QFETCH(QString, notice);
        auto script = std::make_shared<NativeScript>();
        script->login = testenv::ParseJson(R"({"result":101,"token":"t"})");
        script->upgradeNotices = {testenv::ParseJson(notice.toStdString()), testenv::ParseJson(R"({"code":391,"value":100})")};
        const std::string ip = kNativeBase + std::to_string(nextNative++);
        hostile::TcpPeer device(ip, 9000, NativeDevice(script));
        QVERIFY(device.Bound());
        QTemporaryDir dir;
        const std::string pack = (dir.path() + "/pack.bin").toStdString();
        std::ofstream(pack, std::ios::binary) << std::string(1000, 'p');

        StatusLog log;
        int32_t handle = Open(log, ip);
        QVERIFY(handle);
        UpgradeLog progress;
        TQRemoteUpgradeRequest u{};
        u.packPath = pack.c_str();
        u.onProgress = UpgradeLog::OnProgress;
        u.user = &progress;
        u.mode = 3;
        int32_t upgrade = TQNetStartRemoteUpgrade(handle, &u);
        QVERIFY(upgrade != 0);
        Wait([&] { const auto c = progress.Codes(); return !c.empty() && c.back() == 391; }, 10000);
        const auto codes = progress.Codes();
        QVERIFY(!codes.empty());
        QCOMPARE(codes.back(), 391);
        for (int32_t c : codes) // a bad progress figure is not reported
            QVERIFY2(c == 391 || c == TQNET_UPGRADE_REPORT, qPrintable(QString::number(c)));
        TQNetStopRemoteUpgrade(&upgrade);
        TQNetConnectionStop(&handle);
    }

    // The wrapper's HTTP login against a device whose challenge or login answer is malformed:
    // the login ends with "close" (or the refusal the device named).
    void wrapperLoginAnswers_data()
    {
        QTest::addColumn<QByteArray>("challenge"); // empty: a good challenge
        QTest::addColumn<QByteArray>("login");
        QTest::addColumn<QString>("status");
        const QByteArray okLogin = R"({"result":"success","data":{"token":"tok","device_type":2}})";
        auto row = [](const char* name, const std::string& challenge, const QByteArray& login, const char* status) {
            QTest::newRow(name) << QByteArray::fromStdString(challenge) << login << QString(status);
        };
        row("challenge data is an array", R"({"result":"success","data":[1,2]})", okLogin, "close");
        row("challenge data is a text", R"({"result":"success","data":"salt"})", okLogin, "close");
        row("challenge nested a thousand deep", R"({"result":"success","data":)" + DeepObjects(1000) + "}", okLogin, "close");
        row("challenge a thousand open brackets", Deep(1000), okLogin, "close");
        row("challenge salt is an object", R"({"result":"success","data":{"salt":{},"nonce":"AAAA","iter":10}})", okLogin, "close");
        row("challenge iter is a text", R"({"result":"success","data":{"salt":"AAAA","nonce":"AAAA","iter":"10"}})", okLogin, "close");
        row("challenge iter too large", R"({"result":"success","data":{"salt":"AAAA","nonce":"AAAA","iter":1e12}})", okLogin, "close");
        row("challenge result is an array", R"({"result":["success"],"data":{}})", okLogin, "close");
        row("challenge is not JSON", "<html></html>", okLogin, "close");
        row("login data is an array", "", R"({"result":"success","data":[{"token":"t"}]})", "close");
        row("login token is an object", "", R"({"result":"success","data":{"token":{"a":1}}})", "close");
        row("login nested a thousand deep", "", QByteArray::fromStdString(DeepObjects(1000)), "close");
        row("login result is an object", "", R"({"result":{"a":"success"},"data":{"token":"t"}})", "close");
        row("login refused", "", R"({"result":"login_failed"})", "login_failed_or_block");
        row("login not activated", "", R"({"result":"not_activated"})", "not_activated");
        row("login not activated in an array", "", R"({"result":["not_activated"]})", "close");
        row("good answers", "", okLogin, "success");
    }
    void wrapperLoginAnswers()
    {
        QFETCH(QByteArray, challenge);
        QFETCH(QByteArray, login);
        QFETCH(QString, status);
        const std::string ip = kHttpBase + std::to_string(nextHttp++);
        const std::string challengeBody = challenge.isEmpty() ? ChallengeBody() : challenge.toStdString();
        hostile::TcpPeer device(ip, 8080, hostile::HttpServer([&](const std::string& path, const std::string&) {
            hostile::HttpAnswer a;
            if (path == "/API/Web/Login/Challenge") {
                a.body = challengeBody;
            } else {
                a.body = login.toStdString();
                a.extraHeaders = "Set-Cookie: session=abc; Path=/\r\n";
            }
            return a;
        }));
        QVERIFY(device.Bound());

        Json::Value request;
        request["ip or id"] = ip;
        request["user"] = "admin";
        request["password"] = "Admin123";
        request["protocol"] = "http";
        request["port"] = 8080;
        const std::string text = Write(request);
        Collector result;
        const int32_t wrapperDevice = tq_create_device();
        TQWrapperLoginRecord record{};
        record.device = wrapperDevice;
        record.loginJson = text.c_str();
        record.onResult = Collector::OnText;
        record.user = &result;
        QCOMPARE(tq_device_login_ex(&record), 0);
        QVERIFY(result.WaitCalls(1, 15000));
        Json::Value outcome;
        {
            std::lock_guard<std::mutex> lock(result.m);
            outcome = testenv::ParseJson(result.texts.front());
        }
        QCOMPARE(QString::fromStdString(outcome["status"].asString()), status);
        if (status == "success")
            QCOMPARE(outcome["info"]["token"].asString(), std::string("tok"));
        tq_destroy_device(wrapperDevice);
    }

    // The program's blocking client against replies longer than any device reply may be:
    // a simulated device's gzip reply that inflates to gigabytes, a body or header lines that
    // never end, and bodies that announce more than the limit, fail their request with an
    // empty response (the memory stays bounded: the transfer stops at the limit), and the
    // same client's next request works. A body of exactly the limit is read whole.
    void programClientReplyLimit_data()
    {
        QTest::addColumn<int>("fault");        // >= 0: the simulated device's fault ...
        QTest::addColumn<int>("value");        // ... with this value (gzip: MiB inflated)
        QTest::addColumn<qint64>("bodyBytes"); // else: a peer's plain body of this length
        QTest::addColumn<bool>("ok");
        const int gzip = int(devsim::Fault::GzipBomb);
        QTest::newRow("gzip inflating to 2100 MiB") << gzip << 2100 << 0ll << false;
        QTest::newRow("gzip inflating to 5 MiB") << gzip << 5 << 0ll << false;
        QTest::newRow("a body that never ends") << int(devsim::Fault::EndlessBody) << 0 << 0ll << false;
        QTest::newRow("header lines that never end") << int(devsim::Fault::EndlessHeaders) << 0 << 0ll << false;
        QTest::newRow("5 MiB announced") << -1 << 0 << (5ll << 20) << false;
        QTest::newRow("one byte over the limit") << -1 << 0 << kMaxDeviceReplyBytes + 1 << false;
        QTest::newRow("exactly the limit") << -1 << 0 << kMaxDeviceReplyBytes << true;
    }
    void programClientReplyLimit()
    {
        QFETCH(int, fault);
        QFETCH(int, value);
        QFETCH(qint64, bodyBytes);
        QFETCH(bool, ok);
        const char* path = "/API/Maintenance/TransKey/Get";
        const QByteArray body = R"({"data":{"type":["base_salt"]}})";
        std::unique_ptr<devsim::Simulator> sim;
        std::unique_ptr<hostile::TcpPeer> peer;
        std::string ip;
        int port = 80;
        // A JSON body of exactly n bytes.
        const auto padded = [](qint64 n) {
            const std::string head = "{\"result\":\"success\",\"pad\":\"", tail = "\"}";
            return head + std::string(size_t(n) - head.size() - tail.size(), 'p') + tail;
        };
        if (fault >= 0) {
            devsim::Options o;
            o.discoveryAddress = kSimDiscovery;
            sim = std::make_unique<devsim::Simulator>(o);
            devsim::DeviceSetup setup;
            setup.ip = "127.151.1.20";
            setup.probeOnPort80 = false;
            QCOMPARE(sim->addDevice(setup), setup.ip);
            sim->addFault(setup.ip, devsim::FaultRule{devsim::Fault(fault), path, 1, value});
            ip = setup.ip;
        } else {
            ip = kHttpBase + std::to_string(nextHttp++);
            port = 8080;
            auto served = std::make_shared<std::atomic<int>>(0);
            peer = std::make_unique<hostile::TcpPeer>(
                ip, 8080, hostile::HttpServer([bodyBytes, padded, served](const std::string&, const std::string&) {
                    hostile::HttpAnswer a;
                    // The first request gets the long body, every later one a small good answer.
                    a.body = (*served)++ == 0 ? padded(bodyBytes) : std::string(R"({"result":"success"})");
                    return a;
                }));
            QVERIFY(peer->Bound());
        }
        const QByteArray request =
            QByteArray("http://") + QByteArray::fromStdString(ip) + ":" + QByteArray::number(port) + path + body;
        HttpClient client;
        QCOMPARE(client.PostJson(request), ok);
        if (ok) {
            QCOMPARE(qint64(client.GetResponse().size()), kMaxDeviceReplyBytes);
        } else {
            QVERIFY(client.GetResponse().isEmpty());
            QVERIFY(client.LastEnding() == HttpClient::Ending::OverLimit);
        }
        // The client is still good for the next answer, which fits.
        client.PostJson(request);
        const Json::Value next = testenv::ParseJson(client.GetResponse().toStdString());
        QVERIFY2(next.isObject() && next.isMember("result"), client.GetResponse().left(200).constData());
    }

    // The ONVIF session start reads the device's clock; a clock that does not read as a date
    // is not used, and the session still opens.
    void onvifClockAnswers_data()
    {
        QTest::addColumn<QString>("year");
        QTest::newRow("lowest int") << "-2147483648";
        QTest::newRow("beyond int") << "99999999999999999999";
        QTest::newRow("not a number") << "MMXXIV";
        QTest::newRow("a year") << "2024";
    }
    void onvifClockAnswers()
    {
        QFETCH(QString, year);
        const std::string ip = kHttpBase + std::to_string(nextHttp++);
        const std::string envelope =
            "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
            "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Body>";
        const std::string clock = envelope +
            "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:UTCDateTime><tt:Time><tt:Hour>-2147483648</tt:Hour>"
            "<tt:Minute>99999999999</tt:Minute><tt:Second>1</tt:Second></tt:Time><tt:Date><tt:Year>" + year.toStdString() +
            "</tt:Year><tt:Month>-2147483648</tt:Month><tt:Day>1</tt:Day></tt:Date></tt:UTCDateTime>"
            "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse></s:Body></s:Envelope>";
        const std::string info = envelope + "<tds:GetDeviceInformationResponse><tds:Model>m</tds:Model>"
                                            "</tds:GetDeviceInformationResponse></s:Body></s:Envelope>";
        hostile::TcpPeer device(ip, 8080, hostile::HttpServer([&](const std::string&, const std::string& body) {
            hostile::HttpAnswer a;
            a.contentType = "application/soap+xml";
            a.body = body.find("GetSystemDateAndTime") != std::string::npos ? clock : info;
            return a;
        }));
        QVERIFY(device.Bound());
        StatusLog log;
        TQOnvifSessionStart s{};
        s.ip = ip.c_str();
        s.port = 8080;
        s.userName = "admin";
        s.password = "Admin123";
        s.user = &log;
        s.onStatus = StatusLog::OnStatus;
        int32_t handle = TQOnvifConnectionStart(&s);
        QVERIFY(handle);
        QVERIFY(log.WaitCodes(1, 10000));
        QCOMPARE(log.Codes().front(), 101);
        TQOnvifConnectionStop(&handle);
    }
};

QTEST_GUILESS_MAIN(TestHostileAnswers)
#include "tst_hostileanswers.moc"
