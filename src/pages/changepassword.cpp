#include "pages/changepassword.h"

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
    verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    m_pDeviceTableView = new CheckBoxTableView(page);
    m_pDeviceTableView->setObjectName(QStringLiteral("m_pDeviceTableView"));
    verticalLayout->addWidget(m_pDeviceTableView);

    UpgradeFrameBottom = new QFrame(page);
    UpgradeFrameBottom->setObjectName(QStringLiteral("UpgradeFrameBottom"));
    horizontalLayout = new QHBoxLayout(UpgradeFrameBottom);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(UpgradeFrameBottom);
        l->setObjectName(QLatin1String(name));
        l->setMinimumSize(30, 25);
        l->setMaximumSize(120, 25);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setText(QLatin1String(text));
        horizontalLayout->addWidget(l);
        return l;
    };
    auto edit = [this](const char* name, bool password) {
        auto* e = new LineEdit(UpgradeFrameBottom, kMaxFieldBytes);
        e->setObjectName(QLatin1String(name));
        e->setFixedSize(80, 25);
        if (password)
            e->setEchoMode(QLineEdit::Password);
        horizontalLayout->addWidget(e);
        return e;
    };

    m_pLabelUserName = label("m_pLabelUserName", "UserName");
    m_pEditUserName = edit("m_pEditUserName", false);
    m_pLabelPassword = label("m_pLabelPassword", "Password");
    m_pEditPassword = edit("m_pEditPassword", true);
    m_pLabelNewPWD = label("m_pLabelNewPWD", "NewPassword");
    m_pEditNewPWD = edit("m_pEditNewPWD", true);
    m_pLabelConfirmPWD = label("m_pLabelConfirmPWD", "Confirm Password");
    m_pEditConfirmPWD = edit("m_pEditConfirmPWD", true);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_pBtnModify = new QPushButton(UpgradeFrameBottom);
    m_pBtnModify->setObjectName(QStringLiteral("m_pBtnModify"));
    m_pBtnModify->setMinimumSize(72, 25);
    m_pBtnModify->setText(QStringLiteral("PushButton"));
    horizontalLayout->addWidget(m_pBtnModify);

    verticalLayout->addWidget(UpgradeFrameBottom);
}

BatchPageTraits ChangePassword::PageTraits(const PageDescription& description)
{
    BatchPageTraits t;
    t.tableKind = description.tableKind;
    t.completionEvent = description.completionEvent;
    t.timerIntervalMs = 1000;
    t.operations = {OpChangePassword};
    return t;
}

ChangePassword::ChangePassword(const PageDescription& description, QWidget* parent)
    : BatchPage(PageTraits(description), parent)
{
    ui.setupUi(this);
    InitWidgets();
    connect(ui.m_pBtnModify, &QPushButton::clicked, this, &ChangePassword::OnClickModify);
    Retranslate();
}

ChangePassword::~ChangePassword() = default;

void ChangePassword::InitWidgets()
{
    InitCredentials(ui.m_pEditUserName, ui.m_pEditPassword);
    InitTable(ui.m_pDeviceTableView);
    const BrandProfile::Maintenance& brand = CurrentBrand().maintenance;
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

void ChangePassword::SetPageControlsEnabled(bool enabled) { ui.m_pBtnModify->setEnabled(enabled); }

void ChangePassword::RefreshDeviceList()
{
    BatchPage::RefreshDeviceList();
    // After every reload no row of this page is checked.
    Model()->SetAllCheckState(Qt::Checked);
    Model()->SetAllCheckState(Qt::Unchecked);
}

void ChangePassword::OnClickModify()
{
    if (!TakeCheckedDevices())
        return;
    const QString user = ui.m_pEditUserName->text();
    const QString password = ui.m_pEditPassword->text();
    const QString newPassword = ui.m_pEditNewPWD->text();
    const QString confirm = ui.m_pEditConfirmPWD->text();
    if (!CheckCredentials(user, password))
        return;
    // The new password itself is the device's to judge (its account rules).
    if (newPassword != confirm) {
        ShowPageMessage(TextId::ConfirmationDiffers);
        return;
    }
    QueueRun(
        [&](DeviceInfo* d) {
            d->SetTaskParam(user, password, newPassword, confirm, QString(), QString(), QString(), 0, 0, 0, 0, 0);
        },
        &DeviceInfo::StartChangePassword);
}
