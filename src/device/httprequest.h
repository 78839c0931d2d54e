#pragma once
// The thread that uploads one firmware pack to one device over its HTTP interface, so
// that the long transfer blocks neither the GUI thread nor a worker. Progress goes to the
// owner as events (type 1001, or 1024 for an automatic upgrade); the outcome is a signal.
//
// The pack is captured once, when the task is set: the pack its run handed over (SetPack)
// or, for an automatic upgrade without one, its file (SetAutoUpgrade before SetTask),
// opened there and read as the transfer asks for data. A manual upload without a pack fails. Exactly the announced length is
// sent; a pack that turns out shorter fails the upload without sending a short body.

#include "device/devicehooks.h"
#include "device/upgraderefusal.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <cstdio>
#include <memory>
#include <mutex>

class HttpClient;

// What the device's answer to the client's last request, a step of an upgrade, refuses
// (RefusalOf): only a whole answer says anything. The upload's: a body other than its header
// names, another size or header than the token request announced (400 and a result that
// names the fault: the pack); the session or the upgrade token refused (401, 403), a pack too
// large (413), each in the device's words. A transfer that broke (dropped, timed out, an
// answer not read whole) refuses nothing, nor does an answer of the device's own failure (5xx).
UpgradeRefusal RefusalOfAnswer(const HttpClient& client, UpgradeStep step);

// The rate factor of a firmware upload: 16 rate units (Timing::uploadRateUnitBytes) per
// second, 8 MiB/s with the default unit.
constexpr int kUpgradeUploadRateFactor = 16;

class httpRequest : public QThread {
    Q_OBJECT
public:
    // The parent becomes the owner; a device owner is held until the thread object goes.
    explicit httpRequest(QObject* parent = nullptr);
    // Waits for run() to return, then frees the client.
    ~httpRequest() override;

    // The session the upload goes with: cookie, CSRF token, the device's IP text (not
    // used for the transfer, whose host comes from the request string), HTTPS, web port.
    void SetClientParams(const QByteArray& cookie, const QByteArray& token, const QString& ip, bool https, int port);
    // The upload: request string, upgrade token, pack path, the announced length and the
    // rate factor (0: no cap). Captures the pack.
    void SetTask(const QByteArray& request, const QByteArray& upgradeToken, const QString& packPath, qint64 length,
                 int rateFactor);
    // The pack as its task announced it; call before SetTask.
    void SetPack(std::shared_ptr<const DeviceFirmwarePack> pack);
    // Automatic upgrade: progress events of type 1024, taskAutoFinished, the pack file.
    void SetAutoUpgrade(bool on);
    void SetOwner(QObject* owner);
    QObject* Owner() const { return owner_; }

signals:
    // flag: the device answered the upload with HTTP status 200 (it took the whole pack).
    // refused: it answered that it refuses the upload, the pack or another refusal it named
    // (RefusalOfAnswer), which the thread notes with its owner device (NoteUpgradeRefusal)
    // before the signal; false when the transfer broke (no connection, dropped, timed out, an
    // answer cut short or unreadable) or an answer came that names nothing.
    void taskFinished(bool flag, bool refused);
    void taskAutoFinished(bool flag, bool refused);

protected:
    void run() override;

private:
    void HoldOwner(QObject* owner);
    void ReleaseOwner();

    std::unique_ptr<HttpClient> client_;
    QObject* owner_ = nullptr;
    bool ownerHeld_ = false;
    QByteArray request_;
    QByteArray upgradeToken_;
    QString packPath_;
    qint64 length_ = 0;
    int rateFactor_ = 0;
    bool autoUpgrade_ = false;
    // What SetTask captured.
    std::shared_ptr<const DeviceFirmwarePack> pack_;
    QByteArray content_;
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
    qint64 fileSize_ = -1;
    // Held for the whole of run(); the destructor takes it after waiting, which orders the
    // end of run() before the teardown for the sanitizer's thread checker too.
    std::mutex runMutex_;
};
