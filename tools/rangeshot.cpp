// Takes a screenshot of the IP-range search page after a range search over simulated
// devices, for a look by a person (not a test). Run it under an X server (xvfb-run):
//   tq_rangeshot_<program> <program folder> <output.png>
// It starts 40 simulated devices scattered over a range of 256 loopback addresses, starts up
// as the program does, opens the IP-range page, types the range, presses search and grabs
// the whole screen once the table is published.

#include "device/devicelibraries.h"
#include "devsim.h"
#include "simfarm.h"
#include "screenshot.h"

#include "app/mainframe.h"
#include "app/programlook.h"
#include "core/apppaths.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "device/deviceinfomng.h"
#include "search/extranetsearchframe.h"
#include "widgets/toolbarframe.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

int main(int argc, char* argv[])
{
    qputenv("TQSDK_LOOPBACK_ONLY", "1");
    qputenv("TQSDK_DISCOVERY_ADDR", "127.103.0.1");
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    if (argc < 3) {
        QTextStream(stderr) << "usage: " << argv[0] << " <program folder> <output.png>\n";
        return 2;
    }
    SetProgramDirForTesting(QString::fromLocal8Bit(argv[1]));
    const QString output = QString::fromLocal8Bit(argv[2]);

    testenv::SimFarm farm("127.103.0.1");
    for (int i = 0; i < 40; ++i) {
        devsim::DeviceSetup setup;
        const int host = 3 + (i * 37) % 250; // scattered, each address once
        setup.ip = "127.103.1." + std::to_string(host);
        setup.name = "Range camera " + std::to_string(i + 1);
        setup.model = i % 3 ? "IPC-TQ200" : "NVR-TQ16";
        setup.software = i % 2 ? "V1.0.0.1" : "V2.1.4.0";
        setup.activated = i % 5 != 0;
        setup.probeOnPort80 = false;
        setup.onvif = false;
        farm.Add(setup);
    }

    const auto translator = SetUpProgramLook(app);
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    setting->curProtocol = 1;
    InitDeviceLibraries(); // as the program's start-up does

    int rc = 1;
    {
        MainFrame window;
        window.setWindowTitle(LangString(0));
        window.resize(1100, 640);
        window.show();
        auto* page = dynamic_cast<ExtranetsearchFrame*>(window.Page(PageExtranetSearch));
        QTimer::singleShot(0, &window, [&] {
            testenv::Settle(500);
            QPushButton* button = window.ToolBar()->Button(PageButton::ExtranetSearch);
            if (button && button->isVisible())
                button->click();
            else
                window.ShowPage(PageExtranetSearch);
            if (page) {
                page->Form().m_pEditStaIP->setText(QStringLiteral("127.103.1.1"));
                page->Form().m_pEditEndIP->setText(QStringLiteral("127.103.1.255"));
                testenv::Settle(200);
                page->Form().m_pBtnQuery->click();
                QElapsedTimer wait;
                wait.start();
                while (wait.elapsed() < 30000 && !page->Form().m_pBtnQuery->isEnabled())
                    testenv::Settle(100);
                testenv::Settle(800);
                rc = testenv::GrabScreen(output) ? 0 : 1;
            }
            window.close();
        });
        app.exec();
    }
    DeviceInfoMng::GetInstance()->ReplaceExtranetDevices({});
    TQNetRelease();
    TQOnvifRelease();
    tq_wrapper_release();
    setting->FreeLanguage();
    return rc;
}
