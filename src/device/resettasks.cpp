// Factory reset: the requests, the steps over a session and the device's reset tasks.

#include "device/resettasks.h"

#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/devicestatus.h"
#include "device/httpclient.h"
#include "device/jsonaccess.h"
#include "device/transportrules.h"

#include <json/writer.h>

#include <vector>

// Indexed by OfferedItem, so an entry's place must match its enumerator; moving a name would make
// a reset send one item's choice under another's key. ReadOfferedResetItems walks the table by the
// size of OfferedResetItems, which must not exceed these 11.
const char* const kOfferedItemNames[11] = {"channel", "record", "event",  "ai",    "network",
                                           "except_network_param", "device", "system", "alarm",
                                           "secondary_authentication", "storage"};

namespace {

// JsonCpp keeps an object's members sorted by key, so these bodies come out in ascending key order
// whatever the order of assignment. A body that needs its own order is built with OrderedObject
// instead.
QByteArray Compact(const Json::Value& body)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return QByteArray::fromStdString(Json::writeString(writer, body));
}

Json::Value SecondaryAuth(const QByteArray& cipher, int seq)
{
    Json::Value auth(Json::objectValue);
    auth["cipher"] = cipher.toStdString();
    auth["seq"] = seq;
    return auth;
}

// The key material and the proof of the login password; false when the device gave no
// usable salt.
bool ProveLogin(HttpClient& client, const ResetSession& session, QByteArray* cipher, int* seq)
{
    // The client must already have its target set; SendResetHttp does that and sends the reset
    // itself through the same client afterwards.
    if (!client.PostJson(DeviceBaseUrl(session.http) + "/API/Maintenance/TransKey/Get" + kKeyRequestSalt))
        return false;
    Json::Value keys;
    std::vector<KeyEntry> entries;
    if (!ParseJsonString(client.GetResponse(), &keys) || !ReadKeyList(keys, 1, &entries))
        return false;
    *seq = entries[0].seq;
    // By now *seq is already written, so after false neither output may be used.
    return MakeSecondaryAuth(session.password, entries[0].key, entries[0].iter, cipher);
}

// The reply of a reset request: the device took it only when it says so.
bool ResetTaken(const HttpClient& client)
{
    Json::Value reply;
    return ParseJsonString(client.GetResponse(), &reply) && jsonread::IsSuccess(reply);
}

// A compact JSON object whose members keep the order they are added in (the device reads
// the panel's reset body in that order).
class OrderedObject {
public:
    // The value is inserted as it stands and must already be written JSON; plain text has to go
    // through Quoted first. Nothing looks for a key added twice.
    OrderedObject& Add(const char* key, const QByteArray& value)
    {
        // The first member opens the brace and later ones bring their comma, while the closing
        // brace is added only by Text(). Adding "a" as true and then "b" as 1 stores
        // {"a":true,"b":1 without its end, so members can still follow.
        text_ += (text_.isEmpty() ? "{" : ",") + Quoted(key) + ':' + value;
        return *this;
    }
    // A string literal given as the value would land in this overload, because a pointer converts
    // to bool more readily than to QByteArray, and would be written as true. Pass a QByteArray for
    // written JSON.
    OrderedObject& Add(const char* key, bool value) { return Add(key, QByteArray(value ? "true" : "false")); }
    // Takes the inner object's text as it is at this moment; members added to it later do not
    // appear in the outer one.
    OrderedObject& Add(const char* key, const OrderedObject& value) { return Add(key, value.Text()); }
    static QByteArray Quoted(const std::string& text) { return QByteArray::fromStdString(Json::valueToQuotedString(text.c_str())); }
    // An object without members never got its opening brace, so the empty case is written out
    // whole.
    QByteArray Text() const { return text_.isEmpty() ? QByteArray("{}") : text_ + '}'; }

private:
    QByteArray text_;
};

OrderedObject PanelProof(const QByteArray& cipher, int seq)
{
    OrderedObject auth;
    auth.Add("cipher", OrderedObject::Quoted(cipher.toStdString())).Add("seq", QByteArray::number(seq));
    return auth;
}

// Puts "version" before "data", the reverse of what the sorted bodies from Compact give.
QByteArray PanelEnvelope(const OrderedObject& data)
{
    OrderedObject body;
    body.Add("version", OrderedObject::Quoted("1.0")).Add("data", data);
    return body.Text();
}

} // namespace

// ---- Requests and replies ----

TQResetBlock BuildResetBlock(const ResetGroupFlags& g)
{
    TQResetBlock block{};
    block.size = int32_t(sizeof block);
    std::uint8_t network = 0;
    // The network groups fold into one value, and GroupNetwork must be on for the others to count.
    // With it on, GroupAllNetwork gives 1 and wins over GroupExceptNetwork, which gives 2; with it
    // off the value is 0 even if both are set.
    if (g[GroupNetwork])
        network = g[GroupAllNetwork] ? 1 : g[GroupExceptNetwork] ? 2 : 0;
    // The position in this list is the position in the block's flags, with the folded network
    // value at index 2. Reordering it would reset other groups than the chosen ones.
    const std::uint8_t flags[9] = {g[GroupDisplay], g[GroupRecord], network,       g[GroupAlarm],  g[GroupDevice],
                                   g[GroupSystem],  g[GroupAdvanced], g[GroupIntelligent], g[GroupPairing]};
    for (int i = 0; i < 9; ++i)
        block.flags[i] = flags[i];
    return block;
}

bool ReadOfferedResetItems(const Json::Value& reply, OfferedResetItems* offered)
{
    if (!reply.isObject())
        return false;
    const Json::Value& data = jsonread::Member(reply, "data");
    // Presence decides, not the value: a member that is false still counts as offered, a null one
    // does not. A reply that offers nothing also returns true, and ResetItemsHttp deals with that
    // case.
    for (std::size_t i = 0; i < offered->size(); ++i)
        (*offered)[i] = jsonread::Member(data, kOfferedItemNames[i]).isNull() ? 0 : 1;
    return true;
}

bool ReadFactoryTypes(const Json::Value& reply, QStringList* types)
{
    const Json::Value& items = jsonread::Path(reply, {"data", "factory_type", "items"});
    // Returns before *types is touched, so the caller's list keeps its old content on false.
    if (!items.isArray())
        return false;
    QStringList out;
    // The limit applies to the texts kept, not to the items looked at: entries that are not text
    // are skipped and use up none of it.
    for (Json::ArrayIndex i = 0; i < items.size() && out.size() < kMaxFactoryTypes; ++i) {
        std::string text;
        if (jsonread::ReadString(items[i], &text))
            out << QString::fromStdString(text);
    }
    *types = out;
    return true;
}

QByteArray BuildResetItemsBody(const OfferedResetItems& offered, const ResetItemFlags& items, const QByteArray& cipher,
                               int seq)
{
    Json::Value data(Json::objectValue);
    data["base_secondary_authentication"] = SecondaryAuth(cipher, seq);
    // Writes an item only when the device offered it, so the body names no key that was absent
    // from its range reply.
    auto put = [&](OfferedItem item, bool value) {
        if (offered[item])
            data[kOfferedItemNames[item]] = value;
    };
    put(OfferChannel, items[ItemChannel]);
    put(OfferRecord, items[ItemRecord]);
    put(OfferEvent, items[ItemEvent]);
    put(OfferAi, items[ItemAi]);
    put(OfferNetwork, items[ItemNetwork]);
    // Without the network item the network parameters are kept whatever the radio says.
    put(OfferExceptNetwork, !items[ItemNetwork] || items[ItemExceptNetwork]);
    put(OfferDevice, items[ItemDevice]);
    // A device without the "device" item resets its storage under the same choice.
    if (!offered[OfferDevice])
        put(OfferStorage, items[ItemDevice]);
    put(OfferSystem, items[ItemSystem]);
    put(OfferAlarm, items[ItemAlarm]);
    Json::Value body(Json::objectValue);
    body["data"] = data;
    body["version"] = "1.0";
    return Compact(body);
}

QByteArray BuildFactoryTypeBody(const QString& factoryType, const QByteArray& cipher, int seq)
{
    Json::Value body(Json::objectValue);
    body["data"]["base_secondary_authentication"] = SecondaryAuth(cipher, seq);
    body["data"]["factory_type"] = factoryType.toStdString();
    body["version"] = "1.0";
    return Compact(body);
}

// Picks the device's own name for the wanted reset by looking for words in it; a name must contain
// all of them. For 1, "restore_all_defaults" matches but "restore_to_inactive" does not, as it
// lacks "defaults".
QString ChooseFactoryType(const QStringList& types, int resetValue)
{
    QStringList needles;
    QString fallback;
    switch (resetValue) {
    case 1:
        needles = QStringList{QStringLiteral("restore"), QStringLiteral("defaults")};
        fallback = QStringLiteral("restore_defaults");
        break;
    case 2:
        needles = QStringList{QStringLiteral("factory")};
        fallback = QStringLiteral("factory_defaults");
        break;
    case 0:
        needles = QStringList{QStringLiteral("inactive")};
        fallback = QStringLiteral("restore_to_inactive");
        break;
    default:
        // A value other than 0, 1 or 2 does not consult the device's list at all.
        return QStringLiteral("restore_to_inactive");
    }
    QString chosen;
    for (const QString& type : types) {
        bool all = true;
        for (const QString& n : needles)
            all = all && type.contains(n, Qt::CaseSensitive);
        // There is no early exit, so the last match wins: for 2, a list of "factory_defaults" and
        // "factory_full" gives "factory_full".
        if (all)
            chosen = type;
    }
    // The fallback may be a name the device did not list. It is sent all the same, and
    // ResetFactoryTypeHttp uses its absence from the list to explain a failure.
    return chosen.isEmpty() ? fallback : chosen;
}

// ---- Steps over an open session ----

bool FetchResetRange(const DeviceHttpTarget& target, Json::Value* reply)
{
    HttpClient client;
    client.SetTarget(target);
    // The reply decides, whatever the status: a failed request leaves no JSON behind.
    client.PostJson(DeviceBaseUrl(target) + "/API/Maintenance/Reset/Range");
    // True means only that the reply is JSON. Whether it holds what is needed is left to
    // ReadOfferedResetItems and ReadFactoryTypes.
    return ParseJsonString(client.GetResponse(), reply);
}

int ResetGroupsNative(NativeSession nativeHandle, const ResetGroupFlags& groups)
{
    if (!nativeHandle.IsOpen())
        return Status::Failed;
    // The request only points to this block, so it has to stay in scope until SetParam has
    // returned.
    TQResetBlock block = BuildResetBlock(groups);
    TQParamSetRequest request{};
    request.command = 521;
    request.block = &block;
    return NativeLibrary::SetParam(nativeHandle, &request) != 0 ? Status::Succeeded : Status::Failed;
}

// The body comes as a function because it contains the proof and its seq, which exist only after
// the key exchange made here.
int SendResetHttp(const ResetSession& session, const ResetBody& body, const ResetProgress& progress)
{
    HttpClient client;
    client.SetTarget(session.http);
    QByteArray cipher;
    int seq = 0;
    // DeviceKeyFailed therefore tells that no reset request was sent, unlike Failed, which follows
    // one.
    if (!ProveLogin(client, session, &cipher, &seq))
        return Status::DeviceKeyFailed;
    // The callback may be empty, as ResetFactoryTypeHttp passes it, so it is tested before the
    // call.
    if (progress)
        progress(Status::Resetting);
    client.PostJson(DeviceBaseUrl(session.http) + "/API/Maintenance/Reset/Set" + body(cipher, seq));
    return ResetTaken(client) ? Status::Succeeded : Status::Failed;
}

int ResetItemsHttp(const ResetSession& session, const ResetItemFlags& items, OfferedResetItems* offered,
                   const ResetProgress& progress)
{
    Json::Value range;
    if (!FetchResetRange(session.http, &range) || !ReadOfferedResetItems(range, offered))
        return Status::SettingsUnreadable;
    bool any = false;
    for (std::uint8_t f : *offered)
        any = any || f;
    // With nothing offered, for instance when "data" is an empty object, the body would carry the
    // proof and no item, so the reset is not sent.
    if (!any)
        return Status::SettingsUnreadable;
    // A copy, because *offered belongs to the caller (the device object's own member in
    // FactoryResetTask): the body is built after the key exchange and must match the flags checked
    // above.
    const OfferedResetItems chosenFrom = *offered;
    return SendResetHttp(
        session, [&](const QByteArray& cipher, int seq) { return BuildResetItemsBody(chosenFrom, items, cipher, seq); },
        progress);
}

int ResetFactoryTypeHttp(const ResetSession& session, int resetValue, QStringList* types)
{
    Json::Value range;
    if (!FetchResetRange(session.http, &range) || !ReadFactoryTypes(range, types))
        return Status::FactoryTypesUnreadable;
    const QString type = ChooseFactoryType(*types, resetValue);
    const int status = SendResetHttp(
        session, [&](const QByteArray& cipher, int seq) { return BuildFactoryTypeBody(type, cipher, seq); },
        ResetProgress());
    // A refusal is put down to the type only if the device had not listed it, which happens when
    // ChooseFactoryType fell back. A fallback the device accepts still succeeds, and
    // DeviceKeyFailed passes through unchanged.
    if (status == Status::Failed && !types->contains(type))
        return Status::FactoryTypeNotSupported;
    return status;
}

// ---- The single-device panel's reset ----

void ReadPanelResetRange(const Json::Value& reply, OfferedResetItems* offered, QStringList* types)
{
    const Json::Value& data = jsonread::Member(reply, "data");
    const bool hasData = data.isObject();
    // The reply has one of two shapes, told apart by this member. With it, only *types grows and
    // the item flags keep their values; without it, the flags are all set anew and *types is left
    // alone.
    if (hasData && data.isMember("factory_type")) {
        QStringList found;
        ReadFactoryTypes(reply, &found);
        *types += found;
        return;
    }
    // Here a member that is present but null counts as offered, unlike in ReadOfferedResetItems.
    // The hasData test must come first, since isMember may only be asked of an object.
    for (OfferedItem item : {OfferChannel, OfferRecord, OfferEvent, OfferAi, OfferNetwork, OfferExceptNetwork,
                             OfferDevice, OfferSystem, OfferAlarm})
        (*offered)[item] = hasData && data.isMember(kOfferedItemNames[item]) ? 1 : 0;
    (*offered)[OfferSecondaryAuthentication] = 0;
    (*offered)[OfferStorage] = 0;
}

QByteArray BuildPanelResetItemsBody(const OfferedResetItems& offered, const ResetItemFlags& items,
                                    const QByteArray& cipher, int seq)
{
    OrderedObject data;
    data.Add("base_secondary_authentication", PanelProof(cipher, seq));
    // The rows are in the order the members are sent, with alarm before ai, so moving a row
    // changes the body.
    const std::pair<OfferedItem, ResetItem> order[] = {
        {OfferChannel, ItemChannel}, {OfferRecord, ItemRecord},   {OfferEvent, ItemEvent},
        {OfferAlarm, ItemAlarm},     {OfferAi, ItemAi},           {OfferNetwork, ItemNetwork},
        {OfferExceptNetwork, ItemExceptNetwork}, {OfferDevice, ItemDevice}, {OfferSystem, ItemSystem},
    };
    // Each choice goes out as given: "except_network_param" is not forced to true when the network
    // item is off, as BuildResetItemsBody does.
    for (const auto& o : order) {
        if (offered[o.first])
            data.Add(kOfferedItemNames[o.first], items[o.second] != 0);
    }
    return PanelEnvelope(data);
}

QByteArray BuildPanelFactoryTypeBody(const QString& factoryType, const QByteArray& cipher, int seq)
{
    OrderedObject data;
    // With seq 5 the finished text is
    // {"version":"1.0","data":{"base_secondary_authentication":{"cipher":"...","seq":5},"factory_type":"factory_defaults"}}.
    data.Add("base_secondary_authentication", PanelProof(cipher, seq))
        .Add("factory_type", OrderedObject::Quoted(factoryType.toStdString()));
    return PanelEnvelope(data);
}

// ---- The device's tasks ----

namespace {

// Copies the values once, so a password changed on the object later does not reach a reset already
// under way.
ResetSession SessionOf(const DeviceInfo& d)
{
    ResetSession s;
    s.http = d.HttpTarget();
    s.password = d.password;
    s.nativeHandle = d.nativeSession.load();
    return s;
}

void EndResetTask(DeviceInfo* d, int status)
{
    // The state is set first so that the report finds the final status; the session is closed
    // after both, and the reset steps must be finished by then.
    d->SetState(status);
    d->Report(false);
    d->Disconnect();
}

} // namespace

void DeviceInfo::FactoryResetTask(DeviceInfo* d)
{
    if (!d)
        return;
    int status = Status::Failed;
    switch (ChooseResetTransport(CurrentCompanyId(), CurrentProtocol())) {
    case ResetTransport::Native:
        status = ResetGroupsNative(d->nativeSession.load(), d->keepFlags);
        break;
    case ResetTransport::Http:
        // Besides sending the reset, this fills d->offeredResetItems with what the device offers,
        // also when the reset itself then fails.
        status = ResetItemsHttp(SessionOf(*d), d->resetItems, &d->offeredResetItems,
                                [d](int progress) { d->SetState(progress); });
        break;
    // Without a transport nothing is sent and the initial Failed stands, but the task still has to
    // report and disconnect below.
    case ResetTransport::None:
        break;
    }
    EndResetTask(d, status);
}

void DeviceInfo::FactoryResetByTypeTask(DeviceInfo* d)
{
    if (!d)
        return;
    int status = Status::Failed; // a factory type is not offered over the native protocol
    if (ChooseResetTransport(CurrentCompanyId(), CurrentProtocol()) == ResetTransport::Http) {
        QStringList offered; // the types the device names, read for this reset only
        status = ResetFactoryTypeHttp(SessionOf(*d), d->resetValue, &offered);
    }
    EndResetTask(d, status);
}

void DeviceInfo::FactoryResetByMode(DeviceInfo* d)
{
    // Mode 2 alone resets by factory type; other modes reset by items or groups. A null d also
    // takes the second branch, where FactoryResetTask returns at once.
    if (d && d->resetMode == 2)
        FactoryResetByTypeTask(d);
    else
        FactoryResetTask(d);
}
