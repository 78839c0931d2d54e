/*
 * Builds the strip at the top of a frameless window and passes on what the user does there, to the
 * settings or as signals. The constructor creates the widgets the brand asks for, lays them out,
 * connects them and then sets the texts; each step needs the one before. Which parts exist depends
 * on main_ and the brand, so a null member pointer means that this bar lacks the part. Menu picks
 * go to the ZQAppSetting singleton, and its language and protocol events lead back to Retranslate,
 * which replaces the menu actions. Moving and closing the window is left to the receivers of the
 * signals.
 */
#include "widgets/titlebarframe.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/brandtables.h"
#include "core/languagetable.h"
#include "core/shelltables.h"
#include "core/textids.h"
#include "widgets/appfont.h"
#include "widgets/basedialog.h"
#include "widgets/layoutdirection.h"
#include "widgets/qtcatalogue.h"
#include "widgets/textroom.h"
#include "widgets/zqmessagebox.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kLogo = QStringLiteral(":/icons/Resource/logo.png");
const QString kLogoSub = QStringLiteral(":/icons/Resource/logo_sub.png");
// The language files hold no text for their own absence; the file name says which is gone.
const QString kMissingLanguageText = QStringLiteral("The language file %1 is missing or cannot be read.");

const BrandProfile::TitleBar& Brand() { return CurrentBrand().titleBar; }

// The parent owns the button. Style sheets can select it by the object name, so a changed name
// loses the rules written for the old one. Without fixedSize the button takes its size from its
// content, which the buttons that carry a text need.
QToolButton* MakeButton(QWidget* parent, const char* name, bool fixedSize)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    if (fixedSize)
        button->setFixedSize(17, 16);
    return button;
}
} // namespace

TitleBarFrame::TitleBarFrame(QWidget* parent, bool main) : QFrame(parent), main_(main)
{
    // Has to be settled before InitUi, which reads logoFlag_ to decide whether the first logo is
    // made.
    if (main_ && Brand().languageAndSearchButtons)
        logoFlag_ = false;
    setObjectName(QStringLiteral("TitleBarFrame"));
    setMouseTracking(true);
    InitUi();
    InitLayout();
    InitConnections();
    Retranslate();
    // Brings the two buttons and the flag into step, so that just one of the pair shows. With
    // menuRestoreButtons InitUi leaves restoreShown_ true, so restore is hidden, maximise shows
    // and the flag turns false. With languageAndSearchButtons it starts false, so restore shows
    // and the flag turns true. From here on the flag tells whether restore is the visible one.
    if (restoreButton_ && maxButton_) {
        restoreButton_->setVisible(!restoreShown_);
        maxButton_->setVisible(restoreShown_);
        restoreShown_ = !restoreShown_;
    }
}

// Undoes the AddListener call in Retranslate, so that the settings keep no pointer to a destroyed
// bar.
TitleBarFrame::~TitleBarFrame()
{
    ZQAppSetting::GetInstance()->RemoveListener(this);
}

// The label is fixed to the pixmap's own size, so the layout cannot stretch the logo; a picture
// that fails to load gives an empty label of size 0 by 0. Mouse tracking is switched on here too
// because a child widget does not take it over from the bar.
QLabel* TitleBarFrame::MakeLogo(const QString& path)
{
    auto* label = new QLabel(this);
    const QPixmap pixmap(path);
    label->setPixmap(pixmap);
    label->setScaledContents(true);
    label->setFixedSize(pixmap.size());
    label->setMouseTracking(true);
    return label;
}

// Creates the widgets and menus, but puts none of the widgets in a layout and connects nothing.
// What a brand does not have stays null, and the later steps test for that. The close button is
// made for both modes.
void TitleBarFrame::InitUi()
{
    const BrandProfile::TitleBar& brand = Brand();
    if (main_) {
        if (logoFlag_)
            logoLabel_ = MakeLogo(kLogo);
        if (brand.upperLogo)
            upperLogoLabel_ = MakeLogo(kLogoSub);
        if (brand.secondLogo)
            secondLogoLabel_ = MakeLogo(kLogoSub);

        // The brand flag picks one of two designs: separate buttons for About, language and
        // search, or one menu button that holds all entries. The menu button changes its object
        // name and its sizing with the design.
        const bool twoButtons = brand.languageAndSearchButtons;
        menuButton_ = MakeButton(this, twoButtons ? "aboutbtn" : "aboutbutton", !twoButtons);
        minButton_ = MakeButton(this, "minbutton", true);
        if (twoButtons) {
            restoreButton_ = MakeButton(this, "restorebutton", true);
            languageButton_ = MakeButton(this, "languagebutton", false);
            maxButton_ = MakeButton(this, "maxbutton", true);
            searchButton_ = MakeButton(this, "searchbutton", false);
            // With DelayedPopup a plain click emits clicked instead of opening the menu at once.
            // The slots connected to clicked then open it with showMenu and can go on working
            // after it closes.
            languageButton_->setPopupMode(QToolButton::DelayedPopup);
            searchButton_->setPopupMode(QToolButton::DelayedPopup);
        } else if (brand.menuRestoreButtons) {
            restoreButton_ = MakeButton(this, "restorebutton", true);
            maxButton_ = MakeButton(this, "maxbutton", true);
        }

        mainMenu_ = new QMenu(this);
        if (brand.languageMenu)
            languageEntry_ = new QAction(mainMenu_);
        aboutEntry_ = new QAction(mainMenu_);
        protocolEntry_ = new QAction(mainMenu_);
        // The entry starts hidden for such a brand and shows once SetProtocolActionVisible(true)
        // is called.
        if (brand.protocolEntryOffSearchPage)
            protocolEntry_->setVisible(false);
        // Made even when there is no language entry, since the design with separate buttons hangs
        // this menu on the language button instead.
        languageMenu_ = new QMenu(this);
        if (languageEntry_)
            languageEntry_->setMenu(languageMenu_);
        if (brand.searchMenu) {
            searchMenu_ = new QMenu(this);
            // The search menu must exist before this call, because BuildSearchActions uses it
            // without a test.
            BuildSearchActions();
        }
        BuildLanguageActions();

        protocolMenu_ = new QMenu(this);
        protocolEntry_->setMenu(protocolMenu_);
        BuildProtocolActions();
        mainMenu_->addAction(protocolEntry_);

        if (twoButtons) {
            languageButton_->setMenu(languageMenu_);
            if (searchMenu_)
                searchButton_->setMenu(searchMenu_);
            restoreButton_->hide();
        } else {
            if (languageEntry_)
                mainMenu_->addAction(languageEntry_);
            if (brand.settingsEntry) {
                settingsEntry_ = new QAction(mainMenu_);
                mainMenu_->addAction(settingsEntry_);
            }
            mainMenu_->addAction(aboutEntry_);
            mainMenu_->setTitle(LangString(TextId::Language));
            menuButton_->setMenu(mainMenu_);
            if (brand.menuRestoreButtons)
                maxButton_->hide();
            // Start value for the switch at the end of the constructor, which then hides restore
            // and shows maximise. It has no effect when the two buttons do not exist, as both
            // places that read it test the buttons first.
            restoreShown_ = true;
        }
    } else {
        titleLabel_ = new QLabel(this);
        titleLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        titleLabel_->setContentsMargins(10, 0, 10, 0);
    }
    closeButton_ = MakeButton(this, "closebutton", true);
    closeButton_->setStyleSheet(QStringLiteral("color:black;"));
}

// Puts the widgets from InitUi into one row, or two when there is an upper logo. The order of the
// calls is the order on screen, so the brand flags for the stretches only work at the places where
// they stand.
void TitleBarFrame::InitLayout()
{
    const BrandProfile::TitleBar& brand = Brand();
    QHBoxLayout* upperRow = nullptr;
    if (upperLogoLabel_) {
        upperRow = new QHBoxLayout;
        upperRow->setContentsMargins(20, 20, 10, 0);
        upperRow->addWidget(upperLogoLabel_);
        upperRow->addStretch(1);
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 10, 0);
    if (main_) {
        if (logoLabel_)
            row->addWidget(logoLabel_);
        if (brand.stretchAfterLogo)
            row->addStretch(1);
        // Stretches share the spare width by their factors. Together with the stretch of 1 above,
        // this one takes 50 of 51 parts.
        if (brand.wideStretch)
            row->addStretch(50);
        if (brand.centredSecondLogo)
            row->addStretch(1);
        if (secondLogoLabel_)
            row->addWidget(secondLogoLabel_);
        // This stretch and the one added before the logo are equal. If they are the only ones and
        // 300 pixels are spare, the logo gets 150 on each side. The fixed 100 then keeps the
        // buttons away from it.
        if (brand.centredSecondLogo) {
            row->addStretch(1);
            row->addSpacing(100);
            row->setSpacing(20);
        }
        if (brand.stretchBeforeButtons)
            row->addStretch(1);
        if (brand.languageAndSearchButtons) {
            row->addWidget(languageButton_);
            row->addWidget(searchButton_);
        }
        row->addWidget(menuButton_);
        row->addWidget(minButton_);
        if (restoreButton_)
            row->addWidget(restoreButton_);
        if (maxButton_)
            row->addWidget(maxButton_);
        row->addWidget(closeButton_);
    } else {
        // The title label stays outside the layout, at the bar's leading edge (PlaceTitleLabel).
        row->addStretch(1);
        row->addWidget(closeButton_);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (upperRow)
        layout->addLayout(upperRow);
    layout->addLayout(row);
    // SetLogo looks for the logo at the head of this row and PlaceTitleLabel reads its right
    // margin. It is set after the close button exists, so a non-null firstRow_ also tells
    // PlaceTitleLabel that the button is there.
    firstRow_ = upperRow ? upperRow : row;
    // Has to come after firstRow_ is set and filled, as SetLogo does nothing without it.
    SetLogo(ZQAppSetting::GetInstance()->curLanguagePos);
}

// Runs once. The menus are connected rather than their actions, so the actions can be replaced
// without new connections; RebuildMainMenu, which replaces the menus themselves, has to connect
// again.
void TitleBarFrame::InitConnections()
{
    if (main_) {
        for (QToolButton* button : {restoreButton_, maxButton_}) {
            if (!button)
                continue;
            // Slots run in the order they were connected: the buttons change places first, and
            // then Restore tells the outside.
            connect(button, &QToolButton::clicked, this, &TitleBarFrame::OnRestore);
            connect(button, &QToolButton::clicked, this, &TitleBarFrame::Restore);
        }
        // Emitting RestoreOrMax swaps the buttons without emitting Restore. That suits a window
        // state changed by some means other than these buttons.
        connect(this, &TitleBarFrame::RestoreOrMax, this, &TitleBarFrame::OnRestore);
        if (Brand().languageAndSearchButtons) {
            // In this design the menu button opens the About window directly, and OnBtnInfo
            // belongs to the language button. In the other design OnBtnInfo opens the main menu.
            connect(menuButton_, &QToolButton::clicked, this, &TitleBarFrame::ShowAboutWindow);
            connect(searchButton_, &QToolButton::clicked, this, &TitleBarFrame::ShowSearchMenuWindow);
        } else {
            connect(menuButton_, &QToolButton::clicked, this, &TitleBarFrame::OnBtnInfo);
        }
        if (languageButton_)
            connect(languageButton_, &QToolButton::clicked, this, &TitleBarFrame::OnBtnInfo);
        connect(aboutEntry_, &QAction::triggered, this, &TitleBarFrame::ShowAboutWindow);
        connect(minButton_, &QToolButton::clicked, this, &TitleBarFrame::MinReqest);
        connect(languageMenu_, &QMenu::triggered, this, &TitleBarFrame::ChangeLanguage);
        connect(protocolMenu_, &QMenu::triggered, this, &TitleBarFrame::ChangeProtocol);
        if (searchMenu_)
            connect(searchMenu_, &QMenu::triggered, this, &TitleBarFrame::ChangeSearchMenu);
        if (settingsEntry_)
            connect(settingsEntry_, &QAction::triggered, this, &TitleBarFrame::ShowSettingsWindow);
    }
    connect(closeButton_, &QToolButton::clicked, this, &TitleBarFrame::OnBtnClose);
}

// Throws the old actions away and makes one for each entry of languageList, in that order.
// ChangeLanguage relies on the order, as it takes an action's place in languageActions_ as the
// language position. Pointers to earlier actions are invalid afterwards.
void TitleBarFrame::BuildLanguageActions()
{
    for (QAction* action : languageActions_) {
        languageMenu_->removeAction(action);
        delete action;
    }
    languageActions_.clear();
    const ZQAppSetting* setting = ZQAppSetting::GetInstance();
    for (int i = 0; i < int(setting->languageList.size()); ++i) {
        // The position in the menu and the index of the file are two different numbers. With a
        // languageList of {0, 4}, the second action has i = 1 and fileIndex = 4, so its name comes
        // from languageNameIds[4], while its tick depends on i.
        const int fileIndex = setting->languageList[i];
        // A brand language that "config.xml" does not list is named by its file name.
        const int nameId = fileIndex >= 0 && fileIndex < int(setting->languageNameIds.size())
                               ? setting->languageNameIds[fileIndex]
                               : LanguageNameTextId(setting->languageSetFiles.value(i));
        auto* action = new QAction(LangString(nameId), languageMenu_);
        action->setCheckable(true);
        action->setChecked(i == setting->curLanguagePos);
        languageMenu_->addAction(action);
        languageActions_.append(action);
    }
}

// Makes one action for each entry of protocolList, in that order, after deleting the old ones.
// Value 0 is named as HTTP and any other value as the private protocol. The tick is found by
// value, while ChangeProtocol works with the place in the list.
void TitleBarFrame::BuildProtocolActions()
{
    for (QAction* action : protocolActions_) {
        protocolMenu_->removeAction(action);
        delete action;
    }
    protocolActions_.clear();
    const ZQAppSetting* setting = ZQAppSetting::GetInstance();
    for (int value : setting->protocolList) {
        auto* action = new QAction(LangString(value == 0 ? TextId::HttpProtocol : TextId::PrivateProtocol), protocolMenu_);
        action->setCheckable(true);
        action->setChecked(value == setting->curProtocol);
        protocolMenu_->addAction(action);
        protocolActions_.append(action);
    }
}

// Needs searchMenu_. Makes exactly two actions, which the fixed indexes at the end rely on. A
// searchMenuPos of 0 ticks the first and any other value ticks the second.
void TitleBarFrame::BuildSearchActions()
{
    for (QAction* action : searchActions_) {
        searchMenu_->removeAction(action);
        delete action;
    }
    searchActions_.clear();
    const bool second = ZQAppSetting::GetInstance()->searchMenuPos != 0;
    for (int id : {305, 306}) {
        auto* action = new QAction(LangString(id), searchMenu_);
        action->setCheckable(true);
        searchMenu_->addAction(action);
        searchActions_.append(action);
    }
    searchActions_[0]->setChecked(!second);
    searchActions_[1]->setChecked(second);
}

// Reads each text again in the current language. It is the last step of construction and also the
// answer to a language or protocol event, so it must work on a finished bar with whatever parts
// the brand has.
void TitleBarFrame::Retranslate()
{
    ZQAppSetting::GetInstance()->AddListener(this);
    if (minButton_)
        minButton_->setToolTip(LangString(TextId::Minimize));
    closeButton_->setToolTip(LangString(TextId::Close));
    if (!main_)
        return;
    protocolEntry_->setText(LangString(TextId::Protocol));
    // The buttons used here without a test are all made by InitUi under this same flag.
    if (Brand().languageAndSearchButtons) {
        maxButton_->setToolTip(LangString(TextId::Maximize));
        restoreButton_->setToolTip(LangString(TextId::Restore));
        searchButton_->setText(LangString(TextId::Search));
        menuButton_->setText(LangString(TextId::About));
        languageButton_->setText(LangString(TextId::Language));
    } else {
        if (languageEntry_)
            languageEntry_->setText(LangString(TextId::Language));
        aboutEntry_->setText(LangString(TextId::About));
        if (settingsEntry_)
            settingsEntry_->setText(LangString(TextId::Settings));
        mainMenu_->setTitle(LangString(TextId::Language));
    }
    // The ticks follow the settings here as well as the names, so this is also how a protocol
    // changed elsewhere reaches the menu.
    BuildLanguageActions();
    BuildProtocolActions();
    if (searchMenu_)
        BuildSearchActions();
}

// Works in dialog mode only; a main bar has no title label and ignores the call. The text and the
// minimum width are set before the label is placed, because its width is worked out from both.
void TitleBarFrame::SetTitle(const QString& text)
{
    if (!titleLabel_)
        return;
    titleLabel_->setText(text);
    const int minWidth = CurrentBrand().dialogs.titleMinWidth;
    if (minWidth > 0)
        titleLabel_->setMinimumWidth(minWidth);
    PlaceTitleLabel();
}

void TitleBarFrame::PlaceTitleLabel()
{
    if (!titleLabel_ || !firstRow_)
        return;
    // The title takes the bar's leading edge, the right one in a right-to-left layout, whose
    // row puts the close button on the left; and the bar is never narrower than the title and
    // the button beside it, so that the button covers no letter of a long title.
    const int width = qMax(titleLabel_->minimumWidth(), titleLabel_->sizeHint().width());
    const int buttonRoom = closeButton_->width() + firstRow_->contentsMargins().right();
    // With the 17 pixel close button and a right margin of 10, a title 200 wide makes the bar at
    // least 227 wide.
    setMinimumWidth(width + buttonRoom);
    // In a bar 300 wide, that title starts at x = 100 in a right-to-left layout and at 0
    // otherwise.
    const int x = isRightToLeft() ? this->width() - width : 0;
    titleLabel_->setGeometry(x, 0, width, height());
}

// The label is outside the layout, so nothing else moves it when the bar changes size. Raising the
// minimum width in PlaceTitleLabel can cause another resize, but the second pass sets the same
// minimum and it ends there.
void TitleBarFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    PlaceTitleLabel();
}

// A new font or style changes the width the title needs, and a new direction changes its side.
// Such events can come without a resize, so the label is placed again here.
void TitleBarFrame::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    switch (event->type()) {
    case QEvent::LayoutDirectionChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        PlaceTitleLabel();
        break;
    default:
        break;
    }
}

void TitleBarFrame::SetProtocolActionVisible(bool visible)
{
    if (protocolEntry_)
        protocolEntry_->setVisible(visible);
}

// Changes the label at the head of the first row, which is the upper logo when there is one.
// Position 0 gets the second picture only for a brand with subLogoForFirstLanguage. The size is
// fixed anew because the two pictures may differ.
void TitleBarFrame::SetLogo(int languagePos)
{
    if (!firstRow_ || firstRow_->count() == 0)
        return;
    // In dialog mode the row begins with a stretch, which has no widget, and a main bar without
    // logos may begin with a stretch or a button. The cast gives null in these cases and nothing
    // changes.
    auto* label = qobject_cast<QLabel*>(firstRow_->itemAt(0)->widget());
    if (!label)
        return;
    logoPath_ = Brand().subLogoForFirstLanguage && languagePos == 0 ? kLogoSub : kLogo;
    const QPixmap pixmap(logoPath_);
    label->setPixmap(pixmap);
    label->setFixedSize(pixmap.size());
}

void TitleBarFrame::customEvent(QEvent* event)
{
    if (event->type() == QEvent::Type(EventLanguageChanged) || event->type() == QEvent::Type(EventProtocolChanged))
        Retranslate();
}

// The press point is kept in the bar's own coordinates for the moves that follow. The event is
// ignored so that Qt passes it on to the parent widget.
void TitleBarFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        pressPos_ = event->pos();
    }
    event->ignore();
}

void TitleBarFrame::mouseMoveEvent(QMouseEvent* event)
{
    // The result is where the bar's top left corner should go on the screen. Pressed at (30, 10)
    // and now at (530, 210) on the screen, it asks for (500, 200), so the grabbed point stays
    // under the pointer.
    if (dragging_)
        emit TitleMoveRequest(event->globalPos() - pressPos_);
    event->ignore();
}

void TitleBarFrame::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    event->ignore();
}

void TitleBarFrame::OnBtnClose()
{
    emit CloseRequest(-1);
}

// Only swaps the two buttons and the flag; the window itself is not touched.
void TitleBarFrame::OnRestore()
{
    if (!restoreButton_ || !maxButton_)
        return;
    restoreButton_->setVisible(!restoreShown_);
    maxButton_->setVisible(restoreShown_);
    restoreShown_ = !restoreShown_;
}

void TitleBarFrame::OnBtnInfo()
{
    if (Brand().languageAndSearchButtons) {
        languageButton_->showMenu();
        // showMenu returns only after the menu has closed, and the pick may have changed the
        // language, so both texts are read again.
        languageButton_->setText(LangString(TextId::Language));
        menuButton_->setText(LangString(TextId::About));
        return;
    }
    menuButton_->showMenu();
    // Comes after showMenu has returned, so the menus are not replaced while the user has them
    // open.
    RebuildMainMenu();
}

// Puts fresh protocol and language submenus in place of the old ones but keeps their actions, with
// names and ticks. OnBtnInfo calls it for the single-menu design each time the menu has closed.
void TitleBarFrame::RebuildMainMenu()
{
    mainMenu_->removeAction(aboutEntry_);
    if (languageEntry_)
        mainMenu_->removeAction(languageEntry_);
    mainMenu_->removeAction(protocolEntry_);

    auto* newProtocolMenu = new QMenu(this);
    connect(newProtocolMenu, &QMenu::triggered, this, &TitleBarFrame::ChangeProtocol);
    for (QAction* action : protocolActions_) {
        protocolMenu_->removeAction(action);
        // A menu deletes its child actions when it is deleted. They move to the new menu first, or
        // the action lists would hold dead pointers after the delete below.
        action->setParent(newProtocolMenu);
        newProtocolMenu->addAction(action);
    }
    delete protocolMenu_;
    protocolMenu_ = newProtocolMenu;

    auto* newLanguageMenu = new QMenu(this);
    connect(newLanguageMenu, &QMenu::triggered, this, &TitleBarFrame::ChangeLanguage);
    for (QAction* action : languageActions_) {
        languageMenu_->removeAction(action);
        action->setParent(newLanguageMenu);
        newLanguageMenu->addAction(action);
    }
    delete languageMenu_;
    languageMenu_ = newLanguageMenu;

    protocolEntry_->setMenu(protocolMenu_);
    if (languageEntry_)
        languageEntry_->setMenu(languageMenu_);
    mainMenu_->addAction(protocolEntry_);
    if (languageEntry_)
        mainMenu_->addAction(languageEntry_);
    // This entry was not removed above, but adding an action that is already in the menu moves it
    // to the end. The order is therefore protocol, language, settings, About.
    if (settingsEntry_)
        mainMenu_->addAction(settingsEntry_);
    mainMenu_->addAction(aboutEntry_);
}

// The settings decide whether the change succeeds. Only then do the font, the logo, Qt's own texts
// and the layout direction follow, so that a failed change leaves them all as they were.
void TitleBarFrame::ChangeLanguage(QAction* action)
{
    // The actions are in no exclusive group, so a click toggles just the one clicked. This loop
    // clears the others and ticks the current language again if it was the one picked.
    for (QAction* a : languageActions_)
        a->setChecked(a == action);
    // The position is taken before the setting changes and the rest uses only that number, because
    // Retranslate deletes the actions and makes new ones.
    const int i = languageActions_.indexOf(action);
    if (i < 0)
        return;
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    if (!setting->ChangeLanguage(i)) {
        // The language's file is missing: the current language stays, and so does its tick.
        for (int k = 0; k < languageActions_.size(); ++k)
            languageActions_[k]->setChecked(k == setting->curLanguagePos);
        ShowMessage(this, kMissingLanguageText.arg(setting->LanguageFileAt(i)), ZQMessageBox::ButtonsOk,
                    ZQMessageBox::IconWarning, TextId::Language);
        return;
    }
    // Position 2 is the third language. Every other case sets the normal font again, which also
    // ends the use of this one when the user switches back.
    if (Brand().thirdLanguageMeiryo && i == 2) {
        QFont font;
        font.setFamily(QStringLiteral("Meiryo"));
        QApplication::setFont(font);
    } else {
        QApplication::setFont(AppFont::GetInstance()->Font());
    }
    SetLogo(i);
    ApplyLanguageQtCatalogue();
    ApplyLanguageLayoutDirection();
}

// Keeps a single tick by hand, as for the languages, and passes the settings the action's place in
// the list. An action that is not in the list changes no setting.
void TitleBarFrame::ChangeProtocol(QAction* action)
{
    for (QAction* a : protocolActions_)
        a->setChecked(a == action);
    const int i = protocolActions_.indexOf(action);
    if (i >= 0)
        ZQAppSetting::GetInstance()->ChangeProtocol(i);
}

void TitleBarFrame::ChangeSearchMenu(QAction* action)
{
    for (QAction* a : searchActions_)
        a->setChecked(a == action);
    const int i = searchActions_.indexOf(action);
    if (i >= 0)
        ZQAppSetting::GetInstance()->ChangeSearchMenu(i);
}

// Serves only the design with a search button, since searchButton_ is null in the other. The text
// is set again once the menu has closed.
void TitleBarFrame::ShowSearchMenuWindow()
{
    if (!Brand().languageAndSearchButtons)
        return;
    searchButton_->showMenu();
    searchButton_->setText(LangString(TextId::Search));
}

// Collects the texts in the current language at each call, so the window needs no translation of
// its own. exec blocks until the user closes it.
void TitleBarFrame::ShowAboutWindow()
{
    const int company = CurrentCompanyId();
    const BrandProfile::Dialogs& brand = CurrentBrand().dialogs;
    AboutTexts texts;
    texts.t0 = LangString(TextId::ProgramName);
    texts.t2 = LangString(TextId::Software);
    texts.t3 = LangString(TextId::Version);
    texts.t296 = LangString(TextId::CompanyWebsite);
    texts.version = ZQAppSetting::GetInstance()->version;

    auto* box = new ZQMessageBox(AboutTextFor(company, texts), this, -1, ZQMessageBox::IconLogo);
    box->setStyleSheet(QStringLiteral("border:none;"));
    {
        BaseDialog dialog(box, LangString(brand.aboutTitleTextId), this);
        dialog.setStyleSheet(BaseDialog::ScopedToDialog(brand.aboutBorderStyle));
        dialog.exec();
        // The box goes while the dialog still lives. A deleted child takes itself off its parent's
        // list, so it is freed once even if the dialog has become its parent.
        delete box;
    }
}

// Builds a small form and shows it in a modal dialog. The password changes only through the OK
// button; closing the dialog in another way leaves it alone. The field starts empty.
void TitleBarFrame::ShowSettingsWindow()
{
    auto* container = new QWidget(this);
    container->setMinimumSize(300, 120);
    auto* label = new QLabel(LangString(TextId::DefaultPassword), container);
    auto* edit = new QLineEdit(container);
    edit->setEchoMode(QLineEdit::Password);
    edit->setObjectName(QStringLiteral("SettingsPasswordEdit"));
    auto* ok = new QPushButton(LangString(TextId::OkButton), container);
    ok->setFixedSize(80, 25);
    ok->setStyleSheet(QStringLiteral(".QPushButton{ color: white; }"));
    KeepTextWhole(ok);

    auto* firstRow = new QHBoxLayout;
    firstRow->addWidget(label);
    firstRow->addWidget(edit);
    auto* secondRow = new QHBoxLayout;
    secondRow->addWidget(ok, 132);
    auto* layout = new QVBoxLayout(container);
    layout->addLayout(firstRow);
    layout->addLayout(secondRow);

    {
        BaseDialog dialog(container, LangString(TextId::Settings), this);
        // The lambda uses the dialog by reference and the edit by pointer. Both outlive exec, and
        // with the dialog as context the connection ends with it.
        connect(ok, &QPushButton::released, &dialog, [&dialog, edit] {
            // The settings file keeps the password as Latin-1 text.
            ZQAppSetting::GetInstance()->SetPassword(QString::fromLatin1(edit->text().toLatin1()));
            dialog.close();
        });
        dialog.exec();
        // Deleted before the dialog goes out of scope, as in ShowAboutWindow, so that the form is
        // freed exactly once.
        delete container;
    }
}
