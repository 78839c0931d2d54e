/*
 * Builds the reboot page: a device table above a row with the login edits and the button that
 * queues a reboot run. BatchPage supplies the table setup, the credentials and the run itself;
 * this code adds the form, the brand's look and the function that starts the reboot on a device.
 * The constructor creates the widgets first, since every later step uses them, and sets the texts
 * last.
 */
#include "pages/rebootdevice.h"

#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "table/checkboxtableview.h"
#include "widgets/brandcolour.h"
#include "widgets/lineedit.h"
#include "widgets/textroom.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_RebootDevice::setupUi(QFrame* page)
{
    page->setObjectName(QStringLiteral("RebootDevice"));
    page->resize(824, 384);
    std::tie(verticalLayout, m_pDeviceTableView, m_pFrameCtrl, horizontalLayout) =
        formparts::TableOverRow(page, "m_pFrameCtrl");
    verticalLayout->setSpacing(6);
    m_pFrameCtrl->setFrameShape(QFrame::StyledPanel);
    m_pFrameCtrl->setFrameShadow(QFrame::Raised);
    const formparts::Row row{m_pFrameCtrl, horizontalLayout};

    m_pLabelUser = formparts::Label(row, "m_pLabelUser", "TextLabel", formparts::kRightCaption);
    m_pEditUser = formparts::TextEdit(row, "m_pEditUser");
    m_pEditUser->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pLablePwd = formparts::Label(row, "m_pLablePwd", "TextLabel", formparts::kRightCaption);
    m_pEditPwd = formparts::PasswordEdit<LineEdit>(row, "m_pEditPwd", 80, 1000);
    // Takes the spare width between the password edit and the button, which keeps Reboot at the
    // right end, apart from the login edits.
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pBtnReboot = formparts::Button(row, "m_pBtnReboot", "PushButton");
    m_pBtnReboot->setMaximumSize(160, 25);
    KeepTextWhole(m_pBtnReboot);
}

BatchPageTraits RebootDevice::PageTraits(const PageDescription& description)
{
    BatchPageTraits t(description);
    t.timerIntervalMs = 1000;
    t.operations = {OpReboot};
    return t;
}

// Retranslate has to be called from this body: while the base constructor runs, a virtual call
// does not reach this class's version. It also replaces the "TextLabel" and "PushButton" texts
// that setupUi put in.
RebootDevice::RebootDevice(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : BatchPage(PageTraits(description), brand, parent)
{
    ui.setupUi(this);
    InitWidgets();
    connect(ui.m_pBtnReboot, &QPushButton::clicked, this, &RebootDevice::OnClickReboot);
    Retranslate();
}

RebootDevice::~RebootDevice() = default;

void RebootDevice::InitWidgets()
{
    InitCredentials(ui.m_pEditUser, ui.m_pEditPwd);
    ui.m_pEditUser->setMaxLength(16);
    // The two limits work differently: the user name is held to 16 characters by QLineEdit itself,
    // the password by LineEdit's own maxBytes.
    ui.m_pEditPwd->maxBytes = 16;

    InitTable(ui.m_pDeviceTableView);
    CheckBoxTableView* view = ui.m_pDeviceTableView;
    const BrandProfile::Pages& brand = Brand().pages;
    for (const ColumnWidth& w : brand.rebootColumnWidths)
        view->setColumnWidth(w.column, w.width);
    for (int column : brand.rebootHiddenColumns)
        view->setColumnHidden(column, true);
    // A brand name replaces the object names from setupUi and is shared by both edits. With an
    // empty one they keep their form names.
    if (!brand.rebootEditName.isEmpty()) {
        ui.m_pEditUser->setObjectName(brand.rebootEditName);
        ui.m_pEditPwd->setObjectName(brand.rebootEditName);
    }

    for (QLabel* label : {ui.m_pLabelUser, ui.m_pLablePwd})
        SetBrandTextColour(label, brand.rebootLabelColour);
}

void RebootDevice::Retranslate()
{
    BatchPage::Retranslate();
    ui.m_pBtnReboot->setText(LangString(TextId::Reboot));
    ui.m_pLabelUser->setText(LangString(TextId::UserName));
    ui.m_pLablePwd->setText(LangString(TextId::Password));
}

// Only the button is switched; this override leaves the table and the login edits as they are.
void RebootDevice::SetPageControlsEnabled(bool enabled) { ui.m_pBtnReboot->setEnabled(enabled); }

void RebootDevice::OnClickReboot() { QueueLoginRun(&DeviceInfo::StartReboot); }
