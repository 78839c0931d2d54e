#pragma once
// The second program's manual upgrade: every checked device logs in at once, and a
// process-wide limit decides whether its upgrade begins at its login or it waits, logged
// in, for a place (upgradelimit.h). Devices stay on the GUI thread; the upgrade's requests
// go through the asynchronous client (DeviceInfo::HttpPost), the logout too.

#include "variant/variant.h"

class QuilletUpgradeVariant : public UpgradeVariant {
public:
    void OnUpgradeLogin(DeviceInfo* device) const override;
    void EndUpgradeSession(DeviceInfo* device) const override;
    void HandOverToVerifier(std::function<void()> call) const override;
    std::unique_ptr<UpgradeScheduler> MakeUpgradeScheduler() const override;
    void SendHttpLogout(DeviceInfo* device) const override;
};
