#pragma once
// The request texts and records that the device operations send, built apart from the
// sending so that their exact form can be checked.

#include "TQNet.h"

#include <QByteArray>
#include <QString>

#include <string>

class DeviceInfo;
struct DeviceHttpTarget;

// TQNet's network settings without a session, from the device's new values.
TQNetworkRequest BuildNetworkRequest(const DeviceInfo& device);
// The wrapper's multi-device update text ("data" and "info" carry written JSON texts).
std::string BuildNetworkUpdateText(const DeviceInfo& device, int companyId);
// The wrapper's multi-device activation text ("data" carries the written device list);
// wrapperFields adds "is sync pwd" and "conn ipc pwd".
std::string BuildActivationText(const DeviceInfo& device, bool wrapperFields);
// The SDK wrapper's login text (JsonCpp's default style); newCgiCheck adds
// "enable_new_cgi_check", which the device objects' logins send and the login page's does not.
std::string BuildWrapperLoginText(const QString& ip, const QString& user, const QString& password, int port,
                                  int companyId, bool newCgiCheck);
// The body of "/API/Maintenance/DeviceReboot/Set": compact, keys in ascending order.
QByteArray BuildRebootBody(const QByteArray& cipher, int seq);
// Reboot over the HTTP interface of an open session: the key material, then the reboot
// with the proof of the login password. A reboot status (RebootSucceeded, RebootFailed,
// RebootBadReply).
int RebootOverHttp(const DeviceHttpTarget& target, const QString& password);

// Bytes of the pack header the upgrade token request announces.
constexpr int kUpgradeHeadSize = 1024;
// The body of "/API/Maintenance/SystemUpgrade/Token": the proof, the pack's file name and
// size, and its first kUpgradeHeadSize bytes as numbers 0 to 255 (zeros after a shorter
// header); compact, keys in ascending order.
QByteArray BuildUpgradeTokenBody(const QByteArray& cipher, int seq, const QString& fileName, qint64 fileSize,
                                 const QByteArray& header);
// The file name of a pack path: everything after its last "/"; false when there is none.
bool PackFileName(const QString& packPath, QString* fileName);
