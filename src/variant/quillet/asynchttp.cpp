// The asynchronous device HTTP client of the second program (placeholder until it lands).

#include "device/deviceinfo.h"
#include "device/events.h"
#include "variant/quillet/quilletupgrade.h"

void DeviceInfo::HttpPost(DeviceHttpRequest request)
{
    if (request.onFailure)
        (this->*request.onFailure)(request);
}

void DeviceInfo::PostRequestFailure(DeviceHttpRequest request)
{
    PostDeviceEvent(this, new QUpgradeEvent(request.eventType, request.failCode));
}

void QuilletUpgradeVariant::SendHttpLogout(DeviceInfo* device) const
{
    if (device)
        device->SendBlockingLogout();
}
