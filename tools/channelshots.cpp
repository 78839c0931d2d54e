// Screenshots of the stream and clock page and of the OSD page after runs against simulated
// devices, for a look by a person (not a test). Run it under an X server (xvfb-run):
//   tq_channelshots_<program> <program folder> <output folder>
// It starts up as the program does, lists 8 simulated devices on loopback (two models, one
// device that cannot take the copied frame rate), queries the sub stream of the first, copies
// it to all, and writes stream.png; then writes a channel name and positions to every device
// over the OSD page, queries them back and writes osd.png (the two-row layout of a narrow
// window) and osd-wide.png.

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
#include "pages/osdconfig.h"
#include "pages/streamconfigframe.h"
#include "screenshot.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"
#include "widgets/basedialog.h"
#include "widgets/zqmessagebox.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <cstring>

namespace {
using testenv::GrabScreen;
using testenv::Settle;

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
    r.webPort = setup.webPort;
    r.mediaPort = setup.mediaPort;
    r.channelNum = 1;
    std::memcpy(&d->searchInfo, &r, sizeof r);
    return d;
}

void CheckRows(BatchPage* page, int rows)
{
    TableViewSortProxy* proxy = page->Proxy();
    page->Model()->SetAllCheckState(Qt::Unchecked);
    for (int row = 0; row < proxy->rowCount() && row < rows; ++row)
        page->Model()->SetCheckState(proxy->index(row, 0), Qt::Checked);
    page->Model()->UpdateHeadCheckState();
}

void RunAndWait(QPushButton* button)
{
    button->click();
    QElapsedTimer wait;
    wait.start();
    Settle(300);
    while (wait.elapsed() < 60000 && !button->isEnabled())
        Settle(100);
    Settle(1500);
}
} // namespace

int main(int argc, char* argv[])
{
    qputenv("TQSDK_LOOPBACK_ONLY", "1");
    qputenv("TQSDK_DISCOVERY_ADDR", "127.118.0.1");
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    if (argc < 3) {
        QTextStream(stderr) << "usage: " << argv[0] << " <program folder> <output folder>\n";
        return 2;
    }
    SetProgramDirForTesting(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(out.absolutePath());

    testenv::SimFarm farm("127.118.0.1");
    devsim::Simulator& sim = farm.sim();
    std::vector<std::string> ips = sim.addDevices(8, "127.118.1.1", devsim::DeviceSetup());
    sim.update(ips[0], [](devsim::DeviceSetup& s) {
        s.streams[1].resolution = "704*576";
        s.streams[1].fps = 12;
        s.streams[1].codec = "H265";
        s.streams[1].bitrate = 768;
    });
    for (int i : {2, 5})
        sim.update(ips[std::size_t(i)], [](devsim::DeviceSetup& s) { s.model = "IPC-B2"; });
    sim.update(ips[7], [](devsim::DeviceSetup& s) { s.streamCaps[1].maxFps = 10; });

    const auto translator = SetUpProgramLook(app);
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    setting->curProtocol = 0;
    setting->defaultUser = QStringLiteral("admin");
    setting->defaultPassword = QStringLiteral("Admin123");
    InitDeviceLibraries();

    QList<DeviceInfo*> devices;
    for (const std::string& ip : ips)
        devices << FromSim(sim.device(ip));
    DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices);

    bool ok = true;
    // A message would wait for a person: it is said on stderr and answered.
    BaseDialog::SetHook([](BaseDialog& dialog) {
        auto* box = qobject_cast<ZQMessageBox*>(dialog.Content());
        QTextStream(stderr) << "message: " << (box ? box->TextLabel()->text() : dialog.Title()) << "\n";
        return 0;
    });
    {
        MainFrame window;
        window.setWindowTitle(LangString(0));
        window.resize(1100, 640);
        window.show();
        QTimer::singleShot(0, &window, [&] {
            // The start-up search lists the same devices again: the runs start after it.
            Settle(6000);
            auto show = [&](int index) {
                window.ShowPage(index);
                auto* page = dynamic_cast<BatchPage*>(window.Page(index));
                page->RefreshDeviceList();
                return page;
            };

            auto* stream = static_cast<StreamConfigFrame*>(show(PageStreamConfig));
            stream->Form().m_pStreamComBox->setCurrentIndex(1);
            CheckRows(stream, 1);
            RunAndWait(stream->Form().m_pBtnQuery);
            CheckRows(stream, 8);
            RunAndWait(stream->Form().m_pBtnSet);
            RunAndWait(stream->Form().m_pBtnQuery);
            ok = GrabScreen(out.filePath(QStringLiteral("stream.png"))) && ok;

            auto* osd = static_cast<OSDConfig*>(show(PageOSDConfig));
            osd->Form().m_pEditChnName->setText(QString::fromUtf8("Gate \u5927\u95e8"));
            osd->Form().m_pEditXvalue->setText(QStringLiteral("120"));
            osd->Form().m_pEditYValue->setText(QStringLiteral("40"));
            osd->Form().m_pEditDateXvalue->setText(QStringLiteral("300"));
            osd->Form().m_pEditdateYValue->setText(QStringLiteral("520"));
            CheckRows(osd, 5);
            RunAndWait(osd->Form().m_pBtnSet);
            CheckRows(osd, 8);
            RunAndWait(osd->Form().m_pBtnQuery);
            ok = GrabScreen(out.filePath(QStringLiteral("osd.png"))) && ok;
            window.resize(1700, 640);
            Settle(800);
            ok = GrabScreen(out.filePath(QStringLiteral("osd-wide.png"))) && ok;
            window.close();
        });
        app.exec();
    }
    BaseDialog::SetHook({});
    DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
    TQNetRelease();
    TQOnvifRelease();
    tq_wrapper_release();
    setting->FreeLanguage();
    return ok ? 0 : 1;
}
