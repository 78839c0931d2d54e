#pragma once
// Devices for the table tests, described by the values the table shows.

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class DeviceInfo;

struct DeviceSetup {
    QString ip = QStringLiteral("10.0.0.1");
    int mediaPort = 9000;
    int webPort = 80;
    int channels = 1;
    QString name = QStringLiteral("cam");
    QString type = QStringLiteral("IPC");
    QString software = QStringLiteral("V1.0");
    QString mask = QStringLiteral("255.255.255.0");
    QString gateway = QStringLiteral("10.0.0.254");
    QString mac = QStringLiteral("00:11:22:33:44:55");
    QString p2pId = QStringLiteral("P2PID01");
    bool activated = true;
    QString manufacture = QStringLiteral("maker");
    QString serial = QStringLiteral("SN0001");
};

// Owns the devices it makes.
class TestDevices {
public:
    TestDevices();
    ~TestDevices();
    DeviceInfo* Add(const DeviceSetup& setup);
    // n devices 10.0.<i/250>.<i%250 + 1> named "dev<i>".
    QList<DeviceInfo*> AddMany(int n);
    QList<DeviceInfo*> All() const { return list; }

    static void SetIp(DeviceInfo* d, const QString& ip);
    static void SetName(DeviceInfo* d, const QString& name);

private:
    QList<DeviceInfo*> list;
};

// The status column of the page whose table is of `kind`, as the page's registry row gives
// it (the overall status, 0, for a kind no row names).
int StatusSelectorOfKind(int kind);
