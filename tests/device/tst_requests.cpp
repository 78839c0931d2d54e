// What the operations send, byte by byte and key by key: TQNet's network request, the
// wrapper's update and activation texts, the reboot body, the panel's reset bodies; the
// strict address parser; the replies of the multi-device runs, of the password save and of
// the panel's reset range; the network change's refusals before anything is sent.

#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/devicestatus.h"
#include "device/ipv4.h"
#include "device/jsonaccess.h"
#include "device/passwordtask.h"
#include "device/requests.h"
#include "device/resettasks.h"
#include "devicefixture.h"
#include "testenv.h"

#include <QtTest>

#include <cstring>

using namespace fixture;

namespace {

// The parser's result is dropped here. A text it refuses leaves the callers with a value that
// lacks the members they compare, so the failure shows up in their checks.
Json::Value Parse(const std::string& text)
{
    Json::Value v;
    ParseJsonString(QByteArray::fromStdString(text), &v);
    return v;
}

// N is deduced from the array itself, so a pointer does not compile here. The field is zeroed
// first and at most N - 1 characters are copied, which keeps a terminating zero even when the text
// is too long.
template <std::size_t N>
void Put(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

// A device as the search found it, with new network values set.
void FillNetworkDevice(DeviceInfo* d)
{
    // Fields not set below read as zero or as empty text, so a check for zero bytes does not
    // depend on what the device object held before.
    std::memset(&d->searchInfo, 0, sizeof d->searchInfo);
    Put(d->searchInfo.ip, "127.86.1.10");
    Put(d->searchInfo.mac, "00:11:22:33:44:55");
    // Four different bytes, so that their order in the request can be checked: 0x04030201 has to
    // appear as 01 02 03 04.
    d->searchInfo.netSetTag = 0x04030201;
    d->searchInfo.devTypeCode = 0x1122334455667788ull;
    Put(d->searchInfo.devId, "ID-1");
    Put(d->searchInfo.devEnc, "KEY-1");
    d->user = QStringLiteral("admin");
    d->password = QStringLiteral("Admin123");
    d->newIp = QStringLiteral("127.86.2.20");
    d->newMask = QStringLiteral("255.255.0.0");
    d->newGateway = QStringLiteral("127.86.0.1");
    d->newDns1 = QStringLiteral("127.0.0.53");
    // Deliberately unusable: the native request has to leave this server's four bytes zero and
    // still fill in everything else.
    d->newDns2 = QStringLiteral("not an address");
    d->newMediaPort = 9100;
    // The two web ports differ so that a mix-up shows: the native request has to carry 8080, the
    // wrapper's text 8081.
    d->newWebPort = 8080;
    d->newWrapperWebPort = 8081;
    d->newNetMode = 2;
}

// The explicit length makes the copy take in zero bytes. Without it a QByteArray built from a
// pointer stops at the first zero, and a field such as 00 00 00 00 would compare as empty.
QByteArray Bytes(const void* p, int n) { return QByteArray(static_cast<const char*>(p), n); }

} // namespace

// Qt Test runs each private slot as a test, apart from initTestCase and init. A slot named with
// the suffix "_data" fills the table for the test of the same name, which then runs once per row;
// rename one and the other has to follow, or QFETCH finds no data.
class TestRequests : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;

private slots:
    // When this check fails, Qt Test runs none of the tests, so nothing is exercised without a
    // working sandbox.
    void initTestCase() { QVERIFY(sandbox_.isValid()); }
    // Runs before every test and every data row. Tests that call SetProfile themselves therefore
    // need not put the old profile back.
    void init() { SetProfile(1, 1); }

    // The request is read as raw bytes at fixed offsets, not through its field names. A field that
    // is moved, resized or padded differently would still compile everywhere, but fails here.
    void nativeNetworkRequest()
    {
        DeviceInfo d;
        FillNetworkDevice(&d);
        // Longer than the field: the name starts at byte 16 and the password at byte 80, which
        // leaves 64 bytes. Of the 70 letters 63 may remain, followed by the terminating zero.
        d.user = QString(70, QLatin1Char('u'));
        const TQNetworkRequest r = BuildNetworkRequest(d);
        const auto* b = reinterpret_cast<const unsigned char*>(&r);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(b)), QByteArray("12"));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(b) + 16), QByteArray(63, 'u'));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(b) + 80), QByteArray("Admin123"));
        QCOMPARE(Bytes(b + 144, 4), QByteArray("\x7f\x56\x01\x0a", 4));
        QCOMPARE(Bytes(b + 148, 4), QByteArray("\x7f\x56\x02\x14", 4));
        QCOMPARE(Bytes(b + 152, 4), QByteArray("\xff\xff\x00\x00", 4));
        QCOMPARE(Bytes(b + 156, 4), QByteArray("\x7f\x56\x00\x01", 4));
        QCOMPARE(Bytes(b + 160, 4), QByteArray("\x7f\x00\x00\x35", 4));
        QCOMPARE(Bytes(b + 164, 4), QByteArray(4, '\0')); // not an address: left zero
        QCOMPARE(Bytes(b + 168, 17), QByteArray("00:11:22:33:44:55"));
        QCOMPARE(Bytes(b + 200, 4), QByteArray("\x01\x02\x03\x04", 4)); // 36 bytes from the MAC field on
        QCOMPARE(Bytes(b + 204, 4), QByteArray(4, '\0'));
        // The type code is stored low byte first, so 0x1122334455667788 begins with 88.
        QCOMPARE(Bytes(b + 208, 8), QByteArray("\x88\x77\x66\x55\x44\x33\x22\x11", 8));
        // Ports take four bytes, low byte first: 9100 is 0x238c, stored as 8c 23 00 00, and 8080
        // is 0x1f90, stored as 90 1f 00 00.
        QCOMPARE(Bytes(b + 216, 4), QByteArray("\x8c\x23\x00\x00", 4)); // 9100
        QCOMPARE(Bytes(b + 220, 4), QByteArray("\x90\x1f\x00\x00", 4)); // 8080
        QCOMPARE(int(b[224]), 2);
        QCOMPARE(int(b[225]), 1);
        // Everything from byte 226 up to byte 744 has to stay zero, so a value written to the
        // wrong place or left uninitialised is noticed.
        QCOMPARE(Bytes(b + 226, 518), QByteArray(518, '\0'));
        // Zero is a valid mode and has to arrive as zero, not be replaced by a default.
        d.newNetMode = 0;
        QCOMPARE(int(BuildNetworkRequest(d).netMode), 0);
    }

    // "data" and "info" travel as written JSON texts; DNS servers only for brand 50.
    void networkUpdateText_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("dns");
        QTest::addColumn<QString>("dhcp");
        // Mode 2 is expected as "static" and mode 0 as "dhcp"; the text comes from the mode alone,
        // while the address fields are written in both cases.
        QTest::newRow("static") << 1 << 2 << false << "static";
        QTest::newRow("DHCP") << 1 << 0 << false << "dhcp";
        QTest::newRow("brand 50") << 50 << 2 << true << "static";
    }
    void networkUpdateText()
    {
        QFETCH(int, company);
        QFETCH(int, mode);
        QFETCH(bool, dns);
        QFETCH(QString, dhcp);
        DeviceInfo d;
        FillNetworkDevice(&d);
        d.newNetMode = mode;
        const std::string text = BuildNetworkUpdateText(d, company);
        // The other checks parse the text and would not notice a change of formatting, so the line
        // break and tab are looked for separately.
        QVERIFY(text.find("\n\t") != std::string::npos); // the writer's indented default
        const Json::Value outer = Parse(text);
        // Json::Value returns member names sorted, so the expected list is alphabetical whatever
        // the order in the text. Comparing the whole list also catches an extra member.
        QCOMPARE(outer.getMemberNames(), (std::vector<std::string>{"data", "delay", "timeout"}));
        QCOMPARE(outer["delay"].asInt(), 200);
        QCOMPARE(outer["timeout"].asInt(), 8000);
        QVERIFY(outer["data"].isString());
        // The text is nested three deep: the outer object holds "data" as a string, the device
        // inside that holds "info" as a string, and each needs a parse of its own.
        const Json::Value list = Parse(outer["data"].asString());
        QCOMPARE(list["device"].size(), 1u);
        const Json::Value& dev = list["device"][0];
        QCOMPARE(dev.getMemberNames(), (std::vector<std::string>{"id", "info", "key", "password", "username"}));
        QCOMPARE(dev["id"].asString(), std::string("ID-1"));
        QCOMPARE(dev["key"].asString(), std::string("KEY-1"));
        QCOMPARE(dev["username"].asString(), std::string("admin"));
        QCOMPARE(dev["password"].asString(), std::string("Admin123"));
        QVERIFY(dev["info"].isString());
        const Json::Value info = Parse(dev["info"].asString());
        QCOMPARE(info["wired ip"].asString(), std::string("127.86.2.20"));
        QCOMPARE(info["wired mask"].asString(), std::string("255.255.0.0"));
        QCOMPARE(info["wired gateway"].asString(), std::string("127.86.0.1"));
        QCOMPARE(info["media port"].asInt(), 9100);
        // The wrapper's port is the one sent, 8081, and not the 8080 that the native request
        // carries.
        QCOMPARE(info["web port"].asInt(), 8081);
        QCOMPARE(QString::fromStdString(info["dhcp"].asString()), dhcp);
        // For other brands the keys have to be absent altogether; an empty value would not pass.
        QCOMPARE(info.isMember("wired dns1"), dns);
        QCOMPARE(info.isMember("wired dns2"), dns);
        if (dns)
            QCOMPARE(info["wired dns1"].asString(), std::string("127.0.0.53"));
    }

    void activationText_data()
    {
        QTest::addColumn<bool>("wrapperFields");
        QTest::newRow("wrapper") << true;
        QTest::newRow("native protocol") << false;
    }
    void activationText()
    {
        QFETCH(bool, wrapperFields);
        DeviceInfo d;
        FillNetworkDevice(&d);
        d.newPassword = QStringLiteral("New12345");
        // The password given here differs from both the current and the new one, so the check on
        // "conn ipc pwd" shows which of the three was sent. The second argument has to come back
        // as "is sync pwd".
        d.SetInitPassword(QStringLiteral("Ipc12345"), true);
        const Json::Value outer = Parse(BuildActivationText(d, wrapperFields));
        QCOMPARE(outer["delay"].asInt(), 200);
        QCOMPARE(outer["timeout"].asInt(), 3000);
        QVERIFY(outer["data"].isString()); // a string, not a nested object
        // Held by value on purpose: the parsed document is a temporary that is gone after this
        // statement, and a reference into it would dangle.
        const Json::Value dev = Parse(outer["data"].asString())["device"][0];
        QCOMPARE(dev["id"].asString(), std::string("ID-1"));
        QCOMPARE(dev["key"].asString(), std::string("KEY-1"));
        QCOMPARE(dev["password"].asString(), std::string("New12345"));
        QCOMPARE(dev.isMember("is sync pwd"), wrapperFields);
        QCOMPARE(dev.isMember("conn ipc pwd"), wrapperFields);
        if (wrapperFields) {
            // The type is checked before the value, because asBool would also convert a number
            // such as 1.
            QVERIFY(dev["is sync pwd"].isBool() && dev["is sync pwd"].asBool());
            QCOMPARE(dev["conn ipc pwd"].asString(), std::string("Ipc12345"));
        }
    }

    void rebootBody()
    {
        // Compared as bytes, so order and spacing count: no blanks, "data" before "version", and
        // the characters + / = of the cipher unescaped. The panel's bodies put "version" first.
        QCOMPARE(BuildRebootBody("c1+/=", 42),
                 QByteArray(R"({"data":{"base_secondary_authentication":{"cipher":"c1+/=","seq":42}},"version":"1.0"})"));
    }

    void parseIpv4_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << QByteArray("127.86.2.20") << true;
        QTest::newRow("all zero") << QByteArray("0.0.0.0") << true;
        QTest::newRow("all 255") << QByteArray("255.255.255.255") << true;
        // A zero in front of further digits is refused, while a part that is just "0" is accepted,
        // as the "all zero" row shows.
        QTest::newRow("leading zero") << QByteArray("127.086.2.20") << false;
        QTest::newRow("part above 255") << QByteArray("127.256.2.20") << false;
        QTest::newRow("three parts") << QByteArray("127.86.2") << false;
        QTest::newRow("five parts") << QByteArray("127.86.2.20.1") << false;
        QTest::newRow("two dots") << QByteArray("127..2.20") << false;
        QTest::newRow("trailing dot") << QByteArray("127.86.2.20.") << false;
        QTest::newRow("leading dot") << QByteArray(".127.86.2.20") << false;
        QTest::newRow("blank") << QByteArray("127.86.2. 20") << false;
        QTest::newRow("sign") << QByteArray("+127.86.2.20") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void parseIpv4()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        std::uint8_t out[4] = {9, 9, 9, 9};
        QCOMPARE(ParseIpv4(text.constData(), out), ok ? 1 : 0);
        if (!ok)
            QCOMPARE(Bytes(out, 4), QByteArray("\x09\x09\x09\x09", 4));
    }

    // A reply becomes a code for the device when a run of its kind is active.
    void multiReplies_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status"); // the device's overall status before the reply
        QTest::addColumn<int>("code");   // -1: nothing posted
        const QByteArray id = "ID-1";
        // The reply is joined from its pieces without any escaping, so neither text may contain a
        // quote or a backslash.
        auto reply = [&](const char* result, const QByteArray& devId = "ID-1") {
            return QByteArray("{\"dev id\":\"") + devId + "\",\"result\":\"" + result + "\"}";
        };
        // Both kinds of activation share one column of codes, and the network update has its own.
        // "need auth" is 11009 for an update but an unknown result, 11011, for an activation.
        // Matching is exact: "Success" with a capital is unknown too.
        const struct {
            const char* text;
            int activation;
            int update;
        } table[] = {
            {"success", 11000, 11000},
            {"not support", 11001, 11001},
            {"check error", 11002, 11002},
            {"key error", 11003, 11003},
            {"rule not met", 11004, 11004},
            {"weak password dictionary", 11005, 11005},
            {"device is activated", 11006, 11006},
            {"save failed", 11007, 11007},
            {"no response", 11008, 11008},
            {"need auth", 11011, 11009},
            {"update failed", 11011, 11010},
            {"ipc rule not met", 11013, 11011},
            {"Success", 11011, 11011},
            {"something else", 11011, 11011},
        };
        for (const auto& row : table) {
            QTest::addRow("activate: %s", row.text) << 1022 << reply(row.text) << -1 << row.activation;
            QTest::addRow("pre-activate: %s", row.text) << 1027 << reply(row.text) << -1 << row.activation;
            QTest::addRow("update: %s", row.text) << 1023 << reply(row.text) << -1 << row.update;
        }
        // The status before the reply matters only here: an update that is told "need auth" gives
        // 11009 at first, but 11012 when the device already stands at 70. An activation gives
        // 11011 either way, as the next row shows.
        QTest::newRow("update: need auth again") << 1023 << reply("need auth") << 70 << 11012;
        QTest::newRow("activate: need auth at 70") << 1022 << reply("need auth") << 70 << 11011;
        // A reply that does not name this device counts like "no response", 11008, even if it
        // reports success. The id is compared with regard to case, so "id-1" is not "ID-1".
        QTest::newRow("another device") << 1022 << reply("success", "ID-2") << -1 << 11008;
        QTest::newRow("another device, update") << 1023 << reply("update failed", "id-1") << -1 << 11008;
        QTest::newRow("no members") << 1022 << QByteArray("{}") << -1 << 11008;
        // Text behind the closing brace is ignored, and the reply still counts as a success.
        QTest::newRow("text after the reply") << 1022 << reply("success") + "\r\n--end--" << -1 << 11000;
        // A reply that cannot be read ends the run as an unknown result.
        QTest::newRow("not JSON") << 1023 << QByteArray("{\"dev id\":") << -1 << 11011;
        QTest::newRow("not an object") << 1022 << QByteArray(R"(["ID-1","success"])") << -1 << 11011;
        // Id and result would make this a success, so only the depth can lead to 11011. The
        // enclosing object is one level itself, and kMaxJsonDepth arrays inside it go past the
        // limit.
        QTest::newRow("nested too deep") << 1027 << QByteArray(R"({"dev id":"ID-1","result":"success","x":)")
                                                + QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']')
                                                + "}"
                                         << -1 << 11011;
    }
    void multiReplies()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(int, code);
        DeviceInfo d;
        FillNetworkDevice(&d);
        d.overallStatus = status;
        EventCatcher catcher(&d, {EventMultiActivate, EventMultiUpdate, EventPreActivate}, true);
        using Callback = void (*)(const char*, void*);
        const Callback callback = type == 1022   ? &DeviceInfo::MultiActivateResultCallback
                                  : type == 1027 ? &DeviceInfo::AutoActivateResultCallback
                                                 : &DeviceInfo::MultiUpdateResultCallback;
        // A reference to the device's own handle, so that the values set below are the ones the
        // callback reads.
        std::atomic<int>& handle = type == 1022 ? d.activateHandle : type == 1027 ? d.preActivateHandle : d.updateHandle;
        // Without a run of its kind the reply is dropped.
        callback(reply.constData(), &d);
        // Callbacks only post their result. No event loop runs during the test, so without this
        // delivery the count would be zero whether or not the reply had been dropped.
        QCoreApplication::sendPostedEvents(&d);
        QCOMPARE(catcher.caught.size(), 0);
        // Any value other than zero stands for an active run. The same reply that was dropped
        // above now has to produce an event.
        handle = 77;
        callback(reply.constData(), &d);
        // A missing text and a missing device are both ignored: the run is still active, yet the
        // count below has to stay at one.
        callback(nullptr, &d);
        callback(reply.constData(), nullptr);
        QCoreApplication::sendPostedEvents(&d);
        if (code < 0) {
            QCOMPARE(catcher.caught.size(), 0);
        } else {
            QCOMPARE(catcher.caught.size(), 1);
            QCOMPARE(catcher.caught[0].type, type);
            QCOMPARE(catcher.caught[0].code, code);
        }
        // No run was ever started, so the handle is put back to zero before the device is
        // destroyed.
        handle = 0;
    }

    // A run whose reply cannot be read ends all the same: its result event stops the run,
    // records "unknown error", frees the device and tells the run that queued it, once,
    // that it has finished.
    void unreadableRunReplyEndsTheOperation_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("op");
        QTest::newRow("activation") << 1022 << int(OpInitialize);
        QTest::newRow("activation before an upgrade") << 1027 << int(OpActivateBeforeUpgrade);
        QTest::newRow("network update") << 1023 << int(OpModifyNetwork);
    }
    void unreadableRunReplyEndsTheOperation()
    {
        QFETCH(int, type);
        QFETCH(int, op);
        SetProfile(1, 0);
        Pages pages;
        DeviceInfo d;
        FillNetworkDevice(&d);
        pages.Queued(&d);
        // The device is put by hand into the state of an operation under way. For a network update
        // busy stays false; for the two activations it is set, and has to be cleared at the end.
        d.currentOp = op;
        d.busy = type != 1023;
        d.SetState(type == 1023 ? Status::PleaseWait : Status::Activating);
        // A handle the wrapper does not know: stopping it fails harmlessly.
        std::atomic<int>& handle = type == 1022 ? d.activateHandle : type == 1027 ? d.preActivateHandle : d.updateHandle;
        handle = 987654;
        using Callback = void (*)(const char*, void*);
        const Callback callback = type == 1022   ? &DeviceInfo::MultiActivateResultCallback
                                  : type == 1027 ? &DeviceInfo::AutoActivateResultCallback
                                                 : &DeviceInfo::MultiUpdateResultCallback;
        // The text is not JSON, so the callback posts the unknown result, 11011. Status, handle
        // and busy flag are looked at only after the event has been delivered on the next line.
        callback("<html>502 Bad Gateway</html>", &d);
        QCoreApplication::sendPostedEvents(&d);
        QCOMPARE(d.GetStatus(), int(Status::UnknownError));
        QCOMPARE(handle.load(), 0);
        QVERIFY(!d.busy.load());
        const QList<PageCall> calls = pages.log.Calls();
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls[0].flag);
        QCOMPARE(calls[0].op, op);
        QCOMPARE(calls[0].status, int(Status::UnknownError));
    }

    // The wrapper's update needs the device id and key, and is refused to brands 43 and 44
    // under protocol 1: status 62, the run told that the device is done, nothing started.
    void networkUpdateRefusals_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("clearId");
        QTest::addColumn<bool>("clearKey");
        QTest::newRow("no device id") << 1 << 0 << true << false;
        QTest::newRow("no device key") << 1 << 0 << false << true;
        // Id and key are both present in this row and the next, so the refusal can come only from
        // the brand together with the protocol.
        QTest::newRow("43 under protocol 1") << 43 << 1 << false << false;
        QTest::newRow("44 under protocol 1") << 44 << 1 << false << false;
    }
    void networkUpdateRefusals()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, clearId);
        QFETCH(bool, clearKey);
        SetProfile(company, protocol);
        Pages pages;
        DeviceInfo d;
        FillNetworkDevice(&d);
        if (clearId)
            d.searchInfo.devId[0] = 0;
        if (clearKey)
            d.searchInfo.devEnc[0] = 0;
        pages.Queued(&d);
        // No posted events are delivered in this test, so the refusal has to be complete, page
        // call included, by the time this returns.
        DeviceInfo::StartModifyNetwork(&d);
        QCOMPARE(d.currentOp.load(), 0);
        QCOMPARE(d.GetStatus(), 62);
        QCOMPARE(d.updateHandle.load(), 0);
        const QList<PageCall> calls = pages.log.Calls();
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls[0].flag); // a failure too ends the device's part of the run
        // A null device has to be tolerated: the call must simply return.
        DeviceInfo::StartModifyNetwork(nullptr);
    }

    // Activation on the wrapper path needs the device id and key; without them the task
    // records 62 and its result event ends the device.
    void activationWithoutDeviceId()
    {
        SetProfile(1, 0);
        Pages pages;
        DeviceInfo d;
        FillNetworkDevice(&d);
        d.searchInfo.devEnc[0] = 0;
        pages.QueuedBy(&d, KindInitialDevice);
        // The task is called directly, without the step that would normally start it, so the
        // operation and the busy flag are set here first.
        d.currentOp = OpInitialize;
        d.busy = true;
        DeviceInfo::InitializeTask(&d);
        QCOMPARE(d.GetStatus(), 62);
        // The task itself records only the status. The pages hear of it through the posted event,
        // which is delivered on the next line and also clears the busy flag.
        QCOMPARE(pages.log.Count(), 0);
        QCoreApplication::sendPostedEvents(&d);
        QCOMPARE(d.GetStatus(), 62);
        QVERIFY(!d.busy.load());
        const QList<PageCall> calls = pages.log.Calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].kind, int(KindInitialDevice));
        QVERIFY(calls[0].flag);
    }

    // Without a new password the task only refreshes the row.
    void activationWithoutPassword()
    {
        SetProfile(1, 0);
        Pages pages;
        DeviceInfo d;
        FillNetworkDevice(&d);
        d.newPassword.clear();
        pages.QueuedBy(&d, KindInitialDevice);
        d.currentOp = OpInitialize;
        d.busy = true;
        d.SetState(0);
        DeviceInfo::InitializeTask(&d);
        QCOMPARE(d.GetStatus(), 0);
        // Unlike the refusal above, this path posts nothing to wait for: the busy flag is already
        // clear and the page already called when the task returns. The flag in that call is false,
        // so the run is not told that the device has finished.
        QVERIFY(!d.busy.load());
        QCOMPARE(d.activateHandle.load(), 0);
        const QList<PageCall> calls = pages.log.Calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].kind, int(KindInitialDevice));
        QVERIFY(!calls[0].flag);
    }

    // The device's answer to a password save: success, its two named refusals of the
    // password, and everything else a failure (no "result" included).
    void savePasswordReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::newRow("success") << QByteArray(R"({"result":"success"})") << int(Status::Succeeded);
        // These words are joined by underscores, whereas the replies of the multi-device runs use
        // blanks ("rule not met"). The two sets of texts cannot share one table.
        QTest::newRow("rules not met") << QByteArray(R"({"result":"rule_not_met"})") << int(Status::PasswordRulesNotMet);
        QTest::newRow("too weak") << QByteArray(R"({"result":"weak_password"})") << int(Status::PasswordTooWeak);
        QTest::newRow("another refusal") << QByteArray(R"({"result":"invalid_param"})") << int(Status::Failed);
        QTest::newRow("no result") << QByteArray(R"({"data":{}})") << int(Status::Failed);
        QTest::newRow("result not a text") << QByteArray(R"({"result":true})") << int(Status::Failed);
        QTest::newRow("not an object") << QByteArray(R"(["success"])") << int(Status::Failed);
    }
    void savePasswordReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        Json::Value v;
        // Every row has to be readable JSON, so that a status of Failed comes from the judgement
        // of the content and not from the parser.
        QVERIFY(ParseJsonString(reply, &v));
        QCOMPARE(SavePasswordStatus(v), status);
    }

    // The panel's reading of the reset range: factory types when the device names them
    // (the items as they were), else every item whose key is present, whatever its value.
    void panelResetRange_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("offered"); // the eleven flags
        QTest::addColumn<QStringList>("types");
        // Null, false and 1 all count as present: three keys give three flags.
        QTest::newRow("keys with any value") << QByteArray(R"({"data":{"channel":null,"system":false,"record":1}})")
                                             << "11000001000" << QStringList();
        // Of the three keys only "alarm" sets a flag, the ninth; the other two are passed over.
        QTest::newRow("no storage, no authentication item")
            << QByteArray(R"({"data":{"storage":true,"secondary_authentication":true,"alarm":true}})") << "00000000100"
            << QStringList();
        QTest::newRow("factory types") << QByteArray(R"({"data":{"factory_type":{"items":["a","b"]},"channel":true}})")
                                       << "11111111111" << QStringList{"a", "b"};
        QStringList many;
        QByteArray manyItems;
        // A thousand types more than the limit: the first kMaxFactoryTypes are expected in their
        // order, and the rest are cut off without the reply being refused.
        for (int i = 0; i < kMaxFactoryTypes + 1000; ++i) {
            many << QStringLiteral("type_%1").arg(i);
            manyItems += (i ? ",\"" : "\"") + many.last().toLatin1() + "\"";
        }
        QTest::newRow("more factory types than a device offers")
            << QByteArray(R"({"data":{"factory_type":{"items":[)") + manyItems + "]}}}" << "11111111111"
            << QStringList(many.mid(0, kMaxFactoryTypes));
        // The key alone decides: with "factory_type" null the items are still left as they were
        // and "channel" is not looked at, but the list of types stays empty.
        QTest::newRow("factory type without items") << QByteArray(R"({"data":{"factory_type":null,"channel":true}})")
                                                    << "11111111111" << QStringList();
        QTest::newRow("data not an object") << QByteArray(R"({"data":["channel"]})") << "00000000000" << QStringList();
        QTest::newRow("no data") << QByteArray(R"({"result":"success"})") << "00000000000" << QStringList();
    }
    void panelResetRange()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, offered);
        QFETCH(QStringList, types);
        Json::Value v;
        QVERIFY(ParseJsonString(reply, &v));
        OfferedResetItems items;
        // Starting from all ones tells the two outcomes apart: with factory types the flags stay
        // at one, otherwise each item not named in the reply has to be cleared. Starting from
        // zeros, a missing reset would go unnoticed.
        items.fill(1);
        QStringList got;
        ReadPanelResetRange(v, &items, &got);
        QString flags;
        for (std::uint8_t f : items)
            flags += f ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(flags, offered);
        QCOMPARE(got, types);
    }

    // The panel's reset bodies, to the byte: "version" first, the proof, then the offered
    // items in the panel's order (never "storage"); the except-network flag as chosen.
    void panelResetBodies()
    {
        OfferedResetItems offered;
        offered.fill(1);
        // What is offered decides whether a key appears, and what is chosen decides its value.
        // "record" is therefore missing from the body, while "event", offered but not chosen, is
        // written as false.
        offered[OfferRecord] = 0;
        ResetItemFlags items{};
        items[ItemChannel] = 1;
        items[ItemAlarm] = 1;
        items[ItemNetwork] = 1;
        items[ItemSystem] = 1;
        QCOMPARE(BuildPanelResetItemsBody(offered, items, "C1+/=", 7),
                 QByteArray(R"({"version":"1.0","data":{"base_secondary_authentication":{"cipher":"C1+/=","seq":7},)"
                            R"("channel":true,"event":false,"alarm":true,"ai":false,"network":true,)"
                            R"("except_network_param":false,"device":false,"system":true}})"));
        items[ItemExceptNetwork] = 1;
        // Channel, alarm, network and system are still chosen from above but no longer offered, so
        // only the except-network key may be left.
        offered.fill(0);
        offered[OfferExceptNetwork] = 1;
        QCOMPARE(BuildPanelResetItemsBody(offered, items, "C", 1),
                 QByteArray(R"({"version":"1.0","data":{"base_secondary_authentication":{"cipher":"C","seq":1},)"
                            R"("except_network_param":true}})"));
        // A factory type takes the place of the whole list of items; the proof before it stays the
        // same.
        QCOMPARE(BuildPanelFactoryTypeBody(QStringLiteral("restore_defaults"), "C", 2),
                 QByteArray(R"({"version":"1.0","data":{"base_secondary_authentication":{"cipher":"C","seq":2},)"
                            R"("factory_type":"restore_defaults"}})"));
    }
};

// Creates a QCoreApplication without any GUI, which is enough for posted events. The moc include
// after it is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestRequests)
#include "tst_requests.moc"
