#include "variant/quillet/networkmanager.h"

#include "device/timing.h"
#include "variant/quillet/devicereply.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QThread>

namespace {

// Every request it is given goes to a device: each gets a reply of the client's own, with its
// bounds and its total deadline (DeviceReply), in place of the library's HTTP engine, which
// keeps header lines without limit and restarts its time-out on every byte.
class DeviceNetworkManager : public QNetworkAccessManager {
protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override
    {
        QByteArray body;
        if (outgoingData)
            body = outgoingData->readAll();
        return new DeviceReply(operation, request, std::move(body), GetTiming().asyncHttpTimeoutMs, this);
    }
};

// Reachable for the whole run, so leak checkers see it as held, not lost.
QNetworkAccessManager* g_networkManager = nullptr;

} // namespace

QNetworkAccessManager* CreateNetworkManager()
{
    // A QObject belongs to the thread that creates it: the manager must be the main
    // thread's, and no QObject may come before the application object.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    if (!g_networkManager) {
        g_networkManager = new DeviceNetworkManager;
        // Every request goes to the device itself (each reply's socket says so too).
        g_networkManager->setProxy(QNetworkProxy::NoProxy);
    }
    return g_networkManager;
}

QNetworkAccessManager* NetworkManager() { return CreateNetworkManager(); }
