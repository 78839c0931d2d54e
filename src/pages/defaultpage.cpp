/*
 * Lets the user choose what a device reset restores, and sends the reset. QueryResetRange asks an
 * HTTP device what it offers and fills offered_ and factoryTypes_; UpdateItems then shows either a
 * box of factory types or the check boxes of the groups. ValidateInput tells whether something is
 * chosen, and FactoryReset turns the choice into a native or an HTTP request. Both requests run as
 * device jobs, which work on copies and report through a callback. A non-empty factoryTypes_
 * switches the whole page from check boxes to the type box.
 */
#include "pages/defaultpage.h"

#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/devicestatus.h"
#include "device/events.h"
#include "device/zqdevice.h"
#include "pages/deviceconfig.h"
#include "widgets/textroom.h"

#include "TQNet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// The reset type of a device that takes the HTTP interface's groups.
constexpr int kResetTypeHttpGroups = 50;
// Bit of the information block's feature word: the intelligent-analysis group.
constexpr std::uint32_t kIntelligentFeature = 0x08;
// The device kind whose network group has two refinements.
constexpr int kNetworkRefinedKind = 4;

// The factory-type choices of the box, as ChooseFactoryType numbers them.
enum FactoryChoice { ChoiceInactive = 0, ChoiceDefaults = 1, ChoiceFactory = 2 };

// Looks for lower-case words inside the device's text, and the first match wins: a text with both
// "inactive" and "factory" is ChoiceInactive. -1 means the text is not recognised, and UpdateItems
// then leaves it out of the box.
int ChoiceOf(const QString& type)
{
    if (type.contains(QLatin1String("inactive")))
        return ChoiceInactive;
    if (type.contains(QLatin1String("restore")) && type.contains(QLatin1String("defaults")))
        return ChoiceDefaults;
    if (type.contains(QLatin1String("factory")))
        return ChoiceFactory;
    return -1;
}

// The default branch serves ChoiceFactory; UpdateItems has already dropped the -1 of an unknown
// type.
int ChoiceText(int choice)
{
    switch (choice) {
    case ChoiceInactive: return TextId::RestoreToInactive;
    case ChoiceDefaults: return TextId::RestoreDefaults;
    default: return TextId::FactoryDefaults;
    }
}

// A box that is not shown is not chosen either.
void ShowBox(QCheckBox* box, bool show)
{
    box->setVisible(show);
    // Groups, Items and ValidateInput read the tick of most boxes without asking whether they are
    // shown, so a tick left on a hidden box would still count.
    if (!show)
        box->setChecked(false);
}

bool HttpTextsForBrand(const BrandProfile& brand)
{
    return brand.login.resetHttpTexts || ZQAppSetting::GetInstance()->curProtocol.load() == 0;
}

} // namespace

void Ui_Default::setupUi(QWidget* page)
{
    page->setObjectName(QStringLiteral("Default"));
    page->resize(400, 300);
    horizontalLayout_2 = new QHBoxLayout(page);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_pComCloudType = new QComboBox(page);
    m_pComCloudType->setObjectName(QStringLiteral("m_pComCloudType"));
    m_pComCloudType->setMinimumSize(160, 25);
    m_pComCloudType->setMaximumSize(240, 25);
    KeepTextWhole(m_pComCloudType);
    verticalLayout->addWidget(m_pComCloudType);
    // The check boxes go into the page's rows below.
    const formparts::Row boxes{page};
    // The row has no layout of its own here, so the boxes get their places from the addWidget
    // loops, whose order is the order on the page.
    m_pChkDisplay = formparts::Part<QCheckBox>(boxes, "m_pChkDisplay");
    m_pChkRecord = formparts::Part<QCheckBox>(boxes, "m_pChkRecord");
    m_pChkAdvanced = formparts::Part<QCheckBox>(boxes, "m_pChkAdvanced");
    m_pChkIntel = formparts::Part<QCheckBox>(boxes, "m_pChkIntel");
    m_pChkAlarm = formparts::Part<QCheckBox>(boxes, "m_pChkAlarm");
    for (QCheckBox* b : {m_pChkDisplay, m_pChkRecord, m_pChkAdvanced, m_pChkIntel, m_pChkAlarm})
        verticalLayout->addWidget(b);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_pChkNetWork = formparts::Part<QCheckBox>(boxes, "m_pChkNetWork");
    m_pChkNetWork_2 = formparts::Part<QCheckBox>(boxes, "m_pChkNetWork_2");
    m_pChkNetWork_3 = formparts::Part<QCheckBox>(boxes, "m_pChkNetWork_3");
    for (QCheckBox* b : {m_pChkNetWork, m_pChkNetWork_2, m_pChkNetWork_3})
        horizontalLayout->addWidget(b);
    verticalLayout->addLayout(horizontalLayout);
    m_pChkDevice = formparts::Part<QCheckBox>(boxes, "m_pChkDevice");
    m_pChkSystem = formparts::Part<QCheckBox>(boxes, "m_pChkSystem");
    m_pChkAll = formparts::Part<QCheckBox>(boxes, "m_pChkAll");
    for (QCheckBox* b : {m_pChkDevice, m_pChkSystem, m_pChkAll})
        verticalLayout->addWidget(b);
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout_2->addLayout(verticalLayout);
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

Default::Default(const BrandProfile& brand, QWidget* parent) : QWidget(parent), ui(new Ui_Default), brand_(brand)
{
    ui->setupUi(this);
    // Until a device's range has been read, all items count as offered.
    offered_.fill(1);
    Retranslate();
    ui->m_pChkNetWork_2->hide();
    ui->m_pChkNetWork_3->hide();
    // Items reads this tick even while the box is hidden. Ticking the network box alone therefore
    // sets both ItemNetwork and ItemExceptNetwork.
    ui->m_pChkNetWork_2->setChecked(true);
    // clicked comes from the user's clicks and not from setChecked, so ticks set by the code do
    // not start these slots. Nothing in setupUi connects slots by name, hence the explicit
    // connection of on_m_pChkNetWork_clicked.
    connect(ui->m_pChkAll, &QCheckBox::clicked, this, &Default::OnAllCheck);
    connect(ui->m_pChkNetWork, &QCheckBox::clicked, this, &Default::on_m_pChkNetWork_clicked);
}

Default::~Default() { delete ui; }

void Default::SetGroupTexts(bool httpTexts)
{
    // The groups read as the HTTP interface names them, or as TQNet does.
    ui->m_pChkDisplay->setText(LangString(httpTexts ? TextId::Channels : TextId::Display));
    ui->m_pChkRecord->setText(LangString(TextId::Record));
    ui->m_pChkAdvanced->setText(LangString(httpTexts ? TextId::Event : TextId::Advanced));
    ui->m_pChkIntel->setText(LangString(httpTexts ? TextId::Ai : TextId::Intelligent));
    ui->m_pChkAlarm->setText(LangString(TextId::Alarm));
    ui->m_pChkNetWork->setText(LangString(TextId::Network));
    ui->m_pChkNetWork_2->setText(LangString(TextId::ExceptNetwork));
    ui->m_pChkNetWork_3->setText(LangString(TextId::All));
    ui->m_pChkDevice->setText(LangString(TextId::Device));
    ui->m_pChkSystem->setText(LangString(TextId::System));
}

void Default::Retranslate()
{
    ZQAppSetting::GetInstance()->AddListener(this);
    SetGroupTexts(HttpTextsForBrand(brand_));
    if (brand_.login.resetAllBox)
        ui->m_pChkAll->setText(LangString(TextId::DialogAll));
    else
        ui->m_pChkAll->hide();
}

// UpdateItems adds factory types without emptying the box first, so this has to run before types
// are shown again, or the entries would repeat. offered_ is not touched; QueryResetRange resets
// it.
void Default::ClearItems()
{
    ui->m_pComCloudType->clear();
    ui->m_pComCloudType->hide();
    factoryTypes_.clear();
}

// done is called in either case: at once with false when there is no device or it is not reached
// over HTTP, otherwise when the job's result arrives.
void Default::QueryResetRange(std::function<void(bool)> done)
{
    offered_.fill(1);
    if (!device || !ZQDevice::UsesHttp()) {
        done(false);
        return;
    }
    struct Range {
        bool read = false;
        OfferedResetItems offered{};
        QStringList types;
    };
    // The job gets a copy of the target and returns a Range of its own, so it touches neither the
    // page nor the device object.
    const DeviceHttpTarget target = device->HttpTarget();
    // The reply is read where it arrives; the page takes only what it offers.
    device->RunJob(
        this,
        [target] {
            Range r;
            // If the read fails, the range still offers all items and has no types, so the page
            // falls back to the full set of check boxes.
            r.offered.fill(1);
            Json::Value range;
            r.read = FetchResetRange(target, &range);
            if (r.read)
                ReadPanelResetRange(range, &r.offered, &r.types);
            return r;
        },
        [this, done = std::move(done)](const Range& r) {
            // Both members are set before done runs, so the callback can go straight on to
            // UpdateItems.
            offered_ = r.offered;
            factoryTypes_ = r.types;
            done(r.read);
        });
}

// Over HTTP the kind is a 32-bit number at the start of devInfo, copied out with memcpy because
// the buffer need not be aligned for it. Otherwise it is the low four bits of the deviceKind byte:
// 0x14 gives 4 and matches, 0x15 gives 5 and does not.
bool Default::DeviceOfKind4() const
{
    if (!device)
        return false;
    if (ZQDevice::UsesHttp()) {
        std::int32_t kind = 0;
        std::memcpy(&kind, device->devInfo.data(), sizeof kind);
        return kind == kNetworkRefinedKind;
    }
    return (device->devInfo[offsetof(TQDevInfoBlock, deviceKind)] & 0x0f) == kNetworkRefinedKind;
}

void Default::UpdateItems()
{
    if (!device)
        return;
    // Kept in a member because Groups needs it later, when the reset is sent.
    resetType_ = device->GetResetType();
    const BrandProfile::Login& brand = brand_.login;
    if (!factoryTypes_.isEmpty()) {
        ui->m_pComCloudType->show();
        for (const QString& type : factoryTypes_) {
            const int choice = ChoiceOf(type);
            // The choice number is stored with the entry because its position may differ: if the
            // first type is not recognised and the second is a factory one, entry 0 carries choice
            // 2.
            if (choice >= 0)
                ui->m_pComCloudType->addItem(LangString(ChoiceText(choice)), choice);
        }
        // With no recognised type nothing is selected, and ValidateInput then refuses the reset.
        ui->m_pComCloudType->setCurrentIndex(ui->m_pComCloudType->count() > 0 ? 0 : -1);
    } else {
        ui->m_pComCloudType->clear();
        ui->m_pComCloudType->hide();
        bool advanced = true;
        bool intelligent = false;
        if (resetType_ == kResetTypeHttpGroups) {
            SetGroupTexts(true);
            advanced = brand.resetAdvancedUnderHttpGroups;
        } else {
            SetGroupTexts(false);
            std::uint32_t features = 0;
            // The feature word is read through memcpy, as its place in the block need not suit a
            // 32-bit read. A word of 0x0C has bit 0x08 set and shows the intelligent box; 0x07
            // does not.
            std::memcpy(&features, device->devInfo.data() + offsetof(TQDevInfoBlock, featureWord), sizeof features);
            intelligent = (features & kIntelligentFeature) != 0;
        }
        // The brand's settings come after the device's own values and override them. When both
        // flags are set, the first one wins.
        if (brand.resetAdvancedAndIntelligent) {
            advanced = true;
            intelligent = true;
        } else if (brand.resetAdvancedOnly) {
            advanced = true;
            intelligent = false;
        }
        ShowBox(ui->m_pChkAdvanced, advanced);
        ShowBox(ui->m_pChkIntel, intelligent);
        // The alarm box stays hidden on this path; only the range of an HTTP device can bring it
        // back, in UpdateCheckboxes.
        ShowBox(ui->m_pChkAlarm, false);
        const bool refined = ui->m_pChkNetWork->isChecked() && DeviceOfKind4();
        ui->m_pChkNetWork_2->setVisible(refined);
        ui->m_pChkNetWork_3->setVisible(refined);
    }
    // Has to come last: for an HTTP device the offered items replace the visibility just set
    // above.
    if (ZQDevice::UsesHttp())
        UpdateCheckboxes();
}

void Default::UpdateCheckboxes()
{
    const std::initializer_list<QCheckBox*> all{ui->m_pChkDisplay, ui->m_pChkRecord,    ui->m_pChkAdvanced,
                                                ui->m_pChkIntel,   ui->m_pChkNetWork,   ui->m_pChkNetWork_2,
                                                ui->m_pChkNetWork_3, ui->m_pChkDevice, ui->m_pChkSystem,
                                                ui->m_pChkAlarm,   ui->m_pChkAll};
    // With factory types the type box is the whole choice, so the check boxes disappear and no
    // single item counts as offered.
    if (!factoryTypes_.isEmpty()) {
        offered_.fill(0);
        for (QCheckBox* b : all)
            b->hide();
        return;
    }
    const std::pair<OfferedItem, QCheckBox*> items[] = {
        {OfferChannel, ui->m_pChkDisplay}, {OfferRecord, ui->m_pChkRecord}, {OfferEvent, ui->m_pChkAdvanced},
        {OfferAi, ui->m_pChkIntel},        {OfferNetwork, ui->m_pChkNetWork}, {OfferDevice, ui->m_pChkDevice},
        {OfferSystem, ui->m_pChkSystem},   {OfferAlarm, ui->m_pChkAlarm},
    };
    for (const auto& item : items) {
        const bool offered = offered_[item.first] != 0;
        item.second->setVisible(offered);
        if (offered)
            item.second->setChecked(false);
    }
    // The loop has just unticked an offered network box, so the two refinements start hidden; for
    // a device of kind 4, the user's click on the network box shows them.
    const bool refined = offered_[OfferNetwork] && ui->m_pChkNetWork->isChecked();
    ui->m_pChkNetWork_2->setVisible(refined);
    ui->m_pChkNetWork_3->setVisible(refined);
}

void Default::on_m_pChkNetWork_clicked(bool checked)
{
    if (!DeviceOfKind4())
        return;
    ui->m_pChkNetWork_2->setVisible(checked);
    ui->m_pChkNetWork_3->setVisible(checked);
}

// Ticking leaves m_pChkNetWork_2 as it is, while unticking clears it with the rest. Hidden boxes
// are set as well.
void Default::OnAllCheck()
{
    const bool on = ui->m_pChkAll->isChecked();
    for (QCheckBox* b : {ui->m_pChkDisplay, ui->m_pChkRecord, ui->m_pChkAdvanced, ui->m_pChkIntel, ui->m_pChkNetWork,
                         ui->m_pChkDevice, ui->m_pChkSystem, ui->m_pChkAlarm, ui->m_pChkNetWork_3})
        b->setChecked(on);
    if (!on)
        ui->m_pChkNetWork_2->setChecked(false);
}

// Returns PanelCheckOk or the id of the text to show the user. The two network refinements do not
// count as a choice, since they only narrow the network box.
int Default::ValidateInput() const
{
    // A device with factory types restores one of them: the one the user chose.
    if (!factoryTypes_.isEmpty())
        return ui->m_pComCloudType->currentIndex() >= 0 ? PanelCheckOk : TextId::SelectOneItem;
    for (const QCheckBox* b : {ui->m_pChkAdvanced, ui->m_pChkAlarm, ui->m_pChkDevice, ui->m_pChkDisplay,
                               ui->m_pChkNetWork, ui->m_pChkRecord, ui->m_pChkSystem, ui->m_pChkIntel}) {
        if (b->isChecked())
            return PanelCheckOk;
    }
    if (brand_.login.resetAllBox && ui->m_pChkAll->isChecked())
        return PanelCheckOk;
    return TextId::SelectOneItem;
}

// Describes the choice for the native reset. isHidden is true only for a box that was itself
// hidden, so the result does not depend on whether the page around it is on screen.
ResetGroupFlags Default::Groups() const
{
    ResetGroupFlags g{};
    g[GroupDisplay] = ui->m_pChkDisplay->isChecked();
    g[GroupRecord] = ui->m_pChkRecord->isChecked();
    g[GroupNetwork] = ui->m_pChkNetWork->isChecked();
    if (!ui->m_pChkNetWork_2->isHidden()) {
        g[GroupExceptNetwork] = ui->m_pChkNetWork_2->isChecked();
        // The "except network" box wins: with both refinements ticked the flags are 1 and 0, with
        // only m_pChkNetWork_3 ticked they are 0 and 1.
        g[GroupAllNetwork] = !ui->m_pChkNetWork_2->isChecked() && ui->m_pChkNetWork_3->isChecked();
    } else {
        // Without refinements on show this flag is set whatever the network box says; the box's
        // own tick is in GroupNetwork.
        g[GroupAllNetwork] = 1;
    }
    // Under reset type 50 the advanced box reads as Event, and its tick covers the alarm group
    // too: GroupAlarm and GroupAdvanced are then both 1. Under other types only the alarm box sets
    // GroupAlarm.
    g[GroupAlarm] = (resetType_ == kResetTypeHttpGroups && ui->m_pChkAdvanced->isChecked()) || ui->m_pChkAlarm->isChecked();
    g[GroupDevice] = ui->m_pChkDevice->isChecked();
    g[GroupSystem] = ui->m_pChkSystem->isChecked();
    g[GroupAdvanced] = ui->m_pChkAdvanced->isChecked();
    g[GroupIntelligent] = ui->m_pChkIntel->isChecked();
    return g;
}

// The same boxes as in Groups, read for the HTTP request. Here the advanced box fills ItemEvent
// alone, and the alarm item follows just its own box.
ResetItemFlags Default::Items() const
{
    ResetItemFlags items{};
    items[ItemChannel] = ui->m_pChkDisplay->isChecked();
    items[ItemRecord] = ui->m_pChkRecord->isChecked();
    items[ItemEvent] = ui->m_pChkAdvanced->isChecked();
    items[ItemAlarm] = ui->m_pChkAlarm->isChecked();
    items[ItemAi] = ui->m_pChkIntel->isChecked();
    items[ItemNetwork] = ui->m_pChkNetWork->isChecked();
    items[ItemExceptNetwork] = ui->m_pChkNetWork->isChecked() && ui->m_pChkNetWork_2->isChecked();
    items[ItemDevice] = ui->m_pChkDevice->isChecked();
    items[ItemSystem] = ui->m_pChkSystem->isChecked();
    return items;
}

// ValidateInput should have passed first. With no factory type selected, currentData() is empty
// and toInt() gives 0, which is the number of ChoiceInactive. As in QueryResetRange, done gets
// false at once when there is no device.
void Default::FactoryReset(std::function<void(bool)> done)
{
    if (!device) {
        done(false);
        return;
    }
    // The boxes are read now; the job has only what they said.
    if (!ZQDevice::UsesHttp()) {
        const NativeSession handle = device->nativeSession;
        const ResetGroupFlags groups = Groups();
        device->RunJob(
            this, [handle, groups] { return ResetGroupsNative(handle, groups) == Status::Succeeded; },
            std::move(done));
        return;
    }
    ResetSession session;
    session.http = device->HttpTarget();
    session.password = device->password;
    // What the device offered at the login decides; the range is not asked for again.
    ResetBody body;
    if (!factoryTypes_.isEmpty()) {
        const QString type = ChooseFactoryType(factoryTypes_, ui->m_pComCloudType->currentData().toInt());
        // The body is a function because cipher and seq are not known yet; they are passed in when
        // the body is built during the sending.
        body = [type](const QByteArray& cipher, int seq) { return BuildPanelFactoryTypeBody(type, cipher, seq); };
    } else {
        // Local copies are captured so that the job does not read the page's boxes or offered_
        // while the user goes on working.
        const OfferedResetItems offered = offered_;
        const ResetItemFlags items = Items();
        body = [offered, items](const QByteArray& cipher, int seq) {
            return BuildPanelResetItemsBody(offered, items, cipher, seq);
        };
    }
    device->RunJob(
        this, [session, body] { return SendResetHttp(session, body, ResetProgress()) == Status::Succeeded; },
        std::move(done));
}

void Default::customEvent(QEvent* event)
{
    // What the sender handed over with the event, before the event itself is read.
    TakeHandOver();
    const int type = int(event->type());
    if (type == EventLanguageChanged || type == EventProtocolChanged)
        Retranslate();
}
