#include "upgrade/searchresults.h"

#include <cstring>

namespace {
template <std::size_t N>
QString FieldText(const char (&field)[N])
{
    return QString::fromUtf8(field, int(strnlen(field, N)));
}
} // namespace

FoundDevice FoundDeviceFrom(const SearchDevRsp& record, int source)
{
    FoundDevice f;
    f.mac = FieldText(record.mac);
    f.version = FieldText(record.software);
    f.ip = FieldText(record.ip);
    f.source = source;
    return f;
}

void FoundListStore::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    found_.clear();
}

void FoundListStore::Add(const FoundDevice& found)
{
    std::lock_guard<std::mutex> lock(mutex_);
    found_.append(found);
}

FoundDeviceList FoundListStore::Results() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return found_;
}
