// Takes a screenshot of the search page listing simulated devices, for a look by a person
// (not a test). Run it under an X server (xvfb-run):
//   tq_searchshot_<program> <program folder> <output.png>
// It starts simulated devices on loopback, starts up as the program does, lets the window's
// own start-up search find them, selects a row and grabs the whole screen.

#include "device/devicelibraries.h"
#include "devsim.h"
#include "simfarm.h"
#include "screenshot.h"

#include "app/mainframe.h"
#include "app/programlook.h"
#include "core/apppaths.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "search/searchframe.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/tableviewsortproxy.h"
#include "widgets/appfont.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

namespace {
using testenv::Settle;
} // namespace

int main(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    if (argc < 3) {
        QTextStream(stderr) << "usage: " << argv[0] << " <program folder> <output.png>\n";
        return 2;
    }
    qputenv("TQSDK_LOOPBACK_ONLY", "1");
    qputenv("TQSDK_DISCOVERY_ADDR", "127.74.0.1");
    QApplication app(argc, argv);
    devsim::RaiseFileLimit(64);
    testenv::SimFarm farm("127.74.0.1");
    devsim::Simulator& sim = farm.sim();
    devsim::DeviceSetup setup;
    setup.probeOnPort80 = false;
    for (int i = 0; i < 24; ++i) {
        devsim::DeviceSetup one = setup;
        one.ip = "127.74.1." + std::to_string(24 - i); // found in no particular order
        one.model = i % 3 == 0 ? "NVR-TQ808" : "IPC-TQ200";
        one.name = "Camera " + std::to_string(24 - i);
        one.activated = i % 5 != 0;
        one.channels = i % 3 == 0 ? 8 : 1;
        sim.addDevice(one);
    }

    SetProgramDirForTesting(QString::fromLocal8Bit(argv[1]));
    const QString output = QString::fromLocal8Bit(argv[2]);
    const auto translator = SetUpProgramLook(app);
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    InitDeviceLibraries(); // as the program's start-up does

    bool saved = false;
    {
        MainFrame window;
        window.setWindowTitle(LangString(0));
        window.show();
        QTimer::singleShot(0, &window, [&] {
            auto* page = qobject_cast<SearchFrame*>(window.Page(0));
            QElapsedTimer t;
            t.start();
            while (page->ActiveModel()->rowCount() < 24 && t.elapsed() < 15000)
                Settle(100);
            Settle(300);
            const QModelIndex index = page->ActiveModel()->GetProxyModel()->index(2, 3);
            page->ActiveView()->setCurrentIndex(index);
            QMetaObject::invokeMethod(page, "onClickTableView", Q_ARG(QModelIndex, index));
            Settle(800);
            saved = testenv::GrabScreen(output);
            window.close();
        });
        app.exec();
    }
    TQNetRelease();
    TQOnvifRelease();
    tq_wrapper_release();
    setting->FreeLanguage();
    return saved ? 0 : 1;
}
