#include "upgrade/searchresults.h"

#include "device/recordtext.h"

#include <cstring>

QString SearchRecordMac(const SearchDevRsp& record) { return RecordText(record.mac); }
QString SearchRecordVersion(const SearchDevRsp& record) { return RecordText(record.software); }

QString FoundDeviceKey(const SearchDevRsp& record)
{
    const QString mac = MacKey(SearchRecordMac(record));
    if (mac.isEmpty())
        return QString();
    return mac + QLatin1Char('/') + RecordText(record.serialNumber).toLower();
}

FoundDevice FoundDeviceFrom(const SearchDevRsp& record, int source)
{
    FoundDevice f;
    f.who = SearchRecordIdentity(record);
    f.version = SearchRecordVersion(record);
    f.ip = RecordText(record.ip);
    f.source = source;
    return f;
}

void FoundListStore::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    found_.clear();
}

void FoundListStore::Add(const SearchDevRsp& record, int source)
{
    const FoundDevice found = FoundDeviceFrom(record, source);
    std::lock_guard<std::mutex> lock(mutex_);
    found_.append(found);
}

SearchFindings FoundListStore::Results() const
{
    SearchFindings findings;
    std::lock_guard<std::mutex> lock(mutex_);
    findings.replies = found_;
    return findings;
}
