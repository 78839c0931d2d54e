/*
 * Supplies the fixed texts, file paths and time format that the result checker puts into the
 * upgrade records. Both tables are built once, on first use, and only read afterwards. No workbook
 * is opened or created here: the path functions build strings from a folder and a moment, and the
 * disk is touched only to see whether a rescue name is taken.
 */
#include "upgrade/upgraderecords.h"

#include "device/devicehooks.h"

#include <QFileInfo>

// External linkage comes from the extern declaration in the header; without that include, a const
// array at namespace scope would be local to this file.
const char kUpgradeRecordsSheet[] = "Search Result";

const QMap<int, QString>& GetUpgradeRecordColumns()
{
    // The keys must keep the order in which UpgradeResultChecker::HandEnded fills a row: its
    // eighth value, the queued time, falls under key 7, "Start Time".
    static const QMap<int, QString> columns = {
        {0, QStringLiteral("Mac")},          {1, QStringLiteral("S/N")},
        {2, QStringLiteral("P2P")},          {3, QStringLiteral("Name")},
        {4, QStringLiteral("IP")},           {5, QStringLiteral("Old Version")},
        {6, QStringLiteral("New Version")},  {7, QStringLiteral("Start Time")},
        {8, QStringLiteral("Finished Time")}, {9, QStringLiteral("Result")},
        {10, QStringLiteral("Reason")},
    };
    return columns;
}

QString GetUpgradeFailReasons(int code)
{
    static const QMap<int, QString> reasons = {
        {ReasonNone, QString()},
        {ReasonUnknown, QStringLiteral("Unknown reason.")},
        {ReasonNotFoundInTime, QStringLiteral("Search failed after %1 seconds.")},
        {ReasonSameVersion, QStringLiteral("Unexcepted device version (same as version before upgrate).")},
        {ReasonStoppedHolding, QStringLiteral("Upgrade stopped manually while holding.")},
        {ReasonStoppedSearching, QStringLiteral("Upgrade stopped manually while searching.")},
        {ReasonStoppedRebooting,
         QStringLiteral("Upgrade stopped manually while rebooting, result is not corrected yet.")},
        {ReasonLoginFailed, QStringLiteral("Login failed.")},
        // The comma is the full-width one (U+FF0C).
        {ReasonUploadDisconnected,
         QString::fromUtf8("Upload disconnected\xEF\xBC\x8Cmaybe file is incompatible to the device.")},
        {ReasonUploadFailed, QStringLiteral("Upload failed.")},
        {ReasonReadFileFailed, QStringLiteral("Read upgrade file failed.")},
        {ReasonInvalidFile, QStringLiteral("Invalid upgrade file.")},
        {ReasonFileMismatch, QStringLiteral("Upgrade file dose not match with the device.")},
        {ReasonNotToldApart, QStringLiteral("Device could not be told from another device with the same MAC.")},
        {ReasonListedWithoutMac, QStringLiteral("Device listed without MAC, result could not be judged.")},
        {ReasonListedWithoutVersion, QStringLiteral("Device listed without version, result could not be judged.")},
        {ReasonAnsweredWithoutVersion, QStringLiteral("Device answered without version, result could not be judged.")},
        {ReasonUnexpectedVersion, QStringLiteral("Unexpected device version (not the version of the upgrade file).")},
        {ReasonNotActivated, QStringLiteral("Device not activated, set a password first.")},
        {ReasonLookalike, QStringLiteral("Device could not be told from another device answering as it.")},
        // %1: what the device said (UpgradeRefusal::Words).
        {ReasonDeviceRefused, QStringLiteral("Upgrade rejected by device: %1.")},
        {ReasonNoUpgradeToken, QStringLiteral("Device answered without an upgrade token.")},
    };
    // An unlisted code yields the same empty string as ReasonNone. Texts with %1 come back
    // unfilled, so the caller has to put in the seconds or the device's words.
    return reasons.value(code);
}

QString UpgradeRecordsPath(const QString& settingsDir, const QDateTime& now)
{
    // The day is that of `now`, so a call after midnight names the next day's workbook.
    const QString name = QStringLiteral("%1.xlsx").arg(now.toString(QStringLiteral("yyyy-MM-dd")));
    return QStringLiteral("%1/%2/%3").arg(settingsDir, QStringLiteral("./upgrade records"), name);
}

QString UpgradeRecordsRescuePath(const QString& folder, const QDateTime& now)
{
    const QString day = now.toString(QStringLiteral("yyyy-MM-dd"));
    // The time is written with hyphens because Windows file names cannot hold colons.
    const QString stem = QStringLiteral("%1/%2 run %3 (not added to %2.xlsx)")
                             .arg(folder, day, now.toString(QStringLiteral("hh-mm-ss")));
    QString path = stem + QStringLiteral(".xlsx");
    // With the plain name and " 2" both taken, n reaches 3 and " 3" is returned. The name is not
    // reserved: until the file is written, the same arguments give it again.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QStringLiteral("%1 %2.xlsx").arg(stem).arg(n);
    return path;
}

QString UpgradeRecordTime(qint64 secsSinceEpoch)
{
    // Hours run from 00 to 23, as the format has no AM/PM mark. A time of 0 is not left blank: in
    // UTC it reads "1970-01-01 00:00:00".
    return QDateTime::fromSecsSinceEpoch(secsSinceEpoch).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
