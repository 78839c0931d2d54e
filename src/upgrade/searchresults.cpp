/*
 * Turns raw search records into plain answers and device keys, and keeps one pass's answers in
 * arrival order up to a bound. Adding converts a record, asks the budget for a place and appends
 * it; list and budget share one lock and are cleared together, so each pass starts with its full
 * allowance.
 */
#include "upgrade/searchresults.h"

#include "device/recordtext.h"
#include "search/foundlist.h"

#include <QtGlobal>

#include <cstring>

QString SearchRecordMac(const SearchDevRsp& record) { return RecordText(record.mac); }
QString SearchRecordVersion(const SearchDevRsp& record) { return RecordText(record.software); }

QString FoundDeviceKey(const SearchDevRsp& record)
{
    const QString mac = MacKey(SearchRecordMac(record));
    if (mac.isEmpty())
        return QString();
    const QString serial = RecordText(record.serialNumber).toLower();
    if (!serial.isEmpty())
        return mac + QLatin1Char('/') + serial;
    // Without a serial number a device is told from a twin under its MAC by its device id
    // alone: answers that carry one are kept apart from those that carry none, which are
    // no evidence for it.
    const QString devId = RecordText(record.devId).toLower();
    // The second slash sets an id apart from an equal serial: under MAC m, serial 7 gives "m/7",
    // id 7 alone "m//7".
    return devId.isEmpty() ? mac + QLatin1Char('/') : mac + QStringLiteral("//") + devId;
}

FoundDevice FoundDeviceFrom(const SearchDevRsp& record, int source, const QString& from)
{
    FoundDevice f;
    f.who = SearchRecordIdentity(record);
    f.version = SearchRecordVersion(record);
    f.ip = RecordText(record.ip);
    f.from = from;
    f.source = source;
    return f;
}

bool AnswerBudget::Take(bool* report)
{
    *report = false;
    if (taken_ < kMaxSearchDevices) {
        ++taken_;
        return true;
    }
    // The count stops at the bound, so this flag is what singles out the first refusal.
    if (!reported_) {
        reported_ = true;
        *report = true;
    }
    return false;
}

void ReportPassAnswersDropped()
{
    qWarning("upgrade check: more than %d answers in one search pass; the rest are not looked at",
             kMaxSearchDevices);
}

void FoundListStore::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    found_.clear();
    budget_.Reset();
}

void FoundListStore::Add(const SearchDevRsp& record, int source, const QString& from)
{
    // Converted before locking, so concurrent callers wait only for the count and the append.
    const FoundDevice found = FoundDeviceFrom(record, source, from);
    bool report = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (budget_.Take(&report))
            found_.append(found);
    }
    // Logged after the lock is released, so other answers don't wait on the message handler.
    if (report)
        ReportPassAnswersDropped();
}

SearchFindings FoundListStore::Results() const
{
    SearchFindings findings;
    std::lock_guard<std::mutex> lock(mutex_);
    // QList shares its data until written to; a later append or clear detaches and leaves these
    // findings unchanged.
    findings.replies = found_;
    return findings;
}
