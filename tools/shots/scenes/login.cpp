// The single-device login page logged in to a simulated device over the native protocol,
// with each page of its configuration panel, and the first-login dialog. The farm: one
// device whose network group has its two refinements and that offers the intelligent group.

#include "stage.h"
#include "suitenets.h"

#include "core/languagetable.h"
#include "device/events.h"
#include "pages/deviceconfig.h"
#include "pages/loginframe.h"
#include "pages/userpage.h"
#include "widgets/lineedit.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// The scene's own addresses (tests/support/suitenets.h).
std::string Net(const std::string& rest) { return testnet::Net("scene login", nullptr, rest); }

// The login page, logged in. The brands that wait for a first password hold the first
// click back until the probe it starts has answered; a second click then logs in.
LoginFrame* LoggedInPage(shots::Stage& stage)
{
    devsim::DeviceSetup setup;
    setup.ip = Net("1.1");
    setup.webPort = 8000;
    setup.httpsPort = 8443;
    setup.probeOnPort80 = false;
    setup.nativeKind = 4;
    setup.resetType = '3';
    setup.featureWord = 0x08;
    const std::string ip = stage.Farm(Net("0.1")).Add(setup);
    stage.UseProtocol(1);
    stage.Window(QSize(1100, 640));
    auto* page = stage.Open<LoginFrame>(PageLogin);
    if (!page || ip.empty()) {
        stage.Fail(QStringLiteral("no login page or no device"));
        return nullptr;
    }
    page->Form().m_pEdtIP->setText(QString::fromStdString(ip));
    page->Form().m_pEdtPort->setText(QString::number(setup.mediaPort));
    page->Form().m_pEdtUsr->setText(QStringLiteral("admin"));
    page->Form().m_pEdtPwd->setText(QStringLiteral("Admin123"));
    for (int click = 0; click < 2 && page->Session().state != SessionOpen; ++click) {
        page->Form().m_pBtnLogin->click();
        stage.WaitFor(QStringLiteral("the login"), 20000, [page] {
            const ZQDevice& session = page->Session();
            const bool loginRunning = !session.ip.isEmpty() && (session.state == 3 || session.state == 100);
            return !page->PendingProbe() && !loginRunning;
        });
    }
    if (page->Session().state != SessionOpen)
        stage.Fail(QStringLiteral("the page did not log in"));
    stage.Settle(300);
    return page;
}

bool RebootPage(shots::Stage& stage)
{
    return LoggedInPage(stage) && stage.Grab(QStringLiteral("login-reboot"));
}

bool PasswordPage(shots::Stage& stage)
{
    LoginFrame* page = LoggedInPage(stage);
    if (!page)
        return false;
    page->Panel()->Form().m_pBtnModifyUser->click();
    page->Panel()->UserPage()->Form().m_pEdtNewPwd->setText(QStringLiteral("Fresh2024x"));
    page->Panel()->UserPage()->Form().m_pEdtConfirmPwd->setText(QStringLiteral("Fresh2024x"));
    stage.Settle(300);
    return stage.Grab(QStringLiteral("login-password"));
}

bool DefaultsPage(shots::Stage& stage)
{
    LoginFrame* page = LoggedInPage(stage);
    if (!page)
        return false;
    page->Panel()->Form().m_pBtnDefault->click();
    stage.Settle(300);
    return stage.Grab(QStringLiteral("login-defaults"));
}

// The dialog a device without a password yet brings up, its fields filled in.
bool FirstPasswordDialog(shots::Stage& stage)
{
    LoginFrame* page = LoggedInPage(stage);
    if (!page)
        return false;
    return stage.GrabDialog(
        QStringLiteral("login-first-password"),
        [&] {
            auto* box = new InitPwdBox(page);
            BaseDialog dialog(box, LangString(154), page);
            dialog.exec();
        },
        [](BaseDialog& dialog) {
            if (auto* box = qobject_cast<InitPwdBox*>(dialog.Content())) {
                box->passwordEdit->setText(QStringLiteral("First2024x"));
                box->confirmEdit->setText(QStringLiteral("First2024x"));
            }
        });
}

} // namespace

TQ_SHOTS_SCENE("login-reboot", "the login page logged in to a simulated device: the panel's reboot page", RebootPage);
TQ_SHOTS_SCENE("login-password", "the login page's password page with a new password typed", PasswordPage);
TQ_SHOTS_SCENE("login-defaults", "the login page's defaults page for a device with the native groups", DefaultsPage);
TQ_SHOTS_SCENE("login-first-password", "the first-login dialog over the login page", FirstPasswordDialog);
