/*
 * Builds a page that resets checked devices to factory settings or reboots them, both as runs
 * queued through the batch base. The constructor creates the widgets first, since the look and the
 * texts applied afterwards need them. A reset click passes a chain of refusals, namely checked
 * devices, reset mode, login and choices, and the first that fails ends it with nothing queued.
 * The user's choices travel as a function that writes them into an OperationInput, so one queueing
 * call serves all the reset modes.
 */
#include "pages/recoverydevice.h"

#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "pages/defaultselection.h"
#include "pages/maintenancelook.h"
#include "table/checkboxtableview.h"
#include "widgets/lineedit.h"
#include "widgets/textroom.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr int kMaxFieldBytes = 16;
// The device-type box's second item asks for a factory-default type.
constexpr int kDeviceTypeFactoryType = 1;
// The protocol under which no factory-default type can be chosen (the native protocol).
constexpr int kNativeProtocol = 1;

} // namespace

void Ui_RecoveryDevice::setupUi(QFrame* page)
{
    page->setObjectName(QStringLiteral("RecoveryDevice"));
    page->resize(824, 384);
    // std::tie stores the returned pointers by position, so these four must stay in the order in
    // which TableOverRow returns them.
    std::tie(verticalLayout, m_pDeviceTableView, frame, horizontalLayout_3) = formparts::TableOverRow(page, "frame");
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Plain);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setContentsMargins(9, 9, 9, 9);
    const formparts::Row row{frame, horizontalLayout_3};

    m_pLabelUserName = formparts::Label(row, "m_pLabelUserName", "UserName", formparts::kRightCaption);
    m_pEditUserName = formparts::TextEdit<LineEdit>(row, "m_pEditUserName", 80, kMaxFieldBytes);
    m_pLabelPassword = formparts::Label(row, "m_pLabelPassword", "PassWord", formparts::kRightCaption);
    m_pEditPassword = formparts::PasswordEdit<LineEdit>(row, "m_pEditPassword", 80, kMaxFieldBytes);
    m_pEditPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The expanding spacer takes up the spare width and so pushes the parts after it to the right.
    // The layout owns it from here on.
    horizontalLayout_3->addItem(new QSpacerItem(100, 25, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pComType = formparts::Part<QComboBox>(row, "m_pComType");
    m_pComType->setFixedSize(82, 25);
    m_pBtnReboot = formparts::Button(row, "m_pBtnReboot", "Reboot");
    m_pBtnReboot->setMaximumHeight(25);
    m_pLabelDevType = formparts::Label(row, "m_pLabelDevType", "Type", formparts::kRightCaption);
    m_pComDevType = formparts::Part<QComboBox>(row, "m_pComDevType");
    m_pBtnRecover = formparts::Button(row, "m_pBtnRecover", "Recovery");
    m_pBtnRecover->setMaximumHeight(25);
}

// Static because the constructor passes the result to the BatchPage constructor, when no member of
// this class has been built yet.
BatchPageTraits RecoveryDevice::PageTraits(const PageDescription& description)
{
    BatchPageTraits t(description);
    t.timerIntervalMs = 1000;
    t.link = BatchPageTraits::Link::HttpsWhenDeviceHttps;
    t.operations = {OpFactoryReset, OpRecoveryReboot};
    return t;
}

RecoveryDevice::RecoveryDevice(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : BatchPage(PageTraits(description), brand, parent)
{
    ui.setupUi(this);
    InitWidgets();
    connect(ui.m_pBtnRecover, &QPushButton::clicked, this, &RecoveryDevice::OnClickRecovery);
    connect(ui.m_pBtnReboot, &QPushButton::clicked, this, &RecoveryDevice::OnClickReboot);
    // Called here because a virtual call made while the base was being constructed could not reach
    // this class's override, and the widgets did not exist then.
    Retranslate();
}

RecoveryDevice::~RecoveryDevice() = default;

void RecoveryDevice::InitWidgets()
{
    InitCredentials(ui.m_pEditUserName, ui.m_pEditPassword);
    InitTable(ui.m_pDeviceTableView);
    const BrandProfile::Maintenance& brand = Brand().maintenance;
    maintenancelook::ApplyColumns(ui.m_pDeviceTableView, brand.resetColumnWidths, brand.resetHiddenColumns);
    ui.m_pBtnReboot->setVisible(brand.resetRebootButton);
    maintenancelook::ColourLabels({ui.m_pLabelUserName, ui.m_pLabelPassword}, brand.resetLabelColour);
    maintenancelook::ColourLabels({ui.m_pLabelDevType}, brand.resetTypeLabelColour);
    maintenancelook::NameForStyle({ui.m_pEditUserName, ui.m_pEditPassword}, brand.resetEditName);
    maintenancelook::NameForStyle({ui.m_pComDevType}, brand.resetTypeComboName);
    // Without the box Retranslate adds no items to it, so its current index stays -1 and
    // ResetModeFor can't pick the factory-type mode.
    ui.m_pLabelDevType->setVisible(brand.resetDeviceTypeBox);
    ui.m_pComDevType->setVisible(brand.resetDeviceTypeBox);
    // Zero or less means the brand sets no limit, and the button keeps its own maximum width.
    if (brand.resetButtonMaxWidth > 0)
        ui.m_pBtnRecover->setMaximumWidth(brand.resetButtonMaxWidth);
    ui.m_pComDevType->setMinimumSize(120, 25);
    ui.m_pComDevType->setMaximumSize(230, 25);
    for (QWidget* w : std::initializer_list<QWidget*>{ui.m_pComDevType, ui.m_pBtnRecover})
        KeepTextWhole(w);
}

void RecoveryDevice::Retranslate()
{
    BatchPage::Retranslate();
    ui.m_pBtnRecover->setText(LangString(TextId::Recover));
    ui.m_pBtnReboot->setText(LangString(TextId::Reboot));
    ui.m_pLabelUserName->setText(LangString(TextId::UserName));
    ui.m_pLabelPassword->setText(LangString(TextId::Password));
    ui.m_pLabelDevType->setText(LangString(TextId::Mode));

    // The reset-type box stays on its first item, hidden and disabled.
    ui.m_pComType->clear();
    ui.m_pComType->addItem(LangString(TextId::GroupReset));
    ui.m_pComType->addItem(LangString(TextId::ItemReset));
    ui.m_pComType->setCurrentIndex(0);
    ui.m_pComType->setEditable(false);
    ui.m_pComType->setEnabled(false);
    ui.m_pComType->hide();

    // A language or protocol change puts the device-type box back on its brand's item.
    const BrandProfile::Maintenance& brand = Brand().maintenance;
    if (brand.resetDeviceTypeBox) {
        // Clearing first keeps a repeated call from adding the two items again. The order matters:
        // ResetModeFor takes index 1 as the factory type.
        ui.m_pComDevType->clear();
        ui.m_pComDevType->addItem(LangString(TextId::ResetByItem));
        ui.m_pComDevType->addItem(LangString(TextId::ResetByFactoryType));
        ui.m_pComDevType->setCurrentIndex(brand.resetStartsWithFactoryType ? kDeviceTypeFactoryType : 0);
    }
}

// The device-type box stays usable: OnClickRecovery reads it once per click, so changing it later
// does not alter a choice already made.
void RecoveryDevice::SetPageControlsEnabled(bool enabled)
{
    ui.m_pBtnRecover->setEnabled(enabled);
    ui.m_pBtnReboot->setEnabled(enabled);
}

// Later tests override earlier ones. For a brand without resetItemChoices, protocol 1 with item 0
// gives setting groups, and protocol 0 with item 0 gives items. Item 1 gives the factory type
// whatever the brand and protocol; refusing that over the native protocol is left to
// OnClickRecovery.
int RecoveryDevice::ResetModeFor(const BrandProfile::Maintenance& brand, int curProtocol, int deviceTypeItem)
{
    int mode = DefaultSelection::ModeGroups;
    if (brand.resetItemChoices || curProtocol == 0)
        mode = DefaultSelection::ModeItems;
    if (deviceTypeItem == kDeviceTypeFactoryType)
        mode = DefaultSelection::ModeFactoryType;
    return mode;
}

// Each returned function captures its choices by value, so it stays valid after the dialog is
// destroyed. An empty function means stop, and the caller must test for it, as calling an empty
// std::function throws.
std::function<void(OperationInput&)> RecoveryDevice::AskForChoices(int mode)
{
    const BrandProfile::Maintenance& brand = Brand().maintenance;
    // Such a brand gets no dialog in group mode: the groups named below are set at once.
    // exceptNetwork is not among them and keeps its default.
    if (mode == DefaultSelection::ModeGroups && brand.resetAllGroupsUnasked) {
        ResetGroupChoice all;
        all.display = all.record = all.advanced = all.intelligent = all.network = true;
        all.device = all.system = all.pairing = all.alarm = all.allNetwork = true;
        return [all](OperationInput& in) { in.SetDefaultKeepFlags(all); };
    }

    DefaultSelection dialog(this, mode, Brand());
    dialog.exec();
    if (!dialog.Confirmed())
        return {};
    switch (mode) {
    case DefaultSelection::ModeGroups: {
        const ResetGroupChoice groups = dialog.MediaChoice();
        const bool any = groups.display || groups.record || groups.advanced || groups.intelligent || groups.network
                         || groups.device || groups.system || groups.exceptNetwork || groups.pairing || groups.alarm
                         || groups.allNetwork;
        // A confirmed dialog with no group ticked counts as a cancel, so no run starts that would
        // have nothing to reset.
        if (!any)
            return {};
        return [groups](OperationInput& in) { in.SetDefaultKeepFlags(groups); };
    }
    case DefaultSelection::ModeItems: {
        const HttpResetChoice http = dialog.HttpChoice();
        if (!http.Any())
            return {};
        // Under protocol 0 even these brands go on to the item form below; the translation into
        // groups is for the other protocols.
        if (brand.resetItemsAsGroups && CurrentProtocol() != 0) {
            // These brands' devices take the item choices as native groups.
            ResetGroupChoice groups;
            // Three names change on the way: channel becomes display, event becomes advanced and
            // ai becomes intelligent.
            groups.display = http.channel;
            groups.record = http.record;
            groups.advanced = http.event;
            groups.intelligent = http.ai;
            groups.network = http.network;
            groups.device = http.device;
            groups.system = http.system;
            groups.exceptNetwork = http.exceptNetwork;
            // Pairing is set whatever the user ticked, since the item choices copied here have no
            // counterpart for it. Ticking only record therefore gives record and pairing.
            groups.pairing = true;
            groups.alarm = http.alarm;
            groups.allNetwork = http.allNetwork;
            return [groups](OperationInput& in) { in.SetDefaultKeepFlags(groups); };
        }
        ResetItemChoice items;
        items.ai = http.ai;
        items.alarm = http.alarm;
        items.channel = http.channel;
        items.device = http.device;
        items.network = http.network;
        items.record = http.record;
        items.system = http.system;
        items.event = http.event;
        items.exceptNetwork = http.exceptNetwork;
        return [items](OperationInput& in) { in.SetDefaultKeepFlagsEx(items); };
    }
    // Handles the factory-type mode. There is no test for an empty choice here: once the dialog is
    // confirmed, its index is passed on as it is.
    default: {
        const int type = dialog.FactoryTypeIndex();
        return [type](OperationInput& in) { in.SetDefaultMode(type); };
    }
    }
}

// The cheap refusals come before the dialog, so the user is not asked for choices that could not
// be used. The mode is worked out once and then decides both the dialog's form and the operation
// started.
void RecoveryDevice::OnClickRecovery()
{
    if (!TakeCheckedDevices())
        return;
    const int mode = ResetModeFor(Brand().maintenance, CurrentProtocol(), ui.m_pComDevType->currentIndex());
    if (mode == DefaultSelection::ModeFactoryType && CurrentProtocol() == kNativeProtocol) {
        ShowPageMessage(TextId::NotSupportedByProtocol);
        return;
    }
    LoginParam login;
    if (!TakeLogin(&login))
        return;
    const std::function<void(OperationInput&)> choices = AskForChoices(mode);
    if (!choices)
        return;
    // The lambda refers to login and choices by reference, so it must not be called after this
    // function returns. The start method has to match the mode, because the factory type is stored
    // through SetDefaultMode and the other choices through the keep flags.
    QueueRun(
        [&](OperationInput& in) {
            in.SetTaskParam(login);
            choices(in);
        },
        mode == DefaultSelection::ModeFactoryType ? &DeviceInfo::StartFactoryResetByType
                                                  : &DeviceInfo::StartFactoryReset);
}

void RecoveryDevice::OnClickReboot() { QueueLoginRun(&DeviceInfo::StartRecoveryReboot); }
