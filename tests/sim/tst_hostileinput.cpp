// Outside input never crashes the simulator: request bodies, datagrams and native frames that
// are too deep, malformed or of the wrong kinds get the device's error or are dropped, and the
// device goes on answering HTTP, discovery and native connections.
#include <QtTest>

#include "devsim.h"
#include "simclient.h"
#include "simfarm.h"
#include "simwire.h"

namespace {

const char* kIp = "127.66.1.1";
const char* kDiscovery = "127.66.0.1";

// With the default empty close the brackets stay open: Deep(3) gives "[[[", while Deep(3, "[",
// "]") gives "[[[]]]", which is valid JSON and can be refused only for its depth or kind.
std::string Deep(int levels, const char* open = "[", const char* close = "")
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += open;
    for (int i = 0; i < levels; ++i)
        s += close;
    return s;
}

// A WS-Discovery probe whose body nests deeper than any reader takes.
std::string DeepProbe()
{
    // Every tag is closed, so the document is well-formed and 502 elements deep at its centre,
    // counting Envelope and Body.
    std::string s = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>";
    for (int i = 0; i < 500; ++i)
        s += "<a>";
    for (int i = 0; i < 500; ++i)
        s += "</a>";
    return s + "</s:Body></s:Envelope>";
}

tqsdk::Probe ProbeOf(uint32_t id)
{
    tqsdk::Probe p;
    p.id = id;
    return p;
}

} // namespace

// One device and one logged-in session serve all rows. Every test ends with CheckAlive, so damage
// done by an input shows up in the row that sent it.
class TestHostileInput : public QObject {
    Q_OBJECT

    testenv::SimFarm farm{kDiscovery};
    // Taken from farm, which therefore has to be declared before it.
    devsim::Simulator* sim = &farm.sim();
    simclient::Session session;
    // Counts up with every probe sent by CheckAlive, so no two of them share an id across the
    // rows.
    uint32_t probeId = 1;

    // The device answers on every channel it has.
    void CheckAlive()
    {
        // A failing check returns from this helper only, not from the calling slot. The callers
        // therefore run it as their last step, and Qt Test still records the failure.
        QVERIFY(sim->isUp(kIp));
        // Only the base address is copied, so the device has to complete a whole new login rather
        // than accept the session opened at the start.
        simclient::Session fresh;
        fresh.base = session.base;
        QCOMPARE(simclient::Login(fresh, "admin", "Admin123"), std::string("success"));
        QVERIFY(simwire::AnswersProbe(kIp, probeId++));
        // The same question put to the shared discovery address, where an empty text would mean
        // that nothing answered.
        QVERIFY(!simwire::Datagram(kDiscovery, tqsdk::EncodeProbe(ProbeOf(probeId++))).empty());
        simwire::RawNative native(kIp);
        QVERIFY(native.ready());
    }

private slots:
    void initTestCase()
    {
        devsim::DeviceSetup setup;
        setup.ip = kIp;
        setup.webPort = 8000;
        setup.probeOnPort80 = false;
        QCOMPARE(farm.Add(setup), std::string(kIp));
        session.base = std::string("http://") + kIp + ":8000";
        // The setup names no users, so this login relies on the account a device has by default.
        // The session is kept for the posts in httpBodies.
        QCOMPARE(simclient::Login(session, "admin", "Admin123"), std::string("success"));
    }

    // Bodies that are not JSON objects at all, or nested past any request, are refused as not
    // JSON; well-formed bodies whose members are of the wrong kinds get the route's refusal.
    void httpBodies_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // Qt Test matches column types exactly, so the rows must write 400L and 200L, and the
        // fetch must ask for long as well.
        QTest::addColumn<long>("status");
        QTest::addColumn<QString>("result");
        QTest::newRow("a thousand [") << "/API/Web/Login/Challenge" << QByteArray::fromStdString(Deep(1000)) << 400L
                                      << "invalid_json";
        QTest::newRow("closed arrays, 200 deep") << "/API/SystemConfig/User/Get"
                                                 << QByteArray::fromStdString(Deep(200, "[", "]")) << 400L << "invalid_json";
        // The opening text is 8 characters long, so position 40 * 8 = 320 lies just between the
        // openings and the closings. With two levels the result would be {"data":{"data":1}}:
        // valid JSON, refused only for its depth.
        QTest::newRow("objects, 40 deep") << "/API/AccountRules/Get"
                                          << QByteArray::fromStdString(Deep(40, "{\"data\":", "}").insert(40 * 8, "1"))
                                          << 400L << "invalid_json";
        // The first object is valid by itself, so the row fails if the reader stops there and
        // ignores the rest.
        QTest::newRow("trailing bytes") << "/API/AccountRules/Get" << QByteArray("{}{}") << 400L << "invalid_json";
        // The explicit length of 9 counts the seven characters of the object, the NUL and the x.
        // Without it QByteArray would stop at the NUL and send a valid body.
        QTest::newRow("a NUL inside") << "/API/AccountRules/Get" << QByteArray("{\"a\":1}\0x", 9) << 400L << "invalid_json";
        // From here on the bodies parse, so the HTTP status is 200 and the refusal is found only
        // in the result member.
        QTest::newRow("data a text: OSD") << "/API/ChannelConfig/OSD/Set" << QByteArray("{\"data\":\"x\"}") << 200L
                                          << "invalid_param";
        QTest::newRow("channel_info an array: stream") << "/API/StreamConfig/MainStream/Set"
                                                       << QByteArray("{\"data\":{\"channel_info\":[{\"CH1\":{}}]}}") << 200L
                                                       << "invalid_param";
        QTest::newRow("data an array: date and time") << "/API/SystemConfig/DateTime/Set" << QByteArray("{\"data\":[1,2]}")
                                                      << 200L << "invalid_param";
        QTest::newRow("type an object: key material") << "/API/Maintenance/TransKey/Get"
                                                      << QByteArray("{\"data\":{\"type\":{\"a\":1}}}") << 200L << "invalid_param";
        // This route and the password route below expect the failed second authentication instead
        // of invalid_param: a number where an object belongs must not pass as the confirmation.
        QTest::newRow("data a number: reset") << "/API/Maintenance/Reset/Set" << QByteArray("{\"data\":5}") << 200L
                                              << "secondary_authentication_failed";
        QTest::newRow("user_info a number: password") << "/API/SystemConfig/User/Set"
                                                      << QByteArray("{\"data\":{\"type\":\"SavePassword\",\"user_info\":7}}")
                                                      << 200L << "secondary_authentication_failed";
    }
    void httpBodies()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(long, status);
        QFETCH(QString, result);
        const simclient::Reply r = simclient::Post(session, path.toStdString(), body.toStdString());
        // Tells a missing reply apart from a refusal: a 400 is still a reply, and its status and
        // body are checked next.
        QVERIFY(r.ok);
        QCOMPARE(r.status, status);
        QCOMPARE(r.json()["result"].asString(), result.toStdString());
        CheckAlive();
    }

    // Datagrams the devices cannot read are dropped, on a device's own address and on the
    // discovery address alike.
    void datagrams_data()
    {
        QTest::addColumn<bool>("hub");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("bytes");
        // Copied into int because the port column is declared as int; the test narrows the value
        // to uint16_t when it sends.
        const int disc = tqsdk::kDiscoveryPort, ws = tqsdk::kWsDiscoveryPort;
        QTest::newRow("64 [") << false << disc << QByteArray::fromStdString(Deep(64));
        QTest::newRow("1001 [ to the hub") << true << disc << QByteArray::fromStdString(Deep(1001));
        // Valid JSON with the marks of a real probe and closed brackets, so the nesting of the
        // extra member is what has to get it dropped.
        QTest::newRow("closed probe 80 deep") << false << disc
                                              << QByteArray::fromStdString("{\"tq\":\"probe\",\"id\":1,\"x\":" +
                                                                           Deep(80, "[", "]") + "}");
        QTest::newRow("command of wrong kinds") << false << disc
                                                << QByteArray("{\"tq\":\"command\",\"id\":\"1\",\"target\":[],\"peer\":{}}");
        // Every member is present but of the wrong kind, so reading any of them without checking
        // its kind first would go wrong.
        QTest::newRow("not a probe to the hub")
            << true << disc << QByteArray("{\"tq\":[\"probe\"],\"id\":[1],\"kind\":{},\"delay\":\"x\",\"manufactures\":7}");
        QTest::newRow("WS probe 500 deep") << false << ws << QByteArray::fromStdString(DeepProbe());
        QTest::newRow("WS not XML to the hub") << true << ws << QByteArray("<<<<\x01\x02");
    }
    void datagrams()
    {
        QFETCH(bool, hub);
        QFETCH(int, port);
        QFETCH(QByteArray, bytes);
        // An empty text means no answer came. The device being down would look the same, which is
        // why CheckAlive has to follow.
        QVERIFY(simwire::Datagram(hub ? kDiscovery : kIp, bytes.toStdString(), 500, uint16_t(port)).empty());
        CheckAlive();
    }

    // Frames the device cannot read end the connection without an answer.
    void nativeFrames_data()
    {
        using tqsdk::native::Type;
        QTest::addColumn<QByteArray>("bytes");
        // A good start without encryption, put in front of the request rows so that their plain
        // frames get as far as the reading of the request head.
        const std::string start = simwire::Frame(Type::Start, "{\"encrypt\":false}");
        // The only row without the good start: here the start frame itself is the unreadable one.
        QTest::newRow("start with the key an array")
            << QByteArray::fromStdString(simwire::Frame(Type::Start, "{\"encrypt\":true,\"key\":[1,2]}"));
        QTest::newRow("request head 80 deep")
            << QByteArray::fromStdString(start + simwire::Frame(Type::Request, Deep(80, "[", "]")));
        QTest::newRow("request head a thousand [")
            << QByteArray::fromStdString(start + simwire::Frame(Type::Request, Deep(1000)));
        // Well-formed and shallow, so it is refused only because the head is an array.
        QTest::newRow("request head not an object")
            << QByteArray::fromStdString(start + simwire::Frame(Type::Request, "[\"op\",\"login\"]"));
    }
    void nativeFrames()
    {
        QFETCH(QByteArray, bytes);
        // Each row needs its own connection, since the device is expected to close it.
        simwire::RawNative c(kIp);
        QVERIFY(c.ready());
        QVERIFY(c.Send(bytes.toStdString()));
        QVERIFY(c.ClosedSilently());
        CheckAlive();
    }

    // A request of the wrong kinds behind a good start is answered with the device's error.
    void nativeRequestOfWrongKinds()
    {
        using tqsdk::native::Type;
        simwire::RawNative c(kIp);
        QVERIFY(c.ready());
        // The head is an object this time, unlike in the rows above, so the frame can be read and
        // only its members are wrong. That is the line between an error reply and a silent close.
        QVERIFY(c.Send(simwire::Frame(Type::Start, "{\"encrypt\":false}") +
                       simwire::Frame(Type::Request, "{\"op\":[\"login\"],\"user\":{},\"proof\":7,\"kind\":\"1\"}")));
        QVERIFY(!c.ClosedSilently()); // a reply came
        CheckAlive();
    }
};

QTEST_GUILESS_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
