#pragma once
// What the devices of an upgrade over the HTTP interface run before their upgrade. That
// interface has no request that reports the firmware version, so the devices are asked with
// one discovery probe for all of a run's devices together, sent when the run begins: its
// answers are gathered for one probe window while the first uploads prepare, and no upload
// waits for more than what is left of that window (one window for the whole run, not one
// per device).
//
// An answer is a device's version only when it is the device's own by the evidence rule
// (device/upgradeevidence.h: its MAC, and its serial number or device id where it is listed
// with one) and gives the address the device is listed at; a version longer than the search
// record's version field is no version. Two such answers that disagree (or one that is no
// version) leave the device's version unknown, as does no answer at all.
//
// Any thread. The answers arrive on the library's thread; VersionOf blocks its caller (a
// worker) until the probe has ended, at most the window and a margin.

#include "device/upgradeevidence.h"

#include <QList>
#include <QMultiHash>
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

    // The version the device at ip answered with for itself; empty when it is unknown (no
    // such answer, disagreeing ones, not one of the devices asked for). Waits for the end of
    // the probe.
    QString VersionOf(const DeviceIdentity& who, const QString& ip);

    // One answer of the probe, as the library hands it (a multi-device search reply); an
    // answer after the probe's end is not heard.
    void HearAnswer(const char* text);

    // The text is a version as a search record holds it: within its version field.
    static bool FitsVersionField(const QString& version);

private:
    explicit VersionRead(const QVector<Device>& devices);
    static void OnReply(const char* text, void* user);
    void Hear(const DeviceIdentity& who, const QString& ip, const QString& version);
    // The device's entry: the same identity and address.
    int EntryOf(const DeviceIdentity& who, const QString& ip) const;

    struct Entry {
        Device device;
        QString version;
        bool unknown = false; // answers that disagree, or one that is no version
    };
    QVector<Entry> entries_;
    QMultiHash<QString, int> byMac_;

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
