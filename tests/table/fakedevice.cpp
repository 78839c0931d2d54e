// A stand-in device object for the table tests: the values the table reads, per column.
#include "table/devicecells.h"
#include "table/tablekind.h"
#include "tabledevices.h"

#include <QModelIndex>

// Backs the devicecells functions below with plain fields. Check states and row indexes have one
// slot per table kind, so a box checked for one kind leaves the others alone, while https is a
// single value that no kind selects.
class DeviceInfo {
public:
    DeviceSpec spec;
    int checks[kTableKindCount] = {};
    QModelIndex rows[kTableKindCount];
    int https = 0;
};

namespace devicecells {

// kind indexes the array without a check, so it must lie in 0 to kTableKindCount - 1.
int CheckState(const DeviceInfo* d, int kind) { return d->checks[kind]; }
void SetCheckState(DeviceInfo* d, int kind, int state) { d->checks[kind] = state; }
int HttpsState(const DeviceInfo* d) { return d->https; }
void SetHttpsState(DeviceInfo* d, int state) { d->https = state; }
void StoreRowIndex(DeviceInfo* d, int kind, const QModelIndex& index) { d->rows[kind] = index; }
QString DevName(const DeviceInfo* d) { return d->spec.name; }
QString Manufacture(const DeviceInfo* d) { return d->spec.manufacture; }
int ChannelCount(const DeviceInfo* d) { return d->spec.channels; }
bool IsActivated(const DeviceInfo* d) { return d->spec.activated; }

// Only id 44 looks at selector: with selector 3 it gives "status3".
QVariant Field(const DeviceInfo* d, int id, int selector)
{
    const DeviceSpec& s = d->spec;
    switch (id) {
    case 32: case 191: return s.ip;
    case 33: return s.mediaPort;
    case 42: return s.webPort;
    case 34: return s.channels;
    case 60: return s.name;
    case 35: return s.type;
    case 36: return s.software;
    case 37: return s.mask;
    case 38: return s.gateway;
    case 39: case 190: return s.mac;
    case 127: return s.p2pId;
    case 308: return s.serial;
    case 44: return QStringLiteral("status%1").arg(selector);
    case 158: return QString();
    // An unknown id gives a valid QVariant holding a null string, not an invalid QVariant.
    default: return QString();
    }
}

} // namespace devicecells

TestDevices::TestDevices() = default;
// Frees the devices Add made, so the pointers handed out must not be used after this object is
// gone.
TestDevices::~TestDevices() { qDeleteAll(list); }

DeviceInfo* TestDevices::Add(const DeviceSpec& spec)
{
    auto* d = new DeviceInfo;
    d->spec = spec;
    list << d;
    return d;
}

QList<DeviceInfo*> TestDevices::AddMany(int n)
{
    QList<DeviceInfo*> made;
    for (int i = 0; i < n; ++i) {
        DeviceSpec spec;
        spec.ip = QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1);
        spec.name = QStringLiteral("dev%1").arg(i);
        made << Add(spec);
    }
    return made;
}

int TestDevices::CheckState(const DeviceInfo* d, int kind) { return d->checks[kind]; }
void TestDevices::SetIp(DeviceInfo* d, const QString& ip) { d->spec.ip = ip; }
void TestDevices::SetName(DeviceInfo* d, const QString& name) { d->spec.name = name; }
