#pragma once
// The request texts and records that the device operations send, built apart from the
// sending so that their exact form can be checked.

#include "TQNet.h"

#include <QByteArray>

#include <string>

class DeviceInfo;

// TQNet's network settings without a session, from the device's new values.
TQNetworkRequest BuildNetworkRequest(const DeviceInfo& device);
// The wrapper's multi-device update text ("data" and "info" carry written JSON texts).
std::string BuildNetworkUpdateText(const DeviceInfo& device, int companyId);
// The wrapper's multi-device activation text ("data" carries the written device list);
// wrapperFields adds "is sync pwd" and "conn ipc pwd".
std::string BuildActivationText(const DeviceInfo& device, bool wrapperFields);
// The body of "/API/Maintenance/DeviceReboot/Set": compact, keys in ascending order.
QByteArray BuildRebootBody(const QByteArray& cipher, int seq);
