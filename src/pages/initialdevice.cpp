/*
 * Gives new devices their first password and settles which password their cameras receive. The
 * form holds a table over a row of edits; the click handler checks the typed values, the protocol
 * and each device's id and key, and then queues a StartInitialize run for the checked devices. The
 * mode box decides whether the camera password edit is open, and its index is turned into the flag
 * that goes with the run. The three password edits start from the application's default password
 * and are refilled when an event reports that it changed, with the base class's own following
 * switched off.
 */
#include "pages/initialdevice.h"

#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/events.h"
#include "pages/maintenancelook.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "widgets/lineedit.h"
#include "widgets/textroom.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Mode items: the device's password also goes to its cameras, or a password of their own.
constexpr int kModeSamePassword = 0;
// Both mode values are item positions, so they hold as long as Retranslate adds the same-password
// item first.
constexpr int kModeOwnCameraPassword = 1;

// The activation takes passwords of this many Latin-1 bytes at most.
constexpr int kMaxActivationPasswordBytes = 1000;

// The protocol under which devices are activated (the device HTTP interface and the SDK
// wrapper).
constexpr int kActivationProtocol = 0;

} // namespace

void Ui_InitialDevice::setupUi(QFrame* page)
{
    page->setObjectName(QStringLiteral("InitialDevice"));
    page->resize(1039, 554);
    std::tie(verticalLayout, m_pDeviceTableView, frame, horizontalLayout) = formparts::TableOverRow(page, "frame");
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Plain);
    const formparts::Row row{frame, horizontalLayout};
    const formparts::Caption narrow{60, 120};
    const formparts::Caption wide{100, 150};

    m_pLableUserName = formparts::Label(row, "m_pLableUserName", "UserName", narrow);
    m_pEditUserName = formparts::TextEdit(row, "m_pEditUserName");
    m_pLabelPwd = formparts::Label(row, "m_pLabelPwd", "New PassWord", narrow);
    m_pEditPwd = formparts::PasswordEdit<LineEdit>(row, "m_pEditPwd", 80, kMaxActivationPasswordBytes);
    m_pLabelConfirmPwd = formparts::Label(row, "m_pLabelConfirmPwd", "Confirm PassWord", wide);
    m_pEditConfirmPwd = formparts::PasswordEdit<LineEdit>(row, "m_pEditConfirmPwd", 80, kMaxActivationPasswordBytes);
    m_pLabelSyncIPCPwd = formparts::Label(row, "m_pLabelSyncIPCPwd", "Set IPC PassWord", wide);
    m_pEditSyncIPCPwd = formparts::PasswordEdit<LineEdit>(row, "m_pEditSyncIPCPwd", 80, kMaxActivationPasswordBytes);
    horizontalLayout->addItem(new QSpacerItem(100, 25, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_pLabelSetMode = formparts::Label(row, "m_pLabelSetMode", "Set Mode", formparts::kUnbounded);
    m_pComSetMode = formparts::Part<QComboBox>(row, "m_pComSetMode");
    m_pComSetMode->setMinimumSize(120, 25);
    m_pComSetMode->setMaximumSize(230, 25);
    KeepTextWhole(m_pComSetMode);
    m_pBtnInitialized = formparts::Button(row, "m_pBtnInitialized", "PushButton");
    m_pBtnInitialized->setMaximumSize(160, 25);
    KeepTextWhole(m_pBtnInitialized);
}

BatchPageTraits InitialDevice::PageTraits(const PageDescription& description)
{
    BatchPageTraits t(description);
    t.timerIntervalMs = 1000;
    t.runFlag = true;
    // The three password edits follow the default password (customEvent).
    t.passwordFollowsDefault = false;
    t.operations = {OpInitialize};
    return t;
}

InitialDevice::InitialDevice(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : BatchPage(PageTraits(description), brand, parent)
{
    // The mode signal is connected before the first Retranslate, but that fill is silent; the
    // camera edit gets its first state from the direct call at the end of Retranslate.
    ui.setupUi(this);
    InitWidgets();
    connect(ui.m_pBtnInitialized, &QPushButton::clicked, this, &InitialDevice::OnClickInitialized);
    connect(ui.m_pComSetMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &InitialDevice::OnInitialModeChanged);
    Retranslate();
}

InitialDevice::~InitialDevice() = default;

void InitialDevice::InitWidgets()
{
    // No password edit is handed to the base class: the three here are filled below and again in
    // customEvent, in step with passwordFollowsDefault being false.
    InitCredentials(ui.m_pEditUserName, nullptr);
    const QString password = ZQAppSetting::GetInstance()->defaultPassword;
    for (LineEdit* e : {ui.m_pEditPwd, ui.m_pEditConfirmPwd, ui.m_pEditSyncIPCPwd})
        e->setText(password);
    // The devices are activated for the default user, whatever is typed.
    ui.m_pEditUserName->setEnabled(false);

    InitTable(ui.m_pDeviceTableView);
    const BrandProfile::Maintenance& brand = Brand().maintenance;
    maintenancelook::ApplyColumns(ui.m_pDeviceTableView, brand.activationColumnWidths,
                                  brand.activationHiddenColumns);
    maintenancelook::ColourLabels({ui.m_pLableUserName, ui.m_pLabelPwd, ui.m_pLabelConfirmPwd, ui.m_pLabelSyncIPCPwd,
                                   ui.m_pLabelSetMode},
                                  brand.activationLabelColour);
    maintenancelook::NameForStyle({ui.m_pEditUserName, ui.m_pEditPwd, ui.m_pEditConfirmPwd, ui.m_pEditSyncIPCPwd},
                                  brand.activationEditName);
    maintenancelook::NameForStyle({ui.m_pComSetMode}, brand.activationComboName);
}

void InitialDevice::Retranslate()
{
    BatchPage::Retranslate();
    ui.m_pBtnInitialized->setText(LangString(TextId::Activate));
    ui.m_pLableUserName->setText(LangString(TextId::UserName));
    ui.m_pLabelPwd->setText(LangString(TextId::NewPassword));
    ui.m_pLabelConfirmPwd->setText(LangString(TextId::ConfirmPassword));
    ui.m_pLabelSyncIPCPwd->setText(LangString(TextId::CameraPassword));
    ui.m_pLabelSetMode->setText(LangString(TextId::Mode));
    {
        // The refill puts the box back on its first item; the edit follows below.
        const QSignalBlocker block(ui.m_pComSetMode);
        ui.m_pComSetMode->clear();
        ui.m_pComSetMode->addItem(LangString(TextId::SameAsDevicePassword));
        ui.m_pComSetMode->addItem(LangString(TextId::CameraPasswordSeparate));
        ui.m_pComSetMode->setCurrentIndex(kModeSamePassword);
    }
    // The blocker above held back the index signal, so the edit has to be brought into line by
    // hand. After a refill the box stands on item 0 and the camera password edit is therefore
    // closed, even if a separate password was being typed before a language change.
    OnInitialModeChanged();
}

void InitialDevice::PageShown()
{
    if (Model())
        Model()->ListAlso(ListedDevices());
}

void InitialDevice::OnInitialModeChanged()
{
    // Closing the edit leaves its text in place, so switching the mode back brings the same
    // password up again.
    ui.m_pEditSyncIPCPwd->setEnabled(ui.m_pComSetMode->currentIndex() == kModeOwnCameraPassword);
}

void InitialDevice::SetPageControlsEnabled(bool enabled)
{
    ui.m_pBtnInitialized->setEnabled(enabled);
    ui.m_pEditPwd->setEnabled(enabled);
    ui.m_pEditConfirmPwd->setEnabled(enabled);
    // Disabling the page also disables the camera password edit, which is not named above. Qt
    // keeps a child's own setting while its parent is off, so enabling the page again leaves that
    // edit closed in the same-password mode and open in the other; setting it above would override
    // the mode.
    setEnabled(enabled);
}

void InitialDevice::customEvent(QEvent* event)
{
    // What the sender handed over with the event, before the event itself is read.
    TakeHandOver();
    if (int(event->type()) == EventPasswordChanged) {
        // All three edits are overwritten, including anything typed, and the event ends here
        // without reaching the base class.
        const QString password = ZQAppSetting::GetInstance()->defaultPassword;
        for (LineEdit* e : {ui.m_pEditPwd, ui.m_pEditConfirmPwd, ui.m_pEditSyncIPCPwd})
            e->setText(password);
        return;
    }
    BatchPage::customEvent(event);
}

void InitialDevice::OnClickInitialized()
{
    if (!TakeCheckedDevices())
        return;
    const QString user = ui.m_pEditUserName->text();
    const QString newPassword = ui.m_pEditPwd->text();
    const QString confirm = ui.m_pEditConfirmPwd->text();
    const QString cameraPassword = ui.m_pEditSyncIPCPwd->text();
    const bool samePassword = ui.m_pComSetMode->currentIndex() == kModeSamePassword;
    if (user.isEmpty() || newPassword.isEmpty() || confirm.isEmpty() || newPassword != confirm) {
        // Equal texts in this branch mean that something is empty: both passwords blank, or the
        // user blank with abc typed twice, give the empty-credentials message. With abc against a
        // blank confirmation the texts differ, so the mismatch message appears instead.
        ShowPageMessage(newPassword == confirm ? TextId::CredentialsEmpty : TextId::ActivationConfirmationDiffers);
        return;
    }
    if (ZQAppSetting::GetInstance()->curProtocol.load() != kActivationProtocol) {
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
    QueueRun(
        [&](OperationInput& in) {
            // The new password fills two places, the login of the task and the password to be set.
            // The camera password travels with its flag, and its text is passed in either mode.
            in.SetTaskParam({user, newPassword}, NewPasswordParam{newPassword});
            in.SetInitPassword(cameraPassword, samePassword);
        },
        &DeviceInfo::StartInitialize);
}
