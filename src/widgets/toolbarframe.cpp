/*
 * Runs the row of page buttons with the filter and protocol boxes beside it. The table in pages_
 * drives it: each row names a page, its texts, its filter list and its place, if any, on the hover
 * button's pop-up. A click emits PageRequested and leaves the page change to the receiver, which
 * can set the matching button through CheckPageButton. The buttons form one exclusive group, and
 * lastChecked_ remembers where to return when the pop-up closes without a choice.
 * SetButtonsEnabled and Hold both lock the controls, and these work only when neither objects.
 */
#include "widgets/toolbarframe.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/events.h"
#include "widgets/brandcolour.h"
#include "widgets/flowlayout.h"
#include "widgets/hoverbutton.h"
#include "widgets/pagetabbutton.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

// The hover button's pop-up offers three pages.
constexpr int kHoverChoiceCount = 3;
// The hover button's own face.
const PageButtonFace kHoverFace{TextId::Configuration, TextId::Configuration};

bool Contains(const std::vector<MainPage>& list, MainPage b)
{
    return std::find(list.begin(), list.end(), b) != list.end();
}

} // namespace

// The order matters: the layout needs the widgets, and Retranslate comes last because it fills the
// boxes whose signals are connected just before.
ToolBarFrame::ToolBarFrame(QWidget* parent, std::vector<PageDescription> pages)
    : QFrame(parent), pages_(std::move(pages))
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

// Gives the hover button for kHoverButton, a page button for 0 to PageCount - 1 and null for
// anything else, such as -1. The loops that run up to and including PageCount use the result
// untested, so they count on kHoverButton being equal to PageCount.
PageTabButton* ToolBarFrame::Button(int button) const
{
    if (button == kHoverButton)
        return hover_;
    return button >= 0 && button < PageCount ? buttons_[button] : nullptr;
}

// The pointer leads into pages_ and is good only as long as that table is not changed. A page
// without a row gives null.
const PageDescription* ToolBarFrame::Describe(int page) const
{
    for (const PageDescription& d : pages_)
        if (d.page == page)
            return &d;
    return nullptr;
}

const PageDescription* ToolBarFrame::HoverChoice(int choice) const
{
    // Without this test a negative number could match a row that holds the same number because its
    // page is not on the pop-up.
    if (choice < 0)
        return nullptr;
    for (const PageDescription& d : pages_)
        if (d.hoverChoice == choice)
            return &d;
    return nullptr;
}

void ToolBarFrame::InitUi()
{
    const int company = CurrentCompanyId();
    const BrandProfile::ToolBar& brand = BrandProfileFor(company).toolBar;
    const ZQAppSetting* setting = ZQAppSetting::GetInstance();
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    // The reference is needed to store the new button in the array itself.
    for (PageTabButton*& button : buttons_)
        button = new PageTabButton(this);
    hover_ = new HoverButton(this);
    for (int i = 0; i <= PageCount; ++i) {
        QPushButton* button = Button(i);
        button->setObjectName(QStringLiteral("PageTabButton"));
        button->setCheckable(true);
        group_->addButton(button);
    }
    // The first row's page (the search) is in front at start.
    if (!pages_.empty()) {
        // setChecked emits no clicked signal, so no page is requested here and CheckCurrentButton
        // does not run. That is why lastChecked_ is set by hand.
        Button(pages_.front().page)->setChecked(true);
        lastChecked_ = Button(pages_.front().page);
    }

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

    // The label and the box are made together or not at all, so a test of one answers for both.
    if (BrandProfileFor(company).settings.autoRefreshSearch) {
        autoRefreshLabel_ = new QLabel(this);
        autoRefreshLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        autoRefreshBox_ = new QCheckBox(this);
    }

    // Sizes that do not depend on the language are set once here. For the other brands Retranslate
    // sets them, for the first time at the end of construction.
    if (!brand.buttonSizesFollowLanguage)
        ApplyButtonSizes();
    const ToolBarButtonSet& set = ToolBarButtonsFor(company);
    for (int i = 0; i <= PageCount; ++i) {
        const MainPage b = MainPage(i);
        // A button outside the flow has to be hidden explicitly, or Qt would show it along with
        // the bar, at a place no layout gave it.
        Button(b)->setVisible(Contains(set.flow, b) && !Contains(set.hiddenInFlow, b));
    }
    protocolLabel_->setVisible(brand.protocolBox);
    protocolCombo_->setVisible(brand.protocolBox);
}

// Runs over the page buttons and the hover button alike. The height is fixed, while the width
// range depends on the brand, the language position and the page.
void ToolBarFrame::ApplyButtonSizes()
{
    const int company = CurrentCompanyId();
    const int languagePos = ZQAppSetting::GetInstance()->curLanguagePos;
    for (int i = 0; i <= PageCount; ++i) {
        PageTabButton* button = Button(i);
        button->setMinimumHeight(kPageButtonHeight);
        button->setMaximumHeight(kPageButtonHeight);
        // The brand's widths are what a button asks for; the one row shortens it below them
        // where the bar is full, and lets a cut text grow beyond them where it has room.
        WidthRange width{0, QWIDGETSIZE_MAX};
        PageButtonWidth(company, languagePos, MainPage(i), &width);
        button->SetWidthRange(width.min, width.max);
    }
}

// The page buttons stand in the order of the brand's flow list. Hidden widgets take no room in the
// right row, so a brand without the protocol box needs no layout of its own.
void ToolBarFrame::InitLayout()
{
    const int company = CurrentCompanyId();
    topLayout_ = new QHBoxLayout;
    topLayout_->setContentsMargins(0, 10, 0, 0);
    flow_ = new FlowLayout(0, 10, 10);
    // The buttons keep one row, however many the brand shows in whatever language.
    flow_->SetOneRow(true);
    // A button outside the brand's flow stays out of every layout and hidden.
    for (MainPage b : ToolBarButtonsFor(company).flow)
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
    // With factors 1 and 0 the page buttons get all the width that the right row does not need.
    topLayout_->addLayout(flow_, 1);
    topLayout_->addLayout(rightRow_, 0);
    setLayout(topLayout_);
}

// Page requests hang on clicked, which comes from a click and not from setChecked. The main window
// can therefore mark a button without causing a second request.
void ToolBarFrame::InitConnections()
{
    for (const PageDescription& d : pages_) {
        const int page = d.page;
        connect(Button(page), &QPushButton::clicked, this, [this, page] { emit PageRequested(page, true); });
    }
    for (int i = 0; i < kHoverChoiceCount; ++i) {
        void (HoverButton::*choice)() = i == 0   ? &HoverButton::ClickHoverFirstRequest
                                        : i == 1 ? &HoverButton::ClickHoverSecondRequest
                                                 : &HoverButton::ClickHoverThirdRequest;
        // The page is looked up when the signal comes. A choice that no row of the table claims
        // does nothing.
        connect(hover_, choice, this, [this, i] {
            if (const PageDescription* d = HoverChoice(i))
                emit PageRequested(d->page, true);
        });
    }

    connect(filterCombo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ToolBarFrame::FilterIndexChangedRequest);
    connect(filterEdit_, &QLineEdit::textChanged, this, &ToolBarFrame::FilterTextChangedRequest);
    // The main window hears of the new protocol before the filter list is rebuilt.
    connect(protocolCombo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ToolBarFrame::ProtocolIndexChangedRequest);
    connect(protocolCombo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ToolBarFrame::FilterItemChangedRequest);

    connect(hover_, &HoverButton::clicked, this, &ToolBarFrame::ShowExtraButton);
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

// Sets all texts again and refills both boxes while keeping their selection. It serves the first
// filling, when the boxes are still empty, and every later language or protocol event.
void ToolBarFrame::Retranslate()
{
    const BrandProfile::ToolBar& brand = CurrentBrand().toolBar;
    ZQAppSetting::GetInstance()->AddListener(this);

    const auto face = [&](PageTabButton* button, const PageButtonFace& f) {
        // A brand's own text is used only if the brand asks for it and the page has one; a
        // negative ownText means that there is none.
        const bool own = brand.ownPageButtonTexts && f.ownText >= 0;
        button->SetFullText(LangString(own ? f.ownText : f.text), LangString(own ? f.ownToolTip : f.toolTip));
        if (brand.boldPageButtons && f.bold)
            button->setStyleSheet(QStringLiteral("QPushButton{ font: bold;}"));
    };
    for (const PageDescription& d : pages_)
        face(Button(d.page), d.button);
    face(hover_, kHoverFace);
    // The pop-up's choices carry the texts of the pages they offer, plain.
    for (int i = 0; i < kHoverChoiceCount; ++i) {
        if (const PageDescription* d = HoverChoice(i))
            hover_->Popup()->Choice(i)->SetFullText(LangString(d->button.text), LangString(d->button.text));
    }

    filterLabel_->setText(LangString(TextId::Filter));
    if (brand.filterLabelColour.IsValid())
        filterLabel_->setStyleSheet(QStringLiteral("color:%1;").arg(StyleColour(brand.filterLabelColour)));

    // An index of -1 means that the box was empty, as on the first run. Later runs block the
    // signals, so that clearing and refilling does not look like a new choice by the user.
    int index = filterCombo_->currentIndex();
    bool blocked = index != -1;
    if (blocked)
        filterCombo_->blockSignals(true);
    const PageDescription* shown = nullptr;
    for (const PageDescription& d : pages_)
        if (Button(d.page)->isChecked())
            shown = &d;
    // A page with the stream list must get that list again, since the plain one would change the
    // meaning of the kept index.
    if (shown && shown->filterItems == PageFilterItems::Stream)
        FillFilterCombo(PageFilterItems::Stream);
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
    // On the first run the signals stay on: the first item added moves the index from -1 to 0, and
    // that rebuilds the filter list for protocol 0. On a later run with index 1, the filter list
    // was already built for 1 above, and blocking keeps this refill from building it again.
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

// Fills the box with the plain list for the current protocol. It is also the slot for a change of
// protocol, where the filter signals are not blocked, so receivers can see the index pass through
// -1 before it settles.
void ToolBarFrame::FilterItemChangedRequest()
{
    filterCombo_->clear();
    for (const auto& item : FilterItemsFor(CurrentCompanyId(), protocolCombo_->currentIndex(), false))
        filterCombo_->addItem(LangString(item.first), item.second);
}

// Gives a page the filter list its row asks for. Kept leaves the list and the selection untouched,
// while the other two start the list again.
void ToolBarFrame::FillFilterCombo(PageFilterItems items)
{
    if (items == PageFilterItems::Kept)
        return;
    if (items == PageFilterItems::Plain) {
        FilterItemChangedRequest();
        return;
    }
    filterCombo_->clear();
    for (const auto& item : FilterItemsFor(CurrentCompanyId(), protocolCombo_->currentIndex(), true))
        filterCombo_->addItem(LangString(item.first), item.second);
}

// One of two independent locks. Passing true does not free the controls while a Hold is still
// alive.
void ToolBarFrame::SetButtonsEnabled(bool enabled)
{
    buttonsEnabled_ = enabled;
    ApplyButtonsEnabled();
}

// Locks the controls until the last copy of the returned pointer is gone. With two runs holding,
// holds_ is 2; the end of the first leaves 1 and the controls stay locked, and the end of the
// second frees them.
std::shared_ptr<void> ToolBarFrame::Hold()
{
    ++holds_;
    ApplyButtonsEnabled();
    struct Token {};
    // A token may outlive the bar. The guarded pointer turns null when the bar is destroyed, and
    // it is tested only on the application's thread, where the bar lives.
    QPointer<ToolBarFrame> bar(this);
    return std::shared_ptr<void>(new Token, [bar](void* token) {
        delete static_cast<Token*>(token);
        QObject* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread()) {
            if (bar)
                bar->LetGo();
            return;
        }
        // The last operation of a run may end on a worker thread: the call goes through the
        // hand-over the thread checker sees, as every call from a worker does.
        if (app)
            QueueCall(app, [bar] {
                if (bar)
                    bar->LetGo();
            }, Qt::QueuedConnection);
    });
}

void ToolBarFrame::LetGo()
{
    if (holds_ > 0)
        --holds_;
    ApplyButtonsEnabled();
}

// The only place that turns both locks into the state of the controls, so every change of
// buttonsEnabled_ or holds_ must be followed by it. The auto-refresh box is left out and stays
// usable during a run.
void ToolBarFrame::ApplyButtonsEnabled()
{
    const bool enabled = buttonsEnabled_ && holds_ == 0;
    for (QPushButton* button : buttons_)
        button->setEnabled(enabled);
    hover_->setEnabled(enabled);
    filterEdit_->setEnabled(enabled);
    filterCombo_->setEnabled(enabled);
    protocolCombo_->setEnabled(enabled);
}

// Also true when the whole bar has been disabled from outside, which neither lock records.
bool ToolBarFrame::IsRunInProgress() const
{
    return !buttonsEnabled_ || holds_ > 0 || !isEnabled();
}

void ToolBarFrame::ShowProtocolButtons(bool show)
{
    const int company = CurrentCompanyId();
    const ProtocolButtonRule& rule = ProtocolButtonsFor(company);
    const ToolBarButtonSet& set = ToolBarButtonsFor(company);
    for (MainPage b : rule.follow) {
        // Only buttons that stand in the brand's flow come back: any other one would sit
        // outside every layout.
        const bool inFlow = Contains(set.flow, b) && !Contains(set.hiddenInFlow, b);
        Button(b)->setVisible(show && inFlow);
    }
    // Comes last, so a button named in both lists ends up hidden.
    for (MainPage b : rule.hidden)
        Button(b)->hide();
}

// Marks a page as current without requesting it. For a page on the pop-up the hover button is
// checked, and its choice is set from the page's row.
void ToolBarFrame::CheckPageButton(int page, bool onHover)
{
    if (!onHover) {
        if (PageTabButton* button = Button(page))
            button->setChecked(true);
        return;
    }
    hover_->setChecked(true);
    if (const PageDescription* d = Describe(page))
        hover_->SelectChoice(d->hoverChoice);
}

bool ToolBarFrame::IsOnvifProtocolSelected() const
{
    // Index 1 is ONVIF because Retranslate adds it second. isHidden asks whether the box itself
    // was hidden, so the answer is right even before the window is shown; a brand without the box
    // gets false.
    return !protocolCombo_->isHidden() && protocolCombo_->currentIndex() == 1;
}

bool ToolBarFrame::IsPageChecked(int button) const
{
    const QPushButton* b = Button(button);
    return b && !b->isHidden() && b->isChecked();
}

// A checked button that is hidden does not count. The result is -1 when nothing visible is
// checked.
int ToolBarFrame::CheckedButton() const
{
    for (int i = 0; i <= PageCount; ++i) {
        if (IsPageChecked(i))
            return i;
    }
    return -1;
}

int ToolBarFrame::HoverPage() const
{
    const PageDescription* d = HoverChoice(hover_->CurrentHoverIndex());
    return d ? d->page : -1;
}

// Turns the hover button into the page chosen on its pop-up, so callers get a real page, or -1
// when there is no choice.
int ToolBarFrame::CheckedPage() const
{
    const int button = CheckedButton();
    return button == kHoverButton ? HoverPage() : button;
}

int ToolBarFrame::GetFilterType() const
{
    // Filter types count from 1: the first item gives 1 and an empty box gives 0. RemapFilterType
    // then adjusts the number for the checked page and the brand.
    const int t = filterCombo_->currentIndex() + 1;
    const int checked = CheckedButton();
    if (checked < 0)
        return t;
    return RemapFilterType(MainPage(checked), CurrentCompanyId(), t);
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

// Runs for clicks in the group only, not for changes made with setChecked. A click on the hover
// button leaves lastChecked_ alone, because no page has been chosen yet; CheckHoverBtnClicked
// settles that.
void ToolBarFrame::CheckCurrentButton(QAbstractButton* btn)
{
    // The protocol entry and the search's "page current" flag follow the page that shows the
    // protocol box.
    bool protocolPage = false;
    for (const PageDescription& d : pages_)
        if (d.protocolBox && btn == Button(d.page))
            protocolPage = true;
    if (CurrentBrand().titleBar.protocolEntryOffSearchPage)
        emit HideProtocolBtn(!protocolPage);
    ZQAppSetting::GetInstance()->searchPageCurrent = protocolPage;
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
        // The old button must be checked first. An exclusive group does not let its checked button
        // be unchecked, so clearing the hover button on its own would have no effect.
        lastChecked_->setChecked(true);
        hover_->setChecked(false);
    }
}

// A click opens the pop-up in the same way as the pointer coming over the button. The event passed
// is null, so HoverButton::enterEvent must not read it.
void ToolBarFrame::ShowExtraButton()
{
    if (hover_ && hover_->isChecked())
        hover_->enterEvent(nullptr);
}

void ToolBarFrame::OnAutoRefresh(bool)
{
    if (!autoRefreshBox_)
        return;
    // The box has already changed when clicked arrives, so its state is the new one and the slot's
    // argument is not needed.
    if (autoRefreshBox_->isChecked())
        ZQAppSetting::GetInstance()->StartTimer();
    else
        ZQAppSetting::GetInstance()->StopTimer();
}
