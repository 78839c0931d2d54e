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

// Both carry the text and it is the same.
bool Same(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The most versions one search takes from one device's own answers.
constexpr int kMaxVersionsHeard = 4;

// The pack header's layout: magic, format, and the version field.
constexpr char kPackMagic[] = "TQFW";
constexpr int kPackFormatAt = 4;
constexpr int kPackVersionAt = 40;
constexpr int kPackVersionBytes = 32;

} // namespace

QString MacKey(const QString& mac) { return mac.toLower(); }

bool SameMac(const QString& a, const QString& b) { return !a.isEmpty() && MacKey(a) == MacKey(b); }

DeviceIdentity SearchRecordIdentity(const SearchDevRsp& record)
{
    return {RecordText(record.mac), RecordText(record.serialNumber), RecordText(record.devId)};
}

bool CarriesIdentity(const DeviceIdentity& device) { return !device.serial.isEmpty() || !device.devId.isEmpty(); }

bool SameDevice(const DeviceIdentity& device, const DeviceIdentity& answer)
{
    if (!SameMac(device.mac, answer.mac) || Differ(device.serial, answer.serial) || Differ(device.devId, answer.devId))
        return false;
    // A device known by more than its MAC is proven only by what it is known by.
    return !CarriesIdentity(device) || Same(device.serial, answer.serial) || Same(device.devId, answer.devId);
}

bool DifferentDevices(const DeviceIdentity& a, const QString& addressA, const DeviceIdentity& b,
                      const QString& addressB)
{
    return Differ(a.serial, b.serial) || Differ(a.devId, b.devId) || Differ(addressA, addressB);
}

DeviceHearing::DeviceHearing(const DeviceIdentity& device, const QString& listedAt, HearingFor when)
    : device_(device), listedAt_(listedAt), when_(when)
{
}

bool DeviceHearing::Hear(const SearchAnswer& answer)
{
    if (!SameDevice(device_, answer.who))
        return false; // another device's
    // A device answers for itself from the address it names; an answer from elsewhere under
    // its identity is passed on or made up by another host.
    if (answer.from.isEmpty() || answer.named != answer.from) {
        lookalike_ = true;
        return false;
    }
    const bool macAlone = !CarriesIdentity(device_);
    if (answer.from != listedAt_) {
        // Before its upgrade the device is where it is listed: another device at an address
        // of its own is not the one upgraded. After it, a device known by its MAC alone
        // cannot be told from a twin elsewhere; one known by more may have moved.
        if (when_ == HearingFor::Before)
            return false;
        if (macAlone) {
            twins_ = true;
            return false;
        }
    }
    if (!answered_) {
        answered_ = true;
        firstWho_ = answer.who;
        from_ = answer.from;
    } else if (answer.from != from_) {
        lookalike_ = true; // two hosts answer as it
    } else if (macAlone && DifferentDevices(firstWho_, from_, answer.who, answer.from)) {
        // Two devices under its MAC at one address.
        (when_ == HearingFor::Before ? lookalike_ : twins_) = true;
    }
    if (answer.version.isEmpty() || versions_.contains(answer.version))
        return true;
    // Before its upgrade a device runs one version: answers from its address that disagree
    // come from something else answering as it. After it, one that reboots into the new one
    // may give two; more than a few is no device telling what it runs.
    if ((when_ == HearingFor::Before && !versions_.isEmpty()) || versions_.size() >= kMaxVersionsHeard)
        lookalike_ = true;
    else
        versions_.append(answer.version);
    return true;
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
    const QString key = MacKey(devices_[i].mac);
    if (key.isEmpty())
        return false;
    for (auto it = byMac_.constFind(key); it != byMac_.constEnd() && it.key() == key; ++it) {
        const int j = it.value();
        if (j != i && (SameDevice(devices_[i], devices_[j]) || SameDevice(devices_[j], devices_[i])))
            return true;
    }
    return false;
}

VersionVerdict JudgeVersion(const QString& before, const QString& heard, const QString& packVersion)
{
    if (heard.isEmpty())
        return VersionVerdict::NoEvidence;
    if (!before.isEmpty() && heard == before)
        return VersionVerdict::OldVersion;
    // The pack's own word on what it brings decides, where it states one; else only a
    // version the device itself reported before tells a new one from what it ran.
    if (!packVersion.isEmpty())
        return heard == packVersion ? VersionVerdict::NewVersion : VersionVerdict::OtherVersion;
    return before.isEmpty() ? VersionVerdict::NoEvidence : VersionVerdict::NewVersion;
}

bool CanJudgeVersions(const QString& before, const QString& packVersion)
{
    return !before.isEmpty() || !packVersion.isEmpty();
}

VersionVerdict Stronger(VersionVerdict a, VersionVerdict b) { return int(a) >= int(b) ? a : b; }

VersionVerdict JudgeVersions(const QString& before, const QStringList& heard, const QString& packVersion)
{
    VersionVerdict verdict = VersionVerdict::NoEvidence;
    for (const QString& version : heard)
        verdict = Stronger(verdict, JudgeVersion(before, version, packVersion));
    return verdict;
}

QString PackStatedVersion(const QByteArray& header)
{
    if (header.size() < kPackVersionAt + kPackVersionBytes || !header.startsWith(kPackMagic)
        || header[kPackFormatAt] != 1)
        return QString();
    const QByteArray field = header.mid(kPackVersionAt, kPackVersionBytes);
    const int end = field.indexOf('\0');
    if (end <= 0)
        return QString();
    for (int i = 0; i < end; ++i) {
        const char c = field[i];
        if (c < 0x20 || c > 0x7e)
            return QString();
    }
    return QString::fromLatin1(field.left(end));
}
