// Screenshots of the single-device login page against a simulated device, for a look by a
// person (not a test). Run it under an X server (xvfb-run):
//   tq_loginshots_<program> <program folder> <output folder>
// It starts up as the program does, logs the page in to a simulated device on loopback over
// TQNet and writes login-reboot.png, login-password.png and login-defaults.png (the panel's
// three pages) and login-first-password.png (the first-login dialog) into the output folder.

#include "app/mainframe.h"
#include "app/programlook.h"
#include "core/apppaths.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "device/devicelibraries.h"
#include "device/events.h"
#include "devsim.h"
#include "pages/deviceconfig.h"
#include "pages/loginframe.h"
#include "pages/userpage.h"
#include "screenshot.h"
#include "simfarm.h"
#include "widgets/basedialog.h"
#include "widgets/lineedit.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

namespace {
using testenv::GrabScreen;
using testenv::Settle;
} // namespace

int main(int argc, char* argv[])
{
    qputenv("TQSDK_LOOPBACK_ONLY", "1");
    qputenv("TQSDK_DISCOVERY_ADDR", "127.142.0.1");
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    if (argc < 3) {
        QTextStream(stderr) << "usage: " << argv[0] << " <program folder> <output folder>\n";
        return 2;
    }
    SetProgramDirForTesting(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));

    testenv::SimFarm farm("127.142.0.1");
    devsim::DeviceSetup setup;
    setup.ip = "127.142.1.1";
    setup.webPort = 8000;
    setup.httpsPort = 8443;
    setup.probeOnPort80 = false;
    setup.nativeKind = 4;
    setup.resetType = '3';
    setup.featureWord = 0x08;
    const std::string ip = farm.Add(setup);
    farm.WaitUp(ip, 10000);

    const auto translator = SetUpProgramLook(app);
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    setting->curProtocol = 1;
    setting->defaultUser = QStringLiteral("admin");
    setting->defaultPassword = QStringLiteral("Admin123");
    InitDeviceLibraries();

    bool ok = !ip.empty();
    {
        MainFrame window;
        window.setWindowTitle(LangString(0));
        window.resize(1100, 640);
        window.show();
        QTimer::singleShot(0, &window, [&] {
            Settle(500);
            window.ShowPage(PageLogin);
            auto* page = dynamic_cast<LoginFrame*>(window.Page(PageLogin));
            if (!page) {
                ok = false;
                window.close();
                return;
            }
            page->Form().m_pEdtIP->setText(QString::fromStdString(ip));
            page->Form().m_pEdtPort->setText(QString::number(setup.mediaPort));
            page->Form().m_pEdtUsr->setText(QStringLiteral("admin"));
            page->Form().m_pEdtPwd->setText(QStringLiteral("Admin123"));
            // The brands that wait for a first password hold the first click back until the
            // probe it starts has answered; the second click logs in.
            QElapsedTimer wait;
            wait.start();
            auto waiting = [&] {
                const ZQDevice& session = page->Session();
                const bool loginRunning = !session.ip.isEmpty() && (session.state == 3 || session.state == 100);
                return wait.elapsed() < 20000 && (page->PendingProbe() || loginRunning);
            };
            for (int click = 0; click < 2 && page->Session().state != SessionOpen; ++click) {
                page->Form().m_pBtnLogin->click();
                while (waiting())
                    Settle(100);
            }
            Settle(500);
            ok = GrabScreen(out.filePath(QStringLiteral("login-reboot.png"))) && ok;
            page->Panel()->Form().m_pBtnModifyUser->click();
            page->Panel()->UserPage()->Form().m_pEdtNewPwd->setText(QStringLiteral("Fresh2024x"));
            page->Panel()->UserPage()->Form().m_pEdtConfirmPwd->setText(QStringLiteral("Fresh2024x"));
            Settle(400);
            ok = GrabScreen(out.filePath(QStringLiteral("login-password.png"))) && ok;
            page->Panel()->Form().m_pBtnDefault->click();
            Settle(400);
            ok = GrabScreen(out.filePath(QStringLiteral("login-defaults.png"))) && ok;
            // The first-login dialog, captured while it is open, then cancelled.
            BaseDialog::SetHook([&](BaseDialog& dialog) {
                if (auto* box = qobject_cast<InitPwdBox*>(dialog.Content())) {
                    box->passwordEdit->setText(QStringLiteral("First2024x"));
                    box->confirmEdit->setText(QStringLiteral("First2024x"));
                }
                Settle(400);
                ok = GrabScreen(out.filePath(QStringLiteral("login-first-password.png"))) && ok;
                return int(ResultCancelled);
            });
            {
                auto* box = new InitPwdBox(page);
                BaseDialog dialog(box, LangString(154), page);
                dialog.exec();
            }
            BaseDialog::SetHook({});
            window.close();
        });
        app.exec();
    }
    TQNetRelease();
    TQOnvifRelease();
    tq_wrapper_release();
    setting->FreeLanguage();
    return ok ? 0 : 1;
}
