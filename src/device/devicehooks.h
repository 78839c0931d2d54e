#pragma once
// Interfaces through which a device calls up into the layers above it: the pages that
// run operations on it, and what the run that queues a firmware upload hands the device
// (the pack, and for a manual upgrade the verification record the upload reports to).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>

class DeviceInfo;

// A loaded firmware pack, shared by the run that loaded it and every upload that sends it;
// it does not change once loaded (loading another file makes a new one).
class DeviceFirmwarePack {
public:
    virtual ~DeviceFirmwarePack() = default;
    // The first 1024 bytes (fewer for a shorter file).
    virtual QByteArray Header() const = 0;
    // The whole content.
    virtual QByteArray Content() const = 0;
};

// What a device tells the run that queued it: the operation it runs, the status it reached,
// and whether it is done with the operation. Taken when the report is made, so that a run
// keeps the status of its own operation even when the device has gone on to another.
struct DeviceReport {
    int op = -1;
    int status = -1;
    bool finished = false;
    // The user called the operation off before it changed anything (a save dialog
    // cancelled): the row goes back to what it showed before the run, status aside.
    bool undone = false;
    // The run of the page that queued the operation (ReportLink::Run), so that a page counts
    // only its own run's reports; 0 for an operation started without a page's run.
    quint64 run = 0;
};

// A page that queues operations on devices (OperationOrder, DeviceInfo::ReportTo). The device calls the page
// that queued it when the operation reports, on the GUI thread or on a worker thread; the
// page touches only its run there and hands row refreshes and completion events to the GUI
// thread. The search page drops the device from its run on every report.
class DevicePage {
public:
    virtual ~DevicePage() = default;
    virtual void OnTaskFinished(DeviceInfo* device, const DeviceReport& report) = 0;
    // Where a configuration export of the device goes: the page asks the user, proposing
    // proposedName. Empty: nowhere (cancelled, or the page asks nobody). GUI thread.
    virtual QString ChooseExportFile(DeviceInfo* device, const QString& proposedName)
    {
        Q_UNUSED(device);
        Q_UNUSED(proposedName);
        return QString();
    }
};

// Where the reports of the operations a page queued go: the page, until it goes away (Clear),
// and the page's run that queued them. The page's links share one cut, so that a report after
// the page has gone finds nobody, whichever run queued it. Any thread.
class ReportLink {
public:
    explicit ReportLink(DevicePage* page) : page_(std::make_shared<std::atomic<DevicePage*>>(page)) {}
    // The link of one run of the same page, cut with this one.
    std::shared_ptr<ReportLink> ForRun(quint64 run) const
    {
        return std::shared_ptr<ReportLink>(new ReportLink(page_, run));
    }
    DevicePage* Page() const { return page_->load(); }
    quint64 Run() const { return run_; }
    // The report as the page gets it: stamped with this link's run.
    DeviceReport Stamped(DeviceReport report) const
    {
        report.run = run_;
        return report;
    }
    void Clear() { page_->store(nullptr); }

private:
    ReportLink(std::shared_ptr<std::atomic<DevicePage*>> page, quint64 run) : page_(std::move(page)), run_(run) {}
    const std::shared_ptr<std::atomic<DevicePage*>> page_;
    const quint64 run_ = 0;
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
    ReasonLoginFailed = 7,          // the device's session failed (but for not activated)
    ReasonUploadDisconnected = 8,   // upload failed (status 7)
    ReasonUploadFailed = 9,         // another report of the upgrade (status 9)
    ReasonReadFileFailed = 10,      // status 10
    ReasonInvalidFile = 11,         // status 11
    ReasonFileMismatch = 12,        // the device refused the pack (status 13)
    ReasonNotToldApart = 13,        // heard, but another device of the run has its MAC and
                                    // nothing tells the two apart (a MAC twin)
    ReasonListedWithoutMac = 14,    // listed without a MAC: no answer can be matched to it
    ReasonListedWithoutVersion = 15, // answered, but listed without a version to compare with
    ReasonAnsweredWithoutVersion = 16, // answered, but only without a version
    ReasonUnexpectedVersion = 17,   // found again with neither its old version nor the pack's
    ReasonNotActivated = 18,        // the device answered the login that it waits for its first
                                    // password (its row says so)
    ReasonLookalike = 19,           // another device answers as it (a relay or a clone): what a
                                    // search heard of it cannot be told to be its own
    ReasonDeviceRefused = 20,       // the device refused a step of the upgrade for a reason it
                                    // named other than the pack (status 13): its words follow
    ReasonNoUpgradeToken = 21,      // the device answered the token request with success but
                                    // without a token (status 9)
};

// One device's verification record of a manual upgrade run, as the device's upload sees
// it: where the upload's outcome goes. GUI thread, where the record's run lives.
class DeviceUpgradeRecord {
public:
    virtual ~DeviceUpgradeRecord() = default;
    // The device reports that its upgrade failed (a reason code): ends the record while it
    // still waits for the upload, and changes nothing later.
    virtual void DeviceFailed(int reason) = 0;
    // The same for a step the device refused for a reason it named (ReasonDeviceRefused), in
    // its own words (UpgradeRefusal::Words), which the record's reason carries.
    virtual void DeviceRefused(const QString& said)
    {
        Q_UNUSED(said);
        DeviceFailed(ReasonDeviceRefused);
    }
    // The device's pack is uploaded: the record starts watching for it to come back.
    virtual void Uploaded() = 0;
    // The version the device itself reported as its upload started (before Uploaded, or
    // before DeviceFailed where the upload failed after it was read): what it runs before the
    // upgrade, where the listing may be out of date.
    virtual void VersionAtStart(const QString& version) { Q_UNUSED(version); }
    // As its upload started, its version could not be read because another device answered
    // as it (before VersionAtStart and Uploaded): what the record could not judge is told so.
    virtual void LookalikeBeforeUpgrade() {}
    // Seconds left of the device's verification window.
    virtual qint64 SecondsLeft() const = 0;
};

class VersionRead;

// What the run that queues a device's firmware upgrade hands the device with it, in the
// operation's order (OperationInput): made on the GUI thread as the page queues the run; the
// upload reads it from the working copy once its operation holds the device's slot.
struct UpgradeUpload {
    // The pack's file: its name is announced to the device, and the native SDK reads it.
    QString packPath;
    // The bytes the upload announces and sends; every upload of a run sends this one copy.
    std::shared_ptr<const DeviceFirmwarePack> pack;
    // The manual run's record of the device; null for the push upgrade.
    std::shared_ptr<DeviceUpgradeRecord> record;
    // The probe the run sent for its devices' versions before their upgrade, over the HTTP
    // interface (device/versionread.h); null: the device sends one of its own.
    std::shared_ptr<VersionRead> versionRead;
};
