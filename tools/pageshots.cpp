// Screenshots of the reboot page during and after a run against simulated devices, for a
// look by a person (not a test). Run it under an X server (xvfb-run):
//   tq_pageshots_<program> <program folder> <during.png> <after.png>
// It starts up as the program does, from the program folder's config.xml and language
// files (APPDATA decides the settings folder), lists 24 simulated devices on loopback,
// checks 16 of them (two with another password, some slow to reboot) and presses reboot.

#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "devsim.h"
#include "simfarm.h"
#include "app/mainframe.h"
#include "pages/rebootdevice.h"
#include "screenshot.h"
#include "app/programlook.h"
#include "core/apppaths.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"
#include "widgets/appfont.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

#include <cstring>

namespace {
using testenv::Settle;

using testenv::GrabScreen;

// Runs one reboot over part of a simulated device list and takes two pictures, one at a fixed
// moment after the press and one when the page's button is enabled again. Other passwords and slow
// answers are set on the simulator first; FromSim then turns each setup into a DeviceInfo, and the
// list is in DeviceInfoMng before the window is built. A timer callback inside the event loop
// works the page and closes the window, which lets main clean up and return rc.
DeviceInfo* FromSim(const devsim::DeviceSetup& setup)
{
    auto* d = new DeviceInfo;
    SearchDevRsp r;
    // firstLogin, devId and devEnc are not filled below, so they stay zero or empty for each
    // device here.
    std::memset(&r, 0, sizeof r);
    CopyLatin1(QString::fromStdString(setup.ip), r.ip, sizeof r.ip);
    CopyLatin1(QString::fromStdString(setup.mac), r.mac, sizeof r.mac);
    CopyLatin1(QString::fromStdString(setup.mask), r.mask, sizeof r.mask);
    CopyLatin1(QString::fromStdString(setup.gateway), r.gateway, sizeof r.gateway);
    CopyLatin1(QString::fromStdString(setup.name), r.devName, sizeof r.devName);
    CopyLatin1(QString::fromStdString(setup.model), r.devType, sizeof r.devType);
    CopyLatin1(QString::fromStdString(setup.software), r.software, sizeof r.software);
    r.webPort = setup.webPort;
    r.mediaPort = setup.mediaPort;
    r.channelNum = 1;
    std::memcpy(&d->searchInfo, &r, sizeof r);
    return d;
}
} // namespace

int main(int argc, char* argv[])
{
    qputenv("TQSDK_LOOPBACK_ONLY", "1");
    // The farm below has to be given the same address.
    qputenv("TQSDK_DISCOVERY_ADDR", "127.102.0.1");
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    if (argc < 4) {
        QTextStream(stderr) << "usage: " << argv[0] << " <program folder> <during.png> <after.png>\n";
        return 2;
    }
    SetProgramDirForTesting(QString::fromLocal8Bit(argv[1]));
    const QString during = QString::fromLocal8Bit(argv[2]);
    const QString after = QString::fromLocal8Bit(argv[3]);

    testenv::SimFarm farm("127.102.0.1");
    devsim::Simulator& sim = farm.sim();
    devsim::DeviceSetup templ;
    templ.rebootMs = 500;
    std::vector<std::string> ips = sim.addDevices(24, "127.102.1.1", templ);
    for (int i : {3, 9})
        sim.update(ips[std::size_t(i)], [](devsim::DeviceSetup& s) { s.users = {{"admin", "Other999x"}}; });
    // These five indexes do not overlap with 3 and 9, so no device is both slow and under another
    // password. They are also below 16, the number of rows checked later.
    for (int i : {1, 5, 7, 11, 13})
        sim.addFault(ips[std::size_t(i)], {devsim::Fault::Slow, "native/remotetest", -1, 2500});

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

    // Failure is the starting value; it turns to 0 only when the callback has got as far as both
    // pictures.
    int rc = 1;
    {
        // The block ends the window's life before the list is emptied and the libraries are
        // released.
        MainFrame window;
        window.setWindowTitle(LangString(0));
        window.resize(1100, 640);
        window.show();
        auto* page = qobject_cast<RebootDevice*>(window.Page(PageRebootDevice));

        QTimer::singleShot(0, &window, [&] {
            Settle(500);
            QPushButton* button = window.ToolBar()->Button(PageButton::RebootDevice);
            // The page is opened through its tool bar button where there is a visible one; a
            // missing or hidden button leads to ShowPage instead, so the pictures do not depend on
            // it.
            if (button && button->isVisible())
                button->click();
            else
                window.ShowPage(PageRebootDevice);
            page->RefreshDeviceList();
            page->Form().m_pEditPwd->setText(QStringLiteral("Admin123"));
            TableViewSortProxy* proxy = page->Proxy();
            // With 24 devices listed, 16 rows are checked and 8 stay unchecked, so the pictures
            // show both kinds. The rows are the proxy's, in the order shown.
            for (int row = 0; row < proxy->rowCount() && row < 16; ++row)
                page->Model()->SetCheckState(proxy->index(row, 0), Qt::Checked);
            page->Model()->UpdateHeadCheckState();
            Settle(300);
            page->Form().m_pBtnReboot->click();
            // The delay alone decides what the first picture shows; nothing checks that the run is
            // still going. With a different reboot time or different faults, this figure may need
            // to change too.
            Settle(1200);
            const bool first = GrabScreen(during);
            QElapsedTimer wait;
            wait.start();
            // The 1200 ms above have given the page time to disable its button, so no extra pause
            // is needed before the first check. The 60 s count from the first picture, and when
            // they run out the second is taken anyway.
            while (wait.elapsed() < 60000 && !page->Form().m_pBtnReboot->isEnabled())
                Settle(100);
            Settle(1500);
            const bool second = GrabScreen(after);
            // Both grabs have been tried by now, so a failed first picture does not cost the
            // second.
            rc = first && second ? 0 : 1;
            window.close();
        });
        app.exec();
    }
    // The list is emptied while the device libraries are still up; their release follows.
    DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
    TQNetRelease();
    TQOnvifRelease();
    tq_wrapper_release();
    setting->FreeLanguage();
    return rc;
}
