/*
 * Gathers search replies into one entry per device key and hands out copies of them. Adding,
 * clearing and copying share one mutex, and a budget decides which keyed replies are still taken
 * in. Clearing starts over with an empty map and a reset budget.
 */
#include "variant/quillet/keyedresults.h"

#include "device/recordtext.h"
#include "variant/quillet/quilletupgrade.h"

#include <cstring>

void KeyedResultStore::Clear()
{
    // Swapped out under the lock and freed outside it: a reply thread waits only for the swap.
    QMap<QString, KeptAnswer> old;
    // Must stay declared after old: locals are destroyed in reverse order, so the mutex is
    // released before the entries are freed.
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.swap(old);
    budget_.Reset();
}

void KeyedResultStore::Add(const SearchDevRsp& record, int source, const QString& from)
{
    const QString key = FoundDeviceKey(record);
    if (key.isEmpty())
        return; // nobody's answer
    const QString version = SearchRecordVersion(record);
    const QString devId = RecordText(record.devId);
    bool report = false;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!budget_.Take(&report)) {
        // Released first, so that no other reply waits for the report.
        lock.unlock();
        if (report)
            ReportPassAnswersDropped();
        return;
    }
    const AnswerPlace place{RecordText(record.ip), from};
    // Asked before kept_[key] creates the entry, or every key would look known.
    const bool known = kept_.contains(key);
    KeptAnswer& a = kept_[key];
    if (a.places.size() < 2 && !a.places.contains(place))
        a.places.append(place);
    if (!version.isEmpty())
        a.versions.append(version);
    // The first id stays; a later one differing in more than case only sets mixedIds.
    if (!devId.isEmpty()) {
        if (a.devId.isEmpty())
            a.devId = devId;
        else if (a.devId.compare(devId, Qt::CaseInsensitive) != 0)
            a.mixedIds = true;
    }
    // A reply without a version never replaces one that has a version.
    if (!version.isEmpty() || !known || SearchRecordVersion(a.record).isEmpty()) {
        // Versions 1.0, none, 1.2 in turn leave the record of 1.2.
        a.record = record;
        a.onvif = source == 0;
    }
}

SearchFindings KeyedResultStore::Results() const
{
    SearchFindings findings;
    std::lock_guard<std::mutex> lock(mutex_);
    findings.byDevice = kept_;
    findings.byDevice.detach();
    for (KeptAnswer& a : findings.byDevice) {
        a.versions.detach();
        a.devId.detach();
        a.places.detach();
        for (AnswerPlace& p : a.places) {
            p.named.detach();
            p.from.detach();
        }
    }
    return findings;
}

std::unique_ptr<SearchResultStore> QuilletUpgradeRunVariant::MakeSearchResultStore() const
{
    return std::make_unique<KeyedResultStore>();
}
