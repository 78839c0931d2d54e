/*
 * Builds the OSD page's form, keeps each position's edit and slider showing one value, and turns
 * the Query and Set buttons into device runs. Edits and sliders are linked both ways by signals; a
 * write that would change nothing is skipped or emits nothing, which ends the exchange. Set reads
 * the form once at the click and passes the values to QueueRun in a function that fills the
 * operation's input. The widgets in the two group boxes sit in one of two arrangements, chosen in
 * resizeEvent by the page's width. The constructor creates the widgets and all four layouts before
 * it connects signals, sets the texts and picks the first arrangement.
 */
#include "pages/osdconfig.h"

#include "batch/formparts.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/clock.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "pages/maintenancelook.h"
#include "table/checkboxtableview.h"
#include "widgets/lineedit.h"
#include "widgets/textroom.h"
#include "widgets/toolpage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr int kMaxCredentialChars = 16;
// Leaves room for the three-digit bounds kMaxX and kMaxY. Values up to 9999 can still be typed,
// and EditToSlider pulls them back to the bound.
constexpr int kMaxPositionDigits = 4;
// Each character weighs at least 1, so a 32nd could not fit within kMaxNameWeight: cutting here
// first loses nothing that the weight would have let through.
constexpr int kMaxNameChars = 31;
constexpr int kNarrowBelowWidth = 1580;
constexpr int kTimerMs = 3000;

// An edit changed: its digits as a number, the edit showing them (or the bound when they
// pass it), the slider following.
void EditToSlider(QLineEdit* edit, QSlider* slider, int bound)
{
    const QString digits = OSDConfig::FilterDigits(edit->text());
    bool ok = false;
    // An empty edit counts as 0 but is not filled in here. If that moves the slider to 0,
    // SliderToEdit writes the "0"; if the slider is already there, the edit stays empty.
    int v = digits.isEmpty() ? 0 : digits.toInt(&ok, 10);
    if (!digits.isEmpty() && !ok)
        v = bound + 1; // more digits than a number holds: past any bound
    const QString shown = v > bound ? QString::number(bound) : digits;
    // setText emits textChanged, so this function runs again inside the call. With 600 typed for a
    // bound of 486, the inner run sees "486" and moves the slider there; the outer run then sets
    // 600, which the slider's range also turns into 486, so nothing more is emitted.
    if (edit->text() != shown)
        edit->setText(shown);
    // Leading zeros go by way of the slider: "007" passes the checks above unchanged, the slider
    // moves to 7, and SliderToEdit rewrites the edit as "7". This relies on the slider's range
    // ending at the same bound as the edit's.
    slider->setValue(v);
}

// The comparison matters while the user types: the slider follows the edit and signals back here,
// and a setText with the same text would still throw the cursor to the end of the edit.
void SliderToEdit(QSlider* slider, QLineEdit* edit)
{
    const QString text = QString::number(slider->value());
    if (edit->text() != text)
        edit->setText(text);
}

// Gives 0 for an empty edit, which is a state EditToSlider allows.
int Decimal(const QLineEdit* edit)
{
    bool ok = false;
    const int v = edit->text().toInt(&ok, 10);
    return ok ? v : 0;
}

} // namespace

void Ui_OSDConfig::setupUi(QFrame* page)
{
    page->setObjectName(QStringLiteral("OSDConfig"));
    page->resize(1156, 435);
    std::tie(verticalLayout_3, m_pDeviceTableView, OSDConfigFrameButton, horizontalLayout) =
        formparts::TableOverRow(page, "OSDConfigFrameButton");
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    OSDConfigFrameButton->setFrameShape(QFrame::StyledPanel);
    OSDConfigFrameButton->setFrameShadow(QFrame::Raised);
    const formparts::Row bottom{OSDConfigFrameButton, horizontalLayout};

    // The groups' parts are placed by the page (UseWideLayout, UseNarrowLayout).
    m_pGroupUserInfo = formparts::Part<QGroupBox>(bottom, "m_pGroupUserInfo");
    m_pGroupOSDInfo = formparts::Part<QGroupBox>(bottom, "m_pGroupOSDInfo");
    // These two rows name a parent but no layout, so the parts made from them belong to their
    // group box without having a place in it yet.
    const formparts::Row user{m_pGroupUserInfo};
    const formparts::Row osd{m_pGroupOSDInfo};
    auto slider = [&osd](const char* name) {
        auto* s = new QSlider(Qt::Horizontal, osd.parent);
        s->setObjectName(QLatin1String(name));
        s->setMinimumWidth(100);
        s->setProperty(kClickToPositionProperty, true);
        return s;
    };

    m_pLabUserName = formparts::Label(user, "m_pLabUserName");
    m_pEditUserName = formparts::TextEdit(user, "m_pEditUserName", 100);
    m_pLabPassword = formparts::Label(user, "m_pLabPassword", nullptr, formparts::kUnbounded);
    m_pLabPassword->setFixedSize(60, 25);
    KeepTextWhole(m_pLabPassword);
    m_pEditPassword = formparts::PasswordEdit<LineEdit>(user, "m_pEditPassword", 100, kMaxCredentialChars);

    m_pLabChnName = formparts::Label(osd, "m_pLabChnName");
    m_pEditChnName = formparts::TextEdit(osd, "m_pEditChnName", 100);
    m_pLabX = formparts::Label(osd, "m_pLabX", nullptr, formparts::kUnbounded);
    m_pEditXvalue = formparts::TextEdit(osd, "m_pEditXvalue", 60);
    m_SldX = slider("m_SldX");
    m_pLabY = formparts::Label(osd, "m_pLabY", nullptr, formparts::kUnbounded);
    m_pEditYValue = formparts::TextEdit(osd, "m_pEditYValue", 60);
    m_SldY = slider("m_SldY");
    m_pLabDateX = formparts::Label(osd, "m_pLabDateX", nullptr, formparts::kUnbounded);
    m_pEditDateXvalue = formparts::TextEdit(osd, "m_pEditDateXvalue", 60);
    m_SldDateX = slider("m_SldDateX");
    m_pLabdateY = formparts::Label(osd, "m_pLabdateY", nullptr, formparts::kUnbounded);
    m_pEditdateYValue = formparts::TextEdit(osd, "m_pEditdateYValue", 60);
    m_SldDateY = slider("m_SldDateY");

    // The expanding spacer takes up spare width ahead of the button column, which keeps Query and
    // Set towards the right end of the row.
    horizontalLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_2 = new QVBoxLayout;
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    horizontalLayout->addLayout(verticalLayout_2);
    const formparts::Row buttons{OSDConfigFrameButton, verticalLayout_2};
    m_pBtnQuery = formparts::Button(buttons, "m_pBtnQuery");
    m_pBtnSet = formparts::Button(buttons, "m_pBtnSet");
}

// Static because the constructor calls it to build the base class's argument, before any part of
// this object exists; it must not depend on members.
BatchPageTraits OSDConfig::PageTraits(const PageDescription& description)
{
    BatchPageTraits t(description);
    t.timerIntervalMs = kTimerMs;
    t.runFlag = true;
    t.operations = {OpOsdSet, OpOsdQuery};
    return t;
}

OSDConfig::OSDConfig(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : BatchPage(PageTraits(description), brand, parent)
{
    ui.setupUi(this);
    InitWidgets();
    // Each group box gets both a row and a grid, and only one of the two holds widgets at a time.
    // addLayout gives them to the column, which the group box owns. All four must exist before
    // either arrangement is applied, since TakeOutOfLayouts goes through them without a null
    // check.
    userRow_ = new QHBoxLayout;
    userGrid_ = new QGridLayout;
    auto* userColumn = new QVBoxLayout(ui.m_pGroupUserInfo);
    userColumn->addLayout(userRow_);
    userColumn->addLayout(userGrid_);
    osdRow_ = new QHBoxLayout;
    osdGrid_ = new QGridLayout;
    auto* osdColumn = new QVBoxLayout(ui.m_pGroupOSDInfo);
    osdColumn->addLayout(osdRow_);
    osdColumn->addLayout(osdGrid_);
    ConnectSignals();
    Retranslate();
    // Two rows until the page is given the width of one: the one row would hold the whole
    // window at least as wide, past a smaller screen's edge, even while the page is not shown.
    UseNarrowLayout();
}

OSDConfig::~OSDConfig() = default;

void OSDConfig::InitWidgets()
{
    InitCredentials(ui.m_pEditUserName, ui.m_pEditPassword);
    ui.m_pEditUserName->setMaxLength(kMaxCredentialChars);
    for (QLineEdit* e : {ui.m_pEditXvalue, ui.m_pEditYValue, ui.m_pEditDateXvalue, ui.m_pEditdateYValue})
        e->setMaxLength(kMaxPositionDigits);
    // The ranges use the same bounds that the OnSetSld and OnSetDateSld slots pass to
    // EditToSlider. If the two differed, an edit could show a number its slider cannot reach.
    ui.m_SldX->setRange(0, kMaxX);
    ui.m_SldDateX->setRange(0, kMaxX);
    ui.m_SldY->setRange(0, kMaxY);
    ui.m_SldDateY->setRange(0, kMaxY);
    InitTable(ui.m_pDeviceTableView);

    const BrandProfile::ChannelPages& brand = Brand().channelPages;
    // Applied after InitTable, because a table view ignores widths and hiding for columns it does
    // not have yet.
    maintenancelook::ApplyColumns(ui.m_pDeviceTableView, brand.osdColumnWidths, brand.osdHiddenColumns);
    maintenancelook::ColourLabels({ui.m_pLabUserName, ui.m_pLabPassword, ui.m_pLabChnName, ui.m_pLabX, ui.m_pLabY,
                                   ui.m_pLabDateX, ui.m_pLabdateY},
                                  brand.osdLabelColour);
    maintenancelook::ColourLabels({ui.m_pGroupUserInfo, ui.m_pGroupOSDInfo}, brand.osdGroupBoxColour);
    maintenancelook::NameForStyle({ui.m_pGroupUserInfo, ui.m_pGroupOSDInfo}, brand.osdGroupBoxName);
    // A non-empty brand name replaces the object names given in setupUi, so these seven edits then
    // share one name and can no longer be found by their form names.
    maintenancelook::NameForStyle({ui.m_pEditUserName, ui.m_pEditPassword, ui.m_pEditChnName, ui.m_pEditdateYValue,
                                   ui.m_pEditDateXvalue, ui.m_pEditXvalue, ui.m_pEditYValue},
                                  brand.osdEditName);
    if (!brand.osdDateXSliderStyle.isEmpty())
        ui.m_SldDateX->setStyleSheet(brand.osdDateXSliderStyle);
}

void OSDConfig::ConnectSignals()
{
    connect(ui.m_pBtnSet, &QPushButton::clicked, this, &OSDConfig::OnClickSet);
    connect(ui.m_pBtnQuery, &QPushButton::clicked, this, &OSDConfig::OnClickQuery);
    connect(ui.m_SldX, &QSlider::valueChanged, this, &OSDConfig::OnSetXValue);
    connect(ui.m_SldY, &QSlider::valueChanged, this, &OSDConfig::OnSetYValue);
    connect(ui.m_SldDateX, &QSlider::valueChanged, this, &OSDConfig::OnSetDateXValue);
    connect(ui.m_SldDateY, &QSlider::valueChanged, this, &OSDConfig::OnSetDateYValue);
    // textChanged also fires for text set by code, so the clamped text and the slider's own writes
    // pass through EditToSlider too.
    connect(ui.m_pEditXvalue, &QLineEdit::textChanged, this, &OSDConfig::OnSetSldX);
    connect(ui.m_pEditYValue, &QLineEdit::textChanged, this, &OSDConfig::OnSetSldY);
    connect(ui.m_pEditDateXvalue, &QLineEdit::textChanged, this, &OSDConfig::OnSetDateSldX);
    connect(ui.m_pEditdateYValue, &QLineEdit::textChanged, this, &OSDConfig::OnSetDateSldY);
    // textEdited fires only for the user's own edits, so the setText in CheckChannelName does not
    // call the slot again. A name set by code is therefore not fitted.
    connect(ui.m_pEditChnName, &QLineEdit::textEdited, this, &OSDConfig::CheckChannelName);
}

void OSDConfig::Retranslate()
{
    BatchPage::Retranslate();
    ui.m_pLabUserName->setText(LangString(TextId::UserName));
    ui.m_pLabPassword->setText(LangString(TextId::Password));
    ui.m_pLabChnName->setText(LangString(TextId::ChannelName));
    ui.m_pLabX->setText(QStringLiteral("ChnX:"));
    ui.m_pLabY->setText(QStringLiteral("ChnY:"));
    ui.m_pLabDateX->setText(QStringLiteral("DateX:"));
    ui.m_pLabdateY->setText(QStringLiteral("DateY:"));
    ui.m_pBtnSet->setText(LangString(TextId::Set));
    ui.m_pBtnQuery->setText(LangString(TextId::Query));
    ui.m_pGroupUserInfo->setTitle(LangString(TextId::LoginInfo));
    ui.m_pGroupOSDInfo->setTitle(LangString(TextId::OsdSettings));
    // Every call puts the four positions back to 0, not just the captions. Once the signals are
    // connected, the sliders follow through textChanged.
    for (QLineEdit* e : {ui.m_pEditXvalue, ui.m_pEditYValue, ui.m_pEditDateXvalue, ui.m_pEditdateYValue})
        e->setText(QStringLiteral("0"));
}

QSlider* OSDConfig::GetChnXSlider() const { return ui.m_SldX; }
QSlider* OSDConfig::GetChnYSlider() const { return ui.m_SldY; }
QSlider* OSDConfig::GetDateXSlider() const { return ui.m_SldDateX; }
QSlider* OSDConfig::GetDateYSlider() const { return ui.m_SldDateY; }

// Signs and separators are dropped, not interpreted: "-5" gives "5" and "1.2" gives "12". An empty
// text fails the pattern and comes out empty from the loop.
QString OSDConfig::FilterDigits(const QString& text)
{
    static const QRegularExpression allDigits(QStringLiteral("^\\d+$"));
    if (allDigits.match(text).hasMatch())
        return text;
    QString out;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out += c;
    }
    return out;
}

QString OSDConfig::FitChannelName(const QString& name)
{
    const QString text = name.left(kMaxNameChars);
    int weight = 0;
    // The cut falls before the character that passes the limit. Eleven ideographs reach 30 after
    // the tenth and 33 with the eleventh, so ten are kept; ten ideographs and one Latin letter
    // weigh exactly 31 and stay whole.
    for (int i = 0; i < text.size(); ++i) {
        const ushort u = text[i].unicode();
        weight += (u >= 0x4E00 && u <= 0x9FA5) ? 3 : 1;
        if (weight > kMaxNameWeight)
            return text.left(i);
    }
    return text;
}

void OSDConfig::OnSetXValue() { SliderToEdit(ui.m_SldX, ui.m_pEditXvalue); }
void OSDConfig::OnSetYValue() { SliderToEdit(ui.m_SldY, ui.m_pEditYValue); }
void OSDConfig::OnSetDateXValue() { SliderToEdit(ui.m_SldDateX, ui.m_pEditDateXvalue); }
void OSDConfig::OnSetDateYValue() { SliderToEdit(ui.m_SldDateY, ui.m_pEditdateYValue); }
void OSDConfig::OnSetSldX() { EditToSlider(ui.m_pEditXvalue, ui.m_SldX, kMaxX); }
void OSDConfig::OnSetSldY() { EditToSlider(ui.m_pEditYValue, ui.m_SldY, kMaxY); }
void OSDConfig::OnSetDateSldX() { EditToSlider(ui.m_pEditDateXvalue, ui.m_SldDateX, kMaxX); }
void OSDConfig::OnSetDateSldY() { EditToSlider(ui.m_pEditdateYValue, ui.m_SldDateY, kMaxY); }

void OSDConfig::CheckChannelName()
{
    const QString fitted = FitChannelName(ui.m_pEditChnName->text());
    // Writing back only when something was cut keeps the cursor in place while the user edits the
    // middle of a name that fits.
    if (fitted != ui.m_pEditChnName->text())
        ui.m_pEditChnName->setText(fitted);
}

void OSDConfig::SetPageControlsEnabled(bool enabled)
{
    // The edits and sliders stay usable during a run.
    ui.m_pBtnSet->setEnabled(enabled);
    ui.m_pBtnQuery->setEnabled(enabled);
}

void OSDConfig::OnClickQuery() { QueueLoginRun(&DeviceInfo::StartOsdQuery); }

void OSDConfig::OnClickSet()
{
    // One moment for every device of the run: the click.
    const QDateTime now = ClockNowLocal();
    LoginParam login;
    // Without checked devices the login is not asked for, and if either step fails nothing is
    // queued.
    if (!TakeCheckedDevices() || !TakeLogin(&login))
        return;
    // The edits stay usable during a run, so the values are copied once here and every device gets
    // the same ones.
    const int nameX = Decimal(ui.m_pEditXvalue);
    const int nameY = Decimal(ui.m_pEditYValue);
    const int dateX = Decimal(ui.m_pEditDateXvalue);
    const int dateY = Decimal(ui.m_pEditdateYValue);
    const QString name = ui.m_pEditChnName->text();
    QueueRun(
        [&](OperationInput& in) {
            in.SetTaskParam(login);
            in.SetOsdParam({nameX, nameY, dateX, dateY, name});
            in.SetDateTime(now);
        },
        &DeviceInfo::StartOsdSet);
}

// ---- Layouts ----

void OSDConfig::resizeEvent(QResizeEvent* event)
{
    BatchPage::resizeEvent(event);
    // A width of 1579 gives two rows and 1580 gives one. This runs on every resize, but the layout
    // functions return at once when their arrangement is already in use.
    if (event->size().width() < kNarrowBelowWidth)
        UseNarrowLayout();
    else
        UseWideLayout();
}

// Empties all four layouts, so the caller need not know which arrangement was in use. takeAt hands
// over the item and returns null once the layout is empty; the widgets remain children of their
// group box, ready to be added again.
void OSDConfig::TakeOutOfLayouts()
{
    for (QLayout* layout : std::initializer_list<QLayout*>{userRow_, userGrid_, osdRow_, osdGrid_}) {
        while (QLayoutItem* item = layout->takeAt(0))
            delete item; // the widget stays: only its place goes
    }
}

void OSDConfig::UseWideLayout()
{
    if (layoutMode_ == 0)
        return;
    TakeOutOfLayouts();
    // The casts give the mixed label and edit pointers one type, which a braced list in a
    // range-for needs.
    for (QWidget* w : {static_cast<QWidget*>(ui.m_pLabUserName), static_cast<QWidget*>(ui.m_pEditUserName),
                       static_cast<QWidget*>(ui.m_pLabPassword), static_cast<QWidget*>(ui.m_pEditPassword)})
        userRow_->addWidget(w);
    const QList<QWidget*> osd{ui.m_pLabChnName, ui.m_pEditChnName,    ui.m_pLabX,      ui.m_pEditXvalue, ui.m_SldX,
                              ui.m_pLabY,       ui.m_pEditYValue,     ui.m_SldY,       ui.m_pLabDateX,   ui.m_pEditDateXvalue,
                              ui.m_SldDateX,    ui.m_pLabdateY,       ui.m_pEditdateYValue, ui.m_SldDateY};
    for (QWidget* w : osd)
        osdRow_->addWidget(w);
    layoutMode_ = 0;
}

void OSDConfig::UseNarrowLayout()
{
    // layoutMode_ starts at 2, so the constructor's call gets past this check and gives the
    // widgets their first places.
    if (layoutMode_ == 1)
        return;
    TakeOutOfLayouts();
    userGrid_->addWidget(ui.m_pLabUserName, 0, 0);
    userGrid_->addWidget(ui.m_pEditUserName, 0, 1);
    userGrid_->addWidget(ui.m_pLabPassword, 1, 0);
    userGrid_->addWidget(ui.m_pEditPassword, 1, 1);
    const QList<QWidget*> first{ui.m_pLabChnName, ui.m_pEditChnName, ui.m_pLabX, ui.m_pEditXvalue,
                                ui.m_SldX,        ui.m_pLabY,         ui.m_pEditYValue, ui.m_SldY};
    for (int c = 0; c < first.size(); ++c)
        osdGrid_->addWidget(first[c], 0, c);
    const QList<QWidget*> second{ui.m_pLabDateX, ui.m_pEditDateXvalue, ui.m_SldDateX,
                                 ui.m_pLabdateY, ui.m_pEditdateYValue, ui.m_SldDateY};
    // The offset of 2 skips the channel name's label and edit, so the date controls line up under
    // the name's: the date X slider, third in the list, lands in column 4 below m_SldX, and the
    // date Y slider in column 7 below m_SldY.
    for (int c = 0; c < second.size(); ++c)
        osdGrid_->addWidget(second[c], 1, c + 2);
    layoutMode_ = 1;
}
