// The device object: search-record copy, bounded text reads, getters and setters,
// statuses and their texts, the hand-over to an upgrade verification, and events.

#include "core/appsetting.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/events.h"
#include "devicefixture.h"
#include "testenv.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <limits>
#include <thread>

namespace {

// The variant macro is wrapped in a QByteArray so that == compares the characters; two bare string
// literals would compare addresses. One test asks this, to know whether a report made on the GUI
// thread arrives at once or has to wait for the event loop.
bool IsQuillet() { return QByteArray(TQ_TEST_VARIANT) == "quillet"; }

// Writes to the process-wide settings object, so the values outlast the calling test. Tests call
// this before the setter or getter they check, because the outcome depends on company, protocol
// and page together. A caller that leaves out searchPage gets the search page.
void SetProfile(int company, int protocol, bool searchPage = true)
{
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = company;
    s->curProtocol = protocol;
    s->searchPageCurrent = searchPage;
}

// N is deduced from the array itself, so the field's real width sets the limit and a plain char
// pointer does not compile here.
template <std::size_t N>
void Put(char (&field)[N], const char* text)
{
    // strncpy writes at most N - 1 bytes and leaves the last one alone, so this clear is what
    // guarantees the closing NUL. The 16-byte ip field, for example, takes up to 15 characters.
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

// A record as a multi-search builds it, every part filled.
SearchDevRsp FullRecord()
{
    SearchDevRsp r;
    // The struct starts with indeterminate bytes. Clearing it gives every member not set below,
    // such as sysChannelNum and firstLogin, a known zero, and makes the padding predictable as
    // well.
    std::memset(&r, 0, sizeof r);
    Put(r.ip, "192.168.1.20");
    Put(r.mask, "255.255.255.0");
    Put(r.gateway, "192.168.1.1");
    Put(r.dns1, "8.8.8.8");
    Put(r.dns2, "8.8.4.4");
    r.mediaPort = 9000;
    r.webPort = 80;
    r.netMode = 0;
    Put(r.devType, "IPC");
    Put(r.software, "V1.2.3");
    Put(r.devName, "Door");
    Put(r.mac, "00:11:22:33:44:55");
    r.channelNum = 4;
    Put(r.p2pId, "P2PID123");
    Put(r.manufacture, "Maker");
    r.sdkAnalogNum = 4;
    r.year = 2023;
    r.month = 12;
    r.day = 31;
    Put(r.serialNumber, "SN001");
    // These bytes spell fe80:0000:0000:0000:0212:34ff:fe56:7890, while ipv6Text below holds a
    // different address. The text a device ends up with therefore shows whether it was built from
    // the binary address or copied from the text field.
    const unsigned char v6[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x12, 0x34, 0xff, 0xfe, 0x56, 0x78, 0x90};
    std::memcpy(r.ipv6Addr, v6, 16);
    Put(r.devId, "DEVID");
    Put(r.devEnc, "DEVENC");
    Put(r.ipv6Text, "2001:db8::1");
    // Differs from the 4 set in sdkAnalogNum, so searchInfoExtent can tell whether this trailing
    // count was copied: a whole record reads 9, a partial one reads 4.
    r.analogNum = 9;
    return r;
}

// CountClose ignores the device it is handed, so the count has to live outside it. A test must set
// it to 0 before counting.
int g_closed = 0;
void CountClose(DeviceInfo*) { ++g_closed; }

} // namespace

// Qt Test runs initTestCase once, then init before every test function and every data row, and
// cleanupTestCase last. A slot whose name ends in _data fills the table for the slot of the same
// name. The settings object, the language table and the session closer are shared by all tests, so
// a test that changes one restores it or relies on init.
class TestDeviceInfo : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    QTemporaryDir dir_;

private slots:
    void initTestCase()
    {
        // A failure here ends the run before the first test, so nothing runs against settings or
        // files outside a working sandbox.
        QVERIFY(sandbox_.isValid());
        // In this table text number n reads "Tn", which lets the tests below name an expected text
        // by its number, such as T146. It has to be loaded before the first getter that returns a
        // text.
        CreateLanguageTable(testenv::TestDataDir() + QStringLiteral("/Language/TEST.xml"));
    }
    // Undoes whatever profile the previous row left. Tests that do not call SetProfile, such as
    // boundedTextReads, count on company 0, protocol 0 and the search page.
    void init() { SetProfile(0, 0); }
    void cleanupTestCase() { FreeLanguageTable(); }

    void construction()
    {
        // The constructor takes its login from the settings, so both defaults must be in place
        // before the device is built. The new password starts out as the default password too.
        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->defaultUser = QStringLiteral("admin");
        s->defaultPassword = QStringLiteral("pw1");
        DeviceInfo d;
        QCOMPARE(d.user, QStringLiteral("admin"));
        QCOMPARE(d.password, QStringLiteral("pw1"));
        QCOMPARE(d.newPassword, QStringLiteral("pw1"));
        QCOMPARE(d.currentOp.load(), -1);
        QCOMPARE(d.overallStatus.load(), -1);
        QCOMPARE(d.progress.load(), -1);
        QCOMPARE(d.newNetMode, 2);
        QVERIFY(!d.Reporter());
        QCOMPARE(d.searchSource, 0);
        const SearchDevRsp zero{};
        // Compares every byte of the record with a zeroed one, so a member left uninitialised by
        // the constructor shows up even if no getter reads it.
        QVERIFY(std::memcmp(&d.searchInfo, &zero, sizeof zero) == 0);
        QCOMPARE(int(d.timeZones.size()), 34);
        QCOMPARE(d.timeZones[0].utcOffsetHours, -12.0f);
        // Offsets are fractional hours: 5.75 stands for five hours and 45 minutes. An integer
        // field would lose the quarter. The next check ties the entry's stored index to its
        // position in the table.
        QCOMPARE(d.timeZones[23].utcOffsetHours, 5.75f);
        QCOMPARE(d.timeZones[23].index, 23);
        QCOMPARE(d.timeZones[33].utcOffsetHours, 13.0f);
        // init() resets the profile but not these two, so they are emptied here; otherwise every
        // device built by a later test would start with this login.
        s->defaultUser.clear();
        s->defaultPassword.clear();
    }

    // ---- Search record ----

    void searchInfoExtent_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("onvif");
        // "whole" says whether the record's trailing part (dev id, dev key, IPv6 text and analog
        // count) is copied. With source 1, protocol 0 gives the whole record and company 20 with
        // protocol 1 does not, while company 34 gets it even with protocol 1. With source 2,
        // companies 11 and 44 get it and company 0 with protocol 1 does not. Sources 0 and 3 give
        // the shorter copy in each row here.
        QTest::addColumn<bool>("whole");
        QTest::newRow("multi-search, protocol 0") << 0 << 0 << 1 << false << true;
        QTest::newRow("multi-search, company 20, protocol 1") << 20 << 1 << 1 << false << false;
        QTest::newRow("multi-search, company 34, protocol 1") << 34 << 1 << 1 << false << true;
        QTest::newRow("replacing reply, company 11, protocol 1") << 11 << 1 << 2 << false << true;
        QTest::newRow("replacing reply, company 0, protocol 1") << 0 << 1 << 2 << false << false;
        QTest::newRow("replacing reply, company 44, protocol 0") << 44 << 0 << 2 << false << true;
        QTest::newRow("native record, protocol 0") << 0 << 0 << 0 << false << false;
        QTest::newRow("native record, company 34") << 34 << 0 << 0 << false << false;
        QTest::newRow("unknown source") << 0 << 0 << 3 << false << false;
        QTest::newRow("ONVIF view") << 0 << 1 << 0 << true << false;
        QTest::newRow("ONVIF view, whole record") << 0 << 0 << 1 << true << true;
    }
    void searchInfoExtent()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(int, source);
        QFETCH(bool, onvif);
        QFETCH(bool, whole);
        SetProfile(company, protocol);
        const SearchDevRsp rec = FullRecord();
        DeviceInfo d;
        // A leftover value: both the whole and the partial copy must replace it, one from the text
        // field and the other from the address bytes.
        d.ipv6Text = QStringLiteral("previous");
        // Must come before SetSearchInfo, which consults the source to decide how much of the
        // record to copy.
        d.searchSource = source;
        d.SetSearchInfo(&rec, onvif);

        QCOMPARE(d.onvifDevice, onvif);
        QCOMPARE(d.GetIp(), QStringLiteral("192.168.1.20"));
        QCOMPARE(d.GetMac(), QStringLiteral("00:11:22:33:44:55"));
        // The ONVIF view clears the dev id, key and analog count again (checked below).
        if (whole) {
            QCOMPARE(d.ipv6Text, QStringLiteral("2001:db8::1"));
            if (!onvif) {
                QCOMPARE(d.GetDevId(), QStringLiteral("DEVID"));
                QCOMPARE(d.GetDevEnc(), QStringLiteral("DEVENC"));
                QCOMPARE(d.searchInfo.analogNum, 9);
            }
        } else {
            QCOMPARE(d.ipv6Text, QStringLiteral("fe80:0000:0000:0000:0212:34ff:fe56:7890"));
            // Eight groups of four hex digits and seven colons make 39 characters. Zeros are
            // written out in full, with no "::" shortening.
            QCOMPARE(d.ipv6Text.size(), 39);
            QCOMPARE(d.GetDevId(), QString());
            QCOMPARE(d.GetDevEnc(), QString());
            if (!onvif)
                QCOMPARE(d.searchInfo.analogNum, 4);
        }
        if (onvif) {
            QCOMPARE(d.GetP2pId(), QString());
            QCOMPARE(d.GetSerialNumber(), QString());
            QCOMPARE(d.GetDevDateText(), QString());
            QCOMPARE(d.GetManufacture(), QString());
            // The record came in with netMode 0 and mediaPort 9000. The ONVIF view replaces both,
            // and 2 is also the mode a new device starts with in newNetMode.
            QCOMPARE(d.searchInfo.netMode, 2);
            QCOMPARE(d.searchInfo.mediaPort, 0);
            QCOMPARE(d.searchInfo.analogNum, 0);
            const char* bytes = reinterpret_cast<const char*>(&d.searchInfo);
            // Walks the raw bytes from p2pId to the end of the struct, so every member laid out
            // there is covered, padding included. The check depends on member order: a field moved
            // behind p2pId becomes part of the cleared range, and one moved ahead of it drops out.
            for (std::size_t i = offsetof(SearchDevRsp, p2pId); i < sizeof(SearchDevRsp); ++i)
                QCOMPARE(int(bytes[i]), 0);
            QCOMPARE(d.GetDevName(), QStringLiteral("Door")); // before the cleared part
        } else {
            QCOMPARE(d.GetP2pId(), QStringLiteral("P2PID123"));
            QCOMPARE(d.searchInfo.mediaPort, 9000);
            QCOMPARE(d.GetDevDateText(), QStringLiteral("2023-12-31"));
        }
    }

    void ipv6TextKeptWithoutAddress()
    {
        SearchDevRsp rec = FullRecord();
        std::memset(rec.ipv6Addr, 0, 16);
        // The second byte is set on purpose. Only the first byte decides whether there is an
        // address, so a nonzero byte further on does not make the record's address count, and the
        // earlier text stays.
        rec.ipv6Addr[1] = 0x80; // first byte zero: no address
        DeviceInfo d;
        d.ipv6Text = QStringLiteral("kept");
        d.SetSearchInfo(&rec, false);
        QCOMPARE(d.ipv6Text, QStringLiteral("kept"));
    }

    // A text field that fills its whole width (no NUL) reads as exactly that width and
    // never pulls in the field behind it.
    void boundedTextReads()
    {
        SearchDevRsp rec;
        // No byte of the record is zero after this, so a read that runs past its field finds no
        // NUL to stop it. Each text field then gets a letter of its own, and a wrong letter in a
        // result names the field that leaked in.
        std::memset(&rec, 'Z', sizeof rec);
        // Fills the full width without a terminator, unlike Put(), which keeps the last byte zero.
        auto fill = [](char* field, std::size_t n, char c) { std::memset(field, c, n); };
        fill(rec.ip, sizeof rec.ip, 'a');
        fill(rec.mask, sizeof rec.mask, 'b');
        fill(rec.gateway, sizeof rec.gateway, 'c');
        fill(rec.devType, sizeof rec.devType, 'd');
        fill(rec.software, sizeof rec.software, 'e');
        fill(rec.devName, sizeof rec.devName, 'f');
        fill(rec.mac, sizeof rec.mac, 'g');
        fill(rec.p2pId, sizeof rec.p2pId, 'h');
        fill(rec.manufacture, sizeof rec.manufacture, 'i');
        fill(rec.serialNumber, sizeof rec.serialNumber, 'j');
        fill(rec.devId, sizeof rec.devId, 'k');
        fill(rec.devEnc, sizeof rec.devEnc, 'l');
        fill(rec.ipv6Text, sizeof rec.ipv6Text, 'm');
        DeviceInfo d;
        // Without the whole record the dev id, dev key and IPv6 text would not be copied, and the
        // last three checks would have nothing to read. The source has to be set before the copy.
        d.searchSource = 1; // whole record
        d.SetSearchInfo(&rec, false);
        QCOMPARE(d.GetIp(), QString(16, QLatin1Char('a')));
        QCOMPARE(d.GetMask(), QString(16, QLatin1Char('b')));
        QCOMPARE(d.GetGateway(), QString(16, QLatin1Char('c')));
        QCOMPARE(d.GetDevType(), QString(28, QLatin1Char('d')));
        QCOMPARE(d.GetSoftwareVersion(), QString(36, QLatin1Char('e')));
        QCOMPARE(d.GetDevName(), QString(36, QLatin1Char('f'))); // not followed by the MAC
        QCOMPARE(d.GetMac(), QString(32, QLatin1Char('g')));
        QCOMPARE(d.GetP2pId(), QString(38, QLatin1Char('h')));
        QCOMPARE(d.GetManufacture(), QString(32, QLatin1Char('i')));
        QCOMPARE(d.GetSerialNumber(), QString(32, QLatin1Char('j')));
        QCOMPARE(d.GetDevId(), QString(64, QLatin1Char('k')));
        QCOMPARE(d.GetDevEnc(), QString(64, QLatin1Char('l')));
        QCOMPARE(d.ipv6Text, QString(48, QLatin1Char('m')));
    }

    // The first character alone decides: an ASCII letter or digit lets the whole text through,
    // anything else makes the getter return an empty string. "9xyz" is shown in full, while "-ABC"
    // gives nothing although the rest of it is valid.
    void p2pId_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << QByteArray("ABC-1") << "ABC-1";
        QTest::newRow("digit") << QByteArray("9xyz") << "9xyz";
        QTest::newRow("hyphen first") << QByteArray("-ABC") << "";
        QTest::newRow("space first") << QByteArray(" ABC") << "";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("non-ASCII first") << QByteArray("\xc3\xa9t\xc3\xa9") << "";
    }
    void p2pId()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, shown);
        DeviceInfo d;
        // Written straight into the device's record, so the getter is tested by itself, without
        // the copying rules of SetSearchInfo.
        Put(d.searchInfo.p2pId, text.constData());
        QCOMPARE(d.GetP2pId(), shown);
    }

    // The count starts from the channel number, which must lie between 1 and kMaxDeviceChannels or
    // the answer is 0. A system count replaces it only if positive and smaller: 16 with 8 gives 8,
    // 16 with 20 stays 16. For companies 43 and 44 a plausible analog count wins over both, so 16,
    // 8 and 4 give 4.
    void channelCount_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sysChannels");
        QTest::addColumn<int>("analog");
        QTest::addColumn<int>("expected");
        QTest::newRow("system count smaller") << 0 << 16 << 8 << 0 << 8;
        QTest::newRow("system count 0") << 0 << 16 << 0 << 0 << 16;
        QTest::newRow("system count equal") << 0 << 16 << 16 << 0 << 16;
        QTest::newRow("system count larger") << 0 << 16 << 20 << 0 << 16;
        QTest::newRow("negative system count") << 0 << 16 << -1 << 0 << 16;
        QTest::newRow("company 43 analog") << 43 << 16 << 8 << 4 << 4;
        // The analog count may exceed the channel number: 1 channel and 4 analog inputs give 4. It
        // is a replacement, not an upper limit like the system count.
        QTest::newRow("company 44 analog") << 44 << 1 << 0 << 4 << 4;
        QTest::newRow("company 43 no analog") << 43 << 16 << 8 << 0 << 8;
        QTest::newRow("other company ignores analog") << 20 << 16 << 0 << 4 << 16;
        // A count no device of the family has is refused: it reads as 0.
        const int huge = std::numeric_limits<int>::max();
        QTest::newRow("the family's most channels") << 0 << kMaxDeviceChannels << 0 << 0 << kMaxDeviceChannels;
        QTest::newRow("one channel more than the family has") << 0 << kMaxDeviceChannels + 1 << 0 << 0 << 0;
        QTest::newRow("the largest int of channels") << 0 << huge << 0 << 0 << 0;
        // The channel number is judged first. A system count of 8 would be smaller and valid, but
        // it does not rescue a refused channel number, so the result is 0 and not 8.
        QTest::newRow("the largest int of channels, 8 system channels") << 0 << huge << 8 << 0 << 0;
        QTest::newRow("negative channel count") << 0 << -3 << 0 << 0 << 0;
        QTest::newRow("system count beyond the family") << 0 << 16 << huge << 0 << 16;
        // An analog count out of range is passed over rather than turned into 0, and the ordinary
        // rule applies: the system count 8 is below 16, so 8 is the answer.
        QTest::newRow("company 43 analog beyond the family") << 43 << 16 << 8 << huge << 8;
        QTest::newRow("company 43 negative analog") << 43 << 16 << 0 << -4 << 16;
    }
    void channelCount()
    {
        QFETCH(int, company);
        QFETCH(int, channels);
        QFETCH(int, sysChannels);
        QFETCH(int, analog);
        QFETCH(int, expected);
        SetProfile(company, 0);
        DeviceInfo d;
        d.searchInfo.channelNum = channels;
        d.searchInfo.sysChannelNum = sysChannels;
        d.searchInfo.analogNum = analog;
        QCOMPARE(d.GetChannelCount(), expected);
    }

    // Month must be 1 to 12, day 1 to 31 and year nonzero. If one part is out of range the whole
    // text is empty, not a partial date. Numbers are printed without padding, so March 7 reads
    // 2024-3-7.
    void devDate_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("text");
        QTest::newRow("no leading zeros") << 2024 << 3 << 7 << "2024-3-7";
        QTest::newRow("end of year") << 2023 << 12 << 31 << "2023-12-31";
        QTest::newRow("month 0") << 2023 << 0 << 5 << "";
        QTest::newRow("month 13") << 2023 << 13 << 5 << "";
        QTest::newRow("day 0") << 2023 << 5 << 0 << "";
        QTest::newRow("day 32") << 2023 << 5 << 32 << "";
        QTest::newRow("year 0") << 0 << 5 << 5 << "";
    }
    void devDate()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(QString, text);
        DeviceInfo d;
        // The record stores the date in narrow fields. The rows stay within 16 and 8 bits, so an
        // invalid 13 or 32 arrives unchanged and is refused by the getter, not altered by the
        // cast.
        d.searchInfo.year = quint16(year);
        d.searchInfo.month = quint8(month);
        d.searchInfo.day = quint8(day);
        QCOMPARE(d.GetDevDateText(), text);
    }

    void smallGetters()
    {
        DeviceInfo d;
        // Modes 0 to 4 have a text each. Anything outside, below as well as above, falls back to
        // text 55, so a damaged record still shows something.
        const QList<QPair<int, QString>> modes = {{0, "T56"}, {1, "T57"}, {2, "T58"}, {3, "T188"},
                                                  {4, "T187"}, {5, "T55"}, {-1, "T55"}};
        for (const auto& m : modes) {
            d.searchInfo.netMode = m.first;
            QCOMPARE(d.GetNetModeText(), m.second);
        }
        // The flag works in reverse: firstLogin 0 means the device is activated and 1 means it
        // still waits for its first login.
        QVERIFY(d.IsActivated());
        d.searchInfo.firstLogin = 1;
        QVERIFY(!d.IsActivated());
        d.bitrate = 512;
        d.customBitrate = 777;
        // customBitrateMode picks the value. While it is 0 the custom 777 is ignored and the
        // listed 512 is returned; once it is 1 the choice flips.
        QCOMPARE(d.GetTaskValue(), 512);
        d.customBitrateMode = 1;
        QCOMPARE(d.GetTaskValue(), 777);
    }

    // ---- Setters ----

    void taskParamPaths_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        // Tells which of two parameter paths the profile takes: protocol 0 uses the HTTP one, as
        // do companies 43 and 44 whatever the protocol. The emptying test shares these rows and
        // its expectations depend on the column; taskParamPaths expects the same values on both
        // paths.
        QTest::addColumn<bool>("http");
        QTest::newRow("protocol 0") << 0 << 0 << true;
        QTest::newRow("company 43, protocol 1") << 43 << 1 << true;
        QTest::newRow("company 44, protocol 1") << 44 << 1 << true;
        QTest::newRow("protocol 1") << 0 << 1 << false;
    }
    void taskParamPaths()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, http);
        SetProfile(company, protocol);
        Q_UNUSED(http);
        OperationInput d;
        // The three nines stand for an earlier run's leftovers. Each must be overwritten below, on
        // either path.
        d.codecIndex = 9;
        d.bitrateIndex = 9;
        d.customBitrate = 9;
        // In order the values are stream kind, frame rate, codec, resolution, bitrate index,
        // bitrate, custom bitrate and custom mode. The texts are also turned into numbers: "25"
        // becomes frameRate 25, and "H265" becomes codecIndex 1, its place in the codec list.
        d.SetTaskParam({"u", "p"},
                       StreamParam{1, "25", "H265", "1920x1080", 3, 2048, 4096, 1});
        QCOMPARE(d.user, QStringLiteral("u"));
        QCOMPARE(d.password, QStringLiteral("p"));
        QCOMPARE(d.streamKind, 1);
        QCOMPARE(d.bitrate, 2048);
        QCOMPARE(d.customBitrateMode, 1);
        // Every value the page handed over, as text and as the native records' numbers:
        // nothing of an earlier run's stays.
        QCOMPARE(d.frameRateText, QStringLiteral("25"));
        QCOMPARE(d.codecText, QStringLiteral("H265"));
        QCOMPARE(d.resolutionText, QStringLiteral("1920x1080"));
        QCOMPARE(d.customBitrate, 4096);
        QCOMPARE(d.codecIndex, 1);
        QCOMPARE(d.frameRate, 25);
        QCOMPARE(d.sdkResolutionText, QStringLiteral("1920x1080"));
        QCOMPARE(d.bitrateIndex, 3);
        d.SetTaskParam({"u", "p"}, NewPasswordParam{"n"});
        QCOMPARE(d.newPassword, QStringLiteral("n"));
    }

    // A run's parameters replace the whole of an earlier run's: the groups it does not name
    // are emptied, so a reboot after a password change or a stream setting carries neither.
    void taskParamEmptiesUnnamedGroups_data() { taskParamPaths_data(); }
    void taskParamEmptiesUnnamedGroups()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, http);
        SetProfile(company, protocol);
        DeviceInfo d;
        const LoginParam login{"admin", "Admin123"};
        // The order matters: the password goes in first so that the stream call after it has
        // something to empty. The third call then names neither group and has to clear the stream
        // values as well.
        d.SetTaskParam(login, NewPasswordParam{"n"});
        d.SetTaskParam(login, StreamParam{2, "25", "H265", "1920x1080", 3, 2048, 4096, 1});
        QVERIFY(d.newPassword.isEmpty());
        QCOMPARE(d.streamKind, 2);
        d.SetTaskParam({"operator", "Pass-2024"});
        QCOMPARE(d.user, QStringLiteral("operator"));
        QCOMPARE(d.password, QStringLiteral("Pass-2024"));
        // The three are added to check them in one step. The values set before were 2, 2048 and 1,
        // none negative, so a sum of 0 means each of them was cleared.
        QCOMPARE(d.streamKind + d.bitrate + d.customBitrateMode, 0);
        // The two paths empty different fields. The HTTP path clears the texts and the custom
        // bitrate, while the native path clears the numeric frame rate, its own resolution text
        // and the bitrate index.
        if (http) {
            for (const QString& s : {d.frameRateText, d.codecText, d.resolutionText})
                QVERIFY(s.isEmpty());
            QCOMPARE(d.customBitrate, 0);
        } else {
            // The native path keeps what a query read into the texts; it empties its own.
            QCOMPARE(d.frameRate, 0);
            QVERIFY(d.sdkResolutionText.isEmpty());
            QCOMPARE(d.bitrateIndex, 0);
        }
    }

    void taskParamCodecAndFrameRate()
    {
        SetProfile(0, 1); // SDK path
        DeviceInfo d;
        const LoginParam login{"admin", "Admin123"};
        // The position in this list is the codecIndex that is expected, so reordering it changes
        // what the test demands.
        const QStringList codecs = {"H264", "H265", "MJPEG", "H264+", "H265+"};
        StreamParam stream;
        stream.frameRateText = "30";
        for (int i = 0; i < codecs.size(); ++i) {
            stream.codecText = codecs[i];
            d.SetTaskParam(login, stream);
            QCOMPARE(d.codecIndex, i);
        }
        // The earlier rounds left frame rate 30 and codec index 4. Text that is not a number gives
        // 0, so both zeros below prove that the old values were replaced.
        stream.frameRateText = "abc";
        stream.codecText = "h264"; // case matters
        d.SetTaskParam(login, stream);
        QCOMPARE(d.codecIndex, 0); // no codec of the list: the first, not the last run's
        QCOMPARE(d.frameRate, 0);
    }

    void networkParam_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("searchPage");
        QTest::addColumn<int>("source");
        // Names the session kind the profile leads to. For company 34 on the search page the
        // source decides even against the protocol: source 0 with protocol 0 is not the wrapper,
        // source 1 with protocol 1 is.
        QTest::addColumn<bool>("wrapper");
        QTest::newRow("protocol 0") << 0 << 0 << true << 0 << true;
        QTest::newRow("protocol 1") << 0 << 1 << true << 1 << false;
        QTest::newRow("company 43, protocol 1") << 43 << 1 << true << 0 << true;
        QTest::newRow("company 34 on the search page, source 0, protocol 0") << 34 << 0 << true << 0 << false;
        QTest::newRow("company 34 on the search page, source 1, protocol 1") << 34 << 1 << true << 1 << true;
        QTest::newRow("company 11 elsewhere, protocol 1") << 11 << 1 << false << 1 << false;
    }
    void networkParam()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, searchPage);
        QFETCH(int, source);
        QFETCH(bool, wrapper);
        SetProfile(company, protocol, searchPage);
        const SearchDevRsp rec = FullRecord();
        DeviceInfo d;
        d.SetSearchInfo(&rec, false);
        // Set after the record was copied, so each row copies with source 0 and gets the same
        // address fields. The source affects just the network change that follows.
        d.searchSource = source;
        // A stale port from an imagined earlier run; 8080 must replace it on both paths.
        d.newWebPort = 1;
        // Only the web port and the second DNS are filled in. Fields left unset are taken from the
        // search record, which is why the IP, media port, mask, gateway and first DNS below equal
        // those of FullRecord().
        NetworkParam change;
        change.address.webPort = 8080;
        change.dns2 = "1.1.1.1";
        d.SetNetworkParam(change);
        QCOMPARE(d.newIp, QStringLiteral("192.168.1.20"));
        QCOMPARE(int(d.newMediaPort), 9000);
        QCOMPARE(d.newGateway, QStringLiteral("192.168.1.1"));
        QCOMPARE(d.newMask, QStringLiteral("255.255.255.0"));
        // The net mode is the exception to that fallback: the record holds 0, yet the change goes
        // out with 2.
        QCOMPARE(d.newNetMode, 2);
        QCOMPARE(d.newDns1, QStringLiteral("8.8.8.8"));
        QCOMPARE(d.newDns2, QStringLiteral("1.1.1.1"));
        // Whichever way the change goes, it sends the typed port: no field keeps a port of an
        // earlier run's.
        Q_UNUSED(wrapper);
        QCOMPARE(d.newWrapperWebPort, 8080);
        QCOMPARE(int(d.newWebPort), 8080);
        // A web port of 0 falls back to the record's.
        change = NetworkParam();
        change.address = {"10.0.0.9", 9100, 0, "10.0.0.1", "255.0.0.0", 0};
        d.SetNetworkParam(change);
        QCOMPARE(d.newIp, QStringLiteral("10.0.0.9"));
        QCOMPARE(int(d.newMediaPort), 9100);
        QCOMPARE(d.newWrapperWebPort, 80);
        QCOMPARE(int(d.newWebPort), 80);
        // The device-information page's form always writes newWebPort.
        AddressParam dhcpOff;
        dhcpOff.netMode = 1;
        d.SetModifyParam(dhcpOff);
        QCOMPARE(int(d.newWebPort), 80);
        QCOMPARE(d.newIp, QStringLiteral("192.168.1.20"));
        QCOMPARE(d.newNetMode, 1);
    }

    void otherSetters()
    {
        DeviceInfo d;
        // A binary block, not a text. The pattern i * 7 starts with a zero byte and goes on to
        // values above 127, so a copy that stopped at a NUL would fail the memcmp at once.
        char block[kIdentityBlockSize];
        for (int i = 0; i < kIdentityBlockSize; ++i)
            block[i] = char(i * 7);
        d.SetConfigBlock(block);
        QVERIFY(std::memcmp(d.identityBlock.data(), block, sizeof block) == 0);
        d.SetConfigTexts(BoardId("BOARD"), KeyId("0x1f"));
        QCOMPARE(d.boardIdText, QStringLiteral("BOARD"));
        QCOMPARE(d.keyIdText, QStringLiteral("0x1f"));
        d.SetOsdParam({1, 2, 3, 4, "Gate"});
        QCOMPARE(d.osdValues, (std::array<int, 4>{1, 2, 3, 4}));
        QCOMPARE(d.osdChannelName, QStringLiteral("Gate"));
        d.SetInitPassword(QString::fromUtf8("p\xc3\xa4ss"), true);
        // The password is stored as Latin-1: the two UTF-8 bytes c3 a4 of the umlaut become the
        // single byte e4. The byte length therefore equals the number of characters.
        QCOMPARE(d.ipcPasswordBytes, QByteArray("p\xe4ss"));
        QVERIFY(d.syncPassword);
        ResetGroupChoice groups;
        groups.display = true;
        groups.advanced = true;
        groups.allNetwork = true;
        d.SetDefaultKeepFlags(groups);
        QCOMPARE(d.resetMode, 0);
        // The three groups chosen above land in slots 0, 2 and 10, which are not consecutive. Slot
        // 1 belongs to a group left unchosen and must stay 0.
        QCOMPARE(int(d.keepFlags[0]) + int(d.keepFlags[2]) + int(d.keepFlags[10]), 3);
        QCOMPARE(int(d.keepFlags[1]), 0);
        ResetItemChoice items;
        items.alarm = true;
        items.exceptNetwork = true;
        d.SetDefaultKeepFlagsEx(items);
        // resetMode remembers which kind of reset was set last: 0 after the keep flags, 1 after
        // the item list, 2 after SetDefaultMode(2). A later setter overrides the earlier choice.
        QCOMPARE(d.resetMode, 1);
        QCOMPARE(int(d.resetItems[1]) + int(d.resetItems[8]), 2);
        d.SetDefaultMode(2);
        QCOMPARE(d.resetMode, 2);
        QCOMPARE(d.resetValue, 2);

        // The name's encoding depends on the profile. Here the accented letter becomes the single
        // Latin-1 byte e9; under company 0 further down, the system's local 8-bit encoding is
        // used, and the expected value is computed the same way so that it holds under any locale.
        SetProfile(40, 1);
        d.SetNameAndType("u", "p", QString::fromUtf8("Caf\xc3\xa9"), "NVR");
        QCOMPARE(d.nameBytes, QByteArray("Caf\xe9"));
        QCOMPARE(d.typeBytes, QByteArray("NVR"));
        QCOMPARE(d.user, QStringLiteral("u"));
        SetProfile(0, 1);
        d.SetNameAndType("u", "p", QStringLiteral("Cafe"), "NVR");
        QCOMPARE(d.nameBytes, QStringLiteral("Cafe").toLocal8Bit());
    }

    void copyLatin1()
    {
        char field[8];
        // Filling the buffer with a non-zero letter makes a missing terminator visible, because
        // the text read back would run on into the leftover x bytes.
        std::memset(field, 'x', sizeof field);
        CopyLatin1(QStringLiteral("10.0.0.1"), field, sizeof field); // 8 characters, room for 7
        QCOMPARE(QByteArray(field), QByteArray("10.0.0."));
        // The accented e exists in Latin-1 and becomes e9. The euro sign does not and becomes a
        // question mark, so each character still takes exactly one byte.
        CopyLatin1(QString::fromUtf8("\xc3\xa9\xe2\x82\xac"), field, sizeof field);
        QCOMPARE(QByteArray(field), QByteArray("\xe9?"));
        // The size counts the terminator. With room for one byte no letter fits, and the result is
        // an empty string, not an unterminated "a".
        CopyLatin1(QStringLiteral("abc"), field, 1);
        QCOMPARE(field[0], '\0');
        CopyLatin1(QStringLiteral("abc"), nullptr, 4); // nothing happens
    }

    // ---- Statuses ----

    void statusTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("textId"); // -1: no text
        // The expected texts come from a tab-separated file with a status and a text number, or
        // "none", on each line. Blank lines and lines starting with # are skipped; every other
        // line needs both columns, since the second is read without a check.
        const QList<QByteArray> lines = testenv::ReadFile(testenv::SourceDir() + QStringLiteral("/tests/device/data/status_texts.tsv")).split('\n');
        for (const QByteArray& line : lines) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QList<QByteArray> cols = line.split('\t');
            QTest::newRow(("status " + cols[0]).constData()) << cols[0].toInt() << (cols[1] == "none" ? -1 : cols[1].toInt());
        }
    }
    // Every status, against the "T<n>" language; the text is the status asked about, not the
    // device's own.
    void statusTexts()
    {
        QFETCH(int, status);
        QFETCH(int, textId);
        QString expected = textId < 0 ? QString() : QStringLiteral("T%1").arg(textId);
        // Status 12 is the one whose text carries the progress: text 27 is followed directly by
        // the number, so progress 45 gives "T2745".
        if (status == 12)
            expected = QStringLiteral("T27") + QStringLiteral("45");
        DeviceInfo d;
        d.progress = 45;
        // The device is given a status other than the one asked about: 5 as a rule, and 6 when the
        // question is about 5. A StatusText that looked at the device's own status would return
        // the wrong text.
        d.overallStatus = status == 5 ? 6 : 5;
        QCOMPARE(d.StatusText(status), expected);
    }

    void numberedStatusTexts()
    {
        QStringList texts;
        // A text's number is its position in the file, so the table must be long enough to reach
        // 315, the waiting text used below. Two entries are then replaced with wording that shows
        // where the numbers go.
        for (int i = 0; i < 320; ++i)
            texts << QStringLiteral("T%1").arg(i);
        texts[27] = QStringLiteral("Uploading ");
        texts[315] = QStringLiteral("Waiting: %1 s");
        QByteArray xml = "<Language>";
        for (const QString& t : texts)
            xml += "<string>" + t.toUtf8() + "</string>";
        xml += "</Language>";
        const QString path = dir_.filePath(QStringLiteral("numbered.xml"));
        QVERIFY(testenv::WriteFile(path, xml));
        // Replaces the table that all tests share, so the usual one is loaded again at the end.
        // StatusText looks texts up at the moment of the call, which is why the new wording
        // applies from here on.
        CreateLanguageTable(path);

        DeviceInfo d;
        d.overallStatus = 12;
        d.progress = 57;
        QCOMPARE(d.StatusText(12), QStringLiteral("Uploading 57"));
        QCOMPARE(d.StatusText(18), QStringLiteral("Waiting:  s")); // no verification record
        auto record = std::make_shared<fixture::RecordingUpgradeRecord>();
        record->secondsLeft = 123;
        // The local shared pointer keeps the record alive for the rest of the test. The seconds
        // left come from it and fill the %1 of the text, while the progress of 57 plays no part in
        // this status.
        d.upgradeUpload.record = record;
        QCOMPARE(d.StatusText(18), QStringLiteral("Waiting: 123 s"));

        CreateLanguageTable(testenv::TestDataDir() + QStringLiteral("/Language/TEST.xml"));
    }

    // The device keeps one status; each report carries the operation and the status of its
    // moment to the run that queued the device, even when the device has moved on since.
    // The task state of a page marking the device is the device's own: no run hears of it.
    void reportsCarryTheOperationAndItsStatus()
    {
        fixture::Pages pages;
        DeviceInfo d;
        // The run must be registered before the first report, since it is what the reports are
        // addressed to. currentOp is set separately and supplies the operation number in each
        // call.
        pages.QueuedBy(&d, KindRebootDevice);
        d.currentOp = OpReboot;
        d.SetState(5);
        d.Report(false);
        // Sent without being stored, so GetStatus() still answers 5 right after it, although the
        // page has been told 7.
        d.ReportStatus(7); // a status for the row only
        QCOMPARE(d.GetStatus(), 5);
        d.SetState(9);
        d.Report(true);
        d.SetTaskState(-1);
        QCOMPARE(d.GetStatus(), -1);
        const QList<fixture::PageCall> calls = pages.log.Calls();
        // Five status changes and reports lead to three calls: the two SetState calls announce
        // nothing by themselves, and neither does SetTaskState.
        QCOMPARE(calls.size(), 3);
        const int want[][2] = {{5, 0}, {7, 0}, {9, 1}}; // status, finished
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(calls[i].kind, int(KindRebootDevice));
            QCOMPARE(calls[i].op, int(OpReboot));
            QCOMPARE(calls[i].status, want[i][0]);
            QCOMPARE(calls[i].flag, want[i][1] == 1);
        }
    }

    // What the manual upgrade's status means to the upload's record: a failure with its
    // reason, or the start of the checking once the pack is uploaded; handed to the GUI
    // thread.
    void upgradeStatusReachesTheVerification_data()
    {
        QTest::addColumn<int>("status");
        // Several statuses share a reason: 1, 2, 3 and 28 become 7, while 14 and 62 become 1.
        // Statuses 9, 10 and 11 keep their own number, but 13 becomes 12, so a status cannot be
        // passed on as a reason unchanged. Status 8 is no failure and starts the checking. The
        // remaining rows are states on the way and must leave the record alone.
        QTest::addColumn<int>("reason");  // 0: no failure
        QTest::addColumn<bool>("checking");
        QTest::newRow("session failed") << 1 << 7 << false;
        QTest::newRow("bad login input") << 2 << 7 << false;
        QTest::newRow("wrong password") << 3 << 7 << false;
        QTest::newRow("not activated") << 26 << 18 << false;
        QTest::newRow("network error") << 28 << 7 << false;
        QTest::newRow("interrupted") << 14 << 1 << false;
        QTest::newRow("not supported") << 62 << 1 << false;
        QTest::newRow("upload failed") << 7 << 8 << false;
        QTest::newRow("other report") << 9 << 9 << false;
        QTest::newRow("failure 10") << 10 << 10 << false;
        QTest::newRow("failure 11") << 11 << 11 << false;
        QTest::newRow("failure 13") << 13 << 12 << false;
        QTest::newRow("uploaded") << 8 << 0 << true;
        QTest::newRow("blank") << -1 << 0 << false;
        QTest::newRow("queued") << 4 << 0 << false;
        QTest::newRow("uploading") << 12 << 0 << false;
        QTest::newRow("new version") << 16 << 0 << false;
        QTest::newRow("token issued") << 15 << 0 << false;
        QTest::newRow("waiting") << 18 << 0 << false;
    }
    void upgradeStatusReachesTheVerification()
    {
        QFETCH(int, status);
        QFETCH(int, reason);
        QFETCH(bool, checking);
        // Every status is reported once from this thread and once from a worker, with a new device
        // and record each time so that the first round's results do not count in the second.
        for (bool fromWorker : {false, true}) {
            DeviceInfo d;
            auto record = std::make_shared<fixture::RecordingUpgradeRecord>();
            d.upgradeUpload.record = record;
            // The report is passed on only while operation 1 is current; with another operation
            // the record would stay empty.
            d.currentOp = 1;
            d.SetState(status);
            if (fromWorker) {
                std::thread t([&] { d.ReportUploadOutcome(); });
                // Joining first means the report has been made when the checks below run. What is
                // still missing after that is the delivery, which waits for this thread's event
                // loop.
                t.join();
            } else {
                d.ReportUploadOutcome();
            }
            // A queued call in the first program; in the second, where devices live on the
            // GUI thread, at once there and queued from anywhere else.
            if (!IsQuillet() || fromWorker) {
                QVERIFY(record->reasons.isEmpty());
                QCOMPARE(record->uploaded, 0);
            }
            // Delivers the queued call. Without it the record would still be empty wherever the
            // hand-over is not immediate.
            QCoreApplication::processEvents();
            QCOMPARE(record->reasons, reason ? QList<int>{reason} : QList<int>{});
            QCOMPARE(record->uploaded, checking ? 1 : 0);
            // The record notes its thread when it is called, so there is something to compare only
            // if the status led to a call. Even a report from the worker has to end up on this
            // thread.
            if (reason || checking)
                QCOMPARE(record->thread, QThread::currentThread());
            QCOMPARE(d.GetStatus(), status);
        }
    }

    // A status alone reaches no record: the upgrade's outcome is reported where it arises
    // (the upgrade's events, its session's failure), only during the upgrade.
    void noVerificationFromAStatusAlone()
    {
        DeviceInfo d;
        auto record = std::make_shared<fixture::RecordingUpgradeRecord>();
        d.upgradeUpload.record = record;
        // Statuses 1 and 7 are both failures in the table above, and operation 1 is the upgrade,
        // yet setting them must not reach the record. The loop ends with operation 21 current,
        // which the next step relies on.
        for (int op : {1, 21}) {
            d.currentOp = op;
            d.SetState(1);
            d.SetTaskState(7);
        }
        QCoreApplication::processEvents();
        QVERIFY(record->reasons.isEmpty());
        d.overallStatus = 7;
        d.ReportUploadOutcome(); // operation 21's: a late upgrade report
        QCoreApplication::processEvents();
        QVERIFY(record->reasons.isEmpty());
        d.currentOp = 1;
        d.ReportUploadOutcome();
        QCoreApplication::processEvents();
        // The same status 7 that was ignored under operation 21 now gives reason 8. The list holds
        // one entry, so the earlier report was dropped and not kept for later.
        QCOMPARE(record->reasons, QList<int>{8});
        DeviceInfo without;
        without.currentOp = 1;
        without.SetState(1);
        without.ReportUploadOutcome(); // no record: nothing to do
        QCoreApplication::processEvents();
    }

    // ---- Events ----

    void sdkProgressRecord()
    {
        // The progress record is read by position: a little-endian integer at byte 4, the code at
        // byte 8 and the value at byte 9. Bytes 10 and 27 hex give 0x2710, which is 10000.
        unsigned char rec[16] = {};
        rec[4] = 0x10;
        rec[5] = 0x27; // 10000 at byte 4
        rec[8] = 0;
        rec[9] = 37;
        // FromSdk returns a new event that the caller owns. An event that is not posted has to be
        // freed here, hence the unique_ptr.
        std::unique_ptr<QUpgradeEvent> e(QUpgradeEvent::FromSdk(EventUpgradeProgress, UpgradeSdkProgressRecord, rec));
        QCOMPARE(int(e->type()), 1001);
        QCOMPARE(e->code, 0);
        QCOMPARE(e->value, 37);
        QCOMPARE(e->extra, 10000);
        // Bytes 8 and 9 are signed: ff reads as -1 and fe as -2, where unsigned reading would give
        // 255 and 254. The layout follows the record code and not the event type, so an
        // auto-upgrade event is decoded in the same way.
        rec[8] = 0xff; // signed bytes
        rec[9] = 0xfe;
        e.reset(QUpgradeEvent::FromSdk(EventAutoUpgrade, UpgradeSdkProgressRecord, rec));
        QCOMPARE(e->code, -1);
        QCOMPARE(e->value, -2);
        // For other codes the pointer argument is itself the number: 12 is passed as an address
        // and comes back as value 12. It must not be dereferenced, and extra stays at -1 because
        // there is no record to read it from.
        e.reset(QUpgradeEvent::FromSdk(EventAutoUpgrade, 395, reinterpret_cast<const void*>(std::intptr_t(12))));
        QCOMPARE(int(e->type()), 1024);
        QCOMPARE(e->code, 395);
        QCOMPARE(e->value, 12);
        QCOMPARE(e->extra, -1);
        const QUpgradeEvent plain(EventUpgradeSearch, 11018);
        QCOMPARE(plain.value, 0);
        QCOMPARE(plain.extra, -1);
    }

    void postingToNobodyFreesTheEvent()
    {
        PostDeviceEvent(nullptr, new QConnectEvent(SessionOpen)); // ASan reports a leak otherwise
        // A local class cannot use Q_OBJECT, but it does not need to: customEvent is an ordinary
        // virtual function that Qt calls for user-range events.
        struct Receiver : QObject {
            QList<int> codes;
            void customEvent(QEvent* e) override
            {
                // The type is checked before the cast, because static_cast does not verify what
                // kind of event it is given.
                if (e->type() == QEvent::Type(EventConnectStatus))
                    codes.append(static_cast<QConnectEvent*>(e)->code);
            }
        } receiver;
        PostDeviceEvent(&receiver, new QConnectEvent(SessionOpen));
        QVERIFY(receiver.codes.isEmpty()); // posted, not sent
        QCoreApplication::processEvents();
        QCOMPARE(receiver.codes, QList<int>{101});
    }

    void multiResultTexts()
    {
        // The texts are matched exactly, letter case included: "success" gives 11000 but "Success"
        // falls through to 11011. That is also the answer for an empty or unknown text, so the
        // function has a result for any input.
        const QList<QPair<const char*, int>> table = {
            {"success", 11000}, {"not support", 11001}, {"check error", 11002}, {"key error", 11003},
            {"rule not met", 11004}, {"weak password dictionary", 11005}, {"device is activated", 11006},
            {"save failed", 11007}, {"no response", 11008}, {"need auth", 11009}, {"update failed", 11010},
            {"ipc rule not met", 11013}, {"Success", 11011}, {"", 11011}, {"anything", 11011}};
        for (const auto& row : table)
            QCOMPARE(MultiResultFromText(row.first), row.second);
    }

    // ---- Record callbacks and destruction ----

    void recordCallbacks()
    {
        DeviceInfo d;
        // The records are fixed-size blocks without a terminator, so the callbacks take their
        // length from the constants. Buffers of exactly that size let a memory checker notice a
        // read beyond the end.
        QByteArray stream(kStreamRecordSize, 's');
        QByteArray osd(kOsdRecordSize, 'o');
        QByteArray userRec(kUserRecordSize, 'u');
        DeviceInfo::OnStreamRecord(stream.constData(), &d);
        // Overwrites the buffer after the first call. The first stored record must still read "s"
        // below, which shows that the device keeps its own copy and the sender may reuse its
        // memory. Records are appended in order of arrival.
        stream.fill('t');
        DeviceInfo::OnStreamRecord(stream.constData(), &d);
        DeviceInfo::OnOsdRecord(osd.constData(), &d);
        DeviceInfo::OnUserRecord(userRec.constData(), &d);
        DeviceInfo::OnStreamRecord(stream.constData(), nullptr); // no device: nothing
        QCOMPARE(d.streamRecords.size(), 2);
        QCOMPARE(d.streamRecords[0], QByteArray(kStreamRecordSize, 's'));
        QCOMPARE(d.streamRecords[1], QByteArray(kStreamRecordSize, 't'));
        QCOMPARE(d.osdRecords, QList<QByteArray>{osd});
        QCOMPARE(d.userRecords, QList<QByteArray>{userRec});
    }

    void destructorClosesWhatIsStillOpen()
    {
        // The closer is shared by all devices and must be in place before a device with an open
        // session is destroyed. It is taken out again at the end, so later tests do not call
        // CountClose.
        DeviceInfo::SetSessionCloser(&CountClose);
        g_closed = 0;
        { DeviceInfo idle; }
        QCOMPARE(g_closed, 0);
        {
            DeviceInfo open;
            // A placeholder session is enough to mark the device as open. Either kind of session
            // on its own leads to one call of the closer, which takes the count from 0 to 1 here
            // and to 2 with the wrapper session below.
            open.nativeSession = NativeLibrary::UnknownForTesting();
        }
        QCOMPARE(g_closed, 1);
        {
            DeviceInfo wrapper;
            wrapper.wrapperSession = WrapperLibrary::UnknownForTesting();
        }
        QCOMPARE(g_closed, 2);
        DeviceInfo::SetSessionCloser(nullptr);
    }

    // The match column: nothing until both texts exist, then equal (146) or not (147),
    // letter case counting.
    void matchText_data()
    {
        QTest::addColumn<QString>("queried");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing queried") << "" << "V1" << "";
        QTest::newRow("nothing expected") << "V1" << "" << "";
        QTest::newRow("equal") << "V1.2" << "V1.2" << "T146";
        QTest::newRow("different") << "V1.2" << "V1.3" << "T147";
        QTest::newRow("letter case") << "v1.2" << "V1.2" << "T147";
    }
    void matchText()
    {
        QFETCH(QString, queried);
        QFETCH(QString, expected);
        QFETCH(QString, shown);
        // Loaded anew so that texts 146 and 147 do not depend on which table an earlier test left
        // in place.
        CreateLanguageTable(testenv::TestDataDir() + QStringLiteral("/Language/TEST.xml"));
        DeviceInfo d;
        d.queriedMatchText = queried;
        d.expectedMatchText = expected;
        QCOMPARE(d.GetMatchText(), shown);
    }

    // The web port the ONVIF network settings send: by the search source on the search page
    // of the brands whose sessions follow it, else by the protocol.
    void onvifWebPort_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("searchPage");
        QTest::addColumn<int>("source");
        // The two ports differ so that the result shows which field was chosen. Company 34 on the
        // search page follows the source: 1 gives 8443 and 0 gives 8080, against what the protocol
        // alone would say. Off the search page the same company falls back to the protocol, where
        // 1 gives 8080.
        QTest::addColumn<int>("port");
        // newWebPort 8080, newWrapperWebPort 8443.
        QTest::newRow("protocol 1") << 1 << 1 << true << 1 << 8080;
        QTest::newRow("protocol 0") << 1 << 0 << true << 0 << 8443;
        QTest::newRow("company 34, multi-search reply") << 34 << 1 << true << 1 << 8443;
        QTest::newRow("company 34, native record") << 34 << 0 << true << 0 << 8080;
        QTest::newRow("company 11, multi-search reply") << 11 << 1 << true << 2 << 8443;
        QTest::newRow("company 34 off the search page") << 34 << 1 << false << 1 << 8080;
    }
    void onvifWebPort()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, searchPage);
        QFETCH(int, source);
        QFETCH(int, port);
        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->companyId = company;
        s->curProtocol = protocol;
        s->searchPageCurrent = searchPage;
        DeviceInfo d;
        d.newWebPort = 8080;
        d.newWrapperWebPort = 8443;
        d.searchSource = source;
        QCOMPARE(d.OnvifWebPortToSend(), port);
        // Leaves the settings in a fixed state. Before another row runs, init() writes its own
        // company, protocol and page over these values.
        s->companyId = 0;
        s->curProtocol = 1;
        s->searchPageCurrent = true;
    }
};

// Supplies a main() with a QCoreApplication and no GUI, which the tests calling processEvents
// need. The moc file is included after the class because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestDeviceInfo)
#include "tst_deviceinfo.moc"
