#pragma once
// The second program's manual upgrade: every checked device logs in at once, and a
// process-wide limit decides whether its upgrade begins at its login or it waits, logged
// in, for a place (upgradelimit.h). Devices stay on the GUI thread; the upgrade's requests
// go through the asynchronous client (DeviceInfo::HttpPost), the logout too.

#include "device/upgradevariant.h"
#include "upgrade/upgraderunvariant.h"

class QuilletUpgradeVariant : public UpgradeVariant {
public:
    void OnUpgradeLogin(DeviceInfo* device) const override;
    void EndUpgradeSession(DeviceInfo* device) const override;
    void HandOverToVerifier(std::function<void()> call) const override;
    void SendHttpLogout(DeviceInfo* device) const override;
};

// The run: paced by the limit, and its post-upgrade searches kept by MAC (keyedresults.h).
class QuilletUpgradeRunVariant : public UpgradeRunVariant {
public:
    std::unique_ptr<UpgradeScheduler> MakeUpgradeScheduler() const override;
    std::unique_ptr<SearchResultStore> MakeSearchResultStore() const override;
};
