// With TQSDK_LOOPBACK_ONLY=1 the libraries send nothing outside 127.0.0.0/8: this test stands
// between them and the network (sendto and connect of this process go through it), records
// every destination and refuses, rather than sends, anything off loopback.
#include <QtTest>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <json/json.h>
#include <mutex>
#include <netinet/in.h>
#include <unistd.h>
#include <sys/socket.h>
#include <vector>

#include "collect.h"

namespace {

// Replaces the process's sendto and connect with versions that ask Guard first: it logs the IPv4
// destination and decides whether the real function is reached at all. The log and the
// off-loopback count may be touched from library threads, so one mutex covers both. init() clears
// them before each test, so the counts belong to that test alone. The cases then call the native,
// ONVIF and wrapper entry points and check what the caller is told as well as what was asked of
// the network.
std::mutex g_mutex;
std::vector<uint32_t> g_destinations; // host order, every IPv4 destination asked for
int g_offLoopback = 0;

bool Guard(const sockaddr* addr)
{
    // A null address is normal for sendto on a connected socket, which names no destination of its
    // own. It and the other address families pass without being recorded.
    if (!addr || addr->sa_family != AF_INET)
        return true;
    const uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr);
    std::lock_guard<std::mutex> lock(g_mutex);
    // Recorded before it is judged, so a refused destination counts too: Destinations() == 0 means
    // that nothing was even attempted.
    g_destinations.push_back(a);
    if ((a >> 24) != 127) {
        ++g_offLoopback;
        return false;
    }
    return true;
}

} // namespace

extern "C" ssize_t sendto(int fd, const void* buf, size_t n, int flags, const sockaddr* to, socklen_t len)
{
    using Fn = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);
    // RTLD_NEXT looks up the next definition after this one. Calling sendto by name here would
    // only come back to this function.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "sendto"));
    if (!Guard(to)) {
        errno = EPERM;
        return -1;
    }
    return real(fd, buf, n, flags, to, len);
}

extern "C" int connect(int fd, const sockaddr* to, socklen_t len)
{
    using Fn = int (*)(int, const sockaddr*, socklen_t);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "connect"));
    if (!Guard(to)) {
        errno = EPERM;
        return -1;
    }
    return real(fd, to, len);
}

class TestLoopbackOnly : public QObject {
    Q_OBJECT

    static void Clear()
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_destinations.clear();
        g_offLoopback = 0;
    }
    static int OffLoopback()
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_offLoopback;
    }
    static int Destinations()
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        return int(g_destinations.size());
    }

private slots:
    void initTestCase()
    {
        // The variable has to be in the environment the test is started with; it is checked here,
        // not set.
        QCOMPARE(qgetenv("TQSDK_LOOPBACK_ONLY"), QByteArray("1"));
        QCOMPARE(TQNetInit(), TQ_OK);
        QCOMPARE(TQOnvifInit(), TQ_OK);
        // The guard itself works: a loopback datagram is recorded.
        Clear();
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // UDP needs no listener on the port, and the result of the send is ignored: only the
        // guard's record matters.
        to.sin_port = htons(9);
        to.sin_addr.s_addr = htonl(0x7F000001);
        ::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(fd);
        QCOMPARE(Destinations(), 1);
    }
    void cleanupTestCase()
    {
        TQNetRelease();
        TQOnvifRelease();
        tq_wrapper_release();
    }
    void init() { Clear(); }

    void loopbackDiscoveryGoesThroughTheGuard()
    {
        qputenv("TQSDK_DISCOVERY_ADDR", "127.47.0.1");
        Collector c;
        TQSdkSearchRequest request{};
        request.onRecord = Collector::OnRecord;
        request.user = &c;
        QCOMPARE(TQNetSearchDev(&request), TQ_OK);
        QVERIFY(c.WaitEnd(6000));
        // Gives the zero counts of the other tests their meaning: the library's own traffic does
        // pass through the guard.
        QVERIFY(Destinations() > 0);
        QCOMPARE(OffLoopback(), 0);
    }

    void discoveryOutsideLoopbackSendsNothing_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("a LAN address") << QByteArray("192.168.1.255");
        QTest::newRow("the broadcast address") << QByteArray("255.255.255.255");
        QTest::newRow("the multicast group") << QByteArray("239.255.255.250");
        // An empty value stands for "unset" and makes the test remove the variable.
        QTest::newRow("unset: the default targets") << QByteArray();
    }
    void discoveryOutsideLoopbackSendsNothing()
    {
        QFETCH(QByteArray, address);
        if (address.isEmpty())
            qunsetenv("TQSDK_DISCOVERY_ADDR");
        else
            qputenv("TQSDK_DISCOVERY_ADDR", address);
        Collector native, onvif, multi;
        TQSdkSearchRequest request{};
        request.onRecord = Collector::OnRecord;
        request.user = &native;
        // Only the native search reports the refusal in its return value. The other two still
        // return non-zero, so their callers learn of it from the empty search.
        QCOMPARE(TQNetSearchDev(&request), TQ_ERR_NOT_LOOPBACK);
        request.user = &onvif;
        QVERIFY(TQOnvifSearchDevStart(&request) != 0);
        QVERIFY(tq_start_multi_search("{\"timeout\":300}", Collector::OnText, &multi) != 0);
        // Each still ends, at once and empty.
        for (Collector* c : {&native, &onvif, &multi}) {
            QVERIFY(c->WaitEnd(2000));
            std::lock_guard<std::mutex> lock(c->m);
            QCOMPARE(c->calls, 1);
        }
        QCOMPARE(Destinations(), 0);
        // The environment outlives the test, so a loopback address is put back for the cases that
        // follow.
        qputenv("TQSDK_DISCOVERY_ADDR", "127.0.0.1");
    }

    void rangeOutsideLoopbackSendsNothing_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::newRow("private range") << "10.0.0.1" << "10.0.0.20";
        QTest::newRow("starting on loopback, ending outside") << "127.255.255.250" << "128.0.0.5";
    }
    void rangeOutsideLoopbackSendsNothing()
    {
        QFETCH(QString, start);
        QFETCH(QString, stop);
        Json::Value r;
        r["start ip"] = start.toStdString();
        r["stop ip"] = stop.toStdString();
        Json::StreamWriterBuilder b;
        Collector json, native;
        QCOMPARE(tq_search_device(Json::writeString(b, r).c_str(), Collector::OnText, &json), TQ_ERR_NOT_LOOPBACK);
        TQPointToPointSearchRequest p2p{};
        p2p.onRecord = Collector::OnRecord;
        p2p.user = &native;
        p2p.kind = 7;
        std::strncpy(p2p.startIp, start.toLatin1().constData(), 15);
        std::strncpy(p2p.stopIp, stop.toLatin1().constData(), 15);
        QCOMPARE(TQNetSearchDevPoint2Point(&p2p), TQ_ERR_NOT_LOOPBACK);
        QVERIFY(json.WaitEnd(2000));
        QVERIFY(native.WaitEnd(2000));
        QCOMPARE(Destinations(), 0);
    }

    void loginOutsideLoopbackConnectsNowhere()
    {
        Collector c;
        const int32_t device = tq_create_device();
        // Kept in a named variable because the record below holds only a pointer into it.
        const std::string text = "{\"ip or id\":\"192.168.1.64\",\"user\":\"admin\",\"password\":\"x\",\"port\":80,"
                                 "\"protocol\":\"auto\",\"p2p type\":\"ip\"}";
        TQWrapperLoginRecord record{device, text.c_str(), Collector::OnText, nullptr, &c};
        QCOMPARE(tq_device_login_ex(&record), 0);
        QVERIFY(c.WaitCalls(1, 3000));
        {
            std::lock_guard<std::mutex> lock(c.m);
            // The refusal reaches the caller as a "close" text, although the login call itself
            // returned 0.
            QVERIFY(c.texts.front().find("\"close\"") != std::string::npos);
        }
        tq_destroy_device(device);
        QCOMPARE(OffLoopback(), 0);
        // Stronger than the line before: connect was not tried, rather than tried and refused.
        QCOMPARE(Destinations(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLoopbackOnly)
#include "tst_loopbackonly.moc"
