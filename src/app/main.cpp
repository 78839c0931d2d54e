// The program's entry: brings the process-wide services up in a fixed order, shows the main
// window, runs the event loop and takes the services down again in a fixed order. No
// command-line argument is read.

#include "app/mainframe.h"
#include "app/minidumper.h"
#include "app/programlook.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/devicelibraries.h"
#include "device/httpclient.h"
#include "device/workthreadpool.h"
#include "widgets/qtcatalogue.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTextCodec>
#include <QTimer>

#include <memory>

namespace {
// Milestones of start-up and shut-down, for diagnostics: QT_LOGGING_RULES="tq.startup.debug=true".
Q_LOGGING_CATEGORY(lcStartup, "tq.startup", QtWarningMsg)
} // namespace

int main(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    MiniDumper dumper(true);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf8"));
    auto app = std::make_unique<QApplication>(argc, argv);

    SetUpProgramLook(*app);
    ZQAppSetting* setting = ZQAppSetting::GetInstance();

    HttpClient::ShareCaBundleWithLibraries();
    setting->onvifTimeoutSet = InitDeviceLibraries();

    WorkThreadPool* pool = WorkThreadPool::GetInstance();
    qCDebug(lcStartup) << "worker pool created";

    auto window = std::make_unique<MainFrame>(nullptr);
    window->setAttribute(Qt::WA_QuitOnClose, true);
    window->setWindowTitle(LangString(TextId::ProgramName));
    window->show();
    qCDebug(lcStartup) << "main window shown";
    // Unattended runs (tests, screenshots) close the window by themselves after a while.
    const int quitAfterMs = qEnvironmentVariableIntValue("TQ_QUIT_AFTER_MS");
    if (quitAfterMs > 0)
        QTimer::singleShot(quitAfterMs, window.get(), &QWidget::close);

    const int result = app->exec();
    // From here on nothing new starts: no search callback touches the window, no waiting
    // upgrade begins while the pages fail their unfinished work.
    setting->Lock();
    setting->SetExitFlag(true);
    setting->Unlock();

    setting->StopTimer();
    // No task may still be running against a page or a device when they go away.
    pool->Stop();
    qCDebug(lcStartup) << "worker pool stopped";
    window.reset();
    qCDebug(lcStartup) << "main window destroyed";
    ReleaseDeviceLibraries();
    qCDebug(lcStartup) << "device libraries released";
    setting->FreeLanguage();
    RemoveLanguageQtCatalogue();
    app.reset();
    return result;
}
