// Takes a screenshot of the program listing the device farm of `./dev demo`, for a look by a
// person (not a test). Run it under an X server (xvfb-run):
//   tq_demoshot_<program> <program folder> <output.png> [devices]
// It starts up as the program does, in a settings folder of its own, with the farm the demo
// starts (devsim::MixedFarm, default 200 devices, most of them with the program's shipped default
// password, the test CA in the program's device CA bundle), lets the window's start-up search
// list the farm and grabs the whole screen.

#include "device/devicelibraries.h"
#include "device/httpclient.h"
#include "devsim.h"
#include "screenshot.h"
#include "simfarm.h"

#include "app/mainframe.h"
#include "app/programlook.h"
#include "core/apppaths.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "search/searchframe.h"
#include "table/checkboxtablemodel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    if (argc < 3) {
        QTextStream(stderr) << "usage: " << argv[0] << " <program folder> <output.png> [devices]\n";
        return 2;
    }
    const int devices = argc > 3 ? std::atoi(argv[3]) : 200;
    // The demo's loopback settings, on a range of their own so that a running demo is not met.
    qputenv("TQSDK_LOOPBACK_ONLY", "1");
    qputenv("TQSDK_DISCOVERY_ADDR", "127.21.0.1");
    QTemporaryDir appData;
    qputenv("APPDATA", QFile::encodeName(appData.path()));
    QApplication app(argc, argv);
    SetProgramDirForTesting(QString::fromLocal8Bit(argv[1]));
    const QString output = QString::fromLocal8Bit(argv[2]);
    const auto translator = SetUpProgramLook(app);
    ZQAppSetting* setting = ZQAppSetting::GetInstance();

    testenv::SimFarm farm("127.21.0.1");
    devsim::RaiseFileLimit(devices + 16);
    int started = 0;
    for (const devsim::DeviceSetup& s : devsim::MixedFarm(devices, "127.21.1.1", setting->defaultPassword.toStdString()))
        started += farm.Add(s).empty() ? 0 : 1;
    QDir().mkpath(GetSettingDir().path());
    farm.WriteCa(HttpClient::CaBundlePath().toStdString());
    HttpClient::ShareCaBundleWithLibraries();
    setting->onvifTimeoutSet = InitDeviceLibraries(); // as the program's start-up does

    bool saved = false;
    {
        MainFrame window;
        window.setWindowTitle(LangString(0));
        window.resize(1280, 760);
        window.show();
        QTimer::singleShot(0, &window, [&] {
            auto* page = qobject_cast<SearchFrame*>(window.Page(0));
            QElapsedTimer t;
            t.start();
            while (page->ActiveModel()->rowCount() < started && t.elapsed() < 30000)
                testenv::Settle(100);
            testenv::Settle(1500);
            QTextStream(stdout) << page->ActiveModel()->rowCount() << " of " << started << " devices listed\n";
            saved = testenv::GrabScreen(output);
            window.close();
        });
        app.exec();
    }
    ReleaseDeviceLibraries();
    setting->FreeLanguage();
    return saved ? 0 : 1;
}
