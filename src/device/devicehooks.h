#pragma once
// Interfaces through which a device calls up into the layers above it: the pages that
// run operations on it and the post-upgrade verification of a manual upgrade.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

class DeviceInfo;

// A loaded firmware pack, shared by the page that loaded it and every upload that sends
// it; it does not change once loaded (loading another file makes a new one).
class DeviceFirmwarePack {
public:
    virtual ~DeviceFirmwarePack() = default;
    // The first 1024 bytes (fewer for a shorter file).
    virtual QByteArray Header() const = 0;
    // The whole content.
    virtual QByteArray Content() const = 0;
};

// A page that queues operations on devices. A device calls it when an operation it ran
// reports, on the GUI thread or on a worker thread; the page touches only its pending
// list there and hands row refreshes and completion events to the GUI thread.
class DevicePage {
public:
    virtual ~DevicePage() = default;
    // flag: whether the device has finished for the page. The search page takes it as
    // its whole-row flag and always drops the device.
    virtual void OnTaskFinished(DeviceInfo* device, bool flag) = 0;
    // The firmware pack the page has loaded, for the manual upgrade's upload; null when
    // the page has none. Any thread.
    virtual std::shared_ptr<const DeviceFirmwarePack> FirmwarePack() const { return nullptr; }
    // Where a configuration export of the device goes: the page asks the user, proposing
    // proposedName. Empty: nowhere (cancelled, or the page asks nobody). GUI thread.
    virtual QString ChooseExportFile(DeviceInfo* device, const QString& proposedName)
    {
        Q_UNUSED(device);
        Q_UNUSED(proposedName);
        return QString();
    }
};

// Reason codes of an upgrade record that failed (the texts are the records workbook's).
enum UpgradeFailReasonCode {
    ReasonNone = 0,                 // succeeded
    ReasonUnknown = 1,              // a failure without a reason of its own
    ReasonNotFoundInTime = 2,       // not found again within the search budget
    ReasonSameVersion = 3,          // found again with the version it had before
    ReasonStoppedHolding = 4,       // the run was stopped while the record waited for the upload
    ReasonStoppedSearching = 5,     // ... while the device was searched for
    ReasonStoppedRebooting = 6,     // ... while the device rebooted
    ReasonLoginFailed = 7,          // the device's session failed
    ReasonUploadDisconnected = 8,   // upload failed (status 7)
    ReasonUploadFailed = 9,         // another report of the upgrade (status 9)
    ReasonReadFileFailed = 10,      // status 10
    ReasonInvalidFile = 11,         // status 11
    ReasonFileMismatch = 12,        // the device refused the pack (status 13)
};

// One device's verification record of a manual upgrade run.
class DeviceUpgradeRecord {
public:
    virtual ~DeviceUpgradeRecord() = default;
    // Ends the record as failed with a reason code, whatever its state. GUI thread.
    virtual void fail(int reason) = 0;
    // The device reports that its upgrade failed before the upload was over: ends the
    // record while it still waits for the upload, and changes nothing later. GUI thread.
    virtual void DeviceFailed(int reason) { fail(reason); }
    // Seconds left of the device's verification window.
    virtual qint64 SecondsLeft() const = 0;
};

// The verifier of a manual upgrade run.
class DeviceUpgradeChecker {
public:
    virtual ~DeviceUpgradeChecker() = default;
    // The device's pack is uploaded: start watching for it to come back. GUI thread.
    virtual void StartChecking(std::shared_ptr<DeviceUpgradeRecord> record) = 0;
};
