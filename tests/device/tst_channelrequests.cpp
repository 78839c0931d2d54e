// What the stream, OSD and clock tasks send and how they read what comes back, without a
// device: the request bodies to the byte, the native records and block as the tasks change
// them, the readers of hostile or odd replies, and the time-zone choice.

#include "core/appsetting.h"
#include "device/channeltasks.h"
#include "device/clocktasks.h"
#include "device/deviceinfo.h"
#include "device/devicestatus.h"
#include "testenv.h"

#include "TQNet.h"

#include <QTimeZone>
#include <QtTest>

#include <cstring>

namespace {

// Copies the record's memory as it lies, reserved bytes included, which is the form the record
// readers and writers take.
QByteArray StreamRecordBytes(const TQStreamRecord& r) { return QByteArray(reinterpret_cast<const char*>(&r), sizeof r); }

// The starting record for the read and write tests. Their expected values depend on it: resolution
// index 1 is 1280x720, bitrate index 21 stands for 2048 in the read test, and the user-defined
// bitrate is 3000.
TQStreamRecord SampleStreamRecord()
{
    TQStreamRecord r;
    std::memset(&r, 0x5A, sizeof r); // bytes the tasks must not touch
    const int sizes[8][2] = {{1920, 1080}, {1280, 720}, {704, 576}, {640, 480},
                             {640, 360},   {352, 288},  {320, 240}, {176, 144}};
    for (int i = 0; i < 8; ++i) {
        r.resolutions[i].width = std::uint16_t(sizes[i][0]);
        r.resolutions[i].height = std::uint16_t(sizes[i][1]);
    }
    r.bitrateMode = 0;
    r.bitrateIndex = 21;
    r.customBitrate = 3000;
    r.frameRate = 25;
    r.resolutionIndex = 1;
    *TQStreamRecordCodec(&r) = 1;
    return r;
}

// Keeps the clock reading and only attaches the offset; nothing is converted. InZone(8 * 3600) is
// therefore 07:08:09 at UTC+8, not 15:08:09, and the expected bodies show 07:08:09 for east and
// west alike.
QDateTime InZone(int offsetSeconds, const QDateTime& utc = QDateTime(QDate(2026, 3, 1), QTime(7, 8, 9), Qt::UTC))
{
    return QDateTime(utc.date(), utc.time(), Qt::OffsetFromUTC, offsetSeconds);
}

} // namespace

// Each test hands made-up input straight to the task functions and checks what they build or fill
// in. State shared between tests is the global channel name encoding, which init() puts back to
// UTF-8 before each test and each data row.
class TestChannelRequests : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;

private slots:
    void init() { ZQAppSetting::GetInstance()->channelNameEncoding = "UTF-8"; }

    // ---- Request bodies, to the byte ----

    void goldenBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        // The bodies are built while the rows are being added, so a row holds finished bytes.
        // Changing d further down affects only the rows that follow, and the order of these
        // statements matters.
        DeviceInfo d;
        d.resolutionText = QStringLiteral("1920*1080");
        d.frameRateText = QStringLiteral("25");
        d.codecText = QStringLiteral("H264");
        d.bitrate = 2048;
        QTest::newRow("stream set, predefined")
            << BuildStreamSetBody(d)
            << QByteArray("{\"data\":{\"channel_info\":{\"CH1\":{\"bitrate\":2048,\"bitrate_mode\":\"Predefined\","
                          "\"chn_index\":\"CH1\",\"custom_bitrate\":0,\"fps\":25,\"resolution\":\"1920*1080\","
                          "\"video_encode_type\":\"H264\"}}},\"version\":\"1.0\"}");
        // Only the mode, the custom bitrate and the frame rate change; the predefined bitrate of
        // 2048 is still sent next to the user-defined 3500.
        d.customBitrateMode = 1;
        d.customBitrate = 3500;
        d.frameRateText = QStringLiteral("fast"); // not a number: 0
        QTest::newRow("stream set, user-defined")
            << BuildStreamSetBody(d)
            << QByteArray("{\"data\":{\"channel_info\":{\"CH1\":{\"bitrate\":2048,\"bitrate_mode\":\"UserDefined\","
                          "\"chn_index\":\"CH1\",\"custom_bitrate\":3500,\"fps\":0,\"resolution\":\"1920*1080\","
                          "\"video_encode_type\":\"H264\"}}},\"version\":\"1.0\"}");
        QTest::newRow("stream query") << BuildStreamQueryBody() << QByteArray("{\"version\":\"1.0\",\"data\":{}}");
        QTest::newRow("OSD query, four channels")
            << BuildOsdQueryBody(4) << QByteArray("{\"channel\":[\"CH1\",\"CH2\",\"CH3\",\"CH4\"],\"version\":\"1.0\"}");
        // With a count of 0 the channel member is left out altogether, not sent as an empty list.
        QTest::newRow("OSD query, no channel count") << BuildOsdQueryBody(0) << QByteArray("{\"version\":\"1.0\"}");
        // The four numbers are the name's x and y, then the date's x and y. The time goes out as
        // plain numbers without leading zeros, so 09:05:07 becomes 9, 5 and 7.
        QTest::newRow("OSD set")
            << BuildOsdSetBody(QStringLiteral("Gate"), {10, 20, 30, 40},
                               QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7)))
            << QByteArray("{\"data\":{\"channel_info\":{\"CH1\":{\"alarm\":{\"pos\":{\"x\":0,\"y\":0},\"show\":true,"
                          "\"text\":\"Alarm Pos\"},\"datetime\":{\"date_format\":\"YYYY-MM-DD\",\"pos\":{\"x\":30,"
                          "\"y\":40},\"show\":true,\"time\":{\"day\":13,\"hour\":9,\"minute\":5,\"month\":12,"
                          "\"second\":7,\"year\":2026},\"time_format\":24},\"name\":{\"pos\":{\"x\":10,\"y\":20},"
                          "\"show\":true,\"text\":\"Gate\"},\"status\":\"Online\"}},\"channel_max\":1,"
                          "\"support_copy\":true},\"version\":\"1.0\"}");
        // The date is written day first: 01/03/2026 is 1 March. Unlike in the OSD body, date and
        // time are padded texts here.
        QTest::newRow("date and time, east of UTC")
            << BuildDateTimeBody(InZone(8 * 3600))
            << QByteArray("{\"data\":{\"date\":\"01/03/2026\",\"date_format\":\"DD/MM/YYYY\","
                          "\"synchronize_computer_time\":true,\"time\":\"07:08:09\",\"time_format\":24,"
                          "\"time_zone\":\"GMT+8:00\"},\"version\":\"1.0\"}");
        // The offset is -12600 seconds. Sign, hours and minutes must be split so that the text is
        // GMT-3:30, not -4 hours plus 30 minutes.
        QTest::newRow("date and time, west of UTC, half hour")
            << BuildDateTimeBody(InZone(-(3 * 3600 + 1800)))
            << QByteArray("{\"data\":{\"date\":\"01/03/2026\",\"date_format\":\"DD/MM/YYYY\","
                          "\"synchronize_computer_time\":true,\"time\":\"07:08:09\",\"time_format\":24,"
                          "\"time_zone\":\"GMT-3:30\"},\"version\":\"1.0\"}");
    }
    void goldenBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        // A byte comparison, so the order of the members and the absence of spaces count as well
        // as the values.
        QCOMPARE(body, expected);
    }

    // ---- Streams ----

    void predefinedBitrates_data()
    {
        // Kind 0 is the main stream, 1 the sub stream, and the mobile list serves kinds 2 and 7
        // alike. An index outside the list falls back to a fixed bitrate, 1024 for main and 512
        // for sub.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("kbits");
        // The main list is not sorted by bitrate: index 28 gives 3072 although 29 gives 16384 and
        // 21 gives 2048 in the record test. An index must be looked up, not worked out from its
        // neighbours.
        QTest::newRow("main 28, out of order") << 0 << 28 << 3072;
        QTest::newRow("main 17") << 0 << 17 << 1024;
        QTest::newRow("main 29, last") << 0 << 29 << 16384;
        QTest::newRow("main 30, past the list") << 0 << 30 << 1024;
        QTest::newRow("main -1") << 0 << -1 << 1024;
        QTest::newRow("sub 16") << 1 << 16 << 512;
        QTest::newRow("sub 23, last") << 1 << 23 << 5120;
        QTest::newRow("sub 24, past the list") << 1 << 24 << 512;
        QTest::newRow("mobile 0") << 2 << 0 << 8;
        // Index 21 also shows that the lists differ: 3072 here, but 2048 where a main stream
        // record is read.
        QTest::newRow("kind 7 is mobile") << 7 << 21 << 3072;
    }
    void predefinedBitrates()
    {
        QFETCH(int, kind);
        QFETCH(int, index);
        QFETCH(int, kbits);
        QCOMPARE(PredefinedBitrate(kind, index), kbits);
    }

    // Kinds 9 and 5 stand for numbers outside the known three; they are treated as mobile, with
    // command 572 and the MobileStream path. The flag picks Set when true and Get when false.
    void streamCommandsAndPaths()
    {
        QCOMPARE(StreamCommand(0), 570);
        QCOMPARE(StreamCommand(1), 571);
        QCOMPARE(StreamCommand(2), 572);
        QCOMPARE(StreamCommand(9), 572);
        QCOMPARE(StreamPath(0, false), QByteArray("/API/StreamConfig/MainStream/Get"));
        QCOMPARE(StreamPath(1, true), QByteArray("/API/StreamConfig/SubStream/Set"));
        QCOMPARE(StreamPath(5, true), QByteArray("/API/StreamConfig/MobileStream/Set"));
    }

    // A record read: the predefined bitrate from the stream's list, a user-defined one from
    // the record whatever its index says; a codec or resolution index the tables do not name
    // leaves the text as it was.
    void readStreamRecord_data()
    {
        // bitrate, codecText and resolutionText are what the DeviceInfo should hold afterwards;
        // the first three columns go into the record.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("codec");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<QString>("codecText");
        QTest::addColumn<QString>("resolutionText");
        // Index 21 is looked up and gives 2048; the record's own 3000 is ignored in this mode.
        QTest::newRow("predefined") << 0 << 1 << 1 << 2048 << "H265" << "1280*720";
        // The record still says index 21, yet 3000 is expected, because mode 1 takes the bitrate
        // from the record itself. Resolution 7 is the last of the eight entries.
        QTest::newRow("user-defined") << 1 << 4 << 7 << 3000 << "H265+" << "176*144";
        QTest::newRow("codec 5 keeps the old text") << 0 << 5 << 0 << 2048 << "OLD" << "1920*1080";
        QTest::newRow("resolution 8 keeps the old text") << 0 << 2 << 8 << 2048 << "MJPEG" << "OLD";
    }
    void readStreamRecord()
    {
        QFETCH(int, mode);
        QFETCH(int, codec);
        QFETCH(int, resolution);
        QFETCH(int, bitrate);
        QFETCH(QString, codecText);
        QFETCH(QString, resolutionText);
        TQStreamRecord r = SampleStreamRecord();
        r.bitrateMode = std::uint8_t(mode);
        r.resolutionIndex = std::uint8_t(resolution);
        *TQStreamRecordCodec(&r) = std::uint8_t(codec);
        DeviceInfo d;
        // The marker texts make an untouched field visible: a row expecting "OLD" proves that the
        // reader did not overwrite it with an empty text.
        d.codecText = QStringLiteral("OLD");
        d.resolutionText = QStringLiteral("OLD");
        ReadStreamRecord(StreamRecordBytes(r), &d);
        QCOMPARE(d.bitrate, bitrate);
        QCOMPARE(d.customBitrateMode, mode);
        QCOMPARE(d.bitrateIndex, 21);
        QCOMPARE(d.frameRateText, QStringLiteral("25"));
        QCOMPARE(d.codecText, codecText);
        QCOMPARE(d.resolutionText, resolutionText);
    }

    // A record written: only the set's bytes change; a resolution no table entry names keeps
    // the device's own index; a user-defined set writes the bitrate, a predefined one its index.
    void writeStreamRecord_data()
    {
        // index is the resolution index expected in the record afterwards and custom the
        // user-defined bitrate expected there; the other columns are what the set asks for.
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("custom");
        // 640*480 is entry 3 of the record's own table. In predefined mode the 999 must not be
        // written, so the record keeps 3000.
        QTest::newRow("matched resolution, predefined") << "640*480" << 0 << 999 << 3 << 3000;
        // None of the eight entries is 2560x1440, so the index stays at the sample's 1 while the
        // bitrate is still written.
        QTest::newRow("unknown resolution, user-defined") << "2560*1440" << 1 << 4096 << 1 << 4096;
        // The field has 16 bits, so 70000 arrives as 70000 - 65536 = 4464. Nothing caps it or
        // refuses the write.
        QTest::newRow("user-defined, cut to 16 bits") << "176*144" << 1 << 70000 << 7 << 70000 - 65536;
    }
    void writeStreamRecord()
    {
        QFETCH(QString, resolution);
        QFETCH(int, mode);
        QFETCH(int, bitrate);
        QFETCH(int, index);
        QFETCH(int, custom);
        // Kept unchanged so that the untouched parts can be compared after the write.
        const TQStreamRecord before = SampleStreamRecord();
        QByteArray bytes = StreamRecordBytes(before);
        DeviceInfo d;
        d.frameRate = 12;
        d.codecIndex = 3;
        d.customBitrateMode = mode;
        d.sdkResolutionText = resolution;
        d.bitrateIndex = 5;
        d.bitrate = bitrate;
        QVERIFY(WriteStreamRecord(d, &bytes));
        TQStreamRecord after;
        std::memcpy(&after, bytes.constData(), sizeof after);
        QCOMPARE(int(after.frameRate), 12);
        QCOMPARE(int(*TQStreamRecordCodec(&after)), 3);
        QCOMPARE(int(after.bitrateMode), mode);
        QCOMPARE(int(after.resolutionIndex), index);
        // A user-defined set leaves the sample's 21 alone, although d asks for 5; a predefined set
        // writes the 5.
        QCOMPARE(int(after.bitrateIndex), mode ? 21 : 5);
        QCOMPARE(int(after.customBitrate), custom);
        // Everything else as the device sent it.
        QCOMPARE(std::memcmp(after.reserved0, before.reserved0, sizeof after.reserved0), 0);
        QCOMPARE(std::memcmp(after.resolutions, before.resolutions, 8 * sizeof(TQResolutionEntry) - 12), 0);
        // A buffer too short to hold a record is refused with false, so the caller can tell that
        // nothing usable was prepared.
        QByteArray shortRecord(100, '\0');
        QVERIFY(!WriteStreamRecord(d, &shortRecord));
    }

    // Replies: read only when JSON says "success"; a member of a wrong type spoils the whole
    // reply and leaves the fields as they were; a missing member reads as 0 or nothing.
    void streamReplies_data()
    {
        // fields is what the DeviceInfo should hold, joined with bars in this order: resolution,
        // frame rate, codec, bitrate mode, bitrate, user-defined bitrate.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("fields");
        QTest::newRow("full")
            << QByteArray(R"({"result":"success","data":{"channel_info":{"CH1":{"resolution":"1280*720","fps":15,)"
                          R"("video_encode_type":"H265","bitrate_mode":"UserDefined","bitrate":2048,"custom_bitrate":3000}}}})")
            << int(Status::QuerySucceeded) << "1280*720|15|H265|1|2048|3000";
        // The old values do not survive a successful read: missing texts become empty and missing
        // numbers 0, and only the frame rate of 10 is filled.
        QTest::newRow("members missing")
            << QByteArray(R"({"result":"success","data":{"channel_info":{"CH1":{"fps":10}}}})")
            << int(Status::QuerySucceeded) << "|10||0|0|0";
        QTest::newRow("result other than success")
            << QByteArray(R"({"result":"fail"})") << int(Status::QueryFailed) << "old|1|old|1|1|1";
        // The resolution in this reply is well formed, yet "old" is expected. The reader must
        // therefore check all members before it stores the first one.
        QTest::newRow("fps an object")
            << QByteArray(R"({"result":"success","data":{"channel_info":{"CH1":{"fps":{"v":1},"resolution":"1*1"}}}})")
            << int(Status::QueryFailed) << "old|1|old|1|1|1";
        QTest::newRow("channel an array")
            << QByteArray(R"({"result":"success","data":{"channel_info":{"CH1":[1]}}})") << int(Status::QueryFailed)
            << "old|1|old|1|1|1";
        QTest::newRow("not JSON") << QByteArray("ok") << int(Status::QueryFailed) << "old|1|old|1|1|1";
        QTest::newRow("too deep") << QByteArray(200, '[') << int(Status::QueryFailed) << "old|1|old|1|1|1";
    }
    void streamReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, fields);
        DeviceInfo d;
        // Old values that differ from both a read value and the 0 or empty text of a missing
        // member, so each outcome can be told apart. The frame rate starts as "1", not "old".
        d.resolutionText = d.frameRateText = d.codecText = QStringLiteral("old");
        d.frameRateText = QStringLiteral("1");
        d.customBitrateMode = d.bitrate = d.customBitrate = 1;
        QCOMPARE(ReadStreamReply(reply, &d), status);
        const QStringList got{d.resolutionText, d.frameRateText, d.codecText, QString::number(d.customBitrateMode),
                              QString::number(d.bitrate), QString::number(d.customBitrate)};
        QCOMPARE(got.join('|'), fields);
    }

    // ---- OSD ----

    void osdReplies_data()
    {
        // texts is the name, the name's position and the date's position, joined with bars; a
        // position is written as "x,y".
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("texts");
        QTest::newRow("full")
            << QByteArray(R"({"result":"success","data":{"channel_info":{"CH1":{"name":{"text":"Gate \u95e8",)"
                          R"("pos":{"x":10,"y":20}},"datetime":{"pos":{"x":30,"y":40}}},"CH2":{"name":{"text":"no"}}}}})")
            << int(Status::QuerySucceeded) << QString::fromUtf8("Gate \u95e8|10,20|30,40");
        QTest::newRow("positions missing")
            << QByteArray(R"({"result":"success","data":{"channel_info":{"CH1":{"name":{"text":"A"}}}}})")
            << int(Status::QuerySucceeded) << "A|0,0|0,0";
        // A number written as text is not converted but counts as a wrong type, so the whole reply
        // fails and the starting texts stay.
        QTest::newRow("x a text") << QByteArray(R"({"result":"success","data":{"channel_info":{"CH1":{"name":{"pos":{"x":"1"}}}}}})")
                                  << int(Status::QueryFailed) << "n|1,1|2,2";
        QTest::newRow("name a number") << QByteArray(R"({"result":"success","data":{"channel_info":{"CH1":{"name":5}}}})")
                                       << int(Status::QueryFailed) << "n|1,1|2,2";
        QTest::newRow("refused") << QByteArray(R"({"result":"invalid_param"})") << int(Status::QueryFailed)
                                 << "n|1,1|2,2";
        QTest::newRow("not JSON") << QByteArray("<html>") << int(Status::QueryFailed) << "n|1,1|2,2";
    }
    void osdReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, texts);
        // The starting texts have the form of real results, so a failed read must leave all three
        // exactly like this.
        std::array<QString, 3> t{QStringLiteral("n"), QStringLiteral("1,1"), QStringLiteral("2,2")};
        QCOMPARE(ReadOsdReply(reply, &t), status);
        QCOMPARE(QStringList({t[0], t[1], t[2]}).join('|'), texts);
    }

    // The record's name field: cut at 40 bytes (never inside a UTF-8 character), zero-filled
    // behind; positions cut to 16 bits; the rest as the device sent it. Read back through the
    // same encoding.
    void osdRecord_data()
    {
        // kept is the number of name bytes that should survive in the 40-byte field; everything
        // from there to the end of the field must be zero.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<int>("kept");
        QTest::newRow("45 bytes cut to 40") << QString(45, 'A') << QByteArray("UTF-8") << 40;
        QTest::newRow("10 bytes, 30 zeros behind") << QStringLiteral("Front door") << QByteArray("UTF-8") << 10;
        // Each character takes 3 bytes in UTF-8, so 14 need 42. Thirteen fill 39, and the 40th
        // byte would hold only the start of the next character, so it becomes zero.
        QTest::newRow("14 ideographs, cut before the 14th")
            << QString(14, QChar(0x95e8)) << QByteArray("UTF-8") << 39;
        // The same 14 characters take 2 bytes each here, 28 in all, and fit without a cut. The
        // limit is counted in encoded bytes, not in characters.
        QTest::newRow("ideographs in a two-byte encoding")
            << QString(14, QChar(0x95e8)) << QByteArray("GB18030") << 28;
        // The accented letter is one byte in this encoding, so four characters give four bytes; in
        // UTF-8 it would be five.
        QTest::newRow("Latin-1 device") << QStringLiteral("Caf\u00e9") << QByteArray("ISO-8859-1") << 4;
    }
    void osdRecord()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, encoding);
        QFETCH(int, kept);
        // Has to be set before ChannelNameBytes and ReadOsdRecord run, because both directions use
        // this global setting.
        ZQAppSetting::GetInstance()->channelNameEncoding = encoding;
        TQOsdRecord r;
        // Fills the record with a nonzero pattern. Zeros behind the name must then come from the
        // write, and a remaining 0x77 means that a byte was left alone.
        std::memset(&r, 0x77, sizeof r);
        QByteArray bytes(reinterpret_cast<const char*>(&r), sizeof r);
        const QByteArray nameBytes = ChannelNameBytes(name);
        QVERIFY(WriteOsdRecord({70000, 2, 3, 4}, nameBytes, &bytes));
        TQOsdRecord after;
        std::memcpy(&after, bytes.constData(), sizeof after);
        // The name is compared by length because a 40-byte name fills the field and leaves no room
        // for a terminating zero.
        QCOMPARE(QByteArray(after.name, kept), nameBytes.left(kept));
        for (int i = kept; i < 40; ++i)
            QCOMPARE(int(after.name[i]), 0);
        // 70000 - 65536 = 4464, which is also the x that the read-back below reports.
        QCOMPARE(int(after.nameX), 70000 - 65536);
        QCOMPARE(int(after.dateY), 4);
        // Samples from the reserved areas, which must still hold the pattern.
        QCOMPARE(int(after.reserved0[0]), 0x77);
        QCOMPARE(int(after.reserved56[1639]), 0x77);
        std::array<QString, 3> texts;
        ReadOsdRecord(bytes, &texts);
        // Decoding only the kept bytes gives the expected text, so a name that was cut reads back
        // as its shorter form without a broken last character.
        QCOMPARE(texts[0], ChannelNameText(nameBytes.left(kept)));
        QCOMPARE(texts[1], QStringLiteral("4464,2"));
        QCOMPARE(texts[2], QStringLiteral("3,4"));
    }

    // An encoding the device cannot hold the character in gives "?"; an unknown encoding
    // name falls back to UTF-8.
    void channelNameEncoding()
    {
        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->channelNameEncoding = "ISO-8859-1";
        // Two characters give two question marks: the replacement is made for each character, not
        // once for the name.
        QCOMPARE(ChannelNameBytes(QString(2, QChar(0x95e8))), QByteArray("??"));
        s->channelNameEncoding = "no-such-encoding";
        // These three bytes are the UTF-8 form of the same character U+95E8.
        QCOMPARE(ChannelNameBytes(QString(1, QChar(0x95e8))), QByteArray("\xe9\x97\xa8"));
    }

    // ---- Clock ----

    void timeZoneIndex_data()
    {
        // The expected index is the table entry nearest to the offset, so offsets without an entry
        // of their own still get one.
        QTest::addColumn<int>("offsetMinutes");
        QTest::addColumn<int>("index");
        QTest::newRow("UTC+5:30") << 330 << 22;
        QTest::newRow("UTC+5:45") << 345 << 23;
        // An offset past the table is not an error; it gets index 33.
        QTest::newRow("UTC+14, past the table") << 840 << 33;
        // Equally far from two entries, so the comparison has to be strict: a later entry at the
        // same distance must not replace index 11.
        QTest::newRow("UTC-2:30, a tie keeps the earlier") << -150 << 11;
        QTest::newRow("UTC+2") << 120 << 16;
        QTest::newRow("UTC") << 0 << 14;
        QTest::newRow("UTC-12") << -720 << 0;
        QTest::newRow("UTC-3:30") << -210 << 10;
        QTest::newRow("UTC+8") << 480 << 27;
    }
    void timeZoneIndex()
    {
        QFETCH(int, offsetMinutes);
        QFETCH(int, index);
        // The function takes seconds: 330 minutes become 19800.
        QCOMPARE(TimeZoneIndex(StandardTimeZones(), offsetMinutes * 60), index);
    }

    // Hours are written without padding and minutes with two digits, and an offset of zero carries
    // a plus sign.
    void timeZoneText_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("east") << InZone(8 * 3600) << "GMT+8:00";
        QTest::newRow("UTC") << InZone(0) << "GMT+0:00";
        QTest::newRow("west") << InZone(-5 * 3600) << "GMT-5:00";
        QTest::newRow("half hour east") << InZone(5 * 3600 + 1800) << "GMT+5:30";
        QTest::newRow("half hour west") << InZone(-(9 * 3600 + 1800)) << "GMT-9:30";
        QTest::newRow("three quarters") << InZone(5 * 3600 + 2700) << "GMT+5:45";
        // A QDateTime without a value must still give a usable text, the same one as UTC.
        QTest::newRow("invalid") << QDateTime() << "GMT+0:00";
        const QTimeZone berlin("Europe/Berlin");
        // Without time-zone data on the machine the zone is not valid; the two rows are then left
        // out instead of failing.
        if (berlin.isValid()) {
            // The offset in force at that moment counts: one hour in winter plus one for daylight
            // saving gives +2:00 in July.
            QTest::newRow("daylight saving in force")
                << QDateTime(QDate(2026, 7, 1), QTime(12, 0), berlin) << "GMT+2:00";
            QTest::newRow("winter") << QDateTime(QDate(2026, 1, 1), QTime(12, 0), berlin) << "GMT+1:00";
        }
    }
    void timeZoneText()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(TimeZoneText(time), text);
    }

    // The block as the time task changes it: the date and time fields, both apply marks and
    // the zone index; every other byte as the device sent it.
    void timeBlock()
    {
        TQTimeConfigBlock b;
        // The pattern 0x33 lets the checks below tell written bytes from untouched ones; size is
        // then set to the block's real length.
        std::memset(&b, 0x33, sizeof b);
        b.size = sizeof b;
        const TQTimeConfigBlock before = b;
        WriteTimeBlock(QDateTime(QDate(2026, 3, 1), QTime(7, 8, 9)), 22, &b);
        // The year is stored as years since 2000, so 2026 becomes 26, while month and day count
        // from 1.
        QCOMPARE(int(b.year), 26);
        QCOMPARE(int(b.month), 3);
        QCOMPARE(int(b.day), 1);
        QCOMPARE(int(b.hour), 7);
        QCOMPARE(int(b.minute), 8);
        QCOMPARE(int(b.second), 9);
        // Read by byte offset rather than by field name, so the check also holds the layout in
        // place. None of the expected values 0, 1 and 22 equals the fill of 0x33 (51), so the
        // write must have put each of them there.
        const auto* raw = reinterpret_cast<const unsigned char*>(&b);
        QCOMPARE(int(raw[16]), 0);
        QCOMPARE(int(raw[17]), 1);
        QCOMPARE(int(raw[82]), 1);
        QCOMPARE(int(raw[57]), 22);
        // The time task sets the clock without switching network time on or off, so this field
        // keeps the fill.
        QCOMPARE(int(b.ntpEnabled), 0x33);
        QCOMPARE(std::memcmp(b.reserved83, before.reserved83, sizeof b.reserved83), 0);
        QCOMPARE(std::memcmp(b.reserved18, before.reserved18, sizeof b.reserved18), 0);
    }
};

QTEST_GUILESS_MAIN(TestChannelRequests)
#include "tst_channelrequests.moc"
