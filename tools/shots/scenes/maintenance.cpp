// The password, activation, developer and factory-reset pages after runs over simulated
// devices, and the reset's choice dialog in its three modes. The farm: 12 devices, one with
// another password, the last two not activated.

#include "../stage.h"

#include "core/appsetting.h"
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

void MaintenanceFarm(shots::Stage& stage)
{
    devsim::DeviceSetup templ;
    templ.rebootMs = 300;
    templ.telnet = true;
    const std::vector<std::string> ips = stage.Farm("127.104.0.1").AddMany(12, "127.104.1.1", templ);
    stage.Sim().update(ips[3], [](devsim::DeviceSetup& s) { s.users = {{"admin", "Other999x"}}; });
    for (int i : {10, 11})
        stage.Sim().update(ips[std::size_t(i)], [](devsim::DeviceSetup& s) { s.activated = false; });
    ZQAppSetting& setting = stage.Settings();
    setting.curProtocol = 0;
    setting.defaultUser = QStringLiteral("admin");
    setting.defaultPassword = QStringLiteral("Admin123");
    stage.ListDevices(ips);
    stage.Window(QSize(1100, 640));
}

bool Password(shots::Stage& stage)
{
    MaintenanceFarm(stage);
    auto* page = stage.Open<ChangePassword>(PageChangePassword);
    stage.CheckRows(page, 6);
    page->Form().m_pEditNewPWD->setText(QStringLiteral("Fresh2024x"));
    page->Form().m_pEditConfirmPWD->setText(QStringLiteral("Fresh2024x"));
    stage.RunAndWait(page->Form().m_pBtnModify);
    return stage.Grab(QStringLiteral("password"));
}

bool Activation(shots::Stage& stage)
{
    MaintenanceFarm(stage);
    auto* page = stage.Open<InitialDevice>(PageInitialDevice);
    stage.CheckRows(page, 2);
    stage.RunAndWait(page->Form().m_pBtnInitialized);
    return stage.Grab(QStringLiteral("activation"));
}

bool Developer(shots::Stage& stage)
{
    MaintenanceFarm(stage);
    auto* page = stage.Open<DeveloperPage>(PageDeveloper);
    stage.CheckRows(page, 5);
    stage.RunAndWait(page->Form().m_pBtnQuery);
    return stage.Grab(QStringLiteral("developer"));
}

// The reset page after an item reset of five devices.
bool Reset(shots::Stage& stage)
{
    MaintenanceFarm(stage);
    bool chosen = false;
    stage.AnswerDialogs([&](BaseDialog& dialog) {
        auto* selection = qobject_cast<DefaultSelection*>(&dialog);
        if (!selection)
            return stage.UnexpectedDialog(dialog);
        chosen = true;
        selection->Form().m_cHttpChannel->click();
        selection->Form().m_cHttpSystem->click();
        selection->Form().m_bConfirm->click();
        return int(ResultOk);
    });
    auto* page = stage.Open<RecoveryDevice>(PageRecoveryDevice);
    stage.CheckRows(page, 5);
    stage.RunAndWait(page->Form().m_pBtnRecover);
    stage.AnswerDialogs({});
    if (!chosen)
        stage.Fail(QStringLiteral("the reset's choice dialog did not open"));
    return stage.Grab(QStringLiteral("reset"));
}

// The choice dialog in one mode, grabbed while it is open, then cancelled.
bool ChoiceDialog(shots::Stage& stage, int mode, const QString& name)
{
    MaintenanceFarm(stage);
    bool saved = false;
    stage.AnswerDialogs([&](BaseDialog& dialog) {
        auto* selection = qobject_cast<DefaultSelection*>(&dialog);
        if (!selection)
            return stage.UnexpectedDialog(dialog);
        stage.Settle(400);
        saved = stage.Grab(name);
        selection->Form().m_bCancel->click();
        return int(ResultCancelled);
    });
    DefaultSelection dialog(&stage.Window(), mode);
    dialog.exec();
    stage.AnswerDialogs({});
    return saved;
}

bool DialogGroups(shots::Stage& stage)
{
    return ChoiceDialog(stage, DefaultSelection::ModeGroups, QStringLiteral("dialog-groups"));
}

bool DialogItems(shots::Stage& stage)
{
    return ChoiceDialog(stage, DefaultSelection::ModeItems, QStringLiteral("dialog-items"));
}

bool DialogFactoryType(shots::Stage& stage)
{
    return ChoiceDialog(stage, DefaultSelection::ModeFactoryType, QStringLiteral("dialog-factory-type"));
}

} // namespace

TQ_SHOTS_SCENE("password", "the password page after a change on 6 simulated devices", Password);
TQ_SHOTS_SCENE("activation", "the activation page after activating 2 simulated devices", Activation);
TQ_SHOTS_SCENE("developer", "the developer page after a query of 5 simulated devices", Developer);
TQ_SHOTS_SCENE("reset", "the factory-reset page after an item reset of 5 simulated devices", Reset);
TQ_SHOTS_SCENE("dialog-groups", "the reset's choice dialog: groups", DialogGroups);
TQ_SHOTS_SCENE("dialog-items", "the reset's choice dialog: items", DialogItems);
TQ_SHOTS_SCENE("dialog-factory-type", "the reset's choice dialog: factory type", DialogFactoryType);
