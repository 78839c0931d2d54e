// The device-information page over ten simulated devices: its network and identity sub-page
// after new consecutive addresses and an identity write, and (company 22) its NTP sub-page
// after NTP was switched on, with one device of another password among the run.

#include "stage.h"
#include "suitenets.h"

#include "pages/deviceinfoframe.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The scene's own addresses (tests/support/suitenets.h).
std::string Net(const std::string& rest) { return testnet::Net("scene deviceinfo", nullptr, rest); }

std::vector<std::string> DeviceInfoFarm(shots::Stage& stage)
{
    const std::vector<std::string> ips = stage.Farm(Net("0.1")).AddMany(10, Net("1.1"));
    stage.Sim().update(ips[4], [](devsim::DeviceSetup& s) { s.users = {{"admin", "Other999x"}}; });
    stage.UseProtocol(1);
    return ips;
}

bool Network(shots::Stage& stage)
{
    const std::vector<std::string> ips = DeviceInfoFarm(stage);
    stage.ListDevices(ips);
    stage.Window(QSize(1280, 720));
    auto* page = stage.Open<DeviceInfoFrame>(PageDeviceInfo);
    const Ui_DeviceInfoFrame& ui = page->Form();
    stage.CheckRows(page, 10);
    ui.m_pEditStartIP->setText(QString::fromStdString(Net("2.250")));
    ui.m_pEditMediaPort->setText(QStringLiteral("9000"));
    ui.m_pEditGateway->setText(QStringLiteral("127.0.0.1"));
    ui.m_pEditNetmask->setText(QStringLiteral("255.0.0.0"));
    stage.RunAndWait(ui.m_pBtnModify);
    stage.Settle(500);
    const bool network = stage.Grab(QStringLiteral("deviceinfo-network"));

    ui.m_pEditKeyID->setText(QStringLiteral("0x1F2E3D"));
    ui.m_pEditBoardID->setText(QStringLiteral("BOARD-0042"));
    ui.m_pEditMainBoardName->setText(QStringLiteral("ZQ-DM-7070A"));
    ui.m_pEditProductType->setText(QStringLiteral("PT-77"));
    ui.m_pEditDeviceType->setText(QStringLiteral("TQ-X9"));
    ui.m_pEditDeviceName->setText(QStringLiteral("Gate"));
    ui.m_pEditFunctionCode->setText(QStringLiteral("42"));
    ui.m_pEditCustomType->setText(QStringLiteral("CUSTOM-1"));
    // The devices took their new addresses: list them where they are now.
    std::vector<std::string> now = stage.Sim().devices();
    stage.ListDevices(now);
    page->RefreshDeviceList();
    stage.CheckRows(page, 10);
    stage.RunAndWait(ui.m_pBtnSet);
    stage.Settle(500);
    return stage.Grab(QStringLiteral("deviceinfo-identity")) && network;
}

bool Ntp(shots::Stage& stage)
{
    const std::vector<std::string> ips = DeviceInfoFarm(stage);
    stage.Settings().companyId = 22;
    stage.ListDevices(ips);
    stage.Window(QSize(1280, 720));
    auto* page = stage.Open<DeviceInfoFrame>(PageDeviceInfo);
    if (!page) {
        stage.Skip(QStringLiteral("the brand has no device-information page"));
        return true;
    }
    stage.CheckRows(page, 10);
    stage.RunAndWait(page->Form().m_pBtnEnableNTP);
    stage.Settle(500);
    return stage.Grab(QStringLiteral("deviceinfo-ntp"));
}

} // namespace

TQ_SHOTS_SCENE("deviceinfo", "the device-information page after new addresses and an identity write", Network);
TQ_SHOTS_SCENE("deviceinfo-ntp", "the device-information page's NTP sub-page (company 22) after NTP on", Ntp);
