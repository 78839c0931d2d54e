#pragma once
// Setting a device's date, time and time zone from the computer's: the request body and the
// native time block, built apart from the sending so that their exact form can be checked.

#include "device/deviceinfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct TQTimeConfigBlock;

// The UTC offset of the date and time's zone at that moment (daylight saving included), in
// seconds; 0 when the zone is not valid.
int UtcOffsetSeconds(const QDateTime& time);
// The entry of the device's zone table nearest to an offset; a tie keeps the earlier entry.
int TimeZoneIndex(const TimeZoneTable& zones, int offsetSeconds);
// The zone as the HTTP interface writes it: "GMT", the sign, the hours, ":" and two digits
// of minutes ("GMT+8:00", "GMT-3:00", "GMT+5:30"); "GMT+0:00" for a zone that is not valid.
QString TimeZoneText(const QDateTime& time);
// The body of "/API/SystemConfig/DateTime/Set": compact, keys in ascending order.
QByteArray BuildDateTimeBody(const QDateTime& time);
// The date, time and zone index into a time block the device sent, marked to be applied.
void WriteTimeBlock(const QDateTime& time, int zoneIndex, TQTimeConfigBlock* block);
