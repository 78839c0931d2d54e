/*
 * Uploads one firmware pack on a thread of its own. The caller's thread hands over session, pack
 * and task, then starts the thread; run() sends what SetTask captured, notes any refusal with the
 * device and emits one outcome signal. The setters take no lock, so they must be finished before
 * the start.
 */
#include "device/httprequest.h"

#include "device/deviceinfo.h"
#include "device/events.h"
#include "device/httpclient.h"

#include <QFile>

#include <sys/stat.h>

UpgradeRefusal RefusalOfAnswer(const HttpClient& client, UpgradeStep step)
{
    if (client.LastEnding() != HttpClient::Ending::Answered)
        return UpgradeRefusal();
    return RefusalOf(step, client.GetStatus(), ReplyResult(client.GetResponse()));
}

httpRequest::httpRequest(QObject* parent) : QThread(parent), client_(std::make_unique<HttpClient>())
{
    HoldOwner(parent);
}

httpRequest::~httpRequest()
{
    // Never freed under a running transfer.
    wait();
    std::lock_guard<std::mutex> lock(runMutex_);
    // The client may still hold the owner as its bare event receiver, so it goes before the owner
    // is released.
    client_.reset();
    ReleaseOwner();
}

void httpRequest::HoldOwner(QObject* owner)
{
    owner_ = owner;
    // Only a DeviceInfo is retained; another kind of owner stays a bare pointer and must outlive
    // its use here.
    if (auto* device = qobject_cast<DeviceInfo*>(owner)) {
        device->Retain();
        ownerHeld_ = true;
    }
}

void httpRequest::ReleaseOwner()
{
    auto* device = ownerHeld_ ? static_cast<DeviceInfo*>(owner_) : nullptr;
    owner_ = nullptr;
    ownerHeld_ = false;
    if (device)
        device->Release();
}

void httpRequest::SetOwner(QObject* owner)
{
    // Without this check the same device would be released before being retained again, and this
    // hold might be its last.
    if (owner == owner_)
        return;
    ReleaseOwner();
    HoldOwner(owner);
}

void httpRequest::SetClientParams(const QByteArray& cookie, const QByteArray& token, const QString& ip, bool https,
                                  int port)
{
    Q_UNUSED(ip);
    client_->SetCookie(cookie);
    client_->SetCsrfToken(token);
    client_->SetHttps(https);
    client_->SetPort(port);
}

void httpRequest::SetPack(std::shared_ptr<const DeviceFirmwarePack> pack) { pack_ = std::move(pack); }

void httpRequest::SetTask(const QByteArray& request, const QByteArray& upgradeToken, const QString& packPath,
                          qint64 length, int rateFactor)
{
    request_ = request;
    upgradeToken_ = upgradeToken;
    packPath_ = packPath;
    length_ = length;
    rateFactor_ = rateFactor;

    if (pack_)
        content_ = pack_->Content();

    file_.reset();
    fileSize_ = -1;
    // Without a pack handed over, an automatic upgrade reads the file as the transfer goes.
    if (!pack_ && !packPath.isEmpty()) {
        file_.reset(std::fopen(QFile::encodeName(packPath).constData(), "rbe"));
        // The size is taken from the open file, not the path, so it still fits what run() reads if
        // the path is replaced meanwhile. Anything but a regular file is dropped.
        struct stat st {};
        if (file_ && ::fstat(fileno(file_.get()), &st) == 0 && S_ISREG(st.st_mode))
            fileSize_ = qint64(st.st_size);
        else
            file_.reset();
    }
}

void httpRequest::SetAutoUpgrade(bool on) { autoUpgrade_ = on; }

void httpRequest::run()
{
    std::lock_guard<std::mutex> lock(runMutex_);
    if (owner_)
        client_->SetReceiver(owner_);
    if (autoUpgrade_)
        client_->SetAutoUpgrade(true);

    bool ok = false;
    if (pack_) {
        // Every upload of a run sends the one loaded copy.
        ok = content_.size() >= length_ && client_->Upload(request_, upgradeToken_, content_, length_, rateFactor_);
    } else if (autoUpgrade_) {
        std::FILE* f = file_.get();
        if (f && fileSize_ >= length_) {
            // Bytes read ahead of an error are handed over first; the error flag stays set, so a
            // later call that reads nothing returns -1 instead of 0.
            const HttpClient::UploadSource source = [f](char* buffer, qint64 max) -> qint64 {
                const size_t n = std::fread(buffer, 1, size_t(max), f);
                return n == 0 && std::ferror(f) ? -1 : qint64(n);
            };
            ok = client_->Upload(request_, upgradeToken_, source, length_, rateFactor_);
        }
    }

    // When the pack was missing or too short, nothing was sent; a client without an earlier
    // request then still reports NoAnswer, which gives no refusal.
    const UpgradeRefusal refusal = ok ? UpgradeRefusal() : RefusalOfAnswer(*client_, UpgradeStep::Upload);
    const bool refused = refusal.kind == UpgradeRefusal::Kind::Pack || refusal.kind == UpgradeRefusal::Kind::Refused;
    // What the device said goes with the device before its outcome does.
    if (auto* device = qobject_cast<DeviceInfo*>(owner_))
        device->NoteUpgradeRefusal(refusal);

    // The receivers live on other threads: the signal goes through their event queue.
    MarkHandOver();
    if (autoUpgrade_)
        emit taskAutoFinished(ok, refused);
    else
        emit taskFinished(ok, refused);
    // The captured pack serves one run; another needs SetTask again.
    file_.reset();
    content_.clear();
    pack_.reset();
}
