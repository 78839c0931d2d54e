#include "variant/quillet/quilletupgrade.h"

#include "device/deviceinfo.h"
#include "device/devicestatus.h"
#include "device/events.h"
#include "device/keyexchange.h"
#include "device/requests.h"
#include "device/transportrules.h"
#include "device/versionread.h"
#include "device/workthreadpool.h"
#include "variant/quillet/asynchttp.h"
#include "variant/quillet/upgradelimit.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QThread>

namespace {

constexpr char kKeyPath[] = "API/Maintenance/TransKey/Get";
constexpr char kTokenPath[] = "API/Maintenance/SystemUpgrade/Token";

// What the key-material request asks for.
constexpr char kKeyRequestBody[] = R"({
    "data": {
        "type": [
            "base_salt"
        ]
    }
})";

DeviceHttpRequest UpgradeRequest(const char* path, QByteArray body, DeviceHttpRequest::SuccessHandler onSuccess)
{
    DeviceHttpRequest r;
    r.path = QString::fromLatin1(path);
    r.body = std::move(body);
    r.eventType = EventUpgradeProgress;
    r.failCode = UpgradeFailed;
    r.onSuccess = onSuccess;
    r.onFailure = &DeviceInfo::OnUpgradeRequestFailed;
    return r;
}

QJsonObject ObjectAt(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toObject(); }

} // namespace

// ---- The seam ----

void QuilletUpgradeVariant::OnUpgradeLogin(DeviceInfo* device) const
{
    if (!device)
        return;
    device->ReportStatus(Status::LoggedIn);
    upgradelimit::Admit(device);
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

std::unique_ptr<UpgradeScheduler> QuilletUpgradeRunVariant::MakeUpgradeScheduler() const
{
    return std::make_unique<LimitedUpgradeScheduler>();
}

// ---- The device's steps ----

void DeviceInfo::BeginUpgrade()
{
    UpgradeTaskAsync();
    Report(false);
}

void DeviceInfo::StartNextQueuedUpgrade() { upgradelimit::UploadFinished(this); }

void DeviceInfo::UpgradeTaskAsync()
{
    NoteUpgradeRefusal(UpgradeRefusal());
    if (!CurrentTasksUseHttp()) {
        // The native start reads the device's information block and opens the upgrade's own
        // connection, both waiting on the device: on the pool, for the operation that holds the
        // slot now (one that has ended by then starts nothing).
        const quint64 turn = SessionTurn();
        WorkThreadPool::GetInstance()->AddTask(
            [turn](DeviceInfo* device) {
                if (device->UnderWay(turn))
                    device->StartNativeUpgrade(EventUpgradeProgress, &DeviceInfo::UpgradeProgressCallback);
            },
            this, 1);
        return;
    }
    if (!wrapperSession.load().IsOpen()) {
        PostDeviceEvent(this, new QUpgradeEvent(EventUpgradeProgress, UpgradeFailed));
        return;
    }
    progress.store(0);
    // What the device runs before the upgrade, from the run's probe: taking it may wait for
    // the rest of the probe's window, so it is taken on the pool (which holds the device
    // meanwhile), and the key material is asked for after it.
    const std::shared_ptr<VersionRead> read = UpgradeVersionRead();
    const DeviceIdentity who = SearchRecordIdentity(searchInfo);
    const QString ip = GetIp();
    WorkThreadPool::GetInstance()->AddTask(
        [read, who, ip](DeviceInfo* device) {
            device->NoteVersionAtUpgradeStart(read->Read(who, ip));
            device->HttpPost(UpgradeRequest(kKeyPath, QByteArray(kKeyRequestBody), &DeviceInfo::RequestUpgradeToken));
        },
        this, 1);
}

void DeviceInfo::RequestUpgradeToken(QJsonObject reply)
{
    const QJsonObject entry = ObjectAt(reply, "data").value(QLatin1String("Key_lists")).toArray().at(0).toObject();
    const QByteArray salt = entry.value(QLatin1String("key")).toString().toUtf8();
    const int iterations = entry.value(QLatin1String("iter")).toInt(0);
    const int seq = entry.value(QLatin1String("seq")).toInt(0);
    // The derivation costs what the device's iteration count says: the pool holds the
    // device while it runs there, first among the waiting jobs.
    WorkThreadPool::GetInstance()->AddTask(
        [salt, iterations, seq](DeviceInfo* device) { device->SendUpgradeToken(salt, iterations, seq); }, this, 1);
}

void DeviceInfo::SendUpgradeToken(const QByteArray& salt, int iterations, int seq)
{
    ProbeAsyncWork(AsyncWork::DeriveKey);
    QByteArray body;
    if (const int refused = MakeUpgradeTokenBody(salt, iterations, seq, upgradeUpload.pack, &body)) {
        PostDeviceEvent(this, new QUpgradeEvent(EventUpgradeProgress, refused));
        return;
    }
    // The device's answer that refuses the request (the pack it was announced, the proof) is
    // its refusal: nothing is uploaded.
    HttpPost(UpgradeRequest(kTokenPath, body, &DeviceInfo::OnUpgradeToken));
}

void DeviceInfo::OnUpgradeToken(QJsonObject reply)
{
    PostDeviceEvent(this, new QUpgradeEvent(EventUpgradeProgress, UpgradeTokenIssued));
    const std::shared_ptr<const DeviceFirmwarePack> pack = upgradeUpload.pack;
    if (!pack) {
        PostDeviceEvent(this, new QUpgradeEvent(EventUpgradeProgress, UpgradeFailed)); // nothing to send
        return;
    }
    const QByteArray upgradeToken = ObjectAt(reply, "data").value(QLatin1String("upgrade_token")).toString().toUtf8();
    // A success without a token: nothing can be uploaded.
    if (upgradeToken.isEmpty()) {
        PostUpgradeRefusal(EventUpgradeProgress, RefusalOf(UpgradeStep::Token, 200, QStringLiteral("success")));
        return;
    }
    StartPackUpload(EventUpgradeProgress, pack, upgradeToken);
}

void DeviceInfo::OnUpgradeRequestFailed(DeviceHttpRequest request)
{
    const UpgradeStep step = request.path == QLatin1String(kTokenPath) ? UpgradeStep::Token : UpgradeStep::Keys;
    if (request.answerStatus == 0) {
        PostRequestFailure(request); // no whole answer: the request broke
        return;
    }
    PostUpgradeRefusal(request.eventType, RefusalOf(step, request.answerStatus, request.answerResult));
}
