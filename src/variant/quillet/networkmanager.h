#pragma once
// The process's one network manager for the asynchronous device requests
// (DeviceInfo::HttpPost is its only user).

class QNetworkAccessManager;

// Creates the manager on the main thread once the application object exists, on the first
// request; later calls return the same one. It is never destroyed: the pointer stays
// reachable until the process ends. Null off the main thread or without an application.
QNetworkAccessManager* CreateNetworkManager();

// The manager, created by its first call (as CreateNetworkManager).
QNetworkAccessManager* NetworkManager();
