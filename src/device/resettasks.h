#pragma once
// Factory reset of a device: setting groups over the native protocol (command 521), items
// or a factory-default type over the HTTP interface, after asking the device which items
// and types it has ("/API/Maintenance/Reset/Range"). The steps take every input
// explicitly, so that a device of a page's run and a single-device login reset the same
// way; the DeviceInfo tasks (resettasks.cpp) are these steps over the device's session.
// Requests are built apart from the sending, so their exact form can be checked.

#include "device/keyexchange.h"
#include "device/sessionhandle.h"

#include "TQNet.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

// Positions of the group flags (DeviceInfo::keepFlags).
enum ResetGroup {
    GroupDisplay = 0,
    GroupRecord = 1,
    GroupAdvanced = 2,
    GroupIntelligent = 3,
    GroupNetwork = 4,
    GroupDevice = 5,
    GroupSystem = 6,
    GroupExceptNetwork = 7,
    GroupPairing = 8,
    GroupAlarm = 9,
    GroupAllNetwork = 10,
};
using ResetGroupFlags = std::array<std::uint8_t, 11>;

// Positions of the item flags (DeviceInfo::resetItems).
enum ResetItem {
    ItemAi = 0,
    ItemAlarm = 1,
    ItemChannel = 2,
    ItemDevice = 3,
    ItemNetwork = 4,
    ItemRecord = 5,
    ItemSystem = 6,
    ItemEvent = 7,
    ItemExceptNetwork = 8,
};
using ResetItemFlags = std::array<std::uint8_t, 9>;

// Positions of the items a device offers (DeviceInfo::offeredResetItems), with the names
// its range reply gives them.
enum OfferedItem {
    OfferChannel = 0,
    OfferRecord = 1,
    OfferEvent = 2,
    OfferAi = 3,
    OfferNetwork = 4,
    OfferExceptNetwork = 5,
    OfferDevice = 6,
    OfferSystem = 7,
    OfferAlarm = 8,
    OfferSecondaryAuthentication = 9,
    OfferStorage = 10,
};
using OfferedResetItems = std::array<std::uint8_t, 11>;
extern const char* const kOfferedItemNames[11];

// ---- Requests and replies ----

// The 24-byte block of command 521: the groups in the block's order; the network byte is
// 1 (all network settings) or 2 (all but the network parameters) when the network group
// is chosen, else 0.
TQResetBlock BuildResetBlock(const ResetGroupFlags& groups);

// The offered items of a range reply: each item whose member is present under "data" and
// not null. False, *offered untouched, when the reply is not an object.
bool ReadOfferedResetItems(const Json::Value& reply, OfferedResetItems* offered);
// The most factory types a device offers: it names a handful, and each becomes a choice of
// the panel's box; a longer list is cut to its first kMaxFactoryTypes texts.
constexpr int kMaxFactoryTypes = 16;
// "data"."factory_type"."items" of a range reply, the text entries in order (at most
// kMaxFactoryTypes). False when the reply has no such array.
bool ReadFactoryTypes(const Json::Value& reply, QStringList* types);

// The item reset body: the secondary authentication and one boolean per offered item.
QByteArray BuildResetItemsBody(const OfferedResetItems& offered, const ResetItemFlags& items,
                               const QByteArray& cipher, int seq);
// The factory-type reset body.
QByteArray BuildFactoryTypeBody(const QString& factoryType, const QByteArray& cipher, int seq);

// The device's factory-default type for a choice of the page (0 the not-activated state,
// 1 the defaults, 2 the factory defaults): the last entry of the device's list that names
// it, else the choice's usual name.
QString ChooseFactoryType(const QStringList& types, int resetValue);

// ---- Steps over an open session ----

// What a reset needs of a session, whoever holds it.
struct ResetSession {
    DeviceHttpTarget http;  // the HTTP session: cookie, token, HTTPS, address, web port
    QString password;       // the login password, proved by the secondary authentication
    NativeSession nativeHandle; // the TQNet session, closed when there is none
};

// A status on the way (the reset request is being sent).
using ResetProgress = std::function<void(int status)>;

// Asks the device for its reset range; false when the reply is not JSON.
bool FetchResetRange(const DeviceHttpTarget& target, Json::Value* reply);

// Groups over TQNet: Succeeded or Failed (also without a TQNet session).
int ResetGroupsNative(NativeSession nativeHandle, const ResetGroupFlags& groups);
// Items over HTTP. Reads the device's range into *offered first (SettingsUnreadable when
// it offers nothing or the reply is unreadable), then the key material (DeviceKeyFailed),
// tells Resetting and sends the chosen items: Succeeded when the device answers success,
// else Failed.
int ResetItemsHttp(const ResetSession& session, const ResetItemFlags& items, OfferedResetItems* offered,
                   const ResetProgress& progress);
// A factory-default type over HTTP. Reads the device's types into *types (replacing them;
// FactoryTypesUnreadable without a list), then the key material (DeviceKeyFailed), and sends
// the chosen type: Succeeded when the device answers success; FactoryTypeNotSupported when
// it refuses a type that is not on its list; else Failed.
int ResetFactoryTypeHttp(const ResetSession& session, int resetValue, QStringList* types);

// ---- The single-device panel's reset ----
// The panel asks for the range once, at its login, and resets from what it learnt then; it
// reads the range and writes its body in its own way, and shares the proof of the login and
// the reset request with the batch.

// The panel's reading of a range reply (a JSON value): when "data"."factory_type" is
// present, the texts of its "items" array are the factory types and the items stay as
// they are; otherwise an item is offered when its key is present under "data", whatever
// its value (null included). No "secondary_authentication" or "storage" item.
void ReadPanelResetRange(const Json::Value& reply, OfferedResetItems* offered, QStringList* types);

// The panel's item body, members in this order: "version"; "data" with the proof and then
// each offered item of channel, record, event, alarm, ai, network, except_network_param,
// device, system. "except_network_param" is the items' except-network flag as it stands
// (the panel sets it only when both of its network boxes are checked).
QByteArray BuildPanelResetItemsBody(const OfferedResetItems& offered, const ResetItemFlags& items,
                                    const QByteArray& cipher, int seq);
// The panel's factory-type body: "version", then "data" with the proof and the type.
QByteArray BuildPanelFactoryTypeBody(const QString& factoryType, const QByteArray& cipher, int seq);

// Proves the login and sends the body that `body` makes of the proof, with one client:
// Succeeded when the device answers success, DeviceKeyFailed without usable key material,
// else Failed. `progress` (may be empty) hears Resetting before the reset request.
using ResetBody = std::function<QByteArray(const QByteArray& cipher, int seq)>;
int SendResetHttp(const ResetSession& session, const ResetBody& body, const ResetProgress& progress);
