#include "search/searchrecord.h"

#include "device/jsonaccess.h"
#include "device/keyexchange.h"

#include <json/reader.h>
#include <json/value.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The reply's top-level object; nothing for a null text, a text that is not JSON, or a
// value of another kind. The reader keeps JsonCpp's default settings, as the wrapper's
// replies are written for them.
std::optional<Json::Value> ReplyObject(const char* text)
{
    if (!text)
        return std::nullopt;
    static const Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    if (!ParseJsonString(builder, std::string(text), &root, &errors) || !root.isObject())
        return std::nullopt;
    return root;
}

// A number member as the low-order bits of its integer value: integers as they are,
// reals cut toward zero, true 1 and false 0. Missing, null, texts, objects, arrays and
// reals beyond 64 bits read as 0.
std::uint64_t NumberBits(const Json::Value& object, const char* key)
{
    const Json::Value& v = jsonread::Member(object, key);
    if (v.isBool())
        return v.asBool() ? 1 : 0;
    std::int64_t i = 0;
    if (jsonread::ReadInt64(v, &i))
        return std::uint64_t(i);
    if (v.isUInt64())
        return v.asUInt64();
    double d = 0;
    if (jsonread::ReadDouble(v, &d)) {
        if (d > -9223372036854775808.0 && d < 0)
            return std::uint64_t(std::int64_t(d));
        if (d >= 0 && d < 18446744073709551616.0)
            return std::uint64_t(d);
    }
    return 0;
}

std::int32_t Int32(const Json::Value& object, const char* key)
{
    return std::int32_t(std::uint32_t(NumberBits(object, key)));
}

std::uint16_t Low16(const Json::Value& object, const char* key)
{
    return std::uint16_t(NumberBits(object, key));
}

std::uint8_t Low8(const Json::Value& object, const char* key)
{
    return std::uint8_t(NumberBits(object, key));
}

// A boolean member: true for true or a nonzero number; false when missing, null or of
// another type.
bool Truth(const Json::Value& object, const char* key)
{
    const Json::Value& v = jsonread::Member(object, key);
    bool b = false;
    if (jsonread::ReadBool(v, &b))
        return b;
    double d = 0;
    if (jsonread::ReadDouble(v, &d))
        return d != 0;
    return false;
}

// A text member's bytes, up to an embedded NUL; empty when missing, null or not a text.
std::string Text(const Json::Value& object, const char* key)
{
    std::string s = jsonread::StringOr(object, key);
    const std::size_t nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    return s;
}

// Stores a text into a field of width bytes: at most width - 1 bytes, the rest zero. A cut
// never splits a UTF-8 character, so the stored text reads back without a broken tail.
void PutText(char* field, std::size_t width, const std::string& text)
{
    std::memset(field, 0, width);
    std::size_t n = text.size();
    if (n > width - 1) {
        n = width - 1;
        // Step back over at most three continuation bytes to the start of the cut character.
        for (int step = 0; step < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++step)
            --n;
        if ((static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n = width - 1; // not UTF-8 after all: plain byte cut
    }
    std::memcpy(field, text.data(), n);
}

template <std::size_t N>
void PutText(char (&field)[N], const Json::Value& object, const char* key)
{
    PutText(field, N, Text(object, key));
}

// One "%d" of a scanf-style read: blanks, an optional sign, decimal digits; the value keeps
// its low-order bits. False when no digit follows.
bool ScanDecimal(const char*& p, std::uint64_t* value)
{
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9')
        return false;
    std::uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = v * 10 + std::uint64_t(*p - '0');
    *value = negative ? std::uint64_t(0) - v : v;
    return true;
}

// The production date text "year-month-day": the fields are set only when all three
// numbers are read.
void PutProductionDate(SearchDevRsp* r, const std::string& text)
{
    if (text.empty())
        return;
    const char* p = text.c_str();
    std::uint64_t year = 0;
    std::uint64_t month = 0;
    std::uint64_t day = 0;
    if (!ScanDecimal(p, &year) || *p++ != '-' || !ScanDecimal(p, &month) || *p++ != '-' || !ScanDecimal(p, &day))
        return;
    r->year = std::uint16_t(year);
    r->month = std::uint8_t(month);
    r->day = std::uint8_t(day);
}

SearchDevRsp ZeroRecord()
{
    SearchDevRsp r;
    std::memset(&r, 0, sizeof r);
    return r;
}

} // namespace

int NetModeFromWord(const std::string& word)
{
    if (word == "static")
        return 2;
    if (word == "dhcp")
        return 0;
    if (word == "pppoe")
        return 1;
    if (word == "3g")
        return 3;
    if (word == "wifi")
        return 4;
    return 5;
}

std::optional<SearchDevRsp> ParseMultiSearchReply(const char* text)
{
    const std::optional<Json::Value> reply = ReplyObject(text);
    if (!reply)
        return std::nullopt;
    const Json::Value& o = *reply;
    SearchDevRsp r = ZeroRecord();
    r.channelNum = Int32(o, "channel num");
    r.sysChannelNum = Int32(o, "sys channel num");
    PutText(r.devName, o, "dev name");
    PutText(r.devType, o, "dev type");
    PutText(r.software, o, "software");
    PutText(r.dns1, o, "wired dns1");
    PutText(r.dns2, o, "wired dns2");
    PutText(r.gateway, o, "wired gateway");
    PutText(r.ip, o, "wired ip");
    // Not activated unless the reply says it is.
    r.firstLogin = Truth(o, "activated") ? 0 : 1;
    PutText(r.mac, o, "mac");
    PutText(r.manufacture, o, "manufacture");
    r.mediaPort = Int32(o, "media port");
    PutText(r.mask, o, "wired mask");
    r.netMode = NetModeFromWord(Text(o, "dhcp"));
    PutText(r.p2pId, o, "p2pid");
    r.rtspPort = Low16(o, "rtsp port");
    r.webPort = Int32(o, "web port");
    PutText(r.devEnc, o, "dev enc");
    PutText(r.devId, o, "dev id");
    PutText(r.serialNumber, o, "serial number");
    PutProductionDate(&r, Text(o, "dev data"));
    r.analogNum = Int32(o, "analog num");
    PutText(r.ipv6Text, o, "ipv6");
    return r;
}

std::optional<SearchDevRsp> ParseRangeSearchReply(const char* text)
{
    const std::optional<Json::Value> reply = ReplyObject(text);
    if (!reply)
        return std::nullopt;
    const Json::Value& o = *reply;
    SearchDevRsp r = ZeroRecord();
    r.sysChannelNum = Int32(o, "sys_channel_num");
    r.channelNum = Int32(o, "channel number");
    r.devNumber = Int32(o, "device id");
    PutText(r.devName, o, "device name");
    PutText(r.devType, o, "device type");
    r.devTypeCode = NumberBits(o, "device type ull");
    PutText(r.software, o, "device version");
    PutText(r.dns1, o, "dns1");
    PutText(r.dns2, o, "dns2");
    PutText(r.gateway, o, "gateway");
    PutText(r.hostName, o, "host name");
    r.inputPins = Low8(o, "input pin count");
    PutText(r.ip, o, "ip");
    r.firstLogin = Low8(o, "is first login");
    PutText(r.mac, o, "mac addr");
    PutText(r.manufacture, o, "manufacture");
    r.mediaPort = Int32(o, "media port");
    r.netInterface = Low8(o, "net interface");
    PutText(r.mask, o, "netmask");
    r.netMode = NetModeFromWord(Text(o, "network mode"));
    r.outputPins = Low8(o, "output pin count");
    PutText(r.p2pId, o, "p2p id");
    r.rtspPort = Low16(o, "rtsp port");
    r.twoWayTalk = Low8(o, "support two way talk");
    r.version = Low8(o, "version");
    r.webPort = Int32(o, "web port");
    r.analogNum = Int32(o, "analogy channel number");
    return r;
}

std::optional<SearchDevRsp> CopySdkSearchRecord(const SearchDevRsp* sdkRecord)
{
    if (!sdkRecord)
        return std::nullopt;
    SearchDevRsp r = ZeroRecord();
    std::memcpy(&r, sdkRecord, SEARCH_DEV_RSP_SDK_SIZE);
    return r;
}
