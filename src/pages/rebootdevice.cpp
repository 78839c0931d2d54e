#include "pages/rebootdevice.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "table/checkboxtableview.h"
#include "widgets/brandcolour.h"
#include "widgets/lineedit.h"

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
    verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    m_pDeviceTableView = new CheckBoxTableView(page);
    m_pDeviceTableView->setObjectName(QStringLiteral("m_pDeviceTableView"));
    verticalLayout->addWidget(m_pDeviceTableView);

    m_pFrameCtrl = new QFrame(page);
    m_pFrameCtrl->setObjectName(QStringLiteral("m_pFrameCtrl"));
    m_pFrameCtrl->setFrameShape(QFrame::StyledPanel);
    m_pFrameCtrl->setFrameShadow(QFrame::Raised);
    horizontalLayout = new QHBoxLayout(m_pFrameCtrl);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    auto label = [this](const char* name) {
        auto* l = new QLabel(m_pFrameCtrl);
        l->setObjectName(QLatin1String(name));
        l->setMinimumSize(20, 25);
        l->setMaximumSize(120, 25);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setText(QStringLiteral("TextLabel"));
        return l;
    };
    m_pLabelUser = label("m_pLabelUser");
    horizontalLayout->addWidget(m_pLabelUser);
    m_pEditUser = new QLineEdit(m_pFrameCtrl);
    m_pEditUser->setObjectName(QStringLiteral("m_pEditUser"));
    m_pEditUser->setFixedSize(80, 25);
    m_pEditUser->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalLayout->addWidget(m_pEditUser);

    m_pLablePwd = label("m_pLablePwd");
    horizontalLayout->addWidget(m_pLablePwd);
    m_pEditPwd = new LineEdit(m_pFrameCtrl, 1000);
    m_pEditPwd->setObjectName(QStringLiteral("m_pEditPwd"));
    m_pEditPwd->setFixedSize(80, 25);
    m_pEditPwd->setEchoMode(QLineEdit::Password);
    horizontalLayout->addWidget(m_pEditPwd);

    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_pBtnReboot = new QPushButton(m_pFrameCtrl);
    m_pBtnReboot->setObjectName(QStringLiteral("m_pBtnReboot"));
    m_pBtnReboot->setMinimumSize(72, 25);
    m_pBtnReboot->setMaximumSize(160, 25);
    m_pBtnReboot->setText(QStringLiteral("PushButton"));
    horizontalLayout->addWidget(m_pBtnReboot);

    verticalLayout->addWidget(m_pFrameCtrl);
}

BatchPageTraits RebootDevice::PageTraits(const PageDescription& description)
{
    BatchPageTraits t;
    t.tableKind = description.tableKind;
    t.completionEvent = description.completionEvent;
    t.timerIntervalMs = 1000;
    t.operations = {OpReboot};
    return t;
}

RebootDevice::RebootDevice(const PageDescription& description, QWidget* parent)
    : BatchPage(PageTraits(description), parent)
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
    ui.m_pEditPwd->maxBytes = 16;

    InitTable(ui.m_pDeviceTableView);
    CheckBoxTableView* view = ui.m_pDeviceTableView;
    const BrandProfile::Pages& brand = CurrentBrand().pages;
    for (const ColumnWidth& w : brand.rebootColumnWidths)
        view->setColumnWidth(w.column, w.width);
    for (int column : brand.rebootHiddenColumns)
        view->setColumnHidden(column, true);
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

void RebootDevice::SetPageControlsEnabled(bool enabled) { ui.m_pBtnReboot->setEnabled(enabled); }

void RebootDevice::OnClickReboot()
{
    if (!TakeCheckedDevices())
        return;
    const QString user = ui.m_pEditUser->text();
    const QString password = ui.m_pEditPwd->text();
    if (!CheckCredentials(user, password))
        return;
    QueueRun(
        [&](DeviceInfo* d) {
            d->SetTaskParam(user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        },
        &DeviceInfo::StartReboot);
}
