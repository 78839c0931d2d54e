// The ONVIF library against simulated devices: a WS-Discovery probe finds each ONVIF device
// once, at the address and path its probe match names; sessions with a UsernameToken digest,
// over TLS to a device that announced https; wrong passwords however the device refuses them;
// the network query (with the MAC) and a set that moves the device, reading the settings once;
// the device service refusing replayed tokens, clear-text passwords and DTDs; HTTP digest where
// the device takes nothing else; the port of the XAddr a session speaks to; which of a host's
// XAddrs a session takes (https before plain, an erring one last); the book of endpoints under
// floods; a change taken in part; a host's endpoints moving together; the TLS failure's reason;
// an https XAddr whose handshake completed holding the session however late it answers, at the
// start and in the wait for a restarted device, and so does one that answers the plain clock
// with a fault, in every form devices write one at each status; refusals in WS-Security's words
// and those forms, a wrong password among them over https and plain http; a digest nonce let go
// without calling it stale.
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <map>
#include <set>

#include "collect.h"
#include "cryptoutil.h"
#include "devsim.h"
#include "hostilepeers.h"
#include "httpdigest.h"
#include "simfarm.h"
#include "soapclient.h"
#include "soaprelay.h"
#include "stderrcapture.h"
#include "testpki.h"

namespace {

const char* kDiscovery = "127.63.0.1";
// The sessions' connect and request times, in seconds: bounds against a device that never
// answers, well above a TLS handshake's time on a busy machine (a sanitizer build beside other
// work), where the program's own 2 s would fail healthy devices or cut an https attempt short
// before its check fails. The search window stays the program's.
constexpr int kSessionSeconds = 20;
// A session reports by its own clock (at most two requests of its connect time-out); this bound
// only keeps one that never reports from holding the suite, with room for a machine busy with
// other suites.
constexpr int kSessionReportBoundMs = 3 * kSessionSeconds * 1000;
// A search ends by its own clock; this bound only keeps one that never ends from holding the
// suite. And a search window may end before a simulator starved of CPU has answered: a case
// searches again, within this bound, until a search lists what it expects.
constexpr int kSearchBoundMs = 60000;

struct Status {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int32_t> codes;
    static void On(int32_t code, void* user)
    {
        auto* s = static_cast<Status*>(user);
        std::lock_guard<std::mutex> lock(s->m);
        s->codes.push_back(code);
        s->cv.notify_all();
    }
    int32_t Wait(int ms)
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !codes.empty(); });
        return codes.empty() ? 0 : codes.front();
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m);
        return codes.size();
    }
};

int32_t Start(Status& s, const std::string& ip, int port, const char* user, const char* password, uint32_t service = 0)
{
    TQOnvifSessionStart st{ip.c_str(), port, user, password, &s, Status::On, service};
    return TQOnvifConnectionStart(&st);
}

std::string Ip(const uint8_t* b)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return buf;
}

void SetIp(uint8_t* b, const char* text) { std::sscanf(text, "%hhu.%hhu.%hhu.%hhu", &b[0], &b[1], &b[2], &b[3]); }

// Requests the device was sent whose body holds `text`.
int Sent(devsim::Simulator* sim, const std::string& ip, const std::string& text)
{
    int n = 0;
    for (const auto& e : sim->log(ip))
        n += e.body.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// Requests with credentials (a UsernameToken or an HTTP digest) the device took in clear text
// from a client (not those a relay sent on for a client that spoke TLS to it).
int CredentialsInClear(devsim::Simulator* sim, const std::string& ip)
{
    int n = 0;
    for (const auto& e : sim->log(ip))
        n += e.scheme == "http" && !e.headers.count(hostile::kRelayedHeader) &&
                     (e.body.find("UsernameToken") != std::string::npos || e.headers.count("authorization"))
                 ? 1
                 : 0;
    return n;
}

// Plain questions of the clock the device answered from a client (not through a relay).
int PlainClocksAnswered(devsim::Simulator* sim, const std::string& ip)
{
    int n = 0;
    for (const auto& e : sim->log(ip))
        n += e.scheme == "http" && !e.headers.count(hostile::kRelayedHeader) && e.status == 200 &&
                     e.body.find("GetSystemDateAndTime") != std::string::npos &&
                     e.body.find("UsernameToken") == std::string::npos
                 ? 1
                 : 0;
    return n;
}

using hostile::kRelayPort;
using hostile::RelayXaddr;
using hostile::TlsPlan;
using faultforms::Meaning;

// The library trusts the test CA until the scope ends.
struct TrustedUntilEnd {
    ~TrustedUntilEnd() { qunsetenv("TQSDK_CA_FILE"); }
};

// A SOAP 1.2 fault as a device writes it (the WS-Security prefix declared on its envelope).
std::string FaultEnvelope(const std::string& fault)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
           "<s:Body><s:Fault>" + fault + "</s:Fault></s:Body></s:Envelope>";
}

// One ONVIF search over the whole farm; the records by address.
std::map<std::string, std::vector<SearchDevRsp>> Search()
{
    Collector c;
    TQSdkSearchRequest req{Collector::OnRecord, &c, 0, {}};
    std::map<std::string, std::vector<SearchDevRsp>> out;
    if (!TQOnvifSearchDevStart(&req) || !c.WaitEnd(kSearchBoundMs))
        return out;
    std::lock_guard<std::mutex> lock(c.m);
    for (const auto& r : c.records)
        out[r.ip].push_back(r);
    return out;
}

// The session's network settings; false when the query failed.
bool ReadSettings(int32_t session, TQOnvifNetworkBlock* b)
{
    *b = TQOnvifNetworkBlock{};
    b->size = sizeof *b;
    TQParamQueryExRequest q{511, 0, b, int32_t(sizeof *b), {}};
    return TQOnvifQueryParamEx(session, &q) == 1;
}

// Searches until a search lists every one of these addresses; that search's records (the last
// one's when none did within the bound).
std::map<std::string, std::vector<SearchDevRsp>> SearchListingAll(const std::vector<std::string>& ips)
{
    std::map<std::string, std::vector<SearchDevRsp>> found;
    testenv::WaitFor(
        [&] {
            found = Search();
            return std::all_of(ips.begin(), ips.end(), [&](const std::string& ip) { return found.count(ip) != 0; });
        },
        kSearchBoundMs);
    return found;
}
std::map<std::string, std::vector<SearchDevRsp>> SearchListing(const std::string& ip) { return SearchListingAll({ip}); }

// The first record of this address in the first search that lists it; false when none did.
bool FoundOnce(const std::string& ip, SearchDevRsp* record)
{
    const auto found = SearchListing(ip);
    const auto it = found.find(ip);
    if (it == found.end())
        return false;
    *record = it->second.front();
    return true;
}

using namespace soapclient;

} // namespace

class TestOnvif : public QObject {
    Q_OBJECT

    testenv::SimFarm farm{kDiscovery};
    QTemporaryDir caDir;
    devsim::Simulator* sim = &farm.sim();
    std::vector<std::string> onvifIps;
    testenv::FreshDevices fresh{farm, "127.63.2.",
                                [](devsim::DeviceSetup& s) {
                                    s.webPort = 8000;
                                    s.probeOnPort80 = false;
                                    s.serial = "SN" + s.ip;
                                },
                                100};
    // The devices of the tables of fault forms, one per case.
    testenv::FreshDevices formDevices{farm, "127.63.3.", [](devsim::DeviceSetup& s) {
                                          s.webPort = 8000;
                                          s.probeOnPort80 = false;
                                      }};

    std::string AddDevice(const std::function<void(devsim::DeviceSetup&)>& tweak = nullptr) { return fresh.Add(tweak); }
    bool TrustRelayCa(const TestPki& pki) { return hostile::TrustRelayCa(pki, caDir.filePath("relay-ca.pem")); }
    // A session started where the search found the device: its outcome, and the port it spoke
    // to before it was stopped.
    std::pair<int32_t, int32_t> Session(const std::string& ip, const SearchDevRsp& r, const char* password = "Admin123")
    {
        Status s;
        int32_t h = Start(s, ip, r.webPort, "admin", password, r.onvifService);
        const int32_t code = s.Wait(kSessionReportBoundMs);
        const int32_t port = TQOnvifSessionPort(h);
        TQOnvifConnectionStop(&h);
        return {code, port};
    }

private slots:
    void initTestCase()
    {
        farm.SearchHere();
        devsim::DeviceSetup templ;
        templ.webPort = 8000;
        templ.probeOnPort80 = false;
        const auto ips = sim->addDevices(24, "127.63.1.1", templ);
        QCOMPARE(int(ips.size()), 24);
        for (size_t i = 0; i < ips.size(); ++i) {
            if (i % 8 == 7)
                sim->update(ips[i], [](devsim::DeviceSetup& s) { s.onvif = false; });
            else
                onvifIps.push_back(ips[i]);
        }
        QCOMPARE(TQOnvifInit(), TQ_OK);
        QCOMPARE(TQOnvifSetSearchTimeout(2, kSessionSeconds, kSessionSeconds), TQ_OK);
        curl_global_init(CURL_GLOBAL_ALL);
    }
    void cleanupTestCase()
    {
        TQOnvifRelease();
    }

    void probeFindsEveryOnvifDeviceOnce()
    {
        bool whole = false;
        testenv::WaitFor(
            [&] {
                ProbeOnce(&whole);
                return whole || QTest::currentTestFailed();
            },
            kSearchBoundMs);
        QVERIFY(whole);
    }

private:
    // One search of the case above, checked: every device it reports once, as the device
    // describes itself; whole when it reported every device.
    void ProbeOnce(bool* whole)
    {
        Collector c;
        TQSdkSearchRequest req{Collector::OnRecord, &c, 0, {}};
        int32_t h = TQOnvifSearchDevStart(&req);
        QVERIFY(h);
        QVERIFY(c.WaitEnd(kSearchBoundMs));
        std::lock_guard<std::mutex> lock(c.m);
        QCOMPARE(c.ends, 1);
        std::map<std::string, int> seen;
        for (const auto& r : c.records) {
            const std::string ip = r.ip;
            if (ip.compare(0, 9, "127.63.1.") != 0)
                continue; // devices of the other cases
            ++seen[ip];
            const devsim::DeviceSetup d = sim->device(ip);
            QCOMPARE(r.webPort, 8000);
            QCOMPARE(std::string(r.devName), d.name);
            QCOMPARE(std::string(r.devType), d.model);
            QCOMPARE(std::string(r.mac), d.mac);
            QCOMPARE(std::string(r.serialNumber), d.serial);
            QCOMPARE(std::string(r.software), d.software);
        }
        for (const auto& s : seen) {
            QVERIFY2(std::count(onvifIps.begin(), onvifIps.end(), s.first) == 1, s.first.c_str());
            QCOMPARE(s.second, 1);
        }
        *whole = seen.size() == onvifIps.size();
    }

private slots:

    void sessionOutcomes_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("expected");
        QTest::newRow("logged in") << "Admin123" << "" << 101;
        QTest::newRow("wrong password") << "wrong" << "" << 105;
        QTest::newRow("refused by fault") << "Admin123" << "refuse" << 105;
        QTest::newRow("no answer") << "Admin123" << "timeout" << 3;
        QTest::newRow("gone") << "Admin123" << "gone" << 3;
        QTest::newRow("no ONVIF service") << "Admin123" << "no-onvif" << 3;
        QTest::newRow("wrong password, HTTP 401 with a fault of no subcode") << "wrong" << "401-fault" << 105;
        QTest::newRow("wrong password, HTTP 401 with a page") << "wrong" << "401-bare" << 105;
    }
    void sessionOutcomes()
    {
        QFETCH(QString, password);
        QFETCH(QString, fault);
        QFETCH(int, expected);
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) {
            s.onvif = fault != "no-onvif";
            if (fault == "401-fault")
                s.onvifRefusal = devsim::OnvifRefusal::Http401Fault;
            if (fault == "401-bare")
                s.onvifRefusal = devsim::OnvifRefusal::Http401Bare;
        });
        if (fault == "refuse")
            sim->addFault(ip, {devsim::Fault::RefuseLogin, "/onvif/"});
        if (fault == "timeout")
            sim->addFault(ip, {devsim::Fault::Timeout, "/onvif/"});
        if (fault == "gone")
            sim->removeDevice(ip);
        Status s;
        const QByteArray p = password.toUtf8();
        int32_t h = Start(s, ip, 8000, "admin", p.constData());
        QVERIFY(h);
        QCOMPARE(s.Wait(kSessionReportBoundMs), expected);
        QCOMPARE(s.Count(), size_t(1));
        QCOMPARE(TQOnvifConnectionStop(&h), TQ_OK);
        QCOMPARE(TQOnvifConnectionStop(&h), TQ_FAIL);
        // The password never crossed the wire: only its digest.
        for (const auto& e : sim->log(ip))
            QVERIFY(e.body.find("Admin123") == std::string::npos);
    }

    // A device that takes HTTP digest only: the session answers its challenge (MD5 or
    // SHA-256), answers anew when the device calls the nonce stale, and reads a refused digest
    // as a wrong password.
    void digestSessions_data()
    {
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("staleNonces");
        QTest::addColumn<int>("expected");
        QTest::newRow("MD5") << "MD5" << "Admin123" << 0 << 101;
        QTest::newRow("SHA-256") << "SHA-256" << "Admin123" << 0 << 101;
        QTest::newRow("wrong password") << "MD5" << "wrong" << 0 << 105;
        QTest::newRow("a stale nonce") << "MD5" << "Admin123" << 1 << 101;
        QTest::newRow("stale again after the new nonce") << "MD5" << "Admin123" << 2 << 105;
    }
    void digestSessions()
    {
        QFETCH(QString, algorithm);
        QFETCH(QString, password);
        QFETCH(int, staleNonces);
        QFETCH(int, expected);
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) { s.onvifDigest = algorithm.toStdString(); });
        if (staleNonces > 0)
            sim->addFault(ip, {devsim::Fault::DigestStale, "/onvif/", staleNonces});
        Status s;
        const QByteArray p = password.toUtf8();
        int32_t h = Start(s, ip, 8000, "admin", p.constData());
        QCOMPARE(s.Wait(kSessionReportBoundMs), expected);
        if (expected == 101) {
            TQOnvifNetworkBlock b{};
            b.size = sizeof b;
            TQParamQueryExRequest q{511, 0, &b, int32_t(sizeof b), {}};
            QCOMPARE(TQOnvifQueryParamEx(h, &q), 1);
            QCOMPARE(Ip(b.ip), ip);
        }
        TQOnvifConnectionStop(&h);
        int refused = 0;
        for (const auto& e : sim->log(ip)) {
            refused += e.status == 401 ? 1 : 0;
            QVERIFY(e.body.find("Admin123") == std::string::npos);
        }
        // The first request meets the challenge, each stale nonce one more; a wrong digest one.
        QCOMPARE(refused, 1 + staleNonces + (expected == 105 && staleNonces == 0 ? 1 : 0));
    }

    void networkQueryAndMove()
    {
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) {
            s.mask = "255.255.0.0";
            s.gateway = "127.63.0.254";
            s.dns1 = "127.0.0.53";
        });
        Status s;
        int32_t h = Start(s, ip, 8000, "admin", "Admin123");
        QCOMPARE(s.Wait(kSessionReportBoundMs), 101);
        TQOnvifNetworkBlock b{};
        b.size = sizeof b;
        TQParamQueryExRequest q{511, 0, &b, int32_t(sizeof b), {}};
        QCOMPARE(TQOnvifQueryParamEx(h, &q), 1);
        QCOMPARE(Ip(b.ip), ip);
        QCOMPARE(Ip(b.mask), std::string("255.255.0.0"));
        QCOMPARE(Ip(b.gateway), std::string("127.63.0.254"));
        QCOMPARE(Ip(b.dns), std::string("127.0.0.53"));
        QCOMPARE(b.webPort, 8000);
        QCOMPARE(int(b.netMode), 2);
        QCOMPARE(std::string(b.mac), sim->device(ip).mac);

        // Leaving loopback is refused before anything is sent.
        TQOnvifNetworkBlock away = b;
        SetIp(away.ip, "192.168.7.7");
        TQParamSetRequest awaySet{511, &away, nullptr, 0, 0};
        QCOMPARE(TQOnvifSetParam(h, &awaySet), 0);

        TQOnvifNetworkBlock next = b;
        SetIp(next.ip, "127.63.9.9");
        SetIp(next.mask, "255.255.255.0");
        SetIp(next.gateway, "127.63.9.1");
        std::memset(next.dns, 0, 4); // zero: keep the device's own
        next.webPort = 8090;
        TQParamSetRequest set{511, &next, nullptr, 0, 0};
        QCOMPARE(TQOnvifSetParam(h, &set), 1);
        QTRY_VERIFY_WITH_TIMEOUT(sim->isUp("127.63.9.9"), 3000);
        const devsim::DeviceSetup moved = sim->device("127.63.9.9");
        QCOMPARE(moved.webPort, 8090);
        QCOMPARE(moved.mask, std::string("255.255.255.0"));
        QCOMPARE(moved.gateway, std::string("127.63.9.1"));
        QCOMPARE(moved.dns1, std::string("127.0.0.53"));
        QVERIFY(!sim->isUp(ip));
        // The session followed the device.
        TQOnvifNetworkBlock again{};
        again.size = sizeof again;
        TQParamQueryExRequest q2{511, 0, &again, int32_t(sizeof again), {}};
        QCOMPARE(TQOnvifQueryParamEx(h, &q2), 1);
        QCOMPARE(Ip(again.ip), std::string("127.63.9.9"));
        QCOMPARE(again.webPort, 8090);
        TQOnvifConnectionStop(&h);
        // Wrong requests fail at once.
        QCOMPARE(TQOnvifQueryParamEx(h, &q2), 0);
        TQParamQueryExRequest wrongCommand{510, 0, &again, int32_t(sizeof again), {}};
        QCOMPARE(TQOnvifQueryParamEx(h, &wrongCommand), 0);
    }

    // A query followed by a write reads the settings once; a write alone reads them itself.
    void oneReadPerChange()
    {
        const std::string ip = AddDevice();
        Status s;
        int32_t h = Start(s, ip, 8000, "admin", "Admin123");
        QCOMPARE(s.Wait(kSessionReportBoundMs), 101);
        const char* reads[] = {"<tds:GetNetworkInterfaces/>", "<tds:GetNetworkDefaultGateway/>", "<tds:GetDNS/>",
                               "<tds:GetNetworkProtocols/>"};
        TQOnvifNetworkBlock b{};
        b.size = sizeof b;
        TQParamQueryExRequest q{511, 0, &b, int32_t(sizeof b), {}};
        QCOMPARE(TQOnvifQueryParamEx(h, &q), 1);
        SetIp(b.gateway, "127.63.0.253");
        TQParamSetRequest set{511, &b, nullptr, 0, 0};
        QCOMPARE(TQOnvifSetParam(h, &set), 1);
        QCOMPARE(sim->device(ip).gateway, std::string("127.63.0.253"));
        for (const char* read : reads)
            QCOMPARE(Sent(sim, ip, read), 1);
        SetIp(b.gateway, "127.63.0.252");
        QCOMPARE(TQOnvifSetParam(h, &set), 1);
        QCOMPARE(sim->device(ip).gateway, std::string("127.63.0.252"));
        for (const char* read : reads)
            QCOMPARE(Sent(sim, ip, read), 2);
        TQOnvifConnectionStop(&h);
    }

    // Probe matches as devices written elsewhere send them: the first XAddr with an IPv4 host
    // counts; with none, the address the answer came from; the XAddr's path is where the
    // sessions go. A device whose discovery names no MAC gets it from its interface.
    void probeMatchAddressesAndPaths()
    {
        struct Case {
            const char* name;
            std::vector<std::string> extra;
            bool own;
            bool found;
        };
        const std::vector<Case> cases{
            {"IPv6 literal first", {"http://[fe80::1]:8000/onvif/services"}, true, true},
            {"host name only", {"http://camera-b.local:8000/onvif/services"}, false, true},
            {"IPv6 literal only", {"http://[fe80::2]:8000/onvif/services"}, false, true},
            {"no usable XAddr", {"ftp://127.63.9.1/onvif/services", "http://[fe80::3]:0/onvif/services"}, false, false},
        };
        std::vector<std::string> ips;
        for (const Case& c : cases)
            ips.push_back(AddDevice([&](devsim::DeviceSetup& s) {
                s.onvifPath = "/onvif/services";
                s.extraXaddrs = c.extra;
                s.ownXaddr = c.own;
                s.macScope = false;
            }));
        const auto found = Search();
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            const std::string& ip = ips[i];
            auto it = found.find(ip);
            QVERIFY2((it != found.end()) == c.found, c.name);
            if (!c.found)
                continue;
            QCOMPARE(int(it->second.size()), 1);
            const SearchDevRsp& r = it->second.front();
            QCOMPARE(r.webPort, 8000);
            QCOMPARE(std::string(r.mac), std::string()); // discovery named none
            Status s;
            int32_t h = Start(s, ip, r.webPort, "admin", "Admin123");
            QCOMPARE(s.Wait(kSessionReportBoundMs), 101);
            TQOnvifNetworkBlock b{};
            b.size = sizeof b;
            TQParamQueryExRequest q{511, 0, &b, int32_t(sizeof b), {}};
            QCOMPARE(TQOnvifQueryParamEx(h, &q), 1);
            QCOMPARE(std::string(b.mac), sim->device(ip).mac);
            TQOnvifConnectionStop(&h);
            for (const auto& e : sim->log(ip))
                if (e.scheme != "udp")
                    QVERIFY2(e.path == "/onvif/services", e.path.c_str());
        }
    }

    // A device that announced https is spoken to over TLS with its certificate checked, never
    // over plain HTTP: without the device CA trusted the session fails and nothing goes out in
    // clear text.
    void httpsServiceOnly()
    {
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) {
            s.https = true;
            s.httpsPort = 8443;
        });
        const auto found = SearchListing(ip);
        QVERIFY(found.count(ip));
        QCOMPARE(found.at(ip).front().webPort, 8443);
        const std::string ca = farm.WriteCa();
        auto plainRequests = [&] {
            int n = 0;
            for (const auto& e : sim->log(ip))
                n += e.scheme == "http" ? 1 : 0;
            return n;
        };

        qunsetenv("TQSDK_CA_FILE");
        Status untrusted;
        int32_t h = Start(untrusted, ip, 8443, "admin", "Admin123");
        QCOMPARE(untrusted.Wait(kSessionReportBoundMs), 3);
        TQOnvifConnectionStop(&h);
        QCOMPARE(plainRequests(), 0);

        qputenv("TQSDK_CA_FILE", QByteArray::fromStdString(ca));
        Status trusted;
        h = Start(trusted, ip, 8443, "admin", "Admin123");
        QCOMPARE(trusted.Wait(kSessionReportBoundMs), 101);
        TQOnvifNetworkBlock b{};
        b.size = sizeof b;
        TQParamQueryExRequest q{511, 0, &b, int32_t(sizeof b), {}};
        QCOMPARE(TQOnvifQueryParamEx(h, &q), 1);
        QCOMPARE(b.webPort, 8443); // the port of the protocol spoken
        QCOMPARE(int(b.webProtocol), int(TQ_ONVIF_HTTPS));
        QCOMPARE(b.httpsPort, 8443);
        QCOMPARE(b.httpPort, 8000);
        b.webPort = 8444;
        TQParamSetRequest set{511, &b, nullptr, 0, 0};
        QCOMPARE(TQOnvifSetParam(h, &set), 1);
        QCOMPARE(sim->device(ip).httpsPort, 8444);
        QCOMPARE(sim->device(ip).webPort, 8000);
        QCOMPARE(TQOnvifQueryParamEx(h, &q), 1); // the session followed the port
        QCOMPARE(b.webPort, 8444);
        TQOnvifConnectionStop(&h);
        qunsetenv("TQSDK_CA_FILE");
        QVERIFY(Sent(sim, ip, "GetDeviceInformation") > 0);
        QCOMPARE(plainRequests(), 0);
    }

    // A session names the port of the XAddr it speaks to: after an https XAddr whose
    // certificate is not trusted, the host's plain one; after a change that moved the web
    // server it is served on, the new port; nothing once it has ended, or for no session. A new
    // port for the HTTPS server of a device that names none is refused before anything is
    // sent: the plain one does not move in its place.
    void sessionPortOfTheXaddrInUse()
    {
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) {
            s.httpsPort = 8443;
            s.onvifUntrustedHttps = true;
        });
        const auto found = SearchListing(ip);
        QVERIFY(found.count(ip));
        QCOMPARE(found.at(ip).front().webPort, 8443);
        qunsetenv("TQSDK_CA_FILE");
        Status s;
        int32_t h = Start(s, ip, 8443, "admin", "Admin123");
        const int32_t id = h;
        QCOMPARE(s.Wait(kSessionReportBoundMs), 101);
        QCOMPARE(TQOnvifSessionPort(h), 8000);
        TQOnvifNetworkBlock b{};
        b.size = sizeof b;
        TQParamQueryExRequest q{511, 0, &b, int32_t(sizeof b), {}};
        QCOMPARE(TQOnvifQueryParamEx(h, &q), 1);
        QCOMPARE(b.webPort, 8000);
        QCOMPARE(int(b.webProtocol), int(TQ_ONVIF_HTTP));
        QCOMPARE(b.httpsPort, 0);
        TQOnvifNetworkBlock https = b;
        https.webProtocol = TQ_ONVIF_HTTPS;
        https.webPort = 8444;
        TQParamSetRequest refused{511, &https, nullptr, 0, 0};
        QCOMPARE(TQOnvifSetParam(h, &refused), 0);
        QCOMPARE(Sent(sim, ip, "SetNetworkProtocols"), 0);
        QCOMPARE(sim->device(ip).webPort, 8000);
        b.webPort = 8005;
        TQParamSetRequest set{511, &b, nullptr, 0, 0};
        QCOMPARE(TQOnvifSetParam(h, &set), 1);
        QCOMPARE(sim->device(ip).webPort, 8005);
        QCOMPARE(TQOnvifSessionPort(h), 8005);
        TQOnvifConnectionStop(&h);
        QCOMPARE(TQOnvifSessionPort(id), 0);
        QCOMPARE(TQOnvifSessionPort(0), 0);
    }

    void deviceServiceRefusesUnsafeRequests()
    {
        const std::string ip = AddDevice();
        const std::string url = "http://" + ip + ":8000/onvif/device_service";
        const std::string info = "<tds:GetDeviceInformation/>";
        const std::string nonce = tqsdk::RandomBytes(16), created = Now();
        const std::string token = Token("admin", "Admin123", nonce, created);
        auto first = PostSoap(url, Envelope(token, info));
        QCOMPARE(first.first, 200L);
        QVERIFY(first.second.find("GetDeviceInformationResponse") != std::string::npos);
        auto replay = PostSoap(url, Envelope(token, info));
        QCOMPARE(replay.first, 400L);
        QVERIFY(replay.second.find("NotAuthorized") != std::string::npos);
        auto clear = PostSoap(url, Envelope(Token("admin", "Admin123", tqsdk::RandomBytes(16), created, "PasswordText"), info));
        QVERIFY(clear.second.find("NotAuthorized") != std::string::npos);
        auto stale = PostSoap(url, Envelope(Token("admin", "Admin123", tqsdk::RandomBytes(16), "2001-01-01T00:00:00Z"), info));
        QVERIFY(stale.second.find("NotAuthorized") != std::string::npos);
        // A document type declaration, with an external entity: refused, nothing read.
        const std::string xxe = "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>&x;</s:Body></s:Envelope>";
        auto dtd = PostSoap(url, xxe);
        QCOMPARE(dtd.first, 400L);
        QVERIFY(dtd.second.find("root:") == std::string::npos);
        // The clock is open to all.
        auto clock = PostSoap(url, Envelope("", "<tds:GetSystemDateAndTime/>"));
        QCOMPARE(clock.first, 200L);
        QVERIFY(clock.second.find("UTCDateTime") != std::string::npos);
    }

    // A device that answers each search beside its own match with ProbeMatches of invented
    // endpoints whose references are 60,000 characters long: none of them is listed, the
    // device is, once.
    void longReferencesLeftOut()
    {
        const std::string ip = AddDevice();
        sim->addFault(ip, {devsim::Fault::ProbeMatchFlood, "wsdiscovery", 1, 300});
        const auto found = SearchListing(ip);
        QVERIFY(found.count(ip));
        QCOMPARE(int(found.at(ip).size()), 1);
        QCOMPARE(std::string(found.at(ip).front().serialNumber), sim->device(ip).serial);
    }

    // XAddrs of the host that stall (they take the connection and never answer the TLS
    // handshake) or fail slowly, listed before its working plain one: the session reaches the
    // plain one within its one connect time, asking it while the others still hold their
    // connections, takes it once they have failed or stalled past that time, and lets them go.
    // One at a time, the plain one would be asked only after each of the others had given up.
    void slowXaddrsGiveWay_data()
    {
        QTest::addColumn<int>("slow");        // slow https XAddrs before the plain one
        QTest::addColumn<int>("failAfterMs"); // 0: they stall
        QTest::newRow("a stalled one") << 1 << 0;
        QTest::newRow("three stalled") << 3 << 0;
        QTest::newRow("three failing slowly") << 3 << 3000;
    }
    void slowXaddrsGiveWay()
    {
        QFETCH(int, slow);
        QFETCH(int, failAfterMs);
        const auto nowMs = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        struct Ends {
            std::mutex m;
            std::vector<int64_t> at; // when each connection ended (steady clock, ms)
        };
        auto ends = std::make_shared<Ends>();
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) {
            for (int i = 0; i < slow; ++i)
                s.extraXaddrs.push_back("https://" + s.ip + ":" + std::to_string(8441 + i) + "/onvif/device_service");
        });
        std::vector<std::unique_ptr<hostile::TcpPeer>> peers;
        for (int i = 0; i < slow; ++i) {
            peers.push_back(std::make_unique<hostile::TcpPeer>(ip, uint16_t(8441 + i), [=](int fd, const std::atomic<bool>& stop) {
                const int64_t taken = nowMs();
                char buf[4096];
                while (!stop && (failAfterMs == 0 || nowMs() - taken < failAfterMs)) {
                    if (hostile::WaitReadable(fd, 20, stop) && ::recv(fd, buf, sizeof buf, 0) <= 0)
                        break; // the session let the connection go
                }
                std::lock_guard<std::mutex> lock(ends->m);
                ends->at.push_back(nowMs());
            }));
            QVERIFY(peers.back()->Bound());
        }
        const auto found = SearchListing(ip);
        QVERIFY(found.count(ip));
        QCOMPARE(found.at(ip).front().webPort, 8441); // the first XAddr of the answering host
        // A connect time far above what the plain address takes on a busy machine. The plain
        // address that answers is the session's once the stalled https ones have had it all.
        QCOMPARE(TQOnvifSetSearchTimeout(2, 6, 2), TQ_OK);
        Status s;
        int32_t h = Start(s, ip, 8441, "admin", "Admin123");
        const int32_t code = s.Wait(kSessionReportBoundMs);
        TQOnvifConnectionStop(&h);
        QCOMPARE(TQOnvifSetSearchTimeout(2, kSessionSeconds, kSessionSeconds), TQ_OK);
        QCOMPARE(code, 101);
        int64_t plainAsked = 0;
        for (const auto& e : sim->log(ip))
            if (e.port == 8000 && e.body.find("GetSystemDateAndTime") != std::string::npos && !plainAsked)
                plainAsked = e.startMs;
        QVERIFY(plainAsked > 0);
        for (const auto& peer : peers)
            QCOMPARE(peer->Connections(), 1);
        peers.clear(); // every connection has ended
        std::lock_guard<std::mutex> lock(ends->m);
        QCOMPARE(int(ends->at.size()), slow);
        for (int64_t end : ends->at)
            QVERIFY2(plainAsked <= end, "the plain address was asked only after another had given up");
    }

    // A host whose every address refuses the connection is given up as soon as they have,
    // not at the end of the connect time: a restart's wait asks again every half second.
    void refusedEverywhereGivenUpAtOnce()
    {
        const std::string ip = AddDevice();
        sim->removeDevice(ip);
        QCOMPARE(TQOnvifSetSearchTimeout(2, 60, 60), TQ_OK);
        Status s;
        int32_t h = Start(s, ip, 8000, "admin", "Admin123");
        const int32_t code = s.Wait(30000); // half the connect time
        TQOnvifConnectionStop(&h);
        QCOMPARE(TQOnvifSetSearchTimeout(2, kSessionSeconds, kSessionSeconds), TQ_OK);
        QCOMPARE(code, 3);
    }

    // A device that wants the UsernameToken for its clock too (a NotAuthorized fault with
    // HTTP 400 for the plain request) is asked again with it.
    void clockWantsTheToken()
    {
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) { s.onvifTokenAll = true; });
        Status s;
        int32_t h = Start(s, ip, 8000, "admin", "Admin123");
        QCOMPARE(s.Wait(kSessionReportBoundMs), 101);
        TQOnvifConnectionStop(&h);
        int plain = 0, withToken = 0;
        for (const auto& e : sim->log(ip)) {
            if (e.body.find("GetSystemDateAndTime") == std::string::npos)
                continue;
            const bool token = e.body.find("UsernameToken") != std::string::npos;
            (token ? withToken : plain) += 1;
            QCOMPARE(e.status, token ? 200 : 400);
        }
        QCOMPARE(plain, 1);
        QCOMPARE(withToken, 1);
    }

    // A device that names a trusted https XAddr first and its plain one beside it, and starts
    // TLS late: the session is the https one whenever it answers within the connect time,
    // though the plain one answers sooner; nothing with credentials goes in clear text, not
    // even to a device that wants the token for its clock (its plain refusal is not asked
    // again there).
    void httpsKeptOverFasterPlain_data()
    {
        QTest::addColumn<int>("handshakeMs");
        QTest::addColumn<bool>("tokenForClock");
        QTest::newRow("TLS after 0.8 s") << 800 << false;
        QTest::newRow("TLS after 1.5 s") << 1500 << false;
        QTest::newRow("TLS after 0.8 s, the clock wants the token") << 800 << true;
    }
    void httpsKeptOverFasterPlain()
    {
        QFETCH(int, handshakeMs);
        QFETCH(bool, tokenForClock);
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) {
            s.httpsPort = 8443;
            s.onvifIssuedHttps = true;
            s.tlsHandshakeDelayMs = handshakeMs;
            s.onvifTokenAll = tokenForClock;
        });
        SearchDevRsp r{};
        QVERIFY(FoundOnce(ip, &r));
        QCOMPARE(r.webPort, 8443);
        qputenv("TQSDK_CA_FILE", QByteArray::fromStdString(farm.WriteCa()));
        // The suite's connect time is well above the handshake's wait, whatever else the
        // machine does.
        const auto [code, port] = Session(ip, r);
        qunsetenv("TQSDK_CA_FILE");
        QCOMPARE(code, 101);
        QCOMPARE(port, 8443);
        QCOMPARE(CredentialsInClear(sim, ip), 0);
        for (const auto& e : sim->log(ip))
            if (e.body.find("GetDeviceInformation") != std::string::npos)
                QCOMPARE(e.scheme, std::string("https"));
    }

    // A trusted https XAddr named first, the plain one beside it answering at once, and the
    // https one's TLS handshake done within the connect time but its answer later than that
    // time: the session is the https one, its answer waited for a request time past the connect
    // time, and nothing with credentials goes in clear text. The relay holds its first answer
    // until the connect time is over from when the connection came (so past the session's
    // connect time however busy the machine); the connect time stays well above the handshake's
    // wait, and the request time is as long as the connect time, as the programs have them, so
    // that an answer bound counted from the handshake would cut it off. An https XAddr whose
    // handshake completed and that then closes without an answer fails the session: the plain
    // one is not taken in its place.
    void httpsHandshakeDoneHoldsTheSession_data()
    {
        QTest::addColumn<int>("handshakeMs");
        QTest::addColumn<QString>("answer"); // late, trickle, closed
        QTest::addColumn<int>("answerAfterMs");
        QTest::addColumn<int>("expected");
        QTest::newRow("handshake after 1.2 s, each answer 1.0 s later, the first after the connect time")
            << 1200 << "late" << 1000 << 101;
        QTest::newRow("handshake at once, the answer after the connect time") << 0 << "late" << 0 << 101;
        QTest::newRow("handshake at once, the answer trickling in past the connect time") << 0 << "trickle" << 0 << 101;
        QTest::newRow("handshake at once, closed unanswered") << 0 << "closed" << 0 << 3;
    }
    void httpsHandshakeDoneHoldsTheSession()
    {
        QFETCH(int, handshakeMs);
        QFETCH(QString, answer);
        QFETCH(int, answerAfterMs);
        QFETCH(int, expected);
        constexpr int kConnectSeconds = 8, kRequestSeconds = 8;
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) { s.extraXaddrs = {RelayXaddr(s.ip, true)}; });
        const TestPki pki = MakeTestPki({QByteArray::fromStdString(ip)});
        hostile::RelayPlan plan = TlsPlan(pki);
        plan.handshakeAfterMs = handshakeMs;
        plan.firstAnswerAtMs = kConnectSeconds * 1000 + 500;
        plan.answerAfterMs = answerAfterMs;
        plan.trickle = answer == "trickle";
        plan.closeUnanswered = answer == "closed";
        hostile::SoapRelay relay(ip, kRelayPort, ip, 8000, plan);
        QVERIFY(relay.Bound());
        SearchDevRsp r{};
        QVERIFY(FoundOnce(ip, &r));
        QCOMPARE(r.webPort, int(kRelayPort));
        QVERIFY(TrustRelayCa(pki));
        QCOMPARE(TQOnvifSetSearchTimeout(2, kConnectSeconds, kRequestSeconds), TQ_OK);
        const auto [code, port] = Session(ip, r);
        QCOMPARE(TQOnvifSetSearchTimeout(2, kSessionSeconds, kSessionSeconds), TQ_OK);
        qunsetenv("TQSDK_CA_FILE");
        QCOMPARE(code, expected);
        QVERIFY(PlainClocksAnswered(sim, ip) >= 1); // the plain XAddr was there, and quicker
        QCOMPARE(CredentialsInClear(sim, ip), 0);
        QVERIFY(relay.Handshakes() >= 1); // the handshake completed: the case is the one meant
        if (expected != 101)
            return;
        QCOMPARE(port, int(kRelayPort));
        QCOMPARE(relay.Took("GetDeviceInformation"), 1);
    }

    // A device whose https XAddr (a plain one beside it) refuses the plain question of the clock
    // with a WS-Security fault, under whatever HTTP status: that is a refusal of the request
    // without credentials, not an error, so the credentials go to it over TLS. A device that
    // refuses the credentials so as well reads as a wrong password.
    void wsSecurityRefusalKeepsHttps_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("refusesAll");
        QTest::addColumn<int>("expected");
        const QString sender = "<s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>%1</s:Value></s:Subcode></s:Code>"
                               "<s:Reason><s:Text xml:lang=\"en\">%2</s:Text></s:Reason>";
        QTest::newRow("wsse:FailedAuthentication, HTTP 400")
            << sender.arg("wsse:FailedAuthentication", "authentication failed") << 400 << false << 101;
        QTest::newRow("wsse:InvalidSecurityToken, HTTP 500")
            << sender.arg("wsse:InvalidSecurityToken", "no token").replace("s:Sender", "s:Receiver") << 500 << false << 101;
        QTest::newRow("a prefix of its own declared on the value, HTTP 400")
            << "<s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value xmlns:sec=\"http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-wssecurity-secext-1.0.xsd\">sec:FailedAuthentication</s:Value></s:Subcode></s:Code>"
            << 400 << false << 101;
        QTest::newRow("a SOAP 1.1 faultcode wsse:InvalidSecurity, HTTP 500")
            << "<faultcode>wsse:InvalidSecurity</faultcode><faultstring>security header wanted</faultstring>" << 500
            << false << 101;
        QTest::newRow("every request refused with wsse:FailedAuthentication")
            << sender.arg("wsse:FailedAuthentication", "authentication failed") << 400 << true << 105;
    }
    void wsSecurityRefusalKeepsHttps()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(bool, refusesAll);
        QFETCH(int, expected);
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) { s.extraXaddrs = {RelayXaddr(s.ip, true)}; });
        const TestPki pki = MakeTestPki({QByteArray::fromStdString(ip)});
        hostile::RelayPlan plan = TlsPlan(pki);
        const std::string refusal = FaultEnvelope(fault.toStdString());
        plan.take = [=](const hostile::HttpMessage& request) -> std::optional<hostile::HttpMessage> {
            if (refusesAll || request.body.find("UsernameToken") == std::string::npos)
                return hostile::HttpMessage::Answer(status, refusal);
            return std::nullopt;
        };
        hostile::SoapRelay relay(ip, kRelayPort, ip, 8000, plan);
        QVERIFY(relay.Bound());
        SearchDevRsp r{};
        QVERIFY(FoundOnce(ip, &r));
        QVERIFY(TrustRelayCa(pki));
        // A connect time well above a TLS handshake's on a busy machine.
        QCOMPARE(TQOnvifSetSearchTimeout(2, 10, 10), TQ_OK);
        const auto [code, port] = Session(ip, r);
        QCOMPARE(TQOnvifSetSearchTimeout(2, kSessionSeconds, kSessionSeconds), TQ_OK);
        qunsetenv("TQSDK_CA_FILE");
        QCOMPARE(code, expected);
        QCOMPARE(CredentialsInClear(sim, ip), 0);
        QVERIFY(relay.Took("UsernameToken") >= 1); // the credentials went to it
        if (expected == 101)
            QCOMPARE(port, int(kRelayPort));
    }

    // An https XAddr named before the device's plain one answers the plain question of the
    // clock with a fault, in each form devices write one, at each status. A refusal asks for
    // the credentials; any other fault is the device service speaking over a completed
    // handshake, and is that question's outcome: either way the XAddr is the session's, the
    // session goes on there with the credentials over TLS, and nothing with them goes in clear
    // text. A text that is no SOAP envelope (a fault cut short or not well-formed, an HTML page)
    // is not the device service: that XAddr gives way to the plain one.
    void faultFormsOnTheClockAtHttps()
    {
        std::vector<hostile::FaultCase> cases;
        std::vector<std::string> ips;
        QList<QByteArray> names;
        for (const faultforms::FaultForm& form : faultforms::Forms())
            for (int status : faultforms::Statuses()) {
                hostile::FaultCase c;
                c.form = &form;
                c.status = status;
                c.ip = formDevices.Add([](devsim::DeviceSetup& s) { s.extraXaddrs = {RelayXaddr(s.ip, true)}; });
                QVERIFY(!c.ip.empty());
                ips.push_back(c.ip);
                names << QByteArray::fromStdString(c.ip);
                cases.push_back(std::move(c));
            }
        const TestPki pki = MakeTestPki(names);
        for (hostile::FaultCase& c : cases) {
            c.relay = std::make_unique<hostile::SoapRelay>(
                c.ip, kRelayPort, c.ip, 8000, FaultPlan(TlsPlan(pki), *c.form, c.status, hostile::FaultFor::Unauthenticated));
            QVERIFY(c.relay->Bound());
        }
        const auto found = SearchListingAll(ips);
        TrustedUntilEnd trusted;
        QVERIFY(TrustRelayCa(pki));
        QStringList wrong;
        for (const hostile::FaultCase& c : cases) {
            const auto listed = found.find(c.ip);
            if (listed == found.end()) {
                wrong << QString::fromStdString(c.Name() + ": not listed");
                continue;
            }
            const auto [code, port] = Session(c.ip, listed->second.front());
            const bool service = c.form->meaning != Meaning::NotAnEnvelope;
            const int clear = CredentialsInClear(sim, c.ip);
            const bool held = service ? port == kRelayPort && clear == 0 && c.relay->Took("GetDeviceInformation") == 1
                                      : port == 8000 && c.relay->Took("UsernameToken") == 0;
            if (code != 101 || !held)
                wrong << QString::fromStdString(c.Name() + ": code " + std::to_string(code) + ", port " +
                                                std::to_string(port) + ", credentials in clear " + std::to_string(clear));
        }
        for (const QString& w : wrong) // each, where the failure's message is cut short
            qWarning("%s", qPrintable(w));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
    }

    // A wrong password refused in each form devices write a refusal, at each status, by a
    // device over https (a plain XAddr beside it) and by one that speaks plain http only: the
    // session reads wrong credentials (105), and over https nothing with them goes in clear
    // text.
    void wrongPasswordRefusedInEveryForm()
    {
        std::vector<hostile::FaultCase> cases;
        std::vector<bool> overHttps;
        std::vector<std::string> httpsIps;
        QList<QByteArray> names;
        for (const faultforms::FaultForm& form : faultforms::Forms()) {
            if (form.meaning != Meaning::Refusal)
                continue;
            for (int status : faultforms::Statuses())
                for (bool https : {true, false}) {
                    hostile::FaultCase c;
                    c.form = &form;
                    c.status = status;
                    c.ip = formDevices.Add([&](devsim::DeviceSetup& s) {
                        s.ownXaddr = https; // http only: the relay's plain XAddr is the device's one
                        s.extraXaddrs = {RelayXaddr(s.ip, https)};
                    });
                    QVERIFY(!c.ip.empty());
                    if (https) {
                        httpsIps.push_back(c.ip);
                        names << QByteArray::fromStdString(c.ip);
                    }
                    overHttps.push_back(https);
                    cases.push_back(std::move(c));
                }
        }
        const TestPki pki = MakeTestPki(names);
        for (size_t i = 0; i < cases.size(); ++i) {
            hostile::FaultCase& c = cases[i];
            const hostile::RelayPlan plan = overHttps[i] ? TlsPlan(pki) : hostile::RelayPlan();
            c.relay = std::make_unique<hostile::SoapRelay>(c.ip, kRelayPort, c.ip, 8000,
                                                           FaultPlan(plan, *c.form, c.status, hostile::FaultFor::Refusals));
            QVERIFY(c.relay->Bound());
        }
        const auto found = SearchListingAll(httpsIps);
        TrustedUntilEnd trusted;
        QVERIFY(TrustRelayCa(pki));
        QStringList wrong;
        for (size_t i = 0; i < cases.size(); ++i) {
            const hostile::FaultCase& c = cases[i];
            const std::string name = c.Name() + (overHttps[i] ? ", https" : ", http only");
            int32_t code = 0;
            if (overHttps[i]) {
                const auto listed = found.find(c.ip);
                if (listed == found.end()) {
                    wrong << QString::fromStdString(name + ": not listed");
                    continue;
                }
                code = Session(c.ip, listed->second.front(), "wrong").first;
            } else {
                Status s;
                int32_t h = Start(s, c.ip, kRelayPort, "admin", "wrong");
                code = s.Wait(kSessionReportBoundMs);
                TQOnvifConnectionStop(&h);
            }
            const int clear = CredentialsInClear(sim, c.ip);
            if (code != 105 || (overHttps[i] && clear != 0) || c.relay->Took("UsernameToken") < 1)
                wrong << QString::fromStdString(name + ": code " + std::to_string(code) + ", credentials in clear " +
                                                std::to_string(clear));
        }
        for (const QString& w : wrong) // each, where the failure's message is cut short
            qWarning("%s", qPrintable(w));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
    }

    // A device that needs a restart for a new address, its https XAddr named before its plain
    // one: at the new address the https XAddr completes its handshake late and answers later
    // than a request time after it was asked, or it answers the plain question of the clock
    // with a fault that refuses nothing (here and before the restart). The wait takes it as a
    // session start does, and nothing with credentials goes in clear text there.
    void restartWaitKeepsHttps_data()
    {
        QTest::addColumn<QString>("answer"); // late, fault
        QTest::newRow("handshake late, answer later than a request time") << "late";
        QTest::newRow("the plain clock answered with ter:ActionNotSupported, HTTP 500") << "fault";
    }
    void restartWaitKeepsHttps()
    {
        QFETCH(QString, answer);
        const bool fault = answer == "fault";
        const std::string moved = fault ? "127.63.9.44" : "127.63.9.43";
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) {
            s.extraXaddrs = {RelayXaddr(s.ip, true)};
            s.onvifRebootNeeded = true;
            s.rebootMs = 300;
        });
        const TestPki pki = MakeTestPki({QByteArray::fromStdString(ip), QByteArray::fromStdString(moved)});
        constexpr int kConnectSeconds = 10, kRequestSeconds = 6;
        const auto notSupported = std::find_if(faultforms::Forms().begin(), faultforms::Forms().end(), [](const auto& f) {
            return std::string(f.name).find("ActionNotSupported") != std::string::npos;
        });
        QVERIFY(notSupported != faultforms::Forms().end());
        hostile::RelayPlan early = TlsPlan(pki), late = TlsPlan(pki);
        if (fault) {
            early = FaultPlan(early, *notSupported, 500, hostile::FaultFor::Unauthenticated);
            late = FaultPlan(late, *notSupported, 500, hostile::FaultFor::Unauthenticated);
        } else {
            late.handshakeAfterMs = 2500;                          // well within the connect time
            late.firstAnswerAtMs = kRequestSeconds * 1000 + 500;   // past the request time from the start
        }
        hostile::SoapRelay before(ip, kRelayPort, ip, 8000, early);
        hostile::SoapRelay after(moved, kRelayPort, moved, 8000, late);
        QVERIFY(before.Bound() && after.Bound());
        SearchDevRsp r{};
        QVERIFY(FoundOnce(ip, &r));
        TrustedUntilEnd trusted;
        QVERIFY(TrustRelayCa(pki));
        QCOMPARE(TQOnvifSetSearchTimeout(2, kConnectSeconds, kRequestSeconds), TQ_OK);
        Status s;
        int32_t h = Start(s, ip, r.webPort, "admin", "Admin123", r.onvifService);
        QCOMPARE(s.Wait(kSessionReportBoundMs), 101);
        TQOnvifNetworkBlock b;
        QVERIFY(ReadSettings(h, &b));
        SetIp(b.ip, moved.c_str());
        TQParamSetRequest set{511, &b, nullptr, 0, 0};
        const int32_t changed = TQOnvifSetParam(h, &set);
        const int32_t port = TQOnvifSessionPort(h);
        TQOnvifConnectionStop(&h);
        QCOMPARE(TQOnvifSetSearchTimeout(2, kSessionSeconds, kSessionSeconds), TQ_OK);
        QCOMPARE(changed, 1);
        QCOMPARE(Sent(sim, ip, "SystemReboot"), 1);
        QCOMPARE(port, int(kRelayPort));
        QVERIFY(after.Took("GetNetworkInterfaces") >= 1);
        QCOMPARE(CredentialsInClear(sim, ip), 0);
        QCOMPARE(CredentialsInClear(sim, moved), 0);
        sim->removeDevice(moved);
    }

    // A digest server that lets a nonce go with a plain 401 (no stale flag) and a fresh nonce:
    // a request that meets it is answered once more with the fresh nonce, so a nonce good for
    // one request only costs each request a second try; a second refusal of the same request is
    // a refusal, and ends it.
    void rotatedDigestNonce_data()
    {
        QTest::addColumn<bool>("everyNonceOnce"); // false: every nonce once the device took one, the fresh one too
        QTest::newRow("a nonce good for one request") << true;
        QTest::newRow("the fresh nonce let go again") << false;
    }
    void rotatedDigestNonce()
    {
        QFETCH(bool, everyNonceOnce);
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) {
            s.onvifDigest = "MD5";
            s.ownXaddr = false;
            s.extraXaddrs = {RelayXaddr(s.ip, false)};
        });
        const hostile::RelayPlan plan = hostile::NonceLetGoPlan(sim, ip, !everyNonceOnce);
        hostile::SoapRelay relay(ip, kRelayPort, ip, 8000, plan);
        QVERIFY(relay.Bound());
        Status s;
        int32_t h = Start(s, ip, kRelayPort, "admin", "Admin123");
        QCOMPARE(s.Wait(kSessionReportBoundMs), 101);
        TQOnvifNetworkBlock b;
        const bool read = ReadSettings(h, &b);
        TQOnvifConnectionStop(&h);
        const char* reads[] = {"<tds:GetNetworkInterfaces/>", "<tds:GetNetworkDefaultGateway/>", "<tds:GetDNS/>",
                               "<tds:GetNetworkProtocols/>"};
        if (!everyNonceOnce) {
            QVERIFY(!read);
            QCOMPARE(relay.Took(reads[0]), 2);
            return;
        }
        QVERIFY(read);
        QCOMPARE(Ip(b.ip), ip);
        for (const char* op : reads) {
            int refused = 0, answered = 0;
            for (const auto& e : sim->log(ip))
                if (e.body.find(op) != std::string::npos) {
                    refused += e.status == 401 ? 1 : 0;
                    answered += e.status == 200 ? 1 : 0;
                }
            QCOMPARE(refused, 1);
            QCOMPARE(answered, 1);
        }
    }

    // The host's web server named before its device service (on a port of its own) answers a
    // POST with an HTTP error: it gives way, and the session is the device service's.
    void erringXaddrGivesWay()
    {
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) {
            s.onvifPort = 8899;
            s.onvifWebXaddrFirst = true;
        });
        SearchDevRsp r{};
        QVERIFY(FoundOnce(ip, &r));
        QCOMPARE(r.webPort, 8000); // the first XAddr of the answering host
        Status s;
        int32_t h = Start(s, ip, r.webPort, "admin", "Admin123", r.onvifService);
        QCOMPARE(s.Wait(kSessionReportBoundMs), 101);
        QCOMPARE(TQOnvifSessionPort(h), 8899);
        TQOnvifConnectionStop(&h);
        int erred = 0, info = 0;
        for (const auto& e : sim->log(ip)) {
            erred += e.port == 8000 && e.status == 501 ? 1 : 0;
            info += e.port == 8899 && e.status == 200 && e.body.find("GetDeviceInformation") != std::string::npos ? 1 : 0;
        }
        QCOMPARE(erred, 1);
        QCOMPARE(info, 1);
    }

    // A device the search listed stays reachable where it was found (its path, its scheme),
    // whatever arrives after it: another host's flood of endpoints with long XAddrs that fills
    // the book's bytes in one search, or of ordinary endpoints filling its entries over two
    // searches, in which the device is found again.
    void listedDeviceStaysReachable_data()
    {
        QTest::addColumn<bool>("httpsOnly");
        QTest::addColumn<bool>("heavy");
        QTest::addColumn<int>("searches");
        QTest::newRow("long XAddrs after it") << false << true << 1;
        QTest::newRow("long XAddrs after it, https only") << true << true << 1;
        QTest::newRow("ordinary endpoints over two searches") << false << false << 2;
    }
    void listedDeviceStaysReachable()
    {
        QFETCH(bool, httpsOnly);
        QFETCH(bool, heavy);
        QFETCH(int, searches);
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) {
            s.onvifPath = "/onvif/services";
            s.https = httpsOnly;
            s.httpsPort = 8443;
        });
        const std::string crowd = AddDevice();
        // Each of a search's two probes is answered by a crowd: about 17,000 endpoints with long
        // XAddrs a search (the book's bytes hold some 7,000), or 34,000 ordinary ones (the book
        // holds 65,536).
        if (heavy)
            sim->addFault(crowd, {devsim::Fault::ProbeMatchHeavyCrowd, "wsdiscovery"});
        else
            sim->addFault(crowd, {devsim::Fault::ProbeMatchCrowd, "wsdiscovery", -1, 1200});
        SearchDevRsp r{};
        size_t crowded = 0;
        for (int i = 0; i < searches; ++i) {
            // One search each: another would bring another flood, and the crowd's senders
            // outlive the case on a slow machine.
            const auto found = Search();
            QVERIFY(found.count(ip));
            r = found.at(ip).front();
            crowded += found.count(crowd) ? found.at(crowd).size() : 0;
        }
        sim->clearFaults(crowd);
        // The crowd was heard (how much of it within the window is the machine's: a slow one,
        // as under a race checker, reads less than fills the book).
        QVERIFY(crowded > 0);
        if (httpsOnly)
            qputenv("TQSDK_CA_FILE", QByteArray::fromStdString(farm.WriteCa()));
        Status s;
        int32_t h = Start(s, ip, r.webPort, "admin", "Admin123", r.onvifService);
        const int32_t code = s.Wait(kSessionReportBoundMs);
        TQOnvifConnectionStop(&h);
        qunsetenv("TQSDK_CA_FILE");
        QCOMPARE(code, 101);
        for (const auto& e : sim->log(ip))
            if (e.scheme != "udp")
                QVERIFY2(e.path == "/onvif/services", e.path.c_str());
    }

    // A change the device takes in part: its web server's port moves (the device service with
    // it), then the address is refused (a fault, or an address another device holds). The call
    // says so, the session names the new port, and a later session reaches the device there,
    // though it is started at the old one.
    void partlyTakenChangeFollowed_data()
    {
        QTest::addColumn<bool>("addressTaken");
        QTest::newRow("SetNetworkInterfaces refused") << false;
        QTest::newRow("the address is another device's") << true;
    }
    void partlyTakenChangeFollowed()
    {
        QFETCH(bool, addressTaken);
        const std::string ip = AddDevice();
        const std::string other = AddDevice();
        if (!addressTaken)
            sim->addFault(ip, {devsim::Fault::RefuseCommand, "onvif/SetNetworkInterfaces"});
        SearchDevRsp r{};
        QVERIFY(FoundOnce(ip, &r));
        Status s;
        int32_t h = Start(s, ip, 8000, "admin", "Admin123", r.onvifService);
        QCOMPARE(s.Wait(kSessionReportBoundMs), 101);
        TQOnvifNetworkBlock b;
        QVERIFY(ReadSettings(h, &b));
        SetIp(b.ip, addressTaken ? other.c_str() : "127.63.9.40");
        b.webPort = 8098;
        TQParamSetRequest set{511, &b, nullptr, 0, 0};
        QCOMPARE(TQOnvifSetParam(h, &set), TQ_ONVIF_PARTLY_TAKEN);
        QCOMPARE(sim->device(ip).webPort, 8098);
        QCOMPARE(TQOnvifSessionPort(h), 8098);
        QVERIFY(ReadSettings(h, &b));
        QCOMPARE(Ip(b.ip), ip);
        QCOMPARE(b.webPort, 8098);
        TQOnvifConnectionStop(&h);
        Status later;
        h = Start(later, ip, 8000, "admin", "Admin123", r.onvifService);
        QCOMPARE(later.Wait(kSessionReportBoundMs), 101);
        QCOMPARE(TQOnvifSessionPort(h), 8098);
        TQOnvifConnectionStop(&h);
    }

    // Two endpoints of one host behind one port (a recorder's channels, a path each): a change
    // through one of them that moves the device's address and web server takes the other along,
    // so a session of the other, started where it was found, reaches it at its own path there.
    void endpointsOfOneHostMoveTogether()
    {
        const std::string channel = "/onvif/device_service/ch2";
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) { s.onvifSecondPath = channel; });
        const auto found = SearchListing(ip);
        QVERIFY(found.count(ip));
        QCOMPARE(int(found.at(ip).size()), 2);
        SearchDevRsp first{}, second{};
        for (const SearchDevRsp& r : found.at(ip))
            (std::string(r.devName).find("channel 2") != std::string::npos ? second : first) = r;
        QVERIFY(first.onvifService && second.onvifService && first.onvifService != second.onvifService);
        Status s;
        int32_t h = Start(s, ip, 8000, "admin", "Admin123", first.onvifService);
        QCOMPARE(s.Wait(kSessionReportBoundMs), 101);
        TQOnvifNetworkBlock b;
        QVERIFY(ReadSettings(h, &b));
        const std::string target = "127.63.9.41";
        SetIp(b.ip, target.c_str());
        b.webPort = 8097;
        TQParamSetRequest set{511, &b, nullptr, 0, 0};
        QCOMPARE(TQOnvifSetParam(h, &set), 1);
        TQOnvifConnectionStop(&h);
        QTRY_VERIFY_WITH_TIMEOUT(sim->isUp(target), 3000);
        sim->clearLog();
        Status other;
        h = Start(other, ip, 8000, "admin", "Admin123", second.onvifService);
        QCOMPARE(other.Wait(kSessionReportBoundMs), 101);
        TQOnvifConnectionStop(&h);
        int own = 0;
        for (const auto& e : sim->log(target))
            if (e.scheme != "udp") {
                QCOMPARE(e.path, channel);
                own += e.port == 8097 ? 1 : 0;
            }
        QVERIFY(own > 0);
        sim->removeDevice(target);
    }

    // A certificate a trusted CA issued for another address: the TLS failure names the reason.
    void hostNameMismatchNamed()
    {
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) {
            s.httpsPort = 8443;
            s.onvifIssuedHttps = true;
            s.certKeepsAddress = true;
        });
        const std::string moved = "127.63.9.42";
        QVERIFY(sim->moveDevice(ip, moved));
        QTRY_VERIFY_WITH_TIMEOUT(sim->isUp(moved), 3000);
        SearchDevRsp r{};
        QVERIFY(FoundOnce(moved, &r));
        qputenv("TQSDK_CA_FILE", QByteArray::fromStdString(farm.WriteCa()));
        QByteArray said;
        int32_t code = 0;
        {
            StderrCapture err;
            Status s;
            int32_t h = Start(s, moved, r.webPort, "admin", "Admin123", r.onvifService);
            code = s.Wait(kSessionReportBoundMs);
            TQOnvifConnectionStop(&h);
            said = err.Text();
        }
        qunsetenv("TQSDK_CA_FILE");
        QCOMPARE(code, 101); // over the plain XAddr, once TLS has failed
        QVERIFY2(said.contains(QByteArray::fromStdString("https://" + moved + ":8443/onvif/device_service")), said);
        QVERIFY2(said.contains("host name mismatch"), said);
        QVERIFY2(!said.contains("unspecified"), said);
        sim->removeDevice(moved);
    }

    void noCallbackAfterStop()
    {
        const std::string ip = AddDevice();
        for (int i = 0; i < 10; ++i) {
            sim->addFault(ip, {devsim::Fault::Slow, "/onvif/", 2, 20 * (i % 4)});
            Status s;
            int32_t h = Start(s, ip, 8000, "admin", "Admin123");
            QVERIFY(h);
            std::this_thread::sleep_for(std::chrono::milliseconds(i * 7));
            QCOMPARE(TQOnvifConnectionStop(&h), TQ_OK);
            const size_t atStop = s.Count();
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            QCOMPARE(s.Count(), atStop);
            sim->clearFaults(ip);
        }
        Status s;
        QCOMPARE(Start(s, "10.9.9.9", 80, "admin", "x"), 0); // not loopback
        QCOMPARE(Start(s, ip, 0, "admin", "x"), 0);
        QCOMPARE(TQOnvifConnectionStart(nullptr), 0);
    }
};

QTEST_GUILESS_MAIN(TestOnvif)
#include "tst_onvif.moc"
