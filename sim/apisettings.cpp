// Routes of the settings the HTTP interface reads and writes: the three streams, the OSD of
// the first channel, the date and time.
#include <ctime>
#include <json/json.h>

#include "routes.h"

namespace devsim {

namespace {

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

bool ApplyStream(StreamConfig& c, const Json::Value& ch)
{
    if (!ch.isObject())
        return false;
    json::ReadString(json::Member(ch, "resolution"), &c.resolution);
    json::ReadInt(json::Member(ch, "fps"), &c.fps);
    json::ReadString(json::Member(ch, "video_encode_type"), &c.codec);
    json::ReadString(json::Member(ch, "bitrate_mode"), &c.bitrateMode);
    json::ReadInt(json::Member(ch, "bitrate"), &c.bitrate);
    json::ReadInt(json::Member(ch, "custom_bitrate"), &c.customBitrate);
    return true;
}

Json::Value Pos(int x, int y)
{
    Json::Value p(Json::objectValue);
    p["x"] = x;
    p["y"] = y;
    return p;
}

std::time_t DeviceNow(const DeviceSetup& setup) { return std::time(nullptr) + setup.clock.offsetSeconds; }

HttpResponse StreamGet(ApiCall& call, int index) { return Success(StreamJson(call.state.setup.streams[index])); }

HttpResponse StreamSet(ApiCall& call, int index)
{
    if (!ApplyStream(call.state.setup.streams[index], json::Path(call.data, {"channel_info", "CH1"})))
        return Result("invalid_param");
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

HttpResponse OsdSet(ApiCall& call)
{
    const Json::Value& ch = json::Path(call.data, {"channel_info", "CH1"});
    if (!ch.isObject())
        return Result("invalid_param");
    OsdConfig& o = call.state.setup.osd;
    const Json::Value& name = json::Member(ch, "name");
    json::ReadString(json::Member(name, "text"), &o.name);
    json::ReadBool(json::Member(name, "show"), &o.nameShown);
    json::ReadInt(json::Path(name, {"pos", "x"}), &o.nameX);
    json::ReadInt(json::Path(name, {"pos", "y"}), &o.nameY);
    const Json::Value& dt = json::Member(ch, "datetime");
    json::ReadInt(json::Path(dt, {"pos", "x"}), &o.dateX);
    json::ReadInt(json::Path(dt, {"pos", "y"}), &o.dateY);
    json::ReadString(json::Member(dt, "date_format"), &o.dateFormat);
    json::ReadInt(json::Member(dt, "time_format"), &o.timeFormat);
    return Success();
}

HttpResponse DateTimeGet(ApiCall& call)
{
    const DeviceSetup& setup = call.state.setup;
    const std::time_t now = DeviceNow(setup);
    std::tm tm{};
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

HttpResponse DateTimeSet(ApiCall& call)
{
    DeviceSetup& setup = call.state.setup;
    const Json::Value& data = call.data;
    int d = 0, mo = 0, y = 0, h = 0, mi = 0, se = 0;
    if (std::sscanf(Text(data, "date").c_str(), "%d/%d/%d", &d, &mo, &y) != 3 ||
        std::sscanf(Text(data, "time").c_str(), "%d:%d:%d", &h, &mi, &se) != 3 || mo < 1 || mo > 12 || d < 1 ||
        d > 31 || h > 23 || mi > 59 || se > 60)
        return Result("invalid_param");
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    setup.clock.offsetSeconds = int64_t(timegm(&tm)) - int64_t(std::time(nullptr));
    json::ReadString(json::Member(data, "time_zone"), &setup.clock.timeZone);
    json::ReadString(json::Member(data, "date_format"), &setup.clock.dateFormat);
    json::ReadInt(json::Member(data, "time_format"), &setup.clock.timeFormat);
    json::ReadBool(json::Member(data, "synchronize_computer_time"), &setup.clock.syncComputerTime);
    return Success();
}

} // namespace

void AddSettingsRoutes(RouteTable& t)
{
    const char* streams[] = {"MainStream", "SubStream", "MobileStream"};
    for (int i = 0; i < 3; ++i) {
        const std::string base = std::string("/API/StreamConfig/") + streams[i];
        t.Add({"POST", base + "/Get", Access::Session, [i](ApiCall& c) { return StreamGet(c, i); }});
        t.Add({"POST", base + "/Set", Access::Session, [i](ApiCall& c) { return StreamSet(c, i); }});
    }
    t.Add({"POST", "/API/ChannelConfig/OSD/Get", Access::Session, OsdGet});
    t.Add({"POST", "/API/ChannelConfig/OSD/Set", Access::Session, OsdSet});
    t.Add({"POST", "/API/SystemConfig/DateTime/Get", Access::Session, DateTimeGet});
    t.Add({"POST", "/API/SystemConfig/DateTime/Set", Access::Session, DateTimeSet});
}

} // namespace devsim
