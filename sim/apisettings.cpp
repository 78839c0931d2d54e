// Routes of the settings the HTTP interface reads and writes: the three streams, the OSD of
// the first channel, the date and time. A set is read member by member with the types the device
// writes them in (a number sent as text is refused, not ignored), checked whole against the
// device's capability lists and ranges (settings.h), and applied only when all of it fits.
#include <ctime>
#include <json/json.h>

#include "routes.h"
#include "settings.h"

namespace devsim {

namespace {

// Uses the nesting and member names that StreamSet reads, channel_info.CH1 and below.
Json::Value StreamJson(const StreamConfig& c)
{
    Json::Value ch(Json::objectValue);
    ch["resolution"] = c.resolution;
    ch["fps"] = c.fps;
    ch["video_encode_type"] = c.codec;
    ch["bitrate_mode"] = c.bitrateMode;
    ch["bitrate"] = c.bitrate;
    ch["custom_bitrate"] = c.customBitrate;
    Json::Value data(Json::objectValue);
    data["channel_info"]["CH1"] = ch;
    return data;
}

// The stream as a set would leave it; nothing when a member is of the wrong kind or the whole
// does not fit the stream's capabilities.
std::optional<StreamConfig> StreamAfterSet(const DeviceSetup& setup, int index, const Json::Value& ch)
{
    // Starts from the stored stream, so absent members keep their values and the merged result is
    // judged: a request with only "fps" is checked together with the stored resolution and codec.
    StreamConfig c = setup.streams[index];
    std::string channel = "CH1";
    // The wide number ranges only keep out absurd values; StreamFits, last in the chain, decides
    // against the capabilities of this stream. An absent "chn_index" passes through its preset
    // "CH1".
    if (!ch.isObject() || !json::OptString(ch, "resolution", &c.resolution) ||
        !json::OptInt(ch, "fps", &c.fps, 0, 1000000) || !json::OptString(ch, "video_encode_type", &c.codec) ||
        !json::OptString(ch, "bitrate_mode", &c.bitrateMode) || !json::OptInt(ch, "bitrate", &c.bitrate, 0, 1000000) ||
        !json::OptInt(ch, "custom_bitrate", &c.customBitrate, 0, 1000000) || !json::OptString(ch, "chn_index", &channel) ||
        channel != "CH1" || !StreamFits(setup.streamCaps[index], index, c))
        return std::nullopt;
    return c;
}

// A position {"x", "y"}: present, it must be an object of two whole numbers.
bool OptPos(const Json::Value& object, int* x, int* y)
{
    // Without "pos" both coordinates stay as they are. Negative values pass here, and OsdFits
    // judges the result later.
    if (!json::Has(object, "pos"))
        return true;
    const Json::Value& pos = json::Member(object, "pos");
    return pos.isObject() && json::OptInt(pos, "x", x, -1000000, 1000000) && json::OptInt(pos, "y", y, -1000000, 1000000);
}

// A member that, when present, must be an object.
bool OptObject(const Json::Value& object, const char* key)
{
    return !json::Has(object, key) || json::Member(object, key).isObject();
}

// Writes the shape that OptPos reads.
Json::Value Pos(int x, int y)
{
    Json::Value p(Json::objectValue);
    p["x"] = x;
    p["y"] = y;
    return p;
}

// The device's clock is kept as a distance from the host's, so it runs on between requests. An
// offset of 3600 puts the device one hour ahead.
std::time_t DeviceNow(const DeviceSetup& setup) { return std::time(nullptr) + setup.clock.offsetSeconds; }

// Does the text follow the pattern, 'd' standing for a digit and every other character for
// itself?
bool Digits(const std::string& text, const char* pattern)
{
    const std::string p = pattern;
    // Equal lengths keep text[i] in range and refuse unpadded fields: "01/02/2024" fits
    // "dd/dd/dddd", "1/2/2024" does not.
    if (text.size() != p.size())
        return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != p[i])
            return false;
    return true;
}

// The index is not checked here; it comes from the loop in AddSettingsRoutes and is 0, 1 or 2.
HttpResponse StreamGet(ApiCall& call, int index) { return Success(StreamJson(call.state.setup.streams[index])); }

// The stored stream is replaced only by a complete, accepted one, so a refused request changes
// nothing. A request without a CH1 object is refused too.
HttpResponse StreamSet(ApiCall& call, int index)
{
    auto next = StreamAfterSet(call.state.setup, index, json::Path(call.data, {"channel_info", "CH1"}));
    if (!next)
        return Result("invalid_param");
    call.state.setup.streams[index] = *next;
    return Success();
}

HttpResponse OsdGet(ApiCall& call)
{
    const DeviceSetup& setup = call.state.setup;
    const OsdConfig& o = setup.osd;
    Json::Value ch(Json::objectValue);
    ch["status"] = "Online";
    ch["name"]["show"] = o.nameShown;
    ch["name"]["text"] = o.name;
    ch["name"]["pos"] = Pos(o.nameX, o.nameY);
    ch["datetime"]["show"] = o.dateShown;
    ch["datetime"]["date_format"] = o.dateFormat;
    ch["datetime"]["time_format"] = o.timeFormat;
    ch["datetime"]["pos"] = Pos(o.dateX, o.dateY);
    Json::Value out(Json::objectValue);
    out["channel_max"] = setup.channels;
    out["channel_info"]["CH1"] = ch;
    return Success(out);
}

// All changes go into a copy that is stored at the very end, so a bad member anywhere, even one
// that is not kept, leaves the overlay untouched.
HttpResponse OsdSet(ApiCall& call)
{
    const DeviceSetup& setup = call.state.setup;
    const OsdCaps& caps = setup.osdCaps;
    const Json::Value& ch = json::Path(call.data, {"channel_info", "CH1"});
    OsdConfig o = setup.osd;
    // The members the device keeps.
    if (!ch.isObject() || !OptObject(ch, "name") || !OptObject(ch, "datetime"))
        return Result("invalid_param");
    const Json::Value& name = json::Member(ch, "name");
    const Json::Value& dt = json::Member(ch, "datetime");
    // OsdFits comes last because it needs the merged overlay, stored values and new ones together.
    if (!json::OptString(name, "text", &o.name) || !json::OptBool(name, "show", &o.nameShown) ||
        !OptPos(name, &o.nameX, &o.nameY) || !json::OptBool(dt, "show", &o.dateShown) ||
        !json::OptString(dt, "date_format", &o.dateFormat) || !json::OptInt(dt, "time_format", &o.timeFormat, 0, 100) ||
        !OptPos(dt, &o.dateX, &o.dateY) || !OsdFits(caps, o))
        return Result("invalid_param");
    // The members it checks and does not keep: the overlay's clock, the alarm overlay, the
    // channel's state and count.
    if (json::Has(dt, "time")) {
        // Once "time" is present, all six numbers are required, unlike the optional members around
        // it.
        const Json::Value& t = json::Member(dt, "time");
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
        if (!json::ReadInt(json::Member(t, "year"), &y) || !json::ReadInt(json::Member(t, "month"), &mo) ||
            !json::ReadInt(json::Member(t, "day"), &d) || !json::ReadInt(json::Member(t, "hour"), &h) ||
            !json::ReadInt(json::Member(t, "minute"), &mi) || !json::ReadInt(json::Member(t, "second"), &se) ||
            !ValidDate(setup.clockCaps, y, mo, d) || !ValidTime(h, mi, se))
            return Result("invalid_param");
    }
    // A scratch overlay, so that the alarm's text and position can go through OsdFits as well. The
    // name is cleared to keep a default name from being judged as the alarm's text; the object is
    // then discarded.
    OsdConfig alarm;
    alarm.name.clear();
    bool shown = false;
    std::string status = "Online";
    int channelMax = 1;
    bool copy = false;
    // "channel_max" and "support_copy" sit beside "channel_info" in the data, not inside CH1. The
    // count may be at most the number of channels the device has.
    if (!OptObject(ch, "alarm") || !json::OptString(json::Member(ch, "alarm"), "text", &alarm.name) ||
        !json::OptBool(json::Member(ch, "alarm"), "show", &shown) ||
        !OptPos(json::Member(ch, "alarm"), &alarm.nameX, &alarm.nameY) || !OsdFits(caps, alarm) ||
        !json::OptString(ch, "status", &status) || !json::OptInt(call.data, "channel_max", &channelMax, 1, setup.channels) ||
        !json::OptBool(call.data, "support_copy", &copy))
        return Result("invalid_param");
    call.state.setup.osd = o;
    return Success();
}

// The date is written day first and the time on 24 hours, whatever date_format and time_format
// say; those two are only reported. DateTimeSet parses the same layout.
HttpResponse DateTimeGet(ApiCall& call)
{
    const DeviceSetup& setup = call.state.setup;
    const std::time_t now = DeviceNow(setup);
    std::tm tm{};
    // The offset already yields the device's own wall time, so it is broken down as UTC. Applying
    // the host's time zone would shift it.
    gmtime_r(&now, &tm);
    char date[40], time[40];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    Json::Value out(Json::objectValue);
    out["date"] = date;
    out["time"] = time;
    out["time_zone"] = setup.clock.timeZone;
    out["date_format"] = setup.clock.dateFormat;
    out["time_format"] = setup.clock.timeFormat;
    out["synchronize_computer_time"] = setup.clock.syncComputerTime;
    return Success(out);
}

// Date and time are required; the zone, the formats and the synchronizing switch are optional and
// keep their stored values when absent.
HttpResponse DateTimeSet(ApiCall& call)
{
    DeviceSetup& setup = call.state.setup;
    const Json::Value& data = call.data;
    std::string date, time;
    ClockConfig clock = setup.clock;
    int d = 0, mo = 0, y = 0, h = 0, mi = 0, se = 0;
    // Digits runs before sscanf because %d alone would also take signs, spaces and short fields.
    // ValidDate and ValidTime then check the numbers themselves, which a pattern match leaves
    // open: "99/99/2024" has the right shape.
    if (!json::ReadString(json::Member(data, "date"), &date) || !json::ReadString(json::Member(data, "time"), &time) ||
        !Digits(date, "dd/dd/dddd") || !Digits(time, "dd:dd:dd") ||
        std::sscanf(date.c_str(), "%d/%d/%d", &d, &mo, &y) != 3 || std::sscanf(time.c_str(), "%d:%d:%d", &h, &mi, &se) != 3 ||
        !ValidDate(setup.clockCaps, y, mo, d) || !ValidTime(h, mi, se))
        return Result("invalid_param");
    // The zone and date format are checked even when the request omits them, so the stored values
    // must also be among the capabilities. For time_format the range is only a first filter; 12
    // and 24 alone are accepted.
    if (!json::OptString(data, "time_zone", &clock.timeZone) || !ZoneMinutes(setup.clockCaps, clock.timeZone) ||
        !json::OptString(data, "date_format", &clock.dateFormat) || !Contains(setup.clockCaps.dateFormats, clock.dateFormat) ||
        !json::OptInt(data, "time_format", &clock.timeFormat, 0, 100) || (clock.timeFormat != 12 && clock.timeFormat != 24) ||
        !json::OptBool(data, "synchronize_computer_time", &clock.syncComputerTime))
        return Result("invalid_param");
    // struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    // timegm reads the fields as UTC, the counterpart of gmtime_r in DateTimeGet. If the text
    // means second 4600 while the host is at 1000, the offset is 3600, and DeviceNow adds it back.
    clock.offsetSeconds = int64_t(timegm(&tm)) - int64_t(std::time(nullptr));
    // Can be dereferenced because an unknown zone was refused above.
    const int zone = *ZoneMinutes(setup.clockCaps, clock.timeZone);
    if (const auto index = NativeZoneIndex(zone))
        clock.timeZoneIndex = *index; // the native block's index of the same zone
    setup.clock = clock;
    return Success();
}

} // namespace

void AddSettingsRoutes(RouteTable& t)
{
    // The order must match setup.streams, since the position in this list is the index the
    // handlers use.
    const char* streams[] = {"MainStream", "SubStream", "MobileStream"};
    for (int i = 0; i < 3; ++i) {
        const std::string base = std::string("/API/StreamConfig/") + streams[i];
        // The handlers outlive the loop, so i is captured by value. For i = 1 the two paths are
        // /API/StreamConfig/SubStream/Get and /API/StreamConfig/SubStream/Set.
        t.Add({"POST", base + "/Get", Access::Session, [i](ApiCall& c) { return StreamGet(c, i); }});
        t.Add({"POST", base + "/Set", Access::Session, [i](ApiCall& c) { return StreamSet(c, i); }});
    }
    t.Add({"POST", "/API/ChannelConfig/OSD/Get", Access::Session, OsdGet});
    t.Add({"POST", "/API/ChannelConfig/OSD/Set", Access::Session, OsdSet});
    t.Add({"POST", "/API/SystemConfig/DateTime/Get", Access::Session, DateTimeGet});
    t.Add({"POST", "/API/SystemConfig/DateTime/Set", Access::Session, DateTimeSet});
}

} // namespace devsim
