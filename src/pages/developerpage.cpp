/*
 * A batch page with a device table above a row holding the credentials, two enable/disable boxes
 * and the Query and Set buttons. The page itself only builds and labels its controls and describes
 * its behaviour to BatchPage through PageTraits. A click hands QueueLoginRun the DeviceInfo member
 * function to run, so the work on the devices is not done in the click handlers.
 */
#include "pages/developerpage.h"

#include "batch/formparts.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "pages/maintenancelook.h"
#include "table/checkboxtableview.h"
#include "widgets/textroom.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

constexpr int kMaxCredentialChars = 16;

// Pairs of column index and width; columns 1 and 3 have no entry here.
const ColumnWidths kDeveloperColumnWidths{{0, 80}, {2, 100}, {4, 130}, {5, 150}, {6, 120}};

} // namespace

// The English label and button texts given here are placeholders that Retranslate replaces at the
// end of the constructor.
void Ui_DeveloperPage::setupUi(QFrame* page)
{
    page->setObjectName(QStringLiteral("DeveloperPage"));
    page->resize(1135, 404);
    // Fills four members by position, so their order must match the tuple that is returned. The
    // frame and its layout are needed right after this to add the controls.
    std::tie(verticalLayout, m_pDeviceTableView, frame, horizontalLayout) =
        formparts::TableOverRow(page, "frame", /*columnMargins=*/true);
    const formparts::Row row{frame, horizontalLayout};

    m_pLabelUsername = formparts::Label(row, "m_pLabelUsername", "Username");
    m_pEditUsername = formparts::TextEdit(row, "m_pEditUsername");
    m_pLabelPassword = formparts::Label(row, "m_pLabelPassword", "Password");
    m_pEditPassword = formparts::PasswordEdit(row, "m_pEditPassword");
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pLabelTelnet = formparts::Label(row, "m_pLabelTelnet", "Enable Telnet");
    m_pComTelnet = formparts::Part<QComboBox>(row, "m_pComTelnet");
    m_pLabelLog = formparts::Label(row, "m_pLabelLog", "Enable Log");
    m_pComLog = formparts::Part<QComboBox>(row, "m_pComLog");
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pBtnQuery = formparts::Button(row, "m_pBtnQuery", "Query");
    m_pBtnSet = formparts::Button(row, "m_pBtnSet", "Set");
    for (QWidget* w : std::initializer_list<QWidget*>{m_pComTelnet, m_pComLog})
        w->setFixedSize(80, 25);
    for (QWidget* w : std::initializer_list<QWidget*>{m_pBtnQuery, m_pBtnSet})
        w->setFixedSize(72, 25);
    // The list type is spelled out because combo boxes and buttons in one braced list have no
    // common type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{m_pComTelnet, m_pComLog, m_pBtnQuery, m_pBtnSet})
        KeepTextWhole(w);
}

// Runs while the constructor is still preparing the base class, so it may use its argument but no
// member of the page.
BatchPageTraits DeveloperPage::PageTraits(const PageDescription& description)
{
    BatchPageTraits t(description);
    t.timerIntervalMs = 1000;
    // The table shows the overall status, which a queued device's task state writes.
    t.queuedMark = BatchPageTraits::QueuedMark::TaskState;
    t.filterRemap = BatchPageTraits::FilterRemap::None;
    t.reloadBySearchSource = false;
    t.passwordFollowsDefault = false;
    t.operations = {OpDeveloperModeQuery, OpDeveloperModeSet};
    return t;
}

// The widgets must exist before InitWidgets passes them to the base class. Retranslate comes last
// and also fills the combo boxes, which are empty until then.
DeveloperPage::DeveloperPage(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : BatchPage(PageTraits(description), brand, parent)
{
    ui.setupUi(this);
    InitWidgets();
    connect(ui.m_pBtnQuery, &QPushButton::clicked, this, &DeveloperPage::OnClickQuery);
    connect(ui.m_pBtnSet, &QPushButton::clicked, this, &DeveloperPage::OnClickSet);
    Retranslate();
}

DeveloperPage::~DeveloperPage() = default;

void DeveloperPage::InitWidgets()
{
    InitCredentials(ui.m_pEditUsername, ui.m_pEditPassword);
    // The limit is set after InitCredentials, and Qt cuts a longer text already in the field: of
    // 20 characters, the first 16 would stay.
    ui.m_pEditUsername->setMaxLength(kMaxCredentialChars);
    ui.m_pEditPassword->setMaxLength(kMaxCredentialChars);
    InitTable(ui.m_pDeviceTableView);
    maintenancelook::ApplyColumns(ui.m_pDeviceTableView, kDeveloperColumnWidths, {});
}

void DeveloperPage::Retranslate()
{
    // The base class goes first, so the texts set below win where both set the same control.
    BatchPage::Retranslate();
    ui.m_pBtnQuery->setText(LangString(TextId::Query));
    ui.m_pBtnSet->setText(LangString(TextId::Set));
    for (QComboBox* box : {ui.m_pComLog, ui.m_pComTelnet}) {
        // Cleared first so that a repeated call does not add the entries twice. Index 0 is Enable
        // and 1 is Disable; every call goes back to Disable and drops the user's pick.
        box->clear();
        box->addItem(LangString(TextId::Enable));
        box->addItem(LangString(TextId::Disable));
        box->setCurrentIndex(1);
    }
    ui.m_pLabelLog->setText(LangString(TextId::LogExport));
    ui.m_pLabelTelnet->setText(LangString(TextId::Telnet));
    ui.m_pLabelUsername->setText(LangString(TextId::UserName));
    ui.m_pLabelPassword->setText(LangString(TextId::Password));
}

// Covers the two buttons and the two combo boxes; the table and the credential fields are not
// changed here.
void DeveloperPage::SetPageControlsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{ui.m_pBtnQuery, ui.m_pBtnSet, ui.m_pComLog, ui.m_pComTelnet})
        w->setEnabled(enabled);
}

void DeveloperPage::OnClickQuery() { QueueLoginRun(&DeviceInfo::StartDeveloperModeQuery); }

void DeveloperPage::OnClickSet() { QueueLoginRun(&DeviceInfo::StartDeveloperModeSet); }
