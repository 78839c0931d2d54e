// The reboot page during and after a run over 16 of 24 simulated devices: two with another
// password, some slow to reboot.

#include "stage.h"
#include "suitenets.h"

#include "pages/rebootdevice.h"
#include "widgets/lineedit.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// The scene's own addresses (tests/support/suitenets.h).
std::string Net(const std::string& rest) { return testnet::Net("scene reboot", nullptr, rest); }

bool Reboot(shots::Stage& stage)
{
    devsim::DeviceSetup templ;
    templ.rebootMs = 500;
    const std::vector<std::string> ips = stage.Farm(Net("0.1")).AddMany(24, Net("1.1"), templ);
    // The indexes count from 0 and stay below 16, so with the table in list order both devices are
    // among the rows checked below.
    for (int i : {3, 9})
        stage.Sim().update(ips[std::size_t(i)], [](devsim::DeviceSetup& s) { s.users = {{"admin", "Other999x"}}; });
    // The delay of 2500 ms is longer than the 1200 ms between the click and the first picture, so
    // that picture can catch these rows still at work.
    for (int i : {1, 5, 7, 11, 13})
        stage.Sim().addFault(ips[std::size_t(i)], {devsim::Fault::Slow, "native/remotetest", -1, 2500});
    stage.UseProtocol(1);
    stage.ListDevices(ips);

    stage.Window(QSize(1100, 640));
    auto* page = stage.Open<RebootDevice>(PageRebootDevice);
    page->Form().m_pEditPwd->setText(QStringLiteral("Admin123"));
    stage.CheckRows(page, 16);
    stage.Settle(300);
    // A plain click instead of RunAndWait, which would return only after the run and leave no
    // moment for the picture in between.
    page->Form().m_pBtnReboot->click();
    stage.Settle(1200);
    const bool during = stage.Grab(QStringLiteral("reboot-during"));
    stage.WaitFor(QStringLiteral("the reboot run to end"), 60000,
                  [page] { return page->Form().m_pBtnReboot->isEnabled(); });
    stage.Settle(1500);
    // Grab stands first so that the second picture is taken even when the first one failed.
    return stage.Grab(QStringLiteral("reboot-after")) && during;
}

} // namespace

TQ_SHOTS_SCENE("reboot", "the reboot page during and after a run over 16 simulated devices", Reboot);
