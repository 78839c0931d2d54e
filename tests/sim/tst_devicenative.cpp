// The simulated device's native port and sealed commands, driven frame by frame: what it
// refuses, what it logs (secrets masked), repeated commands, and moving a device.
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cryptoutil.h"
#include "devsim.h"
#include "simfarm.h"
#include "simwire.h"
#include "nativeconn.h"
#include "netpolicy.h"
#include "udpcommand.h"

namespace {

using tqsdk::native::Connection;
using tqsdk::native::Message;

// Shared by every Begin and Call below. It is const and false, so the flag cannot change while a
// test waits on a connection.
const std::atomic<bool> kNever{false};

// Returns null when either the opening or the start step fails, so tests can use a null result as
// proof that an address does not accept a native connection.
std::shared_ptr<Connection> Connect(const std::string& ip, bool encrypt, int port = 9000)
{
    auto c = std::make_shared<Connection>();
    // The order matters: Start runs only after Begin has reported Ready. The parsed address is
    // dereferenced directly, so callers must pass a valid dotted IPv4 text.
    if (c->Begin(*tqsdk::ParseIpv4(ip), port, 3000, kNever) != Connection::Begun::Ready || !c->Start(encrypt))
        return nullptr;
    return c;
}

Json::Value Op(const char* op)
{
    Json::Value v(Json::objectValue);
    v["op"] = op;
    return v;
}

} // namespace

// The slots run in declaration order against one shared device, and later ones rely on earlier
// ones: logMasksSecrets sets the password that the sealed commands then send, and each slot that
// moves the device puts it back at ip.
class TestDeviceNative : public QObject {
    Q_OBJECT

    testenv::SimFarm farm{"127.65.0.1"};
    // Points into farm, so it must stay declared after it: members are initialised in declaration
    // order.
    devsim::Simulator* sim = &farm.sim();
    std::string ip;

private slots:
    void initTestCase()
    {
        devsim::DeviceSetup setup;
        setup.ip = "127.65.1.1";
        setup.webPort = 8000;
        setup.probeOnPort80 = false;
        setup.devId = "ID-1";
        setup.devEnc = "ENC-1";
        // Starting without activation lets logMasksSecrets set the first password with savepwd,
        // without a login.
        setup.activated = false;
        ip = sim->addDevice(setup);
        QCOMPARE(ip, setup.ip);
    }

    void refusesWithoutLoginAndPlainFramesWhenSealed()
    {
        auto c = Connect(ip, true);
        QVERIFY(c);
        Message reply;
        // Call returning true only means a reply arrived; the refusal itself is in the reply head,
        // as result 0 with an error text.
        QVERIFY(c->Call(Op("devinfo"), std::string(), &reply, 3000, kNever));
        QCOMPARE(reply.head["result"].asInt(), 0);
        QCOMPARE(reply.head["error"].asString(), std::string("not_logged_in"));
        QVERIFY(reply.tail.empty());
        // A frame that is not sealed, once sealing was agreed, ends the connection.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Bounds each recv to three seconds. If the device kept the connection open, the last recv
        // would return -1 and fail the comparison instead of hanging the test.
        timeval tv{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9000);
        // ParseIpv4 gives the address in host byte order, so it needs htonl here just as the port
        // needs htons.
        to.sin_addr.s_addr = htonl(*tqsdk::ParseIpv4(ip));
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        char header[tqsdk::native::kHeaderSize];
        // The device speaks first. MSG_WAITALL is needed because TCP may deliver the header or
        // body in pieces, and the body length is known only from the complete header.
        QCOMPARE(::recv(fd, header, sizeof header, MSG_WAITALL), ssize_t(sizeof header));
        auto len = tqsdk::native::Channel::BodyLength(header);
        QVERIFY(len);
        std::string body(*len, '\0');
        QCOMPARE(::recv(fd, &body[0], body.size(), MSG_WAITALL), ssize_t(body.size()));
        tqsdk::native::Channel plain;
        QVERIFY(plain.Decode(header, body));
        Message start;
        start.type = tqsdk::native::Type::Start;
        start.head["encrypt"] = true;
        // A real, freshly generated public key keeps the start frame valid, so the plain keepalive
        // after it is what ends the connection. The private half is dropped because this side
        // never opens a sealed frame.
        start.head["key"] = tqsdk::Base64Encode(tqsdk::X25519Generate().publicKey);
        Message keepalive;
        keepalive.head = Op("keepalive");
        // No key is ever set on this channel, so both frames go out unsealed. Sending them
        // together puts the keepalive right behind the start that agreed on sealing.
        const std::string frames = plain.Encode(start) + plain.Encode(keepalive);
        QCOMPARE(::send(fd, frames.data(), frames.size(), MSG_NOSIGNAL), ssize_t(frames.size()));
        char buf[64];
        // Only an orderly close gives 0: an answer would give a positive count, a timeout or error
        // -1.
        QCOMPARE(::recv(fd, buf, sizeof buf, 0), ssize_t(0)); // closed, nothing answered
        ::close(fd);
    }

    void logMasksSecrets()
    {
        // Drops what earlier slots logged for the same address, so the count at the end covers
        // this test's calls only.
        sim->clearLog();
        auto c = Connect(ip, false); // even without encryption the log holds no secret
        QVERIFY(c);
        Json::Value save = Op("savepwd");
        save["password"] = "First#Pass9";
        Message reply;
        QVERIFY(c->Call(save, std::string(), &reply, 3000, kNever));
        QCOMPARE(reply.head["result"].asInt(), 125);
        QVERIFY(sim->device(ip).activated);
        auto d = Connect(ip, false);
        Json::Value login = Op("login");
        login["user"] = "admin";
        // The right shape but the wrong value: 32 bytes encode to 44 Base64 characters, a distinct
        // text that the log can be searched for.
        login["proof"] = tqsdk::Base64Encode(std::string(32, 'x'));
        QVERIFY(d->Call(login, std::string(), &reply, 3000, kNever));
        QCOMPARE(reply.head["result"].asInt(), 104);
        int seen = 0;
        for (const auto& e : sim->log(ip)) {
            if (e.scheme != "native")
                continue;
            ++seen;
            QVERIFY(e.body.find("First#Pass9") == std::string::npos);
            QVERIFY(e.body.find(login["proof"].asString()) == std::string::npos);
        }
        // Without this count the loop would also pass on an empty log. The two entries are the
        // savepwd and the login.
        QCOMPARE(seen, 2);
    }

    void sealedCommandsAnswerRepeatsAlike()
    {
        const devsim::DeviceSetup d = sim->device(ip);
        // The device's key comes from its announcement.
        tqsdk::Probe probe;
        probe.id = 77;
        const std::string ann = simwire::Datagram(ip, tqsdk::EncodeProbe(probe));
        auto a = tqsdk::DecodeAnnouncement(ann.data(), ann.size());
        QVERIFY(a);
        QVERIFY(!a->second.exKey.empty());
        Json::Value payload(Json::objectValue);
        payload["op"] = "update";
        payload["key"] = d.devEnc;
        payload["username"] = "admin";
        // The password that logMasksSecrets gave the device, so this slot fails when run without
        // that one.
        payload["password"] = "First#Pass9";
        payload["info"]["wired gateway"] = "127.65.0.254";
        const std::string cmd = tqsdk::EncodeCommand(9001, d.devId, a->second.exKey, payload);
        auto first = tqsdk::DecodeResult(simwire::Datagram(ip, cmd).data(), simwire::Datagram(ip, cmd).size());
        QVERIFY(first);
        QCOMPARE(first->result, std::string("success"));
        QCOMPARE(sim->device(ip).gateway, std::string("127.65.0.254"));
        sim->update(ip, [](devsim::DeviceSetup& s) { s.gateway = "127.65.0.1"; });
        const std::string again = simwire::Datagram(ip, cmd); // a repeat is answered, not carried out again
        auto second = tqsdk::DecodeResult(again.data(), again.size());
        QVERIFY(second);
        QCOMPARE(second->result, std::string("success"));
        QCOMPARE(sim->device(ip).gateway, std::string("127.65.0.1"));
        // Sealed to another key: the device cannot open it.
        const auto other = tqsdk::X25519Generate();
        // A new id, 9002, keeps this from counting as a repeat of 9001. The payload is the same as
        // before, so the key is what makes the difference.
        const std::string alien = tqsdk::EncodeCommand(9002, d.devId, tqsdk::Base64Encode(other.publicKey), payload);
        const std::string text = simwire::Datagram(ip, alien);
        auto r = tqsdk::DecodeResult(text.data(), text.size());
        QVERIFY(r);
        QCOMPARE(r->result, std::string("check error"));
    }

    void movingDevices()
    {
        devsim::DeviceSetup other;
        other.ip = "127.65.1.2";
        other.webPort = 8000;
        other.probeOnPort80 = false;
        QCOMPARE(sim->addDevice(other), other.ip);
        QVERIFY(!sim->moveDevice(ip, "10.0.0.1"));   // off loopback
        QVERIFY(!sim->moveDevice(ip, other.ip));     // taken
        QVERIFY(!sim->moveDevice("127.65.9.99", "127.65.1.3")); // no such device
        // This move succeeding also shows that the refused ones above left the device at its old
        // address.
        QVERIFY(sim->moveDevice(ip, "127.65.1.3"));
        QVERIFY(!sim->isUp(ip));
        QVERIFY(sim->isUp("127.65.1.3"));
        QVERIFY(Connect("127.65.1.3", true));
        QVERIFY(!Connect(ip, true));
        // Returns the device to ip, where the next slot expects it.
        QVERIFY(sim->moveDevice("127.65.1.3", ip));
    }

    // A device given an address for its return leaves its own as it goes down (another
    // device may take it meanwhile) and comes back at the new one, once.
    void backAtAnotherAddress()
    {
        const std::string there = "127.65.1.5";
        // A copy taken before the reboot: its serial and mac identify the device afterwards, and
        // its rebootMs is restored at the end.
        const devsim::DeviceSetup before = sim->device(ip);
        sim->update(ip, [&](devsim::DeviceSetup& s) {
            s.rebootIp = there;
            s.rebootMs = 300;
        });
        sim->reboot(ip);
        // Waits only until the device is recorded at the new address, not until it is up, so the
        // old address can be taken during the outage.
        QVERIFY(testenv::WaitFor([&] { return sim->device(there).ip == there; }, 10000));
        devsim::DeviceSetup stranger;
        stranger.ip = ip;
        stranger.webPort = 8000;
        stranger.probeOnPort80 = false;
        QCOMPARE(sim->addDevice(stranger), ip);
        QVERIFY(testenv::WaitFor([&] { return sim->isUp(there); }, 10000));
        const devsim::DeviceSetup moved = sim->device(there);
        QCOMPARE(moved.serial, before.serial);
        QCOMPARE(moved.mac, before.mac);
        // The return address is used up by the reboot, so a later reboot would not move the device
        // again.
        QVERIFY(moved.rebootIp.empty());
        QVERIFY(Connect(there, true));
        // The stranger has to go first, since a move to a taken address is refused.
        sim->removeDevice(ip);
        QVERIFY(sim->moveDevice(there, ip));
        sim->update(ip, [&](devsim::DeviceSetup& s) { s.rebootMs = before.rebootMs; });
    }
};

QTEST_GUILESS_MAIN(TestDeviceNative)
#include "tst_devicenative.moc"
