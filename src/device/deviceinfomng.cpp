#include "device/deviceinfomng.h"

#include "device/deviceinfo.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<DeviceInfoMng*> g_instance{nullptr};
QMutex g_instanceMutex;

void DeleteInstance() { delete g_instance.exchange(nullptr); }

QList<DeviceInfo*> WithoutDuplicates(const QList<DeviceInfo*>& devices)
{
    QList<DeviceInfo*> out;
    for (DeviceInfo* d : devices) {
        if (d && !out.contains(d))
            out.append(d);
    }
    return out;
}
} // namespace

DeviceInfoMng* DeviceInfoMng::GetInstance()
{
    DeviceInfoMng* p = g_instance.load();
    if (p)
        return p;
    QMutexLocker lock(&g_instanceMutex);
    p = g_instance.load();
    if (!p) {
        p = new DeviceInfoMng;
        g_instance.store(p);
        std::atexit(&DeleteInstance);
    }
    return p;
}

void DeviceInfoMng::SetLanDevices(const QList<DeviceInfo*>& devices) { lanDevices = WithoutDuplicates(devices); }

void DeviceInfoMng::SetExtranetDevices(const QList<DeviceInfo*>& devices)
{
    extranetDevices = WithoutDuplicates(devices);
}

void DeviceInfoMng::Replace(QList<DeviceInfo*>& list, const QList<DeviceInfo*>& other,
                            const QList<DeviceInfo*>& devices)
{
    const QList<DeviceInfo*> next = WithoutDuplicates(devices);
    while (!list.isEmpty()) {
        DeviceInfo* d = list.takeFirst();
        if (!next.contains(d) && !other.contains(d) && !list.contains(d))
            d->Retire();
    }
    list = next;
}

void DeviceInfoMng::ReplaceLanDevices(const QList<DeviceInfo*>& devices)
{
    Replace(lanDevices, extranetDevices, devices);
}

void DeviceInfoMng::ReplaceExtranetDevices(const QList<DeviceInfo*>& devices)
{
    Replace(extranetDevices, lanDevices, devices);
}

void DeviceInfoMng::ResetTaskState()
{
    const QList<DeviceInfo*> devices = lanDevices;
    for (DeviceInfo* d : devices)
        d->SetTaskState(-1);
}
