// Device objects for the table tests, filled the way a search fills them.
#include "tabledevices.h"

#include "app/pageregistry.h"
#include "device/deviceinfo.h"

namespace {

// N is deduced from the array itself, so CopyLatin1 is told the real size of each field; a plain
// char pointer would not compile here.
template <size_t N>
void Put(char (&field)[N], const QString& text)
{
    CopyLatin1(text, field, N);
}

void Fill(DeviceInfo* d, const DeviceSetup& s)
{
    SearchDevRsp& r = d->searchInfo;
    Put(r.ip, s.ip);
    Put(r.mask, s.mask);
    Put(r.gateway, s.gateway);
    Put(r.devName, s.name);
    Put(r.devType, s.type);
    Put(r.software, s.software);
    Put(r.mac, s.mac);
    Put(r.p2pId, s.p2pId);
    Put(r.manufacture, s.manufacture);
    Put(r.serialNumber, s.serial);
    r.mediaPort = s.mediaPort;
    r.webPort = s.webPort;
    r.netMode = 2;
    r.channelNum = s.channels;
    r.sysChannelNum = 0;
    // The record holds the opposite of the setup's flag: activated true is stored as 0, false as
    // 1.
    r.firstLogin = s.activated ? 0 : 1;
}

} // namespace

TestDevices::TestDevices() = default;
TestDevices::~TestDevices() { qDeleteAll(list); }

DeviceInfo* TestDevices::Add(const DeviceSetup& setup)
{
    auto* d = new DeviceInfo;
    Fill(d, setup);
    // From here the list owns the device, and the destructor deletes it.
    list << d;
    return d;
}

QList<DeviceInfo*> TestDevices::AddMany(int n)
{
    QList<DeviceInfo*> made;
    for (int i = 0; i < n; ++i) {
        DeviceSetup setup;
        // Addresses stay distinct as the last number wraps: i = 251 gives 10.0.1.2.
        setup.ip = QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1);
        setup.name = QStringLiteral("dev%1").arg(i);
        made << Add(setup);
    }
    return made;
}

// Rewrites the search record only; a model that lists the device has to be told to refresh its
// row.
void TestDevices::SetIp(DeviceInfo* d, const QString& ip) { Put(d->searchInfo.ip, ip); }
void TestDevices::SetName(DeviceInfo* d, const QString& name) { Put(d->searchInfo.devName, name); }

int StatusSelectorOfKind(int kind)
{
    // The first row with this kind decides, should several name it.
    for (const PageRegistryRow& row : PageRegistry())
        if (row.description.tableKind == kind)
            return row.description.statusSelector;
    return 0;
}
