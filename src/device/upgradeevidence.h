#pragma once
// Whether a device seen again after an upgrade runs new firmware. Both upgrades (the manual
// one's verifier and the push chain's search) judge what a search heard by one rule:
//
// - an answer is the device's only when it comes from the same device: the same non-empty
//   MAC (without regard to case) and, where both the device's record and the answer carry
//   them, the same serial number and the same device id. Cameras with cloned MACs exist: an
//   answer from a MAC twin (the same MAC, another serial number) is no evidence for the
//   device, and neither its version nor its address is ever taken for it;
// - an answer that may come from more than one of the devices searched for at once decides
//   none of them; two devices that no answer can tell apart are never judged;
// - an answer without a MAC, or a device without one, matches nothing;
// - an answer whose version text is empty is no evidence either way;
// - an empty version before the upgrade makes no answer "different" (nothing is known to
//   compare with);
// - one search heard the old version (any answer of it): the upgrade did not take, whatever
//   other answers of the same search carry; otherwise one non-empty version other than the
//   old one is the new firmware.
//
// Any thread; nothing here keeps state beyond the index a caller builds.

#include "SearchDevRsp.h"

#include <QMultiHash>
#include <QString>
#include <QStringList>
#include <QVector>

// The key a MAC text is matched by: folded to lower case; empty for an empty text.
QString MacKey(const QString& mac);
// Both texts name the same device: non-empty and equal without regard to case.
bool SameMac(const QString& a, const QString& b);

// Who a device is, as its search record (or an answer of a search) names it.
struct DeviceIdentity {
    QString mac;    // as sent
    QString serial; // serial number; empty when the record carries none
    QString devId;  // device id; empty when the record carries none (an ONVIF record never does)
};
// The identity a search record names.
DeviceIdentity SearchRecordIdentity(const SearchDevRsp& record);

// The two are the same device by the rule above (serial numbers and device ids compared
// without regard to case, each only where both carry one).
bool SameDevice(const DeviceIdentity& a, const DeviceIdentity& b);

// The devices one search looks for at once (a manual upgrade run), by MAC: which of them an
// answer may come from, and which of them no answer can tell from another of them.
class DeviceIdentityIndex {
public:
    explicit DeviceIdentityIndex(const QVector<DeviceIdentity>& devices);
    // The devices (their positions in the list, ascending) the answer may come from: one, or
    // none; more than one when the answer cannot be told apart, and then it decides none.
    QVector<int> Candidates(const DeviceIdentity& answer) const;
    // Device i is the same device as another one of the list (SameDevice): whatever answers,
    // it cannot be told from that one.
    bool HasTwin(int i) const;

private:
    QVector<DeviceIdentity> devices_;
    QMultiHash<QString, int> byMac_;
};

// What the answers of one search say about an upgraded device, weakest first: when several
// answers say different things, the strongest wins (JudgeVersions).
enum class VersionVerdict {
    NoEvidence = 0, // not heard, or only without a version (or nothing to compare with)
    NewVersion = 1, // a non-empty version other than the one before
    OldVersion = 2, // the version it had before the upgrade
};

// One answer's version against the version before the upgrade.
VersionVerdict JudgeVersion(const QString& before, const QString& heard);
// Every version one search heard for the device.
VersionVerdict JudgeVersions(const QString& before, const QStringList& heard);
// Two verdicts of the same search together: the stronger one.
VersionVerdict Stronger(VersionVerdict a, VersionVerdict b);
