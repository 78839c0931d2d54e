#include "search/deviceorder.h"

#include "device/deviceinfo.h"
#include "device/ipv4.h"

#include <QCollator>
#include <QList>

#include <algorithm>
#include <cstring>
#include <vector>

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

void SortDevicesByIp(QList<DeviceInfo*>& devices)
{
    struct Key {
        DeviceInfo* device;
        int cls;        // 0 an address, 1 another text, 2 no device
        quint32 number; // the address, or the other text's place in texts
    };
    // Collation keys compare as QString::localeAwareCompare does, without collating the
    // texts again at every comparison.
    const QCollator collator;
    std::vector<QCollatorSortKey> texts;
    std::vector<Key> keys;
    keys.reserve(std::size_t(devices.size()));
    for (DeviceInfo* d : devices) {
        Key k{d, 2, 0};
        if (d) {
            const QString text = IpText(d);
            if (Ipv4TextToNumber(text, &k.number)) {
                k.cls = 0;
            } else {
                k.cls = 1;
                k.number = quint32(texts.size());
                texts.push_back(collator.sortKey(text));
            }
        }
        keys.push_back(k);
    }
    std::stable_sort(keys.begin(), keys.end(), [&texts](const Key& a, const Key& b) {
        if (a.cls != b.cls)
            return a.cls < b.cls;
        if (a.cls == 0)
            return a.number < b.number;
        if (a.cls == 1)
            return texts[a.number].compare(texts[b.number]) < 0;
        return false;
    });
    for (int i = 0; i < devices.size(); ++i)
        devices[i] = keys[std::size_t(i)].device;
}
