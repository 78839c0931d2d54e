// The password, activation, developer and factory-reset pages after runs over simulated
// devices, the reset's prompt as its button opens it, and the reset's choice dialog in its
// three modes. The farm: 12 devices, one with
// another password, the last two not activated.

#include "stage.h"
#include "suitenets.h"

#include "core/brandprofile.h"
#include "pages/changepassword.h"
#include "pages/defaultselection.h"
#include "pages/developerpage.h"
#include "pages/initialdevice.h"
#include "pages/recoverydevice.h"
#include "widgets/lineedit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The scene's own addresses (tests/support/suitenets.h).
std::string Net(const std::string& rest) { return testnet::Net("scene maintenance", nullptr, rest); }

void MaintenanceFarm(shots::Stage& stage)
{
    devsim::DeviceSetup templ;
    templ.rebootMs = 300;
    templ.telnet = true;
    const std::vector<std::string> ips = stage.Farm(Net("0.1")).AddMany(12, Net("1.1"), templ);
    stage.Sim().update(ips[3], [](devsim::DeviceSetup& s) { s.users = {{"admin", "Other999x"}}; });
    for (int i : {10, 11})
        stage.Sim().update(ips[std::size_t(i)], [](devsim::DeviceSetup& s) { s.activated = false; });
    stage.UseProtocol(0);
    stage.ListDevices(ips);
    stage.Window(QSize(1100, 640));
}

// Opens a page, checks its first rows, runs it with the button `prepare` returns and grabs
// the page once the run has ended.
template <class Page>
bool RunPage(shots::Stage& stage, MainPage index, int rows, const QString& name,
             const std::function<QPushButton*(Page*)>& prepare)
{
    MaintenanceFarm(stage);
    auto* page = stage.Open<Page>(index);
    stage.CheckRows(page, rows);
    stage.RunAndWait(prepare(page));
    return stage.Grab(name);
}

bool Password(shots::Stage& stage)
{
    return RunPage<ChangePassword>(stage, PageChangePassword, 6, QStringLiteral("password"), [](ChangePassword* page) {
        page->Form().m_pEditNewPWD->setText(QStringLiteral("Fresh2024x"));
        page->Form().m_pEditConfirmPWD->setText(QStringLiteral("Fresh2024x"));
        return page->Form().m_pBtnModify;
    });
}

bool Activation(shots::Stage& stage)
{
    return RunPage<InitialDevice>(stage, PageInitialDevice, 2, QStringLiteral("activation"),
                                  [](InitialDevice* page) { return page->Form().m_pBtnInitialized; });
}

bool Developer(shots::Stage& stage)
{
    return RunPage<DeveloperPage>(stage, PageDeveloper, 5, QStringLiteral("developer"),
                                  [](DeveloperPage* page) { return page->Form().m_pBtnQuery; });
}

// The reset page after an item reset of five devices, the channel and system items chosen.
bool Reset(shots::Stage& stage)
{
    bool chosen = false;
    stage.AnswerDialogs([&](BaseDialog& dialog) {
        auto* selection = qobject_cast<DefaultSelection*>(&dialog);
        if (!selection || chosen)
            return stage.UnexpectedDialog(dialog);
        chosen = true;
        selection->Form().m_cHttpChannel->click();
        selection->Form().m_cHttpSystem->click();
        selection->Form().m_bConfirm->click();
        return int(ResultOk);
    });
    const bool saved = RunPage<RecoveryDevice>(stage, PageRecoveryDevice, 5, QStringLiteral("reset"),
                                               [](RecoveryDevice* page) { return page->Form().m_pBtnRecover; });
    stage.AnswerDialogs({});
    if (!chosen)
        stage.Fail(QStringLiteral("the reset's choice dialog did not open"));
    return saved;
}

// The reset's prompt as the page's button opens it, over five checked devices.
bool ResetPrompt(shots::Stage& stage)
{
    MaintenanceFarm(stage);
    auto* page = stage.Open<RecoveryDevice>(PageRecoveryDevice);
    stage.CheckRows(page, 5);
    return stage.GrabDialog(QStringLiteral("reset-prompt"), [&] { page->Form().m_pBtnRecover->click(); });
}

// The choice dialog in one mode over the window.
bool ChoiceDialog(shots::Stage& stage, int mode, const QString& name)
{
    MaintenanceFarm(stage);
    return stage.GrabDialog(name, [&] {
        DefaultSelection dialog(&stage.Window(), mode, CurrentBrand());
        dialog.exec();
    });
}

} // namespace

TQ_SHOTS_SCENE("password", "the password page after a change on 6 simulated devices", Password);
TQ_SHOTS_SCENE("activation", "the activation page after activating 2 simulated devices", Activation);
TQ_SHOTS_SCENE("developer", "the developer page after a query of 5 simulated devices", Developer);
TQ_SHOTS_SCENE("reset", "the factory-reset page after an item reset of 5 simulated devices", Reset);
TQ_SHOTS_SCENE("reset-prompt", "the factory-reset page's prompt, opened by its button", ResetPrompt);
TQ_SHOTS_SCENE("dialog-groups", "the reset's choice dialog: groups", [](shots::Stage& stage) {
    return ChoiceDialog(stage, DefaultSelection::ModeGroups, QStringLiteral("dialog-groups"));
});
TQ_SHOTS_SCENE("dialog-items", "the reset's choice dialog: items", [](shots::Stage& stage) {
    return ChoiceDialog(stage, DefaultSelection::ModeItems, QStringLiteral("dialog-items"));
});
TQ_SHOTS_SCENE("dialog-factory-type", "the reset's choice dialog: factory type", [](shots::Stage& stage) {
    return ChoiceDialog(stage, DefaultSelection::ModeFactoryType, QStringLiteral("dialog-factory-type"));
});
