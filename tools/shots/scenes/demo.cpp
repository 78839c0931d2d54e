// The program listing the device farm of `./dev demo` (devsim::MixedFarm, 200 devices unless
// TQ_SHOTS_DEMO_DEVICES says otherwise, most with the program's shipped default password, the
// test CA in the program's device CA bundle), found by the window's start-up search.

#include "stage.h"
#include "suitenets.h"

#include "app/mainframe.h"
#include "core/apppaths.h"
#include "core/appsetting.h"
#include "device/httpclient.h"
#include "search/searchframe.h"
#include "table/checkboxtablemodel.h"
#include "upgrade/autoupgradepage.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>

#include <fstream>

namespace {

// The scene's own addresses (tests/support/suitenets.h).
std::string Net(const std::string& rest) { return testnet::Net("scene demo", nullptr, rest); }

bool Demo(shots::Stage& stage)
{
    const int wanted = qEnvironmentVariableIsSet("TQ_SHOTS_DEMO_DEVICES") ? qEnvironmentVariableIntValue("TQ_SHOTS_DEMO_DEVICES") : 200;
    // The demo's own range, so that a running demo is not met.
    testenv::SimFarm& farm = stage.Farm(Net("0.1"));
    devsim::RaiseFileLimit(wanted + 16);
    int started = 0;
    for (const devsim::DeviceSetup& s :
         devsim::MixedFarm(wanted, Net("1.1"), stage.Settings().defaultPassword.toStdString()))
        started += farm.Add(s).empty() ? 0 : 1;
    QDir().mkpath(GetSettingDir().path());
    farm.WriteCa(HttpClient::CaBundlePath().toStdString());

    auto* page = qobject_cast<SearchFrame*>(stage.Window(QSize(1280, 760)).Page(PageSearch));
    stage.WaitFor(QStringLiteral("the start-up search to list the farm"), 30000,
                  [&] { return page->ActiveModel()->rowCount() >= started; });
    stage.Settle(1500);
    QTextStream(stdout) << page->ActiveModel()->rowCount() << " of " << started << " devices listed\n";
    return stage.Grab(QStringLiteral("demo"));
}

// Company 33 over the demo's farm as its start-up search finds it: the push upgrade of eight
// devices with the pack every device takes; among them one with another password and one not
// activated yet, which refuses the program's default password as its first one.
bool DemoPushUpgrade(shots::Stage& stage)
{
    stage.Settings().companyId = 33;
    stage.Settings().curProtocol = 0;
    testenv::SimFarm& farm = stage.Farm(Net("0.1"));
    int started = 0;
    for (const devsim::DeviceSetup& s : devsim::MixedFarm(12, Net("1.1"), stage.Settings().defaultPassword.toStdString()))
        started += farm.Add(s).empty() ? 0 : 1;
    QDir().mkpath(GetSettingDir().path());
    farm.WriteCa(HttpClient::CaBundlePath().toStdString());
    const QString packPath = stage.PrivatePath(QStringLiteral("upgrade-V4.0.0.1.sw"));
    const std::string pack = devsim::MakeFirmwarePack("*", "V4.0.0.1", 256 * 1024);
    std::ofstream(packPath.toStdString(), std::ios::binary).write(pack.data(), std::streamsize(pack.size()));

    auto* search = qobject_cast<SearchFrame*>(stage.Window(QSize(1280, 760)).Page(PageSearch));
    stage.WaitFor(QStringLiteral("the start-up search to list the farm"), 30000,
                  [&] { return search->ActiveModel()->rowCount() >= started; });
    auto* page = stage.Open<AutoUpgrade>(PageAutoUpgrade);
    if (!page) {
        stage.Skip(QStringLiteral("the brand has no push-upgrade page"));
        return true;
    }
    page->Form().m_pEditFilePath->setText(packPath);
    stage.CheckRows(page, 8); // the eighth (x.x.1.8) waits for its first password
    page->Form().m_pBtnUpgrade->click();
    stage.WaitFor(QStringLiteral("the push-upgrade run to end"), 120000,
                  [page] { return page->Form().m_pBtnUpgrade->isEnabled(); });
    stage.Settle(1000);
    return stage.Grab(QStringLiteral("demo-push-upgrade"));
}

} // namespace

TQ_SHOTS_SCENE("demo", "the program listing the farm of ./dev demo", Demo);
TQ_SHOTS_SCENE("demo-push-upgrade", "company 33's push upgrade over the demo's farm as its search found it",
               DemoPushUpgrade, shots::SceneOptions{180});
