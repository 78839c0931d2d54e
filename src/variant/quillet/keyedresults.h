#pragma once
// The post-upgrade search results of the second program, kept by device (FoundDeviceKey:
// the MAC folded to lower case and the serial number, or without one the device id, so that
// devices with one MAC stay apart): one whole record per device and pass, a later reply
// with a version replacing the earlier one, however many replies a large LAN sends, and the
// versions heard for it. The verifier decides each record it waits for at most once per
// pass, from the entries of the device itself.

#include "upgrade/searchresults.h"

#include <mutex>

class KeyedResultStore : public SearchResultStore {
public:
    SearchMatching Matching() const override { return SearchMatching::OncePerMac; }
    void Clear() override;
    // Keyed by FoundDeviceKey (no trimming); a reply without a MAC is nobody's and is not
    // kept, and one without a version never replaces one with.
    void Add(const SearchDevRsp& record, int source, const QString& from) override;
    // A deep copy taken under the lock: no reply thread ever writes into what it returns.
    SearchFindings Results() const override;

private:
    mutable std::mutex mutex_;
    QMap<QString, KeptAnswer> kept_;
    AnswerBudget budget_;
};
