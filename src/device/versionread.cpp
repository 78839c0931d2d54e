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
    read->run_ = read->entries_.isEmpty() ? 0 : tq_start_multi_search(options.c_str(), &VersionRead::OnReply, read.get());
    if (read->run_ <= 0)
        read->ended_ = true;
    return read;
}

VersionRead::VersionRead(const QVector<Device>& devices)
{
    for (const Device& d : devices) {
        const QString key = MacKey(d.who.mac);
        if (key.isEmpty())
            continue; // matches nothing
        byMac_.insert(key, entries_.size());
        entries_.append({d, QString(), false});
    }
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

void VersionRead::OnReply(const char* text, void* user)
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
    read->HearAnswer(text);
}

void VersionRead::HearAnswer(const char* text)
{
    Json::Value reply;
    if (!ParseJsonString(text, &reply))
        return;
    const auto field = [&reply](const char* name) { return QString::fromStdString(jsonread::StringOr(reply, name)); };
    Hear({field("mac"), field("serial number"), field("dev id")}, field("wired ip"), field("software"));
}

int VersionRead::EntryOf(const DeviceIdentity& who, const QString& ip) const
{
    const QString key = MacKey(who.mac);
    for (auto it = byMac_.constFind(key); !key.isEmpty() && it != byMac_.constEnd() && it.key() == key; ++it) {
        const Device& d = entries_[it.value()].device;
        if (d.ip == ip && d.who.serial.compare(who.serial, Qt::CaseInsensitive) == 0
            && d.who.devId.compare(who.devId, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return -1;
}

void VersionRead::Hear(const DeviceIdentity& who, const QString& ip, const QString& version)
{
    // An answer without a version says nothing either way.
    if (version.isEmpty())
        return;
    const QString key = MacKey(who.mac);
    if (key.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_)
        return;
    for (auto it = byMac_.constFind(key); it != byMac_.constEnd() && it.key() == key; ++it) {
        Entry& e = entries_[it.value()];
        // The device's own answer, for the address it is listed at.
        if (!SameDevice(e.device.who, who) || ip != e.device.ip)
            continue;
        if (!FitsVersionField(version) || (!e.version.isEmpty() && e.version != version))
            e.unknown = true;
        else
            e.version = version;
    }
}

QString VersionRead::VersionOf(const DeviceIdentity& who, const QString& ip)
{
    int stop = 0;
    QString version;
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
        if (i >= 0 && !entries_[i].unknown)
            version = entries_[i].version;
    }
    if (stop > 0)
        tq_stop_multi_search(stop);
    return version;
}
