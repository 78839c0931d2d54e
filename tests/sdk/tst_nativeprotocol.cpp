// The native library against simulated devices over real sockets: session outcomes, the
// information block, every parameter call's round trip (a set read back by the next query),
// export and import, reboot, the first password, the network change without login, and the
// stop contracts of sessions.
#include <QtTest>
#include <cstring>
#include <functional>

#include "devsim.h"
#include "simfarm.h"
#include "nativeclient.h"

namespace {

// Calls the native client's C functions against devices held by a Simulator, and checks both ends:
// what the call returns or hands to its callback, and what the simulated device holds afterwards.
// A typical case adds its own device, opens a session with a StatusLog, makes its calls and stops
// the session. Session codes arrive later on a callback and have to be waited for, while parameter
// records are there when the query returns. The farm and the initialised library are shared by the
// cases, so one that changes a global setting or releases the library has to put it back.
const char* kDiscovery = "127.61.0.1";

// Bounded by the field's width, because a full field has no NUL: an 8-character value in an 8-byte
// field would otherwise be read past its end.
std::string Text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

} // namespace

// Lets a test table carry a function as a column, as identityRefusals does. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(std::function<void(std::string&)>)

class TestNativeProtocol : public QObject {
    Q_OBJECT

    testenv::SimFarm farm{kDiscovery};
    // Members are initialised in the order they are declared, so farm has to stay above this
    // pointer and above fresh, which both use it.
    devsim::Simulator* sim = &farm.sim();
    // Each test case takes fresh devices.
    testenv::FreshDevices fresh{farm, "127.61.1.", [](devsim::DeviceSetup& s) {
                                    s.webPort = 8000;
                                    s.probeOnPort80 = false;
                                    s.devId = "TQ-" + s.ip;
                                    s.devEnc = "K-" + s.ip;
                                    s.serial = "SN-" + s.ip;
                                    // Short, so that a rebooted device is back well within the 5
                                    // seconds that rebootLosesTheSession allows.
                                    s.rebootMs = 400;
                                }};

    std::string AddDevice(const std::function<void(devsim::DeviceSetup&)>& tweak = nullptr) { return fresh.Add(tweak); }

private slots:
    void initTestCase()
    {
        farm.SearchHere();
        // Set before TQNetInit. With 1.5 seconds the "no answer" row ends well inside its 8-second
        // wait.
        qputenv("TQSDK_NATIVE_TIMEOUT_MS", "1500");
        QCOMPARE(TQNetInit(), TQ_OK);
    }
    void cleanupTestCase()
    {
        TQNetRelease();
    }

    // Each row ends in exactly one status code, and 101 is the only one that leaves a session on
    // the device. An unknown user and a wrong password both give 104, so the code does not tell
    // which of the two was wrong.
    void sessionOutcomes_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("activated");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("expected");
        QTest::newRow("logged in") << "admin" << "Admin123" << "" << true << 0 << 101;
        QTest::newRow("wrong password") << "admin" << "nope" << "" << true << 0 << 104;
        QTest::newRow("unknown user") << "guest" << "Admin123" << "" << true << 0 << 104;
        QTest::newRow("refused by fault") << "admin" << "Admin123" << "refuse-login" << true << 0 << 104;
        QTest::newRow("not activated") << "admin" << "Admin123" << "" << false << 0 << 125;
        QTest::newRow("empty user") << "" << "Admin123" << "" << true << 0 << 103;
        QTest::newRow("no answer") << "admin" << "Admin123" << "timeout" << true << 0 << 3;
        QTest::newRow("closed in login") << "admin" << "Admin123" << "close" << true << 0 << 2;
        QTest::newRow("other protocol kind") << "admin" << "Admin123" << "" << true << 7 << 107;
    }
    void sessionOutcomes()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, fault);
        QFETCH(bool, activated);
        QFETCH(int, kind);
        QFETCH(int, expected);
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) {
            s.activated = activated;
            // The "other protocol kind" row asks for kind 7 and gets 107; the other rows pass 0
            // and are not turned away for their kind.
            s.searchKind = 3;
        });
        QVERIFY(!ip.empty());
        // The faults act on the login, not on the connection. That is why the start still returns
        // a handle in these rows and the failure arrives as a status.
        if (fault == "refuse-login")
            sim->addFault(ip, {devsim::Fault::RefuseLogin, "native/login"});
        if (fault == "timeout")
            sim->addFault(ip, {devsim::Fault::Timeout, "native/login"});
        if (fault == "close")
            sim->addFault(ip, {devsim::Fault::Close, "native/login"});
        StatusLog log;
        const QByteArray u = user.toUtf8(), p = password.toUtf8();
        int32_t h = StartSession(log, ip, 9000, u.constData(), p.constData(), uint8_t(kind));
        QVERIFY(h != 0);
        QVERIFY(log.WaitCodes(1, 8000));
        // Compares the whole list, so a second code after the first would fail the row too.
        QCOMPARE(log.Codes(), std::vector<int32_t>{expected});
        QCOMPARE(sim->nativeSessionCount(ip), expected == 101 ? 1 : 0);
        QCOMPARE(TQNetConnectionStop(&h), TQ_OK);
        QCOMPARE(h, 0);
        // The first stop set the handle to 0, so stopping through the same variable again finds
        // nothing to stop.
        QCOMPARE(TQNetConnectionStop(&h), TQ_FAIL);
    }

    void lockedAfterRepeatedFailures()
    {
        // With a limit of 2, the first wrong password gives 104, the second reaches the limit and
        // already gives 112, and the right one on the third try still gives 112.
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) { s.rules.lockAfterFailures = 2; });
        std::vector<int32_t> seen;
        for (int i = 0; i < 3; ++i) {
            StatusLog log;
            int32_t h = StartSession(log, ip, 9000, "admin", i < 2 ? "wrong" : "Admin123");
            QVERIFY(log.WaitCodes(1, 5000));
            seen.push_back(log.Codes().front());
            // The log dies at the end of each round, so its session is stopped before that.
            TQNetConnectionStop(&h);
        }
        QCOMPARE(seen, (std::vector<int32_t>{104, 112, 112})); // locked: even the right password
    }

    void refusedStarts()
    {
        // Nobody listens (the device is gone), the device refuses the connection, a destination
        // outside loopback, and a start without a record or callback: all give handle 0.
        const std::string gone = AddDevice();
        sim->removeDevice(gone);
        StatusLog log;
        QCOMPARE(StartSession(log, gone, 9000, "admin", "Admin123"), 0);
        const std::string ip = AddDevice();
        sim->addFault(ip, {devsim::Fault::RefuseStart, "native/connect", 1});
        QCOMPARE(StartSession(log, ip, 9000, "admin", "Admin123"), 0);
        QVERIFY(StartSession(log, ip, 9000, "admin", "Admin123") != 0); // the fault was used up
        QVERIFY(log.WaitCodes(1, 5000));
        // The return value of the accepted start was only compared, so the handle is taken from
        // the log, where StartSession left it.
        TQNetConnectionStop(&log.handle);
        QCOMPARE(StartSession(log, "10.1.2.3", 9000, "admin", "Admin123"), 0);
        QCOMPARE(TQNetConnectionStartEx(nullptr), 0);
        TQNetSessionStart noCallback{};
        noCallback.ip = ip.c_str();
        noCallback.port = 9000;
        QCOMPARE(TQNetConnectionStartEx(&noCallback), 0);
        // Leaves time for a stray callback. The one code expected is that of the single accepted
        // start.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QCOMPARE(log.Codes().size(), size_t(1)); // refused starts call nothing
    }

    void infoBlockCarriesTheDevice()
    {
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) {
            s.name = "Gate North";
            s.model = "IPC-TQ400";
            s.software = "V2.3.4.5";
            s.nativeKind = 4;
            s.longUserRecords = false;
            s.resetType = '4';
            s.featureWord = 0x08;
            // Capability n is bit n % 32 of word n / 32: 3 is bit 3 of word 0, 40 is bit 8 of word
            // 1 and 255 is bit 31 of word 7. The three reach the first, the second and the last
            // word.
            s.capabilities = {3, 40, 255};
        });
        StatusLog log;
        log.fetchInfo = true; // read inside the 101 callback, as the program does
        const int32_t h = Open(log, ip);
        QVERIFY(h);
        QCOMPARE(log.infoResult, TQ_OK);
        const TQDevInfoBlock& b = log.info;
        // These checks go by byte offset rather than by field name, so they hold the layout itself
        // in place: the kind in the low half of byte 5, the long-record flag as bit 0x08 of byte
        // 228, the reset type at byte 234.
        const auto* raw = reinterpret_cast<const uint8_t*>(&b);
        QCOMPARE(raw[5] & 0x0F, 4);
        QCOMPARE(raw[228] & 0x08, 0);
        QCOMPARE(char(raw[234]), '4');
        uint32_t word416 = 0, caps[8];
        // Copied out instead of read through a cast pointer, which would depend on alignment and
        // break the aliasing rules.
        std::memcpy(&word416, raw + 416, 4);
        std::memcpy(caps, raw + 552, sizeof caps);
        QCOMPARE(word416, 0x08u);
        QCOMPARE(caps[0], 1u << 3);
        QCOMPARE(caps[1], 1u << 8); // capability 40
        QCOMPARE(caps[7], 1u << 31);
        QCOMPARE(Text(b.deviceName, sizeof b.deviceName), std::string("Gate North"));
        QCOMPARE(Text(b.deviceType, sizeof b.deviceType), std::string("IPC-TQ400"));
        QCOMPARE(Text(b.software, sizeof b.software), std::string("V2.3.4.5"));
        char small[100];
        // A buffer smaller than the block is refused outright, not filled in part.
        QCOMPARE(TQNetGetDevInfo(h, small, sizeof small), TQ_FAIL);
        // Stopping clears the variable it is given. The copy is cleared here, so h keeps the old
        // number for the query below.
        int32_t copy = h;
        TQNetConnectionStop(&copy);
        TQDevInfoBlock after;
        QCOMPARE(TQNetGetDevInfo(h, &after, sizeof after), TQ_FAIL); // a stopped handle is unknown
    }

    void streamAndOsdRoundTrips()
    {
        const std::string ip = AddDevice();
        StatusLog log;
        int32_t h = Open(log, ip);
        QVERIFY(h);
        // Returns a raw copy of each record delivered. A failed call gives an empty list, even if
        // records had come before it failed.
        auto query = [&](int command, int size) {
            std::vector<std::string> out;
            struct Sink {
                std::vector<std::string>* out;
                int size;
            } sink{&out, size};
            TQChannelSelector sel{36, {-1, -1, -1, -1, -1, -1, -1, -1}};
            TQParamQueryRequest q{};
            q.command = command;
            q.input = &sel;
            q.recordSize = size;
            // The callback is a plain function pointer, so the lambda cannot capture; the list and
            // the record size travel through the user pointer.
            q.onRecord = [](const void* r, void* u) {
                auto* s = static_cast<Sink*>(u);
                s->out->emplace_back(static_cast<const char*>(r), size_t(s->size));
            };
            q.user = &sink;
            const int32_t rc = TQNetQueryParam(h, &q);
            return rc ? out : std::vector<std::string>();
        };
        // The values written depend on the command: 570 gets 10 frames and bitrate 1570, 572 gets
        // 12 and 1572. A set that landed on the wrong stream would show in the read-back.
        for (int command : {570, 571, 572}) {
            auto records = query(command, sizeof(TQStreamRecord));
            QCOMPARE(records.size(), size_t(1)); // delivered before the call returned
            TQStreamRecord r;
            // The change starts from the record the device sent, so the fields not touched here go
            // back as they came.
            std::memcpy(&r, records[0].data(), sizeof r);
            r.frameRate = uint8_t(10 + command - 570);
            r.resolutionIndex = 2; // 1280*720
            // Mode 1 takes the number in customBitrate; mode 0, used further down, takes
            // bitrateIndex instead.
            r.bitrateMode = 1;
            r.customBitrate = uint16_t(1000 + command);
            *TQStreamRecordCodec(&r) = 1;
            TQParamSetRequest set{command, nullptr, &r, 1, 0};
            QCOMPARE(TQNetSetParam(h, &set), 1);
            records = query(command, sizeof(TQStreamRecord));
            QCOMPARE(records.size(), size_t(1));
            TQStreamRecord back;
            std::memcpy(&back, records[0].data(), sizeof back);
            QCOMPARE(int(back.frameRate), 10 + command - 570);
            QCOMPARE(int(back.resolutionIndex), 2);
            // The record carries the device's table of resolutions, and resolutionIndex is a
            // position in it; entry 2 is the one chosen above.
            QCOMPARE(back.resolutions[2].width, uint16_t(1280));
            QCOMPARE(int(back.bitrateMode), 1);
            QCOMPARE(int(back.customBitrate), 1000 + command);
            QCOMPARE(int(*TQStreamRecordCodec(&back)), 1);
        }
        // Command 571 is the device's second stream, and codec value 1 stands for H265.
        QCOMPARE(sim->device(ip).streams[1].codec, std::string("H265"));
        // A predefined bitrate goes by index: main-stream index 28 is 3072 kbit/s.
        auto main = query(570, sizeof(TQStreamRecord));
        TQStreamRecord r;
        std::memcpy(&r, main[0].data(), sizeof r);
        r.bitrateMode = 0;
        r.bitrateIndex = 28;
        TQParamSetRequest set{570, nullptr, &r, 1, 0};
        QCOMPARE(TQNetSetParam(h, &set), 1);
        QCOMPARE(sim->device(ip).streams[0].bitrate, 3072);

        auto osd = query(573, sizeof(TQOsdRecord));
        QCOMPARE(osd.size(), size_t(1));
        TQOsdRecord o;
        std::memcpy(&o, osd[0].data(), sizeof o);
        o.nameX = 120;
        o.nameY = 40;
        o.dateX = 600;
        o.dateY = 20;
        // Clears the whole field first, since strcpy stops after its NUL and the tail of a longer
        // old name would be sent along.
        std::memset(o.name, 0, sizeof o.name);
        std::strcpy(o.name, "Loading bay");
        TQParamSetRequest osdSet{573, nullptr, &o, 1, 0};
        QCOMPARE(TQNetSetParam(h, &osdSet), 1);
        osd = query(573, sizeof(TQOsdRecord));
        TQOsdRecord ob;
        std::memcpy(&ob, osd[0].data(), sizeof ob);
        QCOMPARE(int(ob.nameX), 120);
        QCOMPARE(int(ob.dateX), 600);
        QCOMPARE(Text(ob.name, sizeof ob.name), std::string("Loading bay"));
        // A caller whose record size is not the command's gets nothing.
        QVERIFY(query(573, 100).empty());
        TQNetConnectionStop(&h);
    }

    void userListRoundTrip_data()
    {
        QTest::addColumn<bool>("longForm");
        QTest::newRow("long form") << true;
        QTest::newRow("short form") << false;
    }
    void userListRoundTrip()
    {
        QFETCH(bool, longForm);
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) { s.longUserRecords = longForm; });
        StatusLog log;
        int32_t h = Open(log, ip);
        QVERIFY(h);
        struct List {
            std::vector<TQUserRecord> records;
            TQUserListHead head{};
            int heads = 0;
        } list;
        TQParamQueryRequest q{};
        q.command = 505;
        q.headerSize = sizeof(TQUserListHead);
        // The header and the records come through separate callbacks that share one user pointer.
        // heads counts the calls, to show that the header comes once for the list.
        q.onHeader = [](const void* r, void* u) {
            auto* l = static_cast<List*>(u);
            std::memcpy(&l->head, r, sizeof l->head);
            ++l->heads;
        };
        q.recordSize = sizeof(TQUserRecord);
        q.onRecord = [](const void* r, void* u) {
            TQUserRecord rec;
            std::memcpy(&rec, r, sizeof rec);
            static_cast<List*>(u)->records.push_back(rec);
        };
        q.user = &list;
        QVERIFY(TQNetQueryParam(h, &q) != 0);
        QCOMPARE(list.heads, 1);
        QCOMPARE(list.records.size(), size_t(1));
        TQUserRecord& first = list.records[0];
        // The short form has room for 8 bytes, and "Pw0rd123" fills them without a NUL. The
        // 15-character password fits only the 32-byte field of the long form.
        const std::string fresh = longForm ? "NewPassw0rd2024" : "Pw0rd123";
        if (longForm) {
            QCOMPARE(Text(first.longForm.password, 32), std::string()); // never handed out
            std::memset(first.longForm.password, 0, 32);
            std::memcpy(first.longForm.password, fresh.data(), fresh.size());
        } else {
            // The record keeps the account's name in its user-name field.
            QCOMPARE(Text(first.shortForm.userName, 8), std::string("admin"));
            std::memcpy(first.shortForm.password, fresh.data(), 8);
        }
        first.longForm.changed = 1;
        // Sends back the list just received, with only the password and the change flag of its
        // first record altered.
        TQParamSetRequest set{505, nullptr, list.records.data(), int32_t(list.records.size()), 0};
        QCOMPARE(TQNetSetParam(h, &set), 1);
        TQNetConnectionStop(&h);
        StatusLog again;
        // A login is the proof that works for both forms, as the long form never hands a password
        // out.
        int32_t h2 = Open(again, ip, 9000, "admin", fresh.c_str());
        QVERIFY(h2); // the new password logs in
        TQNetConnectionStop(&h2);
    }

    void blockRoundTrips()
    {
        const std::string ip = AddDevice();
        StatusLog log;
        int32_t h = Open(log, ip);
        QVERIFY(h);
        // Time, NTP and zone (command 524).
        TQTimeConfigBlock t{};
        t.size = sizeof t;
        // The block's size is given twice, in its own size field and in the request. The answer is
        // written into the caller's block, not passed to a callback.
        TQParamQueryExRequest q{524, 0, &t, int32_t(sizeof t), {}};
        QCOMPARE(TQNetQueryParamEx(h, &q), 1);
        t.year = 31;
        t.month = 3;
        t.day = 14;
        t.hour = 15;
        t.minute = 9;
        t.second = 26;
        t.timeFlags = 256;
        t.zoneApply = 1;
        t.timeZoneIndex = 27; // +8 h in the devices' table of 34 zones
        t.ntpEnabled = 1;
        TQParamSetRequest set{524, &t, nullptr, 0, 0};
        QCOMPARE(TQNetSetParam(h, &set), 1);
        // A fresh zeroed block, so the values compared below can only have come from the device.
        TQTimeConfigBlock back{};
        back.size = sizeof back;
        TQParamQueryExRequest q2{524, 0, &back, int32_t(sizeof back), {}};
        QCOMPARE(TQNetQueryParamEx(h, &q2), 1);
        QCOMPARE(int(back.year), 31);
        QCOMPARE(int(back.month), 3);
        QCOMPARE(int(back.day), 14);
        QCOMPARE(int(back.hour), 15);
        QCOMPARE(int(back.ntpEnabled), 1);
        QCOMPARE(int(back.timeZoneIndex), 27);
        QCOMPARE(sim->device(ip).clock.timeZone, std::string("GMT+8:00"));
        // Match text (502), and a device refusing the command.
        TQMatchQueryBlock m{};
        m.size = sizeof m;
        TQParamQueryExRequest mq{502, 0, &m, int32_t(sizeof m), {}};
        QCOMPARE(TQNetQueryParamEx(h, &mq), 1);
        QCOMPARE(Text(m.matchText, sizeof m.matchText), sim->device(ip).matchText);
        sim->addFault(ip, {devsim::Fault::RefuseCommand, "native/queryex", 1});
        // A refusal by the device returns 2, which is neither 0 nor the 1 of a query that was
        // answered. Code that only tests for non-zero would take it for success.
        QCOMPARE(TQNetQueryParamEx(h, &mq), 2);
        // Identity (216/700 and 582), read back from the information block.
        TQIdentityBlock id{};
        id.size = sizeof id;
        // The mask names the fields to apply: 0x20 is the device name, as identityRefusals shows
        // by setting it alone, and 0x10 is the type.
        id.mask = 0x10 | 0x20;
        std::strcpy(id.deviceName, "Dock 7");
        std::strcpy(id.deviceType, "TQ-X1");
        TQParamSetExRequest ex{216, 700, &id, int32_t(sizeof id), 0, 0, 1};
        QVERIFY(TQNetSetParamEx(h, &ex) != 0);
        TQDevInfoBlock info;
        QCOMPARE(TQNetGetDevInfo(h, &info, sizeof info), TQ_OK);
        QCOMPARE(Text(info.deviceName, sizeof info.deviceName), std::string("Dock 7"));
        QCOMPARE(Text(info.deviceType, sizeof info.deviceType), std::string("TQ-X1"));
        // The 32 bytes are the size at 0, the key id at 4, the board text from 8, and an end mark
        // of 0xFF at 24. The rest has to stay zero, as the 582 rows of identityRefusals show.
        uint8_t board[32] = {};
        const int32_t size = 32;
        const uint32_t keyId = 0xBEEF;
        std::memcpy(board, &size, 4);
        std::memcpy(board + 4, &keyId, 4);
        std::memcpy(board + 8, "BOARD-0042", 10);
        board[24] = 0xFF;
        TQParamSetExRequest ex2{216, 582, board, 32, 0, 0, 1};
        QVERIFY(TQNetSetParamEx(h, &ex2) != 0);
        QCOMPARE(sim->device(ip).keyId, 0xBEEFu);
        QCOMPARE(sim->device(ip).boardId, std::string("BOARD-0042"));
        // Reset (521) and PTZ default.
        TQResetBlock reset{};
        reset.size = sizeof reset;
        std::memset(reset.flags, 1, sizeof reset.flags);
        // Moves the name away from its default first; otherwise the check after the reset would
        // pass even if nothing had been reset.
        sim->update(ip, [](devsim::DeviceSetup& s) { s.osd.name = "changed"; });
        TQParamSetRequest resetSet{521, &reset, nullptr, 0, 0};
        QVERIFY(TQNetSetParam(h, &resetSet) != 0);
        QCOMPARE(sim->device(ip).lastResetFlags, std::vector<uint8_t>(9, 1));
        QCOMPARE(sim->device(ip).osd.name, devsim::OsdConfig().name);
        QVERIFY(TQNetPTZControl(h, 100) != 0);
        QCOMPARE(sim->device(ip).ptzResets, 1);
        TQNetConnectionStop(&h);
    }

    // The identity parameters as a device takes them: the whole record or nothing. Each
    // malformed record is refused and leaves the device as it was; the well-formed one of
    // the first row is taken.
    void identityRefusals_data()
    {
        using Change = std::function<void(std::string&)>;
        QTest::addColumn<int>("parameter");
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("taken");
        // Overwrites as many bytes as it is given, so the length of the block stays right and the
        // row tests its content alone. The lambda captures by value because it runs long after
        // this function has returned.
        auto at = [](size_t offset, const std::string& bytes) {
            return Change([offset, bytes](std::string& b) { b.replace(offset, bytes.size(), bytes); });
        };
        // The length is given explicitly here and in the rows below, because a string built from a
        // literal alone would end at its first zero byte.
        const std::string four0(4, '\0');
        QTest::newRow("700 well formed") << 700 << Change([](std::string&) {}) << true;
        QTest::newRow("700 short") << 700 << Change([](std::string& b) { b.resize(1000); }) << false;
        QTest::newRow("700 long") << 700 << Change([](std::string& b) { b.append(8, '\0'); }) << false;
        // Read as a little-endian number these bytes are 0x0407, or 1031, so the field disagrees
        // with the length that was sent.
        QTest::newRow("700 wrong size field") << 700 << at(0, std::string("\x07\x04\0\0", 4)) << false;
        QTest::newRow("700 empty mask") << 700 << at(4, four0) << false;
        // 0x22 is the valid name bit 0x20 plus 0x02. One unknown bit refuses the record, even
        // though the name could have been applied.
        QTest::newRow("700 unknown mask bit") << 700 << at(4, std::string("\x22\0\0\0", 4)) << false;
        QTest::newRow("700 reserved byte set") << 700 << at(10, "\x01") << false;
        QTest::newRow("700 tail byte set") << 700 << at(1031, "\x01") << false;
        // 32 characters fill the name field to its last byte, which leaves no room for the
        // terminator.
        QTest::newRow("700 name without its NUL") << 700 << at(168, std::string(32, 'n')) << false;
        QTest::newRow("700 empty name") << 700 << at(168, std::string(32, '\0')) << false;
        QTest::newRow("582 well formed") << 582 << Change([](std::string&) {}) << true;
        QTest::newRow("582 short") << 582 << Change([](std::string& b) { b.resize(31); }) << false;
        QTest::newRow("582 long") << 582 << Change([](std::string& b) { b.push_back('\0'); }) << false;
        // The bytes make 0x0120, or 288. The low byte is the correct 32, so a check of one byte
        // alone would let this pass.
        QTest::newRow("582 wrong size field") << 582 << at(0, std::string("\x20\x01\0\0", 4)) << false;
        QTest::newRow("582 no end mark") << 582 << at(24, std::string(1, '\0')) << false;
        QTest::newRow("582 byte after the mark") << 582 << at(30, "\x01") << false;
    }
    void identityRefusals()
    {
        using Change = std::function<void(std::string&)>;
        QFETCH(int, parameter);
        QFETCH(Change, change);
        QFETCH(bool, taken);
        const std::string ip = AddDevice();
        StatusLog log;
        int32_t h = Open(log, ip);
        QVERIFY(h);
        // Taken before the set, so that a refused record can be shown to have changed nothing.
        const devsim::DeviceSetup before = sim->device(ip);
        std::string block;
        if (parameter == 700) {
            TQIdentityBlock id{};
            id.size = sizeof id;
            id.mask = 0x20;
            std::strcpy(id.deviceName, "Dock 9");
            block.assign(reinterpret_cast<const char*>(&id), sizeof id);
        } else {
            block.assign(32, '\0');
            // Only the low byte of the size field is written; 32 fits in it and the other three
            // are already zero.
            block[0] = 32;
            const uint32_t key = 0x1234;
            std::memcpy(&block[4], &key, 4);
            std::memcpy(&block[8], "BOARD-9", 7);
            block[24] = char(0xff);
        }
        // Applied to a block that is valid up to here, so each refused row differs from an
        // accepted record in one respect.
        change(block);
        // Reads the pointer and the size after the change: the "short" and "long" rows work by
        // altering that size.
        TQParamSetExRequest ex{216, parameter, block.data(), int32_t(block.size()), 0, 0, 1};
        QCOMPARE(TQNetSetParamEx(h, &ex) != 0, taken);
        const devsim::DeviceSetup after = sim->device(ip);
        if (parameter == 700) {
            QCOMPARE(after.name, taken ? std::string("Dock 9") : before.name);
        } else {
            QCOMPARE(after.keyId, taken ? 0x1234u : before.keyId);
            QCOMPARE(after.boardId, taken ? std::string("BOARD-9") : before.boardId);
        }
        // The mask selects the name alone, so the model has to stay as it was even when the record
        // is taken.
        QCOMPARE(after.model, before.model);
        TQNetConnectionStop(&h);
    }

    void exportThenImportRestores()
    {
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) { s.config = "{\"exposure\":\"auto\",\"n\":1}"; });
        StatusLog log;
        int32_t h = Open(log, ip);
        QVERIFY(h);
        struct Export {
            std::string block;
            int32_t length = -1;
            std::thread::id thread;
        } out;
        TQExportBackupRequest req{&out, [](const void* block, int32_t length, void* user) {
                                      auto* e = static_cast<Export*>(user);
                                      // length counts the configuration only, while the block
                                      // starts with a header, so the two are added to copy it all.
                                      // The copy is made here so that the test does not use the
                                      // library's buffer after the callback.
                                      e->block.assign(static_cast<const char*>(block), size_t(TQ_EXPORT_HEADER_SIZE + length));
                                      e->length = length;
                                      e->thread = std::this_thread::get_id();
                                  }};
        QVERIFY(TQNetExportBackupNew(h, &req) != 0);
        QCOMPARE(out.thread, std::this_thread::get_id()); // on the calling thread, before the return
        QCOMPARE(out.block.substr(TQ_EXPORT_HEADER_SIZE), std::string("{\"exposure\":\"auto\",\"n\":1}"));
        // The device gets another configuration in between, so that the import has something to
        // restore.
        sim->update(ip, [](devsim::DeviceSetup& s) { s.config = "{\"exposure\":\"manual\"}"; });
        auto block = std::make_unique<TQConfigImportBlock>();
        std::memset(block.get(), 0, sizeof *block);
        block->size = sizeof *block;
        block->dataLength = out.length;
        // The export header is not part of what is imported: only the bytes behind it are copied,
        // and dataLength counts only those.
        std::memcpy(block->data, out.block.data() + TQ_EXPORT_HEADER_SIZE, size_t(out.length));
        QCOMPARE(TQNetRemoteParamImportNew(h, block.get()), 1);
        QCOMPARE(sim->device(ip).config, std::string("{\"exposure\":\"auto\",\"n\":1}"));
        // An import without data is refused with 0.
        block->dataLength = 0;
        QCOMPARE(TQNetRemoteParamImportNew(h, block.get()), 0);
        TQNetConnectionStop(&h);
    }

    // A configuration is exported whole or not at all: one longer than the device's buffer
    // (the import block's) is refused, never cut to fit.
    void exportIsWholeOrRefused_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("sent");
        // Taken from the type itself, so the rows on either side of the limit follow if the
        // block's buffer changes.
        const int buffer = int(sizeof(TQConfigImportBlock::data));
        QTest::newRow("exactly the buffer") << buffer << true;
        QTest::newRow("one byte more") << buffer + 1 << false;
        QTest::newRow("far more") << 4 * buffer << false;
    }
    void exportIsWholeOrRefused()
    {
        QFETCH(int, size);
        QFETCH(bool, sent);
        std::string config(size_t(size), 'c');
        // Different first and last characters make a cut or shifted copy visible, which a run of
        // one letter would hide.
        config.front() = '{';
        config.back() = '}';
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) { s.config = config; });
        StatusLog log;
        int32_t h = Open(log, ip);
        QVERIFY(h);
        std::string got;
        int calls = 0;
        struct Out {
            std::string* got;
            int* calls;
        } out{&got, &calls};
        TQExportBackupRequest req{&out, [](const void* block, int32_t length, void* user) {
                                      auto* o = static_cast<Out*>(user);
                                      ++*o->calls;
                                      o->got->assign(static_cast<const char*>(block) + TQ_EXPORT_HEADER_SIZE, size_t(length));
                                  }};
        QCOMPARE(TQNetExportBackupNew(h, &req), sent ? TQ_OK : TQ_FAIL);
        // A refused export does not call back at all, so a caller is never handed a part of the
        // configuration.
        QCOMPARE(calls, sent ? 1 : 0);
        if (sent)
            QVERIFY(got == config);
        TQNetConnectionStop(&h);
    }

    void rebootLosesTheSession()
    {
        const std::string ip = AddDevice();
        StatusLog log;
        int32_t h = Open(log, ip);
        QVERIFY(h);
        struct Reply {
            int calls = 0;
            intptr_t command = 0;
        } reply;
        // The callback is given the command number as its first argument. It is counted to show
        // that it runs once.
        TQRemoteTestRequest req{303, 0, 0, &reply, [](intptr_t a, intptr_t, intptr_t, void* u) {
                                    auto* r = static_cast<Reply*>(u);
                                    ++r->calls;
                                    r->command = a;
                                }, 0};
        QVERIFY(TQNetRemoteTest(h, &req) != 0);
        // Checked without waiting, because the reply is delivered before the call returns.
        QCOMPARE(reply.calls, 1);
        QCOMPARE(reply.command, intptr_t(303));
        QVERIFY(log.WaitCodes(2, 8000));
        // 101 is the login and 4 the loss of the session. Message 113 comes through the log's
        // separate list.
        QCOMPARE(log.Codes(), (std::vector<int32_t>{101, 4}));
        QCOMPARE(log.Messages(), std::vector<int32_t>{113});
        TQDevInfoBlock info;
        // The handle has not been stopped yet, but with the session lost there is no information
        // block to give. It still has to be stopped afterwards.
        QCOMPARE(TQNetGetDevInfo(h, &info, sizeof info), TQ_FAIL);
        TQNetConnectionStop(&h);
        QTRY_VERIFY_WITH_TIMEOUT(sim->isUp(ip), 5000);
    }

    void firstPassword_data()
    {
        QTest::addColumn<bool>("activated");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expected");
        // Here 125 means that the password was saved, while in sessionOutcomes the same code
        // answers a login to a device that has not been activated. Both kinds of bad password give
        // 2, and a device that already has one gives 109.
        QTest::newRow("saved") << false << "Strong#2024" << 125;
        QTest::newRow("weak") << false << "12345678" << 2;
        QTest::newRow("rule not met") << false << "abc" << 2;
        QTest::newRow("has one") << true << "Strong#2024" << 109;
    }
    void firstPassword()
    {
        QFETCH(bool, activated);
        QFETCH(QString, password);
        QFETCH(int, expected);
        const std::string ip = AddDevice([&](devsim::DeviceSetup& s) { s.activated = activated; });
        // Collects the codes of a call that opens no session. The callback may run on another
        // thread, hence the mutex and the condition variable.
        struct Got {
            std::mutex m;
            std::condition_variable cv;
            std::vector<int32_t> codes;
        } got;
        TQSavePasswordBlock block{};
        block.size = sizeof block;
        const QByteArray p = password.toUtf8();
        std::memcpy(block.password, p.constData(), size_t(p.size()));
        TQSavePasswordRequest req{};
        req.ip = ip.c_str();
        req.port = 9000;
        req.receiver = &got;
        req.onStatus = [](int32_t code, void* r) {
            auto* g = static_cast<Got*>(r);
            std::lock_guard<std::mutex> lock(g->m);
            g->codes.push_back(code);
            g->cv.notify_all();
        };
        req.block = &block;
        req.blockSize = sizeof block;
        QVERIFY(TQNetStartSavePasword(&req) != 0);
        {
            std::unique_lock<std::mutex> lock(got.m);
            // The predicate covers a code that arrived before the wait began, whose notification
            // would otherwise be missed.
            QVERIFY(got.cv.wait_for(lock, std::chrono::seconds(5), [&] { return !got.codes.empty(); }));
            QCOMPARE(got.codes, std::vector<int32_t>{expected});
        }
        // Only a password that was saved can be proved by logging in with it.
        if (expected == 125) {
            StatusLog log;
            int32_t h = Open(log, ip, 9000, "admin", "Strong#2024");
            QVERIFY(h);
            TQNetConnectionStop(&h);
        }
        // A wrong block size is refused by the start call itself, with 0 and not with a status.
        req.blockSize = 100;
        QCOMPARE(TQNetStartSavePasword(&req), 0);
    }

    void networkChangeWithoutLogin()
    {
        const std::string ip = AddDevice();
        const devsim::DeviceSetup before = sim->device(ip);
        // Builds a request that is valid except for what the caller varies, the password and the
        // new address. The rest is zeroed first, so the mask set below comes out as 255.255.0.0.
        auto request = [&](const char* password, const char* newIp) {
            TQNetworkRequest r;
            std::memset(&r, 0, sizeof r);
            std::strcpy(r.tag, "12");
            std::strcpy(r.userName, "admin");
            std::strcpy(r.password, password);
            // %hhu stores each number in a single byte; a plain %u would write four bytes and run
            // over the neighbouring ones.
            std::sscanf(ip.c_str(), "%hhu.%hhu.%hhu.%hhu", &r.currentIp[0], &r.currentIp[1], &r.currentIp[2], &r.currentIp[3]);
            std::sscanf(newIp, "%hhu.%hhu.%hhu.%hhu", &r.newIp[0], &r.newIp[1], &r.newIp[2], &r.newIp[3]);
            r.newMask[0] = 255;
            r.newMask[1] = 255;
            // The request carries the device's own MAC and current address, since there is no
            // session to say which device is meant.
            std::memcpy(r.mac, before.mac.data(), before.mac.size());
            r.mediaPort = 9100;
            r.webPort = 8100;
            r.netMode = 2;
            r.apply = 1;
            return r;
        };
        TQNetworkRequest wrong = request("wrong", "127.61.9.9");
        QCOMPARE(TQNetSetNewDevInfoEx(&wrong), TQ_FAIL);
        QVERIFY(sim->isUp(ip)); // still where it was
        TQNetworkRequest away = request("Admin123", "10.0.0.9");
        QCOMPARE(TQNetSetNewDevInfoEx(&away), TQ_FAIL); // would leave loopback
        TQNetworkRequest good = request("Admin123", "127.61.9.9");
        QCOMPARE(TQNetSetNewDevInfoEx(&good), TQ_OK);
        // The call may return before the device has moved, so the new address is polled for.
        QTRY_VERIFY_WITH_TIMEOUT(sim->isUp("127.61.9.9"), 3000);
        const devsim::DeviceSetup after = sim->device("127.61.9.9");
        // The same MAC at the new address shows that this is the device that was asked to move.
        QCOMPARE(after.mac, before.mac);
        QCOMPARE(after.mask, std::string("255.255.0.0"));
        QCOMPARE(after.mediaPort, 9100);
        QCOMPARE(after.webPort, 8100);
        StatusLog log;
        int32_t h = Open(log, "127.61.9.9", 9100); // reachable at its new address and port
        QVERIFY(h);
        TQNetConnectionStop(&h);
    }

    void noCallbackAfterStop()
    {
        // Stops while the login is held by the device, and right after it was delivered; a stop
        // from inside the status callback itself.
        const std::string ip = AddDevice();
        // Varies both the device's delay and the moment of the stop. Round 4 holds the login for
        // 20 ms and stops after 4, while round 18 holds it for 15 and stops after 18, so stops
        // fall before, around and after the delivery.
        for (int i = 0; i < 20; ++i) {
            if (i % 2 == 0)
                sim->addFault(ip, {devsim::Fault::Slow, "native/login", 1, 5 * (i % 5)});
            StatusLog log;
            int32_t h = StartSession(log, ip, 9000, "admin", "Admin123");
            QVERIFY(h);
            std::this_thread::sleep_for(std::chrono::milliseconds(i));
            QCOMPARE(TQNetConnectionStop(&h), TQ_OK);
            // Counted once the stop has returned. A status delivered before that is allowed; one
            // in the 60 ms after it is not.
            const size_t atStop = log.Codes().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            QCOMPARE(log.Codes().size(), atStop);
        }
        // Atomic, because the test's thread and the thread that runs the callback both use these
        // fields.
        struct Self {
            std::atomic<int32_t> handle{0};
            std::atomic<int> calls{0};
            std::atomic<int> stopResult{0};
        } self;
        TQNetSessionStart s{};
        s.ip = ip.c_str();
        s.port = 9000;
        s.userName = "admin";
        s.password = "Admin123";
        s.user = &self;
        s.onStatus = [](int32_t, void* u) {
            auto* me = static_cast<Self*>(u);
            while (me->handle == 0) // the start call has not handed the handle over yet
                std::this_thread::yield();
            int32_t h = me->handle;
            // Stopping from inside the callback has to return, not wait for the very callback it
            // was called from.
            me->stopResult = TQNetConnectionStop(&h);
            ++me->calls; // after the stop's result: the test reads it once it sees the call
        };
        self.handle = TQNetConnectionStartEx(&s);
        QVERIFY(self.handle);
        QTRY_COMPARE_WITH_TIMEOUT(self.calls.load(), 1, 5000);
        QCOMPARE(self.stopResult.load(), TQ_OK);
        sim->reboot(ip); // a lost connection would report: it must not after the stop
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QCOMPARE(self.calls.load(), 1);
    }

    void encryptionOffStillWorks()
    {
        const std::string ip = AddDevice();
        QCOMPARE(TQNetSetEncription(0), TQ_OK);
        StatusLog log;
        int32_t h = Open(log, ip);
        // The setting is global, so it goes back on before QVERIFY(h), which leaves the test when
        // it fails. The session opened without encryption has to keep answering after the switch.
        TQNetSetEncription(1);
        QVERIFY(h);
        TQDevInfoBlock info;
        QCOMPARE(TQNetGetDevInfo(h, &info, sizeof info), TQ_OK);
        TQNetConnectionStop(&h);
    }

    void releaseStopsEverything()
    {
        const std::string ip = AddDevice();
        // Holds the login open, so the session is still waiting for its first code when the
        // library is released.
        sim->addFault(ip, {devsim::Fault::Timeout, "native/login"});
        StatusLog log;
        QVERIFY(StartSession(log, ip, 9000, "admin", "Admin123"));
        // The session is not stopped by its handle: the release has to end it, and its time-out
        // must not be reported afterwards.
        QCOMPARE(TQNetRelease(), TQ_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QVERIFY(log.Codes().empty());
        // Brings the shared library back up, as cleanupTestCase expects to release it once more.
        QCOMPARE(TQNetInit(), TQ_OK);
        sim->clearFaults(ip);
    }
};

QTEST_GUILESS_MAIN(TestNativeProtocol)
#include "tst_nativeprotocol.moc"
