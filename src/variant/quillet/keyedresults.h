#pragma once
// The post-upgrade search results of the second program, kept by MAC (folded to lower
// case): one whole record per MAC and pass, a later reply with a version replacing the
// earlier one, however many replies a large LAN sends, and the versions heard for the MAC.
// The verifier decides each record it waits for at most once per pass, from the entry of
// its MAC.

#include "upgrade/searchresults.h"

#include <mutex>

class KeyedResultStore : public SearchResultStore {
public:
    SearchMatching Matching() const override { return SearchMatching::OncePerMac; }
    void Clear() override;
    // Keyed by the record's MAC folded to lower case (no trimming); a reply without a MAC
    // is nobody's and is not kept, and one without a version never replaces one with.
    void Add(const SearchDevRsp& record, int source) override;
    // A deep copy taken under the lock: no reply thread ever writes into what it returns.
    SearchFindings Results() const override;

private:
    mutable std::mutex mutex_;
    SearchRspMap records_;
    QSet<QString> onvif_; // keys whose record came from the ONVIF search
    QMap<QString, QStringList> versions_; // every non-empty version heard per key
};
