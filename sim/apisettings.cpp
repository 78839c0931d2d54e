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
    if (ch["resolution"].isString())
        c.resolution = ch["resolution"].asString();
    if (ch["fps"].isInt())
        c.fps = ch["fps"].asInt();
    if (ch["video_encode_type"].isString())
        c.codec = ch["video_encode_type"].asString();
    if (ch["bitrate_mode"].isString())
        c.bitrateMode = ch["bitrate_mode"].asString();
    if (ch["bitrate"].isInt())
        c.bitrate = ch["bitrate"].asInt();
    if (ch["custom_bitrate"].isInt())
        c.customBitrate = ch["custom_bitrate"].asInt();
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
    if (!ApplyStream(call.state.setup.streams[index], call.data["channel_info"]["CH1"]))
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
    const Json::Value& ch = call.data["channel_info"]["CH1"];
    if (!ch.isObject())
        return Result("invalid_param");
    OsdConfig& o = call.state.setup.osd;
    const Json::Value& name = ch["name"];
    if (name["text"].isString())
        o.name = name["text"].asString();
    if (name["show"].isBool())
        o.nameShown = name["show"].asBool();
    if (name["pos"]["x"].isInt())
        o.nameX = name["pos"]["x"].asInt();
    if (name["pos"]["y"].isInt())
        o.nameY = name["pos"]["y"].asInt();
    const Json::Value& dt = ch["datetime"];
    if (dt["pos"]["x"].isInt())
        o.dateX = dt["pos"]["x"].asInt();
    if (dt["pos"]["y"].isInt())
        o.dateY = dt["pos"]["y"].asInt();
    if (dt["date_format"].isString())
        o.dateFormat = dt["date_format"].asString();
    if (dt["time_format"].isInt())
        o.timeFormat = dt["time_format"].asInt();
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
    if (data["time_zone"].isString())
        setup.clock.timeZone = data["time_zone"].asString();
    if (data["date_format"].isString())
        setup.clock.dateFormat = data["date_format"].asString();
    if (data["time_format"].isInt())
        setup.clock.timeFormat = data["time_format"].asInt();
    if (data["synchronize_computer_time"].isBool())
        setup.clock.syncComputerTime = data["synchronize_computer_time"].asBool();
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
