// Screenshots of the manual upgrade page during and after a verified run against simulated
// devices, for a look by a person (not a test). Run it under an X server (xvfb-run):
//   tq_upgradeshots_<program> <program folder> <during.png> <after.png>
// It starts up as the program does, from the program folder's config.xml and language
// files (APPDATA decides the settings folder), lists 16 simulated devices on loopback, names
// a firmware pack and upgrades 12 of them over the native protocol: most come back with the
// new version, two with the old one, one refuses the password, and a few take the pack
// slowly. The verification seconds run ten times as fast as real ones.

#include "app/mainframe.h"
#include "app/programlook.h"
#include "core/apppaths.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "device/clock.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/timing.h"
#include "devsim.h"
#include "screenshot.h"
#include "simfarm.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"
#include "upgrade/upgradeframe.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstring>
#include <fstream>

namespace {
using testenv::GrabScreen;
using testenv::Settle;

// Real milliseconds that stand for one second of the upgrade. Both the timing setting and
// FastClock use it, so the two stay in step. Keep it a divisor of 1000: FastClock divides
// integers, so 300 would give a factor of 3, not 3.33.
constexpr int kSecondMs = 100;

qint64 g_startMs = 0;
QElapsedTimer g_elapsed;
// Epoch milliseconds running at 1000 / 100 = 10 times real speed: 2500 ms after the start it reads
// g_startMs + 25000. Both globals must be set before this is installed as the clock.
qint64 FastClock() { return g_startMs + g_elapsed.elapsed() * (1000 / kSecondMs); }

// Turns a simulated device's setup into a list entry, as if it had answered a search. The object
// is allocated here and not freed here.
DeviceInfo* FromSim(const devsim::DeviceSetup& setup)
{
    auto* d = new DeviceInfo;
    SearchDevRsp r;
    // Fields not filled below stay zero rather than holding stack garbage.
    std::memset(&r, 0, sizeof r);
    CopyLatin1(QString::fromStdString(setup.ip), r.ip, sizeof r.ip);
    CopyLatin1(QString::fromStdString(setup.mac), r.mac, sizeof r.mac);
    CopyLatin1(QString::fromStdString(setup.mask), r.mask, sizeof r.mask);
    CopyLatin1(QString::fromStdString(setup.gateway), r.gateway, sizeof r.gateway);
    CopyLatin1(QString::fromStdString(setup.name), r.devName, sizeof r.devName);
    CopyLatin1(QString::fromStdString(setup.model), r.devType, sizeof r.devType);
    CopyLatin1(QString::fromStdString(setup.software), r.software, sizeof r.software);
    CopyLatin1(QString::fromStdString(setup.serial), r.serialNumber, sizeof r.serialNumber);
    r.webPort = setup.webPort;
    r.mediaPort = setup.mediaPort;
    r.channelNum = 1;
    // A raw byte copy, so searchInfo must keep the layout of SearchDevRsp and be at least as
    // large.
    std::memcpy(&d->searchInfo, &r, sizeof r);
    return d;
}
} // namespace

int main(int argc, char* argv[])
{
    // Both variables are set before the simulators and device libraries start. The discovery
    // address is the one given to the farm below, so change them together.
    qputenv("TQSDK_LOOPBACK_ONLY", "1");
    qputenv("TQSDK_DISCOVERY_ADDR", "127.103.0.1");
    // Qt honours this attribute only if it is set before the application object exists.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    // Checked after QApplication is built, because Qt removes the options it recognises from argc
    // and argv.
    if (argc < 4) {
        QTextStream(stderr) << "usage: " << argv[0] << " <program folder> <during.png> <after.png>\n";
        return 2;
    }
    SetProgramDirForTesting(QString::fromLocal8Bit(argv[1]));
    const QString during = QString::fromLocal8Bit(argv[2]);
    const QString after = QString::fromLocal8Bit(argv[3]);

    Timing timing;
    timing.upgradeSecondMs = kSecondMs;
    SetTimingForTesting(timing);
    g_startMs = QDateTime::currentMSecsSinceEpoch();
    g_elapsed.start();
    SetClockForTesting(&FastClock);

    testenv::SimFarm farm("127.103.0.1");
    devsim::Simulator& sim = farm.sim();
    devsim::DeviceSetup templ;
    templ.rebootMs = 2000;
    std::vector<std::string> ips = sim.addDevices(16, "127.103.1.1", templ);
    // This password differs from the Admin123 typed into the page, which makes this the device
    // that refuses. The indexes here and below count from 0 and stay under 12, the number of rows
    // ticked later.
    sim.update(ips[4], [](devsim::DeviceSetup& s) { s.users = {{"admin", "Other999x"}}; });
    for (int i : {2, 9})
        sim.addFault(ips[std::size_t(i)], {devsim::Fault::ComeBackOldVersion, "native/upgrade"});
    for (int i : {1, 5, 7, 11})
        sim.addFault(ips[std::size_t(i)], {devsim::Fault::Slow, "native/upgrade-data", -1, 30});

    QTemporaryDir dir;
    const QString packPath = dir.filePath(QStringLiteral("ipc_v2.sw"));
    const std::string pack = devsim::MakeFirmwarePack("*", "V2.3.0.9", 4 * 1024 * 1024);
    // The temporary stream closes at the end of this statement, so the whole pack is on disk
    // before the page is given its path.
    std::ofstream(packPath.toStdString(), std::ios::binary).write(pack.data(), std::streamsize(pack.size()));

    const auto translator = SetUpProgramLook(app);
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    setting->curProtocol = 1;
    setting->defaultUser = QStringLiteral("admin");
    setting->defaultPassword = QStringLiteral("Admin123");
    InitDeviceLibraries(); // as the program's start-up does

    QList<DeviceInfo*> devices;
    for (const std::string& ip : ips)
        devices << FromSim(sim.device(ip));
    DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices);

    // Stays 1 unless both pictures are taken.
    int rc = 1;
    {
        // The inner block destroys the window before the device list is emptied and the libraries
        // are released.
        MainFrame window;
        window.setWindowTitle(LangString(0));
        window.resize(1200, 640);
        window.show();
        auto* page = dynamic_cast<UpgradeFrame*>(window.Page(PageUpgrade));

        // Queued now, run once app.exec() starts. Capturing by reference works because the locals
        // outlive that loop.
        QTimer::singleShot(0, &window, [&] {
            Settle(500);
            QPushButton* button = window.ToolBar()->Button(PageButton::Upgrade);
            if (button && button->isVisible())
                button->click();
            else
                window.ShowPage(PageUpgrade);
            page->RefreshDeviceList();
            page->Form().m_pEditFilePath->setText(packPath);
            page->Form().m_pEditPassword->setText(QStringLiteral("Admin123"));
            TableViewSortProxy* proxy = page->Proxy();
            // Ticks at most 12 of the 16 rows, or fewer if the table is shorter.
            for (int row = 0; row < proxy->rowCount() && row < 12; ++row)
                page->Model()->SetCheckState(proxy->index(row, 0), Qt::Checked);
            page->Model()->UpdateHeadCheckState();
            Settle(300);
            page->Form().m_pBtnUpgrade->click();
            // 2.5 real seconds are 25 on the fast clock, a moment meant to fall within the run.
            Settle(2500);
            const bool first = GrabScreen(during);
            QElapsedTimer wait;
            wait.start();
            // The upgrade button being enabled again is taken as the end of the run. After 120
            // real seconds the wait gives up, and the second picture is still taken without
            // changing the exit code.
            while (wait.elapsed() < 120000 && !page->Form().m_pBtnUpgrade->isEnabled())
                Settle(100);
            Settle(1000);
            const bool second = GrabScreen(after);
            rc = first && second ? 0 : 1;
            // Closing the last window ends app.exec() under Qt's default setting.
            window.close();
        });
        app.exec();
    }
    DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
    TQNetRelease();
    TQOnvifRelease();
    tq_wrapper_release();
    setting->FreeLanguage();
    SetClockForTesting(nullptr);
    return rc;
}
