/*
 * Builds one form with the controls for three reset modes and turns them into plain flags when the
 * user confirms. SetupMode shows the part that belongs to the mode and disables and hides the
 * rest. Clicks on a network or select-all box go through FollowNetworkBox, which keeps the two
 * radios in step with the network box. OnClickConfirm copies the current mode's controls into the
 * result members, which hold their defaults until then. A new check box needs an entry in setupUi,
 * Retranslate, its Show list, its select-all list and OnClickConfirm.
 */
#include "pages/defaultselection.h"

#include "batch/formparts.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "widgets/brandcolour.h"
#include "widgets/textroom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

} // namespace

// Creates the controls of all modes at once, without texts; Retranslate fills those in and
// SetupMode picks what is visible. It has to run before either of them, as both use these pointers
// unchecked.
void Ui_DefaultSelection::setupUi(QWidget* form)
{
    form->setObjectName(QStringLiteral("DefaultSelectionForm"));
    form->resize(457, 445);
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(100, 12, 100, 12);

    m_lTip = new QLabel(form);
    m_lTip->setObjectName(QStringLiteral("m_lTip"));
    verticalLayout->addWidget(m_lTip);

    // The row has no parent until addLayout below hands it to verticalLayout. Both group frames
    // sit in it side by side, and since a layout gives hidden widgets no room, the visible one
    // takes the whole row.
    groupRow = new QHBoxLayout;
    groupRow->setSpacing(0);
    m_httpFrame = new QFrame(form);
    m_httpFrame->setObjectName(QStringLiteral("m_httpFrame"));
    httpLayout = new QVBoxLayout(m_httpFrame);
    httpLayout->setContentsMargins(0, 0, 0, 0);
    const formparts::Row http{m_httpFrame, httpLayout};
    m_cHttpAll = formparts::Part<QCheckBox>(http, "m_cHttpAll");
    m_cHttpChannel = formparts::Part<QCheckBox>(http, "m_cHttpChannel");
    m_cHttpRecord = formparts::Part<QCheckBox>(http, "m_cHttpRecord");
    m_cHttpEvent = formparts::Part<QCheckBox>(http, "m_cHttpEvent");
    m_cHttpAlarm = formparts::Part<QCheckBox>(http, "m_cHttpAlarm");
    m_cHttpAI = formparts::Part<QCheckBox>(http, "m_cHttpAI");
    m_cHttpNetwork = formparts::Part<QCheckBox>(http, "m_cHttpNetwork");
    m_cHttpDevice = formparts::Part<QCheckBox>(http, "m_cHttpDevice");
    m_cHttpSystem = formparts::Part<QCheckBox>(http, "m_cHttpSystem");
    groupRow->addWidget(m_httpFrame);

    m_mediaFrame = new QFrame(form);
    m_mediaFrame->setObjectName(QStringLiteral("m_mediaFrame"));
    mediaLayout = new QVBoxLayout(m_mediaFrame);
    mediaLayout->setContentsMargins(0, 0, 0, 0);
    const formparts::Row media{m_mediaFrame, mediaLayout};
    m_cAll = formparts::Part<QCheckBox>(media, "m_cAll");
    m_cAdvanced = formparts::Part<QCheckBox>(media, "m_cAdvanced");
    m_cAlarm = formparts::Part<QCheckBox>(media, "m_cAlarm");
    m_cDevice = formparts::Part<QCheckBox>(media, "m_cDevice");
    m_cDisplay = formparts::Part<QCheckBox>(media, "m_cDisplay");
    m_cIntelligent = formparts::Part<QCheckBox>(media, "m_cIntelligent");
    m_cNetwork = formparts::Part<QCheckBox>(media, "m_cNetwork");
    m_cPairing = formparts::Part<QCheckBox>(media, "m_cPairing");
    m_cRecord = formparts::Part<QCheckBox>(media, "m_cRecord");
    m_cSystem = formparts::Part<QCheckBox>(media, "m_cSystem");
    groupRow->addWidget(m_mediaFrame);
    verticalLayout->addLayout(groupRow);

    // Children of the form itself, so the two exclude each other.
    m_rExceptNetwork = new QRadioButton(form);
    m_rExceptNetwork->setObjectName(QStringLiteral("m_rExceptNetwork"));
    verticalLayout->addWidget(m_rExceptNetwork);
    m_rAll = new QRadioButton(form);
    m_rAll->setObjectName(QStringLiteral("m_rAll"));
    verticalLayout->addWidget(m_rAll);

    // Expanding spacers on both sides keep the combo box centred. They sit inside the frame, so
    // ShowCloudType has to hide the frame as well as the box for the row to give up its space.
    horizontalFrame_2 = new QFrame(form);
    horizontalFrame_2->setObjectName(QStringLiteral("horizontalFrame_2"));
    cloudLayout = new QHBoxLayout(horizontalFrame_2);
    cloudLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pComCloudType = new QComboBox(horizontalFrame_2);
    m_pComCloudType->setObjectName(QStringLiteral("m_pComCloudType"));
    m_pComCloudType->setMinimumSize(160, 25);
    m_pComCloudType->setMaximumSize(240, 25);
    KeepTextWhole(m_pComCloudType);
    cloudLayout->addWidget(m_pComCloudType);
    cloudLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addWidget(horizontalFrame_2);

    buttonRow = new QHBoxLayout;
    m_bConfirm = new QPushButton(form);
    m_bConfirm->setObjectName(QStringLiteral("m_bConfirm"));
    m_bConfirm->setFixedSize(80, 25);
    buttonRow->addWidget(m_bConfirm);
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_bCancel = new QPushButton(form);
    m_bCancel->setObjectName(QStringLiteral("m_bCancel"));
    m_bCancel->setFixedSize(80, 25);
    KeepTextWhole(m_bConfirm);
    KeepTextWhole(m_bCancel);
    buttonRow->addWidget(m_bCancel);
    verticalLayout->addLayout(buttonRow);
}

// The brand is kept as a reference, so it must outlive the dialog. The form is built first, then
// given its texts, then cut down to the mode; the handlers are connected last, and SetupMode calls
// the ones it needs directly.
DefaultSelection::DefaultSelection(QWidget* parent, int mode, const BrandProfile& brand)
    : BaseDialog(new QWidget, LangString(TextId::RestoreDefaultsTitle), parent, Frame::Window), mode_(mode),
      brand_(brand)
{
    setObjectName(QStringLiteral("DefaultSelection"));
    ui.setupUi(Content());
    Retranslate();
    SetupMode();
    connect(ui.m_cNetwork, &QCheckBox::clicked, this, &DefaultSelection::OnClickNetwork);
    connect(ui.m_cHttpNetwork, &QCheckBox::clicked, this, &DefaultSelection::OnClickHttpNetwork);
    connect(ui.m_rExceptNetwork, &QRadioButton::clicked, this, &DefaultSelection::OnClickExcept);
    connect(ui.m_rAll, &QRadioButton::clicked, this, &DefaultSelection::OnClickAll);
    connect(ui.m_bConfirm, &QPushButton::clicked, this, &DefaultSelection::OnClickConfirm);
    connect(ui.m_bCancel, &QPushButton::clicked, this, &DefaultSelection::OnClickCancel);
    connect(ui.m_cAll, &QCheckBox::clicked, this, &DefaultSelection::OnClickMediaSelectAll);
    connect(ui.m_cHttpAll, &QCheckBox::clicked, this, &DefaultSelection::OnClickHttpSelectAll);
}

DefaultSelection::~DefaultSelection() = default;

// Sets the texts from one table of button and text id, which works for check boxes, radios and
// push buttons alike because they share QAbstractButton.
void DefaultSelection::Retranslate()
{
    const struct {
        QAbstractButton* button;
        int text;
    } texts[] = {
        {ui.m_cHttpAll, TextId::All},       {ui.m_cHttpChannel, TextId::Channel},   {ui.m_cHttpRecord, TextId::Record},
        {ui.m_cHttpEvent, TextId::Event},        {ui.m_cHttpAlarm, TextId::Alarm},       {ui.m_cHttpAI, TextId::Ai},
        {ui.m_cHttpNetwork, TextId::Network},    {ui.m_cHttpDevice, TextId::Device},     {ui.m_cHttpSystem, TextId::System},
        {ui.m_cAll, TextId::AllGroups},          {ui.m_cAdvanced, TextId::DialogAdvanced},     {ui.m_cAlarm, TextId::DialogAlarm},
        {ui.m_cDevice, TextId::DialogDevice},     {ui.m_cDisplay, TextId::DialogDisplay},       {ui.m_cIntelligent, TextId::DialogIntelligent},
        {ui.m_cNetwork, TextId::DialogNetwork},   {ui.m_cPairing, TextId::DialogPairing},       {ui.m_cRecord, TextId::DialogRecord},
        {ui.m_cSystem, TextId::DialogSystem},     {ui.m_rExceptNetwork, TextId::DialogExceptNetwork},
        {ui.m_rAll, TextId::DialogAll},         {ui.m_bConfirm, TextId::OkButton},       {ui.m_bCancel, TextId::CancelButton},
    };
    for (const auto& t : texts)
        t.button->setText(LangString(t.text));
    ui.m_lTip->setText(LangString(TextId::SelectSettingsToRestore));
    // Emptied first so that a repeated call does not double the entries; this also drops the
    // user's pick, and the first entry is selected again below.
    ui.m_pComCloudType->clear();
    // The order is part of the result: OnClickConfirm stores the bare index, so the second entry,
    // RestoreDefaults, is reported as 1. Reordering the list changes what callers read from
    // FactoryTypeIndex.
    for (int text : {TextId::RestoreToInactive, TextId::RestoreDefaults, TextId::FactoryDefaults}) {
        ui.m_pComCloudType->addItem(LangString(text));
        // The box is at most 240 pixels wide, so each entry also carries its full text as a
        // tooltip.
        ui.m_pComCloudType->setItemData(ui.m_pComCloudType->count() - 1, LangString(text), Qt::ToolTipRole);
    }
    ui.m_pComCloudType->setCurrentIndex(0);
}

// Any mode other than ModeItems and ModeGroups is treated as the factory-type choice, and
// OnClickConfirm makes the same split.
void DefaultSelection::SetupMode()
{
    ui.buttonRow->setAlignment(Qt::AlignHCenter);
    switch (mode_) {
    case ModeItems:
        // The unwanted groups are hidden before the wanted one is shown, because both group lists
        // contain the two radios and the last call decides their state. The network handler then
        // runs last: its box starts unchecked, so the radios end up cleared and hidden until the
        // user checks it.
        ShowMediaGroup(false);
        ShowCloudType(false);
        ShowHttpGroup(true);
        OnClickHttpNetwork();
        break;
    case ModeGroups:
        ShowHttpGroup(false);
        ShowCloudType(false);
        ShowMediaGroup(true);
        OnClickNetwork();
        break;
    default:
        ShowHttpGroup(false);
        ShowMediaGroup(false);
        ShowCloudType(true);
        break;
    }
    const BrandProfile::Maintenance& brand = brand_.maintenance;
    if (!brand.resetDialogStyle.isEmpty())
        SetGroundWithReadableText(Content(), brand.resetDialogStyle, QPalette::Window);
    for (QPushButton* b : {ui.m_bConfirm, ui.m_bCancel}) {
        // With a brand name set, both buttons carry the same object name, so from here on they can
        // be told apart by their pointers but not by a name lookup.
        if (!brand.resetDialogButtonName.isEmpty())
            b->setObjectName(brand.resetDialogButtonName);
        if (!brand.resetDialogButtonStyle.isEmpty())
            SetGroundWithReadableText(b, brand.resetDialogButtonStyle, QPalette::Button);
    }
}

// The style must be a bare list of declarations without selectors, since a colour declaration is
// appended to its end.
void DefaultSelection::SetGroundWithReadableText(QWidget* widget, const QString& style, QPalette::ColorRole role)
{
    // The brand's ground is its own, not the look's, so the look's text colour may not read
    // on it (the light text of a dark look on a light brand dialog): its texts take the
    // colour that does.
    widget->setStyleSheet(style);
    // Forces the style just set into the palette now, as the dialog has not been shown yet;
    // otherwise the colour read next could still be the one from before.
    widget->ensurePolished();
    const QColor ground = widget->palette().color(role);
    // Adds the semicolon only where the style lacks one: "background:#fff" becomes
    // "background:#fff;color:...;", and a style that already ends in a semicolon, even with spaces
    // after it, gets no second one.
    const QString separator = style.trimmed().endsWith(QLatin1Char(';')) ? QString() : QStringLiteral(";");
    widget->setStyleSheet(style + separator + QStringLiteral("color:%1;").arg(TextColourOn(ground)));
}

namespace {
// Disables as well as hides. Neither touches the check state, so a box that was checked stays
// checked while hidden, and a caller that wants it forgotten has to clear it.
void ShowAll(std::initializer_list<QWidget*> widgets, bool show)
{
    for (QWidget* w : widgets) {
        w->setEnabled(show);
        w->setVisible(show);
    }
}
} // namespace

// The list includes the radios shared with ShowMediaGroup, so hiding this group after showing the
// other would take the radios away from it.
void DefaultSelection::ShowHttpGroup(bool show)
{
    ShowAll({ui.m_cHttpAll, ui.m_cHttpChannel, ui.m_cHttpRecord, ui.m_cHttpEvent, ui.m_cHttpAlarm, ui.m_cHttpAI,
             ui.m_cHttpNetwork, ui.m_cHttpDevice, ui.m_cHttpSystem, ui.m_rExceptNetwork, ui.m_rAll},
            show);
    ui.m_httpFrame->setVisible(show);
}

void DefaultSelection::ShowMediaGroup(bool show)
{
    ShowAll({ui.m_cAll, ui.m_cAdvanced, ui.m_cAlarm, ui.m_cDevice, ui.m_cDisplay, ui.m_cIntelligent, ui.m_cNetwork,
             ui.m_cPairing, ui.m_cRecord, ui.m_cSystem, ui.m_rExceptNetwork, ui.m_rAll},
            show);
    ui.m_mediaFrame->setVisible(show);
}

void DefaultSelection::ShowCloudType(bool show)
{
    ShowAll({ui.m_pComCloudType}, show);
    ui.horizontalFrame_2->setVisible(show);
}

void DefaultSelection::ClearRadios()
{
    // Exclusive radios cannot be cleared one by one.
    for (QRadioButton* r : {ui.m_rExceptNetwork, ui.m_rAll}) {
        r->setAutoExclusive(false);
        r->setChecked(false);
        // Exclusivity is switched back on so that the next click on one radio unchecks the other
        // again.
        r->setAutoExclusive(true);
    }
}

// The radios are cleared in both branches, so a choice made earlier never survives a change of the
// box. With the network box checked and no radio picked, both refinements are reported as false.
void DefaultSelection::FollowNetworkBox(const QCheckBox* box)
{
    if (box->isChecked()) {
        ShowAll({ui.m_rExceptNetwork, ui.m_rAll}, true);
        ClearRadios(); // the user picks one
    } else {
        // Cleared before hiding, because a hidden radio would keep its check and ModeGroups reads
        // the radios without looking at the network box.
        ClearRadios();
        ShowAll({ui.m_rExceptNetwork, ui.m_rAll}, false);
    }
}

void DefaultSelection::OnClickNetwork() { FollowNetworkBox(ui.m_cNetwork); }

void DefaultSelection::OnClickHttpNetwork() { FollowNetworkBox(ui.m_cHttpNetwork); }

void DefaultSelection::OnClickExcept() { ui.m_rAll->setChecked(false); }

void DefaultSelection::OnClickAll() { ui.m_rExceptNetwork->setChecked(false); }

// Copies the state of the all box to the nine group boxes. The all box itself is not stored on
// confirming; only the boxes it set count.
void DefaultSelection::OnClickMediaSelectAll()
{
    const bool on = ui.m_cAll->isChecked();
    for (QCheckBox* b : {ui.m_cAdvanced, ui.m_cAlarm, ui.m_cDevice, ui.m_cDisplay, ui.m_cIntelligent, ui.m_cNetwork,
                         ui.m_cPairing, ui.m_cRecord, ui.m_cSystem})
        b->setChecked(on);
    // setChecked does not emit clicked, so the network handler is called by hand to bring the
    // radios in line. It also runs when the network box was already checked, so a radio picked
    // before is cleared and has to be picked again.
    OnClickNetwork();
}

void DefaultSelection::OnClickHttpSelectAll()
{
    const bool on = ui.m_cHttpAll->isChecked();
    for (QCheckBox* b : {ui.m_cHttpAI, ui.m_cHttpAlarm, ui.m_cHttpEvent, ui.m_cHttpDevice, ui.m_cHttpRecord,
                         ui.m_cHttpSystem, ui.m_cHttpChannel, ui.m_cHttpNetwork})
        b->setChecked(on);
    OnClickHttpNetwork();
}

// Fills only the result of the current mode; the results of the other modes keep their defaults.
void DefaultSelection::OnClickConfirm()
{
    confirmed_ = true;
    switch (mode_) {
    case ModeItems: {
        http_.channel = ui.m_cHttpChannel->isChecked();
        http_.record = ui.m_cHttpRecord->isChecked();
        http_.alarm = ui.m_cHttpAlarm->isChecked();
        http_.network = ui.m_cHttpNetwork->isChecked();
        http_.device = ui.m_cHttpDevice->isChecked();
        http_.system = ui.m_cHttpSystem->isChecked();
        http_.ai = ui.m_cHttpAI->isChecked();
        http_.event = ui.m_cHttpEvent->isChecked();
        // The radios count only together with the network item.
        http_.allNetwork = ui.m_rAll->isChecked() && http_.network;
        // At most one of the two flags can be true. With the network box and m_rAll checked,
        // allNetwork is true and this is false; without the network box both are false, whatever
        // the radios say.
        http_.exceptNetwork = !http_.allNetwork && ui.m_rExceptNetwork->isChecked() && http_.network;
        break;
    }
    case ModeGroups:
        media_.display = ui.m_cDisplay->isChecked();
        media_.record = ui.m_cRecord->isChecked();
        media_.advanced = ui.m_cAdvanced->isChecked();
        media_.intelligent = ui.m_cIntelligent->isChecked();
        media_.network = ui.m_cNetwork->isChecked();
        media_.device = ui.m_cDevice->isChecked();
        media_.system = ui.m_cSystem->isChecked();
        // Taken straight from the radio, here and for allNetwork below. This relies on
        // FollowNetworkBox having cleared both radios whenever the network box is unchecked.
        media_.exceptNetwork = ui.m_rExceptNetwork->isChecked();
        media_.pairing = ui.m_cPairing->isChecked();
        media_.alarm = ui.m_cAlarm->isChecked();
        media_.allNetwork = ui.m_rAll->isChecked();
        break;
    default:
        factoryType_ = ui.m_pComCloudType->currentIndex();
        break;
    }
    close();
}

// Leaves the result members untouched, so callers must look at Confirmed() before reading a
// choice.
void DefaultSelection::OnClickCancel()
{
    confirmed_ = false;
    close();
}
