#include "pages/rebootdevice.h"

#include "core/appsetting.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "table/checkboxtableview.h"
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

BatchPageTraits RebootDevice::PageTraits()
{
    BatchPageTraits t;
    t.tableKind = KindRebootDevice;
    t.completionEvent = EventResetTaskDone;
    t.timerIntervalMs = 1000;
    t.operations = {OpReboot};
    return t;
}

RebootDevice::RebootDevice(QWidget* parent) : BatchPage(PageTraits(), parent)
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
    view->setColumnWidth(0, 80);
    view->setColumnWidth(2, 100);
    view->setColumnWidth(4, 130);
    view->setColumnWidth(5, 150);
    view->setColumnWidth(6, 120);
    const int company = ZQAppSetting::GetInstance()->companyId.load();
    if (company == 34 || company == 53) {
        view->setColumnWidth(2, 540);
        view->setColumnWidth(11, 80);
    } else if (company == 60) {
        view->setColumnWidth(5, 220);
    }

    QColor labelColour;
    switch (company) {
    case 54:
        labelColour = QColor(240, 240, 240);
        ui.m_pEditUser->setObjectName(QStringLiteral("FilterEdit"));
        ui.m_pEditPwd->setObjectName(QStringLiteral("FilterEdit"));
        break;
    case 57:
        labelColour = QColor(0, 0, 0);
        view->setColumnHidden(2, true);
        break;
    case 58: labelColour = QColor(222, 31, 38); break;
    case 59: labelColour = QColor(243, 108, 33); break;
    default: break;
    }
    if (labelColour.isValid()) {
        for (QLabel* label : {ui.m_pLabelUser, ui.m_pLablePwd}) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::All, QPalette::WindowText, labelColour);
            label->setPalette(palette);
        }
    }
}

void RebootDevice::Retranslate()
{
    BatchPage::Retranslate();
    ui.m_pBtnReboot->setText(LangString(61));
    ui.m_pLabelUser->setText(LangString(12));
    ui.m_pLablePwd->setText(LangString(13));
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
