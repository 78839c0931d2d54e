// Network settings without a login (TQNet's network call or the wrapper's multi-device
// update) and the replies of the wrapper's multi-device runs.

#include "device/deviceinfo.h"

#include "core/brandprofile.h"
#include "device/deviceop.h"
#include "device/ipv4.h"
#include "device/jsonaccess.h"
#include "device/recordtext.h"
#include "device/requests.h"
#include "device/transportrules.h"

#include "TQNet.h"
#include "TQSDKWrapper.h"

#include <json/writer.h>

#include <QMetaObject>

#include <cstring>

namespace {

std::string Latin1Text(const QString& text) { return QString::fromLatin1(text.toLatin1()).toStdString(); }

void ParseInto(const QString& text, std::uint8_t out[4]) { ParseIpv4(text.toLatin1(), out); }

} // namespace

TQNetworkRequest BuildNetworkRequest(const DeviceInfo& d)
{
    TQNetworkRequest r;
    std::memset(&r, 0, sizeof r);
    CopyLatin1(QStringLiteral("12"), r.tag, sizeof r.tag);
    CopyLatin1(d.user, r.userName, sizeof r.userName);
    CopyLatin1(d.password, r.password, sizeof r.password);
    ParseInto(d.GetIp(), r.currentIp);
    ParseInto(d.newIp, r.newIp);
    ParseInto(d.newMask, r.newMask);
    ParseInto(d.newGateway, r.newGateway);
    ParseInto(d.newDns1, r.newDns1);
    ParseInto(d.newDns2, r.newDns2);
    static_assert(sizeof r.mac == 36, "the request takes 36 bytes from the record's MAC field on");
    std::memcpy(r.mac, reinterpret_cast<const char*>(&d.searchInfo) + offsetof(SearchDevRsp, mac), sizeof r.mac);
    std::memcpy(r.typeCode, reinterpret_cast<const char*>(&d.searchInfo) + offsetof(SearchDevRsp, devTypeCode),
                sizeof r.typeCode);
    r.mediaPort = d.newMediaPort;
    r.webPort = d.newWebPort;
    r.netMode = std::uint8_t(d.newNetMode & 0xff);
    r.apply = 1;
    return r;
}

std::string BuildNetworkUpdateText(const DeviceInfo& d, int companyId)
{
    const Json::StreamWriterBuilder writer; // the default, indented style
    Json::Value info(Json::objectValue);
    info["wired ip"] = Latin1Text(d.newIp);
    info["media port"] = int(d.newMediaPort);
    info["web port"] = d.newWrapperWebPort;
    info["wired gateway"] = Latin1Text(d.newGateway);
    info["wired mask"] = Latin1Text(d.newMask);
    info["dhcp"] = d.newNetMode != 0 ? "static" : "dhcp";
    if (BrandProfileFor(companyId).device.networkUpdateDns) {
        info["wired dns1"] = Latin1Text(d.newDns1);
        info["wired dns2"] = Latin1Text(d.newDns2);
    }
    Json::Value device(Json::objectValue);
    device["id"] = Latin1Text(d.GetDevId());
    device["key"] = Latin1Text(d.GetDevEnc());
    device["username"] = Latin1Text(d.user);
    device["password"] = Latin1Text(d.password);
    device["info"] = Json::writeString(writer, info);
    Json::Value list(Json::objectValue);
    list["device"].append(device);
    Json::Value outer(Json::objectValue);
    outer["data"] = Json::writeString(writer, list);
    outer["delay"] = 200;
    outer["timeout"] = 8000;
    return Json::writeString(writer, outer);
}

void DeviceInfo::ModifyNetwork(quint64 turn)
{
    const SessionRuleInput in = SessionRules();

    if (!NetworkChangeUsesWrapper(in)) {
        const TQNetworkRequest request = BuildNetworkRequest(*this);
        const bool ok = TQNetSetNewDevInfoEx(&request) > 0;
        if (ok)
            KeepWrittenNetwork(newWebPort);
        SetState(ok ? Status::Succeeded : Status::Failed);
        // The run ends with every device's report, a failed one too (its row shows the
        // failure); it would wait for ever otherwise. The slot goes back first.
        FinishOperation(turn);
        return;
    }

    if (GetDevId().isEmpty() || GetDevEnc().isEmpty() || NetworkUpdateRefusedForBrand(in.companyId, in.curProtocol)) {
        SetState(Status::NotSupported);
        FinishOperation(turn);
        return;
    }
    const std::string text = BuildNetworkUpdateText(*this, in.companyId);
    // The run's result (or its failure to start) ends this operation.
    StampSession(turn);
    int run = 0;
    {
        // A reply is taken only once the handle is known; it waits here until then.
        std::lock_guard<std::mutex> lock(sessionMutex_);
        run = tq_start_multi_update(text.c_str(), &DeviceInfo::MultiUpdateResultCallback, this);
        if (run > 0)
            updateHandle.store(run);
    }
    if (run <= 0) {
        // No run, so no result would ever come: the update failed.
        PostDeviceEvent(this, new QMultiEvent(EventMultiUpdate, MultiUpdateFailed));
        return;
    }
    SyncSessionHold();
}

void DeviceInfo::KeepWrittenNetwork(int webPort)
{
    // The table reads the record on the device's thread: the new values go in there, before
    // the report that refreshes the rows (which follows on that thread).
    const QString ip = newIp, mask = newMask, gateway = newGateway, dns1 = newDns1, dns2 = newDns2;
    const int media = newMediaPort, mode = newNetMode;
    const std::function<void(DeviceInfo*)> write = [ip, mask, gateway, dns1, dns2, media, webPort, mode](DeviceInfo* d) {
        // An empty address and a port 0 leave the device's own value (as the device takes
        // them), so they leave the record's too.
        const auto keep = [](auto& field, const QString& text) {
            if (!text.isEmpty())
                PutRecordText(field, text);
        };
        SearchDevRsp& record = d->searchInfo;
        keep(record.ip, ip);
        keep(record.mask, mask);
        keep(record.gateway, gateway);
        keep(record.dns1, dns1);
        keep(record.dns2, dns2);
        if (media != 0)
            record.mediaPort = media;
        if (webPort != 0)
            record.webPort = webPort;
        record.netMode = mode;
    };
    QueueCall(this, [this, write] { write(this); });
    // The device's other listings (a search listed it anew while this one's change waited)
    // show what it has now too, before their next operation reads their records.
    ShareWrittenNetwork(write, ip);
}

// ---- Replies of the multi-device runs ----

void DeviceInfo::MultiActivateResultCallback(const char* text, void* device)
{
    if (text && device)
        static_cast<DeviceInfo*>(device)->OnMultiActivateResult(text);
}

void DeviceInfo::AutoActivateResultCallback(const char* text, void* device)
{
    if (text && device)
        static_cast<DeviceInfo*>(device)->OnAutoActivateResult(text);
}

void DeviceInfo::MultiUpdateResultCallback(const char* text, void* device)
{
    if (text && device)
        static_cast<DeviceInfo*>(device)->OnMultiUpdateResult(text);
}

void DeviceInfo::OnMultiActivateResult(const char* text) { HandleMultiReply(text, activateHandle, EventMultiActivate); }

void DeviceInfo::OnAutoActivateResult(const char* text) { HandleMultiReply(text, preActivateHandle, EventPreActivate); }

void DeviceInfo::OnMultiUpdateResult(const char* text) { HandleMultiReply(text, updateHandle, EventMultiUpdate); }

void DeviceInfo::HandleMultiReply(const char* text, const std::atomic<int>& run, int eventType)
{
    if (!text)
        return;
    {
        // Waits for a start that is still storing its handle.
        std::lock_guard<std::mutex> lock(sessionMutex_);
        if (run.load() == 0)
            return;
    }
    Json::Value reply;
    int code = MultiOther;
    // A reply that cannot be read still ends the run, as an unknown result: the device
    // must not wait for a result that will not come.
    if (ParseJsonString(text, &reply) && reply.isObject()) {
        const std::string devId = jsonread::StringOr(reply, "dev id");
        const std::string result = jsonread::StringOr(reply, "result");
        code = MultiNoResponse;
        if (QString::fromStdString(devId).toLatin1() == GetDevId().toLatin1()) {
            code = eventType == EventMultiUpdate
                       ? UpdateResultCode(result, overallStatus.load() == Status::AuthRequired)
                       : ActivationResultCode(result);
        }
    }
    PostDeviceEvent(this, new QMultiEvent(eventType, code));
}
