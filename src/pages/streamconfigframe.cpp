/*
 * Runs stream queries, stream sets and clock sets over the checked devices, and keeps one
 * reference set of stream values for a set to copy. Over HTTP the reference is filled by finished
 * stream reports and by clicks on table rows; over the other protocol a set reads it from the
 * first pending device when it starts. Reports can come from any thread, so reference_ is touched
 * only under referenceMutex_, and a set works from a copy. Clicks on the table also regroup its
 * rows by device type.
 */
#include "pages/streamconfigframe.h"

#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/clock.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/transportrules.h"
#include "pages/maintenancelook.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/tableviewsortproxy.h"
#include "widgets/lineedit.h"
#include "widgets/textroom.h"
#include "widgets/zqmessagebox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kMaxCredentialChars = 16;
// An index into the stream box, so Retranslate must add the items in the order main, sub, mobile.
// The third exists only for brands with mobileStream.
constexpr int kMobileStreamItem = 2;
constexpr int kIpColumn = 1;

// The login and the stream, no stream values: a query reads the stream's values into its
// own order's copy, and the row shows what it read.
void PlainParams(OperationInput& in, const LoginParam& login, int stream)
{
    in.SetTaskParam(login, StreamParam{stream});
}

} // namespace

void Ui_StreamConfigFrame::setupUi(QFrame* page)
{
    page->setObjectName(QStringLiteral("StreamConfigFrame"));
    page->resize(826, 448);
    std::tie(verticalLayout, m_pDeviceTableView, StreamConfigFrameButton, horizontalLayout) =
        formparts::TableOverRow(page, "StreamConfigFrameButton");
    const formparts::Row row{StreamConfigFrameButton, horizontalLayout};

    // The captions are created without text because Retranslate, which the constructor calls last,
    // fills them in.
    m_pLabUserName = formparts::Label(row, "m_pLabUserName", nullptr, {60, 120, Qt::AlignCenter});
    m_pEditUserName = formparts::TextEdit(row, "m_pEditUserName", 100);
    horizontalLayout->addItem(new QSpacerItem(1, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_pLabPassword = formparts::Label(row, "m_pLabPassword", nullptr, formparts::kRightCaption);
    m_pEditPassword = formparts::PasswordEdit<LineEdit>(row, "m_pEditPassword", 100, kMaxCredentialChars);
    horizontalLayout->addItem(new QSpacerItem(481, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pStreamComBox = formparts::Part<QComboBox>(row, "m_pStreamComBox");
    m_pStreamComBox->setMinimumSize(135, 25);
    KeepTextWhole(m_pStreamComBox);
    m_pBtnQuery = formparts::Button(row, "m_pBtnQuery");
    m_pBtnSet = formparts::Button(row, "m_pBtnSet");
    m_pBtnSetTime = formparts::Button(row, "m_pBtnSetTime");
}

BatchPageTraits StreamConfigFrame::PageTraits(const PageDescription& description)
{
    BatchPageTraits t(description);
    t.timerIntervalMs = 1000;
    t.runFlag = true;
    t.operations = {OpStreamQuery, OpStreamSet, OpSyncDateTime};
    return t;
}

StreamConfigFrame::StreamConfigFrame(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : BatchPage(PageTraits(description), brand, parent)
{
    ui.setupUi(this);
    InitWidgets();
    connect(ui.m_pDeviceTableView, &QAbstractItemView::clicked, this, &StreamConfigFrame::onClickTableView);
    connect(ui.m_pBtnQuery, &QPushButton::clicked, this, &StreamConfigFrame::OnClickQuery);
    connect(ui.m_pBtnSet, &QPushButton::clicked, this, &StreamConfigFrame::OnClickSet);
    // The slot's name also fits Qt's on_object_signal pattern. Calling connectSlotsByName on the
    // page besides this connection would run the slot twice per click.
    connect(ui.m_pBtnSetTime, &QPushButton::clicked, this, &StreamConfigFrame::on_m_pBtnSetTime_clicked);
    Retranslate();
}

StreamConfigFrame::~StreamConfigFrame() = default;

void StreamConfigFrame::InitWidgets()
{
    InitCredentials(ui.m_pEditUserName, ui.m_pEditPassword);
    // This field is a plain QLineEdit, built without a limit in setupUi, while the password field
    // got its own there. setMaxLength also cuts any longer text already in the field.
    ui.m_pEditUserName->setMaxLength(kMaxCredentialChars);
    InitTable(ui.m_pDeviceTableView);
    const BrandProfile::ChannelPages& brand = Brand().channelPages;
    maintenancelook::ApplyColumns(ui.m_pDeviceTableView, brand.streamColumnWidths, {});
    maintenancelook::NameForStyle({ui.m_pEditUserName, ui.m_pEditPassword}, brand.streamEditName);
    maintenancelook::NameForStyle({ui.m_pStreamComBox}, brand.streamComboName);
}

void StreamConfigFrame::Retranslate()
{
    BatchPage::Retranslate();
    const BrandProfile::ChannelPages& brand = Brand().channelPages;
    ui.m_pLabUserName->setText(LangString(TextId::UserName));
    ui.m_pLabPassword->setText(LangString(TextId::Password));
    ui.m_pBtnQuery->setText(LangString(TextId::Query));
    ui.m_pBtnSet->setText(LangString(TextId::Set));
    ui.m_pBtnSetTime->setText(LangString(TextId::SyncTime));
    // The items are rebuilt in the new language, which loses the selection, so the box goes back
    // to the main stream at the end.
    ui.m_pStreamComBox->clear();
    ui.m_pStreamComBox->addItem(LangString(TextId::MainStream));
    ui.m_pStreamComBox->addItem(LangString(TextId::SubStream));
    if (brand.mobileStream)
        ui.m_pStreamComBox->addItem(LangString(TextId::MobileStream));
    maintenancelook::ColourLabels({ui.m_pLabUserName, ui.m_pLabPassword}, brand.streamLabelColour);
    ui.m_pStreamComBox->setCurrentIndex(0);
}

void StreamConfigFrame::SetPageControlsEnabled(bool enabled)
{
    for (QPushButton* b : {ui.m_pBtnQuery, ui.m_pBtnSet, ui.m_pBtnSetTime})
        b->setEnabled(enabled);
}

// Returns a copy, which is made before the lock is released, so the caller can go on using it
// while reports change the original. The mutex is not recursive: calling this with the lock held
// would deadlock.
StreamReference StreamConfigFrame::Reference() const
{
    std::lock_guard<std::mutex> lock(referenceMutex_);
    return reference_;
}

void StreamConfigFrame::OnTaskFinished(DeviceInfo* d, const DeviceReport& report)
{
    // Only a stream query's or set's report changes the reference: another run's (the
    // clock's, or another page's) leaves it as it is.
    if (report.op == OpStreamQuery || report.op == OpStreamSet)
        TakeReference(d);
    BatchPage::OnTaskFinished(d, report);
}

// Does nothing for a null device or when the tasks don't use HTTP, since OnClickSet then reads the
// first pending device itself.
void StreamConfigFrame::TakeReference(const DeviceInfo* d)
{
    if (d && CurrentTasksUseHttp()) {
        // What the device's last stream query read (or set wrote), never another run's input.
        const DeviceInfo::ShownStreamValues v = d->ShownStream();
        // Locked only after the device's values have been read, so the mutex is not held during a
        // call into the device.
        std::lock_guard<std::mutex> lock(referenceMutex_);
        reference_.streamIndex = v.stream;
        reference_.frameRateText = v.frameRate;
        reference_.codecText = v.codec;
        reference_.customBitrate = v.customBitrate;
        reference_.bitrate = v.setBitrate;
        reference_.customBitrateMode = v.customBitrateMode;
        reference_.resolutionText = v.resolution;
    }
}

// The tests run in order and stop at the first refusal. The login is filled only once there are
// checked devices to use it on. The caller must stop on false.
bool StreamConfigFrame::TakeStreamRun(LoginParam* login)
{
    if (!TakeCheckedDevices() || !TakeLogin(login))
        return false;
    if (ui.m_pStreamComBox->currentIndex() == kMobileStreamItem && ZQAppSetting::GetInstance()->curProtocol.load() == 1) {
        ShowPageMessage(TextId::NotSupportedByProtocol);
        return false;
    }
    return true;
}

// Only informs: the device stays in the pending list. It reads that list, so TakeStreamRun has to
// come first.
void StreamConfigFrame::WarnMultiChannel()
{
    for (DeviceInfo* d : PendingList()) {
        if (d->GetChannelCount() != 1)
            ShowMessage(this, d->GetIp() + QStringLiteral(" not suppose!"), ZQMessageBox::ButtonsOk,
                        ZQMessageBox::IconWarning, Traits().messageTitleTextId);
    }
}

void StreamConfigFrame::OnClickQuery()
{
    LoginParam login;
    if (!TakeStreamRun(&login))
        return;
    const int stream = ui.m_pStreamComBox->currentIndex();
    WarnMultiChannel();
    QueueRun([&](OperationInput& in) { PlainParams(in, login, stream); }, &DeviceInfo::StartStreamQuery);
}

// Picks the values to copy in one of two ways, then queues a single run that writes them to the
// pending devices. Only the HTTP way can refuse for lack of a query.
void StreamConfigFrame::OnClickSet()
{
    LoginParam login;
    if (!TakeStreamRun(&login))
        return;
    const int stream = ui.m_pStreamComBox->currentIndex();
    StreamReference ref;
    if (!CurrentTasksUseHttp()) {
        // The first checked device's values as its last query read them (none: empty).
        const DeviceInfo::ShownStreamValues v = PendingList().first()->ShownStream();
        // The reference is updated and copied under one lock, so ref can't mix these values with
        // those of a report. The stream index is left alone, because only the HTTP branch compares
        // it.
        std::lock_guard<std::mutex> lock(referenceMutex_);
        reference_.frameRateText = v.frameRate;
        reference_.codecText = v.codec;
        reference_.resolutionText = v.resolution;
        reference_.bitrateIndex = v.bitrateIndex;
        reference_.bitrate = v.setBitrate;
        reference_.customBitrate = v.customBitrate;
        reference_.customBitrateMode = v.customBitrateMode;
        ref = reference_;
    } else {
        ref = Reference();
        // The reference must belong to the stream now selected. After a query of item 0, choosing
        // item 1 and pressing Set is refused, as 0 differs from 1. A fresh reference holds -1,
        // which matches no item, so a set before the first query is refused too.
        if (ref.streamIndex != stream || ref.frameRateText.isEmpty() || ref.codecText.isEmpty()) {
            ShowPageMessage(TextId::QueryStreamFirst);
            return;
        }
    }
    // Placed after the last refusal, so a refused set shows no warnings about single devices.
    WarnMultiChannel();
    QueueRun(
        [&](OperationInput& in) {
            // The braces fill StreamParam by position, so the order here must follow its members.
            // Using ref instead of reference_ gives the whole run the same values even if a report
            // arrives meanwhile.
            in.SetTaskParam(login, StreamParam{stream, ref.frameRateText, ref.codecText, ref.resolutionText,
                                                          ref.bitrateIndex, ref.bitrate, ref.customBitrate,
                                                          ref.customBitrateMode});
        },
        &DeviceInfo::StartStreamSet);
}

void StreamConfigFrame::on_m_pBtnSetTime_clicked()
{
    // One moment for every device of the run: the press of the button.
    const QDateTime now = ClockNowLocal();
    if (!TakeCheckedDevices())
        return;
    // The time is set with the account as typed: no refusal of empty fields here.
    const LoginParam login{ui.m_pEditUserName->text(), ui.m_pEditPassword->text()};
    const int stream = ui.m_pStreamComBox->currentIndex();
    if (CurrentTasksUseHttp()) {
        // A clock set over HTTP clears the reference: the next stream set waits for a query.
        std::lock_guard<std::mutex> lock(referenceMutex_);
        reference_ = StreamReference();
        // The index matches the selected stream, but the texts are now empty, so it is the isEmpty
        // tests in OnClickSet that refuse the next set.
        reference_.streamIndex = stream;
    }
    QueueRun(
        [&](OperationInput& in) {
            PlainParams(in, login, stream);
            in.SetDateTime(now);
        },
        &DeviceInfo::StartSyncDateTime);
}

void StreamConfigFrame::onClickTableView(const QModelIndex& index)
{
    if (!index.isValid() || index.column() == 0 || index.column() == kIpColumn)
        return; // the check box; the IP column's link is the base's
    if (DeviceInfo* clicked = Model()->GetDevice(index))
        GroupByType(clicked);
}

// Moves the clicked device to the top and those of its type right behind it. Take rows A, B, C, D
// where A, C and D share a type: a click on C gives C, A, B, D, and moving D to place 1 then gives
// C, D, A, B. The others of that type thus end up in reverse order.
void StreamConfigFrame::GroupByType(DeviceInfo* clicked)
{
    CheckBoxTableModel* model = Model();
    // The order before the click, kept so that it can be put back at the end.
    const QList<DeviceInfo*> kept = model->ShownDevices();
    QList<DeviceInfo*> order = kept;
    clickedType_ = clicked->GetDevType();
    order.removeAll(clicked);
    order.prepend(clicked);
    TakeReference(clicked);
    RefreshRow(clicked);
    for (int i = 1; i < order.size(); ++i) {
        DeviceInfo* d = order[i];
        if (d->GetDevType() != clickedType_)
            continue;
        // Moving row i to place 1 shifts only rows 1 to i-1, so the rows not yet visited stay
        // where they are and the loop skips none.
        order.move(i, 1);
        // Over HTTP each call overwrites the reference, so the values left after the loop are
        // those of the last matching device, D in the example above.
        TakeReference(d);
        RefreshRow(d);
    }
    model->RefreshDeviceList(order);

    QList<DeviceInfo*> checked;
    model->GetCheckedList(checked);
    // With nothing checked, the new order simply stays.
    if (checked.isEmpty())
        return;
    // Compared by IP text, not by pointer, so a checked device with the same IP counts as the
    // clicked one.
    const QString ip = clicked->GetIp();
    const bool clickedChecked =
        std::any_of(checked.begin(), checked.end(), [&](const DeviceInfo* d) { return d->GetIp() == ip; });
    // If other devices are checked but not the clicked one, the grouping is undone and the rows
    // return to their former order.
    if (!clickedChecked) {
        RefreshDeviceList();
        model->RefreshDeviceList(kept);
    }
    // The devices stayed listed through both reloads, so their rows come back checked.
    model->UpdateHeadCheckState();
}
