/*
 * Decides whether a date, time, zone, stream or OSD setting fits a device, and converts zones
 * between text, minutes and native index. Limits that differ by device come in as its caps, while
 * the zone table, bitrate lists and codec names are fixed here. Nothing but constant tables is
 * kept between calls, so no order of calls is needed. The checks only answer yes or no on a whole
 * proposed set; storing it is left to the caller.
 */
#include "settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace devsim {

bool Contains(const std::vector<std::string>& list, const std::string& word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool ValidDate(const ClockCaps& caps, int year, int month, int day)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked here because it indexes the table below.
    if (year < caps.minYear || year > caps.maxYear || month < 1 || month > 12 || day < 1)
        return false;
    // 2000 and 2024 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool ValidTime(int hour, int minute, int second)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

std::optional<int> ZoneMinutes(const ClockCaps& caps, const std::string& text)
{
    // "GMT", a sign, one or two digits of hours, ":", two digits of minutes; nothing else.
    if (text.size() < 8 || text.size() > 9 || text.compare(0, 3, "GMT") != 0 || (text[3] != '+' && text[3] != '-'))
        return std::nullopt;
    const std::string rest = text.substr(4);
    const size_t colon = rest.find(':');
    // One or two hour digits before the colon, and exactly three characters from it on: the colon
    // and two digits.
    if (colon == std::string::npos || colon < 1 || colon > 2 || rest.size() - colon != 3)
        return std::nullopt;
    for (size_t i = 0; i < rest.size(); ++i)
        if (i != colon && (rest[i] < '0' || rest[i] > '9'))
            return std::nullopt;
    // The sign covers hours and minutes together: "GMT-3:30" gives -(3 * 60 + 30) = -210.
    const int minutes = (text[3] == '-' ? -1 : 1) * (std::atoi(rest.substr(0, colon).c_str()) * 60 +
                                                     std::atoi(rest.substr(colon + 1).c_str()));
    if (std::find(caps.zoneMinutes.begin(), caps.zoneMinutes.end(), minutes) == caps.zoneMinutes.end())
        return std::nullopt;
    return minutes;
}

std::string ZoneText(int minutes)
{
    char buf[16];
    // The sign is written apart from the hours so that -30 gives "GMT-0:30" and does not lose its
    // minus.
    std::snprintf(buf, sizeof buf, "GMT%c%d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60, std::abs(minutes) % 60);
    return buf;
}

namespace {
// The position is the native index, so the order must stay: 0 minutes is at 14, 345 (5:45) at 23.
const int kNativeZones[kNativeZoneCount] = {-720, -660, -600, -540, -480, -420, -360, -300, -270, -240, -210, -180,
                                            -120, -60,  0,    60,   120,  180,  210,  240,  270,  300,  330,  345,
                                            360,  390,  420,  480,  540,  570,  600,  660,  720,  780};
} // namespace

// An index outside the table takes the nearest end: -1 gives -720, 40 gives 780.
int NativeZoneMinutes(int index) { return kNativeZones[std::clamp(index, 0, kNativeZoneCount - 1)]; }

std::optional<int> NativeZoneIndex(int minutes)
{
    for (int i = 0; i < kNativeZoneCount; ++i)
        if (kNativeZones[i] == minutes)
            return i;
    return std::nullopt;
}

const std::vector<int>& PredefinedBitrates(int stream)
{
    // Looked up by index, so not to be sorted: 3072 stands at 28, after 12288.
    static const std::vector<int> main{32,   48,   64,   80,   96,   128,  160,  192,  224,   256,
                                       320,  384,  448,  512,  640,  768,  896,  1024, 1280,  1536,
                                       1792, 2048, 4096, 5120, 6144, 8192, 10240, 12288, 3072, 16384};
    static const std::vector<int> other{8,   16,  24,  32,  48,  64,   80,   96,   128,  160,  192,  224,
                                        256, 320, 384, 448, 512, 768, 1024, 1536, 2048, 3072, 4096, 5120};
    return stream == 0 ? main : other;
}

const std::vector<std::string>& CodecNames()
{
    static const std::vector<std::string> names{"H264", "H265", "MJPEG", "H264+", "H265+"};
    return names;
}

bool StreamFits(const StreamCaps& caps, int stream, const StreamConfig& c)
{
    if (!Contains(caps.resolutions, c.resolution) || c.fps < 1 || c.fps > caps.maxFps || !Contains(caps.codecs, c.codec))
        return false;
    if (c.bitrateMode == "UserDefined")
        return c.customBitrate >= caps.minBitrate && c.customBitrate <= caps.maxBitrate;
    if (c.bitrateMode != "Predefined")
        return false;
    const auto& list = PredefinedBitrates(stream);
    // The custom bitrate is not in use in this mode but still bounded; 0 is accepted even below
    // minBitrate.
    return std::find(list.begin(), list.end(), c.bitrate) != list.end() && c.customBitrate >= 0 &&
           c.customBitrate <= caps.maxBitrate;
}

bool OsdFits(const OsdCaps& caps, const OsdConfig& o)
{
    // Positions run from 0 to width - 1 and height - 1.
    auto inside = [&](int x, int y) { return x >= 0 && x < caps.width && y >= 0 && y < caps.height; };
    return inside(o.nameX, o.nameY) && inside(o.dateX, o.dateY) && int(o.name.size()) <= caps.maxNameBytes &&
           Contains(caps.dateFormats, o.dateFormat) && (o.timeFormat == 12 || o.timeFormat == 24);
}

} // namespace devsim
