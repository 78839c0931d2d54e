#include "device/upgradeevidence.h"

#include "device/recordtext.h"

#include <algorithm>
#include <cstring>

namespace {

// Both carry the text and it differs: the two are not one device.
bool Differ(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) != 0;
}

} // namespace

QString MacKey(const QString& mac) { return mac.toLower(); }

bool SameMac(const QString& a, const QString& b) { return !a.isEmpty() && MacKey(a) == MacKey(b); }

DeviceIdentity SearchRecordIdentity(const SearchDevRsp& record)
{
    return {RecordText(record.mac), RecordText(record.serialNumber), RecordText(record.devId)};
}

bool SameDevice(const DeviceIdentity& a, const DeviceIdentity& b)
{
    return SameMac(a.mac, b.mac) && !Differ(a.serial, b.serial) && !Differ(a.devId, b.devId);
}

DeviceIdentityIndex::DeviceIdentityIndex(const QVector<DeviceIdentity>& devices) : devices_(devices)
{
    for (int i = 0; i < devices_.size(); ++i) {
        const QString key = MacKey(devices_[i].mac);
        if (!key.isEmpty())
            byMac_.insert(key, i);
    }
}

QVector<int> DeviceIdentityIndex::Candidates(const DeviceIdentity& answer) const
{
    QVector<int> out;
    const QString key = MacKey(answer.mac);
    if (key.isEmpty())
        return out;
    for (auto it = byMac_.constFind(key); it != byMac_.constEnd() && it.key() == key; ++it) {
        if (SameDevice(devices_[it.value()], answer))
            out.append(it.value());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool DeviceIdentityIndex::HasTwin(int i) const
{
    if (i < 0 || i >= devices_.size())
        return false;
    const QVector<int> same = Candidates(devices_[i]);
    return same.size() > 1;
}

VersionVerdict JudgeVersion(const QString& before, const QString& heard)
{
    if (before.isEmpty() || heard.isEmpty())
        return VersionVerdict::NoEvidence;
    return heard == before ? VersionVerdict::OldVersion : VersionVerdict::NewVersion;
}

VersionVerdict Stronger(VersionVerdict a, VersionVerdict b) { return int(a) >= int(b) ? a : b; }

VersionVerdict JudgeVersions(const QString& before, const QStringList& heard)
{
    VersionVerdict verdict = VersionVerdict::NoEvidence;
    for (const QString& version : heard)
        verdict = Stronger(verdict, JudgeVersion(before, version));
    return verdict;
}
