#include "device/versionread.h"

#include "core/appsetting.h"
#include "device/autoupgrade.h"
#include "device/deviceinfo.h"
#include "device/jsonaccess.h"

#include "SearchDevRsp.h"
#include "TQSDKWrapper.h"

#include <algorithm>

namespace {

// How long the probe's answers are gathered: the library's own range wait.
constexpr int kWindowMs = 1500;
// The probe's end mark comes at the end of the window; beyond this the read ends without it
// (room for a busy machine).
constexpr int kDeadlineMs = 5000;

} // namespace

std::shared_ptr<VersionRead> StartVersionRead(const QList<DeviceInfo*>& devices)
{
    QVector<VersionRead::Device> listed;
    listed.reserve(devices.size());
    for (const DeviceInfo* d : devices) {
        if (d)
            listed.append({SearchRecordIdentity(d->searchInfo), d->GetIp()});
    }
    return VersionRead::Start(listed);
}

bool VersionRead::FitsVersionField(const QString& version)
{
    return version.toUtf8().size() < int(sizeof(SearchDevRsp::software));
}

std::shared_ptr<VersionRead> VersionRead::Start(const QVector<Device>& devices)
{
    std::shared_ptr<VersionRead> read(new VersionRead(devices));
    const std::string options = BuildUpgradeSearchOptions(CurrentCompanyId(), kWindowMs);
    std::lock_guard<std::mutex> lock(read->mutex_);
    read->deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    // Nothing to ask for: no probe. The answers wait for this lock until the handle is kept.
    read->run_ = read->entries_.isEmpty()
                     ? 0
                     : tq_start_multi_search_answers(options.c_str(), &VersionRead::OnAnswer, read.get());
    if (read->run_ <= 0)
        read->ended_ = true;
    return read;
}

namespace {

QVector<DeviceIdentity> IdentitiesOf(const QVector<VersionRead::Device>& devices)
{
    QVector<DeviceIdentity> who;
    who.reserve(devices.size());
    for (const VersionRead::Device& d : devices)
        who.append(d.who);
    return who;
}

} // namespace

VersionRead::VersionRead(const QVector<Device>& devices) : index_(IdentitiesOf(devices))
{
    entries_.reserve(devices.size());
    for (const Device& d : devices)
        entries_.append({d, DeviceHearing(d.who, d.ip, HearingFor::Before)});
}

VersionRead::~VersionRead()
{
    int run = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!endMark_ && !stopped_)
            run = run_;
        stopped_ = true;
    }
    if (run > 0)
        tq_stop_multi_search(run);
}

void VersionRead::OnAnswer(const char* text, const char* from, void* user)
{
    auto* read = static_cast<VersionRead*>(user);
    if (!read)
        return;
    if (!text) {
        // Told under the lock: a waiter that sees the end mark may drop the last reference at
        // once, and the condition must not be destroyed while this thread still signals it.
        std::lock_guard<std::mutex> lock(read->mutex_);
        read->ended_ = true;
        read->endMark_ = true;
        read->endedCv_.notify_all();
        return;
    }
    Json::Value reply;
    if (!ParseJsonString(text, &reply))
        return;
    const auto field = [&reply](const char* name) { return QString::fromStdString(jsonread::StringOr(reply, name)); };
    read->Hear({{field("mac"), field("serial number"), field("dev id")}, field("wired ip"),
                QString::fromLatin1(from ? from : ""), field("software")});
}

int VersionRead::EntryOf(const DeviceIdentity& who, const QString& ip) const
{
    for (int i : index_.Candidates(who)) {
        if (entries_[i].device.ip == ip)
            return i;
    }
    return -1;
}

void VersionRead::Hear(const SearchAnswer& answer)
{
    const QVector<int> from = index_.Candidates(answer.who);
    if (from.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_)
        return;
    if (from.size() > 1) {
        // Either of two devices of the run: it decides neither.
        for (int i : from)
            entries_[i].shared = true;
        return;
    }
    Entry& e = entries_[from.front()];
    if (FitsVersionField(answer.version)) {
        e.hearing.Hear(answer);
        return;
    }
    // Its own answer, with no version a search record could hold, leaves it unknown.
    SearchAnswer without = answer;
    without.version.clear();
    if (e.hearing.Hear(without))
        e.longVersion = true;
}

VersionBefore VersionRead::Read(const DeviceIdentity& who, const QString& ip)
{
    int stop = 0;
    VersionBefore before;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        endedCv_.wait_until(lock, deadline_, [this] { return ended_; });
        if (!ended_) {
            // Past the deadline without an end mark: what was heard is all there is.
            ended_ = true;
            if (!stopped_)
                stop = run_;
            stopped_ = true;
        }
        const int i = EntryOf(who, ip);
        if (i >= 0) {
            const Entry& e = entries_[i];
            before.lookalike = e.hearing.Lookalike();
            if (!e.shared && !e.longVersion && e.hearing.Told() && e.hearing.Versions().size() == 1)
                before.version = e.hearing.Versions().front();
        }
    }
    if (stop > 0)
        tq_stop_multi_search(stop);
    return before;
}
