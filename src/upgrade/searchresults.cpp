#include "upgrade/searchresults.h"

#include <cstring>

namespace {
template <std::size_t N>
QString FieldText(const char (&field)[N])
{
    return QString::fromUtf8(field, int(strnlen(field, N)));
}
} // namespace

QString SearchRecordMac(const SearchDevRsp& record) { return FieldText(record.mac); }
QString SearchRecordVersion(const SearchDevRsp& record) { return FieldText(record.software); }

QString FoundDeviceKey(const SearchDevRsp& record)
{
    const QString mac = MacKey(SearchRecordMac(record));
    if (mac.isEmpty())
        return QString();
    return mac + QLatin1Char('/') + FieldText(record.serialNumber).toLower();
}

FoundDevice FoundDeviceFrom(const SearchDevRsp& record, int source)
{
    FoundDevice f;
    f.who = SearchRecordIdentity(record);
    f.version = SearchRecordVersion(record);
    f.ip = FieldText(record.ip);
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
