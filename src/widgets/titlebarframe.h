/*
 * Declares a title bar whose parts are chosen once, at construction, by the mode and the brand.
 * The accessors give null for a part this bar lacks, so callers must test them. Requests leave as
 * signals, while menu picks enter through the public slots, which tests can call directly with an
 * action from the lists.
 */
#pragma once
// The custom title bar of the frameless windows. In main-window mode: brand logos, the
// menu (language, protocol, About and, for one brand, settings), minimise, optional
// restore and maximise, and close. In dialog mode: the dialog title and close.

#include <QFrame>
#include <QList>
#include <QPoint>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

// The bar is registered with the settings from its constructor to its destructor, and it repeats
// its texts when they report a change. The mode cannot be changed later.
class TitleBarFrame : public QFrame {
    Q_OBJECT
public:
    TitleBarFrame(QWidget* parent, bool main);
    ~TitleBarFrame() override;

    void SetTitle(const QString& text);
    void SetProtocolActionVisible(bool visible);
    void SetLogo(int languagePos);
    void Retranslate();

    // For tests and the main window.
    QToolButton* MenuButton() const { return menuButton_; }
    QToolButton* MinButton() const { return minButton_; }
    QToolButton* RestoreButton() const { return restoreButton_; }
    QToolButton* MaxButton() const { return maxButton_; }
    QToolButton* CloseButton() const { return closeButton_; }
    QLabel* TitleLabel() const { return titleLabel_; }
    QLabel* LogoLabel() const { return logoLabel_; }
    QLabel* SecondLogoLabel() const { return secondLogoLabel_; }
    QLabel* UpperLogoLabel() const { return upperLogoLabel_; }
    QMenu* MainMenu() const { return mainMenu_; }
    QAction* ProtocolEntry() const { return protocolEntry_; }
    QAction* LanguageEntry() const { return languageEntry_; }
    QAction* SettingsEntry() const { return settingsEntry_; }
    // The actions in these lists are deleted and made again on each Retranslate, so a caller
    // should fetch them anew rather than keep the pointers.
    const QList<QAction*>& LanguageActions() const { return languageActions_; }
    const QList<QAction*>& ProtocolActions() const { return protocolActions_; }
    // The path of the image the first logo label shows.
    QString LogoPath() const { return logoPath_; }

signals:
    void CloseRequest(int code);
    void MinReqest();
    void Restore();
    // The one signal here that the bar also listens to: emitting it swaps the restore and maximise
    // buttons.
    void RestoreOrMax();
    // Carries the wanted screen position of the bar's top left corner, not a distance moved.
    void TitleMoveRequest(QPoint p);

public slots:
    void OnBtnInfo();
    void OnBtnClose();
    void OnRestore();
    void ChangeLanguage(QAction* action);
    void ShowAboutWindow();
    void ChangeProtocol(QAction* action);
    void ShowSearchMenuWindow();
    void ChangeSearchMenu(QAction* action);
    void ShowSettingsWindow();

protected:
    void customEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void InitUi();
    void InitLayout();
    void InitConnections();
    void BuildLanguageActions();
    void BuildProtocolActions();
    void BuildSearchActions();
    void RebuildMainMenu();
    QLabel* MakeLogo(const QString& path);
    void PlaceTitleLabel();

    QLabel* upperLogoLabel_ = nullptr;
    QLabel* logoLabel_ = nullptr;
    QLabel* secondLogoLabel_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QToolButton* languageButton_ = nullptr;
    QToolButton* minButton_ = nullptr;
    QToolButton* restoreButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QToolButton* maxButton_ = nullptr;
    QToolButton* searchButton_ = nullptr;
    bool main_ = false;
    bool dragging_ = false;
    bool logoFlag_ = true;
    // True while restore is the visible one of the pair, once the constructor has finished.
    bool restoreShown_ = false;
    // Where the left button went down, in the bar's coordinates; it counts only while dragging_ is
    // true.
    QPoint pressPos_;
    QMenu* mainMenu_ = nullptr;
    QMenu* languageMenu_ = nullptr;
    QMenu* protocolMenu_ = nullptr;
    QMenu* searchMenu_ = nullptr;
    QAction* languageEntry_ = nullptr;
    QAction* aboutEntry_ = nullptr;
    QAction* protocolEntry_ = nullptr;
    QAction* settingsEntry_ = nullptr;
    QList<QAction*> languageActions_;
    QList<QAction*> protocolActions_;
    // The place of an action in each of these three lists is the number handed to the settings, so
    // the order must match the menus.
    QList<QAction*> searchActions_;
    QString logoPath_;
    // The topmost row: the one with the upper logo if there is one, otherwise the row with the
    // buttons.
    QHBoxLayout* firstRow_ = nullptr;
};
