#include "upgrade/autoupgradepage.h"
#include "table/tablekind.h"

#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/versionread.h"
#include "device/workthreadpool.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "upgrade/upgradeframe.h"
#include "upgrade/upgradepackparser.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr int kCredentialLength = 16;
constexpr int kPageTimerMs = 1000;
// The chain talks to the devices over their HTTP interface and the SDK wrapper.
constexpr int kChainProtocol = 0;

} // namespace

void Ui_AutoUpgrade::setupUi(QFrame* page)
{
    page->setObjectName(QStringLiteral("AutoUpgrade"));
    page->resize(1133, 353);
    std::tie(verticalLayout, m_pDeviceTableView, m_pFrameCtrl, horizontalLayout) =
        formparts::TableOverRow(page, "m_pFrameCtrl");
    verticalLayout->setSpacing(6);
    m_pDeviceTableView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_pFrameCtrl->setFrameShape(QFrame::StyledPanel);
    m_pFrameCtrl->setFrameShadow(QFrame::Raised);
    const formparts::Row row{m_pFrameCtrl, horizontalLayout};

    m_pLabelFilePath = formparts::Label(row, "m_pLabelFilePath", nullptr, formparts::kUnbounded);
    m_pEditFilePath = formparts::TextEdit(row, "m_pEditFilePath", -1);
    m_pEditFilePath->setMinimumSize(250, 25);
    m_pEditFilePath->setMaximumHeight(25);
    m_pBtnOpen = formparts::Button(row, "m_pBtnOpen");
    m_pLabelUserName = formparts::Label(row, "m_pLabelUserName", nullptr, formparts::kUnbounded);
    m_pEditUserName = formparts::TextEdit(row, "m_pEditUserName", -1);
    m_pEditUserName->setMaximumSize(100, 25);
    m_pLabelPassWord = formparts::Label(row, "m_pLabelPassWord", nullptr, formparts::kUnbounded);
    m_pEditPassword = formparts::PasswordEdit<LineEdit>(row, "m_pEditPassword", -1, kCredentialLength);
    m_pEditPassword->setMaximumSize(100, 25);
    horizontalLayout->addItem(new QSpacerItem(100, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pBtnUpgrade = formparts::Button(row, "m_pBtnUpgrade");
}

BatchPageTraits AutoUpgrade::PageTraits(const PageDescription& description, const BrandProfile& brand)
{
    BatchPageTraits t(description);
    // Some brands show the overall status in the push upgrade's status column.
    if (brand.table.pushUpgradeOverallStatus)
        t.statusSelector = SelectOverall;
    t.timerIntervalMs = kPageTimerMs;
    t.runFlag = true;
    t.reloadBySearchSource = false;
    t.passwordFollowsDefault = false;
    // The page switches the tool bar as a whole widget (SetPageControlsEnabled).
    t.switchesToolBar = false;
    t.link = BatchPageTraits::Link::Http;
    t.operations = {OpAutoUpgrade, OpUpgradeSearch, OpResetAfterUpgrade, OpActivateBeforeUpgrade};
    return t;
}

AutoUpgrade::AutoUpgrade(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : BatchPage(PageTraits(description, brand), brand, parent)
{
    ui.setupUi(this);
    InitWidgets();
    connect(ui.m_pBtnOpen, &QPushButton::clicked, this, &AutoUpgrade::OnClickOpenFile);
    connect(ui.m_pBtnUpgrade, &QPushButton::clicked, this, &AutoUpgrade::OnClickUpgrade);
    Retranslate();
}

AutoUpgrade::~AutoUpgrade()
{
    // A pack still being read is let go before the page goes.
    packLoad_.reset();
    readingHold_.reset();
}

void AutoUpgrade::InitWidgets()
{
    InitCredentials(ui.m_pEditUserName, ui.m_pEditPassword);
    ui.m_pEditUserName->setMaxLength(kCredentialLength);
    InitTable(ui.m_pDeviceTableView);
    for (const ColumnWidth& w : Brand().pages.autoUpgradeColumnWidths)
        ui.m_pDeviceTableView->setColumnWidth(w.column, w.width);
}

void AutoUpgrade::Retranslate()
{
    BatchPage::Retranslate();
    ui.m_pLabelFilePath->setText(LangString(TextId::UpgradeFile));
    ui.m_pBtnOpen->setText(LangString(TextId::Browse));
    ui.m_pBtnUpgrade->setText(LangString(TextId::Upgrade));
    ui.m_pLabelUserName->setText(LangString(TextId::UserName));
    ui.m_pLabelPassWord->setText(LangString(TextId::Password));
}

void AutoUpgrade::SetPageControlsEnabled(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(ui.m_pEditFilePath), static_cast<QWidget*>(ui.m_pEditUserName),
                       static_cast<QWidget*>(ui.m_pEditPassword), static_cast<QWidget*>(ui.m_pBtnOpen),
                       static_cast<QWidget*>(ui.m_pBtnUpgrade)})
        w->setEnabled(enabled);
    if (ToolBar())
        ToolBar()->setEnabled(enabled);
}

std::shared_ptr<const DeviceFirmwarePack> AutoUpgrade::FirmwarePack() const { return pack_; }

void AutoUpgrade::RefreshDeviceList()
{
    BatchPage::RefreshDeviceList();
    if (!Model())
        return;
    // Every listed device ends unchecked here, and the header box with them.
    Model()->SetAllCheckState(Qt::Checked);
    Model()->SetAllCheckState(Qt::Unchecked);
}

void AutoUpgrade::OnClickOpenFile()
{
    const QString caption = LangString(TextId::SelectUpgradeFile);
    const QString filter = LangString(TextId::FirmwareFiles) + QStringLiteral("(*.sw*  *.SW*)");
    // Whatever the dialog returns replaces the path: cancelling it empties the edit.
    ui.m_pEditFilePath->setText(ChoosePackFile(this, caption, filter));
}

void AutoUpgrade::ShowReadingPack(bool reading)
{
    // The read holds the page's actions and the tool bar itself.
    if (reading)
        readingHold_ = HoldControls();
    else
        readingHold_.reset();
    ui.m_pBtnUpgrade->setText(LangString(reading ? TextId::PleaseWait : TextId::Upgrade));
}

void AutoUpgrade::OnClickUpgrade()
{
    if (packLoad_)
        return;
    // A path that names no readable pack is refused before any device is touched; the pack
    // is read off the window's thread, and the run starts once it is in.
    const QString path = ui.m_pEditFilePath->text();
    packLoad_ = LoadPackOrSay(this, path, [this, path](std::shared_ptr<UpgradePackParser> pack) {
        packLoad_.reset();
        ShowReadingPack(false);
        if (pack)
            StartUpgrade(pack, path);
    });
    ShowReadingPack(true);
}

void AutoUpgrade::StartUpgrade(const std::shared_ptr<UpgradePackParser>& pack, const QString& path)
{
    if (!TakeCheckedDevices())
        return;
    LoginParam login;
    if (!TakeLogin(&login))
        return;
    if (ZQAppSetting::GetInstance()->curProtocol.load() != kChainProtocol) {
        ShowPageMessage(TextId::NotSupportedByProtocol);
        return;
    }
    // All or nothing: one device without its key or id stops the whole run.
    for (const DeviceInfo* d : RunList()) {
        if (d->GetDevEnc().isEmpty() || d->GetDevId().isEmpty()) {
            ShowPageMessage(TextId::NoDeviceIdOrKey);
            return;
        }
    }
    pack_ = pack;
    // The chain goes over the HTTP interface: one probe asks all the run's devices for the
    // versions they run before their upgrade.
    const std::shared_ptr<VersionRead> versionRead = StartVersionRead(RunList());
    const QList<DeviceInfo*> devices = PrepareRun([&](OperationInput& in) {
        in.SetTaskParam(login);
        // The device's upload sends this pack; the push upgrade keeps no verification record.
        in.upgradeUpload = UpgradeUpload{path, pack_, nullptr, versionRead};
    });
    WorkThreadPool* pool = WorkThreadPool::GetInstance();
    for (DeviceInfo* d : devices) {
        if (auto job = QueuedStart(d, d->IsActivated() ? &DeviceInfo::StartAutoUpgrade
                                                       : &DeviceInfo::StartActivateBeforeUpgrade))
            pool->AddTask(std::move(job), d, 0);
    }
    PageTimer()->start(kPageTimerMs);
}
