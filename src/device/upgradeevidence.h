#pragma once
// Whether a device seen again after an upgrade runs new firmware. Both upgrades (the manual
// one's verifier and the push chain's search) judge what a search heard by one rule:
//
// - a device is matched by its MAC text without regard to case, and only by a non-empty
//   one: an answer without a MAC, or a device without one, matches nothing;
// - an answer whose version text is empty is no evidence either way;
// - an empty version before the upgrade makes no answer "different" (nothing is known to
//   compare with);
// - one search heard the old version (any answer of it): the upgrade did not take, whatever
//   other answers of the same search carry; otherwise one non-empty version other than the
//   old one is the new firmware.
//
// Any thread; nothing here keeps state.

#include <QString>
#include <QStringList>

// The key a MAC text is matched by: folded to lower case; empty for an empty text.
QString MacKey(const QString& mac);
// Both texts name the same device: non-empty and equal without regard to case.
bool SameMac(const QString& a, const QString& b);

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
