// The manual upgrade page during and after a verified run over 12 of 16 simulated devices:
// most come back with the new version, two with the old one, one refuses the password and a
// few take the pack slowly. The verification's seconds run ten times as fast as real ones,
// and the program's clock with them.

#include "stage.h"
#include "suitenets.h"

#include "device/clock.h"
#include "device/events.h"
#include "device/timing.h"
#include "table/checkboxtablemodel.h"
#include "upgrade/upgradeframe.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <fstream>

namespace {

// The scene's own addresses (tests/support/suitenets.h).
std::string Net(const std::string& rest) { return testnet::Net("scene upgrade", nullptr, rest); }

constexpr int kSecondMs = 100;

std::atomic<qint64> g_startMs{0};
QElapsedTimer g_elapsed;
qint64 FastClock() { return g_startMs.load() + g_elapsed.elapsed() * (1000 / kSecondMs); }

struct UpgradeRun {
    int protocol;       // 1 native, 0 HTTP interface
    const char* upload; // the request that carries the pack, as the simulator logs it
    const char* slow;   // where a slow link holds the pack back, by slowMs
    int slowMs;
    const char* prefix; // of the pictures' names
    bool allSlow = false; // every device takes the pack slowly: more of them than places
};

bool Upgrade(shots::Stage& stage, const UpgradeRun& run)
{
    Timing timing;
    timing.upgradeSecondMs = kSecondMs;
    timing.upgradeDrainMs = 100;
    timing.upgradeSearchGraceMs = 300;
    SetTimingForTesting(timing);
    g_startMs = QDateTime::currentMSecsSinceEpoch();
    g_elapsed.start();
    SetClockForTesting(&FastClock);

    devsim::DeviceSetup templ;
    templ.rebootMs = 2000;
    templ.software = "V1.0.0.1";
    const std::vector<std::string> ips = stage.Farm(Net("0.1")).AddMany(16, Net("1.1"), templ);
    devsim::Simulator& sim = stage.Sim();
    sim.update(ips[4], [](devsim::DeviceSetup& s) { s.users = {{"admin", "Other999x"}}; });
    for (int i : {2, 9})
        sim.addFault(ips[std::size_t(i)], {devsim::Fault::ComeBackOldVersion, run.upload});
    for (int i = 0; i < 16; ++i) {
        if (run.allSlow || i == 1 || i == 5 || i == 7 || i == 11)
            sim.addFault(ips[std::size_t(i)], {devsim::Fault::Slow, run.slow, -1, run.slowMs});
    }

    const QString packPath = stage.PrivatePath(QStringLiteral("ipc_v2.sw"));
    const std::string pack = devsim::MakeFirmwarePack("*", "V2.3.0.9", 4 * 1024 * 1024);
    std::ofstream(packPath.toStdString(), std::ios::binary).write(pack.data(), std::streamsize(pack.size()));

    stage.UseProtocol(run.protocol);
    stage.ListDevices(ips);

    stage.Window(QSize(1200, 640));
    auto* page = stage.Open<UpgradeFrame>(PageUpgrade);
    if (run.allSlow) {
        // As when the protocol is chosen in the menu: the limit follows it.
        QEvent changed{QEvent::Type(EventProtocolChanged)};
        QCoreApplication::sendEvent(page, &changed);
    }
    page->Form().m_pEditFilePath->setText(packPath);
    page->Form().m_pEditPassword->setText(QStringLiteral("Admin123"));
    stage.CheckRows(page, run.allSlow ? 16 : 12);
    stage.Settle(300);
    page->Form().m_pBtnUpgrade->click();
    stage.Settle(2500);
    const bool during = stage.Grab(QString::fromLatin1(run.prefix) + QStringLiteral("-during"));
    // The page comes back once every device has been found again or its time is up.
    stage.WaitFor(QStringLiteral("the upgrade run and its verification to end"), 120000, [&] {
        return page->Form().m_pBtnUpgrade->isEnabled() && !stage.Window().ToolBar()->IsRunInProgress();
    });
    stage.Settle(1000);
    const bool after = stage.Grab(QString::fromLatin1(run.prefix) + QStringLiteral("-after"));
    return during && after;
}

bool UpgradeNative(shots::Stage& stage) { return Upgrade(stage, {1, "native/upgrade", "native/upgrade-data", 30, "upgrade"}); }

// Sixteen devices, ten places (the native protocol's limit): the rest wait their turn.
bool UpgradeWaiting(shots::Stage& stage)
{
    return Upgrade(stage, {1, "native/upgrade", "native/upgrade-data", 60, "upgrade-waiting", true});
}

constexpr char kHttpUpload[] = "/API/Maintenance/SystemUpgrade/Upgrade";

bool UpgradeHttp(shots::Stage& stage)
{
    return Upgrade(stage, {0, kHttpUpload, kHttpUpload, 3000, "upgrade-http"});
}

} // namespace

TQ_SHOTS_SCENE("upgrade", "the upgrade page during and after a verified run (native protocol)", UpgradeNative,
               shots::SceneOptions{180});
TQ_SHOTS_SCENE("upgrade-waiting", "the upgrade page with more devices than upload places (native protocol)",
               UpgradeWaiting, shots::SceneOptions{180});
TQ_SHOTS_SCENE("upgrade-http", "the upgrade page during and after a verified run (HTTP interface)", UpgradeHttp,
               shots::SceneOptions{180});
