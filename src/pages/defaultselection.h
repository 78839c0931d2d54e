#pragma once
// The choice of what a factory reset restores, asked for one run of the reset page: the
// setting groups of the native protocol (mode 0), the items of the HTTP interface (mode 1)
// or a factory-default type (mode 2), with the two network refinements in modes 0 and 1.
// The dialog talks to no device. The caller runs it (exec) and reads the choices when
// Confirmed() is true; cancelling and closing the window leave it false.
//
// It keeps the window system's normal frame (without the context-help button) rather than
// the program's own title bar; it is still one of the program's dialogs (a BaseDialog), so
// tests answer it through the dialog hook like every other dialog.

#include "device/deviceinfo.h"
#include "widgets/basedialog.h"

#include <QPalette>

struct BrandProfile;
class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

// The HTTP group's choices.
struct HttpResetChoice {
    bool channel = false;
    bool record = false;
    bool alarm = false;
    bool network = false;
    bool device = false;
    bool system = false;
    bool ai = false;
    bool event = false;
    bool exceptNetwork = false;
    bool allNetwork = false;
    // Any item chosen, the all-network choice included (except-network alone is none).
    bool Any() const { return channel || record || alarm || network || device || system || ai || event || allNetwork; }
};

// The dialog's form.
class Ui_DefaultSelection {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* m_lTip = nullptr;
    QHBoxLayout* groupRow = nullptr;
    QFrame* m_httpFrame = nullptr;
    QVBoxLayout* httpLayout = nullptr;
    QCheckBox* m_cHttpAll = nullptr;
    QCheckBox* m_cHttpChannel = nullptr;
    QCheckBox* m_cHttpRecord = nullptr;
    QCheckBox* m_cHttpEvent = nullptr;
    QCheckBox* m_cHttpAlarm = nullptr;
    QCheckBox* m_cHttpAI = nullptr;
    QCheckBox* m_cHttpNetwork = nullptr;
    QCheckBox* m_cHttpDevice = nullptr;
    QCheckBox* m_cHttpSystem = nullptr;
    QFrame* m_mediaFrame = nullptr;
    QVBoxLayout* mediaLayout = nullptr;
    QCheckBox* m_cAll = nullptr;
    QCheckBox* m_cAdvanced = nullptr;
    QCheckBox* m_cAlarm = nullptr;
    QCheckBox* m_cDevice = nullptr;
    QCheckBox* m_cDisplay = nullptr;
    QCheckBox* m_cIntelligent = nullptr;
    QCheckBox* m_cNetwork = nullptr;
    QCheckBox* m_cPairing = nullptr;
    QCheckBox* m_cRecord = nullptr;
    QCheckBox* m_cSystem = nullptr;
    QRadioButton* m_rExceptNetwork = nullptr;
    QRadioButton* m_rAll = nullptr;
    QFrame* horizontalFrame_2 = nullptr;
    QHBoxLayout* cloudLayout = nullptr;
    QComboBox* m_pComCloudType = nullptr;
    QHBoxLayout* buttonRow = nullptr;
    QPushButton* m_bConfirm = nullptr;
    QPushButton* m_bCancel = nullptr;

    void setupUi(QWidget* form);
};

class DefaultSelection : public BaseDialog {
    Q_OBJECT
public:
    enum Mode { ModeGroups = 0, ModeItems = 1, ModeFactoryType = 2 };

    DefaultSelection(QWidget* parent, int mode, const BrandProfile& brand);
    ~DefaultSelection() override;

    int DialogMode() const { return mode_; }
    bool Confirmed() const { return confirmed_; }
    // The media group's eleven flags (mode 0).
    const ResetGroupChoice& MediaChoice() const { return media_; }
    // The HTTP group's flags (mode 1).
    const HttpResetChoice& HttpChoice() const { return http_; }
    // The factory-type entry (mode 2): 0 the not-activated state, 1 the defaults, 2 the
    // factory defaults.
    int FactoryTypeIndex() const { return factoryType_; }

    const Ui_DefaultSelection& Form() const { return ui; }

public slots:
    void OnClickConfirm();
    void OnClickExcept();
    void OnClickAll();
    void OnClickNetwork();
    void OnClickHttpNetwork();
    void OnClickCancel();
    void OnClickMediaSelectAll();
    void OnClickHttpSelectAll();

private:
    void Retranslate();
    void SetupMode();
    void ShowHttpGroup(bool show);
    void ShowMediaGroup(bool show);
    void ShowCloudType(bool show);
    // The radios follow a network box: shown and both cleared while it is checked, cleared
    // and hidden while it is not.
    void FollowNetworkBox(const QCheckBox* box);
    void ClearRadios();
    // Sets the brand's style on a widget of the dialog, with the text colour that reads on
    // the ground it gives (the palette's `role` once the style is applied).
    static void SetGroundWithReadableText(QWidget* widget, const QString& style, QPalette::ColorRole role);

    Ui_DefaultSelection ui;
    int mode_;
    const BrandProfile& brand_;
    bool confirmed_ = false;
    ResetGroupChoice media_;
    HttpResetChoice http_;
    int factoryType_ = 0;
};
