#pragma once
// What the upgrade suites share: verification timing shortened to a scale, a clock that
// the test sets or that runs as fast as that scale, and devices with a search record.

#include "device/clock.h"
#include "device/deviceinfo.h"
#include "device/timing.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstring>

namespace upgradefixture {

// The clock of a suite: either fixed where the test puts it, or running `factor` times
// as fast as the real one from where the test put it.
struct TestClock {
    static std::atomic<qint64>& BaseMs()
    {
        static std::atomic<qint64> base{0};
        return base;
    }
    static std::atomic<int>& Factor()
    {
        static std::atomic<int> factor{0};
        return factor;
    }
    static QElapsedTimer& Real()
    {
        static QElapsedTimer timer;
        return timer;
    }
    static qint64 Now()
    {
        const int factor = Factor().load();
        return BaseMs().load() + (factor > 0 ? Real().elapsed() * factor : 0);
    }
    // Fixed at ms since the epoch.
    static void Fix(qint64 ms)
    {
        Factor() = 0;
        BaseMs() = ms;
        SetClockForTesting(&Now);
    }
    static void Advance(qint64 ms) { BaseMs() += ms; }
    // Running factor times as fast as real time, from ms on.
    static void Run(qint64 ms, int factor)
    {
        Real().start();
        BaseMs() = ms;
        Factor() = factor;
        SetClockForTesting(&Now);
    }
    static void System() { SetClockForTesting(nullptr); }
};

// Verification seconds of secondMs each, the clock running as fast; the search pass waits
// only briefly beyond its runs' time-outs.
inline Timing ScaledTiming(int secondMs)
{
    Timing t;
    t.upgradeSecondMs = secondMs;
    t.upgradeDrainMs = 50;
    t.upgradeSearchGraceMs = 200;
    return t;
}

// The push upgrade's searches for a rebooted device, shrunk from a 10 s wait and 61 searches
// of 3 s to 0.2 s and `retries` searches of 0.5 s, for simulated devices that are away a
// fraction of a second.
inline void ShortPushSearches(int retries)
{
    Timing t = GetTiming();
    t.autoUpgradeSearchWaitMs = 200;
    t.autoUpgradeSearchMs = 500;
    t.autoUpgradeSearchRetries = retries;
    t.autoUpgradeNativeSearchRetries = retries;
    SetTimingForTesting(t);
}

// 2024-05-01 12:00:00 UTC.
constexpr qint64 kNoonMs = 1714564800000LL;

inline void SetRecord(DeviceInfo* d, const QString& ip, const QString& mac, const QString& version,
                      const QString& name = QStringLiteral("cam"))
{
    SearchDevRsp r;
    std::memset(&r, 0, sizeof r);
    CopyLatin1(ip, r.ip, sizeof r.ip);
    CopyLatin1(mac, r.mac, sizeof r.mac);
    CopyLatin1(version, r.software, sizeof r.software);
    CopyLatin1(name, r.devName, sizeof r.devName);
    CopyLatin1(QStringLiteral("SN-") + mac, r.serialNumber, sizeof r.serialNumber);
    r.webPort = 80;
    r.mediaPort = 9000;
    r.channelNum = 1;
    std::memcpy(&d->searchInfo, &r, sizeof r);
}


// The Debian python3, which python3-openpyxl installs into (another python3 may come
// first on the path).
inline QString Python3()
{
    const QString debian = QStringLiteral("/usr/bin/python3");
    return QFileInfo::exists(debian) ? debian : QStringLiteral("python3");
}

// A workbook as python3-openpyxl reads it.
struct SheetRead {
    bool ok = false;
    QStringList sheets;
    QString active;
    QMap<QString, QList<QStringList>> rows; // null cells read as empty texts
    QString error;
};

inline SheetRead ReadWorkbook(const QString& path)
{
    SheetRead out;
    QProcess p;
    p.start(Python3(), {testenv::SourceDir() + QStringLiteral("/tests/upgrade/readxlsx.py"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        out.error = QString::fromUtf8(p.readAllStandardError());
        return out;
    }
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    for (const QJsonValue& v : o.value(QStringLiteral("sheets")).toArray())
        out.sheets << v.toString();
    out.active = o.value(QStringLiteral("active")).toString();
    const QJsonObject rows = o.value(QStringLiteral("rows")).toObject();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        QList<QStringList> sheetRows;
        for (const QJsonValue& row : it.value().toArray()) {
            QStringList cells;
            for (const QJsonValue& cell : row.toArray())
                cells << cell.toString();
            sheetRows << cells;
        }
        out.rows.insert(it.key(), sheetRows);
    }
    out.ok = true;
    return out;
}

} // namespace upgradefixture
