#include "upgrade/upgraderesultchecker.h"

#include "core/appsetting.h"
#include "core/apppaths.h"
#include "core/program.h"
#include "device/clock.h"
#include "device/deviceinfo.h"
#include "device/devicelibraries.h"
#include "device/devicestatus.h"
#include "device/events.h"
#include "device/ipv4.h"
#include "device/recordtext.h"
#include "device/timing.h"
#include "device/upgradeevidence.h"
#include "search/lansearch.h"
#include "search/searchrecord.h"
#include "upgrade/recordswriter.h"
#include "upgrade/upgraderecords.h"
#include "upgrade/upgraderunvariant.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>

#include <chrono>
#include <cstring>

namespace {

// The "timeout" of the multi-device search's options (MultiSearchOptions).
constexpr int kMultiSearchTimeoutMs = 3000;

int SecondsMs(int seconds) { return seconds * GetTiming().upgradeSecondMs; }

// The found record's version (and address) into the device's search record; what the
// reply left empty keeps the device's own value.
void TakeFoundRecord(DeviceInfo* d, const FoundDevice& found)
{
    if (!found.version.isEmpty())
        PutRecordText(d->searchInfo.software, found.version);
    if (!found.ip.isEmpty())
        PutRecordText(d->searchInfo.ip, found.ip);
}

// The found record becomes the device's search record. A record heard over ONVIF says only
// what ONVIF says of a device (no media port, no network settings, no device id): the device
// takes its version and address from it and keeps the rest of its own record, its media port
// among them (its native sessions need it; the ONVIF record's is 0).
void TakeWholeRecord(DeviceInfo* d, const SearchDevRsp& found, bool onvif)
{
    if (!onvif) {
        std::memcpy(&d->searchInfo, &found, sizeof d->searchInfo);
        return;
    }
    if (found.software[0] != 0)
        std::memcpy(d->searchInfo.software, found.software, sizeof found.software);
    if (found.ip[0] != 0)
        std::memcpy(d->searchInfo.ip, found.ip, sizeof found.ip);
}

} // namespace

// ---- The search worker ----

struct SearchWorker::Run {
    SearchWorker* worker = nullptr;
    bool multi = false;
    std::int32_t handle = 0;
    bool ended = false; // under the worker's mutex
};

SearchWorker::SearchWorker(std::unique_ptr<SearchResultStore> store, QObject* parent)
    : QObject(parent), store_(store ? std::move(store) : std::make_unique<FoundListStore>())
{
}

SearchWorker::~SearchWorker() { StopRuns(); }

int SearchWorker::PassWaitMs()
{
    return qMax(kMultiSearchTimeoutMs, kOnvifSearchSeconds * 1000) + GetTiming().upgradeSearchGraceMs;
}

void SearchWorker::RequestStop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
    ended_.notify_all();
}

void SearchWorker::Arm(const QSet<QString>& wanted)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = false;
    wanted_ = wanted;
    wanted_.detach();
    filtering_ = true;
}

namespace {

// Leaves out the answers that name none of the wanted MACs: a whole LAN, or a flood of
// invented devices, is looked at here on the worker's thread, and only what may decide a
// record reaches the GUI thread.
void KeepWanted(SearchFindings* findings, const QSet<QString>& wanted)
{
    FoundDeviceList replies;
    for (const FoundDevice& f : findings->replies)
        if (wanted.contains(MacKey(f.who.mac)))
            replies.append(f);
    findings->replies = replies;
    for (auto it = findings->byDevice.begin(); it != findings->byDevice.end();) {
        if (wanted.contains(MacKey(SearchRecordMac(it->record))))
            ++it;
        else
            it = findings->byDevice.erase(it);
    }
}

} // namespace

void SearchWorker::EndRun(Run* run)
{
    // Notified under the lock: once the pass sees the run ended, the worker (and its
    // condition) may go, and this callback must be done with it by then.
    std::lock_guard<std::mutex> lock(mutex_);
    run->ended = true;
    ended_.notify_all();
}

void SearchWorker::Search()
{
    StopRuns();
    const int company = CurrentCompanyId();
    const SearchSdk& sdk = SearchSdkCalls();
    // The brands that run a second multi-device search run it here too.
    const bool second = ChooseSearchChannels(company, 0, false).secondMulti;
    for (int i = 0; i < (second ? 2 : 1); ++i) {
        runs_.push_back(std::make_unique<Run>());
        Run* run = runs_.back().get();
        run->worker = this;
        run->multi = true;
        const std::string options = MultiSearchOptions(company, i == 1);
        const std::int32_t h = sdk.startMultiSearchAnswers(options.c_str(), &SearchWorker::OnMultiSearchReply, run);
        if (h)
            run->handle = h;
        else
            EndRun(run); // a refused run never ends on its own
    }
    // The ONVIF search always runs, beside the multi-device one.
    runs_.push_back(std::make_unique<Run>());
    Run* run = runs_.back().get();
    run->worker = this;
    TQSdkAnswerSearchRequest request{};
    request.onAnswer = &SearchWorker::OnSearchRecord;
    request.user = run;
    request.kind = SdkSearchKind(company);
    const std::int32_t h = sdk.onvifSearchAnswers(&request);
    if (h)
        run->handle = h;
    else
        EndRun(run);
}

void SearchWorker::RunSearch()
{
    TakeHandOver();
    bool skip = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        skip = stopRequested_;
    }
    if (!skip) {
        store_->Clear();
        Search();
        // Every run ends with its end mark; a pass waits for them, at most each run's
        // time-out and the grace.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PassWaitMs());
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait_until(lock, deadline, [this] {
            if (stopRequested_)
                return true;
            for (const auto& r : runs_) {
                if (!r->ended)
                    return false;
            }
            return true;
        });
    }
    SearchFindings found = skip ? SearchFindings() : store_->Results();
    {
        QSet<QString> wanted;
        bool filtering = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wanted = wanted_;
            filtering = filtering_;
        }
        if (filtering)
            KeepWanted(&found, wanted);
    }
    StopRuns();
    if (sinkContext_)
        QueueCall(sinkContext_, [sink = sink_, found] { sink(found); }, Qt::QueuedConnection);
}

void SearchWorker::SetResultSink(QObject* context, ResultSink sink)
{
    sinkContext_ = context;
    sink_ = std::move(sink);
}

void SearchWorker::StopSearch() { StopRuns(); }

void SearchWorker::StopRuns()
{
    const SearchSdk& sdk = SearchSdkCalls();
    for (const auto& r : runs_) {
        bool ended = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended = r->ended;
        }
        if (ended || r->handle == 0)
            continue;
        // When the stop returns, no callback of the run runs any more.
        std::int32_t h = r->handle;
        if (r->multi)
            sdk.stopMultiSearch(h);
        else
            sdk.onvifSearchStop(&h);
        r->handle = 0;
    }
    runs_.clear();
}

void SearchWorker::OnMultiSearchReply(const char* text, const char* from, void* user)
{
    auto* run = static_cast<Run*>(user);
    if (!run)
        return;
    if (!text) {
        run->worker->EndRun(run);
        return;
    }
    if (const std::optional<SearchDevRsp> record = ParseMultiSearchReply(text))
        run->worker->AddDevice(*record, 1, QString::fromLatin1(from ? from : ""));
}

std::int32_t SearchWorker::OnSearchRecord(const SearchDevRsp* record, const char* from, void* user)
{
    auto* run = static_cast<Run*>(user);
    if (!run)
        return 0;
    if (!record) {
        run->worker->EndRun(run);
        return 0;
    }
    if (const std::optional<SearchDevRsp> copy = CopySdkSearchRecord(record))
        run->worker->AddDevice(*copy, 0, QString::fromLatin1(from ? from : ""));
    return 1;
}

void SearchWorker::AddDevice(const SearchDevRsp& record, int source, const QString& from)
{
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    setting->Lock();
    const bool exiting = setting->GetExitFlag();
    setting->Unlock();
    if (!exiting)
        store_->Add(record, source, from);
}

// ---- The record ----

SearchWorker::Record::Record(::DeviceInfo* d)
    : holdTimer(std::make_shared<QTimer>()), failTimer(std::make_shared<QTimer>()), device(d)
{
    if (d) {
        mac = d->GetMac();
        sn = d->GetSerialNumber();
        devId = d->GetDevId();
        p2p = d->GetP2pId();
        name = d->GetDevName();
        ip = d->GetIp();
        listedIp = ip;
        d->Retain();
        held_ = true;
    }
    // The hold and the budget end when they say, not a few percent early.
    holdTimer->setSingleShot(true);
    holdTimer->setTimerType(Qt::PreciseTimer);
    failTimer->setSingleShot(true);
    failTimer->setTimerType(Qt::PreciseTimer);
}

SearchWorker::Record::~Record()
{
    if (held_)
        device->Release();
}

qint64 SearchWorker::Record::SecondsLeft() const
{
    const qint64 left = GetTiming().upgradeBudgetSecs - (ClockNowSecs() - rebootStartSecs);
    return qMax<qint64>(left, 0);
}

void SearchWorker::Record::StopTimers()
{
    holdTimer->stop();
    failTimer->stop();
}

void SearchWorker::Record::Drop()
{
    StopTimers();
    dropped_ = true;
    if (held_) {
        held_ = false;
        device->Release();
    }
}

void SearchWorker::Record::fail(int code)
{
    if (dropped_)
        return;
    qDebug() << "SearchWorker::Record::fail" << mac << " failed: " << code;
    FailWithText(GetUpgradeFailReasons(code));
}

void SearchWorker::Record::DeviceFailed(int code)
{
    if (state == CheckHolding)
        fail(code);
}

void SearchWorker::Record::DeviceRefused(const QString& said)
{
    if (state == CheckHolding && !dropped_)
        FailWithText(GetUpgradeFailReasons(ReasonDeviceRefused).arg(said));
}

void SearchWorker::Record::VersionAtStart(const QString& version)
{
    // Only while the upload is the record's news: once it is checked, nothing changes what it
    // compares with.
    if (state == CheckHolding && !version.isEmpty()) {
        oldVersion = version;
        versionBefore = version;
    }
}

void SearchWorker::Record::LookalikeBeforeUpgrade()
{
    if (state == CheckHolding)
        lookalikeBefore = true;
}

void SearchWorker::Record::Uploaded()
{
    if (const std::shared_ptr<UpgradeResultChecker> v = verifier.lock())
        v->StartChecking(shared_from_this());
}

void SearchWorker::Record::FailWithText(const QString& reasonText)
{
    state = CheckFailed;
    result = QStringLiteral("Failed");
    reason = reasonText;
    if (device) {
        emit device->uploadFinished(device);
        emit device->upgradeFinished(device);
    }
    Finish();
}

int SearchWorker::Record::UndecidedReason() const
{
    if (MacKey(mac).isEmpty())
        return ReasonListedWithoutMac;
    if (heardShared_)
        return ReasonNotToldApart;
    if (answered_) {
        if (CanJudgeVersions(versionBefore, packVersion))
            return ReasonAnsweredWithoutVersion;
        // Heard with a version, with nothing to measure it by: no version read from the
        // device before its upgrade (another device answered as it then, or it could not be
        // read), and none stated by the pack.
        return lookalikeBefore ? ReasonLookalike : ReasonListedWithoutVersion;
    }
    return ReasonNotFoundInTime;
}

void SearchWorker::Record::Finish()
{
    if (dropped_)
        return;
    StopTimers();
    finishSecs = ClockNowSecs();
    if (const std::shared_ptr<UpgradeResultChecker> v = verifier.lock())
        v->RecordFinished();
}

// ---- The verifier ----

UpgradeResultChecker::UpgradeResultChecker(QObject* page, UpgradeProgressView* view) : page_(page), view_(view)
{
    qRegisterMetaType<FoundDeviceList>("FoundDeviceList");
    qRegisterMetaType<SearchRspMap>("SearchRspMap");
    qRegisterMetaType<SearchWorker::SearchRspMap>("SearchWorker::SearchRspMap");
    cycleTimer_.setInterval(SecondsMs(GetTiming().upgradeCycleSecs));
    cycleTimer_.setSingleShot(true);
    progressTimer_.setInterval(SecondsMs(GetTiming().upgradeTickSecs));
    std::unique_ptr<SearchResultStore> store;
    if (const UpgradeRunVariant* variant = ProgramPart<UpgradeRunVariant>())
        store = variant->MakeSearchResultStore();
    if (store)
        matching_ = store->Matching();
    worker_ = new SearchWorker(std::move(store));
    worker_->SetResultSink(this, [this](const SearchFindings& findings) { OnSearched(findings); });
    worker_->moveToThread(&workerThread_);
    connect(&cycleTimer_, &QTimer::timeout, this, &UpgradeResultChecker::OnCycleTimer);
    connect(this, &UpgradeResultChecker::finished, worker_, &SearchWorker::StopSearch, Qt::QueuedConnection);
    connect(this, &UpgradeResultChecker::searchStarted, worker_, &SearchWorker::RunSearch, Qt::QueuedConnection);
    connect(&progressTimer_, &QTimer::timeout, this, &UpgradeResultChecker::OnProgressTimer);
    workerThread_.setObjectName(QStringLiteral("UpgradeSearch"));
    workerThread_.start();
    writer_ = std::make_unique<UpgradeRecordsWriter>(
        [this] { QueueCall(this, [this] { OnRecordsSaved(); }, Qt::QueuedConnection); });
}

UpgradeResultChecker::~UpgradeResultChecker() { Shutdown(); }

void UpgradeResultChecker::Shutdown()
{
    if (shutDown_)
        return;
    // The records of a run still going are failed and saved before the search stops.
    StopAll();
    WaitForSaves();
    shutDown_ = true;
    cycleTimer_.stop();
    progressTimer_.stop();
    worker_->RequestStop();
    // Freed on its own thread, and waited for: its disconnections still read this object.
    SearchWorker* worker = worker_;
    worker_ = nullptr;
    RunInThreadAndWait(&workerThread_, [worker] { delete worker; });
    workerThread_.quit();
    workerThread_.wait();
}

void UpgradeResultChecker::Clear()
{
    // Saved before they are let go (the run's end empties the list).
    StopAll();
    WaitForSaves();
    QMutexLocker lock(&lock_);
    finishedCount_ = 0;
}

void UpgradeResultChecker::SetRecords(const SearchWorker::RecordList& records)
{
    Clear();
    records_ = records;
}

int UpgradeResultChecker::FinishedCount() const
{
    QMutexLocker lock(&lock_);
    return finishedCount_;
}

void UpgradeResultChecker::StartChecking(const std::shared_ptr<SearchWorker::Record>& record)
{
    // Only a record of this run that still waits for its upload moves on; a record already
    // ended (or saved and let go) stays as it is.
    if (!record || shutDown_ || record->IsDropped() || record->state != CheckHolding || !records_.contains(record))
        return;
    const Timing& t = GetTiming();
    record->state = CheckRebooting;
    record->rebootStartSecs = ClockNowSecs();
    if (!record->timersConnected_) {
        record->timersConnected_ = true;
        const std::weak_ptr<SearchWorker::Record> weak = record;
        connect(record->holdTimer.get(), &QTimer::timeout, this, [this, weak] {
            if (const auto r = weak.lock())
                OnHoldTimeout(r);
        });
        connect(record->failTimer.get(), &QTimer::timeout, this, [this, weak] {
            if (const auto r = weak.lock())
                OnFailTimeout(r);
        });
    }
    record->holdTimer->start(SecondsMs(t.upgradeHoldSecs));
    record->failTimer->start(SecondsMs(t.upgradeBudgetSecs));
    if (record->device)
        emit record->device->uploadFinished(record->device);
    if (!progressTimer_.isActive())
        progressTimer_.start();
}

void UpgradeResultChecker::OnHoldTimeout(const std::shared_ptr<SearchWorker::Record>& record)
{
    if (record->IsDropped() || record->state != CheckRebooting)
        return;
    if (record->device)
        emit record->device->upgradeFinished(record->device);
    record->state = CheckSearching;
    record->holdTimer->stop();
    // One pass at a time: a pass under way starts the pause to the next when it ends.
    if (!cycleTimer_.isActive() && !passGoing_)
        cycleTimer_.start();
}

void UpgradeResultChecker::OnFailTimeout(const std::shared_ptr<SearchWorker::Record>& record)
{
    if (record->IsDropped() || record->IsFinished())
        return;
    record->failTimer->stop();
    // The row shows that the device did not come back (or, heard but never judged, that
    // the upgrade failed) before the record (and maybe the run) ends.
    const int reason = record->UndecidedReason();
    const bool notBack = reason == ReasonNotFoundInTime;
    ShowOnRow(record, notBack ? Status::NotBackAfterUpgrade : Status::UpgradeFailed);
    qDebug() << "SearchWorker::Record::fail" << record->mac << " failed: " << reason;
    const QString text = GetUpgradeFailReasons(reason);
    record->FailWithText(notBack ? text.arg(GetTiming().upgradeBudgetSecs) : text);
}

void UpgradeResultChecker::OnProgressTimer()
{
    for (const auto& r : records_) {
        if (r->state == CheckRebooting || r->state == CheckSearching)
            ShowOnRow(r, Status::WaitingForDevice);
    }
}

void UpgradeResultChecker::OnCycleTimer()
{
    if (shutDown_ || finishing_)
        return;
    if (FinishedCount() == records_.size()) {
        Finish();
        return;
    }
    QSet<QString> wanted;
    for (const auto& r : records_)
        wanted.insert(MacKey(r->Identity().mac));
    worker_->Arm(wanted);
    passGoing_ = true;
    MarkHandOver();
    emit searchStarted();
}

void UpgradeResultChecker::OnSearched(const SearchFindings& findings)
{
    passGoing_ = false;
    if (shutDown_ || finishing_ || records_.isEmpty())
        return;
    MatchPass(AnswersOf(findings));
    // The pass may have ended the run (its last records are being saved).
    if (!records_.isEmpty() && !finishing_)
        cycleTimer_.start();
}

struct UpgradeResultChecker::PassAnswer {
    // Who it names, where it names and where it came from (DeviceHearing), and its non-empty
    // versions, in order.
    SearchAnswer heard;
    QStringList versions;
    // The store heard it from more than one device (different device ids under one key).
    bool fromSeveral = false;
    // Takes the answer into the device's search record.
    std::function<void(::DeviceInfo*)> take;
};

QVector<UpgradeResultChecker::PassAnswer> UpgradeResultChecker::AnswersOf(const SearchFindings& findings) const
{
    // An answer without a MAC is nobody's.
    QVector<PassAnswer> answers;
    switch (matching_) {
    case SearchMatching::EveryReply:
        for (const FoundDevice& found : findings.replies) {
            if (MacKey(found.who.mac).isEmpty())
                continue;
            PassAnswer a;
            a.heard = {found.who, found.ip, found.from, QString()};
            if (!found.version.isEmpty())
                a.versions.append(found.version);
            a.take = [found](::DeviceInfo* d) { TakeFoundRecord(d, found); };
            answers.append(a);
        }
        break;
    case SearchMatching::OncePerMac:
        for (auto it = findings.byDevice.cbegin(); it != findings.byDevice.cend(); ++it) {
            if (it.key().isEmpty())
                continue;
            const KeptAnswer& kept = *it;
            DeviceIdentity who = SearchRecordIdentity(kept.record);
            who.devId = kept.devId;
            const SearchDevRsp record = kept.record;
            const bool onvif = kept.onvif;
            // One answer for each place the device's answers came from: the versions go with
            // the first, and a second place already decides that the device is not told.
            for (int i = 0; i < kept.places.size(); ++i) {
                PassAnswer a;
                a.heard = {who, kept.places[i].named, kept.places[i].from, QString()};
                if (i == 0)
                    a.versions = kept.versions;
                a.fromSeveral = kept.mixedIds;
                a.take = [record, onvif](::DeviceInfo* d) { TakeWholeRecord(d, record, onvif); };
                answers.append(a);
            }
        }
        break;
    }
    return answers;
}

void UpgradeResultChecker::FailNotTold(const std::shared_ptr<SearchWorker::Record>& record, int reason)
{
    ShowOnRow(record, reason == ReasonLookalike ? Status::NotToldFromLookalike : Status::UpgradeFailed);
    record->fail(reason);
}

void UpgradeResultChecker::MatchPass(const QVector<PassAnswer>& answers)
{
    // Each record is decided at most once per pass, from every answer of the pass that
    // comes from the device itself. A record's end may end the run and empty the list: the
    // walk goes over a snapshot, and a record let go on the way is passed over.
    const SearchWorker::RecordList snapshot = records_;
    QVector<DeviceIdentity> identities;
    identities.reserve(snapshot.size());
    QVector<DeviceHearing> hearing;
    hearing.reserve(snapshot.size());
    for (const auto& record : snapshot) {
        identities.append(record->Identity());
        hearing.append(DeviceHearing(record->Identity(), record->listedIp, HearingFor::After));
    }
    const DeviceIdentityIndex index(identities);
    // What the pass heard of each record: its own answers, in order, and whether an answer
    // that may be its own may as well be another record's (which decides neither).
    QVector<QVector<const PassAnswer*>> own(snapshot.size());
    QVector<bool> shared(snapshot.size(), false);
    for (const PassAnswer& a : answers) {
        const QVector<int> from = index.Candidates(a.heard.who);
        if (from.size() != 1 || a.fromSeveral) {
            for (int i : from)
                shared[i] = true;
            continue;
        }
        // Every version of the answer through the one rule (a kept answer carries several).
        DeviceHearing& its = hearing[from.front()];
        SearchAnswer each = a.heard;
        bool itsOwn = a.versions.isEmpty() && its.Hear(each);
        for (const QString& v : a.versions) {
            each.version = v;
            itsOwn = its.Hear(each);
        }
        if (itsOwn)
            own[from.front()].append(&a);
    }
    for (int i = 0; i < snapshot.size(); ++i) {
        const auto& record = snapshot[i];
        if (record->IsDropped() || record->state != CheckSearching || !record->device)
            continue;
        const DeviceHearing& heard = hearing[i];
        if (!heard.Answered() && heard.Told() && !shared[i])
            continue;
        ::DeviceInfo* d = record->device;
        // The run may end inside this step and let go of the device.
        const DeviceHold hold(d);
        if (index.HasTwin(i)) {
            // Another record of the run names the same device: whatever answers may be
            // either's, so none ever decides them.
            FailNotTold(record, ReasonNotToldApart);
            continue;
        }
        if (heard.Lookalike()) {
            // Another device answers as it: which answer is its own cannot be told, and its
            // row stays where it was.
            FailNotTold(record, ReasonLookalike);
            continue;
        }
        if (heard.Twins()) {
            // Known by its MAC alone, and the pass heard more than one device under it, or
            // one from elsewhere than where it is listed (the device moved, or a twin).
            FailNotTold(record, ReasonNotToldApart);
            continue;
        }
        record->heardShared_ = record->heardShared_ || shared[i];
        if (own[i].isEmpty())
            continue; // looked for again in the next pass
        record->answered_ = true;
        const QStringList& versions = heard.Versions();
        const PassAnswer* decisive = own[i].last();
        for (const PassAnswer* a : own[i]) {
            if (!a->versions.isEmpty())
                decisive = a;
        }
        // The records and the device's row keep the address the device answered from,
        // whatever the outcome.
        if (IsIpv4Address(heard.From())) {
            record->ip = heard.From();
            PutRecordText(d->searchInfo.ip, heard.From());
        }
        if (!versions.isEmpty() && !CanJudgeVersions(record->versionBefore, record->packVersion)) {
            // Its own version, and nothing to measure it by: no later answer can tell more.
            FailNotTold(record, record->UndecidedReason());
            continue;
        }
        const VersionVerdict verdict = JudgeVersions(record->versionBefore, versions, record->packVersion);
        if (verdict == VersionVerdict::NoEvidence)
            continue; // looked for again in the next pass
        if (verdict == VersionVerdict::OldVersion) {
            record->newVersion = record->versionBefore;
            ShowOnRow(record, Status::OldVersionRunning);
            record->fail(ReasonSameVersion);
            continue;
        }
        if (verdict == VersionVerdict::OtherVersion) {
            // Running something, but not what the pack brings: not an upgrade that took.
            for (const QString& v : versions) {
                if (JudgeVersion(record->versionBefore, v, record->packVersion) == VersionVerdict::OtherVersion)
                    record->newVersion = v;
            }
            ShowOnRow(record, Status::UpgradeFailed);
            record->fail(ReasonUnexpectedVersion);
            continue;
        }
        record->newVersion = decisive->versions.last();
        // The row shows the version the device was found running, with its outcome.
        decisive->take(d);
        record->state = CheckSucceeded;
        record->result = QStringLiteral("Succeed");
        record->reason = GetUpgradeFailReasons(ReasonNone);
        ShowOnRow(record, Status::UpgradeSucceeded);
        record->Finish();
    }
}

void UpgradeResultChecker::ShowOnRow(const std::shared_ptr<SearchWorker::Record>& record, int status)
{
    ::DeviceInfo* d = record->device;
    if (!d)
        return;
    d->overallStatus.store(status);
    if (view_)
        view_->OnUpgradeProgress(d, status);
}

void UpgradeResultChecker::RecordFinished()
{
    bool all = false;
    {
        QMutexLocker lock(&lock_);
        int n = 0;
        for (const auto& r : records_) {
            if (r->IsFinished())
                ++n;
        }
        finishedCount_ = n;
        all = n == records_.size();
    }
    // A record reaches the disk when it ends, not only with the run: a crash later on
    // loses none that had ended.
    if (all)
        Finish();
    else
        QueueSave();
}

void UpgradeResultChecker::Finish()
{
    cycleTimer_.stop();
    progressTimer_.stop();
    if (worker_)
        worker_->RequestStop();
    if (records_.isEmpty()) {
        emit finished();
        return;
    }
    if (finishing_)
        return;
    finishing_ = true;
    for (const auto& r : records_)
        r->StopTimers();
    // The run ends when its last records are on disk (OnRecordsSaved).
    HandEnded(true);
}

void UpgradeResultChecker::OnRecordsSaved()
{
    QString problem;
    if (!finishing_ || !writer_->TakeRunEnd(&problem))
        return;
    finishing_ = false;
    const SearchWorker::RecordList done = records_;
    records_.clear();
    handed_.clear();
    saveProblem_ = problem;
    {
        QMutexLocker lock(&lock_);
        finishedCount_ = 0;
    }
    for (const auto& r : done)
        r->Drop();
    if (page_)
        QCoreApplication::postEvent(page_, new QEvent(QEvent::Type(EventUpgradeVerified)));
    emit finished();
}

void UpgradeResultChecker::WaitForSaves()
{
    writer_->Wait();
    OnRecordsSaved();
}

void UpgradeResultChecker::FailUnfinished()
{
    const SearchWorker::RecordList snapshot = records_;
    for (const auto& r : snapshot) {
        switch (r->state) {
        case CheckHolding: r->fail(ReasonStoppedHolding); break;
        case CheckRebooting: r->fail(ReasonStoppedRebooting); break;
        case CheckSearching: r->fail(ReasonStoppedSearching); break;
        case CheckSucceeded:
        case CheckFailed: break;
        }
    }
}

void UpgradeResultChecker::StopAll()
{
    if (records_.isEmpty() || finishing_)
        return;
    FailUnfinished();
    Finish();
}

bool UpgradeResultChecker::SavingRecords() const { return writer_->Busy(); }

QString UpgradeResultChecker::LastRecordsPath() const { return writer_->LastPath(); }

void UpgradeResultChecker::QueueSave()
{
    // The records that end in one turn of the event loop (a pass decides many) are handed
    // over together, right after it.
    if (saveQueued_)
        return;
    saveQueued_ = true;
    QueueCall(this, [this] {
        saveQueued_ = false;
        if (!shutDown_ && !finishing_)
            HandEnded(false);
    }, Qt::QueuedConnection);
}

void UpgradeResultChecker::HandEnded(bool last)
{
    QList<QStringList> rows;
    for (const auto& r : records_) {
        if (!r->IsFinished() || handed_.contains(r.get()))
            continue;
        rows.append({r->mac, r->sn, r->p2p, r->name, r->ip, r->oldVersion, r->newVersion,
                     UpgradeRecordTime(r->queuedSecs), UpgradeRecordTime(r->finishSecs), r->result, r->reason});
        handed_.insert(r.get());
    }
    if (rows.isEmpty() && !last)
        return;
    const QString settings = GetSettingDir().absolutePath();
    const QDateTime now = ClockNowLocal();
    if (last)
        writer_->EndRun(rows, settings, now);
    else
        writer_->Hand(rows, settings, now);
}

QString UpgradeResultChecker::TakeSaveProblem()
{
    QString problem;
    problem.swap(saveProblem_);
    return problem;
}
