// The farm of `./dev demo` (devsim::MixedFarm) is a site's mix: several models, some devices not
// activated, some with another password, some serving HTTPS only, every one on its own loopback
// address, and every one answering discovery as what it is (over ONVIF too).
#include <QtTest>

#include <map>
#include <set>

#include "cryptoutil.h"
#include "devsim.h"
#include "discovery.h"
#include "netpolicy.h"
#include "simclient.h"
#include "simfarm.h"
#include "simwire.h"
#include "soapclient.h"
#include "wsdiscovery.h"
#include "xmlreader.h"

class TestMixedFarm : public QObject {
    Q_OBJECT

    // Whether the device's answer to a WS-Discovery probe sent to it says it waits for activation.
    static bool SaysItWaits(const std::string& ip)
    {
        const std::string answer = simwire::Datagram(ip, tqsdk::WsProbe("uuid:" + tqsdk::NewUuid(), tqsdk::WsType::Device),
                                                     2000, tqsdk::kWsDiscoveryPort);
        const std::vector<tqsdk::WsProbeMatch> matches = tqsdk::ParseWsProbeMatches(answer);
        return !matches.empty() && tqsdk::WsScopeValue(matches.front(), "activation") == "waiting";
    }
    // An ONVIF operation, with a UsernameToken of the admin when a password is given: "200", or
    // the HTTP status and the fault's subcodes by local name.
    static std::string OnvifAnswer(const std::string& ip, const std::string& password, const std::string& operation)
    {
        const std::string header =
            password.empty() ? std::string() : soapclient::Token("admin", password, tqsdk::RandomBytes(16), soapclient::Now());
        const auto r = soapclient::PostSoap("http://" + ip + ":8000/onvif/device_service", soapclient::Envelope(header, operation));
        std::string out = std::to_string(r.first);
        auto doc = tqsdk::xml::Parse(r.second);
        const tqsdk::xml::Node* fault = doc ? doc->Find("Fault") : nullptr;
        for (const tqsdk::xml::Node* sub = fault ? fault->Find("Subcode") : nullptr; sub; sub = sub->Child("Subcode")) {
            const std::string value = sub->ChildText("Value");
            out += " " + value.substr(value.find(':') + 1);
        }
        return out;
    }

private slots:
    // Addresses across the end of a /24: none is a network or broadcast address, none repeats,
    // none leaves loopback; the mix is there in the numbers the demo promises: every tenth
    // from the eighth waits for activation, every twelfth from the sixth that does not wait
    // takes the other password (the README's lists).
    void mixOfDevices()
    {
        const auto farm = devsim::MixedFarm(48, "127.68.1.250", "Demo#2026", "Other#2026");
        QCOMPARE(int(farm.size()), 48);
        std::set<std::string> ips, models, serials;
        int inactive = 0, other = 0, https = 0, recorders = 0;
        for (int i = 0; i < int(farm.size()); ++i) {
            const devsim::DeviceSetup& s = farm[std::size_t(i)];
            const auto ip = tqsdk::ParseIpv4(s.ip);
            QVERIFY2(ip && tqsdk::IsLoopback(*ip), s.ip.c_str());
            QVERIFY2((*ip & 255) != 0 && (*ip & 255) != 255, s.ip.c_str());
            ips.insert(s.ip);
            models.insert(s.model);
            serials.insert(s.serial);
            inactive += s.activated ? 0 : 1;
            other += s.users.front().password == "Other#2026" ? 1 : 0;
            QCOMPARE(s.activated, i % 10 != 7);
            QCOMPARE(s.users.front().password, std::string(i % 12 == 5 && i % 10 != 7 ? "Other#2026" : "Demo#2026"));
            https += s.https ? 1 : 0;
            recorders += s.channels > 1 ? 1 : 0;
            QVERIFY(s.webPort >= 1024 && s.httpsPort >= 1024 && !s.probeOnPort80); // no root needed
        }
        QCOMPARE(int(ips.size()), 48);
        QCOMPARE(int(serials.size()), 48);
        QVERIFY(models.size() >= 4);
        QCOMPARE(inactive, 5);
        QCOMPARE(other, 3); // the 18th waits for activation
        QCOMPARE(https, 3);
        QVERIFY(recorders > 0);
        QVERIFY(devsim::MixedFarm(3, "10.0.0.1", "Demo#2026").empty()); // off loopback: none
    }

    // Started, each device announces its own model and activation, and logs in with its own
    // password only; each one that waits for activation says so to a login with the farm's
    // password, as every page that logs in then hears it.
    void farmAnswersAsItIs()
    {
        testenv::SimFarm sim("127.68.0.1");
        const auto farm = devsim::MixedFarm(24, "127.68.1.1", "Demo#2026", "Other#2026");
        for (const devsim::DeviceSetup& s : farm)
            QCOMPARE(sim.Add(s), s.ip);
        for (const devsim::DeviceSetup& s : farm) {
            tqsdk::Probe probe;
            probe.id = 77;
            const std::string answer = simwire::Datagram(s.ip, tqsdk::EncodeProbe(probe));
            const auto a = tqsdk::DecodeAnnouncement(answer.data(), answer.size());
            QVERIFY2(a, s.ip.c_str());
            QCOMPARE(a->second.model, s.model);
            QCOMPARE(a->second.activated, s.activated);
        }
        int waiting = 0;
        for (const devsim::DeviceSetup& s : farm) {
            if (s.https)
                continue;
            if (!s.activated) {
                simclient::Session session;
                session.base = "http://" + s.ip + ":8000";
                QVERIFY2(simclient::Login(session, "admin", "Demo#2026") == "not_activated", s.ip.c_str());
                ++waiting;
                continue;
            }
            const std::string own = s.users.front().password;
            const std::string wrong = own == "Demo#2026" ? "Other#2026" : "Demo#2026";
            simclient::Session session;
            session.base = "http://" + s.ip + ":8000";
            QVERIFY2(simclient::Login(session, "admin", wrong) != "success", s.ip.c_str());
            QCOMPARE(simclient::Login(session, "admin", own), std::string("success"));
        }
        QCOMPARE(waiting, 2); // the 8th and the 18th
    }

    // Over ONVIF as over its other channels: a farm device waiting for activation says so in
    // its WS-Discovery scopes and lets no one in, with its own password either, while what anyone
    // may ask is answered; the others let their own password in and say no such thing. Once it has
    // taken its first password (the sealed activation the programs send), it lets that one in and
    // no longer says it waits.
    void onvifAsItIs()
    {
        testenv::SimFarm sim("127.68.0.2");
        const auto farm = devsim::MixedFarm(24, "127.68.2.1", "Demo#2026", "Other#2026");
        std::string waiting;
        for (const devsim::DeviceSetup& s : farm)
            QCOMPARE(sim.Add(s), s.ip);
        for (const devsim::DeviceSetup& s : farm) {
            if (!s.onvif || s.https)
                continue;
            QCOMPARE(SaysItWaits(s.ip), !s.activated);
            QCOMPARE(OnvifAnswer(s.ip, "", "<tds:GetSystemDateAndTime/>"), std::string("200"));
            QCOMPARE(OnvifAnswer(s.ip, s.users.front().password, "<tds:GetDeviceInformation/>"),
                     std::string(s.activated ? "200" : "400 NotAuthorized NotActivated"));
            if (!s.activated && waiting.empty())
                waiting = s.ip;
        }
        QVERIFY(!waiting.empty());
        Json::Value activate(Json::objectValue);
        activate["op"] = "activate";
        activate["key"] = sim.sim().device(waiting).devEnc;
        activate["password"] = "First#2026x";
        QCOMPARE(simwire::Sealed(waiting, activate), std::string("success"));
        QVERIFY(!SaysItWaits(waiting));
        QCOMPARE(OnvifAnswer(waiting, "First#2026x", "<tds:GetDeviceInformation/>"), std::string("200"));
    }

    // A farm for a brand's searches: every device answers the native search of that kind and
    // the multi-device search that asks for that manufacturer, with its device id and key
    // (what activation and the push upgrade need), and stays silent to another kind or
    // manufacturer, as a device does. The cameras offer factory-default types, the domes
    // and recorders setting groups.
    void farmOfABrandsSearch()
    {
        testenv::SimFarm sim("127.69.0.1");
        devsim::FarmSearch search;
        search.searchKind = 7;
        search.manufacture = "B52";
        const auto farm = devsim::MixedFarm(16, "127.69.1.1", "Demo#2026", "Other#2026", search);
        int withTypes = 0;
        for (const devsim::DeviceSetup& s : farm) {
            QCOMPARE(sim.Add(s), s.ip);
            QVERIFY(!s.devId.empty() && !s.devEnc.empty());
            withTypes += s.factoryTypes.empty() ? 0 : 1;
        }
        QVERIFY(withTypes > 0 && withTypes < int(farm.size()));
        const auto answer = [](const std::string& ip, int kind, const std::string& manufacture) {
            tqsdk::Probe probe;
            probe.id = 78;
            probe.kind = kind;
            if (!manufacture.empty()) {
                probe.manufactures = {manufacture};
                probe.mustUnderstand = true;
            }
            const std::string bytes = simwire::Datagram(ip, tqsdk::EncodeProbe(probe), 300);
            return tqsdk::DecodeAnnouncement(bytes.data(), bytes.size());
        };
        for (const devsim::DeviceSetup& s : farm) {
            const auto a = answer(s.ip, 7, "B52");
            QVERIFY2(a, s.ip.c_str());
            QCOMPARE(a->second.devId, s.devId);
            QCOMPARE(a->second.devEnc, s.devEnc);
            QCOMPARE(a->second.manufacture, std::string("B52"));
        }
        for (std::size_t i = 0; i < 3; ++i) {
            QVERIFY2(!answer(farm[i].ip, 8, ""), farm[i].ip.c_str());
            QVERIFY2(!answer(farm[i].ip, 7, "C61"), farm[i].ip.c_str());
        }
    }
};

QTEST_GUILESS_MAIN(TestMixedFarm)
#include "tst_mixedfarm.moc"
