// The push-upgrade page's memory with every upload at once: the page pushes one pack to N
// simulated devices (default 50; the simulator runs in this process and streams what it
// takes without keeping it), and the process's resident memory is sampled from the click
// until the page is back. The figure is the peak growth over the resident memory before
// the click, against the pack's size: every upload sends the page's one copy, so the growth
// stays below the pack plus 64 MiB however many devices there are.
// Prints one JSON object per figure on standard output.
//   bench_autoupgrade [--devices N] [--pack-mib M]

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/timing.h"
#include "devsim.h"
#include "figure.h"
#include "benchsupport.h"
#include "table/checkboxtablemodel.h"
#include "upgrade/autoupgradepage.h"
#include "widgets/toolbarframe.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using bench::Num;
using bench::Print;

constexpr qint64 kMiB = 1024 * 1024;

using bench::ResidentBytes;
using bench::RssSampler;

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TQSDK_LOOPBACK_ONLY", "1");
    QApplication app(argc, argv);
    const int devices = bench::IntArg(argc, argv, "--devices", 50);
    const int packMib = bench::IntArg(argc, argv, "--pack-mib", 64);
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toUtf8());

    Timing t;
    t.autoUpgradeSearchWaitMs = 300;
    t.autoUpgradeSearchMs = 1000;
    t.autoUpgradeSearchRetries = 10;
    t.httpTransferTimeoutMs = 60000;
    SetTimingForTesting(t);
    devsim::RaiseFileLimit(devices + 20);
    devsim::Options options;
    options.discoveryAddress = "127.92.0.1";
    qputenv("TQSDK_DISCOVERY_ADDR", "127.92.0.1");
    devsim::Simulator sim(options);
    devsim::DeviceSetup templ;
    templ.rebootMs = 500;
    templ.users = {{"admin", "Admin123"}};
    const std::vector<std::string> ips = sim.addDevices(devices, "127.92.1.1", templ);
    InitDeviceLibraries();

    const QString path = dir.filePath(QStringLiteral("bench.sw"));
    {
        const std::string pack = devsim::MakeFirmwarePack("*", "V9.9.9.9", size_t(packMib) * size_t(kMiB) - 1024);
        std::ofstream(path.toStdString(), std::ios::binary).write(pack.data(), std::streamsize(pack.size()));
    }

    bench::UseHttpAccount();
    bench::ListFarm(sim, ips);
    ToolBarFrame toolBar(nullptr, PageDescriptions());
    {
        AutoUpgrade page(DescribePage(PageAutoUpgrade), CurrentBrand());
        page.SetToolBar(&toolBar);
        page.RefreshDeviceList();
        page.Model()->SetAllCheckState(Qt::Checked);
        page.Form().m_pEditFilePath->setText(path);
        app.processEvents();

        const qint64 before = ResidentBytes();
        RssSampler sampler;
        QElapsedTimer clock;
        clock.start();
        page.Form().m_pBtnUpgrade->click();
        while (!page.Form().m_pBtnUpgrade->isEnabled() && clock.elapsed() < 15 * 60 * 1000)
            app.processEvents(QEventLoop::AllEvents, 50);
        const qint64 peak = sampler.Stop();
        int upgraded = 0;
        for (const std::string& ip : ips)
            upgraded += sim.device(ip).software == "V9.9.9.9" ? 1 : 0;
        const double growth = double(peak - before) / double(kMiB);
        Print("autoupgrade_memory",
              Num("devices", devices) + "," + Num("upgraded", upgraded) + "," + Num("pack_mib", packMib) + ","
                  + Num("peak_growth_mib", growth) + "," + Num("over_pack_mib", growth - packMib) + ","
                  + Num("limit_over_pack_mib", 64) + "," + Num("seconds", clock.elapsed() / 1000.0));
    }
    bench::EndPages();
    return 0;
}
