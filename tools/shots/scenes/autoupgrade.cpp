// The push-upgrade page during and after a run over 16 of 20 simulated devices: four of them
// not activated yet (activated first with the typed password), one refusing the upgrade
// token and one dropping the upload (both reset all the same).

#include "stage.h"
#include "suitenets.h"

#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "upgrade/autoupgradepage.h"
#include "widgets/lineedit.h"

#include <QLineEdit>
#include <QPushButton>

#include <fstream>

namespace {

// The scene's own addresses (tests/support/suitenets.h).
std::string Net(const std::string& rest) { return testnet::Net("scene autoupgrade", nullptr, rest); }

// Grabs one upgrade run twice, once while a device is being searched for and once after the end.
// Farm, pack file and settings are in place before the window opens.
bool PushUpgrade(shots::Stage& stage)
{
    devsim::DeviceSetup templ;
    templ.rebootMs = 1500;
    templ.software = "V1.0.0.1";
    templ.users = {{"admin", "Admin123"}};
    std::vector<std::string> ips = stage.Farm(Net("0.1")).AddMany(16, Net("1.1"), templ);
    devsim::DeviceSetup inactive = templ;
    inactive.activated = false;
    inactive.users = {{"admin", "Factory0x"}};
    // Each insert lands at index 2 and pushes the earlier ones back, so the four end up at indexes
    // 2 to 5 in reverse order; the first 16 addresses then hold all four and twelve activated
    // ones.
    for (const std::string& ip : stage.Farm(Net("0.1")).AddMany(4, Net("2.1"), inactive))
        ips.insert(ips.begin() + 2, ip);
    // The inserts left indexes 0 and 1 alone, so both faults hit activated devices.
    stage.Sim().addFault(ips[0], {devsim::Fault::Http500, "/API/Maintenance/SystemUpgrade/Token", 1});
    stage.Sim().addFault(ips[1], {devsim::Fault::CloseMidUpload, "/API/Maintenance/SystemUpgrade/Upgrade", 1, 400000});
    const QString packPath = stage.PrivatePath(QStringLiteral("camera_v2.sw"));
    const std::string pack = devsim::MakeFirmwarePack("*", "V2.0.0.7", 4 * 1024 * 1024);
    // The unnamed stream dies with this statement, which flushes and closes the pack before the
    // page gets its path.
    std::ofstream(packPath.toStdString(), std::ios::binary).write(pack.data(), std::streamsize(pack.size()));
    ZQAppSetting& setting = stage.Settings();
    setting.curProtocol = 0;
    setting.defaultUser = QStringLiteral("admin");
    setting.defaultPassword = QStringLiteral("Admin123");
    stage.ListDevices(ips);

    stage.Window(QSize(1180, 680));
    auto* page = stage.Open<AutoUpgrade>(PageAutoUpgrade);
    if (!page) {
        stage.Skip(QStringLiteral("the brand has no push-upgrade page"));
        return true;
    }
    page->Form().m_pEditFilePath->setText(packPath);
    stage.CheckRows(page, 16);
    stage.Settle(300);
    page->Form().m_pBtnUpgrade->click();
    // During: the first devices are searched for after their upload.
    stage.WaitFor(QStringLiteral("the first search for an upgraded device"), 60000, [&] {
        for (DeviceInfo* d : DeviceInfoMng::GetInstance()->lanDevices) {
            const int status = d->overallStatus.load();
            if (status == Status::SearchingAfterUpgrade || status == Status::SearchingAgainAfterUpgrade)
                return true;
        }
        // An enabled button ends this wait too, for a run that is over before a search was seen.
        // Both waits rely on the click having disabled it.
        return page->Form().m_pBtnUpgrade->isEnabled();
    });
    stage.Settle(300);
    const bool during = stage.Grab(QStringLiteral("autoupgrade-during"));
    stage.WaitFor(QStringLiteral("the push-upgrade run to end"), 100000,
                  [page] { return page->Form().m_pBtnUpgrade->isEnabled(); });
    stage.Settle(1000);
    // The grab comes first, so a failed "during" picture does not keep this one from being taken.
    return stage.Grab(QStringLiteral("autoupgrade-after")) && during;
}

} // namespace

// The wait for the run's end alone may use 100 of these 150 seconds.
TQ_SHOTS_SCENE("autoupgrade", "the push-upgrade page during and after a run over 16 simulated devices", PushUpgrade,
               shots::SceneOptions{150});
