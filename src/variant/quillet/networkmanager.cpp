#include "variant/quillet/networkmanager.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

namespace {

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
    if (!g_networkManager)
        g_networkManager = new QNetworkAccessManager;
    return g_networkManager;
}

QNetworkAccessManager* NetworkManager() { return CreateNetworkManager(); }
