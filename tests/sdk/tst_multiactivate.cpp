// The wrapper's multi-device activation and network update against simulated devices: the
// request texts as the program writes them ("data" a JSON string), one result per device,
// the device applying the password or moving to its new address, and silent stops.
#include <QtTest>
#include <json/json.h>
#include <map>

#include "collect.h"
#include "jsontext.h"
#include "devsim.h"
#include "simfarm.h"
#include "nativeclient.h"
#include "simclient.h"

namespace {

const char* kDiscovery = "127.64.0.1";

std::string Styled(const Json::Value& v) { return Json::StyledWriter().write(v); } // indented, as the program writes

Json::Value Parse(const std::string& text) { return testenv::ParseJson(text); }

std::string Request(const Json::Value& devices, int timeout = 3000)
{
    Json::Value inner(Json::objectValue);
    inner["device"] = devices;
    Json::Value outer(Json::objectValue);
    outer["data"] = Styled(inner);
    outer["delay"] = 200;
    outer["timeout"] = timeout;
    return Styled(outer);
}

// dev id -> result, from the texts a run delivered.
std::map<std::string, std::string> Results(Collector& c)
{
    std::lock_guard<std::mutex> lock(c.m);
    std::map<std::string, std::string> out;
    for (const auto& t : c.texts) {
        const Json::Value v = Parse(t);
        out[v["dev id"].asString()] = v["result"].asString();
    }
    return out;
}

} // namespace

class TestMultiActivate : public QObject {
    Q_OBJECT

    testenv::SimFarm farm{kDiscovery};
    devsim::Simulator* sim = &farm.sim();
    testenv::FreshDevices fresh{farm, "127.64.1.", [](devsim::DeviceSetup& s) {
                                    s.webPort = 8000;
                                    s.probeOnPort80 = false;
                                    const int n = std::stoi(s.ip.substr(s.ip.rfind('.') + 1));
                                    s.devId = "TQID" + std::to_string(1001 + n);
                                    s.devEnc = "ENC" + std::to_string(1001 + n);
                                }};

    devsim::DeviceSetup AddDevice(const std::function<void(devsim::DeviceSetup&)>& tweak = nullptr)
    {
        const std::string ip = fresh.Add(tweak);
        if (ip.empty())
            return {};
        return sim->device(ip);
    }

    static Json::Value Activation(const devsim::DeviceSetup& d, const std::string& password, const std::string& key = "")
    {
        Json::Value e(Json::objectValue);
        e["id"] = d.devId;
        e["key"] = key.empty() ? d.devEnc : key;
        e["password"] = password;
        e["is sync pwd"] = true;
        e["conn ipc pwd"] = "";
        return e;
    }

    static Json::Value Update(const devsim::DeviceSetup& d, const std::string& password, const Json::Value& info)
    {
        Json::Value e(Json::objectValue);
        e["id"] = d.devId;
        e["key"] = d.devEnc;
        e["username"] = "admin";
        e["password"] = password;
        e["info"] = Styled(info);
        return e;
    }

    // Runs to completion: one text per device is expected.
    std::map<std::string, std::string> Run(bool update, const Json::Value& devices, int timeout = 3000)
    {
        Collector c;
        const std::string text = Request(devices, timeout);
        int32_t run = update ? tq_start_multi_update(text.c_str(), Collector::OnText, &c)
                             : tq_start_multi_activate(text.c_str(), Collector::OnText, &c);
        if (!run)
            return {};
        // A device has the time-out to be found and the time-out again to answer.
        c.WaitCalls(int(devices.size()), 2 * timeout + 4000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // nothing more may come
        auto out = Results(c);
        if (c.Calls() != int(devices.size()))
            out["<count>"] = std::to_string(c.Calls());
        if (update)
            tq_stop_multi_update(run);
        else
            tq_stop_multi_activate(run);
        return out;
    }

private slots:
    void initTestCase()
    {
        farm.SearchHere();
        QCOMPARE(TQNetInit(), TQ_OK);
    }
    void cleanupTestCase()
    {
        tq_wrapper_release();
        TQNetRelease();
    }

    void activationResults()
    {
        const auto fresh = AddDevice([](devsim::DeviceSetup& s) { s.activated = false; });
        const auto active = AddDevice();
        const auto weak = AddDevice([](devsim::DeviceSetup& s) { s.activated = false; });
        const auto ruled = AddDevice([](devsim::DeviceSetup& s) { s.activated = false; });
        const auto keyed = AddDevice([](devsim::DeviceSetup& s) { s.activated = false; });
        const auto silent = AddDevice([](devsim::DeviceSetup& s) { s.activated = false; });
        sim->addFault(silent.ip, {devsim::Fault::SilentDiscovery, "command/activate"});
        Json::Value devices(Json::arrayValue);
        devices.append(Activation(fresh, "Fresh#Pass1"));
        devices.append(Activation(active, "Fresh#Pass1"));
        devices.append(Activation(weak, "12345678"));
        devices.append(Activation(ruled, "short"));
        devices.append(Activation(keyed, "Fresh#Pass1", "not-the-key"));
        devices.append(Activation(silent, "Fresh#Pass1"));
        Json::Value ghost(Json::objectValue);
        ghost["id"] = "NO-SUCH-DEVICE";
        ghost["key"] = "x";
        ghost["password"] = "Fresh#Pass1";
        devices.append(ghost);
        const auto results = Run(false, devices, 2000);
        const std::map<std::string, std::string> expected{
            {fresh.devId, "success"}, {active.devId, "device is activated"}, {weak.devId, "weak password dictionary"},
            {ruled.devId, "rule not met"}, {keyed.devId, "key error"}, {silent.devId, "no response"},
            {"NO-SUCH-DEVICE", "no response"}};
        QCOMPARE(results, expected);
        // The activated device took the password: it is active and logs in with it.
        QVERIFY(sim->device(fresh.ip).activated);
        QVERIFY(sim->device(fresh.ip).syncPassword);
        QVERIFY(!sim->device(weak.ip).activated);
        StatusLog log;
        int32_t h = Open(log, fresh.ip, 9000, "admin", "Fresh#Pass1");
        QVERIFY(h);
        TQNetConnectionStop(&h);
        simclient::Session http;
        http.base = "http://" + fresh.ip + ":8000";
        QCOMPARE(simclient::Login(http, "admin", "Fresh#Pass1"), std::string("success"));
        // ... and the device log never holds the password.
        for (const auto& e : sim->log(fresh.ip))
            QVERIFY(e.body.find("Fresh#Pass1") == std::string::npos);
    }

    void updateResults()
    {
        const auto mover = AddDevice();
        const auto wrong = AddDevice();
        const auto away = AddDevice();
        Json::Value moveTo(Json::objectValue);
        moveTo["wired ip"] = "127.64.9.1";
        moveTo["wired mask"] = "255.255.255.0";
        moveTo["wired gateway"] = "127.64.9.254";
        moveTo["media port"] = 9000;
        moveTo["web port"] = 8080;
        moveTo["dhcp"] = "static";
        Json::Value offLoopback = moveTo;
        offLoopback["wired ip"] = "192.168.1.20";
        Json::Value devices(Json::arrayValue);
        devices.append(Update(mover, "Admin123", moveTo));
        devices.append(Update(wrong, "bad-password", moveTo));
        devices.append(Update(away, "Admin123", offLoopback));
        Json::Value broken = Update(mover, "Admin123", moveTo);
        broken["id"] = "BROKEN-INFO";
        broken["info"] = "{not json";
        devices.append(broken);
        const auto results = Run(true, devices);
        const std::map<std::string, std::string> expected{{mover.devId, "success"},
                                                          {wrong.devId, "need auth"},
                                                          {away.devId, "update failed"},
                                                          {"BROKEN-INFO", "check error"}};
        QCOMPARE(results, expected);
        QTRY_VERIFY_WITH_TIMEOUT(sim->isUp("127.64.9.1"), 3000);
        const auto moved = sim->device("127.64.9.1");
        QCOMPARE(moved.devId, mover.devId);
        QCOMPARE(moved.webPort, 8080);
        QCOMPARE(moved.mask, std::string("255.255.255.0"));
        QVERIFY(!sim->isUp(mover.ip));
        QCOMPARE(sim->device(wrong.ip).ip, wrong.ip);
        // The moved device answers searches from its new address.
        Collector c;
        QVERIFY(tq_start_multi_search("{\"timeout\":1500}", Collector::OnText, &c));
        QVERIFY(c.WaitEnd(5000));
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(c.m);
            for (const auto& t : c.texts) {
                const Json::Value v = Parse(t);
                if (v["dev id"].asString() == mover.devId)
                    found = v["wired ip"].asString() == "127.64.9.1" && v["web port"].asInt() == 8080;
            }
        }
        QVERIFY(found);
    }

    void slowDevices()
    {
        // A device that answers late but within the run's time-out counts; later, it does not.
        const auto late = AddDevice([](devsim::DeviceSetup& s) { s.activated = false; });
        const auto tooLate = AddDevice([](devsim::DeviceSetup& s) { s.activated = false; });
        sim->addFault(late.ip, {devsim::Fault::Slow, "command/activate", 1, 500});
        sim->addFault(tooLate.ip, {devsim::Fault::Slow, "command/activate", -1, 8000});
        Json::Value devices(Json::arrayValue);
        devices.append(Activation(late, "Fresh#Pass1"));
        devices.append(Activation(tooLate, "Fresh#Pass1"));
        const auto results = Run(false, devices, 3500);
        const std::map<std::string, std::string> expected{{late.devId, "success"}, {tooLate.devId, "no response"}};
        QCOMPARE(results, expected);
    }

    // A device that did answer is never "no response": an announcement that was lost is asked
    // for again under a new probe (a device answers each probe once), and a device found late
    // still has the whole time-out to answer its command.
    void askedAgain()
    {
        const auto lost = AddDevice([](devsim::DeviceSetup& s) { s.activated = false; });
        const auto late = AddDevice([](devsim::DeviceSetup& s) { s.activated = false; });
        sim->addFault(lost.ip, {devsim::Fault::SilentDiscovery, "", 1}); // the first probe it hears
        sim->addFault(late.ip, {devsim::Fault::Slow, "discovery", -1, 2000});
        sim->addFault(late.ip, {devsim::Fault::Slow, "command/activate", -1, 1500});
        Json::Value devices(Json::arrayValue);
        devices.append(Activation(lost, "Fresh#Pass1"));
        devices.append(Activation(late, "Fresh#Pass1"));
        const auto results = Run(false, devices, 3000);
        const std::map<std::string, std::string> expected{{lost.devId, "success"}, {late.devId, "success"}};
        QCOMPARE(results, expected);
        QVERIFY(sim->device(lost.ip).activated && sim->device(late.ip).activated);
    }

    // A few devices activated at once among many on the network, several runs at a time, as
    // the activation page starts them (one run per device): every one is found and activated.
    // Probes name the devices they look for, so the others stay silent and no answer of the
    // wanted ones is crowded out of the sender's socket.
    void fewAmongMany()
    {
        devsim::DeviceSetup templ;
        templ.activated = false;
        const std::vector<std::string> crowd = sim->addDevices(400, "127.64.20.1", templ);
        QCOMPARE(int(crowd.size()), 400);
        std::vector<std::unique_ptr<Collector>> collectors;
        std::vector<int32_t> runs;
        for (int i = 0; i < 8; ++i) {
            const devsim::DeviceSetup d = sim->device(crowd[std::size_t(i * 50)]);
            Json::Value devices(Json::arrayValue);
            devices.append(Activation(d, "Fresh#Pass1"));
            collectors.push_back(std::make_unique<Collector>());
            const std::string text = Request(devices);
            runs.push_back(tq_start_multi_activate(text.c_str(), Collector::OnText, collectors.back().get()));
            QVERIFY(runs.back());
        }
        for (int i = 0; i < 8; ++i) {
            QVERIFY(collectors[std::size_t(i)]->WaitCalls(1, 10000));
            const devsim::DeviceSetup d = sim->device(crowd[std::size_t(i * 50)]);
            const std::map<std::string, std::string> expected{{d.devId, "success"}};
            QCOMPARE(Results(*collectors[std::size_t(i)]), expected);
            QVERIFY(d.activated);
            tq_stop_multi_activate(runs[std::size_t(i)]);
        }
        for (const std::string& ip : crowd)
            sim->removeDevice(ip);
    }

    void refusedRequests()
    {
        Collector c;
        QCOMPARE(tq_start_multi_activate(nullptr, Collector::OnText, &c), 0);
        QCOMPARE(tq_start_multi_activate("{\"data\":{\"device\":[]}}", Collector::OnText, &c), 0); // not a string
        QCOMPARE(tq_start_multi_activate("{\"data\":\"{\\\"device\\\":[]}\"}", Collector::OnText, &c), 0);
        QCOMPARE(tq_start_multi_update("{\"data\":\"{\\\"device\\\":[{\\\"id\\\":\\\"x\\\"}]}\"}", nullptr, &c), 0);
        QCOMPARE(tq_stop_multi_activate(12345), TQ_FAIL);
        QCOMPARE(tq_stop_multi_update(12345), TQ_FAIL);
        QCOMPARE(c.Calls(), 0);
    }

    void noResultAfterStop()
    {
        // A run waiting for a silent device is stopped: its "no response" never comes; stops
        // right after the start race the first delivery.
        const auto d = AddDevice([](devsim::DeviceSetup& s) { s.activated = false; });
        for (int i = 0; i < 10; ++i) {
            if (i % 2)
                sim->addFault(d.ip, {devsim::Fault::SilentDiscovery, "command/activate", 1});
            Json::Value devices(Json::arrayValue);
            devices.append(Activation(d, "weak"));
            Collector c;
            const std::string text = Request(devices, 300);
            int32_t run = tq_start_multi_activate(text.c_str(), Collector::OnText, &c);
            QVERIFY(run);
            std::this_thread::sleep_for(std::chrono::milliseconds(i * 30));
            QCOMPARE(tq_stop_multi_activate(run), TQ_OK);
            const int atStop = c.Calls();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            QCOMPARE(c.Calls(), atStop);
            QVERIFY(atStop <= 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestMultiActivate)
#include "tst_multiactivate.moc"
