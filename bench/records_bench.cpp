// The upgrade records of a verified manual upgrade run, saved while the window goes on: the
// day's workbook already holds 10,000 rows, so every save rewrites a sheet of 10,000 rows and
// more. 40 simulated devices over the HTTP interface take a small pack and come back from
// their reboots in four groups, a search pass apart, so that their records end in several
// passes and are saved in several saves. The figure is the longest single pass of the GUI
// thread's event loop from the click until the page is back (every record saved): the longest
// time the window could not repaint or take input. Beside it, what one save of that workbook
// takes on this machine (rows appended to a copy of it directly, the median of five), and the
// rows the day's workbook grew by. Verification seconds are scaled down so that the run takes
// half a minute.
//   bench_records [--devices N] [--rows N]

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/apppaths.h"
#include "core/brandprofile.h"
#include "core/workbook.h"
#include "device/clock.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/timing.h"
#include "table/checkboxtablemodel.h"
#include "upgrade/upgradeframe.h"
#include "upgrade/upgraderecords.h"
#include "upgrade/upgraderesultchecker.h"
#include "upgrade/upgraderun.h"
#include "widgets/toolbarframe.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"
#include "benchsupport.h"
#include "devsim.h"
#include "figure.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Num;
using bench::Print;

// One verification second: the hold of 115 s is then 11.5 s, the budget 30 s.
constexpr int kSecondMs = 100;
constexpr char kOldVersion[] = "V1.0.0.1";
constexpr char kNewVersion[] = "V2.3.0.9";
constexpr int kGroups = 4;

QStringList Header()
{
    QStringList header;
    for (const QString& h : GetUpgradeRecordColumns())
        header.append(h);
    return header;
}

// Rows as a day of upgrades leaves them.
QList<QStringList> DayRows(int count, int from)
{
    QList<QStringList> rows;
    rows.reserve(count);
    for (int n = from; n < from + count; ++n) {
        const QString mac = QStringLiteral("00:1A:2B:%1:%2:%3")
                                .arg(n / 65536 % 256, 2, 16, QLatin1Char('0'))
                                .arg(n / 256 % 256, 2, 16, QLatin1Char('0'))
                                .arg(n % 256, 2, 16, QLatin1Char('0'))
                                .toUpper();
        rows.append({mac, QStringLiteral("SN%1").arg(n, 10, 10, QLatin1Char('0')), QStringLiteral("P2P%1").arg(n),
                     QStringLiteral("Camera %1").arg(n), QStringLiteral("10.%1.%2.%3").arg(n / 65536).arg(n / 256 % 256).arg(n % 256),
                     QString::fromLatin1(kOldVersion), QString::fromLatin1(kNewVersion), QStringLiteral("2024-06-03 10:00:00"),
                     QStringLiteral("2024-06-03 10:04:10"), QStringLiteral("Succeed"), QString()});
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int devices = bench::IntArg(argc, argv, "--devices", 40);
    const int dayRows = bench::IntArg(argc, argv, "--rows", 10000);
    QTemporaryDir dir;
    qputenv("APPDATA", QFile::encodeName(dir.path()));
    devsim::RaiseFileLimit(devices * 2 + 64);
    const Timing timing = bench::UseScaledUpgradeTiming(kSecondMs);
    const int passMs = SearchWorker::PassWaitMs() + timing.upgradeCycleSecs * kSecondMs;

    // The day's workbook with its rows, made before the run; and what one save of it takes,
    // on a copy.
    const QString day = UpgradeRecordsPath(GetSettingDir().absolutePath(), ClockNowLocal());
    QDir().mkpath(QFileInfo(day).absolutePath());
    {
        Workbook book(day);
        if (!book.AppendRows(QString::fromLatin1(kUpgradeRecordsSheet), Header(), DayRows(dayRows, 0))) {
            std::fprintf(stderr, "bench_records: cannot make the day's workbook: %s\n", qPrintable(book.ErrorText()));
            return 1;
        }
    }
    const qint64 dayBytes = QFileInfo(day).size();
    std::vector<double> saves;
    {
        const QString copy = dir.filePath(QStringLiteral("copy.xlsx"));
        QFile::copy(day, copy);
        for (int i = 0; i < 5; ++i) {
            Workbook book(copy);
            QElapsedTimer t;
            t.start();
            if (!book.AppendRows(QString::fromLatin1(kUpgradeRecordsSheet), Header(), DayRows(devices / kGroups, dayRows + i * devices))) {
                std::fprintf(stderr, "bench_records: cannot save: %s\n", qPrintable(book.ErrorText()));
                return 1;
            }
            saves.push_back(t.nsecsElapsed() / 1e6);
        }
        std::sort(saves.begin(), saves.end());
        QFile::remove(copy);
    }

    devsim::Options options;
    options.discoveryAddress = "127.96.0.1";
    qputenv("TQSDK_DISCOVERY_ADDR", "127.96.0.1");
    devsim::Simulator sim(options);
    devsim::DeviceSetup setup;
    setup.software = kOldVersion;
    const std::vector<std::string> ips = sim.addDevices(devices, "127.96.1.1", setup);
    if (int(ips.size()) != devices) {
        std::fprintf(stderr, "bench_records: only %d devices started\n", int(ips.size()));
        return 1;
    }
    // Back from the reboot in groups, a search pass apart: each group's records end in a
    // pass of their own.
    for (std::size_t i = 0; i < ips.size(); ++i) {
        const int group = int(i) % kGroups;
        sim.update(ips[i], [&](devsim::DeviceSetup& s) {
            s.rebootMs = timing.upgradeHoldSecs * kSecondMs + group * passMs;
        });
    }
    const std::string pack = devsim::MakeFirmwarePack("*", kNewVersion, 1024 * 1024);
    const QString file = dir.filePath(QStringLiteral("pack.sw"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(pack.data(), qint64(pack.size())) != qint64(pack.size())) {
            std::fprintf(stderr, "bench_records: cannot write the pack\n");
            return 1;
        }
    }

    InitDeviceLibraries();
    bench::UseHttpAccount();
    const QList<DeviceInfo*> list = bench::ListFarm(sim, ips);
    bench::UpgradePage upgrade(file);
    UpgradeFrame* page = upgrade.page.get();

    page->Form().m_pBtnUpgrade->click();
    double runS = 0;
    const double longest = bench::LongestEventLoopPass([&] { return upgrade.Back(); }, 600000, &runS);
    int upgraded = 0;
    for (const DeviceInfo* d : list)
        upgraded += std::strcmp(d->searchInfo.software, kNewVersion) == 0 ? 1 : 0;
    // The records went into the day's workbook (not to a file beside it).
    const bool intoDay = page->Run().Verifier()->LastRecordsPath() == day && QFileInfo(day).size() > dayBytes;

    const std::string program = TQ_BENCH_PROGRAM;
    Print(("upgrade records, longest GUI stall of a verified run, day's workbook of 10,000 rows, " + program).c_str(),
          Num("longest_stall_ms", longest) + "," + Num("target_ms", 100) + "," + Num("one_save_ms", saves[saves.size() / 2]) +
              "," + Num("day_rows", dayRows) + "," + Num("devices", devices) + "," + Num("upgraded", upgraded) + "," +
              Num("groups", kGroups) + "," + Num("into_day", intoDay ? 1 : 0) + "," + Num("run_s", runS));

    bench::WaitUp(sim, ips);
    upgrade.Close();
    bench::EndPages();
    return 0;
}
