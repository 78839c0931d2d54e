#include "upgrade/upgradeframe.h"

#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/events.h"
#include "device/workthreadpool.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/tableviewsortproxy.h"
#include "upgrade/upgradepackparser.h"
#include "upgrade/upgraderun.h"
#include "widgets/basedialog.h"
#include "widgets/brandcolour.h"
#include "widgets/lineedit.h"
#include "widgets/zqmessagebox.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr int kCredentialBytes = 16;
constexpr int kVersionBytes = 1000;
constexpr int kPageTimerMs = 1000;

UpgradeFrame::FileChooser& Chooser()
{
    static UpgradeFrame::FileChooser chooser;
    return chooser;
}

} // namespace

void Ui_UpgradeFrame::setupUi(QFrame* page)
{
    page->setObjectName(QStringLiteral("UpgradeFrame"));
    page->resize(1135, 404);
    page->setFrameShape(QFrame::StyledPanel);
    page->setFrameShadow(QFrame::Raised);
    std::tie(verticalLayout, m_pDeviceTableView, UpgradeFrameBottom, horizontalLayout) =
        formparts::TableOverRow(page, "UpgradeFrameBottom");
    const formparts::Row row{UpgradeFrameBottom, horizontalLayout};
    const formparts::Caption credential{60, 120, formparts::kRight};

    m_pLabelFile = formparts::Label(row, "m_pLabelFile", "File", formparts::kUnbounded);
    m_pLabelFile->setMinimumHeight(25);
    m_pLabelFile->setMaximumHeight(25);
    m_pEditFilePath = formparts::TextEdit(row, "m_pEditFilePath", -1);
    m_pEditFilePath->setMinimumSize(250, 25);
    m_pBtnOpenFile = formparts::Button(row, "m_pBtnOpenFile", "Open");

    m_pLabelUserName = formparts::Label(row, "m_pLabelUserName", "UserName", credential);
    m_pEditUserName = formparts::TextEdit<LineEdit>(row, "m_pEditUserName", 80, kVersionBytes);
    m_pLabelPassword = formparts::Label(row, "m_pLabelPassword", "Password", credential);
    m_pEditPassword = formparts::PasswordEdit<LineEdit>(row, "m_pEditPassword", 80, kVersionBytes);
    m_pLabelVersion = formparts::Label(row, "m_pLabelVersion", "Version", {40, 80, formparts::kRight});
    m_pEditVersion = formparts::TextEdit<LineEdit>(row, "m_pEditVersion", 80, kVersionBytes);

    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_pBtnDefault = formparts::Button(row, "m_pBtnDefault", "Default", 70);
    m_pBtnMatch = formparts::Button(row, "m_pBtnMatch", "Match");
    m_pBtnUpgrade = formparts::Button(row, "m_pBtnUpgrade", "Upgrade");
    m_pBtnQuery = formparts::Button(row, "m_pBtnQuery", "Query");

    // The query and match buttons answer by their object names.
    QMetaObject::connectSlotsByName(page);
}

BatchPageTraits UpgradeFrame::PageTraits(const PageDescription& description)
{
    BatchPageTraits t(description);
    t.timerIntervalMs = kPageTimerMs;
    t.link = BatchPageTraits::Link::HttpsForBrand;
    // The protocol-changed notice is the page's own (it also sets the upload limit).
    t.reloadBySearchSource = false;
    // Each row's status column shows the outcome of the operation it ran last: the
    // upgrade's, the default parameters' (5 or 6), the query's (24 or 25) or the match
    // check's session (the comparison itself has a column of its own).
    t.operations = {OpUpgrade, OpRestoreDefaultParams, OpMatchQuery, OpMatchCheck};
    return t;
}

void UpgradeFrame::SetFileChooser(FileChooser chooser) { Chooser() = std::move(chooser); }

UpgradeFrame::UpgradeFrame(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : BatchPage(PageTraits(description), brand, parent)
{
    run_ = std::make_unique<UpgradeRun>(this, this, ZQAppSetting::GetInstance()->curProtocol.load());
    ui.setupUi(this);
    InitWidgets();
    connect(ui.m_pDeviceTableView, &QAbstractItemView::clicked, this, &UpgradeFrame::onClickTableView);
    connect(ui.m_pBtnOpenFile, &QPushButton::clicked, this, &UpgradeFrame::OnClickOpenFile);
    connect(ui.m_pBtnUpgrade, &QPushButton::clicked, this, &UpgradeFrame::OnClickUpgrade);
    connect(ui.m_pBtnDefault, &QPushButton::clicked, this, &UpgradeFrame::OnClickDefault);
    connect(this, &UpgradeFrame::focusout, this, [this] {
        if (run_)
            run_->Stop();
    });
    Retranslate();
}

UpgradeFrame::~UpgradeFrame()
{
    // A pack still being read is let go; the run ends while the page can still be told.
    packLoad_.reset();
    readingHold_.reset();
    run_.reset();
}

void UpgradeFrame::InitWidgets()
{
    InitCredentials(ui.m_pEditUserName, ui.m_pEditPassword);
    ui.m_pEditUserName->maxBytes = kCredentialBytes;
    ui.m_pEditPassword->maxBytes = kCredentialBytes;

    InitTable(ui.m_pDeviceTableView);
    CheckBoxTableView* view = ui.m_pDeviceTableView;
    const BrandProfile::Pages& brand = Brand().pages;
    for (const ColumnWidth& w : brand.upgradeColumnWidths)
        view->setColumnWidth(w.column, w.width);
    for (int column : brand.upgradeHiddenColumns)
        view->setColumnHidden(column, true);
    for (QWidget* w : {static_cast<QWidget*>(ui.m_pBtnQuery), static_cast<QWidget*>(ui.m_pBtnMatch),
                       static_cast<QWidget*>(ui.m_pLabelVersion), static_cast<QWidget*>(ui.m_pEditVersion)})
        w->setVisible(brand.upgradeVersionTools);
    ui.m_pBtnDefault->setVisible(brand.upgradeDefaultButton);

    for (QLabel* label : {ui.m_pLabelFile, ui.m_pLabelUserName, ui.m_pLabelPassword})
        SetBrandTextColour(label, brand.upgradeLabelColour);
    if (!brand.upgradeEditName.isEmpty()) {
        for (QLineEdit* e : {ui.m_pEditFilePath, static_cast<QLineEdit*>(ui.m_pEditUserName),
                             static_cast<QLineEdit*>(ui.m_pEditPassword)})
            e->setObjectName(brand.upgradeEditName);
    }
}

void UpgradeFrame::Retranslate()
{
    BatchPage::Retranslate();
    ui.m_pLabelFile->setText(LangString(TextId::UpgradeFile));
    ui.m_pBtnOpenFile->setText(LangString(TextId::Browse));
    ui.m_pLabelUserName->setText(LangString(TextId::UserName));
    ui.m_pLabelPassword->setText(LangString(TextId::Password));
    ui.m_pLabelVersion->setText(LangString(TextId::VersionLabel));
    ui.m_pBtnDefault->setText(LangString(TextId::Defaults));
    ui.m_pBtnMatch->setText(LangString(TextId::Match));
    ui.m_pBtnUpgrade->setText(LangString(TextId::Upgrade));
    ui.m_pBtnQuery->setText(LangString(TextId::Query));
}

bool UpgradeFrame::ReloadsBySearchSource() const { return Brand().pages.upgradeReloadBySearchSource; }

void UpgradeFrame::SetPageControlsEnabled(bool enabled)
{
    ui.m_pEditFilePath->setEnabled(enabled);
    ui.m_pBtnOpenFile->setEnabled(enabled);
    ui.m_pBtnUpgrade->setEnabled(enabled);
    ui.m_pBtnQuery->setEnabled(enabled);
}

void UpgradeFrame::OnUpgradeProgress(DeviceInfo* device, int status)
{
    if (device)
        ShowStatus(device, status);
}

std::unique_ptr<UpgradePackLoad> LoadPackOrSay(QWidget* parent, const QString& path,
                                               std::function<void(std::shared_ptr<UpgradePackParser>)> then)
{
    QPointer<QWidget> page(parent);
    return std::make_unique<UpgradePackLoad>(path, parent, [page, then = std::move(then)](std::shared_ptr<UpgradePackParser> pack) {
        const bool read = !pack->IsEmpty();
        then(read ? std::move(pack) : nullptr);
        if (read || !page)
            return;
        // The dialog has the grey border every message dialog has (scoped to the dialog, so
        // that the labels inside are not outlined too). Which button closed it does not matter.
        ShowMessage(page, LangString(TextId::UpgradeFileMissing), ZQMessageBox::ButtonsOkCancel,
                    ZQMessageBox::IconInformation, TextId::Prompt);
    });
}

QString ChoosePackFile(QWidget* parent, const QString& caption, const QString& filter)
{
    return Chooser() ? Chooser()(parent, caption, filter)
                     : QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

void UpgradeFrame::OnClickOpenFile()
{
    const QString caption = LangString(TextId::SelectUpgradeFile);
    const QString filter = LangString(TextId::FirmwareFiles) + QStringLiteral("(*.sw*  *.SW*  *.bin*)");
    const QString path = ChoosePackFile(this, caption, filter);
    // The pack is read when a run starts, from the path the edit then holds.
    if (!path.isEmpty())
        ui.m_pEditFilePath->setText(path);
}

bool UpgradeFrame::UpgradeRunGoing() const { return runKind_ == RunKind::Upgrade && run_->Going(); }

void UpgradeFrame::ShowReadingPack(bool reading)
{
    // The read holds the page's actions and the tool bar itself: a run of the page that ends
    // meanwhile (a match) gives back only its own.
    if (reading)
        readingHold_ = HoldControls();
    else
        readingHold_.reset();
    ui.m_pBtnDefault->setEnabled(!reading);
    ui.m_pBtnMatch->setEnabled(!reading);
    ui.m_pBtnUpgrade->setText(LangString(reading ? TextId::PleaseWait : TextId::Upgrade));
}

void UpgradeFrame::OnClickUpgrade()
{
    // One verified run at a time: a second would drop the first one's records.
    if (UpgradeRunGoing() || packLoad_)
        return;
    // The pack (up to 2 GiB) is read off the window's thread; the run starts once it is in.
    const QString path = ui.m_pEditFilePath->text();
    packLoad_ = LoadPackOrSay(this, path, [this](std::shared_ptr<UpgradePackParser> pack) {
        packLoad_.reset();
        ShowReadingPack(false);
        if (pack)
            StartUpgrade(pack);
    });
    ShowReadingPack(true);
}

void UpgradeFrame::StartUpgrade(const std::shared_ptr<UpgradePackParser>& pack)
{
    if (!TakeCheckedDevices())
        return;
    LoginParam login;
    if (!TakeLogin(&login))
        return;
    if (!run_->CanStart() || !RunCanHoldSessionsFor(OpUpgrade))
        return;

    runKind_ = RunKind::Upgrade;
    // Nothing else of the page starts while the run is verified (UpgradeRunGoing).
    ui.m_pBtnDefault->setEnabled(false);
    ui.m_pBtnMatch->setEnabled(false);
    // Each device's upload (the pack, its record, the run's version read) travels in its order.
    const QList<DeviceInfo*> checked = RunList();
    const QList<UpgradeUpload> uploads = run_->Prepare(pack, checked);
    QHash<const DeviceInfo*, UpgradeUpload> uploadOf;
    for (int i = 0; i < checked.size() && i < uploads.size(); ++i)
        uploadOf.insert(checked[i], uploads[i]);
    const QList<DeviceInfo*> devices = PrepareRun([&](DeviceInfo* d, OperationInput& in) {
        in.SetTaskParam(login);
        in.upgradeUpload = uploadOf.value(d);
    });
    run_->Start(devices, [this](DeviceInfo* d) { return QueuedStart(d, &DeviceInfo::StartUpgrade); });
    PageTimer()->start(kPageTimerMs);
}

void UpgradeFrame::OnClickDefault()
{
    // The page stays as the upgrade run left it until the run is verified (event 1029).
    if (UpgradeRunGoing())
        return;
    if (!TakeCheckedDevices())
        return;
    runKind_ = RunKind::Default;
    const LoginParam login{ui.m_pEditUserName->text(), ui.m_pEditPassword->text()};
    QueueRun([&](OperationInput& in) { in.SetTaskParam(login); }, &DeviceInfo::StartRestoreDefaultParams);
}

void UpgradeFrame::on_m_pBtnQuery_clicked()
{
    // The page stays as the upgrade run left it until the run is verified (event 1029).
    if (UpgradeRunGoing())
        return;
    if (!TakeCheckedDevices(TextId::Notice))
        return;
    runKind_ = RunKind::Query;
    const LoginParam login{ui.m_pEditUserName->text(), ui.m_pEditPassword->text()};
    QueueRun([&](OperationInput& in) { in.SetTaskParam(login); }, &DeviceInfo::StartMatchQuery);
}

void UpgradeFrame::on_m_pBtnMatch_clicked()
{
    // The page stays as the upgrade run left it until the run is verified (event 1029).
    if (UpgradeRunGoing())
        return;
    const QString version = ui.m_pEditVersion->text();
    if (version.isEmpty()) {
        ShowPageMessage(TextId::EnterVersionToMatch, TextId::Notice);
        return;
    }
    if (!TakeCheckedDevices(TextId::Notice) || !RunCanHoldSessionsFor(OpMatchCheck))
        return;
    runKind_ = RunKind::Match;
    const LoginParam login{ui.m_pEditUserName->text(), ui.m_pEditPassword->text()};
    // A match run leaves the page as it is: another run may start at once.
    const QList<DeviceInfo*> devices = PrepareRun(
        [&](OperationInput& in) {
            in.SetTaskParam(login);
            in.matchText = version;
        },
        false);
    WorkThreadPool* pool = WorkThreadPool::GetInstance();
    for (DeviceInfo* d : devices) {
        if (auto job = QueuedStart(d, &DeviceInfo::StartMatchCheck))
            pool->AddTask(std::move(job), d, 0);
    }
}

void UpgradeFrame::onClickTableView(const QModelIndex& index)
{
    DeviceInfo* device = Model() ? Model()->GetDevice(index) : nullptr;
    if (device)
        ui.m_pEditVersion->setText(device->queriedMatchText);
    else
        ui.m_pEditVersion->clear();
}

void UpgradeFrame::customEvent(QEvent* event)
{
    // What the sender handed over with the event, before the event itself is read.
    TakeHandOver();
    switch (int(event->type())) {
    case EventUpgradeVerified: {
        // The verifier finished the run and saved its records.
        if (runKind_ != RunKind::Upgrade)
            return;
        SetControlsEnabled(true);
        ui.m_pBtnDefault->setEnabled(true);
        ui.m_pBtnMatch->setEnabled(true);
        // Where the records went when the day's workbook could not take them.
        const QString problem = run_->TakeSaveProblem();
        if (!problem.isEmpty())
            ShowMessage(this, problem, ZQMessageBox::ButtonsOk, ZQMessageBox::IconWarning, TextId::Prompt);
        return;
    }
    case EventProtocolChanged:
        BatchPage::customEvent(event);
        run_->ProtocolChanged(ZQAppSetting::GetInstance()->curProtocol.load());
        return;
    default:
        BatchPage::customEvent(event);
        return;
    }
}
