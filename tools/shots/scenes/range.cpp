// The IP-range search page after a range search over 40 simulated devices scattered over 256
// loopback addresses.

#include "stage.h"
#include "suitenets.h"

#include "search/extranetsearchframe.h"
#include "widgets/lineedit.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// The scene's own addresses (tests/support/suitenets.h).
std::string Net(const std::string& rest) { return testnet::Net("scene range", nullptr, rest); }

bool Range(shots::Stage& stage)
{
    testenv::SimFarm& farm = stage.Farm(Net("0.1"));
    for (int i = 0; i < 40; ++i) {
        devsim::DeviceSetup setup;
        // 37 and 250 share no factor, so no remainder repeats: the hosts run 3, 40, 77, and at i =
        // 7 they wrap, 259 % 250 = 9, to host 12. All lie between 3 and 252, inside the range
        // typed into the page below.
        const int host = 3 + (i * 37) % 250; // scattered, each address once
        setup.ip = Net("1.") + std::to_string(host);
        setup.name = "Range camera " + std::to_string(i + 1);
        setup.model = i % 3 ? "IPC-TQ200" : "NVR-TQ16";
        setup.software = i % 2 ? "V1.0.0.1" : "V2.1.4.0";
        setup.activated = i % 5 != 0;
        setup.probeOnPort80 = false;
        setup.onvif = false;
        farm.Add(setup);
    }
    stage.Settings().curProtocol = 1;

    stage.Window(QSize(1100, 640));
    auto* page = stage.Open<ExtranetsearchFrame>(PageExtranetSearch);
    page->Form().m_pEditStaIP->setText(QString::fromStdString(Net("1.1")));
    page->Form().m_pEditEndIP->setText(QString::fromStdString(Net("1.255")));
    stage.Settle(200);
    // A time-out is recorded as a failure by RunAndWait itself, so its result is not needed here
    // and the picture is taken either way, showing how far the search came.
    stage.RunAndWait(page->Form().m_pBtnQuery, 30000);
    return stage.Grab(QStringLiteral("range"));
}

} // namespace

TQ_SHOTS_SCENE("range", "the IP-range page after a range search over 40 simulated devices", Range);
