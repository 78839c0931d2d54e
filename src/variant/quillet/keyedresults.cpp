#include "variant/quillet/keyedresults.h"

#include "device/upgradeevidence.h"
#include "variant/quillet/quilletupgrade.h"

void KeyedResultStore::Clear()
{
    // Swapped out under the lock and freed outside it: a reply thread waits only for the swap.
    SearchRspMap old;
    QSet<QString> oldOnvif;
    QMap<QString, QStringList> oldVersions;
    std::lock_guard<std::mutex> lock(mutex_);
    records_.swap(old);
    onvif_.swap(oldOnvif);
    versions_.swap(oldVersions);
}

void KeyedResultStore::Add(const SearchDevRsp& record, int source)
{
    const QString mac = MacKey(SearchRecordMac(record));
    if (mac.isEmpty())
        return; // nobody's answer
    const QString version = SearchRecordVersion(record);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!version.isEmpty())
        versions_[mac].append(version);
    // A reply without a version never replaces one that has a version.
    const auto kept = records_.constFind(mac);
    if (!version.isEmpty() || kept == records_.constEnd() || SearchRecordVersion(*kept).isEmpty()) {
        records_.insert(mac, record);
        if (source == 0)
            onvif_.insert(mac);
        else
            onvif_.remove(mac);
    }
}

SearchFindings KeyedResultStore::Results() const
{
    SearchFindings findings;
    std::lock_guard<std::mutex> lock(mutex_);
    findings.byMac = records_;
    findings.byMac.detach();
    findings.onvifMacs = onvif_;
    findings.onvifMacs.detach();
    findings.versionsByMac = versions_;
    findings.versionsByMac.detach();
    return findings;
}

std::unique_ptr<SearchResultStore> QuilletUpgradeRunVariant::MakeSearchResultStore() const
{
    return std::make_unique<KeyedResultStore>();
}
