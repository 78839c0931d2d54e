#include "variant/shared/sharedupgrade.h"

#include "device/deviceinfo.h"
#include "device/events.h"
#include "device/keyexchange.h"
#include "device/workthreadpool.h"
#include "upgrade/searchresults.h"
#include "upgrade/upgradecontroller.h"

#include <QCoreApplication>
#include <QThread>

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
    if (!device)
        return;
    // A worker waits for the answer, so that the next operation's login comes after it. The
    // GUI thread never waits on a device: an end there (the handler's: a match check's, an
    // upgrade chain's upload) hands the logout, with the session as it is now, to the pool; it
    // needs nothing of the device, and nothing waits for its answer.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // A copy of the session as it is now: the device's next login replaces its cookie.
        const DeviceHttpTarget target = device->HttpTarget();
        WorkThreadPool::GetInstance()->AddTask([target](DeviceInfo*) { PostLogout(target); }, nullptr, 0);
        return;
    }
    device->SendBlockingLogout();
}
