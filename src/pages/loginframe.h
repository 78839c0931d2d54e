#pragma once
// The single-device login page.
// Until the page is built it is an empty frame that keeps what the main window hands it.

#include <QFrame>
#include <QString>

class DeviceInfo;

class LoginFrame : public QFrame {
    Q_OBJECT
public:
    explicit LoginFrame(QWidget* parent = nullptr) : QFrame(parent)
    {
        setObjectName(QStringLiteral("LoginFrame"));
    }

    void SetDevice(DeviceInfo*) {}
    void SetUserPassword(const QString&, const QString&) {}

signals:
    // Emitted every time the login page becomes current.
    void IsLoginFrame();
};
