#pragma once
// Whether a device seen again after an upgrade runs new firmware. Both upgrades (the manual
// one's verifier and the push chain's search) judge what a search heard by one rule:
//
// - an answer is the device's only when it comes from the same device: the same non-empty
//   MAC (without regard to case) and, where the device's own record carries a serial number
//   or a device id, the same one in the answer: an answer that carries neither of the ones
//   the record has decides nothing for it, and one that carries a different one is another
//   device's. Cameras with cloned MACs exist: an answer from a MAC twin (the same MAC, another
//   serial number, or none) is no evidence for the device, and neither its version nor its
//   address is ever taken for it;
// - a device whose record carries neither is told only by its MAC: where one search hears
//   more than one device under that MAC (answers that differ in serial number, device id or
//   address), none of them is its evidence, and its outcome cannot be told;
// - an answer counts for a device only as it came: the address it came from is the one the
//   socket received it from, never the one it names. An answer under the device's identity
//   that came from another address than the one it names is no device answering for itself
//   (a host relaying answers, or a clone answering as it): the device cannot be told from it,
//   and whatever that search heard decides nothing (DeviceHearing);
// - before its upgrade the device is where it is listed, and only an answer from there is its
//   own: answers from there that disagree (something else answers as it at its address) leave
//   its version unknown, as does a clone answering as it from elsewhere; after its upgrade a
//   device known by more than its MAC may answer from another address (moved), but one search
//   that hears it from two addresses cannot tell it from the other;
// - an answer that may come from more than one of the devices searched for at once decides
//   none of them; two devices that no answer can tell apart are never judged;
// - an answer without a MAC, or a device without one, matches nothing;
// - an answer whose version text is empty is no evidence either way;
// - the version before is the one the device itself reported when its upgrade started; the
//   version it was listed with is never evidence (the listing may be out of date, and a
//   device that cannot be asked proves nothing by it). Empty when it could not be read;
// - the version before is the old firmware; where the pack states the version it brings, only
//   that version is the new firmware, and any other is not (an older one, or another); a
//   device heard running the pack's version has taken it, whether or not the version before
//   was read;
// - with neither a version before nor a version the pack states, no answer tells anything:
//   the outcome cannot be told (CanJudgeVersions);
// - one search heard the old version (any answer of it): the upgrade did not take, whatever
//   other answers of the same search carry; otherwise another version outweighs the new one.
//
// Any thread; nothing here keeps state beyond the index a caller builds.

#include "SearchDevRsp.h"

#include <QByteArray>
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

// The record carries a serial number or a device id (something beyond its MAC to tell it by).
bool CarriesIdentity(const DeviceIdentity& device);
// The answer is the device's by the rule above (serial numbers and device ids compared
// without regard to case): the same MAC, no serial number or device id that differs, and,
// where the device's record carries either, the answer carries the same one.
bool SameDevice(const DeviceIdentity& device, const DeviceIdentity& answer);
// Two answers under one MAC came from different devices: they carry different serial numbers,
// different device ids, or different addresses.
bool DifferentDevices(const DeviceIdentity& a, const QString& addressA, const DeviceIdentity& b,
                      const QString& addressB);

// One answer of a search that decides an outcome, as the library handed it.
struct SearchAnswer {
    DeviceIdentity who;
    QString named;   // the address the answer names ("wired ip", the record's address)
    QString from;    // the address it came from, as the socket received it
    QString version; // empty: it names none
};

// When a device is heard: before its upgrade (its version before) or after it.
enum class HearingFor { Before, After };

// What the answers of one search say of one device, answer by answer: which of them are its
// own, and whether another device answers as it. The one place that decides whether an answer
// is the device's (the rule at the top, SameDevice for who it names).
class DeviceHearing {
public:
    DeviceHearing() = default;
    DeviceHearing(const DeviceIdentity& device, const QString& listedAt, HearingFor when);
    // One answer of the search: its own (true), or another device's (which changes nothing),
    // or something answering as it.
    bool Hear(const SearchAnswer& answer);
    // An answer under its identity did not come from where it says it is, or its answers came
    // from more than one address (before its upgrade: answers from its address disagree): it
    // cannot be told from another device answering as it.
    bool Lookalike() const { return lookalike_; }
    // Known by its MAC alone, the search heard more than one device under it, or one answering
    // from elsewhere than where it is listed (after its upgrade: moved or a twin, nothing tells).
    bool Twins() const { return twins_; }
    // Neither: its own answers, if any, decide.
    bool Told() const { return !lookalike_ && !twins_; }
    // It answered for itself (with a version or without).
    bool Answered() const { return answered_; }
    // The versions of its own answers, each once, in the order first heard (empty ones left
    // out; a few at most, more make it a lookalike).
    const QStringList& Versions() const { return versions_; }
    // The address its own answers came from.
    const QString& From() const { return from_; }

private:
    DeviceIdentity device_;
    QString listedAt_;
    HearingFor when_ = HearingFor::After;
    bool lookalike_ = false;
    bool twins_ = false;
    bool answered_ = false;
    DeviceIdentity firstWho_;
    QString from_;
    QStringList versions_;
};

// The version a device itself reported before its upgrade: empty when it is unknown, and then
// whether that is because it could not be told from another device answering as it.
struct VersionBefore {
    QString version;
    bool lookalike = false;
};

// The devices one search looks for at once (a manual upgrade run), by MAC: which of them an
// answer may come from, and which of them no answer can tell from another of them.
class DeviceIdentityIndex {
public:
    explicit DeviceIdentityIndex(const QVector<DeviceIdentity>& devices);
    // The devices (their positions in the list, ascending) the answer may come from: one, or
    // none; more than one when the answer cannot be told apart, and then it decides none.
    QVector<int> Candidates(const DeviceIdentity& answer) const;
    // Device i and another one of the list may be one device (either's record would count as
    // the other's answer): whatever answers, it cannot be told from that one.
    bool HasTwin(int i) const;

private:
    QVector<DeviceIdentity> devices_;
    QMultiHash<QString, int> byMac_;
};

// What the answers of one search say about an upgraded device, weakest first: when several
// answers say different things, the strongest wins (JudgeVersions).
enum class VersionVerdict {
    NoEvidence = 0,   // not heard, or only without a version (or nothing to compare with)
    NewVersion = 1,   // the pack's version (where the pack states none, any version other
                      // than the one the device reported before)
    OtherVersion = 2, // neither the one before nor the pack's: the upgrade is not proven
    OldVersion = 3,   // the version it had before the upgrade
};

// One answer's version against the version the device itself reported before the upgrade
// (empty: not read) and the version the pack states (empty: the pack states none).
VersionVerdict JudgeVersion(const QString& before, const QString& heard, const QString& packVersion);
// Some answer can decide the outcome: the version before was read or the pack states one.
bool CanJudgeVersions(const QString& before, const QString& packVersion);
// Every version one search heard for the device.
VersionVerdict JudgeVersions(const QString& before, const QStringList& heard, const QString& packVersion);
// Two verdicts of the same search together: the stronger one.
VersionVerdict Stronger(VersionVerdict a, VersionVerdict b);

// The version a firmware pack states it brings, read from its header (the first bytes of the
// pack): the header of the pack format the devices take ("TQFW", format 1) names it in a
// NUL-padded field of 32 bytes at byte 40. Empty when the header is not of that format, or the
// field is empty, not ended within its 32 bytes, or holds anything but printable ASCII.
QString PackStatedVersion(const QByteArray& header);
