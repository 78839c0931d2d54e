/*
 * Gives the checked devices a new password. OnClickModify collects the devices, the current login
 * and the new password, and queues the change only when the new password was typed the same way
 * twice and is not empty. The constructor builds the form, connects it to the base class and the
 * brand's look through InitWidgets, and sets the texts last. A reload of the table also clears its
 * check marks, so a selection does not carry over to the next change.
 */
#include "pages/changepassword.h"

#include "batch/formparts.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "pages/maintenancelook.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "widgets/lineedit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// What each of the four edits keeps, in Latin-1 bytes.
constexpr int kMaxFieldBytes = 16;

} // namespace

void Ui_ChangePassword::setupUi(QFrame* page)
{
    page->setObjectName(QStringLiteral("ChangePassword"));
    page->resize(824, 384);
    // TableOverRow returns the four parts in this order; the members named here must follow it.
    std::tie(verticalLayout, m_pDeviceTableView, UpgradeFrameBottom, horizontalLayout) =
        formparts::TableOverRow(page, "UpgradeFrameBottom");
    const formparts::Row row{UpgradeFrameBottom, horizontalLayout};
    const formparts::Caption caption{30, 120, formparts::kRight};
    m_pLabelUserName = formparts::Label(row, "m_pLabelUserName", "UserName", caption);
    // The byte limit goes to LineEdit, the project's own edit, in place of the setMaxLength of a
    // plain QLineEdit, which counts characters.
    m_pEditUserName = formparts::TextEdit<LineEdit>(row, "m_pEditUserName", 80, kMaxFieldBytes);
    m_pLabelPassword = formparts::Label(row, "m_pLabelPassword", "Password", caption);
    m_pEditPassword = formparts::PasswordEdit<LineEdit>(row, "m_pEditPassword", 80, kMaxFieldBytes);
    m_pLabelNewPWD = formparts::Label(row, "m_pLabelNewPWD", "NewPassword", caption);
    m_pEditNewPWD = formparts::PasswordEdit<LineEdit>(row, "m_pEditNewPWD", 80, kMaxFieldBytes);
    m_pLabelConfirmPWD = formparts::Label(row, "m_pLabelConfirmPWD", "Confirm Password", caption);
    m_pEditConfirmPWD = formparts::PasswordEdit<LineEdit>(row, "m_pEditConfirmPWD", 80, kMaxFieldBytes);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pBtnModify = formparts::Button(row, "m_pBtnModify", "PushButton");
}

// Sets just the interval and the operation; the other traits keep what the description gave them.
// It runs before the page's members exist, so it must not use them.
BatchPageTraits ChangePassword::PageTraits(const PageDescription& description)
{
    BatchPageTraits t(description);
    t.timerIntervalMs = 1000;
    t.operations = {OpChangePassword};
    return t;
}

ChangePassword::ChangePassword(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : BatchPage(PageTraits(description), brand, parent)
{
    ui.setupUi(this);
    InitWidgets();
    connect(ui.m_pBtnModify, &QPushButton::clicked, this, &ChangePassword::OnClickModify);
    Retranslate();
}

ChangePassword::~ChangePassword() = default;

// Needs the finished form: the base class keeps the pointers to the two login edits and the table,
// and the brand's columns, label colours and style names are applied to widgets that must already
// exist.
void ChangePassword::InitWidgets()
{
    InitCredentials(ui.m_pEditUserName, ui.m_pEditPassword);
    InitTable(ui.m_pDeviceTableView);
    const BrandProfile::Maintenance& brand = Brand().maintenance;
    maintenancelook::ApplyColumns(ui.m_pDeviceTableView, brand.passwordColumnWidths, brand.passwordHiddenColumns);
    maintenancelook::ColourLabels(
        {ui.m_pLabelUserName, ui.m_pLabelPassword, ui.m_pLabelNewPWD, ui.m_pLabelConfirmPWD}, brand.passwordLabelColour);
    maintenancelook::NameForStyle({ui.m_pEditUserName, ui.m_pEditPassword, ui.m_pEditNewPWD, ui.m_pEditConfirmPWD},
                                  brand.passwordEditName);
}

void ChangePassword::Retranslate()
{
    BatchPage::Retranslate();
    ui.m_pBtnModify->setText(LangString(TextId::Modify));
    ui.m_pLabelUserName->setText(LangString(TextId::UserName));
    ui.m_pLabelPassword->setText(LangString(TextId::Password));
    ui.m_pLabelNewPWD->setText(LangString(TextId::NewPassword));
    ui.m_pLabelConfirmPWD->setText(LangString(TextId::ConfirmPassword));
}

// Only the button is locked during a run. The edits stay open, because OnClickModify has read
// their texts before the tasks are queued and later typing does not reach them.
void ChangePassword::SetPageControlsEnabled(bool enabled) { ui.m_pBtnModify->setEnabled(enabled); }

void ChangePassword::RefreshDeviceList()
{
    BatchPage::RefreshDeviceList();
    // After every reload no row of this page is checked.
    Model()->SetAllCheckState(Qt::Checked);
    // The last call decides: whatever marks the reload left, the rows end unchecked.
    Model()->SetAllCheckState(Qt::Unchecked);
}

void ChangePassword::OnClickModify()
{
    if (!TakeCheckedDevices())
        return;
    LoginParam login;
    if (!TakeLogin(&login))
        return;
    const QString newPassword = ui.m_pEditNewPWD->text();
    const QString confirm = ui.m_pEditConfirmPWD->text();
    // The comparison is exact, with case and spaces counting: "Abc1" and "abc1" differ. One empty
    // field and one filled one are refused here, while two empty ones are equal and go on to the
    // next test.
    if (newPassword != confirm) {
        ShowPageMessage(TextId::ConfirmationDiffers);
        return;
    }
    // Beyond this the new password is the device's to judge (its account rules); an empty
    // one is never sent, whatever a device would make of it.
    if (newPassword.isEmpty()) {
        ShowPageMessage(TextId::PasswordsEmpty);
        return;
    }
    // The lambda refers to local variables, so it has to be called for all devices before QueueRun
    // returns.
    QueueRun(
        [&](OperationInput& in) {
            // The login is what the user gave as the current account; the new password travels
            // beside it as a parameter of its own.
            in.SetTaskParam(login, NewPasswordParam{newPassword});
        },
        &DeviceInfo::StartChangePassword);
}
