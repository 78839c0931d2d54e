#pragma once
// The upgrade records: the column table and the failure reason texts of the day's
// workbook, and where that workbook is. The texts are fixed English literals, quoted as
// the records have always carried them (misspellings and the full-width comma included).

#include <QDateTime>
#include <QMap>
#include <QString>

// Sheet column (key 0 to 10 for columns 1 to 11) -> header text, in key order.
const QMap<int, QString>& GetUpgradeRecordColumns();
// The reason text of a reason code (UpgradeFailReasonCode); empty for a code without one.
QString GetUpgradeFailReasons(int code);

// The sheet a new day's workbook gets.
extern const char kUpgradeRecordsSheet[];
// "<settings folder>/./upgrade records/<yyyy-MM-dd>.xlsx" for the day of `now`.
QString UpgradeRecordsPath(const QString& settingsDir, const QDateTime& now);
// Where a run's records go when the day's workbook cannot take them: a new workbook in
// folder named after the day's, "<yyyy-MM-dd> run <hh-mm-ss> (not added to <yyyy-MM-dd>.xlsx).xlsx",
// with " 2", " 3", ... before the extension when that file exists already.
QString UpgradeRecordsRescuePath(const QString& folder, const QDateTime& now);
// A record's time as the sheet shows it: local time, "yyyy-MM-dd hh:mm:ss".
QString UpgradeRecordTime(qint64 secsSinceEpoch);
