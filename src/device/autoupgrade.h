#pragma once
// What the automatic upgrade chain sends, built apart from the sending so that its exact
// form can be checked (the chain itself is DeviceInfo's; see autoupgrade.cpp).

#include "device/resettasks.h"

#include "TQCommon.h"
#include "TQNet.h"

#include <QString>

#include <string>

// The options of the multi-device search for an upgraded device: "delay" 200, the
// time-out, and the brand's manufacturer filter with "must understand" when it has one.
std::string BuildUpgradeSearchOptions(int companyId, int timeoutMs);
// The native search for an upgraded device (every answer, with the address it came from): the
// answer callback, the device as user pointer and the brand's kind byte.
TQSdkAnswerSearchRequest BuildUpgradeSearchRequest(int companyId, void* device);
// The reset after an upgrade: every item the device offers, the network parameters
// included; over TQNet every group of the block.
ResetItemFlags ResetAfterUpgradeItems();
TQResetBlock ResetAfterUpgradeBlock();
// The password a device is activated with before its upgrade: the one typed on the page,
// else the settings' second default password; empty when both are.
QString ActivationPasswordFor(const QString& typed, const QString& settingsPassword);
