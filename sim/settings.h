#pragma once
// What a device takes as its settings, shared by its HTTP interface and its native protocol:
// a set is checked whole against the device's own capability lists and value ranges, and a set
// that does not fit is refused without changing anything.
#include <optional>
#include <string>
#include <vector>

#include "devsim.h"

namespace devsim {

bool Contains(const std::vector<std::string>& list, const std::string& word);

bool ValidDate(const ClockCaps& caps, int year, int month, int day);
bool ValidTime(int hour, int minute, int second);
// "GMT+8:00", "GMT-3:30": the offset in minutes when it is one of the device's zones.
std::optional<int> ZoneMinutes(const ClockCaps& caps, const std::string& text);
std::string ZoneText(int minutes);
// The native time block's zone table: 34 zones from -12 h (index 0) to +13 h (index 33), with
// the half and three-quarter hours the devices know; UTC is index 14.
constexpr int kNativeZoneCount = 34;
constexpr int kNativeUtcIndex = 14;
int NativeZoneMinutes(int index); // index 0..33
// The index of a zone the table holds; nothing for any other.
std::optional<int> NativeZoneIndex(int minutes);

// The predefined bitrates (kbit/s, by index) of the main stream (0) and of the others.
const std::vector<int>& PredefinedBitrates(int stream);
// The codecs by their native number 0 to 4.
const std::vector<std::string>& CodecNames();

bool StreamFits(const StreamCaps& caps, int stream, const StreamConfig& config);
bool OsdFits(const OsdCaps& caps, const OsdConfig& osd);

} // namespace devsim
