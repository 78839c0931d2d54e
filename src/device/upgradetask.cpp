// The device side of the manual firmware upgrade (operation 1): the task that hands the pack
// to the device, the relay of the native SDK's reports, the end of the upload thread and
// the end of the upgrade session. The steps that hand a pack over are shared with the
// automatic upgrade (autoupgrade.cpp).

#include "device/deviceinfo.h"

#include "device/httpclient.h"
#include "device/httprequest.h"
#include "device/jsonaccess.h"
#include "device/keyexchange.h"
#include "device/recordtext.h"
#include "device/requests.h"
#include "device/transportrules.h"
#include "device/upgradeevidence.h"
#include "device/versionread.h"

#include "TQNet.h"
#include "TQSDKWrapper.h"

#include <json/writer.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The device's capability n in a TQNetGetDevInfo block: bit n % 32 of the little-endian
// word n / 32 of the eight words at byte 552.
bool HasCapability(const TQDevInfoBlock& block, int n)
{
    if (n < 0 || n >= 256)
        return false;
    const auto* words = reinterpret_cast<const unsigned char*>(&block) + offsetof(TQDevInfoBlock, capabilities);
    const unsigned char* word = words + 4 * (n / 32);
    const std::uint32_t value = std::uint32_t(word[0]) | std::uint32_t(word[1]) << 8 | std::uint32_t(word[2]) << 16
                                | std::uint32_t(word[3]) << 24;
    return (value >> (n % 32)) & 1u;
}

// Remote-upgrade modes of TQNet.
constexpr int kCapabilityUpgradeMode7 = 40;
constexpr int kUpgradeModePlain = 3;
constexpr int kUpgradeModeCapable = 7;

} // namespace

// ---- Request texts ----

QByteArray BuildUpgradeTokenBody(const QByteArray& cipher, int seq, const QString& fileName, qint64 fileSize,
                                 const QByteArray& header)
{
    Json::Value body(Json::objectValue);
    Json::Value& data = body["data"];
    Json::Value& auth = data["base_secondary_authentication"];
    auth["cipher"] = cipher.toStdString();
    auth["seq"] = seq;
    data["file_name"] = fileName.toStdString();
    data["file_size"] = Json::Int64(fileSize);
    Json::Value head(Json::arrayValue);
    for (int i = 0; i < kUpgradeHeadSize; ++i)
        head.append(i < header.size() ? int(static_cast<unsigned char>(header[i])) : 0);
    data["upgrade_head"] = head;
    body["version"] = "1.0";
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return QByteArray::fromStdString(Json::writeString(writer, body));
}

bool PackFileName(const QString& packPath, QString* fileName)
{
    const int slash = packPath.lastIndexOf(QLatin1Char('/'));
    if (packPath.isEmpty() || slash < 0)
        return false;
    *fileName = packPath.mid(slash + 1);
    return true;
}

// ---- The version before the upgrade ----

std::shared_ptr<VersionRead> DeviceInfo::UpgradeVersionRead() const
{
    if (upgradeUpload.versionRead)
        return upgradeUpload.versionRead;
    return VersionRead::Start({{SearchRecordIdentity(searchInfo), GetIp()}});
}

VersionBefore DeviceInfo::ProbeOwnVersion() const
{
    return UpgradeVersionRead()->Read(SearchRecordIdentity(searchInfo), GetIp());
}

// ---- The task ----

void DeviceInfo::UpgradeTask()
{
    if (!CurrentTasksUseHttp()) {
        StartNativeUpgrade(EventUpgradeProgress, &DeviceInfo::UpgradeProgressCallback);
        return;
    }
    // The pack the run handed over: the header announced and the body sent are its bytes.
    SendPackOverHttp(EventUpgradeProgress, upgradeUpload.pack);
}

void DeviceInfo::StartNativeUpgrade(int eventType, void (*callback)(std::int32_t, void*, void*))
{
    NoteUpgradeRefusal(UpgradeRefusal());
    progress.store(0);
    const QByteArray path = upgradeUpload.packPath.toUtf8();
    TQDevInfoBlock info;
    std::memset(&info, 0, sizeof info);
    int mode = kUpgradeModePlain;
    QString version;
    if (NativeLibrary::GetDevInfo(nativeSession.load(), &info, int(sizeof info)) > 0) {
        mode = HasCapability(info, kCapabilityUpgradeMode7) ? kUpgradeModeCapable : kUpgradeModePlain;
        version = RecordText(info.software);
    }
    // What the device runs as its upgrade starts, not what an older search listed.
    NoteVersionAtUpgradeStart({version});
    TQRemoteUpgradeRequest request{};
    request.packPath = path.constData();
    request.onProgress = callback;
    request.user = this;
    request.mode = mode;
    request.reserved = 0;
    int handle = 0;
    {
        std::lock_guard<std::mutex> lock(sessionMutex_);
        handle = NativeLibrary::StartRemoteUpgrade(nativeSession.load(), &request);
        if (handle > 0)
            upgradeHandle.store(handle);
    }
    if (handle > 0)
        SyncSessionHold();
    else
        PostDeviceEvent(this, new QUpgradeEvent(eventType, UpgradeFailed)); // a refused start never reports
}

void DeviceInfo::SendPackOverHttp(int eventType, const std::shared_ptr<const DeviceFirmwarePack>& pack)
{
    const auto post = [this, eventType](int code) { PostDeviceEvent(this, new QUpgradeEvent(eventType, code)); };

    NoteUpgradeRefusal(UpgradeRefusal());
    if (!wrapperSession.load().IsOpen()) {
        post(UpgradeFailed);
        return;
    }
    progress.store(0);

    HttpClient client;
    client.SetCookie(cookie);
    client.SetCsrfToken(token);
    client.SetHttps(https);
    const QByteArray base = DeviceBaseUrl(HttpTarget());

    // A step the device turns down by name reads as that refusal; one that broke, or an
    // answer that names nothing, as a failed upload.
    if (!client.PostJson(base + "/API/Maintenance/TransKey/Get" + kKeyRequestSalt)) {
        PostUpgradeRefusal(eventType, RefusalOfAnswer(client, UpgradeStep::Keys));
        return;
    }
    Json::Value keys;
    if (!ParseJsonString(client.GetResponse(), &keys)) {
        post(UpgradeFailed);
        return;
    }
    const UpgradeRefusal keysRefused = RefusalOfAnswer(client, UpgradeStep::Keys);
    if (keysRefused.kind != UpgradeRefusal::Kind::None) {
        PostUpgradeRefusal(eventType, keysRefused);
        return;
    }
    const Json::Value& entry = jsonread::Element(jsonread::Path(keys, {"data", "Key_lists"}), 0);
    const QByteArray salt = jsonread::BytesOr(entry, "key");
    const int iterations = jsonread::IntOr(entry, "iter", 0);
    const int seq = jsonread::IntOr(entry, "seq", 0);

    QByteArray tokenBody;
    if (const int refused = MakeUpgradeTokenBody(salt, iterations, seq, pack, &tokenBody)) {
        post(refused);
        return;
    }
    if (!client.PostJson(base + "/API/Maintenance/SystemUpgrade/Token" + tokenBody)) {
        PostUpgradeRefusal(eventType, RefusalOfAnswer(client, UpgradeStep::Token));
        return;
    }
    post(UpgradeTokenIssued);
    Json::Value reply;
    if (!ParseJsonString(client.GetResponse(), &reply)) {
        post(UpgradeFailed);
        return;
    }
    const QByteArray upgradeToken = jsonread::BytesOr(jsonread::Member(reply, "data"), "upgrade_token");
    // Nothing is uploaded without a token, nor against the device's refusal by name (of the
    // pack it was announced: another model's, a header that does not fit its size; or of
    // the request: a proof of the password it no longer takes).
    const UpgradeRefusal tokenRefused = RefusalOfAnswer(client, UpgradeStep::Token);
    if (upgradeToken.isEmpty() || tokenRefused.kind == UpgradeRefusal::Kind::Pack
        || tokenRefused.kind == UpgradeRefusal::Kind::Refused) {
        PostUpgradeRefusal(eventType, tokenRefused);
        return;
    }
    // What the device runs before the pack goes to it, not what an older search listed: taken
    // last, so that the steps before the upload overlap the run's probe.
    NoteVersionAtUpgradeStart(ProbeOwnVersion());

    StartPackUpload(eventType, pack, upgradeToken);
}

int DeviceInfo::MakeUpgradeTokenBody(const QByteArray& salt, int iterations, int seq,
                                     const std::shared_ptr<const DeviceFirmwarePack>& pack, QByteArray* body) const
{
    QString fileName;
    if (!PackFileName(upgradeUpload.packPath, &fileName))
        return UpgradeNoFileName;
    // Nothing to announce, or no proof to announce it with: the device would refuse.
    const qint64 size = pack ? pack->Content().size() : 0;
    QByteArray cipher;
    if (size <= 0 || !MakeSecondaryAuth(salt, &cipher, iterations))
        return UpgradeFailed;
    *body = BuildUpgradeTokenBody(cipher, seq, fileName, size, pack->Header());
    return 0;
}

void DeviceInfo::StartPackUpload(int eventType, const std::shared_ptr<const DeviceFirmwarePack>& pack,
                                 const QByteArray& upgradeToken)
{
    const qint64 size = pack ? pack->Content().size() : 0;
    // Without a parent: the task may run on a worker thread. The device owns it all the same.
    auto* upload = new httpRequest();
    upload->SetOwner(this);
    uploadThread.store(upload);
    if (eventType == EventAutoUpgrade) {
        connect(upload, &httpRequest::taskAutoFinished, this, &DeviceInfo::checkAutoUpgradeResult);
        upload->SetAutoUpgrade(true);
    } else {
        connect(upload, &httpRequest::taskFinished, this, &DeviceInfo::checkUpgradeResult);
    }
    upload->SetPack(pack);
    upload->SetClientParams(cookie, token, GetIp(), https, searchInfo.webPort);
    upload->SetTask(DeviceBaseUrl(HttpTarget()) + "/API/Maintenance/SystemUpgrade/Upgrade", upgradeToken,
                    upgradeUpload.packPath,
                    size, kUpgradeUploadRateFactor);
    upload->start(QThread::InheritPriority);
}

void DeviceInfo::UpgradeProgressCallback(std::int32_t code, void* param, void* user)
{
    PostUpgradeProgress(static_cast<DeviceInfo*>(user), EventUpgradeProgress, code, param);
}

void DeviceInfo::PostUpgradeProgress(DeviceInfo* d, int eventType, std::int32_t code, void* param)
{
    if (!d)
        return;
    {
        // A report is handed on only once the start has stored the upgrade's handle (it
        // waits here until then): the upload's end, handled before that, would find no
        // handle to end, which would then stay set, and the device held, for good.
        std::lock_guard<std::mutex> lock(d->sessionMutex_);
    }
    PostDeviceEvent(d, QUpgradeEvent::FromSdk(eventType, code, param));
}

void DeviceInfo::checkUpgradeResult(bool flag, bool packRefused)
{
    FinishUpload(EventUpgradeProgress, flag, packRefused);
}

void DeviceInfo::FinishUpload(int eventType, bool flag, bool packRefused)
{
    TakeHandOver();
    // The device's answer that it will not take the upload is its refusal (the upload thread
    // noted what it said), as the native protocol reports a refused pack; only a transfer that
    // broke, or an answer that names nothing, is a failed upload.
    const int code = flag ? UpgradeUploaded : packRefused ? UpgradePackRefused : UpgradeFailed;
    PostDeviceEvent(this, new QUpgradeEvent(eventType, code));
    // The thread has just emitted its last signal: wait for its run to return, then free it.
    if (QThread* upload = uploadThread.exchange(nullptr)) {
        upload->wait();
        delete upload;
    }
}

void DeviceInfo::PostUpgradeRefusal(int eventType, const UpgradeRefusal& refusal)
{
    NoteUpgradeRefusal(refusal);
    PostDeviceEvent(this, new QUpgradeEvent(eventType, UpgradeRefusalCode(refusal)));
}

void DeviceInfo::NoteUpgradeRefusal(const UpgradeRefusal& refusal)
{
    std::lock_guard<std::mutex> lock(upgradeRefusalMutex_);
    upgradeRefusal_ = refusal;
}

UpgradeRefusal DeviceInfo::UpgradeRefusalNoted() const
{
    std::lock_guard<std::mutex> lock(upgradeRefusalMutex_);
    return upgradeRefusal_;
}

void DeviceInfo::EndUpgradeSession()
{
    if (int h = upgradeHandle.exchange(0))
        TQNetStopRemoteUpgrade(&h);
    if (CurrentTasksUseHttp()) {
        WrapperSession wrapper;
        {
            std::lock_guard<std::mutex> lock(sessionMutex_);
            wrapper = wrapperSession.exchange(WrapperSession());
        }
        if (wrapper.IsOpen()) {
            WrapperLibrary::Destroy(&wrapper);
            HttpLogout();
        }
    }
    progress.store(0);
    SyncSessionHold();
}
