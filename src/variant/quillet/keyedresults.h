#pragma once
// The post-upgrade search results of the second program, kept by MAC text: one whole record
// per MAC and pass, a later reply with the same MAC text replacing the earlier one, however
// many replies a large LAN sends. The verifier matches each record it waits for at most
// once per pass, to the entry of its MAC.

#include "upgrade/searchresults.h"
#include "variant/variant.h"

#include <mutex>

class KeyedResultStore : public SearchResultStore {
public:
    SearchMatching Matching() const override { return SearchMatching::OncePerMac; }
    void Clear() override;
    // Keyed by the record's MAC text exactly as sent: no case folding, no trimming.
    void Add(const SearchDevRsp& record, int source) override;
    // A deep copy taken under the lock: no reply thread ever writes into what it returns.
    SearchFindings Results() const override;

private:
    mutable std::mutex mutex_;
    SearchRspMap records_;
    QSet<QString> onvif_; // keys whose record came from the ONVIF search
};

class KeyedVerifierVariant : public VerifierVariant {
public:
    std::unique_ptr<SearchResultStore> MakeSearchResultStore() const override;
};
