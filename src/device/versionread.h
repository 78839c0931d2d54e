#pragma once
// What the devices of an upgrade over the HTTP interface run before their upgrade. That
// interface has no request that reports the firmware version, so the devices are asked with
// one discovery probe for all of a run's devices together, sent when the run begins: its
// answers are gathered for one probe window while the first uploads prepare, and no upload
// waits for more than what is left of that window (one window for the whole run, not one
// per device).
//
// The probe takes every answer of its round with the address it came from (not one per
// device, as a device list does). An answer is a device's version only when it is the
// device's own by the evidence rule (device/upgradeevidence.h, DeviceHearing: its MAC, and
// its serial number or device id where it is listed with one) and came from the address the
// device is listed at, naming it; a version longer than the search record's version field is
// no version. Answers from there that disagree, or one under its identity from another
// address than the one it names (a relay, a clone answering as it), leave the device's version
// unknown and say why; so do an answer that may be either of two devices of the run, and no
// answer at all.
//
// Any thread. The answers arrive on the library's thread; Read blocks its caller (a worker)
// until the probe has ended, at most the window and a margin.

#include "device/upgradeevidence.h"

#include <QList>
#include <QString>
#include <QVector>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class DeviceInfo;

class VersionRead {
public:
    struct Device {
        DeviceIdentity who;
        QString ip; // where it is listed, as its upgrade's requests go
    };

    // Sends the probe for these devices; its answers are heard from now on.
    static std::shared_ptr<VersionRead> Start(const QVector<Device>& devices);
    // Stops the probe if it still runs: no answer is heard after it returns.
    ~VersionRead();
    VersionRead(const VersionRead&) = delete;
    VersionRead& operator=(const VersionRead&) = delete;

    // The version the device listed at ip answered with for itself; empty when it is unknown
    // (no such answer, disagreeing ones, another answering as it, not one of the devices asked
    // for). Waits for the end of the probe.
    VersionBefore Read(const DeviceIdentity& who, const QString& ip);
    QString VersionOf(const DeviceIdentity& who, const QString& ip) { return Read(who, ip).version; }

    // The text is a version as a search record holds it: within its version field.
    static bool FitsVersionField(const QString& version);

private:
    explicit VersionRead(const QVector<Device>& devices);
    static void OnAnswer(const char* text, const char* from, void* user);
    void Hear(const SearchAnswer& answer);
    // The device's entry: the device of the run listed at ip that the identity names.
    int EntryOf(const DeviceIdentity& who, const QString& ip) const;

    struct Entry {
        Device device;
        DeviceHearing hearing;
        bool shared = false;     // an answer that may be this device's or another's of the run
        bool longVersion = false; // its own answer named no version the record could hold
    };
    QVector<Entry> entries_;
    DeviceIdentityIndex index_;

    std::mutex mutex_;
    std::condition_variable endedCv_;
    bool ended_ = false;   // nothing more is heard (end mark, refusal or deadline)
    bool endMark_ = false; // the library delivered the end mark: its run is over
    bool stopped_ = false; // the run was stopped here
    int run_ = 0;
    std::chrono::steady_clock::time_point deadline_;
};

// The probe for a run's devices, as they are listed now (GUI thread, where they live).
std::shared_ptr<VersionRead> StartVersionRead(const QList<DeviceInfo*>& devices);
