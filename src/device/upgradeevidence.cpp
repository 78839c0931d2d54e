#include "device/upgradeevidence.h"

QString MacKey(const QString& mac) { return mac.toLower(); }

bool SameMac(const QString& a, const QString& b) { return !a.isEmpty() && MacKey(a) == MacKey(b); }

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
