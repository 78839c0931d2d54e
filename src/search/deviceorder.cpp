#include "search/deviceorder.h"

#include "device/deviceinfo.h"
#include "device/ipv4.h"

#include <cstring>

namespace {

// The record's IP text up to its terminator, never past the field.
QString IpText(const DeviceInfo* device)
{
    const char* field = device->searchInfo.ip;
    const void* end = std::memchr(field, '\0', sizeof device->searchInfo.ip);
    const int length = end ? int(static_cast<const char*>(end) - field) : int(sizeof device->searchInfo.ip);
    return QString::fromLatin1(field, length);
}

} // namespace

bool CompareDeviceByIp(const DeviceInfo* a, const DeviceInfo* b)
{
    if (!a || !b)
        return a && !b;
    return CompareIpText(IpText(a), IpText(b));
}
