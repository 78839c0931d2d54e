#include "variant/shared/sharedupgrade.h"

#include "device/deviceinfo.h"
#include "device/events.h"
#include "upgrade/searchresults.h"
#include "upgrade/upgradecontroller.h"

#include <QCoreApplication>

void SharedUpgradeVariant::OnUpgradeLogin(DeviceInfo* device) const
{
    if (device)
        device->UpgradeTask();
}

void SharedUpgradeVariant::EndUpgradeSession(DeviceInfo* device) const
{
    if (device)
        device->EndUpgradeSession();
}

void SharedUpgradeVariant::HandOverToVerifier(std::function<void()> call) const
{
    // Always queued, also from the GUI thread: the device's handler finishes first.
    if (QCoreApplication* app = QCoreApplication::instance())
        QueueCall(app, std::move(call), Qt::QueuedConnection);
}

std::unique_ptr<UpgradeScheduler> SharedUpgradeRunVariant::MakeUpgradeScheduler() const
{
    return std::make_unique<UpgradeController>();
}

std::unique_ptr<SearchResultStore> SharedUpgradeRunVariant::MakeSearchResultStore() const
{
    return std::make_unique<FoundListStore>();
}

void SharedUpgradeVariant::SendHttpLogout(DeviceInfo* device) const
{
    if (device)
        device->SendBlockingLogout();
}
