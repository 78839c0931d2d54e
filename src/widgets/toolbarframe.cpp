#include "widgets/toolbarframe.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "widgets/brandcolour.h"
#include "widgets/flowlayout.h"
#include "widgets/hoverbutton.h"
#include "widgets/pagetabbutton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

struct ButtonTexts {
    int text;
    int toolTip;
    int ownText; // the text of the brands with their own button texts, or -1
    int ownToolTip;
};

// Indexed by PageButton, hover button last.
const ButtonTexts kButtonTexts[kPageButtonCount + 1] = {
    {10, 10, -1, -1},   {11, 11, -1, -1},   {83, 83, -1, -1},   {95, 83, -1, -1},  {112, 112, -1, -1},
    {169, 169, 13, 169}, {168, 168, -1, -1}, {159, 159, -1, -1}, {171, 171, -1, -1}, {180, 180, -1, -1},
    {196, 196, 63, 289}, {199, 199, 288, 288}, {224, 224, -1, -1}, {229, 229, -1, -1}, {244, 244, -1, -1},
    {11, 11, -1, -1},   {83, 83, -1, -1},
};

bool Contains(const std::vector<PageButton>& list, PageButton b)
{
    return std::find(list.begin(), list.end(), b) != list.end();
}

} // namespace

ToolBarFrame::ToolBarFrame(QWidget* parent) : QFrame(parent)
{
    InitUi();
    InitLayout();
    InitConnections();
    Retranslate();
}

ToolBarFrame::~ToolBarFrame()
{
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    setting->RemoveListener(this);
    // Search callbacks on SDK threads test this flag, under the same lock, before they touch
    // the user interface.
    setting->Lock();
    setting->SetExitFlag(true);
    setting->Unlock();
}

PageTabButton* ToolBarFrame::Button(PageButton button) const
{
    if (button == PageButton::Hover)
        return hover_;
    return buttons_[int(button)];
}

void ToolBarFrame::InitUi()
{
    const int company = CurrentCompanyId();
    const BrandProfile::ToolBar& brand = BrandProfileFor(company).toolBar;
    const ZQAppSetting* setting = ZQAppSetting::GetInstance();
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (PageTabButton*& button : buttons_)
        button = new PageTabButton(this);
    hover_ = new HoverButton(this);
    for (int i = 0; i <= kPageButtonCount; ++i) {
        QPushButton* button = Button(PageButton(i));
        button->setObjectName(QStringLiteral("PageTabButton"));
        button->setCheckable(true);
        group_->addButton(button);
    }
    Button(PageButton::Search)->setChecked(true);
    lastChecked_ = Button(PageButton::Search);

    filterLabel_ = new QLabel(this);
    filterLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    filterEdit_ = new QLineEdit(this);
    filterEdit_->setFixedSize(100, 25);
    filterCombo_ = new QComboBox(this);
    filterCombo_->setFixedHeight(25);
    // As wide as its longest item, also after a language change or a refill for a page.
    filterCombo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (!brand.filterLabelName.isEmpty())
        filterLabel_->setObjectName(brand.filterLabelName);
    if (!brand.filterEditName.isEmpty())
        filterEdit_->setObjectName(brand.filterEditName);
    if (!brand.filterComboName.isEmpty())
        filterCombo_->setObjectName(brand.filterComboName);

    protocolLabel_ = new QLabel(this);
    protocolLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    protocolCombo_ = new QComboBox(this);
    protocolCombo_->setFixedHeight(25);
    if (brand.protocolBoxSizedByLanguage) {
        if (setting->curLanguagePos == 2) {
            protocolCombo_->setMaximumWidth(105);
            protocolCombo_->setMinimumWidth(120);
        } else if (setting->curLanguagePos == 1) {
            protocolCombo_->setMinimumWidth(105);
            protocolCombo_->setMaximumWidth(105);
        } else {
            protocolCombo_->setMinimumWidth(70);
            protocolCombo_->setMaximumWidth(70);
        }
    }

    if (BrandProfileFor(company).settings.autoRefreshSearch) {
        autoRefreshLabel_ = new QLabel(this);
        autoRefreshLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        autoRefreshBox_ = new QCheckBox(this);
    }

    if (!brand.buttonSizesFollowLanguage)
        ApplyButtonSizes();
    const ToolBarButtonSet& set = ToolBarButtonsFor(company);
    for (int i = 0; i <= kPageButtonCount; ++i) {
        const PageButton b = PageButton(i);
        Button(b)->setVisible(Contains(set.flow, b) && !Contains(set.hiddenInFlow, b));
    }
    protocolLabel_->setVisible(brand.protocolBox);
    protocolCombo_->setVisible(brand.protocolBox);
}

void ToolBarFrame::ApplyButtonSizes()
{
    const int company = CurrentCompanyId();
    const int languagePos = ZQAppSetting::GetInstance()->curLanguagePos;
    for (int i = 0; i <= kPageButtonCount; ++i) {
        QPushButton* button = Button(PageButton(i));
        button->setMinimumHeight(kPageButtonHeight);
        button->setMaximumHeight(kPageButtonHeight);
        WidthRange width;
        if (PageButtonWidth(company, languagePos, PageButton(i), &width)) {
            button->setMinimumWidth(width.min);
            button->setMaximumWidth(width.max);
        }
    }
}

void ToolBarFrame::InitLayout()
{
    const int company = CurrentCompanyId();
    topLayout_ = new QHBoxLayout;
    topLayout_->setContentsMargins(0, 10, 0, 0);
    flow_ = new FlowLayout(0, 10, 10);
    // A button outside the brand's flow stays out of every layout and hidden.
    for (PageButton b : ToolBarButtonsFor(company).flow)
        flow_->addWidget(Button(b));
    rightRow_ = new QHBoxLayout;
    rightRow_->setContentsMargins(0, 0, 0, 0);
    if (autoRefreshLabel_) {
        rightRow_->addWidget(autoRefreshLabel_);
        rightRow_->addWidget(autoRefreshBox_);
        rightRow_->addSpacing(10);
    }
    rightRow_->addWidget(protocolLabel_);
    rightRow_->addWidget(protocolCombo_);
    rightRow_->addSpacing(10);
    rightRow_->addWidget(filterLabel_);
    rightRow_->addWidget(filterEdit_);
    rightRow_->addWidget(filterCombo_);
    topLayout_->addLayout(flow_, 1);
    topLayout_->addLayout(rightRow_, 0);
    setLayout(topLayout_);
}

void ToolBarFrame::InitConnections()
{
    using PB = PageButton;
    const std::pair<PB, void (ToolBarFrame::*)()> requests[] = {
        {PB::Search, &ToolBarFrame::SearchRequest},
        {PB::Upgrade, &ToolBarFrame::UpgradeRequest},
        {PB::Config, &ToolBarFrame::ConfigRequest},
        {PB::DeviceInfo, &ToolBarFrame::DeviceInfoRequest},
        {PB::ImportExport, &ToolBarFrame::ImportExportRequest},
        {PB::ChangePassword, &ToolBarFrame::ChangePasswordRequest},
        {PB::ExportExcel, &ToolBarFrame::ExportExcelRequest},
        {PB::ExtranetSearch, &ToolBarFrame::ExtranetSearchRequest},
        {PB::StreamConfig, &ToolBarFrame::StreamConfigRequest},
        {PB::OSDConfig, &ToolBarFrame::OSDConfigRequest},
    };
    for (const auto& r : requests)
        connect(Button(r.first), &QPushButton::clicked, this, r.second);

    connect(filterCombo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ToolBarFrame::FilterIndexChangedRequest);
    connect(filterEdit_, &QLineEdit::textChanged, this, &ToolBarFrame::FilterTextChangedRequest);
    // The main window hears of the new protocol before the filter list is rebuilt.
    connect(protocolCombo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ToolBarFrame::ProtocolIndexChangedRequest);
    connect(protocolCombo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ToolBarFrame::FilterItemChangedRequest);

    const std::pair<PB, void (ToolBarFrame::*)()> moreRequests[] = {
        {PB::RecoveryDevice, &ToolBarFrame::RecoveryDeviceRequest},
        {PB::InitialDevice, &ToolBarFrame::InitialDeviceRequest},
        {PB::RebootDevice, &ToolBarFrame::RebootDeviceRequest},
        {PB::ChangeDevice, &ToolBarFrame::ChangeDeviceRequest},
        {PB::DeveloperPage, &ToolBarFrame::DeveloperPageRequest},
        {PB::AutoUpgrade, &ToolBarFrame::AutoUpgradePageRequest},
    };
    for (const auto& r : moreRequests)
        connect(Button(r.first), &QPushButton::clicked, this, r.second);

    connect(hover_, &HoverButton::clicked, this, &ToolBarFrame::ShowExtraButton);
    connect(hover_, &HoverButton::ClickHoverFirstRequest, this, &ToolBarFrame::OnClickHoverFirstRequest);
    connect(hover_, &HoverButton::ClickHoverSecondRequest, this, &ToolBarFrame::OnClickHoverSecondRequest);
    connect(hover_, &HoverButton::ClickHoverThirdRequest, this, &ToolBarFrame::OnClickHoverThirdRequest);
    connect(hover_, &HoverButton::HoverHasClickedBtn, this, &ToolBarFrame::CheckHoverBtnClicked);
    connect(group_, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &ToolBarFrame::CheckCurrentButton);
    if (autoRefreshBox_)
        connect(autoRefreshBox_, &QCheckBox::clicked, this, &ToolBarFrame::OnAutoRefresh);
}

void ToolBarFrame::SizeProtocolCombo()
{
    if (ZQAppSetting::GetInstance()->curLanguagePos == 2) {
        protocolCombo_->setMaximumWidth(105);
        protocolCombo_->setMinimumWidth(120);
    } else {
        protocolCombo_->setMinimumWidth(105);
        protocolCombo_->setMaximumWidth(105);
    }
}

void ToolBarFrame::Retranslate()
{
    const BrandProfile::ToolBar& brand = CurrentBrand().toolBar;
    ZQAppSetting::GetInstance()->AddListener(this);

    for (int i = 0; i <= kPageButtonCount; ++i) {
        const ButtonTexts& t = kButtonTexts[i];
        const bool own = brand.ownPageButtonTexts && t.ownText >= 0;
        Button(PageButton(i))->SetFullText(LangString(own ? t.ownText : t.text), LangString(own ? t.ownToolTip : t.toolTip));
    }
    // The pop-up's choices are page texts too: they follow the language with the bar.
    hover_->Popup()->Retranslate();
    if (brand.boldPageButtons) {
        for (PageButton b : {PageButton::Search, PageButton::Upgrade, PageButton::Config, PageButton::RecoveryDevice,
                             PageButton::ChangeDevice})
            Button(b)->setStyleSheet(QStringLiteral("QPushButton{ font: bold;}"));
    }

    filterLabel_->setText(LangString(TextId::Filter));
    if (brand.filterLabelColour.IsValid())
        filterLabel_->setStyleSheet(QStringLiteral("color:%1;").arg(StyleColour(brand.filterLabelColour)));

    int index = filterCombo_->currentIndex();
    bool blocked = index != -1;
    if (blocked)
        filterCombo_->blockSignals(true);
    if (Button(PageButton::StreamConfig)->isChecked())
        FillFilterCombo(true);
    else
        FilterItemChangedRequest();
    filterCombo_->setCurrentIndex(index == -1 ? 0 : index);
    if (blocked)
        filterCombo_->blockSignals(false);

    if (brand.protocolBoxSizedByLanguage)
        SizeProtocolCombo();
    if (brand.buttonSizesFollowLanguage)
        ApplyButtonSizes();

    protocolLabel_->setText(LangString(TextId::Protocol));
    index = protocolCombo_->currentIndex();
    blocked = index != -1;
    if (blocked)
        protocolCombo_->blockSignals(true);
    protocolCombo_->clear();
    protocolCombo_->addItem(LangString(TextId::ProtocolNormal));
    protocolCombo_->addItem(LangString(TextId::ProtocolOnvif));
    protocolCombo_->setCurrentIndex(index == -1 ? 0 : index);
    if (blocked)
        protocolCombo_->blockSignals(false);

    if (autoRefreshLabel_)
        autoRefreshLabel_->setText(LangString(TextId::AutoRefresh));
}

void ToolBarFrame::FilterItemChangedRequest()
{
    filterCombo_->clear();
    for (const auto& item : FilterItemsFor(CurrentCompanyId(), protocolCombo_->currentIndex(), false))
        filterCombo_->addItem(LangString(item.first), item.second);
}

void ToolBarFrame::FillFilterCombo(bool streamPage)
{
    if (!streamPage) {
        FilterItemChangedRequest();
        return;
    }
    filterCombo_->clear();
    for (const auto& item : FilterItemsFor(CurrentCompanyId(), protocolCombo_->currentIndex(), true))
        filterCombo_->addItem(LangString(item.first), item.second);
}

void ToolBarFrame::SetButtonsEnabled(bool enabled)
{
    buttonsEnabled_ = enabled;
    for (QPushButton* button : buttons_)
        button->setEnabled(enabled);
    hover_->setEnabled(enabled);
    filterEdit_->setEnabled(enabled);
    filterCombo_->setEnabled(enabled);
    protocolCombo_->setEnabled(enabled);
}

bool ToolBarFrame::IsRunInProgress() const
{
    return !buttonsEnabled_ || !isEnabled();
}

void ToolBarFrame::ShowProtocolButtons(bool show)
{
    const int company = CurrentCompanyId();
    const ProtocolButtonRule& rule = ProtocolButtonsFor(company);
    const ToolBarButtonSet& set = ToolBarButtonsFor(company);
    for (PageButton b : rule.follow) {
        // Only buttons that stand in the brand's flow come back: any other one would sit
        // outside every layout.
        const bool inFlow = Contains(set.flow, b) && !Contains(set.hiddenInFlow, b);
        Button(b)->setVisible(show && inFlow);
    }
    for (PageButton b : rule.hidden)
        Button(b)->hide();
}

void ToolBarFrame::CheckConfigButton()
{
    Button(PageButton::Config)->setChecked(true);
}

void ToolBarFrame::ResetHoverChoice()
{
    hover_->setChecked(true);
    hover_->SelectFirstChoice(0);
}

bool ToolBarFrame::IsOnvifProtocolSelected() const
{
    return !protocolCombo_->isHidden() && protocolCombo_->currentIndex() == 1;
}

bool ToolBarFrame::IsPageChecked(PageButton button) const
{
    const QPushButton* b = Button(button);
    return b && !b->isHidden() && b->isChecked();
}

int ToolBarFrame::CheckedButton() const
{
    for (int i = 0; i <= kPageButtonCount; ++i) {
        if (IsPageChecked(PageButton(i)))
            return i;
    }
    return -1;
}

int ToolBarFrame::GetFilterType() const
{
    const int t = filterCombo_->currentIndex() + 1;
    const int checked = CheckedButton();
    if (checked < 0)
        return t;
    return RemapFilterType(PageButton(checked), CurrentCompanyId(), t);
}

QString ToolBarFrame::FilterText() const
{
    return filterEdit_->text();
}

int ToolBarFrame::ProtocolIndex() const
{
    return protocolCombo_->currentIndex();
}

void ToolBarFrame::customEvent(QEvent* event)
{
    if (event->type() == QEvent::Type(EventLanguageChanged) || event->type() == QEvent::Type(EventProtocolChanged))
        Retranslate();
}

void ToolBarFrame::CheckCurrentButton(QAbstractButton* btn)
{
    QPushButton* search = Button(PageButton::Search);
    if (CurrentBrand().titleBar.protocolEntryOffSearchPage)
        emit HideProtocolBtn(btn != search);
    ZQAppSetting::GetInstance()->searchPageCurrent = btn == search;
    if (btn != hover_) {
        lastChecked_ = btn;
        hover_->ResetChoice(false);
    }
}

void ToolBarFrame::CheckHoverBtnClicked(bool chosen)
{
    if (chosen) {
        lastChecked_ = hover_;
    } else if (lastChecked_ && lastChecked_ != hover_) {
        lastChecked_->setChecked(true);
        hover_->setChecked(false);
    }
}

void ToolBarFrame::ShowExtraButton()
{
    if (hover_ && hover_->isChecked())
        hover_->enterEvent(nullptr);
}

void ToolBarFrame::OnAutoRefresh(bool)
{
    if (!autoRefreshBox_)
        return;
    if (autoRefreshBox_->isChecked())
        ZQAppSetting::GetInstance()->StartTimer();
    else
        ZQAppSetting::GetInstance()->StopTimer();
}
