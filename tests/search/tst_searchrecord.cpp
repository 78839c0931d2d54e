// The search record's byte layout and the decoders of the wrapper's two search replies:
// every key's edge cases, the rejections, and wrong-typed members read as missing.

#include "search/searchrecord.h"

#include <QtTest>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Selects which of the two reply parsers a data row goes through. As an ordinary column value it
// lets one test body run both, and the metatype declaration below the namespace exists for that
// use.
enum class Decoder { Multi, Range };

std::optional<SearchDevRsp> Decode(Decoder d, const char* text)
{
    return d == Decoder::Multi ? ParseMultiSearchReply(text) : ParseRangeSearchReply(text);
}

// N is deduced from the array itself, so the width follows the record's declaration and no caller
// passes a size. Only the char arrays go through this reference; the numbers are read by value,
// since the record has an alignment of 1 and its wider members may lie at odd addresses.
template <std::size_t N>
QVariant FieldText(const char (&field)[N])
{
    // Up to the terminator, never past the field (a missing terminator shows as the full width).
    const void* end = std::memchr(field, '\0', N);
    // An explicit length keeps QByteArray from looking for a terminator beyond the field. A
    // 16-byte address with no NUL comes out 16 bytes long and so differs from the 15 characters a
    // terminated one can hold.
    return QByteArray(field, end ? int(static_cast<const char*>(end) - field) : int(N));
}

// Every field by name, texts as bytes and numbers as qint64 (unsigned 64-bit as quint64),
// so one table can name the field a case checks.
QVariant Field(const SearchDevRsp& r, const QString& name)
{
    // Built on the first call and kept, since the table-driven cases look up one field per row.
    // The casts fix the QVariant type of each entry, and expected values are written in the same
    // types: qint64 for numbers, quint64 for devTypeCode, QByteArray for text.
    static const std::map<QString, std::function<QVariant(const SearchDevRsp&)>> fields = {
        {"ip", [](const SearchDevRsp& r) { return FieldText(r.ip); }},
        {"hostName", [](const SearchDevRsp& r) { return FieldText(r.hostName); }},
        {"mask", [](const SearchDevRsp& r) { return FieldText(r.mask); }},
        {"gateway", [](const SearchDevRsp& r) { return FieldText(r.gateway); }},
        {"dns1", [](const SearchDevRsp& r) { return FieldText(r.dns1); }},
        {"dns2", [](const SearchDevRsp& r) { return FieldText(r.dns2); }},
        {"mediaPort", [](const SearchDevRsp& r) { return QVariant(qint64(r.mediaPort)); }},
        {"webPort", [](const SearchDevRsp& r) { return QVariant(qint64(r.webPort)); }},
        {"netMode", [](const SearchDevRsp& r) { return QVariant(qint64(r.netMode)); }},
        {"devType", [](const SearchDevRsp& r) { return FieldText(r.devType); }},
        {"devTypeCode", [](const SearchDevRsp& r) { return QVariant(quint64(r.devTypeCode)); }},
        {"software", [](const SearchDevRsp& r) { return FieldText(r.software); }},
        {"devNumber", [](const SearchDevRsp& r) { return QVariant(qint64(r.devNumber)); }},
        {"devName", [](const SearchDevRsp& r) { return FieldText(r.devName); }},
        {"mac", [](const SearchDevRsp& r) { return FieldText(r.mac); }},
        {"channelNum", [](const SearchDevRsp& r) { return QVariant(qint64(r.channelNum)); }},
        {"version", [](const SearchDevRsp& r) { return QVariant(qint64(r.version)); }},
        {"netInterface", [](const SearchDevRsp& r) { return QVariant(qint64(r.netInterface)); }},
        {"p2pId", [](const SearchDevRsp& r) { return FieldText(r.p2pId); }},
        {"manufacture", [](const SearchDevRsp& r) { return FieldText(r.manufacture); }},
        {"rtspPort", [](const SearchDevRsp& r) { return QVariant(qint64(r.rtspPort)); }},
        {"date", [](const SearchDevRsp& r) {
             // Joins the three numbers without padding, so a reply's "2021-07-03" is expected as
             // "2021-7-3", and a record whose date was not set reads "0-0-0".
             return QVariant(QByteArray::number(r.year) + '-' + QByteArray::number(r.month) + '-'
                             + QByteArray::number(r.day));
         }},
        {"firstLogin", [](const SearchDevRsp& r) { return QVariant(qint64(r.firstLogin)); }},
        {"inputPins", [](const SearchDevRsp& r) { return QVariant(qint64(r.inputPins)); }},
        {"outputPins", [](const SearchDevRsp& r) { return QVariant(qint64(r.outputPins)); }},
        {"twoWayTalk", [](const SearchDevRsp& r) { return QVariant(qint64(r.twoWayTalk)); }},
        {"sysChannelNum", [](const SearchDevRsp& r) { return QVariant(qint64(r.sysChannelNum)); }},
        {"serialNumber", [](const SearchDevRsp& r) { return FieldText(r.serialNumber); }},
        {"devId", [](const SearchDevRsp& r) { return FieldText(r.devId); }},
        {"devEnc", [](const SearchDevRsp& r) { return FieldText(r.devEnc); }},
        {"ipv6Text", [](const SearchDevRsp& r) { return FieldText(r.ipv6Text); }},
        {"analogNum", [](const SearchDevRsp& r) { return QVariant(qint64(r.analogNum)); }},
    };
    // Uses find rather than operator[], which a const map doesn't have. A name missing from the
    // table gives an invalid QVariant instead of some other field's value.
    const auto it = fields.find(name);
    return it == fields.end() ? QVariant() : it->second(r);
}

// The record as raw memory, so a comparison also covers members Field has no entry for, such as
// netSetTag, onvifService and the reserved gaps. This works because the record has no padding,
// which layout() checks; padding bytes could differ between equal records.
QByteArray Bytes(const SearchDevRsp& r) { return QByteArray(reinterpret_cast<const char*>(&r), int(sizeof r)); }

// Builds texts longer than a field, to show where the decoder cuts them.
QByteArray Repeat(char c, int n) { return QByteArray(n, c); }

// The keys of each reply with a value of the type the decoder reads.
const char* const kMultiKeys[] = {"channel num", "sys channel num", "dev name", "dev type", "software",
                                  "wired dns1", "wired dns2", "wired gateway", "wired ip", "activated", "mac",
                                  "manufacture", "media port", "wired mask", "dhcp", "p2pid", "rtsp port",
                                  "web port", "dev enc", "dev id", "serial number", "dev data", "analog num",
                                  "ipv6"};
// A key added to the range decoder belongs in this list too, because
// wrongTypedMembersReadAsMissing makes its rows from it and would otherwise not try the new key.
const char* const kRangeKeys[] = {"sys_channel_num", "channel number", "device id", "device name", "device type",
                                  "device type ull", "device version", "dns1", "dns2", "gateway", "host name",
                                  "input pin count", "ip", "is first login", "mac addr", "manufacture",
                                  "media port", "net interface", "netmask", "network mode", "output pin count",
                                  "p2p id", "rtsp port", "support two way talk", "version", "web port",
                                  "analogy channel number"};

// Each value gives a field content other than the one an empty object leaves, so an unread key
// shows up. "activated" true turns the default firstLogin of 1 into 0, and "static" turns netMode
// 5 into 2. The two channel counts differ (16 and 8), so swapping them would show as well.
const char kFullMultiReply[] =
    "{ "
    "\"channel num\": 16, \"sys channel num\": 8, \"dev name\": \"Gate\", \"dev type\": \"NVR-16\", "
    "\"software\": \"V5.1.0\", \"wired dns1\": \"8.8.8.8\", \"wired dns2\": \"8.8.4.4\", "
    "\"wired gateway\": \"192.168.1.1\", \"wired ip\": \"192.168.1.64\", \"activated\": true, "
    "\"mac\": \"00:11:22:33:44:55\", \"manufacture\": \"Maker\", \"media port\": 9000, "
    "\"wired mask\": \"255.255.255.0\", \"dhcp\": \"static\", \"p2pid\": \"P2P-1\", \"rtsp port\": 554, "
    "\"web port\": 80, \"dev enc\": \"key-1\", \"dev id\": \"id-1\", \"serial number\": \"SN-1\", "
    "\"dev data\": \"2021-7-30\", \"analog num\": 4, \"ipv6\": \"fe80::1\" "
    "}";

// The ports differ from those of the multi reply, so a result can be told apart by its source. The
// type code is 2^64 - 1, which neither a signed 64-bit integer nor a double holds exactly. "is
// first login" is 0, the same as its default, so the non-zero cases of that key are in
// keyEdgeCases.
const char kFullRangeReply[] =
    "{ "
    "\"sys_channel_num\": 8, \"channel number\": 16, \"device id\": 77, \"device name\": \"Gate\", "
    "\"device type\": \"NVR-16\", \"device type ull\": 18446744073709551615, \"device version\": \"V5.1.0\", "
    "\"dns1\": \"8.8.8.8\", \"dns2\": \"8.8.4.4\", \"gateway\": \"10.1.0.1\", \"host name\": \"gate-host\", "
    "\"input pin count\": 4, \"ip\": \"10.1.0.64\", \"is first login\": 0, \"mac addr\": \"00:11:22:33:44:66\", "
    "\"manufacture\": \"Maker\", \"media port\": 9001, \"net interface\": 2, \"netmask\": \"255.255.0.0\", "
    "\"network mode\": \"pppoe\", \"output pin count\": 2, \"p2p id\": \"P2P-2\", \"rtsp port\": 8554, "
    "\"support two way talk\": 1, \"version\": 3, \"web port\": 8080, \"analogy channel number\": 2 "
    "}";

} // namespace

// QTest::addColumn and QFETCH pass the enum through Qt's metatype system, which needs this
// declaration at global scope and ahead of the first use in the class below.
Q_DECLARE_METATYPE(Decoder)

class TestSearchRecord : public QObject {
    Q_OBJECT

private slots:
    // Every field at its offset with its width, contiguous from 0 to 632 with the reserved
    // gaps named, so a changed width or a lost packing shows here.
    void layout()
    {
        struct Span {
            const char* name;
            std::size_t offset;
            std::size_t width;
        };
// The name, offset and width come from the same token, so a row can't pair one field's name with
// another's position. Both offsetof and sizeof are settled at compile time and need no record
// object.
#define SPAN(f) Span{#f, offsetof(SearchDevRsp, f), sizeof(SearchDevRsp::f)}
        // Keep the entries in address order: the loop below requires each field to start exactly
        // where the previous one ended. A new field needs a row here and one in the expected
        // table.
        const Span spans[] = {
            SPAN(ip),           SPAN(hostName),     SPAN(mask),          SPAN(gateway),      SPAN(dns1),
            SPAN(dns2),         SPAN(mediaPort),    SPAN(webPort),       SPAN(netMode),      SPAN(devType),
            SPAN(devTypeCode),  SPAN(software),     SPAN(devNumber),     SPAN(devName),      SPAN(mac),
            SPAN(netSetTag),    SPAN(channelNum),   SPAN(version),       SPAN(netInterface), SPAN(p2pId),
            SPAN(manufacture),  SPAN(rtspPort),     SPAN(sdkAnalogNum),  SPAN(reserved355),  SPAN(year),
            SPAN(month),        SPAN(day),          SPAN(reserved360),   SPAN(firstLogin),   SPAN(inputPins),
            SPAN(outputPins),   SPAN(twoWayTalk),   SPAN(onvifService), SPAN(reserved372),   SPAN(sysChannelNum), SPAN(serialNumber),
            SPAN(ipv6Addr),     SPAN(reserved444),  SPAN(devId),         SPAN(devEnc),       SPAN(ipv6Text),
            SPAN(analogNum),
        };
#undef SPAN
        // Offset first, then width: hostName at 16 with 36 bytes ends at 52, where mask starts.
        // devTypeCode shows why packing matters: 156 is not a multiple of 8, so with natural
        // alignment on a 64-bit platform this 8-byte number would move to 160 and push everything
        // after it along.
        const std::map<QByteArray, std::pair<std::size_t, std::size_t>> expected = {
            {"ip", {0, 16}},          {"hostName", {16, 36}},      {"mask", {52, 16}},
            {"gateway", {68, 16}},    {"dns1", {84, 16}},          {"dns2", {100, 16}},
            {"mediaPort", {116, 4}},  {"webPort", {120, 4}},       {"netMode", {124, 4}},
            {"devType", {128, 28}},   {"devTypeCode", {156, 8}},   {"software", {164, 36}},
            {"devNumber", {200, 4}},  {"devName", {204, 36}},      {"mac", {240, 32}},
            {"netSetTag", {272, 4}},  {"channelNum", {276, 4}},    {"version", {280, 1}},
            {"netInterface", {281, 1}}, {"p2pId", {282, 38}},      {"manufacture", {320, 32}},
            {"rtspPort", {352, 2}},   {"sdkAnalogNum", {354, 1}},  {"reserved355", {355, 1}},
            {"year", {356, 2}},       {"month", {358, 1}},         {"day", {359, 1}},
            {"reserved360", {360, 4}}, {"firstLogin", {364, 1}},   {"inputPins", {365, 1}},
            {"outputPins", {366, 1}}, {"twoWayTalk", {367, 1}},    {"onvifService", {368, 4}}, {"reserved372", {372, 20}},
            {"sysChannelNum", {392, 4}}, {"serialNumber", {396, 32}}, {"ipv6Addr", {428, 16}},
            {"reserved444", {444, 8}}, {"devId", {452, 64}},       {"devEnc", {516, 64}},
            {"ipv6Text", {580, 48}},  {"analogNum", {628, 4}},
        };
        QCOMPARE(sizeof(SearchDevRsp), std::size_t(632));
        QCOMPARE(alignof(SearchDevRsp), std::size_t(1));
        // Equal counts, together with the lookup of each name in the loop, mean that neither table
        // holds a field the other lacks. Without this, a row present only in the expected table
        // would go unnoticed.
        QCOMPARE(std::size(spans), expected.size());
        std::size_t next = 0;
        for (const Span& s : spans) {
            const auto it = expected.find(s.name);
            QVERIFY2(it != expected.end(), s.name);
            QCOMPARE(std::make_pair(s.offset, s.width), it->second);
            QVERIFY2(s.offset == next, s.name); // no gap before this field
            next = s.offset + s.width;
        }
        // The last field, analogNum, starts at 628 and is 4 bytes wide, so it has to end at 632
        // with no padding after it.
        QCOMPARE(next, sizeof(SearchDevRsp));
        // Ties the constant to the layout: devId, at 452, is the first field beyond the SDK's
        // part. A field inserted before it would shift the boundary that CopySdkSearchRecord
        // copies up to.
        QCOMPARE(offsetof(SearchDevRsp, devId), std::size_t(SEARCH_DEV_RSP_SDK_SIZE));
    }

    // Multi-byte numbers are little-endian.
    void byteOrder()
    {
        SearchDevRsp r;
        // The record is declared without an initializer, so it is cleared before single members
        // are set and its memory is read as bytes.
        std::memset(&r, 0, sizeof r);
        r.mediaPort = 0x01020304;
        // The bytes are all different and count down from the top one, so in little-endian order
        // memory reads 01, 02 and so on up to 08. The other two numbers are built the same way:
        // 0x0A0B has to appear as 0B 0A.
        r.devTypeCode = 0x0807060504030201ULL;
        r.rtspPort = 0x0A0B;
        const QByteArray b = Bytes(r);
        QCOMPARE(b.mid(116, 4), QByteArray("\x04\x03\x02\x01", 4));
        QCOMPARE(b.mid(156, 8), QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
        QCOMPARE(b.mid(352, 2), QByteArray("\x0B\x0A", 2));
    }

    // A reply with every key fills every field it names and nothing else.
    void fullReplies_data()
    {
        QTest::addColumn<Decoder>("decoder");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QVariantMap>("fields");
        // Two values are translated rather than copied: "activated" true becomes firstLogin 0,
        // because the field means the opposite, and "dhcp" with "static" becomes netMode 2. The
        // fields this reply has no key for are listed with their empty values, so a stray write to
        // one of them fails too.
        QTest::newRow("multi") << Decoder::Multi << QByteArray(kFullMultiReply)
                               << QVariantMap{{"channelNum", qint64(16)}, {"sysChannelNum", qint64(8)},
                                              {"devName", QByteArray("Gate")}, {"devType", QByteArray("NVR-16")},
                                              {"software", QByteArray("V5.1.0")}, {"dns1", QByteArray("8.8.8.8")},
                                              {"dns2", QByteArray("8.8.4.4")}, {"gateway", QByteArray("192.168.1.1")},
                                              {"ip", QByteArray("192.168.1.64")}, {"firstLogin", qint64(0)},
                                              {"mac", QByteArray("00:11:22:33:44:55")},
                                              {"manufacture", QByteArray("Maker")}, {"mediaPort", qint64(9000)},
                                              {"mask", QByteArray("255.255.255.0")}, {"netMode", qint64(2)},
                                              {"p2pId", QByteArray("P2P-1")}, {"rtspPort", qint64(554)},
                                              {"webPort", qint64(80)}, {"devEnc", QByteArray("key-1")},
                                              {"devId", QByteArray("id-1")}, {"serialNumber", QByteArray("SN-1")},
                                              {"date", QByteArray("2021-7-30")}, {"analogNum", qint64(4)},
                                              {"ipv6Text", QByteArray("fe80::1")},
                                              // not in this reply
                                              {"hostName", QByteArray()}, {"devTypeCode", quint64(0)},
                                              {"devNumber", qint64(0)}, {"inputPins", qint64(0)},
                                              {"outputPins", qint64(0)}, {"twoWayTalk", qint64(0)},
                                              {"netInterface", qint64(0)}, {"version", qint64(0)}};
        // Here "is first login" goes into firstLogin as it stands, without the inversion the multi
        // reply needs, and "pppoe" becomes netMode 1. The type code is expected as quint64, since
        // its value doesn't fit in a qint64.
        QTest::newRow("range") << Decoder::Range << QByteArray(kFullRangeReply)
                               << QVariantMap{{"sysChannelNum", qint64(8)}, {"channelNum", qint64(16)},
                                              {"devNumber", qint64(77)}, {"devName", QByteArray("Gate")},
                                              {"devType", QByteArray("NVR-16")},
                                              {"devTypeCode", quint64(18446744073709551615ULL)},
                                              {"software", QByteArray("V5.1.0")}, {"dns1", QByteArray("8.8.8.8")},
                                              {"dns2", QByteArray("8.8.4.4")}, {"gateway", QByteArray("10.1.0.1")},
                                              {"hostName", QByteArray("gate-host")}, {"inputPins", qint64(4)},
                                              {"ip", QByteArray("10.1.0.64")}, {"firstLogin", qint64(0)},
                                              {"mac", QByteArray("00:11:22:33:44:66")},
                                              {"manufacture", QByteArray("Maker")}, {"mediaPort", qint64(9001)},
                                              {"netInterface", qint64(2)}, {"mask", QByteArray("255.255.0.0")},
                                              {"netMode", qint64(1)}, {"outputPins", qint64(2)},
                                              {"p2pId", QByteArray("P2P-2")}, {"rtspPort", qint64(8554)},
                                              {"twoWayTalk", qint64(1)}, {"version", qint64(3)},
                                              {"webPort", qint64(8080)}, {"analogNum", qint64(2)},
                                              // not in this reply
                                              {"serialNumber", QByteArray()}, {"date", QByteArray("0-0-0")},
                                              {"devId", QByteArray()}, {"devEnc", QByteArray()},
                                              {"ipv6Text", QByteArray()}};
    }
    void fullReplies()
    {
        QFETCH(Decoder, decoder);
        QFETCH(QByteArray, reply);
        QFETCH(QVariantMap, fields);
        const std::optional<SearchDevRsp> r = Decode(decoder, reply.constData());
        QVERIFY(r);
        // Checks with QVERIFY2 so that a failure prints the name of the field, which QCOMPARE on
        // two QVariants inside a loop would not show.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            QVERIFY2(Field(*r, it.key()) == it.value(), qPrintable(it.key()));
        // Neither decoder writes the SDK-only parts.
        QCOMPARE(r->netSetTag, 0);
        // Not to be confused with analogNum: the replies' analog count goes into the 4-byte field
        // at offset 628, and this one-byte field inside the SDK part stays 0.
        QCOMPARE(int(r->sdkAnalogNum), 0);
        // 24 bytes from offset 428 span the 16 of ipv6Addr and the 8 of reserved444. The replies'
        // "ipv6" text goes into ipv6Text instead and leaves the binary address at zero.
        QCOMPARE(Bytes(*r).mid(428, 24), QByteArray(24, '\0')); // ipv6Addr and reserved
        QCOMPARE(Bytes(*r).mid(355, 1), QByteArray(1, '\0'));
        QCOMPARE(Bytes(*r).mid(360, 4), QByteArray(4, '\0'));
        // 24 bytes from offset 368 span the 4 of onvifService and the 20 of reserved372.
        QCOMPARE(Bytes(*r).mid(368, 24), QByteArray(24, '\0'));
    }

    // The two key sets are not merged: a reply of one kind gives the other decoder nothing
    // but its defaults.
    void keySetsAreSeparate()
    {
        // Feeds the multi reply to the range decoder. Near matches such as "wired ip" and "ip", or
        // "mac" and "mac addr", must stay apart, or an address would turn up in the result.
        const std::optional<SearchDevRsp> multiAsRange = ParseRangeSearchReply(kFullMultiReply);
        const std::optional<SearchDevRsp> emptyRange = ParseRangeSearchReply("{}");
        QVERIFY(multiAsRange && emptyRange);
        // Only "manufacture", "media port", "rtsp port" and "web port" are keys of both.
        SearchDevRsp expected = *emptyRange;
        // The copy starts from a decoded empty object, so the bytes after the terminator are zero.
        // The byte comparison therefore also requires the decoder to leave the rest of a text
        // field at zero.
        std::strcpy(expected.manufacture, "Maker");
        expected.mediaPort = 9000;
        expected.rtspPort = 554;
        expected.webPort = 80;
        QCOMPARE(Bytes(*multiAsRange), Bytes(expected));

        const std::optional<SearchDevRsp> rangeAsMulti = ParseMultiSearchReply(kFullRangeReply);
        const std::optional<SearchDevRsp> emptyMulti = ParseMultiSearchReply("{}");
        QVERIFY(rangeAsMulti && emptyMulti);
        // Starts from the multi decoder's own empty record, because the defaults differ:
        // firstLogin is 1 here and 0 for the range decoder.
        expected = *emptyMulti;
        std::strcpy(expected.manufacture, "Maker");
        expected.mediaPort = 9001;
        expected.rtspPort = 8554;
        expected.webPort = 8080;
        QCOMPARE(Bytes(*rangeAsMulti), Bytes(expected));
    }

    // An empty object: every field zero or empty but the two defaults the replies define.
    void emptyObjectDefaults()
    {
        const std::optional<SearchDevRsp> multi = ParseMultiSearchReply("{}");
        QVERIFY(multi);
        SearchDevRsp expected;
        std::memset(&expected, 0, sizeof expected);
        expected.firstLogin = 1; // not activated unless the reply says so
        // The value for a missing or unknown network mode, the same in both decoders. The known
        // words map to 0 to 4, so 5 can't be mistaken for one of them.
        expected.netMode = 5;
        QCOMPARE(Bytes(*multi), Bytes(expected));

        // Blanks around the object are allowed. The expected record is reused with only firstLogin
        // changed, which shows that this is the one default in which the decoders differ.
        const std::optional<SearchDevRsp> range = ParseRangeSearchReply("  {}  ");
        QVERIFY(range);
        expected.firstLogin = 0;
        QCOMPARE(Bytes(*range), Bytes(expected));
    }

    // One key at a time: the field it sets from each kind of value.
    void keyEdgeCases_data()
    {
        QTest::addColumn<Decoder>("decoder");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("field");
        // A QVariant column lets one table expect texts, signed numbers and the unsigned type
        // code. The variant must hold the type Field returns for that name.
        QTest::addColumn<QVariant>("expected");
        // The prefix keeps row names apart where both decoders have a case of the same name, such
        // as "rtsp port above 65535", and tells from the output which decoder failed.
        const auto multi = [](const char* name, const QByteArray& reply, const char* field, const QVariant& v) {
            QTest::newRow(QByteArray("multi: ").append(name).constData()) << Decoder::Multi << reply << field << v;
        };
        const auto range = [](const char* name, const QByteArray& reply, const char* field, const QVariant& v) {
            QTest::newRow(QByteArray("range: ").append(name).constData()) << Decoder::Range << reply << field << v;
        };
        // firstLogin is the inverse of "activated", so the expected numbers look reversed. Naming
        // them keeps the rows below readable.
        const QVariant notActivated = qint64(1);
        const QVariant activated = qint64(0);
        multi("activated missing", "{}", "firstLogin", notActivated);
        multi("activated true", R"({"activated":true})", "firstLogin", activated);
        multi("activated false", R"({"activated":false})", "firstLogin", notActivated);
        multi("activated null", R"({"activated":null})", "firstLogin", notActivated);
        multi("activated 1", R"({"activated":1})", "firstLogin", activated);
        multi("activated 0", R"({"activated":0})", "firstLogin", notActivated);
        // The number is tested for being non-zero before any conversion to an integer. Truncating
        // first would turn 0.5 into 0 and report the device as not activated.
        multi("activated 0.5", R"({"activated":0.5})", "firstLogin", activated);
        multi("activated as text", R"({"activated":"true"})", "firstLogin", notActivated);
        multi("activated as object", R"({"activated":{"v":true}})", "firstLogin", notActivated);

        // The words are matched exactly: dhcp is 0, pppoe 1, static 2, 3g 3 and wifi 4. Another
        // case, a leading blank, an empty text or a value that isn't text gives 5, as the rows
        // below show.
        multi("dhcp wifi", R"({"dhcp":"wifi"})", "netMode", qint64(4));
        multi("dhcp WIFI", R"({"dhcp":"WIFI"})", "netMode", qint64(5));
        multi("dhcp missing", "{}", "netMode", qint64(5));
        multi("dhcp static", R"({"dhcp":"static"})", "netMode", qint64(2));
        multi("dhcp dhcp", R"({"dhcp":"dhcp"})", "netMode", qint64(0));
        multi("dhcp pppoe", R"({"dhcp":"pppoe"})", "netMode", qint64(1));
        multi("dhcp 3g", R"({"dhcp":"3g"})", "netMode", qint64(3));
        multi("dhcp empty", R"({"dhcp":""})", "netMode", qint64(5));
        multi("dhcp blank before word", R"({"dhcp":" static"})", "netMode", qint64(5));
        multi("dhcp as boolean", R"({"dhcp":true})", "netMode", qint64(5));

        multi("dev data 2021-7-30", R"({"dev data":"2021-7-30"})", "date", QByteArray("2021-7-30"));
        multi("dev data zero-padded", R"({"dev data":"2021-07-03"})", "date", QByteArray("2021-7-3"));
        // Blanks are accepted before a number but not before a dash, which is how scanf treats
        // "%d-%d-%d": a number skips leading blanks, while the dash has to be the very next
        // character. Text after the third number is ignored.
        multi("dev data blanks before numbers", R"({"dev data":" 2021- 7- 30"})", "date", QByteArray("2021-7-30"));
        multi("dev data with a tail", R"({"dev data":"2021-7-30 12:00"})", "date", QByteArray("2021-7-30"));
        multi("dev data slashes", R"({"dev data":"2021/7/30"})", "date", QByteArray("0-0-0"));
        multi("dev data empty", R"({"dev data":""})", "date", QByteArray("0-0-0"));
        // A date is taken whole or not at all. The year and month can be read here, yet the record
        // keeps 0-0-0 rather than a partly filled date.
        multi("dev data two numbers", R"({"dev data":"2021-7"})", "date", QByteArray("0-0-0"));
        multi("dev data blank before dash", R"({"dev data":"2021 -7-30"})", "date", QByteArray("0-0-0"));
        multi("dev data letters", R"({"dev data":"2021-July-30"})", "date", QByteArray("0-0-0"));
        multi("dev data as number", R"({"dev data":2021})", "date", QByteArray("0-0-0"));
        // Each part keeps the low bits that fit its field. The 16-bit year gives 70000 - 65536 =
        // 4464, and the one-byte month and day give 300 - 256 = 44 and 257 - 256 = 1. No calendar
        // check rejects them.
        multi("dev data low bits", R"({"dev data":"70000-300-257"})", "date", QByteArray("4464-44-1"));

        // A text is cut to the field's width less one byte for the terminator: devName has 36
        // bytes, so 35 characters stay. The same rule gives 27 for devType, 47 for ipv6Text, 63
        // for devId and 15 for ip.
        multi("dev name of 40", "{\"dev name\":\"" + Repeat('n', 40) + "\"}", "devName", Repeat('n', 35));
        multi("dev name of 35 fits", "{\"dev name\":\"" + Repeat('n', 35) + "\"}", "devName", Repeat('n', 35));
        multi("dev type of 30", "{\"dev type\":\"" + Repeat('t', 30) + "\"}", "devType", Repeat('t', 27));
        multi("ipv6 of 50", "{\"ipv6\":\"" + Repeat('f', 50) + "\"}", "ipv6Text", Repeat('f', 47));
        multi("dev id of 70", "{\"dev id\":\"" + Repeat('i', 70) + "\"}", "devId", Repeat('i', 63));
        multi("wired ip of 20", "{\"wired ip\":\"" + Repeat('1', 20) + "\"}", "ip", Repeat('1', 15));
        // The accented letter takes two bytes in UTF-8, which makes the text 36 bytes long with
        // room for 35. Cutting at 35 would leave half a character, so the whole letter goes and 34
        // bytes stay.
        multi("cut keeps whole characters", "{\"dev name\":\"" + Repeat('n', 34) + "\xc3\xa9\"}", "devName",
              Repeat('n', 34));
        // Here 33 bytes and the two-byte letter fill the 35 exactly, so the letter stays and only
        // the tail is lost. The tail is "zz" because a hex escape takes in the hex digits that
        // follow it, and a letter from a to f would become part of the escape.
        multi("cut after a whole character", "{\"dev name\":\"" + Repeat('n', 33) + "\xc3\xa9zz\"}", "devName",
              Repeat('n', 33) + "\xc3\xa9");
        // In a raw string the backslash sequence reaches the JSON parser as written, so this tests
        // the decoder's conversion to UTF-8 and not the compiler's.
        multi("UTF-8 text kept", R"({"dev name":"Caf\u00e9"})", "devName", QByteArray("Caf\xc3\xa9"));
        multi("text up to a NUL", R"({"dev name":"ab\u0000cd"})", "devName", QByteArray("ab"));
        // A number is not turned into text. The expected QByteArray() is null, and Qt compares a
        // null byte array equal to an empty one, so it matches an empty field.
        multi("text as number", R"({"wired ip":192})", "ip", QByteArray());
        multi("text as array", R"({"wired ip":["1.2.3.4"]})", "ip", QByteArray());
        multi("text as null", R"({"mac":null})", "mac", QByteArray());
        multi("addresses unchecked", R"({"wired mask":"not a mask"})", "mask", QByteArray("not a mask"));

        // rtspPort is 16 bits wide and keeps the low bits: 70000 - 65536 = 4464, and -1 becomes
        // 65535. No range check replaces such a value with a default.
        multi("rtsp port above 65535", R"({"rtsp port":70000})", "rtspPort", qint64(4464));
        multi("rtsp port 65535", R"({"rtsp port":65535})", "rtspPort", qint64(65535));
        multi("rtsp port -1", R"({"rtsp port":-1})", "rtspPort", qint64(65535));
        multi("channel num", R"({"channel num":8})", "channelNum", qint64(8));
        multi("channel num as text", R"({"channel num":"8"})", "channelNum", qint64(0));
        multi("channel num true", R"({"channel num":true})", "channelNum", qint64(1));
        // Reals are truncated toward zero, not rounded, so 3.9 gives 3 and -3.9 gives -3.
        multi("channel num real", R"({"channel num":3.9})", "channelNum", qint64(3));
        multi("channel num negative real", R"({"channel num":-3.9})", "channelNum", qint64(-3));
        // An integer wider than the field keeps its low 32 bits: 4294967297 is 2^32 + 1, which
        // leaves 1.
        multi("channel num beyond 32 bits", R"({"channel num":4294967297})", "channelNum", qint64(1));
        // A real this large fits no integer type, and converting it directly is undefined
        // behaviour in C++. The expected result is a plain 0, so the range has to be checked
        // before the conversion.
        multi("channel num huge real", R"({"channel num":1e300})", "channelNum", qint64(0));
        multi("channel num as array", R"({"channel num":[8]})", "channelNum", qint64(0));
        multi("web port negative", R"({"web port":-80})", "webPort", qint64(-80));
        multi("analog num", R"({"analog num":2})", "analogNum", qint64(2));
        multi("sys channel num", R"({"sys channel num":4})", "sysChannelNum", qint64(4));

        range("is first login 1", R"({"is first login":1})", "firstLogin", qint64(1));
        range("is first login 0", R"({"is first login":0})", "firstLogin", qint64(0));
        range("is first login missing", "{}", "firstLogin", qint64(0));
        range("is first login true", R"({"is first login":true})", "firstLogin", qint64(1));
        // The one-byte field stores the low byte of the number, 257 - 256 = 1. It is not a
        // yes-or-no test as with "activated" in the other reply.
        range("is first login 257", R"({"is first login":257})", "firstLogin", qint64(1));
        range("is first login as text", R"({"is first login":"1"})", "firstLogin", qint64(0));
        range("network mode static", R"({"network mode":"static"})", "netMode", qint64(2));
        range("network mode wifi", R"({"network mode":"wifi"})", "netMode", qint64(4));
        range("network mode missing", "{}", "netMode", qint64(5));
        range("network mode Static", R"({"network mode":"Static"})", "netMode", qint64(5));
        range("device type ull top", R"({"device type ull":18446744073709551615})", "devTypeCode",
              quint64(18446744073709551615ULL));
        range("device type ull", R"({"device type ull":1234567890123})", "devTypeCode", quint64(1234567890123ULL));
        // A negative number wraps into the unsigned field, so -1 gives the same value as the
        // largest code in the row "device type ull top".
        range("device type ull -1", R"({"device type ull":-1})", "devTypeCode", quint64(18446744073709551615ULL));
        range("device type ull as text", R"({"device type ull":"5"})", "devTypeCode", quint64(0));
        // The pin counts are one byte wide, so 300 leaves 300 - 256 = 44. In the same way version
        // 258 leaves 2, and the 16-bit port 65536 leaves 0.
        range("input pin count 300", R"({"input pin count":300})", "inputPins", qint64(44));
        range("output pin count", R"({"output pin count":2})", "outputPins", qint64(2));
        range("version 258", R"({"version":258})", "version", qint64(2));
        range("net interface", R"({"net interface":1})", "netInterface", qint64(1));
        range("two way talk", R"({"support two way talk":1})", "twoWayTalk", qint64(1));
        range("rtsp port above 65535", R"({"rtsp port":65536})", "rtspPort", qint64(0));
        range("host name of 40", "{\"host name\":\"" + Repeat('h', 40) + "\"}", "hostName", Repeat('h', 35));
        range("p2p id of 40", "{\"p2p id\":\"" + Repeat('p', 40) + "\"}", "p2pId", Repeat('p', 37));
        range("device id", R"({"device id":-5})", "devNumber", qint64(-5));
        range("analogy channel number", R"({"analogy channel number":4})", "analogNum", qint64(4));
        range("device name as object", R"({"device name":{"x":"y"}})", "devName", QByteArray());
    }
    void keyEdgeCases()
    {
        QFETCH(Decoder, decoder);
        QFETCH(QByteArray, reply);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const std::optional<SearchDevRsp> r = Decode(decoder, reply.constData());
        QVERIFY(r);
        // Checks only the field the row names. That the other fields stay untouched is left to the
        // cases that compare whole records.
        QCOMPARE(Field(*r, field), expected);
    }

    // Texts that give no record, for both decoders.
    void rejections_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // A separate flag is needed because constData() on a null QByteArray returns a pointer to
        // an empty string, not a null pointer. Without it the first two rows would test the same
        // input.
        QTest::addColumn<bool>("null");
        QTest::newRow("null text") << QByteArray() << true;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("cut after the brace") << QByteArray("{") << false;
        QTest::newRow("cut in a member") << QByteArray("{\"wired ip\":\"1.2") << false;
        QTest::newRow("array") << QByteArray("[1,2]") << false;
        // This row, like the array, number and string ones, is well-formed JSON; it is refused
        // because the top level is not an object.
        QTest::newRow("JSON null") << QByteArray("null") << false;
        QTest::newRow("number") << QByteArray("42") << false;
        QTest::newRow("string") << QByteArray("\"wired ip\"") << false;
        QTest::newRow("plain words") << QByteArray("device found") << false;
        // The brackets balance, so the text is refused for its depth and not for its syntax. The
        // decoders have to return no record here rather than run out of stack.
        QTest::newRow("nested too deep") << QByteArray("{\"a\":") + QByteArray(5000, '[') + QByteArray(5000, ']') + "}"
                                         << false;
    }
    void rejections()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, null);
        const char* text = null ? nullptr : reply.constData();
        QVERIFY(!ParseMultiSearchReply(text));
        QVERIFY(!ParseRangeSearchReply(text));
    }

    // Every key of each set with a value of a type no read accepts: the record is the one
    // of an empty object.
    void wrongTypedMembersReadAsMissing_data()
    {
        QTest::addColumn<Decoder>("decoder");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        // Numbers, booleans and texts are left out because some keys accept them; true, for one,
        // reads as 1 in a number field. The five values with 24 multi keys and 27 range keys make
        // 255 rows.
        for (const char* value : {"{}", R"({"v":1})", "[]", "[1,2]", "null"}) {
            for (const char* key : kMultiKeys)
                QTest::addRow("multi %s = %s", key, value) << Decoder::Multi << QByteArray(key) << QByteArray(value);
            for (const char* key : kRangeKeys)
                QTest::addRow("range %s = %s", key, value) << Decoder::Range << QByteArray(key) << QByteArray(value);
        }
    }
    void wrongTypedMembersReadAsMissing()
    {
        QFETCH(Decoder, decoder);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        const QByteArray reply = "{\"" + key + "\":" + value + "}";
        const std::optional<SearchDevRsp> r = Decode(decoder, reply.constData());
        // The record to compare with comes from the same decoder, since the defaults of the two
        // differ in firstLogin.
        const std::optional<SearchDevRsp> empty = Decode(decoder, "{}");
        QVERIFY(r && empty);
        QCOMPARE(Bytes(*r), Bytes(*empty));
    }

    // The native-protocol and ONVIF callbacks get only the 452-byte SDK part: the copy reads
    // exactly those bytes (an over-read of the SDK's record shows under the address checker)
    // and zero-fills the rest.
    void sdkRecordCopy()
    {
        // Allocated at exactly the SDK's size on the heap, so that reading even one byte more
        // leaves the block and the address checker can report it. A full SearchDevRsp here would
        // hide such a read.
        std::unique_ptr<unsigned char[]> sdk(new unsigned char[SEARCH_DEV_RSP_SDK_SIZE]);
        // Because 7 is odd, the values repeat only after 256 bytes, so a copy that starts at the
        // wrong offset or repeats a short block doesn't match.
        for (int i = 0; i < SEARCH_DEV_RSP_SDK_SIZE; ++i)
            sdk[std::size_t(i)] = static_cast<unsigned char>(i * 7 + 1);
        // The pointer's type promises 632 bytes, but only 452 exist behind it. It may be passed
        // on, yet copying the pointed-to record by assignment would read past the block.
        const std::optional<SearchDevRsp> r = CopySdkSearchRecord(reinterpret_cast<const SearchDevRsp*>(sdk.get()));
        QVERIFY(r);
        const QByteArray bytes = Bytes(*r);
        QCOMPARE(bytes.left(SEARCH_DEV_RSP_SDK_SIZE),
                 QByteArray(reinterpret_cast<const char*>(sdk.get()), SEARCH_DEV_RSP_SDK_SIZE));
        // The 180 bytes after the SDK part, which hold devId, devEnc, ipv6Text and analogNum, must
        // be zero, so a record from these callbacks shows empty texts there instead of leftover
        // memory.
        QCOMPARE(bytes.mid(SEARCH_DEV_RSP_SDK_SIZE), QByteArray(632 - SEARCH_DEV_RSP_SDK_SIZE, '\0'));
        QVERIFY(!CopySdkSearchRecord(nullptr)); // the end-of-search mark
    }

    // The decoders run on several SDK threads at once and keep no state between calls.
    void concurrentDecoding()
    {
        // Both expected records are decoded before the threads start, so each result is compared
        // with one made without any concurrency.
        const QByteArray multiExpected = Bytes(*ParseMultiSearchReply(kFullMultiReply));
        const QByteArray rangeExpected = Bytes(*ParseRangeSearchReply(kFullRangeReply));
        // The workers only count, and the check comes after the joins. A QVERIFY inside a worker
        // would return from the lambda alone and leave the test function running.
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread number is captured by value because the loop changes it while earlier
            // threads are still running. The other captures are references to locals that outlive
            // the threads, thanks to the joins below.
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    // Threads 0 and 2 start with the multi decoder, 1 and 3 with the range
                    // decoder, and each alternates from there. Both decoders can therefore run at
                    // the same moment, and a buffer shared between them would mix the two replies.
                    const bool multi = (i + t) % 2 == 0;
                    const std::optional<SearchDevRsp> r =
                        multi ? ParseMultiSearchReply(kFullMultiReply) : ParseRangeSearchReply(kFullRangeReply);
                    if (!r || Bytes(*r) != (multi ? multiExpected : rangeExpected))
                        mismatches.fetch_add(1);
                    // A refused text follows each good one, so a parse error left over from one
                    // call would disturb the next decoding on this or another thread. Getting a
                    // record from it counts as a mismatch too.
                    if (ParseMultiSearchReply("{"))
                        mismatches.fetch_add(1);
                }
            });
        }
        // The joins must come before the counter is read and before the function ends: the threads
        // use its locals, and destroying a std::thread that is still joinable terminates the
        // program.
        for (std::thread& th : threads)
            th.join();
        QCOMPARE(mismatches.load(), 0);
    }
};

// Runs the tests with a QCoreApplication and no GUI, so no display is needed. The .moc include
// after it is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSearchRecord)
#include "tst_searchrecord.moc"
