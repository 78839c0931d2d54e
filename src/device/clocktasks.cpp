// The device's clock set to the computer's date, time and time zone.

#include "device/clocktasks.h"

#include "core/appsetting.h"
#include "device/channeltasks.h"
#include "device/devicestatus.h"
#include "device/paramblock.h"
#include "device/transportrules.h"

#include "TQNet.h"

#include <QTimeZone>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kTimeCommand = 524;
constexpr int kUtcZoneIndex = 14;
// The block's marks: apply the date and time, apply the zone.
constexpr std::uint16_t kApplyDateTime = 256;
constexpr std::uint8_t kApplyZone = 1;

QString TwoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

bool PostDateTime(const DeviceInfo* d, const QByteArray& path, const QByteArray& body)
{
    QByteArray reply;
    // A delivered request is not enough: the device's reply must report success as well.
    return PostToDevice(*d, path, body, &reply) && ReplySucceeded(reply);
}

int SyncOverHttp(const DeviceInfo* d)
{
    // The Set request goes out only after a successful Get; the settings Get returns are not used,
    // only its outcome.
    if (!PostDateTime(d, "/API/SystemConfig/DateTime/Get", QByteArray()))
        return Status::Failed;
    return PostDateTime(d, "/API/SystemConfig/DateTime/Set", BuildDateTimeBody(d->dateTime)) ? Status::Succeeded
                                                                                               : Status::Failed;
}

int SyncOverNative(const DeviceInfo* d)
{
    // One loaded copy serves the check, the query and the set, so all three use the same session.
    const NativeSession session = d->nativeSession.load();
    if (!session.IsOpen())
        return Status::Failed;
    TQTimeConfigBlock block;
    const TQParamQueryExRequest query = BlockQuery(kTimeCommand, &block);
    // The block is filled from the device first, so fields that WriteTimeBlock leaves alone go
    // back with the device's own values.
    if (NativeLibrary::QueryParamEx(session, &query) == 0)
        return Status::Failed;
    WriteTimeBlock(d->dateTime, TimeZoneIndex(d->timeZones, UtcOffsetSeconds(d->dateTime)), &block);
    // Zeroed, so members not set below are sent as zero.
    TQParamSetRequest set{};
    set.command = kTimeCommand;
    set.block = &block;
    return NativeLibrary::SetParam(session, &set) != 0 ? Status::Succeeded : Status::Failed;
}

} // namespace

int UtcOffsetSeconds(const QDateTime& time) { return time.isValid() ? time.offsetFromUtc() : 0; }

int TimeZoneIndex(const TimeZoneTable& zones, int offsetSeconds)
{
    const double hours = offsetSeconds / 3600.0;
    // Larger than any gap between real UTC offsets, so the first entry replaces it; an empty table
    // leaves kUtcZoneIndex as the result.
    double best = 999;
    int index = kUtcZoneIndex;
    for (const TimeZoneEntry& z : zones) {
        // Compared as fractional hours, so half-hour zones count: 19800 s is 5.5, which is 0.5
        // from an entry of 5.
        const double difference = std::fabs(hours - double(z.utcOffsetHours));
        if (difference < best) {
            best = difference;
            index = z.index;
        }
    }
    return index;
}

QString TimeZoneText(const QDateTime& time)
{
    const int offset = time.isValid() && time.timeZone().isValid() ? time.offsetFromUtc() : 0;
    // The sign is written separately, so the division works on the absolute value: -12600 s gives
    // 210 minutes, then "GMT-3:30".
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("GMT%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60)
        .arg(TwoDigits(minutes % 60));
}

QByteArray BuildDateTimeBody(const QDateTime& time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    Json::Value data(Json::objectValue);
    // Day first, to agree with "date_format" below: 5 March 2024 becomes "05/03/2024".
    data["date"] = QStringLiteral("%1/%2/%3").arg(TwoDigits(date.day()), TwoDigits(date.month())).arg(date.year()).toStdString();
    data["time"] = QStringLiteral("%1:%2:%3")
                       .arg(TwoDigits(clock.hour()), TwoDigits(clock.minute()), TwoDigits(clock.second()))
                       .toStdString();
    data["synchronize_computer_time"] = true;
    data["date_format"] = "DD/MM/YYYY";
    data["time_format"] = 24;
    data["time_zone"] = TimeZoneText(time).toStdString();
    Json::Value body(Json::objectValue);
    body["data"] = data;
    body["version"] = "1.0";
    return CompactJson(body);
}

void WriteTimeBlock(const QDateTime& time, int zoneIndex, TQTimeConfigBlock* block)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    // The block counts years from 2000: 2024 is stored as 24.
    block->year = std::uint16_t(date.year() - 2000);
    block->month = std::uint8_t(date.month());
    block->day = std::uint8_t(date.day());
    block->hour = std::uint8_t(clock.hour());
    block->minute = std::uint8_t(clock.minute());
    block->second = std::uint8_t(clock.second());
    // Without these two marks the block would carry the new values but not ask for them to be
    // applied.
    block->timeFlags = kApplyDateTime;
    block->zoneApply = kApplyZone;
    block->timeZoneIndex = std::uint8_t(zoneIndex);
}

// Sends d->dateTime as it was stored beforehand; the clock is not read here. The state is set
// before Report, and Disconnect comes last, after success and failure alike.
void DeviceInfo::SyncDateTimeTask(DeviceInfo* d)
{
    if (!d)
        return;
    const bool http = CurrentTasksUseHttp();
    d->SetState(http ? SyncOverHttp(d) : SyncOverNative(d));
    d->Report(false);
    d->Disconnect();
}
