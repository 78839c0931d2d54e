#pragma once
// The post-upgrade verifier: decides, for each device of a manual upgrade run, whether the
// new firmware really runs.
//
// Each device of a run has a verification record (SearchWorker::Record). When the
// device reports its pack uploaded, its record is held while the device reboots (the
// hold), then the LAN is searched in passes until the device answers again: with the pack's
// version (where the pack states none, a version other than the one it had) the upgrade
// succeeded; with the same one, or another one than the pack's, it failed; not seen within
// the budget after its upload, it failed. The version it had is the one the device reported
// as its upload started, where it could be read. Each pass takes every answer of its searches
// with the address it came from, and decides a record at most once, from all the answers it
// heard from the device itself, by the rule of device/upgradeevidence.h (DeviceHearing: the
// same MAC, and the serial number or device id the device is listed with; from the address
// the answer names; no evidence from an empty version or an empty MAC; the old version in
// any answer fails). An answer that may come from more than one record of the run decides
// none of them, and two records that nothing tells apart (one MAC, no serial number to
// separate them), a record known by its MAC alone when a pass hears more than one device
// under it, and one that another device answers as, end failed as soon as they are heard, as
// does one heard with a version there is nothing to measure by. A record that was heard but
// never judged ends at the end of its budget with a reason that says why, and the records and
// the device's row keep the address the device answered from, whatever the outcome. Failures the device reports before its
// upload is over end the record at once. While a device reboots or is searched for, its
// status ticks every second. The verifier writes what it finds (the ticks, the new or old
// version, not back in time) on the device's upgrade row itself, and refreshes the row once
// for each. Each record is appended to the day's workbook when it ends, so a crash later
// loses none that had ended; the saves run on a thread of their own (UpgradeRecordsWriter),
// one at a time. When every record has ended the searches stop and the last are written;
// once that save is over, the records are let go and the page gets event 1029. Leaving the
// page stops every check at once.
//
// The searches run on a thread of their own (SearchWorker). A pass starts the multi-device
// search and the ONVIF search together and waits for both to end (each at most its
// time-out and a grace), then hands the plain records of what answered to the GUI thread.
//
// The intervals are Timing values: upgradeHoldSecs, upgradeBudgetSecs, upgradeCycleSecs and
// upgradeTickSecs, in seconds of upgradeSecondMs. The times of the records come from the
// clock of device/clock.h.
//
// Threads: the verifier, its timers and its records live on the GUI thread, and every
// operation on them runs there; devices hand their uploads' reports to their records over
// with queued calls. The
// worker's pass runs on its thread; the SDK callbacks on the libraries' threads; the saves
// on the records writer's thread, which gets the rows as plain texts.

#include "device/devicehooks.h"
#include "upgrade/searchresults.h"

#include <QHash>
#include <QList>
#include <QVector>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class DeviceInfo;
class UpgradeRecordsWriter;
class UpgradeResultChecker;

// The state of one record.
enum UpgradeCheckState {
    CheckHolding = 0,   // queued or uploading
    CheckRebooting = 1, // uploaded; left alone while it reboots
    CheckSearching = 2, // looked for in the search passes
    CheckSucceeded = 3,
    CheckFailed = 4,
};

// What the verifier refreshes on its page.
class UpgradeProgressView {
public:
    virtual ~UpgradeProgressView() = default;
    // The verifier decided the device's status on the page. GUI thread.
    virtual void OnUpgradeProgress(::DeviceInfo* device, int status) = 0;
};

class SearchWorker : public QObject {
    Q_OBJECT
public:
    class Record;
    using RecordList = QList<std::shared_ptr<Record>>;
    using SearchRspMap = ::SearchRspMap;

    explicit SearchWorker(std::unique_ptr<SearchResultStore> store, QObject* parent = nullptr);
    // Stops the runs still open.
    ~SearchWorker() override;

    // Any thread: the pass under way stops waiting, and a pass asked for before the next
    // Arm does not run. Arm: passes run again.
    void RequestStop();
    // wanted: the MACs (MacKey) of the records the passes look for; answers naming another
    // MAC decide nothing and are left out of the findings on the worker's thread. A worker
    // never armed so hands over every answer.
    void Arm(const QSet<QString>& wanted);

    // Starts the runs of a pass (the worker's thread): searches that hand on every answer with
    // the address it came from.
    void Search();
    // SDK callbacks; user is the run's context.
    static void OnMultiSearchReply(const char* text, const char* from, void* user);
    static std::int32_t OnSearchRecord(const SearchDevRsp* record, const char* from, void* user);
    // One answer of a run (source 1 multi-device, 0 ONVIF) and where it came from; any thread.
    void AddDevice(const SearchDevRsp& record, int source, const QString& from);

    // How long a pass may wait for its runs to end, at most.
    static int PassWaitMs();

    // Where each pass's findings go: sink runs in the context's thread (set before the
    // worker moves to its thread). Findings handed over this way are ordered for the thread
    // checker after their last copy, which a queued signal's argument copy is not.
    using ResultSink = std::function<void(const SearchFindings&)>;
    void SetResultSink(QObject* context, ResultSink sink);

public slots:
    // One pass: starts the runs, waits for their end marks (bounded), hands what was found
    // to the result sink and stops the runs still open.
    void RunSearch();
    // Stops the runs still open.
    void StopSearch();

private:
    struct Run;
    void EndRun(Run* run);
    // Stops every open run and frees the contexts; worker thread.
    void StopRuns();

    std::unique_ptr<SearchResultStore> store_;
    QObject* sinkContext_ = nullptr;
    ResultSink sink_;
    // Guards the runs' end marks and the stop flag.
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<std::unique_ptr<Run>> runs_; // the worker's thread; ended flags under mutex_
    bool stopRequested_ = false;
    QSet<QString> wanted_;
    bool filtering_ = false;
};

// The verification record of one device of a run.
class SearchWorker::Record : public DeviceUpgradeRecord,
                             public std::enable_shared_from_this<SearchWorker::Record> {
public:
    // Built from the device (GUI thread): its MAC, serial number, P2P id, name and IP now;
    // the device is held until the record is dropped.
    explicit Record(::DeviceInfo* device);
    ~Record() override;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    QString mac;
    QString sn;
    QString devId; // not in the records workbook: only to tell devices with one MAC apart
    QString p2p;
    QString name;
    QString ip;
    // Where the device was listed when the run began: a device known by its MAC alone is
    // judged only by an answer from there.
    QString listedIp;
    // The "Old Version" of the records: what the device itself reported as its upload
    // started, never its listing; empty while it has not been read.
    QString oldVersion;
    // The version the device itself reported as its upload started (empty: it could not be
    // read): the only version before the upgrade that is evidence.
    QString versionBefore;
    QString newVersion;
    // The version the device's pack states it brings (empty: it states none), set by the run
    // that made the record.
    QString packVersion;
    // Its version before could not be read because another device answered as it.
    bool lookalikeBefore = false;
    QString result;
    QString reason;
    qint64 queuedSecs = 0;
    qint64 rebootStartSecs = 0;
    qint64 finishSecs = 0;
    std::shared_ptr<QTimer> holdTimer;
    std::shared_ptr<QTimer> failTimer;
    UpgradeCheckState state = CheckHolding;
    // The verifier the record belongs to (set by the run); not owned.
    std::weak_ptr<UpgradeResultChecker> verifier;
    ::DeviceInfo* const device;

    // Ends the record as failed with a reason code, whatever its state.
    void fail(int code);
    // DeviceUpgradeRecord: what the device's upload reports.
    void DeviceFailed(int code) override;
    void DeviceRefused(const QString& said) override;
    void Uploaded() override;
    void VersionAtStart(const QString& version) override;
    void LookalikeBeforeUpgrade() override;
    qint64 SecondsLeft() const override;

    // Ends the record (timers stopped, finish time) and lets the verifier finish the run
    // when it was the last.
    void Finish();
    // Saved and let go: the record changes nothing and tells nobody any more.
    bool IsDropped() const { return dropped_; }
    bool IsFinished() const { return state == CheckSucceeded || state == CheckFailed; }
    // Who the device is, as its record names it.
    DeviceIdentity Identity() const { return {mac, sn, devId}; }

private:
    friend class UpgradeResultChecker;
    void FailWithText(const QString& reasonText);
    // Why the record ends when its budget is over without a decision: what the passes
    // heard of it (UpgradeFailReasonCode).
    int UndecidedReason() const;
    void StopTimers();
    void Drop();

    bool dropped_ = false;
    bool timersConnected_ = false;
    bool held_ = false;
    // A pass heard an answer of the device itself (answered_), or one that may be its own
    // as well as another record's (heardShared_); neither decided it.
    bool answered_ = false;
    bool heardShared_ = false;
};

class UpgradeResultChecker : public QObject {
    Q_OBJECT
public:
    // page: receives event 1029 when a run is over; view: row refreshes (may be null).
    UpgradeResultChecker(QObject* page, UpgradeProgressView* view);
    // Shutdown, if not yet done.
    ~UpgradeResultChecker() override;

    // Starts afresh. A run still going is ended first as leaving the page ends it (its
    // records failed and saved, event 1029), and its last save waited for: no record is
    // dropped unsaved.
    void Clear();
    // The records of a new run (after Clear, which the page calls first).
    void SetRecords(const SearchWorker::RecordList& records);
    // A run's records are held: from SetRecords until the run's last save is over.
    bool HoldsRecords() const { return !records_.isEmpty(); }
    const SearchWorker::RecordList& Records() const { return records_; }

    // The device's upload is over: its record waits out the hold. Only a record of this
    // verifier that is still Holding moves on.
    void StartChecking(const std::shared_ptr<SearchWorker::Record>& record);
    // Ends the run: timers and searches stopped; with records: the last of them handed to
    // the writer, and once that save is over, the records dropped and event 1029 to the page.
    void Finish();
    // The run's ended records are appended to the day's workbook right after the turn of
    // the event loop they ended in (the records that end together, in list order), off the
    // GUI thread, and what is left when the run ends; when the day's workbook refuses them
    // they go to a new workbook beside it (where the rest of the run's records follow
    // them), and the save problem says so. A save is queued or under way:
    bool SavingRecords() const;
    // The workbook the last save wrote to (or tried to, when nothing could be saved).
    QString LastRecordsPath() const;
    // What the user is to be told about the last save (where the records went instead of
    // the day's workbook, and why), once; empty when the save went as it should.
    QString TakeSaveProblem();
    // Fails every unfinished record as StopAll does, saves and waits for the last save, and
    // stops the search thread for good. Called by the page when it goes (and by the
    // destructor).
    void Shutdown();

    // What a pass found, matched to the records as the worker's store says; the worker
    // hands every pass's findings here.
    void OnSearched(const SearchFindings& findings);

    SearchWorker* Worker() const { return worker_; }
    int FinishedCount() const;
    bool IsSearching() const { return cycleTimer_.isActive(); }

public slots:
    // The page was left: every unfinished record fails (Holding 4, Rebooting 6,
    // Searching 5) and the run ends.
    void StopAll();

signals:
    void searchStarted();
    void finished();

private:
    friend class SearchWorker::Record;
    void OnCycleTimer();
    void OnProgressTimer();
    // What a pass heard, one entry per answer (or per device and place, as the worker's store
    // kept them); and the pass's verdict on each record that is searched for.
    struct PassAnswer;
    QVector<PassAnswer> AnswersOf(const SearchFindings& findings) const;
    void MatchPass(const QVector<PassAnswer>& answers);
    // Ends a record as not told, with its reason, on its row too.
    void FailNotTold(const std::shared_ptr<SearchWorker::Record>& record, int reason);
    void OnHoldTimeout(const std::shared_ptr<SearchWorker::Record>& record);
    void OnFailTimeout(const std::shared_ptr<SearchWorker::Record>& record);
    // A record ended: the run finishes when it was the last.
    void RecordFinished();
    // What the verification found shows on the record's device row: its status there is
    // written and the row refreshed, once.
    void ShowOnRow(const std::shared_ptr<SearchWorker::Record>& record, int status);
    void FailUnfinished();
    // Hands the ended records not handed yet to the writer; last: the run is over.
    void HandEnded(bool last);
    // Hands the records that ended in this turn of the event loop over right after it.
    void QueueSave();
    // A save is over: when it ended the run, the records are let go and the page told.
    void OnRecordsSaved();
    // Blocks until the writer has saved everything, then ends the run it ended.
    void WaitForSaves();

    SearchWorker::RecordList records_;
    int finishedCount_ = 0;
    mutable QMutex lock_;
    QTimer cycleTimer_;
    QTimer progressTimer_;
    QThread workerThread_;
    SearchWorker* worker_ = nullptr; // lives on workerThread_
    SearchMatching matching_ = SearchMatching::EveryReply; // the worker's store's
    QPointer<QObject> page_;
    UpgradeProgressView* view_ = nullptr;
    bool shutDown_ = false;
    // A pass was asked for and its findings are not back yet.
    bool passGoing_ = false;
    QString saveProblem_;
    // The run's records handed to the writer so far.
    QSet<const SearchWorker::Record*> handed_;
    bool saveQueued_ = false;
    // The run's last records are being saved: nothing more is decided, the run ends when
    // the save is over.
    bool finishing_ = false;
    // Last: it ends first, after every save it was handed.
    std::unique_ptr<UpgradeRecordsWriter> writer_;
};
