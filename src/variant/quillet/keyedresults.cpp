#include "variant/quillet/keyedresults.h"

void KeyedResultStore::Clear()
{
    // Swapped out under the lock and freed outside it: a reply thread waits only for the swap.
    SearchRspMap old;
    QSet<QString> oldOnvif;
    std::lock_guard<std::mutex> lock(mutex_);
    records_.swap(old);
    onvif_.swap(oldOnvif);
}

void KeyedResultStore::Add(const SearchDevRsp& record, int source)
{
    const QString mac = SearchRecordMac(record);
    std::lock_guard<std::mutex> lock(mutex_);
    records_.insert(mac, record);
    if (source == 0)
        onvif_.insert(mac);
    else
        onvif_.remove(mac);
}

SearchFindings KeyedResultStore::Results() const
{
    SearchFindings findings;
    std::lock_guard<std::mutex> lock(mutex_);
    findings.byMac = records_;
    findings.byMac.detach();
    findings.onvifMacs = onvif_;
    findings.onvifMacs.detach();
    return findings;
}

std::unique_ptr<SearchResultStore> KeyedVerifierVariant::MakeSearchResultStore() const
{
    return std::make_unique<KeyedResultStore>();
}
