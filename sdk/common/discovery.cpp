/*
 * Translates between discovery datagrams, the Probe and DeviceAnnouncement structs, and the forms
 * handed to library callers. The encoders write compact JSON; the decoders accept a datagram only
 * if it is an object with the right "tq" word, and read the remaining members leniently, so one
 * bad member does not discard a device. A decoded announcement can then go to FillSearchRecord for
 * the binary record or to one of the two reply functions for JSON. No sockets are used and no
 * state is kept here.
 */
#include "discovery.h"

#include <cctype>
#include <cstring>
#include <json/json.h>
#include <memory>

#include "netpolicy.h"
#include "safejson.h"

namespace tqsdk {
namespace {

std::string Write(const Json::Value& v)
{
    // An empty indentation makes JsonCpp write the whole object on one line, without padding,
    // which keeps the datagram small.
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// Announcements and probes come from anyone on the network: nothing here trusts their shape.
std::string Text(const Json::Value& o, const char* key) { return json::StringOr(o, key); }

// A number member that fits an int32; anything else reads as 0.
int32_t Int32(const Json::Value& o, const char* key) { return json::IntOr(o, key, 0); }

// Decimal digits only (no sign, no blanks), at most maxValue; advances p past them.
bool Digits(const char*& p, unsigned maxValue, unsigned* out)
{
    // The limit is tested after every digit, so a long run of digits is refused before v can
    // overflow. On failure *out is not written, but p may already have moved.
    unsigned v = 0;
    const char* start = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + unsigned(*p - '0');
        if (v > maxValue)
            return false;
    }
    if (p == start)
        return false;
    *out = v;
    return true;
}

// "Y-M-D" with a real month and day; false for anything else.
bool ParseDate(const std::string& text, unsigned* year, unsigned* month, unsigned* day)
{
    const char* p = text.c_str();
    // Each part runs only if the one before it matched, so p never reads beyond the terminator.
    // "2024-5-17" gives 2024, 5 and 17; "2024-0-17" fails on the month and "2024-5-17x" on the
    // last test. Parts read before a failure stay in the outputs, so they count only when the
    // result is true.
    return Digits(p, 9999, year) && *p++ == '-' && Digits(p, 12, month) && *month >= 1 && *p++ == '-' &&
           Digits(p, 31, day) && *day >= 1 && *p == '\0';
}

// Eight full groups "x:x:x:x:x:x:x:x" of one to four hex digits into 16 network-order bytes.
bool ParseIpv6Groups(const std::string& text, uint8_t* bytes)
{
    // Only the full form is taken: "fe80:0:0:0:0:0:0:1" becomes fe 80, twelve zero bytes, then 00
    // 01. The "::" shorthand fails because its empty group has no digits.
    size_t pos = 0;
    for (int g = 0; g < 8; ++g) {
        if (g > 0) {
            if (pos >= text.size() || text[pos] != ':')
                return false;
            ++pos;
        }
        unsigned v = 0;
        int digits = 0;
        // Stops after four digits so that v fits 16 bits. A fifth digit is left unread and then
        // fails the test for ':' or, in the last group, the test for the end of the text. The |
        // 0x20 folds 'A' to 'F' onto lower case.
        for (; pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos])) && digits < 4; ++pos, ++digits)
            v = v * 16 + unsigned(std::isdigit(static_cast<unsigned char>(text[pos])) ? text[pos] - '0'
                                                                                       : (text[pos] | 0x20) - 'a' + 10);
        if (digits == 0)
            return false;
        bytes[2 * g] = uint8_t(v >> 8);
        bytes[2 * g + 1] = uint8_t(v);
    }
    return pos == text.size();
}

// Fills a fixed-width field. Longer text is cut to width - 1 bytes so that the last byte stays
// zero: in a 16-byte field at most 15 are copied. The cut counts bytes, not characters. The width
// must be at least 1, or the subtraction wraps.
void CopyText(char* field, size_t width, const std::string& text)
{
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

} // namespace

// The comparison is exact and case-sensitive, so "DHCP" and an empty word both give 5.
int NetModeNumber(const std::string& w)
{
    if (w == "static")
        return 2;
    if (w == "dhcp")
        return 0;
    if (w == "pppoe")
        return 1;
    if (w == "3g")
        return 3;
    if (w == "wifi")
        return 4;
    return 5;
}

std::string EncodeProbe(const Probe& p)
{
    Json::Value v(Json::objectValue);
    v["tq"] = "probe";
    v["id"] = Json::UInt(p.id);
    v["kind"] = p.kind;
    v["delay"] = p.delayMs;
    v["must_understand"] = p.mustUnderstand;
    Json::Value list(Json::arrayValue);
    for (const auto& m : p.manufactures)
        list.append(m);
    v["manufactures"] = list;
    // The member is left out when there are no targets, whereas "manufactures" is always written,
    // even as an empty array.
    if (!p.targets.empty()) {
        Json::Value targets(Json::arrayValue);
        for (const auto& t : p.targets)
            targets.append(t);
        v["targets"] = targets;
    }
    return Write(v);
}

std::optional<Probe> DecodeProbe(const char* data, size_t size)
{
    Json::Value v;
    // Only these two conditions reject a datagram. Anything else that is missing or of the wrong
    // type falls back to a default.
    if (!json::ParseObject(data, size, &v) || !json::TextIs(v, "tq", "probe"))
        return std::nullopt;
    Probe p;
    p.id = json::UIntOr(v, "id", 0);
    p.kind = Int32(v, "kind");
    p.delayMs = Int32(v, "delay");
    p.mustUnderstand = json::BoolOr(v, "must_understand", false);
    const Json::Value& list = json::Member(v, "manufactures");
    // The array test sits in the loop condition, so a member of another type simply yields no
    // entries. Elements that ReadString refuses are skipped rather than failing the probe.
    for (int i = 0; list.isArray() && i < int(list.size()); ++i) {
        std::string m;
        if (json::ReadString(json::Element(list, i), &m))
            p.manufactures.push_back(m);
    }
    const Json::Value& targets = json::Member(v, "targets");
    for (int i = 0; targets.isArray() && i < int(targets.size()); ++i) {
        std::string t;
        // Empty names are dropped here, unlike in the manufacturer list.
        if (json::ReadString(json::Element(targets, i), &t) && !t.empty())
            p.targets.push_back(t);
    }
    return p;
}

// The keys must match those read in DecodeAnnouncement, so a field added here has to be added
// there as well. probeId goes outside the "device" object and lets the searcher match an answer to
// its probe.
std::string EncodeAnnouncement(uint32_t probeId, const DeviceAnnouncement& d)
{
    Json::Value o(Json::objectValue);
    o["ip"] = d.ip;
    o["mask"] = d.mask;
    o["gateway"] = d.gateway;
    o["dns1"] = d.dns1;
    o["dns2"] = d.dns2;
    o["mac"] = d.mac;
    o["net_mode"] = d.netMode;
    o["media_port"] = d.mediaPort;
    o["web_port"] = d.webPort;
    o["rtsp_port"] = d.rtspPort;
    o["host_name"] = d.hostName;
    o["name"] = d.name;
    o["model"] = d.model;
    o["software"] = d.software;
    o["manufacture"] = d.manufacture;
    o["serial"] = d.serial;
    o["p2p_id"] = d.p2pId;
    o["dev_id"] = d.devId;
    o["dev_enc"] = d.devEnc;
    o["ipv6"] = d.ipv6;
    o["ex_key"] = d.exKey;
    // The cast selects JsonCpp's 64-bit unsigned constructor, so the full type code is kept.
    o["type_code"] = Json::UInt64(d.typeCode);
    o["production_date"] = d.productionDate;
    o["activated"] = d.activated;
    o["channels"] = d.channels;
    o["sys_channels"] = d.sysChannels;
    o["analog_channels"] = d.analogChannels;
    o["device_number"] = d.deviceNumber;
    o["net_set_tag"] = d.netSetTag;
    o["input_pins"] = d.inputPins;
    o["output_pins"] = d.outputPins;
    o["two_way_talk"] = d.twoWayTalk;
    o["net_interface"] = d.netInterface;
    o["version"] = d.version;
    Json::Value v(Json::objectValue);
    v["tq"] = "announce";
    v["id"] = Json::UInt(probeId);
    v["device"] = o;
    return Write(v);
}

std::optional<std::pair<uint32_t, DeviceAnnouncement>> DecodeAnnouncement(const char* data, size_t size)
{
    Json::Value v;
    if (!json::ParseObject(data, size, &v) || !json::TextIs(v, "tq", "announce"))
        return std::nullopt;
    const Json::Value& o = json::Member(v, "device");
    // An announcement without a device object is refused, since every field below is read from it.
    if (!o.isObject())
        return std::nullopt;
    DeviceAnnouncement d;
    d.ip = Text(o, "ip");
    d.mask = Text(o, "mask");
    d.gateway = Text(o, "gateway");
    d.dns1 = Text(o, "dns1");
    d.dns2 = Text(o, "dns2");
    d.mac = Text(o, "mac");
    d.netMode = Text(o, "net_mode");
    d.mediaPort = Int32(o, "media_port");
    d.webPort = Int32(o, "web_port");
    d.rtspPort = Int32(o, "rtsp_port");
    d.hostName = Text(o, "host_name");
    d.name = Text(o, "name");
    d.model = Text(o, "model");
    d.software = Text(o, "software");
    d.manufacture = Text(o, "manufacture");
    d.serial = Text(o, "serial");
    d.p2pId = Text(o, "p2p_id");
    d.devId = Text(o, "dev_id");
    d.devEnc = Text(o, "dev_enc");
    d.ipv6 = Text(o, "ipv6");
    d.exKey = Text(o, "ex_key");
    d.typeCode = json::UInt64Or(o, "type_code", 0);
    d.productionDate = Text(o, "production_date");
    // A device that does not say whether it is activated is read as not activated, although the
    // struct itself starts out as true. FillSearchRecord then reports firstLogin as 1.
    d.activated = json::BoolOr(o, "activated", false);
    d.channels = Int32(o, "channels");
    d.sysChannels = Int32(o, "sys_channels");
    d.analogChannels = Int32(o, "analog_channels");
    d.deviceNumber = Int32(o, "device_number");
    d.netSetTag = Int32(o, "net_set_tag");
    d.inputPins = Int32(o, "input_pins");
    d.outputPins = Int32(o, "output_pins");
    d.twoWayTalk = Int32(o, "two_way_talk");
    d.netInterface = Int32(o, "net_interface");
    d.version = Int32(o, "version");
    // The id belongs to the outer object, not to "device"; an announcement without one is still
    // accepted, with id 0.
    return std::make_pair(json::UIntOr(v, "id", 0), d);
}

void FillSearchRecord(const DeviceAnnouncement& d, SearchDevRsp* r)
{
    // Clearing the record first gives everything that is not set below, such as an unreadable date
    // or IPv6 address, a value of zero instead of old memory.
    std::memset(r, 0, sizeof *r);
    CopyText(r->ip, sizeof r->ip, d.ip);
    CopyText(r->hostName, sizeof r->hostName, d.hostName);
    CopyText(r->mask, sizeof r->mask, d.mask);
    CopyText(r->gateway, sizeof r->gateway, d.gateway);
    CopyText(r->dns1, sizeof r->dns1, d.dns1);
    CopyText(r->dns2, sizeof r->dns2, d.dns2);
    r->mediaPort = d.mediaPort;
    r->webPort = d.webPort;
    r->netMode = NetModeNumber(d.netMode);
    CopyText(r->devType, sizeof r->devType, d.model);
    // Copied as bytes at the member's offset, which works whatever alignment the 64-bit member has
    // in the record.
    std::memcpy(reinterpret_cast<char*>(r) + offsetof(SearchDevRsp, devTypeCode), &d.typeCode, sizeof d.typeCode);
    CopyText(r->software, sizeof r->software, d.software);
    r->devNumber = d.deviceNumber;
    CopyText(r->devName, sizeof r->devName, d.name);
    CopyText(r->mac, sizeof r->mac, d.mac);
    r->netSetTag = d.netSetTag;
    r->channelNum = d.channels;
    // The record's narrow fields keep only the low bits of the int32 values; a version of 300
    // would be stored as 44.
    r->version = uint8_t(d.version);
    r->netInterface = uint8_t(d.netInterface);
    CopyText(r->p2pId, sizeof r->p2pId, d.p2pId);
    CopyText(r->manufacture, sizeof r->manufacture, d.manufacture);
    r->rtspPort = uint16_t(d.rtspPort);
    r->sdkAnalogNum = int8_t(d.analogChannels);
    unsigned y = 0, m = 0, day = 0;
    // The date is all or nothing: the three fields are set together or stay 0.
    if (ParseDate(d.productionDate, &y, &m, &day)) {
        r->year = uint16_t(y);
        r->month = uint8_t(m);
        r->day = uint8_t(day);
    }
    r->firstLogin = d.activated ? 0 : 1;
    r->inputPins = uint8_t(d.inputPins);
    r->outputPins = uint8_t(d.outputPins);
    r->twoWayTalk = uint8_t(d.twoWayTalk);
    r->sysChannelNum = d.sysChannels;
    CopyText(r->serialNumber, sizeof r->serialNumber, d.serial);
    // Parsed into a local buffer first, because ParseIpv6Groups may have written some groups
    // before it fails; the record must not receive half an address.
    uint8_t v6[16];
    if (ParseIpv6Groups(d.ipv6, v6))
        std::memcpy(r->ipv6Addr, v6, sizeof v6);
}

// The key names are this reply's own and differ from those of the datagram and of the range
// search, so they cannot be shared. "dhcp" holds the mode word, such as "static", not a flag, and
// "dev data" holds the production date as received, without the check that FillSearchRecord makes.
// JsonCpp sorts members by key, so the order of these lines does not show in the output.
std::string MultiSearchReplyJson(const DeviceAnnouncement& d)
{
    Json::Value o(Json::objectValue);
    o["wired ip"] = d.ip;
    o["wired mask"] = d.mask;
    o["wired gateway"] = d.gateway;
    o["wired dns1"] = d.dns1;
    o["wired dns2"] = d.dns2;
    o["mac"] = d.mac;
    o["dhcp"] = d.netMode;
    o["media port"] = d.mediaPort;
    o["web port"] = d.webPort;
    o["rtsp port"] = d.rtspPort;
    o["dev name"] = d.name;
    o["dev type"] = d.model;
    o["software"] = d.software;
    o["manufacture"] = d.manufacture;
    o["activated"] = d.activated;
    o["p2pid"] = d.p2pId;
    o["dev id"] = d.devId;
    o["dev enc"] = d.devEnc;
    o["serial number"] = d.serial;
    o["dev data"] = d.productionDate;
    o["channel num"] = d.channels;
    o["sys channel num"] = d.sysChannels;
    o["analog num"] = d.analogChannels;
    o["ipv6"] = d.ipv6;
    return Write(o);
}

// Here the activation state is inverted into the number "is first login", where the
// multicast-style reply above has the boolean "activated". "device version" is the software text,
// "version" is the announced number, and "device id" is deviceNumber rather than devId.
std::string RangeSearchReplyJson(const DeviceAnnouncement& d)
{
    Json::Value o(Json::objectValue);
    o["ip"] = d.ip;
    o["netmask"] = d.mask;
    o["gateway"] = d.gateway;
    o["dns1"] = d.dns1;
    o["dns2"] = d.dns2;
    o["mac addr"] = d.mac;
    o["network mode"] = d.netMode;
    o["media port"] = d.mediaPort;
    o["web port"] = d.webPort;
    o["rtsp port"] = d.rtspPort;
    o["host name"] = d.hostName;
    o["device name"] = d.name;
    o["device type"] = d.model;
    o["device type ull"] = Json::UInt64(d.typeCode);
    o["device version"] = d.software;
    o["device id"] = d.deviceNumber;
    o["manufacture"] = d.manufacture;
    o["is first login"] = d.activated ? 0 : 1;
    o["channel number"] = d.channels;
    o["sys_channel_num"] = d.sysChannels;
    o["analogy channel number"] = d.analogChannels;
    o["input pin count"] = d.inputPins;
    o["output pin count"] = d.outputPins;
    o["support two way talk"] = d.twoWayTalk;
    o["net interface"] = d.netInterface;
    o["p2p id"] = d.p2pId;
    o["version"] = d.version;
    return Write(o);
}

} // namespace tqsdk
