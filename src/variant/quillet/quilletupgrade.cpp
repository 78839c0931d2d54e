#include "variant/quillet/quilletupgrade.h"

#include "device/deviceinfo.h"
#include "device/events.h"
#include "upgrade/upgradecontroller.h"

#include <QCoreApplication>
#include <QThread>

void QuilletUpgradeVariant::OnUpgradeLogin(DeviceInfo* device) const { UpgradeTask(device); }

void QuilletUpgradeVariant::UpgradeTask(DeviceInfo* device) const
{
    if (device)
        device->UpgradeTask();
}

void QuilletUpgradeVariant::EndUpgradeSession(DeviceInfo* device) const
{
    if (device)
        device->EndUpgradeSession();
}

void QuilletUpgradeVariant::HandOverToVerifier(std::function<void()> call) const
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The verifier lives on the GUI thread, and so do this program's devices: the call
    // runs at once there, and is queued from anywhere else.
    if (QThread::currentThread() == app->thread())
        call();
    else
        QueueCall(app, std::move(call), Qt::QueuedConnection);
}

std::unique_ptr<UpgradeScheduler> QuilletUpgradeVariant::MakeUpgradeScheduler() const
{
    return std::make_unique<UpgradeController>();
}
