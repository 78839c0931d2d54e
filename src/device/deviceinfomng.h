#pragma once
// The process-wide holder of the device lists: the last LAN search and the last IP-range
// search. It owns the devices of both lists. Replacing a list retires the devices that
// leave it (unless the other list still has them): each is freed once no task, session,
// SDK run, upload or verification holds it any more. A device listed joins the session line
// of another listing of the same device (DeviceInfo::JoinDeviceLine). The lists are used on
// the GUI thread only.

#include <QList>
#include <QObject>
#include <QString>

class DeviceInfo;

class DeviceInfoMng : public QObject {
    Q_OBJECT
public:
    // Public for tests; the program uses the one object of GetInstance.
    DeviceInfoMng() = default;
    // Frees nothing: the process is ending.
    ~DeviceInfoMng() override = default;

    static DeviceInfoMng* GetInstance();

    // The list becomes the given devices (a device given twice is kept once); the devices
    // listed before are not retired.
    void SetLanDevices(const QList<DeviceInfo*>& devices);
    void SetExtranetDevices(const QList<DeviceInfo*>& devices);
    // Retires the devices of the list that are neither in the given list nor in the
    // other list, then the list becomes the given devices.
    void ReplaceLanDevices(const QList<DeviceInfo*>& devices);
    void ReplaceExtranetDevices(const QList<DeviceInfo*>& devices);
    // Every LAN device: its own status becomes -1 (no run is told; a page blanks its own).
    void ResetTaskState();
    // What the device at ip said of its activation to a session that has no device object of
    // its own (the login page's): every listed device at that address takes it.
    void NoteActivation(const QString& ip, bool activated);

    // Read directly (as a copy) by the pages.
    QList<DeviceInfo*> lanDevices;
    QList<DeviceInfo*> extranetDevices;

private:
    static void Replace(QList<DeviceInfo*>& list, const QList<DeviceInfo*>& other, const QList<DeviceInfo*>& devices);
};
