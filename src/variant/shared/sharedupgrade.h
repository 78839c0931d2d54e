#pragma once
// The manual upgrade as both programs run it for now: the upgrade task and session end of
// the device layer, the queued hand-over to the verifier, the upload scheduler with its
// threads, and a search-result store that keeps every reply of a pass in order.

#include "device/upgradevariant.h"
#include "upgrade/upgraderunvariant.h"

class SharedUpgradeVariant : public UpgradeVariant {
public:
    void OnUpgradeLogin(DeviceInfo* device) const override;
    void EndUpgradeSession(DeviceInfo* device) const override;
    void HandOverToVerifier(std::function<void()> call) const override;
    void SendHttpLogout(DeviceInfo* device) const override;
};

class SharedUpgradeRunVariant : public UpgradeRunVariant {
public:
    std::unique_ptr<UpgradeScheduler> MakeUpgradeScheduler() const override;
    std::unique_ptr<SearchResultStore> MakeSearchResultStore() const override;
};
