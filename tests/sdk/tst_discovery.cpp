// The libraries' searches against 300 simulated devices: every device once with the right
// address, MAC and version, then exactly one end mark; stopped runs stay silent; filters,
// range searches and faulty devices.
//
// A run reports what answered within its window, and a simulator starved of CPU (a sanitizer
// build beside other work on the machine) may answer some devices after it: every run is
// checked whole (each device once, its fields, one end mark, no device it must not report),
// and a case searches again, within a bound, until one run reports every device it expects.
#include <QtTest>
#include <json/json.h>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "collect.h"
#include "discovery.h"
#include "netpolicy.h"
#include "jsontext.h"
#include "devsim.h"
#include "simfarm.h"

namespace {

constexpr int kDevices = 300;
// A run ends by its own clock; this bound only keeps a run that never ends from holding the
// suite, and leaves room for a machine busy with other suites.
constexpr int kRunEndBoundMs = 30000;
// How long the runs of one case may take to report every device expected: a bound against a
// library that never does, well above what a busy machine takes.
constexpr int kWholeBoundMs = 90000;

Json::Value Parse(const std::string& text) { return testenv::ParseJson(text); }

} // namespace

class TestDiscovery : public QObject {
    Q_OBJECT

    testenv::SimFarm farm{"127.42.0.1"};
    devsim::Simulator* sim = &farm.sim();
    std::map<std::string, std::string> macs; // ip -> mac

    // Lets a run's last moment pass, so that a late callback would be seen.
    static void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // Runs `run` (one run and its checks, which sets whether it reported every device expected)
    // again until one does, or a check fails.
    static void UntilWhole(const std::function<void(bool* whole)>& run)
    {
        bool whole = false;
        testenv::WaitFor(
            [&] {
                run(&whole);
                if (!whole && !QTest::currentTestFailed())
                    qInfo("a run did not report every device expected: searching again");
                return whole || QTest::currentTestFailed();
            },
            kWholeBoundMs);
        if (!QTest::currentTestFailed())
            QVERIFY2(whole, "no run reported every device expected");
    }

private slots:
    void initTestCase()
    {
        farm.SearchHere();
        devsim::DeviceSetup templ;
        templ.webPort = 8000;
        templ.probeOnPort80 = false;
        const auto ips = sim->addDevices(kDevices, "127.42.1.1", templ);
        QCOMPARE(int(ips.size()), kDevices);
        for (const auto& ip : ips)
            macs[ip] = sim->device(ip).mac;
        QCOMPARE(TQNetInit(), TQ_OK);
        QCOMPARE(TQOnvifInit(), TQ_OK);
    }
    void cleanupTestCase()
    {
        TQNetRelease();
        TQOnvifRelease();
        tq_wrapper_release();
    }

    void multiSearchReportsEveryDeviceOnce()
    {
        UntilWhole([&](bool* whole) { MultiSearchOnce(whole); });
    }

private:
    // One run of the case above.
    void MultiSearchOnce(bool* whole)
    {
        Collector c;
        const int32_t run = tq_start_multi_search("{\"delay\":200,\"timeout\":3000}", Collector::OnText, &c);
        QVERIFY(run != 0);
        QVERIFY(c.WaitEnd(kRunEndBoundMs));
        Settle(300);
        std::lock_guard<std::mutex> lock(c.m);
        QCOMPARE(c.ends, 1);
        QCOMPARE(c.afterEnd, 0);
        std::set<std::string> seen;
        for (const auto& text : c.texts) {
            const Json::Value v = Parse(text);
            QVERIFY(v.isObject());
            for (const char* key : {"wired ip", "wired mask", "wired gateway", "wired dns1", "wired dns2", "mac", "dhcp",
                                    "media port", "web port", "rtsp port", "dev name", "dev type", "software",
                                    "manufacture", "activated", "p2pid", "dev id", "dev enc", "serial number",
                                    "dev data", "channel num", "sys channel num", "analog num", "ipv6"})
                QVERIFY2(v.isMember(key), key);
            const std::string ip = v["wired ip"].asString();
            QVERIFY(seen.insert(ip).second);
            QCOMPARE(v["mac"].asString(), macs[ip]);
            QCOMPARE(v["software"].asString(), std::string("V1.0.0.1"));
            QCOMPARE(v["web port"].asInt(), 8000);
            QCOMPARE(v["activated"].asBool(), true);
            QCOMPARE(v["dhcp"].asString(), std::string("static"));
            QVERIFY(!v["dev id"].asString().empty());
        }
        QCOMPARE(tq_stop_multi_search(run), TQ_FAIL); // an ended run is no longer known
        *whole = int(c.texts.size()) == kDevices;
    }

private slots:
    void nativeSearchReportsEveryDeviceOnce()
    {
        UntilWhole([&](bool* whole) { NativeSearchOnce(whole); });
    }

private:
    // One run of the case above.
    void NativeSearchOnce(bool* whole)
    {
        Collector c;
        TQSdkSearchRequest request{};
        request.onRecord = Collector::OnRecord;
        request.user = &c;
        QCOMPARE(TQNetSearchDev(&request), TQ_OK);
        QVERIFY(c.WaitEnd(kRunEndBoundMs));
        Settle(300);
        std::lock_guard<std::mutex> lock(c.m);
        QCOMPARE(c.ends, 1);
        QCOMPARE(c.afterEnd, 0);
        std::set<std::string> seen;
        for (const auto& r : c.records) {
            const std::string ip(r.ip, strnlen(r.ip, sizeof r.ip));
            QVERIFY(seen.insert(ip).second);
            QCOMPARE(std::string(r.mac), macs[ip]);
            QCOMPARE(std::string(r.software), std::string("V1.0.0.1"));
            QCOMPARE(r.webPort, 8000);
            QCOMPARE(r.netMode, 2);
            QCOMPARE(int(r.firstLogin), 0);
            QCOMPARE(int(r.year), 2024);
            QCOMPARE(r.devId[0], '\0'); // the 452-byte part only
        }
        *whole = int(c.records.size()) == kDevices;
    }

private slots:
    void onvifSearchReportsEveryDeviceOnce()
    {
        QCOMPARE(TQOnvifSetSearchTimeout(1, 2, 2), TQ_OK);
        QCOMPARE(TQOnvifSetSearchTimeout(0, 2, 2), TQ_FAIL);
        UntilWhole([&](bool* whole) { OnvifSearchOnce(whole); });
        QCOMPARE(TQOnvifSetSearchTimeout(2, 2, 2), TQ_OK);
    }

private:
    // One run of the case above.
    void OnvifSearchOnce(bool* whole)
    {
        Collector c;
        TQSdkSearchRequest request{};
        request.onRecord = Collector::OnRecord;
        request.user = &c;
        int32_t handle = TQOnvifSearchDevStart(&request);
        QVERIFY(handle != 0);
        QVERIFY(c.WaitEnd(kRunEndBoundMs));
        Settle(300);
        std::lock_guard<std::mutex> lock(c.m);
        QCOMPARE(c.ends, 1);
        QCOMPARE(c.afterEnd, 0);
        std::set<std::string> seen;
        for (const auto& r : c.records) {
            QVERIFY(seen.insert(r.ip).second);
            QCOMPARE(std::string(r.mac), macs[r.ip]);
            QCOMPARE(std::string(r.devType), std::string("IPC-TQ200"));
            QCOMPARE(r.webPort, 8000);
        }
        QCOMPARE(TQOnvifSearchDevStop(&handle), TQ_FAIL);
        QCOMPARE(handle, 0);
        *whole = int(c.records.size()) == kDevices;
    }

private slots:
    void stoppedRunsStaySilent()
    {
        // Stopped at once, stopped after the first replies, and stopped from inside a callback.
        Collector early, late;
        int32_t a = tq_start_multi_search("{\"delay\":200,\"timeout\":800}", Collector::OnText, &early);
        QVERIFY(a != 0);
        QCOMPARE(tq_stop_multi_search(a), TQ_OK);
        const int earlyCalls = early.Calls();
        int32_t b = tq_start_multi_search("{\"delay\":200,\"timeout\":5000}", Collector::OnText, &late);
        QVERIFY(late.WaitCalls(5, 8000));
        QCOMPARE(tq_stop_multi_search(b), TQ_OK);
        const int lateCalls = late.Calls();

        struct SelfStop {
            std::atomic<int32_t> run{0};
            std::atomic<int> calls{0};
            static void On(const char*, void* user)
            {
                auto* s = static_cast<SelfStop*>(user);
                if (s->calls++ == 0) {
                    while (!s->run)
                        std::this_thread::yield();
                    tq_stop_multi_search(s->run);
                }
            }
        } self;
        self.run = tq_start_multi_search("{\"delay\":0,\"timeout\":800}", SelfStop::On, &self);

        Collector onvif;
        TQSdkSearchRequest request{};
        request.onRecord = Collector::OnRecord;
        request.user = &onvif;
        int32_t h = TQOnvifSearchDevStart(&request);
        QVERIFY(onvif.WaitCalls(1, 3000));
        QCOMPARE(TQOnvifSearchDevStop(&h), TQ_OK);
        const int onvifCalls = onvif.Calls();

        Settle(2500); // past every time-out
        QCOMPARE(early.Calls(), earlyCalls);
        QCOMPARE(late.Calls(), lateCalls);
        QCOMPARE(onvif.Calls(), onvifCalls);
        QCOMPARE(self.calls.load(), 1);
        std::lock_guard<std::mutex> l1(early.m);
        std::lock_guard<std::mutex> l2(late.m);
        std::lock_guard<std::mutex> l3(onvif.m);
        QCOMPARE(early.ends + late.ends + onvif.ends, 0);
    }

    // A stop from another thread while the end mark is being delivered waits for that
    // delivery and succeeds: when it returns, the caller may free what the callback uses.
    void stopDuringTheEndMarkWaitsForIt()
    {
        struct EndHold {
            std::atomic<bool> inEnd{false}, stopping{false}, endLeft{false};
            static void On(const char* text, void* user)
            {
                auto* h = static_cast<EndHold*>(user);
                if (text)
                    return;
                h->inEnd = true;
                while (!h->stopping)
                    std::this_thread::yield();
                // Room for a stop that does not wait to return before the callback ends.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                h->endLeft = true;
            }
        } hold;
        const int32_t run = tq_start_multi_search("{\"delay\":0,\"timeout\":300}", EndHold::On, &hold);
        QVERIFY(run != 0);
        QTRY_VERIFY_WITH_TIMEOUT(hold.inEnd.load(), kRunEndBoundMs);
        hold.stopping = true;
        const int32_t stopped = tq_stop_multi_search(run);
        const bool waited = hold.endLeft.load();
        QTRY_VERIFY_WITH_TIMEOUT(hold.endLeft.load(), kRunEndBoundMs); // `hold` outlives the callback
        QVERIFY2(waited, "the stop returned while the end mark was still being delivered");
        QCOMPARE(stopped, TQ_OK);
    }

    // Searches started together with the same options share one round: one probe (sent its
    // usual three times), and each search gets its own end mark; other options make another
    // round. A listener in place of the devices counts the probes.
    void concurrentSearchesShareRounds()
    {
        const int listener = ::socket(AF_INET, SOCK_DGRAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(tqsdk::kDiscoveryPort);
        addr.sin_addr.s_addr = inet_addr("127.42.0.9");
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
        timeval wait{0, 100 * 1000};
        ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        qputenv("TQSDK_DISCOVERY_ADDR", "127.42.0.9");
        // Long enough that every start below falls into the first round's gathering.
        qputenv("TQSDK_SEARCH_GATHER_MS", "1000");
        std::vector<std::unique_ptr<Collector>> searches;
        for (int i = 0; i < 10; ++i) {
            searches.push_back(std::make_unique<Collector>());
            const char* options = i < 8 ? "{\"delay\":0,\"timeout\":300}" : "{\"delay\":0,\"timeout\":400}";
            QVERIFY(tq_start_multi_search(options, Collector::OnText, searches.back().get()) != 0);
        }
        std::map<uint32_t, int> probes; // probe id -> datagrams
        QElapsedTimer clock;
        clock.start();
        auto allEnded = [&] {
            for (auto& c : searches) {
                std::lock_guard<std::mutex> lock(c->m);
                if (c->ends == 0)
                    return false;
            }
            return true;
        };
        // Returns false once nothing came within the socket's wait.
        const auto readOne = [&] {
            char buf[2048];
            const ssize_t n = ::recv(listener, buf, sizeof buf, 0);
            if (n > 0) {
                if (auto probe = tqsdk::DecodeProbe(buf, size_t(n)))
                    ++probes[probe->id];
            }
            return n > 0;
        };
        while (!allEnded() && clock.elapsed() < 10000)
            readOne();
        // A round's datagrams are all sent before its searches end, but on a loaded machine
        // this loop can see the end before it has read the last of them: they wait in the
        // socket's buffer.
        while (readOne()) {
        }
        ::close(listener);
        qputenv("TQSDK_DISCOVERY_ADDR", farm.discovery().c_str());
        qunsetenv("TQSDK_SEARCH_GATHER_MS");
        QVERIFY(allEnded());
        QCOMPARE(int(probes.size()), 2);
        for (const auto& p : probes)
            QCOMPARE(p.second, 3);
        Settle(300);
        for (auto& c : searches) {
            std::lock_guard<std::mutex> lock(c->m);
            QCOMPARE(c->ends, 1);
            QCOMPARE(c->afterEnd, 0);
        }
    }

    void unknownHandlesFailAtOnce()
    {
        QCOMPARE(tq_stop_multi_search(987654), TQ_FAIL);
        QCOMPARE(tq_device_logout(987654), TQ_FAIL);
        QCOMPARE(tq_destroy_device(987654), TQ_FAIL);
        QCOMPARE(tq_get_device_type(987654), int64_t(-1));
        int32_t h = 987654;
        QCOMPARE(TQOnvifSearchDevStop(&h), TQ_FAIL);
        QCOMPARE(TQOnvifSearchDevStop(nullptr), TQ_FAIL);
        QCOMPARE(tq_start_multi_search(nullptr, Collector::OnText, nullptr), 0);
        QCOMPARE(tq_start_multi_search("[1]", Collector::OnText, nullptr), 0);
        QCOMPARE(tq_start_multi_search("{}", nullptr, nullptr), 0);
        QCOMPARE(TQNetSearchDev(nullptr), TQ_ERR_BAD_ARGUMENT);
        QCOMPARE(tq_search_device(nullptr, Collector::OnText, nullptr), TQ_ERR_BAD_ARGUMENT);
        // Calls of the native protocol that have not landed refuse without calling back.
        QCOMPARE(TQNetConnectionStartEx(nullptr), 0);
        QCOMPARE(tq_start_multi_activate("{}", Collector::OnText, nullptr), 0);
    }

    void filtersOfTheProbe()
    {
        const std::vector<std::string> ips{"127.42.1.20", "127.42.1.21", "127.42.1.22"};
        for (const auto& ip : ips)
            sim->update(ip, [](devsim::DeviceSetup& d) { d.manufacture = "B52"; d.searchKind = 11; });
        sim->update("127.42.1.23", [](devsim::DeviceSetup& d) { d.knowsFilter = false; });
        const std::set<std::string> filtered(ips.begin(), ips.end());
        std::set<std::string> unfiltered = filtered;
        unfiltered.insert("127.42.1.23");
        struct Case {
            const char* options;
            std::set<std::string> expected;
        } cases[] = {
            {"{\"delay\":50,\"timeout\":800,\"must understand\":true,\"manufactures\":[\"B52\",\"310\"]}", filtered},
            {"{\"delay\":50,\"timeout\":800,\"must understand\":false,\"manufactures\":[\"B52\"]}", unfiltered},
            {"{\"delay\":50,\"timeout\":800,\"manufactures\":[\"C61\"]}", {"127.42.1.23"}},
        };
        for (const auto& k : cases) {
            UntilWhole([&](bool* whole) {
                Collector c;
                QVERIFY(tq_start_multi_search(k.options, Collector::OnText, &c) != 0);
                QVERIFY(c.WaitEnd(kRunEndBoundMs));
                std::lock_guard<std::mutex> lock(c.m);
                std::set<std::string> heard;
                for (const auto& text : c.texts)
                    heard.insert(Parse(text)["wired ip"].asString());
                QCOMPARE(heard.size(), c.texts.size());
                QVERIFY(std::includes(k.expected.begin(), k.expected.end(), heard.begin(), heard.end()));
                *whole = heard == k.expected;
            });
        }
        UntilWhole([&](bool* whole) {
            Collector native;
            TQSdkSearchRequest request{};
            request.onRecord = Collector::OnRecord;
            request.user = &native;
            request.kind = 11;
            QCOMPARE(TQNetSearchDev(&request), TQ_OK);
            QVERIFY(native.WaitEnd(kRunEndBoundMs));
            std::lock_guard<std::mutex> lock(native.m);
            std::set<std::string> heard;
            for (const auto& r : native.records)
                heard.insert(std::string(r.ip, strnlen(r.ip, sizeof r.ip)));
            QCOMPARE(heard.size(), native.records.size());
            QVERIFY(std::includes(filtered.begin(), filtered.end(), heard.begin(), heard.end()));
            *whole = heard == filtered;
        });
        for (const auto& ip : ips)
            sim->update(ip, [](devsim::DeviceSetup& d) { d.manufacture = "default"; d.searchKind = 0; });
        sim->update("127.42.1.23", [](devsim::DeviceSetup& d) { d.knowsFilter = true; });
    }

    void rangeSearches()
    {
        // What only the range replies carry comes from the device.
        sim->update("127.42.1.12", [](devsim::DeviceSetup& d) {
            d.deviceNumber = 4711;
            d.inputPins = 4;
            d.outputPins = 2;
            d.twoWayTalk = 1;
            d.netInterface = 3;
            d.version = 9;
        });
        Collector json;
        QCOMPARE(tq_search_device("{\"oem type\":\"default\",\"start ip\":\"127.42.1.10\",\"stop ip\":\"127.42.1.19\"}",
                                  Collector::OnText, &json),
                 TQ_OK);
        TQPointToPointSearchRequest p2p{};
        Collector native;
        p2p.onRecord = Collector::OnRecord;
        p2p.user = &native;
        p2p.kind = 7;
        std::strcpy(p2p.startIp, "127.42.1.250");
        std::strcpy(p2p.stopIp, "127.42.2.5");
        QCOMPARE(TQNetSearchDevPoint2Point(&p2p), TQ_OK);
        QVERIFY(json.WaitEnd(kRunEndBoundMs));
        QVERIFY(native.WaitEnd(kRunEndBoundMs));
        Settle(200);
        {
            std::lock_guard<std::mutex> lock(json.m);
            QCOMPARE(json.ends, 1);
            QCOMPARE(int(json.texts.size()), 10);
            std::set<std::string> seen;
            for (const auto& t : json.texts) {
                const Json::Value v = Parse(t);
                for (const char* key : {"ip", "netmask", "gateway", "dns1", "dns2", "mac addr", "network mode",
                                        "media port", "web port", "rtsp port", "host name", "device name",
                                        "device type", "device type ull", "device version", "device id",
                                        "manufacture", "is first login", "channel number", "sys_channel_num",
                                        "analogy channel number", "input pin count", "output pin count",
                                        "support two way talk", "net interface", "p2p id", "version"})
                    QVERIFY2(v.isMember(key), key);
                const std::string ip = v["ip"].asString();
                QVERIFY(seen.insert(ip).second);
                QCOMPARE(v["mac addr"].asString(), macs[ip]);
                QCOMPARE(v["device version"].asString(), std::string("V1.0.0.1"));
                QCOMPARE(v["is first login"].asInt(), 0);
                QCOMPARE(v["device type ull"].asUInt64(), uint64_t(0x1000));
                const bool tuned = ip == "127.42.1.12";
                QCOMPARE(v["device id"].asInt(), tuned ? 4711 : 0);
                QCOMPARE(v["input pin count"].asInt(), tuned ? 4 : 0);
                QCOMPARE(v["output pin count"].asInt(), tuned ? 2 : 0);
                QCOMPARE(v["support two way talk"].asInt(), tuned ? 1 : 0);
                QCOMPARE(v["net interface"].asInt(), tuned ? 3 : 0);
                QCOMPARE(v["version"].asInt(), tuned ? 9 : 0);
            }
        }
        {
            // 127.42.1.250 .. 127.42.2.5 skips .255 and .0, which hold no device.
            std::lock_guard<std::mutex> lock(native.m);
            QCOMPARE(native.ends, 1);
            QCOMPARE(int(native.records.size()), 10);
        }
    }

    void refusedRangesStillEnd_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<int>("result");
        QTest::newRow("larger than a /16") << "127.42.0.0" << "127.43.0.0" << int(TQ_ERR_RANGE_TOO_LARGE);
        QTest::newRow("reversed") << "127.42.1.20" << "127.42.1.10" << int(TQ_ERR_BAD_ARGUMENT);
        QTest::newRow("not an address") << "127.42.1" << "127.42.1.10" << int(TQ_ERR_BAD_ARGUMENT);
        QTest::newRow("leading zero") << "127.42.1.01" << "127.42.1.10" << int(TQ_ERR_BAD_ARGUMENT);
        QTest::newRow("empty") << "" << "" << int(TQ_ERR_BAD_ARGUMENT);
        QTest::newRow("empty stop") << "127.42.1.10" << "" << int(TQ_ERR_BAD_ARGUMENT);
        QTest::newRow("trailing text") << "127.42.1.10x" << "127.42.1.19" << int(TQ_ERR_BAD_ARGUMENT);
    }
    void refusedRangesStillEnd()
    {
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(int, result);
        Json::Value request;
        request["start ip"] = start.toStdString();
        request["stop ip"] = stop.toStdString();
        Json::StreamWriterBuilder b;
        Collector c;
        QCOMPARE(tq_search_device(Json::writeString(b, request).c_str(), Collector::OnText, &c), result);
        TQPointToPointSearchRequest p2p{};
        Collector native;
        p2p.onRecord = Collector::OnRecord;
        p2p.user = &native;
        p2p.kind = 7;
        std::strncpy(p2p.startIp, start.toLatin1().constData(), 15);
        std::strncpy(p2p.stopIp, stop.toLatin1().constData(), 15);
        QCOMPARE(TQNetSearchDevPoint2Point(&p2p), result);
        QVERIFY(c.WaitEnd(kRunEndBoundMs));
        QVERIFY(native.WaitEnd(kRunEndBoundMs));
        Settle(100);
        std::lock_guard<std::mutex> l1(c.m);
        std::lock_guard<std::mutex> l2(native.m);
        QCOMPARE(c.calls, 1);
        QCOMPARE(native.calls, 1);
    }

    // The point-to-point search is the range protocol's: a request of another kind finds
    // nothing, even over a range full of devices, and still ends.
    void pointToPointOfAnotherKindIsRefused()
    {
        TQPointToPointSearchRequest p2p{};
        Collector native;
        p2p.onRecord = Collector::OnRecord;
        p2p.user = &native;
        p2p.kind = 0;
        std::strcpy(p2p.startIp, "127.42.1.10");
        std::strcpy(p2p.stopIp, "127.42.1.19");
        QCOMPARE(TQNetSearchDevPoint2Point(&p2p), TQ_ERR_BAD_ARGUMENT);
        QVERIFY(native.WaitEnd(kRunEndBoundMs));
        Settle(300);
        std::lock_guard<std::mutex> lock(native.m);
        QCOMPARE(native.calls, 1);
        QCOMPARE(int(native.records.size()), 0);
    }

    void faultyDevicesDoNotBreakTheSearch()
    {
        sim->addFault("127.42.1.30", {devsim::Fault::SilentDiscovery});
        sim->addFault("127.42.1.31", {devsim::Fault::MalformedDiscovery});
        UntilWhole([&](bool* whole) {
            Collector c;
            QVERIFY(tq_start_multi_search("{\"delay\":100,\"timeout\":2500}", Collector::OnText, &c) != 0);
            QVERIFY(c.WaitEnd(kRunEndBoundMs));
            std::lock_guard<std::mutex> lock(c.m);
            QCOMPARE(c.ends, 1);
            std::set<std::string> heard;
            for (const auto& t : c.texts) {
                const std::string ip = Parse(t)["wired ip"].asString();
                QVERIFY(heard.insert(ip).second);
                QVERIFY(macs.count(ip) && ip != "127.42.1.30" && ip != "127.42.1.31");
            }
            *whole = int(heard.size()) == kDevices - 2;
        });
        sim->clearFaults("127.42.1.30");
        sim->clearFaults("127.42.1.31");
    }

    // The searches that decide an outcome take every answer with the address it came from: a
    // clone at an address of its own that names another device's (its MAC, serial number and
    // device id) and a device that answers twice (another version the second time) reach them
    // as they came, beside every device once; the search that lists devices still takes each
    // device once. All of them share the probe of their round, and each ends once.
    void answerSearchesTakeEveryAnswer()
    {
        const std::string twice = "127.42.1.7", copied = "127.42.1.8";
        const devsim::DeviceSetup original = sim->device(copied);
        devsim::DeviceSetup clone = original;
        clone.ip = "127.43.9.1";
        clone.answersAs = copied;
        clone.software = "V0.0.0.9";
        QCOMPARE(sim->addDevice(clone), clone.ip);
        sim->update(twice, [](devsim::DeviceSetup& d) { d.alsoAnswers = "V9.9.9.9"; });
        const auto restore = qScopeGuard([&] {
            sim->removeDevice(clone.ip);
            sim->update(twice, [](devsim::DeviceSetup& d) { d.alsoAnswers.clear(); });
        });
        const char* options = "{\"delay\":200,\"timeout\":2500}";
        // Every answer: what each named, where it came from and its version.
        using Heard = std::multiset<std::string>;
        const auto expectEvery = [&] {
            Heard h;
            for (const auto& m : macs)
                h.insert(m.first + "|" + m.first + "|V1.0.0.1");
            h.insert(twice + "|" + twice + "|V9.9.9.9");
            h.insert(copied + "|" + clone.ip + "|V0.0.0.9");
            return h;
        }();
        const auto within = [](const Heard& all, const Heard& part) {
            return std::includes(all.begin(), all.end(), part.begin(), part.end());
        };
        UntilWhole([&](bool* whole) {
            Collector listed, every, native, onvif;
            QVERIFY(tq_start_multi_search(options, Collector::OnText, &listed) != 0);
            QVERIFY(tq_start_multi_search_answers(options, Collector::OnAnswerText, &every) != 0);
            TQSdkAnswerSearchRequest request{};
            request.onAnswer = Collector::OnAnswerRecord;
            request.user = &native;
            QCOMPARE(TQNetSearchDevAnswers(&request), TQ_OK);
            request.user = &onvif;
            QCOMPARE(TQOnvifSetSearchTimeout(2, 2, 2), TQ_OK);
            QVERIFY(TQOnvifSearchDevAnswers(&request) != 0);
            for (Collector* c : {&listed, &every, &native, &onvif})
                QVERIFY(c->WaitEnd(kRunEndBoundMs));
            Settle(300);
            for (Collector* c : {&listed, &every, &native, &onvif}) {
                std::lock_guard<std::mutex> lock(c->m);
                QCOMPARE(c->ends, 1);
                QCOMPARE(c->afterEnd, 0);
            }
            // Listed: each device once, by address and MAC (the clone names the copied device's).
            std::set<std::string> listedIps;
            for (const std::string& text : listed.texts) {
                const Json::Value v = Parse(text);
                const std::string ip = v["wired ip"].asString();
                QVERIFY(listedIps.insert(ip).second);
                QCOMPARE(v["mac"].asString(), macs[ip]);
            }
            QVERIFY(listed.froms.empty());
            Heard fromTexts, fromRecords;
            QCOMPARE(every.texts.size(), every.froms.size());
            for (std::size_t i = 0; i < every.texts.size(); ++i) {
                const Json::Value v = Parse(every.texts[i]);
                fromTexts.insert(v["wired ip"].asString() + "|" + every.froms[i] + "|" + v["software"].asString());
                if (every.froms[i] == clone.ip) {
                    QCOMPARE(v["mac"].asString(), original.mac);
                    QCOMPARE(v["serial number"].asString(), original.serial);
                    QCOMPARE(v["dev id"].asString(), original.devId);
                }
            }
            QVERIFY(within(expectEvery, fromTexts));
            QCOMPARE(native.records.size(), native.froms.size());
            for (std::size_t i = 0; i < native.records.size(); ++i)
                fromRecords.insert(std::string(native.records[i].ip) + "|" + native.froms[i] + "|" + native.records[i].software);
            QVERIFY(within(expectEvery, fromRecords));
            // ONVIF: each match as it came (a device answers the search's probe of each type it
            // announces), from the address of the service it names; the clone at its own.
            std::set<std::string> onvifFrom;
            QCOMPARE(onvif.records.size(), onvif.froms.size());
            for (std::size_t i = 0; i < onvif.records.size(); ++i) {
                QCOMPARE(std::string(onvif.records[i].ip), onvif.froms[i]);
                QVERIFY(macs.count(onvif.froms[i]) || onvif.froms[i] == clone.ip);
                onvifFrom.insert(onvif.froms[i]);
            }
            *whole = int(listedIps.size()) == kDevices && fromTexts == expectEvery && fromRecords == expectEvery
                     && onvif.records.size() > std::size_t(kDevices) && int(onvifFrom.size()) == kDevices + 1;
            if (!*whole)
                qInfo("heard: listed %d, every answer %d and %d of %d, ONVIF %d places", int(listedIps.size()),
                      int(fromTexts.size()), int(fromRecords.size()), int(expectEvery.size()), int(onvifFrom.size()));
        });
    }

    void rebootingDeviceIsAbsent()
    {
        // Away for longer than the searches may take: every one is made while it is down.
        const std::string away = "127.42.1.40";
        sim->update(away, [](devsim::DeviceSetup& d) { d.rebootMs = kWholeBoundMs + 60000; });
        sim->reboot(away);
        UntilWhole([&](bool* whole) {
            Collector c;
            QVERIFY(tq_start_multi_search("{\"delay\":50,\"timeout\":2500}", Collector::OnText, &c) != 0);
            QVERIFY(c.WaitEnd(kRunEndBoundMs));
            QVERIFY(!sim->isUp(away));
            std::lock_guard<std::mutex> lock(c.m);
            std::set<std::string> heard;
            for (const auto& t : c.texts) {
                const std::string ip = Parse(t)["wired ip"].asString();
                QVERIFY(heard.insert(ip).second);
                QVERIFY(macs.count(ip) && ip != away);
            }
            *whole = int(heard.size()) == kDevices - 1;
        });
    }
};

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
