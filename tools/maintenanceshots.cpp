// Screenshots of the password, activation, factory-reset and developer pages after a run
// against simulated devices, and of the reset's choice dialog in its three modes, for a look
// by a person (not a test). Run it under an X server (xvfb-run):
//   tq_maintenanceshots_<program> <program folder> <output folder>
// It starts up as the program does, lists 12 simulated devices on loopback (two inactive,
// one with another password), runs each page over the first rows and writes password.png,
// activation.png, reset.png, developer.png and dialog-groups.png, dialog-items.png,
// dialog-factory-type.png into the output folder.

#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "devsim.h"
#include "simfarm.h"
#include "app/mainframe.h"
#include "app/programlook.h"
#include "core/apppaths.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "pages/changepassword.h"
#include "pages/defaultselection.h"
#include "pages/developerpage.h"
#include "pages/initialdevice.h"
#include "pages/recoverydevice.h"
#include "screenshot.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"
#include "widgets/basedialog.h"
#include "widgets/lineedit.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <cstring>

namespace {
using testenv::GrabScreen;
using testenv::Settle;

// Drives four pages of the main window against one set of simulated devices and saves what the
// screen shows after each run. The setups are changed first, then FromSim turns each into a
// DeviceInfo and the list goes to DeviceInfoMng before the window is built. The rest happens in a
// timer callback inside the event loop, where each page is shown, gets rows checked, has its
// button pressed and is grabbed once the run ends. The pages share the devices, so what one run
// changes on them is still there for the next. The flag ok gathers the results of the grabs and
// decides the exit code.
DeviceInfo* FromSim(const devsim::DeviceSetup& setup)
{
    auto* d = new DeviceInfo;
    SearchDevRsp r;
    std::memset(&r, 0, sizeof r);
    CopyLatin1(QString::fromStdString(setup.ip), r.ip, sizeof r.ip);
    CopyLatin1(QString::fromStdString(setup.mac), r.mac, sizeof r.mac);
    CopyLatin1(QString::fromStdString(setup.mask), r.mask, sizeof r.mask);
    CopyLatin1(QString::fromStdString(setup.gateway), r.gateway, sizeof r.gateway);
    CopyLatin1(QString::fromStdString(setup.name), r.devName, sizeof r.devName);
    CopyLatin1(QString::fromStdString(setup.model), r.devType, sizeof r.devType);
    CopyLatin1(QString::fromStdString(setup.software), r.software, sizeof r.software);
    CopyLatin1(QString::fromStdString(setup.devId), r.devId, sizeof r.devId);
    CopyLatin1(QString::fromStdString(setup.devEnc), r.devEnc, sizeof r.devEnc);
    r.webPort = setup.webPort;
    r.mediaPort = setup.mediaPort;
    r.channelNum = 1;
    // An inactive device is listed with firstLogin 1, an active one with 0.
    r.firstLogin = setup.activated ? 0 : 1;
    // This copies raw bytes, so searchInfo must have the layout of SearchDevRsp. Fields not filled
    // above arrive as zero because of the memset.
    std::memcpy(&d->searchInfo, &r, sizeof r);
    return d;
}

// Rows are counted through the sort proxy, so "first" means the order the table shows. Asking for
// more rows than there are checks what is there. The header's state is brought up to date once,
// after the loop.
void CheckFirstRows(BatchPage* page, int rows)
{
    TableViewSortProxy* proxy = page->Proxy();
    for (int row = 0; row < proxy->rowCount() && row < rows; ++row)
        page->Model()->SetCheckState(proxy->index(row, 0), Qt::Checked);
    page->Model()->UpdateHeadCheckState();
}

// Presses a page's button and waits until it is enabled again.
void RunAndWait(QPushButton* button)
{
    button->click();
    QElapsedTimer wait;
    wait.start();
    // The pause comes before the first look at the button: a page that has not yet disabled it
    // would otherwise pass for finished. After 60 s the wait gives up and the caller grabs the
    // page as it stands.
    Settle(300);
    while (wait.elapsed() < 60000 && !button->isEnabled())
        Settle(100);
    Settle(1500);
}
} // namespace

int main(int argc, char* argv[])
{
    qputenv("TQSDK_LOOPBACK_ONLY", "1");
    // This must be the address the farm is given below.
    qputenv("TQSDK_DISCOVERY_ADDR", "127.104.0.1");
    // Qt takes this attribute into account only when it is set before the application object
    // exists.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    // The count is checked after QApplication has removed the options Qt itself understands, such
    // as -platform, so argv[1] and argv[2] are the two folders.
    if (argc < 3) {
        QTextStream(stderr) << "usage: " << argv[0] << " <program folder> <output folder>\n";
        return 2;
    }
    SetProgramDirForTesting(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));

    testenv::SimFarm farm("127.104.0.1");
    devsim::Simulator& sim = farm.sim();
    devsim::DeviceSetup templ;
    templ.rebootMs = 300;
    templ.telnet = true;
    std::vector<std::string> ips = sim.addDevices(12, "127.104.1.1", templ);
    // The indexes follow the order of the returned addresses, so this is the fourth device. Its
    // password differs from the default set below.
    sim.update(ips[3], [](devsim::DeviceSetup& s) { s.users = {{"admin", "Other999x"}}; });
    for (int i : {10, 11})
        sim.update(ips[std::size_t(i)], [](devsim::DeviceSetup& s) { s.activated = false; });

    const auto translator = SetUpProgramLook(app);
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    setting->curProtocol = 0;
    setting->defaultUser = QStringLiteral("admin");
    setting->defaultPassword = QStringLiteral("Admin123");
    InitDeviceLibraries();

    QList<DeviceInfo*> devices;
    // The setups are read after the updates above, so the devices at 10 and 11 get firstLogin 1.
    for (const std::string& ip : ips)
        devices << FromSim(sim.device(ip));
    DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices);

    bool ok = true;
    {
        // The inner block destroys the window before the device list is emptied and the libraries
        // are released.
        MainFrame window;
        window.setWindowTitle(LangString(0));
        window.resize(1100, 640);
        window.show();
        // The callback runs once app.exec() has started. It may hold main's locals by reference
        // because exec() returns before they go out of scope.
        QTimer::singleShot(0, &window, [&] {
            Settle(500);
            // The index must belong to a BatchPage, and callers cast the result to the class that
            // goes with that index, so the two have to be changed together.
            auto show = [&](int index) {
                window.ShowPage(index);
                auto* page = dynamic_cast<BatchPage*>(window.Page(index));
                page->RefreshDeviceList();
                return page;
            };

            auto* password = static_cast<ChangePassword*>(show(PageChangePassword));
            CheckFirstRows(password, 6);
            password->Form().m_pEditNewPWD->setText(QStringLiteral("Fresh2024x"));
            password->Form().m_pEditConfirmPWD->setText(QStringLiteral("Fresh2024x"));
            RunAndWait(password->Form().m_pBtnModify);
            // GrabScreen stands before "&& ok" so that the picture is still taken after an earlier
            // one failed; the other way round, the first failure would skip the remaining grabs.
            ok = GrabScreen(out.filePath(QStringLiteral("password.png"))) && ok;

            auto* activation = static_cast<InitialDevice*>(show(PageInitialDevice));
            // Two rows, as many as the devices set inactive above.
            CheckFirstRows(activation, 2);
            RunAndWait(activation->Form().m_pBtnInitialized);
            ok = GrabScreen(out.filePath(QStringLiteral("activation.png"))) && ok;

            auto* developer = static_cast<DeveloperPage*>(show(PageDeveloper));
            CheckFirstRows(developer, 5);
            RunAndWait(developer->Form().m_pBtnQuery);
            ok = GrabScreen(out.filePath(QStringLiteral("developer.png"))) && ok;

            // The dialog in its three modes, each captured while it is open, then cancelled.
            int shot = 0;
            // The names are in the order of the modes: mode 0 takes shot 0, dialog-groups.png,
            // mode 1 dialog-items.png and mode 2 dialog-factory-type.png.
            const char* dialogShots[] = {"dialog-groups.png", "dialog-items.png", "dialog-factory-type.png"};
            BaseDialog::SetHook([&](BaseDialog& dialog) {
                auto* selection = qobject_cast<DefaultSelection*>(&dialog);
                // Another kind of dialog must not advance shot, or the later pictures would get
                // the wrong names.
                if (!selection)
                    return 0;
                Settle(400);
                ok = GrabScreen(out.filePath(QString::fromLatin1(dialogShots[shot++ % 3]))) && ok;
                selection->Form().m_bCancel->click();
                return 0;
            });
            for (int mode : {0, 1, 2}) {
                DefaultSelection dialog(&window, mode);
                dialog.exec();
            }
            // The reset page after an item reset of five devices.
            BaseDialog::SetHook([&](BaseDialog& dialog) {
                // This hook takes the place of the capturing one, so the dialog is now answered
                // instead of photographed. It has to be in place before the reset button is
                // pressed.
                if (auto* selection = qobject_cast<DefaultSelection*>(&dialog)) {
                    selection->Form().m_cHttpChannel->click();
                    selection->Form().m_cHttpSystem->click();
                    selection->Form().m_bConfirm->click();
                }
                return 0;
            });
            auto* reset = static_cast<RecoveryDevice*>(show(PageRecoveryDevice));
            CheckFirstRows(reset, 5);
            RunAndWait(reset->Form().m_pBtnRecover);
            // Clearing the hook keeps later dialogs from being answered by it.
            BaseDialog::SetHook({});
            ok = GrabScreen(out.filePath(QStringLiteral("reset.png"))) && ok;
            window.close();
        });
        // Closing the last window ends the event loop, which is Qt's default, so the close() above
        // lets main go on.
        app.exec();
    }
    DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
    TQNetRelease();
    TQOnvifRelease();
    tq_wrapper_release();
    setting->FreeLanguage();
    // The result tells whether the pictures were saved. A device that failed its run shows in the
    // picture, not in the exit code.
    return ok ? 0 : 1;
}
