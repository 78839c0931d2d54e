// A simulated device refuses what a real device refuses, so that a wrong client fails: one row
// per wrong thing a client can send, each answered with the device's own error and leaving the
// device as it was. The rows go over the channels the device has: its HTTP interface, sealed
// commands and probes on its discovery port, its native port, its ONVIF device service and the
// devsim program's --config.
#include <QProcess>
#include <QtTest>

#include <functional>
#include <openssl/evp.h>
#include <sstream>

#include "TQNet.h"
#include "cryptoutil.h"
#include "devsim.h"
#include "firmwarepack.h"
#include "nativeconn.h"
#include "simclient.h"
#include "simfarm.h"
#include "simwire.h"
#include "soapclient.h"
#include "testenv.h"
#include "wsdiscovery.h"
#include "xmlreader.h"

namespace {

// The farm's discovery address, handed to SimFarm below. Two rows also ask a device to move onto
// it, once by sealed command and once over ONVIF, and expect a refusal.
const char* kDiscovery = "127.67.0.1";
// Handed to the native connection calls, which take an atomic flag by reference. It stays false
// for the whole run, so nothing here cuts a wait short through it.
const std::atomic<bool> kNever{false};

std::string Compact(const Json::Value& v) { return simclient::Compact(v); }

// What a reply says, as the rows compare it: "<HTTP status> <result>".
std::string Said(const simclient::Reply& r) { return std::to_string(r.status) + " " + r.json()["result"].asString(); }

// ---- WS-Discovery probes -------------------------------------------------------------------------

struct ProbeText {
    // The defaults make a well-formed probe for the older device type. A row replaces the one or
    // two fields it is about, so that the silence it expects can be put down to that change and
    // not to the rest of the envelope.
    std::string envelopeNs = "http://www.w3.org/2003/05/soap-envelope";
    std::string discoveryNs = "http://schemas.xmlsoap.org/ws/2005/04/discovery"; // of the Probe element
    // Kept apart from discoveryNs so that a row can move the Probe element to the 2009 namespace
    // while the Action still names the 2005 one.
    std::string actionNs = "http://schemas.xmlsoap.org/ws/2005/04/discovery";    // of the Action
    std::string types = "dn:NetworkVideoTransmitter";
    // When this is empty, Text() leaves the Scopes element out instead of writing an empty one.
    std::string scopes;
    // The initialiser runs once per object, so two probes built from defaults carry different
    // message ids.
    std::string id = "uuid:" + tqsdk::NewUuid();
    std::string Text() const
    {
        // Declares the prefixes s, a, d, dn and tds and no others. The row that asks for
        // "x:NetworkVideoTransmitter" relies on x having no declaration here.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"" + envelopeNs + "\" "
               "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" xmlns:d=\"" + discoveryNs + "\" "
               "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
               "<s:Header><a:MessageID>" + id + "</a:MessageID><a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
               "<a:Action>" + actionNs + "/Probe</a:Action></s:Header><s:Body><d:Probe><d:Types>" + types +
               "</d:Types>" + (scopes.empty() ? std::string() : "<d:Scopes>" + scopes + "</d:Scopes>") +
               "</d:Probe></s:Body></s:Envelope>";
    }
};

// "no answer", or the types a ProbeMatches names, each with the namespace its prefix has.
std::string ProbeAnswer(const std::string& ip, const ProbeText& probe)
{
    // An empty datagram counts as silence, which is the expected outcome of most probe rows.
    // Anything that does arrive but has no Body, ProbeMatches and ProbeMatch in that nesting gets
    // a different text, so a garbled answer is not taken for silence.
    const std::string answer = simwire::Datagram(ip, probe.Text(), 700, tqsdk::kWsDiscoveryPort);
    if (answer.empty())
        return "no answer";
    auto doc = tqsdk::xml::Parse(answer);
    const tqsdk::xml::Node* body = doc ? doc->Child("Body") : nullptr;
    const tqsdk::xml::Node* matches = body ? body->Child("ProbeMatches") : nullptr;
    const tqsdk::xml::Node* match = matches ? matches->Child("ProbeMatch") : nullptr;
    if (!match)
        return "not a ProbeMatches";
    std::string out;
    std::istringstream words(match->ChildText("Types"));
    std::string qname;
    while (words >> qname) {
        const std::string prefix = qname.substr(0, qname.find(':'));
        const std::string decl = "xmlns:" + prefix + "=\"";
        const size_t at = answer.find(decl);
        const std::string ns = at == std::string::npos ? "?" : answer.substr(at + decl.size(), answer.find('"', at + decl.size()) - at - decl.size());
        out += (out.empty() ? "" : " ") + ns + "#" + qname.substr(qname.find(':') + 1);
    }
    return out;
}

// ---- the native protocol --------------------------------------------------------------------------

struct Native {
    tqsdk::native::Connection c;
    std::string token; // of the login
    // Brings the connection to a logged-in state: Begin, Start, then a login message whose proof
    // is computed from the password, the connection's nonce and the user name. The proof needs the
    // nonce, so it is made after the first two steps have succeeded. The address is dereferenced
    // without a test, so ip must be a valid IPv4 text.
    bool Open(const std::string& ip, const std::string& password = "Admin123")
    {
        if (c.Begin(*tqsdk::ParseIpv4(ip), 9000, 3000, kNever) != tqsdk::native::Connection::Begun::Ready || !c.Start(true))
            return false;
        Json::Value login(Json::objectValue);
        login["op"] = "login";
        login["user"] = "admin";
        login["proof"] = tqsdk::Base64Encode(tqsdk::native::LoginProof(password, c.Nonce(), "admin"));
        tqsdk::native::Message reply;
        // Login succeeds with result 101, whereas the other requests in these rows succeed with 1.
        // A lost reply and a refused login both end in false.
        if (!c.Call(login, std::string(), &reply, 3000, kNever) || reply.head["result"].asInt() != 101)
            return false;
        // Kept because an upgrade request has to carry the login's token; see NativeUpgrade.
        token = reply.head["token"].asString();
        return true;
    }
    // A request's result code and tail; -1 when no reply came.
    int Call(Json::Value head, const std::string& tail = std::string(), std::string* replyTail = nullptr)
    {
        // The value -1 keeps a missing reply apart from the device's own refusal, which is 0. The
        // rows that expect "0" therefore fail when the connection has simply gone quiet.
        tqsdk::native::Message reply;
        if (!c.Call(head, tail, &reply, 3000, kNever))
            return -1;
        if (replyTail)
            *replyTail = reply.tail;
        return reply.head["result"].asInt();
    }
    // Builds the head that the query, queryex and set requests share. The record itself, where
    // there is one, travels as the message's tail.
    static Json::Value Op(const char* op, int command)
    {
        Json::Value v(Json::objectValue);
        v["op"] = op;
        v["command"] = command;
        v["count"] = 1;
        return v;
    }
};

} // namespace

// Runs the table in Rows() as a data-driven test. The _data slot adds one entry per Row, holding
// its index; the test slot then creates two fresh devices, stores their addresses in ip and other,
// calls the row's send, compares the text it returns and finally asks kept whether the device is
// unchanged. The helpers between take their target from ip, so they work only once that is set.
// The farm and its simulator are shared by the whole run, while devices are not reused between
// rows.
class TestStrictDevice : public QObject {
    Q_OBJECT

public:
    struct Row {
        // Passed to QTest::newRow as the entry's tag, so this text is what a failing run prints.
        // It should be unique within the table.
        const char* name;
        std::function<std::string(TestStrictDevice&)> send; // what the device answered
        std::string expected;                               // the device's error
        // Null for rows where the answer itself is the whole check; the test slot then skips this
        // step.
        std::function<bool(TestStrictDevice&)> kept;        // the device as it was
    };

private:
    // Members are initialised in the order they are declared. The farm has to stay first because
    // sim takes a pointer into it and fresh is constructed from it.
    testenv::SimFarm farm{kDiscovery};
    devsim::Simulator* sim = &farm.sim();
    testenv::FreshDevices fresh{farm, "127.67.1.", [](devsim::DeviceSetup& s) {
                                    s.webPort = 8000;
                                    s.probeOnPort80 = false;
                                    s.rebootMs = 300;
                                    s.devId = "TQ-" + s.ip;
                                    s.devEnc = "K-" + s.ip;
                                }};
    std::string ip;     // the row's device
    std::string other;  // a second device, where a row needs one
    // Gives the same vector on each call, so an index stored by the _data slot still names the
    // same row when the test slot looks it up.
    static const std::vector<Row>& Rows();

public:
    // ---- what the rows do ----
    simclient::Session Http(const std::string& password = "Admin123")
    {
        // A failed login is logged as a warning and the session is returned anyway. The row then
        // goes on, and its comparison shows what the device made of the requests that followed.
        simclient::Session s;
        s.base = "http://" + ip + ":8000";
        const std::string r = simclient::Login(s, "admin", password);
        if (r != "success")
            qWarning("login: %s", r.c_str());
        return s;
    }
    // A body whose "data" carries the secondary authentication of the session.
    static Json::Value Authorised(const simclient::Session& s, const std::string& password = "Admin123")
    {
        // The authentication value is computed from keys fetched over this same session, so the
        // body belongs to s and should be posted with it. If the keys can't be fetched, the body
        // holds just the version and no "data". Callers add their own members to body["data"]
        // afterwards.
        simclient::KeyMaterial k;
        Json::Value body;
        body["version"] = "1.0";
        if (simclient::FetchKeys(s, true, false, &k))
            body["data"]["base_secondary_authentication"] = simclient::SecondaryAuth(k, password);
        return body;
    }
    std::string Post(const simclient::Session& s, const std::string& path, const Json::Value& body)
    {
        return Said(simclient::Post(s, path, Compact(body)));
    }
    // A stream set of the main stream: the device's own values with one member replaced.
    std::string StreamSet(const char* member, const Json::Value& value)
    {
        // Reads the main stream's settings, swaps one member and writes the rest back as they
        // came. Because the other values are the device's own, a refusal points to the replaced
        // one. The value is passed as JSON so that its type can be wrong too: 9999 is a number out
        // of range, "15" a plausible rate sent as text.
        simclient::Session s = Http();
        Json::Value ch = simclient::Post(s, "/API/StreamConfig/MainStream/Get", "{\"version\":\"1.0\",\"data\":{}}")
                             .json()["data"]["channel_info"]["CH1"];
        ch["chn_index"] = "CH1";
        ch[member] = value;
        Json::Value body;
        body["version"] = "1.0";
        body["data"]["channel_info"]["CH1"] = ch;
        return Post(s, "/API/StreamConfig/MainStream/Set", body);
    }
    // Compares with a default StreamConfig, which works because the device was created for this
    // row and nothing has set its streams before. Bitrate is not compared here; the bitrate row
    // checks it itself.
    bool StreamKept() { return sim->device(ip).streams[0].fps == devsim::StreamConfig().fps &&
                               sim->device(ip).streams[0].resolution == devsim::StreamConfig().resolution &&
                               sim->device(ip).streams[0].codec == devsim::StreamConfig().codec; }
    // An OSD set as the program writes it, with one change made by `edit`.
    std::string OsdSet(const std::function<void(Json::Value&)>& edit)
    {
        // Fills in a complete set first and calls edit last, so the change wins over the value
        // written here. Both data and ch are references into body, which is why a change made
        // through them ends up in what is posted.
        Json::Value body;
        body["version"] = "1.0";
        Json::Value& data = body["data"];
        data["channel_max"] = 1;
        data["support_copy"] = true;
        Json::Value& ch = data["channel_info"]["CH1"];
        ch["status"] = "Online";
        ch["name"]["show"] = true;
        ch["name"]["text"] = "Gate";
        ch["name"]["pos"]["x"] = 10;
        ch["name"]["pos"]["y"] = 20;
        ch["alarm"]["show"] = true;
        ch["alarm"]["text"] = "Alarm Pos";
        ch["alarm"]["pos"]["x"] = 0;
        ch["alarm"]["pos"]["y"] = 0;
        Json::Value& dt = ch["datetime"];
        dt["show"] = true;
        dt["date_format"] = "YYYY-MM-DD";
        // A number, as is the same member in TimeSet. The row that sends the text "24" there tests
        // that the device minds the difference.
        dt["time_format"] = 24;
        dt["time"]["year"] = 2026;
        dt["time"]["month"] = 12;
        dt["time"]["day"] = 13;
        dt["time"]["hour"] = 9;
        dt["time"]["minute"] = 5;
        dt["time"]["second"] = 7;
        dt["pos"]["x"] = 30;
        dt["pos"]["y"] = 40;
        edit(ch);
        return Post(Http(), "/API/ChannelConfig/OSD/Set", body);
    }
    // Looks at the name and its x position even for rows that spoil only the date or time part. A
    // set that was taken would have written "Gate" at x 10, so this also catches a device that
    // reports an error but stores the valid half of the request.
    bool OsdKept() { return sim->device(ip).osd.name == devsim::OsdConfig().name && sim->device(ip).osd.nameX == 0; }
    // A date and time set as the program writes it, with one change made by `edit`.
    std::string TimeSet(const std::function<void(Json::Value&)>& edit)
    {
        // Writes a valid set, 1 March 2026 at 07:08:09 given as DD/MM/YYYY, and then lets edit
        // spoil one member of "data". The date and its format have to agree, so a row that changes
        // one must keep the other in mind: "31/02/2026" is read as 31 February.
        Json::Value body;
        body["version"] = "1.0";
        Json::Value& d = body["data"];
        d["date"] = "01/03/2026";
        d["time"] = "07:08:09";
        d["time_zone"] = "GMT+8:00";
        d["date_format"] = "DD/MM/YYYY";
        d["time_format"] = 24;
        d["synchronize_computer_time"] = true;
        edit(d);
        return Post(Http(), "/API/SystemConfig/DateTime/Set", body);
    }
    // The offset may differ from zero by less than a minute instead of having to be exact. The
    // time zone must still be the default one, which would show a set that was applied in part.
    bool ClockKept() { return sim->device(ip).clock.timeZone == devsim::ClockConfig().timeZone &&
                              std::llabs(sim->device(ip).clock.offsetSeconds) < 60; }

    // The firmware upgrade over HTTP: the token for `announced`, then the upload of `sent`.
    std::string Upgrade(const std::string& announced, const std::string& sent)
    {
        // Two steps with two separate inputs: the token request describes `announced` by its size
        // and head, and the upload sends `sent`. Passing different packs is how a row makes the
        // body disagree with what was promised. A refusal in the first step comes back as "token:
        // ..." without an HTTP status, so the expected text also fixes the step at which the
        // device has to refuse.
        simclient::Session s = Http();
        Json::Value token = Authorised(s);
        token["data"]["file_name"] = "cam.sw";
        token["data"]["file_size"] = Json::Int64(announced.size());
        token["data"]["upgrade_head"] = testenv::UpgradeHead(announced);
        const Json::Value reply = simclient::Post(s, "/API/Maintenance/SystemUpgrade/Token", Compact(token)).json();
        if (reply["result"].asString() != "success")
            return "token: " + reply["result"].asString();
        // The upload names the token in a header of its own, which ties it to the request that
        // announced the pack.
        return Said(simclient::Post(s, "/API/Maintenance/SystemUpgrade/Upgrade", sent,
                                    {"X-Upgrade-Token: " + reply["data"]["upgrade_token"].asString()}));
    }
    // The pause has to come before WaitUp. Asked at once, a device that had wrongly taken the pack
    // could still be up with its old version, and the check would pass too early. After 600 ms
    // such a device has begun its 300 ms reboot, and WaitUp covers the rest.
    bool VersionKept()
    {
        QThread::msleep(600); // a device that took the pack reboots (300 ms) into the new version
        return farm.WaitUp(ip, 3000) && sim->device(ip).software == devsim::DeviceSetup().software;
    }
    // The native upgrade: the pack in data frames; the device's last report code.
    std::string NativeUpgrade(const std::string& pack)
    {
        // Logs in, announces the size with the login's token, and sends the pack as data frames
        // once the device has answered 1. The verdict comes later as a notification, not as the
        // reply to a request, so the frames go out without reading in between. The early exits
        // return words instead of a code, which can't be mistaken for the "395" that the row
        // expects.
        Native n;
        if (!n.Open(ip))
            return "no session";
        Json::Value start(Json::objectValue);
        start["op"] = "upgrade";
        start["size"] = Json::Int64(pack.size());
        start["token"] = n.token;
        if (n.Call(start) != 1)
            return "upgrade refused";
        // The pack is cut into pieces of kUpgradeChunk bytes. The last piece is as long as what
        // remains, since substr stops at the end of the string.
        for (size_t at = 0; at < pack.size(); at += tqsdk::native::kUpgradeChunk) {
            tqsdk::native::Message data;
            data.type = tqsdk::native::Type::Data;
            data.tail = pack.substr(at, tqsdk::native::kUpgradeChunk);
            if (!n.c.Send(data, 3000, kNever))
                return "send failed";
        }
        tqsdk::native::Message m;
        // Messages other than the three final codes are skipped and the loop reads on. The 3000
        // limit applies to one Receive at a time, so a device that keeps sending other reports
        // extends the total wait.
        while (n.c.Receive(&m, 3000, kNever)) {
            const int code = m.head["code"].asInt();
            if (m.type == tqsdk::native::Type::Notify && (code == 391 || code == 395 || code == 396))
                return std::to_string(code);
        }
        return "no report";
    }
    // A sealed command to the row's device (by dev id), sealed to the key it announces.
    std::string Sealed(const Json::Value& payload) { return simwire::Sealed(ip, payload); }
    // Sends the device's own key and the right login, which leaves the new address as the sole
    // reason for a refusal. The setup is copied before the command goes out. No mask is sent; the
    // broadcast row needs one and builds its payload itself.
    std::string MoveTo(const std::string& newIp)
    {
        const devsim::DeviceSetup d = sim->device(ip);
        Json::Value p(Json::objectValue);
        p["op"] = "update";
        p["key"] = d.devEnc;
        p["username"] = "admin";
        p["password"] = "Admin123";
        p["info"]["wired ip"] = newIp;
        return Sealed(p);
    }
    // The pause gives a change that was wrongly accepted time to take effect before anything is
    // checked. The device must then be up, still have its address in its setup, and still answer a
    // probe there. The last test goes over the network, so it doesn't depend on the simulator's
    // own records.
    bool StayedPut()
    {
        QThread::msleep(300);
        return sim->isUp(ip) && sim->device(ip).ip == ip && simwire::AnswersProbe(ip, uint32_t(std::rand()));
    }
    // A password change of the admin over the session `s`: the device's result.
    std::string ChangePassword(const simclient::Session& s, const std::string& password)
    {
        // Authorises the change with the old password and encrypts the new one, both from the keys
        // fetched here. The old password is fixed as "Admin123", so this can succeed on a device
        // just once, unless the new password is the same.
        simclient::KeyMaterial k;
        if (!simclient::FetchKeys(s, true, true, &k))
            return "no keys";
        Json::Value body;
        body["version"] = "1.0";
        body["data"]["type"] = "SavePassword";
        body["data"]["base_secondary_authentication"] = simclient::SecondaryAuth(k, "Admin123");
        body["data"]["user_info"]["ADMIN"]["base_enc_password"] = simclient::EncPassword(k, password);
        return Post(s, "/API/SystemConfig/User/Set", body);
    }
    // Describes a manual address with DHCP off and prefix length 8, which is the mask 255.0.0.0.
    // The interface token is a parameter so that a row can name an interface that the device
    // lacks. Static, and separate from OnvifMoveTo, because the activation row wants the body
    // alone to send through OnvifSigned.
    static std::string OnvifMove(const std::string& newIp, const std::string& token = "eth0")
    {
        return "<tds:SetNetworkInterfaces><tds:InterfaceToken>" + token + "</tds:InterfaceToken>"
               "<tds:NetworkInterface><tt:IPv4 xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
               "<tt:Enabled>true</tt:Enabled><tt:Manual><tt:Address>" + newIp +
               "</tt:Address><tt:PrefixLength>8</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP>"
               "</tt:IPv4></tds:NetworkInterface></tds:SetNetworkInterfaces>";
    }
    std::string OnvifMoveTo(const std::string& newIp, const std::string& token = "eth0")
    {
        return OnvifCall(OnvifMove(newIp, token), soapclient::Now());
    }
    // The device waits for its first password from now on.
    void Deactivate()
    {
        sim->update(ip, [](devsim::DeviceSetup& s) { s.activated = false; });
    }
    // An ONVIF request with a UsernameToken created at `created`: "ok" or the fault's subcodes.
    std::string OnvifCall(const std::string& body, const std::string& created)
    {
        // The creation time is left to the caller, which lets the token rows send a stale one; the
        // nonce is freshly random for each call. The result leaves out the HTTP status and the
        // fault's top code. Use OnvifAnswer or OnvifSigned where those matter.
        auto r = soapclient::PostSoap("http://" + ip + ":8000/onvif/device_service",
                                      soapclient::Envelope(soapclient::Token("admin", "Admin123", tqsdk::RandomBytes(16), created), body));
        auto doc = tqsdk::xml::Parse(r.second);
        const tqsdk::xml::Node* fault = doc ? doc->Find("Fault") : nullptr;
        if (!fault)
            return r.first == 200 ? "ok" : "status " + std::to_string(r.first);
        std::string codes;
        // Subcodes are nested inside one another, from the general to the specific. Find gets the
        // outermost and Child steps inwards, giving for example "ter:InvalidArgVal
        // ter:InvalidIPv4Address".
        for (const tqsdk::xml::Node* sub = fault->Find("Subcode"); sub; sub = sub->Child("Subcode"))
            codes += (codes.empty() ? "" : " ") + sub->ChildText("Value");
        return codes;
    }
    // A raw SOAP text to the device service (answering its HTTP digest challenge with this
    // password when one is given): the HTTP status, then the fault's code and subcode values
    // when it is a fault.
    std::string OnvifAnswer(const std::string& envelope, const std::string& digestPassword = std::string())
    {
        // Leaving the digest password empty means that a challenge from the device is not
        // answered, so its 401 becomes the result.
        auto r = soapclient::PostSoap("http://" + ip + ":8000/onvif/device_service", envelope, digestPassword);
        auto doc = tqsdk::xml::Parse(r.second);
        std::string out = std::to_string(r.first);
        const tqsdk::xml::Node* fault = doc ? doc->Find("Fault") : nullptr;
        // Starts at Code and not at the first Subcode as OnvifCall does, so the top code comes
        // along: "400 s:Sender ter:NotAuthorized". The values are compared with the prefixes the
        // device wrote. An answer without a fault gives the bare status, such as "200".
        for (const tqsdk::xml::Node* code = fault ? fault->Child("Code") : nullptr; code; code = code->Child("Subcode"))
            out += " " + code->ChildText("Value");
        return out;
    }
    std::string OnvifSigned(const std::string& body)
    {
        // The token is correct and made at the moment of sending. A refusal is then about the
        // operation, its arguments or the state the row has put the device in.
        return OnvifAnswer(soapclient::Envelope(soapclient::Token("admin", "Admin123", tqsdk::RandomBytes(16), soapclient::Now()), body));
    }
    // A creation time `shift` seconds from now, written with the offset +05:00 and, when
    // `adjust`, with its clock digits moved by that offset as they must be.
    static std::string CreatedPlus5(bool adjust)
    {
        // Say it is 12:00:00 UTC. Adjusted, the text reads 17:00:00+05:00, which is the present
        // moment. Unadjusted, it reads 12:00:00+05:00, which is 07:00:00 UTC and so five hours
        // old. A device that ignored the offset would get both rows wrong: it would take the
        // second for current and the first for five hours ahead.
        const std::time_t t = std::time(nullptr) + (adjust ? 5 * 3600 : 0);
        std::tm tm{};
        gmtime_r(&t, &tm);
        // The text takes 25 characters and a terminator, so 40 bytes leave room to spare.
        char buf[40];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+05:00", &tm);
        return buf;
    }
    std::string RunConfigProgram();

private slots:
    void refusesWhatADeviceRefuses_data()
    {
        // The column holds an index and not the Row itself, since a Row carries std::function
        // members and would have to be made known to Qt's type system first.
        QTest::addColumn<int>("row");
        for (size_t i = 0; i < Rows().size(); ++i)
            QTest::newRow(Rows()[i].name) << int(i);
    }
    void refusesWhatADeviceRefuses()
    {
        QFETCH(int, row);
        const Row& r = Rows()[size_t(row)];
        // Both devices are created anew for each row, so a row may change passwords, ports or
        // activation without disturbing the next. Rows count on default settings at the start,
        // above all those whose kept compares with a default setup. An empty address means that no
        // device could be added.
        ip = fresh.Add([](devsim::DeviceSetup&) {});
        QVERIFY(!ip.empty());
        other = fresh.Add([](devsim::DeviceSetup&) {});
        QVERIFY(!other.empty());
        // Compared as QString because QCOMPARE then prints both texts on a mismatch. It also
        // returns from the slot, so kept is not consulted when the answer was already wrong.
        QCOMPARE(QString::fromStdString(r.send(*this)), QString::fromStdString(r.expected));
        if (r.kept)
            QVERIFY2(r.kept(*this), "the device changed");
    }
};

std::string TestStrictDevice::RunConfigProgram()
{
    // Starts the built devsim program as a process of its own, with one device from a config file,
    // and compares the serial number it gives over ONVIF with the one in its discovery
    // announcement. The temporary directory is deleted when this method returns, so it has to
    // outlive the process that reads the file.
    QTemporaryDir dir;
    const QString config = dir.filePath("farm.json");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return "no config file";
    // The entry gives an address, a web port and a model but no serial number, so the program has
    // to come up with one itself.
    f.write("[{\"ip\":\"127.67.9.1\",\"web_port\":8000,\"model\":\"IPC-TQ300\"}]");
    // Closing writes out what is still buffered. It must happen before the program starts, or
    // devsim could read an incomplete file.
    f.close();
    QProcess devsim;
    // A discovery address and control port of its own keep this process apart from the farm that
    // the test is already running at 127.67.0.1.
    devsim.start(testenv::BuiltPath(QStringLiteral("sim/devsim")), {"--config", config, "--discovery-addr", "127.67.9.250",
                                                     "--control-port", "47067"});
    if (!devsim.waitForStarted(5000))
        return "devsim did not start";
    QString out;
    QElapsedTimer t;
    t.start();
    // Output is collected across reads because "devices up" may arrive in pieces. The loop gives
    // up after about 15 seconds.
    while (!out.contains("devices up") && t.elapsed() < 15000) {
        devsim.waitForReadyRead(200);
        out += devsim.readAllStandardOutput();
    }
    std::string result;
    // Replaces the address of the row's fresh device, which plays no part here. The row has no
    // kept, so nothing later expects ip to name a device of the farm.
    ip = "127.67.9.1";
    tqsdk::Probe probe;
    probe.id = 4242;
    const std::string ann = simwire::Datagram(ip, tqsdk::EncodeProbe(probe));
    auto a = tqsdk::DecodeAnnouncement(ann.data(), ann.size());
    const std::string info = "<tds:GetDeviceInformation/>";
    auto r = soapclient::PostSoap("http://" + ip + ":8000/onvif/device_service",
                                  soapclient::Envelope(soapclient::Token("admin", "Admin123", tqsdk::RandomBytes(16), soapclient::Now()), info));
    auto doc = tqsdk::xml::Parse(r.second);
    const tqsdk::xml::Node* answer = doc ? doc->Find("GetDeviceInformationResponse") : nullptr;
    const std::string onvifSerial = answer ? answer->ChildText("SerialNumber") : std::string("(no answer)");
    const std::string discoverySerial = a ? a->second.serial : std::string("(no answer)");
    // Both questions have been asked by now, so the program can go. Waiting for it to end keeps
    // the QProcess from being destroyed while its child still runs.
    devsim.terminate();
    devsim.waitForFinished(5000);
    // Empty serials are singled out first, since two empty texts would otherwise compare as equal.
    // The message quotes both to show which side lacks its number.
    if (onvifSerial.empty() || discoverySerial.empty())
        return "serial in ONVIF \"" + onvifSerial + "\", in discovery \"" + discoverySerial + "\"";
    return onvifSerial == discoverySerial ? "one serial" : "two serials";
}

const std::vector<TestStrictDevice::Row>& TestStrictDevice::Rows()
{
    using T = TestStrictDevice;
    // Built on the first call and kept for the rest of the run. The lambdas capture nothing and
    // get the test object as an argument, so the table can be static although the rows work on
    // per-row members.
    static const std::vector<Row> rows{
        // ---- firmware packs ----
        {"upload whose body differs from its header",
         [](T& t) {
             const std::string pack = testenv::BuildPack("*", "V2.0.0.7", testenv::PackBody(200000));
             std::string tampered = pack;
             // Flips bits in one byte well inside the 200000-byte body. Size and header stay as
             // announced, so the token is granted and the damage can show only once the body has
             // been received.
             tampered[150000] ^= 0x55;
             return t.Upgrade(pack, tampered);
         },
         "400 file_checksum_error", [](T& t) { return t.VersionKept(); }},
        {"upload of another header than announced",
         [](T& t) {
             const std::string pack = testenv::BuildPack("*", "V2.0.0.7", testenv::PackBody(4096));
             // The same body and size as the announced pack, but another version and therefore
             // another header. The upload has to be compared with the header from the token
             // request, as this pack is consistent in itself.
             std::string other = testenv::BuildPack("*", "V3.0.0.0", testenv::PackBody(4096));
             return t.Upgrade(pack, other);
         },
         "400 file_header_mismatch", [](T& t) { return t.VersionKept(); }},
        {"token for a header that announces another size",
         [](T& t) {
             std::string pack = testenv::BuildPack("*", "V2.0.0.7", testenv::PackBody(4096));
             // The header was written for the pack without these five bytes, so the file size in
             // the token request is five more than the header accounts for. The device refuses
             // before anything is uploaded.
             pack += "extra";
             return t.Upgrade(pack, pack);
         },
         "token: invalid_file", [](T& t) { return t.VersionKept(); }},
        {"native upgrade whose body differs from its header",
         [](T& t) {
             std::string pack = testenv::BuildPack("*", "V2.0.0.7", testenv::PackBody(100000));
             // Changed after the header was made, so the two disagree. The size is still right and
             // the device accepts the start of the upgrade; the refusal comes as a report after
             // the frames.
             pack[70000] ^= 0x01;
             return t.NativeUpgrade(pack);
         },
         "395", [](T& t) { return t.VersionKept(); }},
        // ---- network changes ----
        {"network change onto an address another device holds", [](T& t) { return t.MoveTo(t.other); }, "update failed",
         [](T& t) { return t.StayedPut() && t.sim->device(t.other).devId != t.sim->device(t.ip).devId; }},
        {"network change onto 127.0.0.1", [](T& t) { return t.MoveTo("127.0.0.1"); }, "update failed",
         [](T& t) { return t.StayedPut(); }},
        {"network change onto the discovery address", [](T& t) { return t.MoveTo(kDiscovery); }, "update failed",
         [](T& t) { return t.StayedPut(); }},
        {"network change onto the subnet's broadcast address",
         [](T& t) {
             Json::Value p(Json::objectValue);
             p["op"] = "update";
             p["key"] = t.sim->device(t.ip).devEnc;
             p["username"] = "admin";
             p["password"] = "Admin123";
             p["info"]["wired ip"] = "127.67.1.255";
             p["info"]["wired mask"] = "255.255.255.0";
             return t.Sealed(p);
         },
         "update failed", [](T& t) { return t.StayedPut() && t.sim->device(t.ip).mask == "255.0.0.0"; }},
        {"ONVIF network change onto an address another device holds", [](T& t) { return t.OnvifMoveTo(t.other); },
         "ter:InvalidArgVal ter:InvalidIPv4Address", [](T& t) { return t.StayedPut(); }},
        {"ONVIF network change onto 127.0.0.1", [](T& t) { return t.OnvifMoveTo("127.0.0.1"); },
         "ter:InvalidArgVal ter:InvalidIPv4Address", [](T& t) { return t.StayedPut(); }},
        {"ONVIF network change onto the discovery address", [](T& t) { return t.OnvifMoveTo(kDiscovery); },
         "ter:InvalidArgVal ter:InvalidIPv4Address", [](T& t) { return t.StayedPut(); }},
        {"ONVIF network change of an interface the device does not have",
         [](T& t) { return t.OnvifMoveTo("127.67.7.77", "wlan0"); }, "ter:InvalidArgVal ter:InvalidNetworkInterface",
         [](T& t) { return t.StayedPut(); }},
        // ---- streams, OSD, time, reset ----
        {"stream fps 9999", [](T& t) { return t.StreamSet("fps", 9999); }, "200 invalid_param",
         [](T& t) { return t.StreamKept(); }},
        {"stream resolution \"huge\"", [](T& t) { return t.StreamSet("resolution", "huge"); }, "200 invalid_param",
         [](T& t) { return t.StreamKept(); }},
        {"stream codec \"MPEG9\"", [](T& t) { return t.StreamSet("video_encode_type", "MPEG9"); }, "200 invalid_param",
         [](T& t) { return t.StreamKept(); }},
        {"stream fps sent as text", [](T& t) { return t.StreamSet("fps", "15"); }, "200 invalid_param",
         [](T& t) { return t.StreamKept(); }},
        {"stream bitrate not in the predefined list", [](T& t) { return t.StreamSet("bitrate", 2000); }, "200 invalid_param",
         [](T& t) { return t.sim->device(t.ip).streams[0].bitrate == devsim::StreamConfig().bitrate; }},
        {"native stream frame rate 200",
         [](T& t) {
             Native n;
             if (!n.Open(t.ip))
                 return std::string("no session");
             std::string tail;
             // The device's own record serves as the starting point, so the fields the row doesn't
             // touch are valid. The size is checked first because the tail is then copied into a
             // struct of exactly that size.
             if (n.Call(Native::Op("query", 570), std::string(), &tail) != 1 || tail.size() != sizeof(TQStreamRecord))
                 return std::string("no record");
             TQStreamRecord r;
             // Copied and not cast, since the bytes of a string need not be aligned for the
             // struct.
             std::memcpy(&r, tail.data(), sizeof r);
             r.frameRate = 200;
             // Sent along with the bad rate because StreamKept compares the resolution too. A
             // device that dropped the rate but took the rest of the record can then be found out.
             r.resolutionIndex = 2;
             return std::to_string(n.Call(Native::Op("set", 570), std::string(reinterpret_cast<char*>(&r), sizeof r)));
         },
         "0", [](T& t) { return t.StreamKept(); }},
        {"OSD position sent as text",
         [](T& t) { return t.OsdSet([](Json::Value& ch) { ch["name"]["pos"]["x"] = "10"; }); }, "200 invalid_param",
         [](T& t) { return t.OsdKept(); }},
        {"OSD position outside the picture",
         [](T& t) { return t.OsdSet([](Json::Value& ch) { ch["datetime"]["pos"]["x"] = 99999; }); }, "200 invalid_param",
         [](T& t) { return t.OsdKept(); }},
        {"OSD date format \"banana\"",
         [](T& t) { return t.OsdSet([](Json::Value& ch) { ch["datetime"]["date_format"] = "banana"; }); },
         "200 invalid_param", [](T& t) { return t.OsdKept(); }},
        {"OSD clock of 31 February",
         [](T& t) {
             return t.OsdSet([](Json::Value& ch) {
                 // Month 2 and day 31 are each within their own range; it is the pair that does
                 // not exist. A device that checks the fields one by one would let this through.
                 ch["datetime"]["time"]["month"] = 2;
                 ch["datetime"]["time"]["day"] = 31;
             });
         },
         "200 invalid_param", [](T& t) { return t.OsdKept(); }},
        {"time of 31 February", [](T& t) { return t.TimeSet([](Json::Value& d) { d["date"] = "31/02/2026"; }); },
         "200 invalid_param", [](T& t) { return t.ClockKept(); }},
        {"time zone \"banana\"", [](T& t) { return t.TimeSet([](Json::Value& d) { d["time_zone"] = "banana"; }); },
         "200 invalid_param", [](T& t) { return t.ClockKept(); }},
        {"time format sent as text", [](T& t) { return t.TimeSet([](Json::Value& d) { d["time_format"] = "24"; }); },
         "200 invalid_param", [](T& t) { return t.ClockKept(); }},
        {"time not written HH:MM:SS", [](T& t) { return t.TimeSet([](Json::Value& d) { d["time"] = "7:8:9"; }); },
         "200 invalid_param", [](T& t) { return t.ClockKept(); }},
        {"native time of 31 February",
         [](T& t) {
             Native n;
             if (!n.Open(t.ip))
                 return std::string("no session");
             std::string tail;
             // As with the stream record, the current block is read, checked for its size, altered
             // and written back whole, so the impossible date stands among values that came from
             // the device.
             if (n.Call(Native::Op("queryex", 524), std::string(), &tail) != 1 || tail.size() != sizeof(TQTimeConfigBlock))
                 return std::string("no block");
             TQTimeConfigBlock b;
             std::memcpy(&b, tail.data(), sizeof b);
             b.timeFlags = 256;
             b.year = 26;
             b.month = 2;
             b.day = 31;
             return std::to_string(n.Call(Native::Op("set", 524), std::string(reinterpret_cast<char*>(&b), sizeof b)));
         },
         "0", [](T& t) { return t.ClockKept(); }},
        {"reset with no item selected",
         [](T& t) {
             simclient::Session s = t.Http();
             Json::Value body = Authorised(s);
             // Both groups are switched off. The except_network_param member qualifies a reset and
             // selects nothing by itself, so there is nothing to reset and the device must answer
             // with an error, not restart.
             body["data"]["channel"] = false;
             body["data"]["network"] = false;
             body["data"]["except_network_param"] = true;
             return t.Post(s, "/API/Maintenance/Reset/Set", body);
         },
         "200 invalid_param", [](T& t) { return !t.farm.WentDown(t.ip, 0, 600); }},
        {"reset of a group the device does not offer",
         [](T& t) {
             simclient::Session s = t.Http();
             Json::Value body = Authorised(s);
             // The authentication is valid and a group is selected, so the refusal has to come
             // from the group's name. Ignoring the unknown member and answering success would fail
             // the row.
             body["data"]["storage"] = true;
             return t.Post(s, "/API/Maintenance/Reset/Set", body);
         },
         "200 invalid_param", [](T& t) { return !t.farm.WentDown(t.ip, 0, 600); }},
        // ---- accounts ----
        {"password from the dictionary over HTTP", [](T& t) { return t.ChangePassword(t.Http(), "Abcd1234"); },
         "200 weak_password", [](T& t) { return t.sim->device(t.ip).users.front().password == "Admin123"; }},
        {"another session of the user after a password change",
         [](T& t) {
             // This session must be opened before the change, which is then made over a second
             // one. The change itself has to succeed, or the last request would prove nothing; a
             // failure is returned under its own wording.
             simclient::Session other = t.Http();
             const std::string changed = t.ChangePassword(t.Http(), "Changed#2026");
             if (changed != "200 success")
                 return "change: " + changed;
             return Said(simclient::Post(other, "/API/SystemConfig/User/Get", ""));
         },
         "401 unauthorized", nullptr},
        {"a native session of the user after a password change over HTTP",
         [](T& t) {
             // Opened before the password changes, as in the row above, but over the other
             // protocol. The expected answer is 0 and not -1: the device still replies on the
             // connection and refuses the request.
             Native n;
             if (!n.Open(t.ip))
                 return std::string("no session");
             const std::string changed = t.ChangePassword(t.Http(), "Changed#2026");
             if (changed != "200 success")
                 return "change: " + changed;
             return std::to_string(n.Call(Native::Op("query", 570)));
         },
         "0", nullptr},
        {"repeated digest nonce count",
         [](T& t) {
             simclient::Session s = t.Http();
             Json::Value body;
             body["version"] = "1.0";
             body["data"]["device_name"] = "Lobby";
             const std::string path = "/API/Maintenance/Customfactory/Set";
             // Sent without an Authorization header, to collect the challenge that holds the
             // nonce. The header is then built by hand because the row needs to send exactly the
             // same one twice.
             const simclient::Reply challenge = simclient::Post(s, path, Compact(body));
             const std::string www = challenge.wwwAuthenticate;
             const size_t at = www.find("nonce=\"");
             if (at == std::string::npos)
                 return std::string("no challenge");
             // Skips the seven characters of nonce=" and takes the text up to the closing quote.
             const std::string nonce = www.substr(at + 7, www.find('"', at + 7) - at - 7);
             // Digest authentication hashes the hexadecimal text of earlier hashes, not their raw
             // bytes, so the result is returned as lower-case hex. The three-byte buffer holds two
             // digits and the terminator.
             auto md5 = [](const std::string& text) {
                 unsigned char md[EVP_MAX_MD_SIZE];
                 unsigned int len = 0;
                 EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr);
                 std::string hex;
                 for (unsigned i = 0; i < len; ++i) {
                     char b[3];
                     std::snprintf(b, sizeof b, "%02x", md[i]);
                     hex += b;
                 }
                 return hex;
             };
             // The realm is written out here and not read from the challenge, so it has to match
             // the one the device uses. The count, client nonce and qop in the hashed text must
             // likewise equal those in the header below.
             const std::string ha1 = md5("admin:TQ Device:Admin123"), ha2 = md5("POST:" + path);
             const std::string response = md5(ha1 + ":" + nonce + ":00000001:c1:auth:" + ha2);
             const std::string auth = "Authorization: Digest username=\"admin\", realm=\"TQ Device\", nonce=\"" + nonce +
                                      "\", uri=\"" + path + "\", qop=auth, nc=00000001, cnonce=\"c1\", response=\"" +
                                      response + "\", algorithm=MD5";
             // The first use has to be accepted. Without this check a wrongly computed response
             // would be refused both times, and the row would pass without having tested the
             // repeated count.
             const simclient::Reply first = simclient::Post(s, path, Compact(body), {auth});
             if (first.status != 200)
                 return "first: " + Said(first);
             // Puts a known name in place directly in the simulator, since the first request has
             // just set "Lobby". The second body asks for "Replayed", so the name tells whether it
             // was carried out. With qop=auth the response does not cover the body, which means
             // the altered body leaves the header valid and the reused count is the one thing
             // wrong with it.
             t.sim->update(t.ip, [](devsim::DeviceSetup& d) { d.name = "Before"; });
             body["data"]["device_name"] = "Replayed";
             return std::to_string(simclient::Post(s, path, Compact(body), {auth}).status); // the same nc again
         },
         "401", [](T& t) { return t.sim->device(t.ip).name == "Before"; }},
        // ---- WS-Discovery ----
        {"WS probe of a type the device is not",
         [](T& t) {
             ProbeText p;
             p.types = "dn:NetworkVideoDisplay";
             return ProbeAnswer(t.ip, p);
         },
         "no answer", nullptr},
        {"WS probe of a type in an undeclared namespace",
         [](T& t) {
             ProbeText p;
             // The local name is the right one, but the envelope declares no x. A device that
             // compared only what follows the colon would answer.
             p.types = "x:NetworkVideoTransmitter";
             return ProbeAnswer(t.ip, p);
         },
         "no answer", nullptr},
        {"WS probe whose scope does not match",
         [](T& t) {
             ProbeText p;
             p.scopes = "onvif://www.onvif.org/hardware/NVR-9000";
             return ProbeAnswer(t.ip, p);
         },
         "no answer", nullptr},
        {"WS probe of a scope prefix that is not a whole segment",
         [](T& t) {
             ProbeText p;
             // As plain text this is the beginning of ".../hardware", yet scopes match by whole
             // path segments. The row further down that asks for ".../hardware" is the counterpart
             // and does get an answer.
             p.scopes = "onvif://www.onvif.org/hard";
             return ProbeAnswer(t.ip, p);
         },
         "no answer", nullptr},
        {"WS probe in a SOAP 1.1 envelope",
         [](T& t) {
             ProbeText p;
             // Only the namespace differs; the prefix s and the structure stay the same. The
             // device must go by the namespace to notice it.
             p.envelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
             return ProbeAnswer(t.ip, p);
         },
         "no answer", nullptr},
        {"WS probe whose Probe is in the newer discovery namespace",
         [](T& t) {
             ProbeText p;
             // The Action keeps the 2005 namespace, so looking at the header alone would not
             // reveal the mismatch.
             p.discoveryNs = "http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01";
             return ProbeAnswer(t.ip, p);
         },
         "no answer", nullptr},
        {"WS probe for the older type to a device that announces tds:Device only",
         [](T& t) {
             // The probe is the unchanged default one, which asks for dn:NetworkVideoTransmitter.
             // It is the device that is altered here.
             t.sim->update(t.ip, [](devsim::DeviceSetup& s) { s.onvifDeviceTypeOnly = true; });
             return ProbeAnswer(t.ip, ProbeText());
         },
         "no answer", nullptr},
        {"WS probe for an ONVIF device is answered with both types",
         [](T& t) {
             ProbeText p;
             p.types = "tds:Device";
             // The two scopes must both match. The first is a whole segment of a longer scope, and
             // the second has its host in capitals, which must make no difference. This row
             // expects an answer, so it also shows that the silence in the rows above is not due
             // to a device that ignores every probe.
             p.scopes = "onvif://www.onvif.org/hardware onvif://WWW.ONVIF.ORG/type/video_encoder";
             return ProbeAnswer(t.ip, p);
         },
         "http://www.onvif.org/ver10/network/wsdl#NetworkVideoTransmitter http://www.onvif.org/ver10/device/wsdl#Device",
         nullptr},
        // ---- ONVIF tokens ----
        {"ONVIF token created 5 hours ago, written with +05:00",
         [](T& t) { return t.OnvifCall("<tds:GetDeviceInformation/>", CreatedPlus5(false)); }, "ter:NotAuthorized", nullptr},
        {"ONVIF token created now, written with +05:00",
         [](T& t) { return t.OnvifCall("<tds:GetDeviceInformation/>", CreatedPlus5(true)); }, "ok", nullptr},
        // ---- ONVIF names: by namespace and local name ----
        {"ONVIF envelope of SOAP 1.1",
         [](T& t) {
             return t.OnvifAnswer("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:tds=\""
                                  "http://www.onvif.org/ver10/device/wsdl\"><e:Body><tds:GetSystemDateAndTime/></e:Body></e:Envelope>");
         },
         "500 s:VersionMismatch", nullptr},
        {"ONVIF operation of another namespace",
         [](T& t) { return t.OnvifSigned("<GetDeviceInformation xmlns=\"urn:example:other\"/>"); },
         "500 s:Receiver ter:ActionNotSupported", nullptr},
        {"ONVIF operation the device does not serve",
         [](T& t) {
             // Signed correctly, so the refusal is about the operation. A device that carried it
             // out would go down, hence the check that it is up and has not been down at all.
             return t.OnvifSigned("<tds:SetSystemFactoryDefault><tds:FactoryDefault>Hard</tds:FactoryDefault>"
                                  "</tds:SetSystemFactoryDefault>");
         },
         "500 s:Receiver ter:ActionNotSupported", [](T& t) { return t.sim->isUp(t.ip) && t.sim->downCount(t.ip) == 0; }},
        {"ONVIF UsernameToken to a device that takes HTTP digest only",
         [](T& t) {
             // The token is good, but this device accepts HTTP digest alone. No digest password is
             // passed on, so its 401 challenge is what the row sees.
             t.sim->update(t.ip, [](devsim::DeviceSetup& s) { s.onvifDigest = "MD5"; });
             return t.OnvifSigned("<tds:GetDeviceInformation/>");
         },
         "401 s:Sender ter:NotAuthorized", nullptr},
        {"ONVIF token in a Security header of another namespace",
         [](T& t) {
             std::string header = soapclient::Token("admin", "Admin123", tqsdk::RandomBytes(16), soapclient::Now());
             const std::string wsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
             // Renames the header's namespace and leaves the user name, nonce and password digest
             // valid. The device has to treat the request as one without a token. The text must be
             // present, since replace throws when find has come back empty-handed.
             header.replace(header.find(wsse), wsse.size(), "urn:example:not-wsse");
             return t.OnvifAnswer(soapclient::Envelope(header, "<tds:GetDeviceInformation/>"));
         },
         "400 s:Sender ter:NotAuthorized", nullptr},
        {"ONVIF read of the system without a token",
         [](T& t) { return t.OnvifAnswer(soapclient::Envelope("", "<tds:GetScopes/>")); }, "400 s:Sender ter:NotAuthorized",
         nullptr},
        {"ONVIF pre-authentication operation without a token",
         [](T& t) {
             // The counterpart of the row above: there GetScopes without a token is refused, here
             // GetServices is served. The device has to decide by operation whether credentials
             // are needed.
             return t.OnvifAnswer(soapclient::Envelope(
                 "", "<tds:GetServices><tds:IncludeCapability>true</tds:IncludeCapability></tds:GetServices>"));
         },
         "200", nullptr},
        {"ONVIF clock without credentials to a device that wants digest on every request",
         [](T& t) {
             t.sim->update(t.ip, [](devsim::DeviceSetup& s) {
                 s.onvifDigest = "MD5";
                 // Extends the demand for digest to the clock, which otherwise a client can read
                 // before it has any credentials.
                 s.onvifDigestAll = true;
             });
             return t.OnvifAnswer(soapclient::Envelope("", "<tds:GetSystemDateAndTime/>"));
         },
         "401 s:Sender ter:NotAuthorized", nullptr},
        {"ONVIF on the web port of a device whose service has a port of its own",
         [](T& t) {
             t.sim->update(t.ip, [](devsim::DeviceSetup& s) { s.onvifPort = 8899; });
             // The request goes to port 8000 while the service listens on 8899. Only the status is
             // compared, so it doesn't matter what the web server puts in its 404 page.
             return t.OnvifSigned("<tds:GetDeviceInformation/>").substr(0, 3);
         },
         "404", nullptr},
        {"ONVIF web server moved onto the device service's own port",
         [](T& t) {
             // The service takes port 8000 because that is where OnvifSigned sends, and the web
             // server goes to 8001. Asking for HTTP on 8000 would then put both on one port.
             // Afterwards webPort must still be 8001.
             t.sim->update(t.ip, [](devsim::DeviceSetup& s) { s.onvifPort = 8000; s.webPort = 8001; });
             return t.OnvifSigned("<tds:SetNetworkProtocols><tds:NetworkProtocols><tt:Name xmlns:tt=\"http://www.onvif.org/ver10/schema\">HTTP</tt:Name>"
                                  "<tt:Enabled xmlns:tt=\"http://www.onvif.org/ver10/schema\">true</tt:Enabled>"
                                  "<tt:Port xmlns:tt=\"http://www.onvif.org/ver10/schema\">8000</tt:Port></tds:NetworkProtocols>"
                                  "</tds:SetNetworkProtocols>");
         },
         "400 s:Sender ter:InvalidArgVal", [](T& t) { return t.sim->device(t.ip).webPort == 8001; }},
        // ---- ONVIF, to a device waiting for activation: it has no account to let anyone in ----
        {"ONVIF change with the device's password, waiting for activation",
         [](T& t) {
             // Must come before the request. The token is made with the password stored in the
             // device, and is still refused because an unactivated device has no account to check
             // it against. The third code, tqe:NotActivated, sets this apart from a wrong
             // password.
             t.Deactivate();
             return t.OnvifSigned(T::OnvifMove("127.67.7.78"));
         },
         "400 s:Sender ter:NotAuthorized tqe:NotActivated",
         [](T& t) { return t.StayedPut() && !t.sim->device(t.ip).activated; }},
        {"ONVIF read by HTTP digest with the device's password, waiting for activation",
         [](T& t) {
             t.sim->update(t.ip, [](devsim::DeviceSetup& s) {
                 s.onvifDigest = "MD5";
                 s.activated = false;
             });
             // With a password given, the client answers the digest challenge. The outcome is
             // therefore 400 with tqe:NotActivated and not the bare 401 of a client that sent no
             // credentials.
             return t.OnvifAnswer(soapclient::Envelope("", "<tds:GetDeviceInformation/>"), "Admin123");
         },
         "400 s:Sender ter:NotAuthorized tqe:NotActivated", nullptr},
        {"ONVIF clock with a token to a device that wants one on every request, waiting for activation",
         [](T& t) {
             t.sim->update(t.ip, [](devsim::DeviceSetup& s) {
                 // Makes even the clock ask for a token. The one sent here is correct, which
                 // leaves the missing activation as the reason for the refusal.
                 s.onvifTokenAll = true;
                 s.activated = false;
             });
             return t.OnvifSigned("<tds:GetSystemDateAndTime/>");
         },
         "400 s:Sender ter:NotAuthorized tqe:NotActivated", nullptr},
        // ---- the devsim program ----
        {"devices from --config have a serial number in ONVIF and discovery", [](T& t) { return t.RunConfigProgram(); },
         "one serial", nullptr},
    };
    return rows;
}

// Supplies a main() with a core application and no GUI, so the test runs without a display. The
// moc file is included after it because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestStrictDevice)
#include "tst_strictdevice.moc"
