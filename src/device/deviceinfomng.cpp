#include "device/deviceinfomng.h"

#include "device/deviceinfo.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<DeviceInfoMng*> g_instance{nullptr};
QMutex g_instanceMutex;

void DeleteInstance() { delete g_instance.exchange(nullptr); }

// Linear in the list's length: a search may list thousands of devices, and this runs on the
// GUI thread.
QList<DeviceInfo*> WithoutDuplicates(const QList<DeviceInfo*>& devices)
{
    QList<DeviceInfo*> out;
    out.reserve(devices.size());
    QSet<DeviceInfo*> seen;
    seen.reserve(devices.size());
    for (DeviceInfo* d : devices) {
        if (!d || seen.contains(d))
            continue;
        seen.insert(d);
        out.append(d);
    }
    return out;
}

// The devices of a list, each once, each in the line of another listing of it that has one
// (the old listing a new search retired while its work still waits or runs): its work waits
// behind that work.
QList<DeviceInfo*> Listed(const QList<DeviceInfo*>& devices)
{
    const QList<DeviceInfo*> listed = WithoutDuplicates(devices);
    for (DeviceInfo* d : listed)
        d->JoinDeviceLine();
    return listed;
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

void DeviceInfoMng::SetLanDevices(const QList<DeviceInfo*>& devices) { lanDevices = Listed(devices); }

void DeviceInfoMng::SetExtranetDevices(const QList<DeviceInfo*>& devices) { extranetDevices = Listed(devices); }

void DeviceInfoMng::Replace(QList<DeviceInfo*>& list, const QList<DeviceInfo*>& other,
                            const QList<DeviceInfo*>& devices)
{
    const QList<DeviceInfo*> next = Listed(devices);
    // Every device leaving the list is retired once, unless the new list or the other one
    // keeps it.
    QSet<DeviceInfo*> kept(next.cbegin(), next.cend());
    kept.unite(QSet<DeviceInfo*>(other.cbegin(), other.cend()));
    const QList<DeviceInfo*> leaving = list;
    list = next;
    for (DeviceInfo* d : leaving) {
        if (!d || kept.contains(d))
            continue;
        kept.insert(d); // a device listed twice is retired once
        d->Retire();
    }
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

void DeviceInfoMng::NoteActivation(const QString& ip, bool activated)
{
    if (ip.isEmpty())
        return;
    for (const QList<DeviceInfo*>* list : {&lanDevices, &extranetDevices}) {
        for (DeviceInfo* d : *list) {
            if (d->GetIp() != ip)
                continue;
            if (activated)
                d->MarkActivated();
            else
                d->MarkNotActivated();
        }
    }
}
