/*
 * Lets a user back up one device's configuration or load a saved one into the checked devices. The
 * constructor builds the form, applies the brand's look and connects the two buttons, whose
 * handlers collect devices, login and file form and hand them to QueueRun together with the device
 * method to start. Export leaves the file name to ChooseExportFile, whereas import asks for its
 * file before anything else. Both handlers return without queueing when one of their inputs is
 * missing, and the order of the combo box items is what gives EncodedChoice its meaning.
 */
#include "pages/importexportframe.h"

#include "batch/formparts.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "pages/filechooser.h"
#include "pages/maintenancelook.h"
#include "table/checkboxtableview.h"
#include "widgets/lineedit.h"
#include "widgets/textroom.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr int kMaxCredentialBytes = 16;

} // namespace

void Ui_ImportExportFrame::setupUi(QFrame* page)
{
    page->setObjectName(QStringLiteral("ImportExportFrame"));
    page->resize(824, 384);
    page->setFrameShape(QFrame::StyledPanel);
    page->setFrameShadow(QFrame::Raised);
    // The tie follows the order in which TableOverRow hands back its four parts, so the targets
    // cannot be rearranged. They must be set before the row is built from the last two.
    std::tie(verticalLayout, m_pDeviceTableView, UpgradeFrameBottom, horizontalLayout) =
        formparts::TableOverRow(page, "UpgradeFrameBottom");
    const formparts::Row row{UpgradeFrameBottom, horizontalLayout};

    m_pLabelUserName = formparts::Label(row, "m_pLabelUserName", "UserName");
    m_pEditUserName = formparts::TextEdit<LineEdit>(row, "m_pEditUserName", 80, kMaxCredentialBytes);
    m_pLabelPassword = formparts::Label(row, "m_pLabelPassword", "Password");
    m_pEditPassword = formparts::PasswordEdit<LineEdit>(row, "m_pEditPassword", 80, kMaxCredentialBytes);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pLabelEncode = formparts::Label(row, "m_pLabelEncode", "Encode");
    m_pComEncode = formparts::Part<QComboBox>(row, "m_pComEncode");
    m_pBtnExport = formparts::Button(row, "m_pBtnExport", "Export");
    m_pBtnImport = formparts::Button(row, "m_pBtnImport", "Import");
    page->setWindowTitle(QStringLiteral("Frame"));
}

BatchPageTraits ImportExportFrame::PageTraits(const PageDescription& description)
{
    BatchPageTraits t(description);
    // Only the completion event brings the page back.
    t.timerIntervalMs = 0;
    t.operations = {OpExportConfig, OpImportConfig};
    return t;
}

ImportExportFrame::ImportExportFrame(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : BatchPage(PageTraits(description), brand, parent)
{
    // The form comes first because InitWidgets and the connections use its pointers. Retranslate
    // comes last and replaces the placeholder captions with texts of the current language.
    ui.setupUi(this);
    InitWidgets();
    connect(ui.m_pBtnExport, &QPushButton::clicked, this, &ImportExportFrame::OnClickExport);
    connect(ui.m_pBtnImport, &QPushButton::clicked, this, &ImportExportFrame::OnClickImport);
    Retranslate();
}

ImportExportFrame::~ImportExportFrame() = default;

void ImportExportFrame::InitWidgets()
{
    InitCredentials(ui.m_pEditUserName, ui.m_pEditPassword);
    InitTable(ui.m_pDeviceTableView);
    const BrandProfile& brand = Brand();
    // The backup page looks like the maintenance pages of the brand.
    maintenancelook::ApplyColumns(ui.m_pDeviceTableView, brand.configPages.importExportColumnWidths,
                                  brand.maintenance.passwordHiddenColumns);
    maintenancelook::ColourLabels({ui.m_pLabelUserName, ui.m_pLabelPassword, ui.m_pLabelEncode},
                                  brand.maintenance.passwordLabelColour);
    maintenancelook::NameForStyle({ui.m_pEditUserName, ui.m_pEditPassword}, brand.maintenance.passwordEditName);
    maintenancelook::NameForStyle({ui.m_pComEncode}, brand.maintenance.activationComboName);
    ui.m_pComEncode->setMinimumSize(120, 25);
    ui.m_pComEncode->setMaximumSize(240, 25);
    KeepTextWhole(ui.m_pComEncode);
}

void ImportExportFrame::Retranslate()
{
    BatchPage::Retranslate();
    ui.m_pBtnExport->setText(LangString(TextId::Export));
    ui.m_pBtnImport->setText(LangString(TextId::Import));
    ui.m_pLabelUserName->setText(LangString(TextId::UserName));
    ui.m_pLabelPassword->setText(LangString(TextId::Password));
    ui.m_pLabelEncode->setText(LangString(TextId::FileFormat));
    // Clearing drops the user's choice, so a language change puts the box back to encoded. Plain
    // text must stay item 0 and encoded item 1, since EncodedChoice goes by the index.
    ui.m_pComEncode->clear();
    ui.m_pComEncode->addItem(LangString(TextId::PlainText));
    ui.m_pComEncode->addItem(LangString(TextId::Encoded));
    ui.m_pComEncode->setCurrentIndex(1);
}

void ImportExportFrame::SetPageControlsEnabled(bool enabled)
{
    ui.m_pBtnExport->setEnabled(enabled);
    ui.m_pBtnImport->setEnabled(enabled);
}

bool ImportExportFrame::EncodedChoice() const { return ui.m_pComEncode->currentIndex() == 1; }

QString ImportExportFrame::ChooseExportFile(DeviceInfo*, const QString& proposedName)
{
    // No suffix is passed, so filechooser adds no .txt of its own to the chosen name.
    return filechooser::SaveFileName(nullptr, LangString(TextId::SaveConfigFile), proposedName,
                                     QStringLiteral("Export File (*.txt)"));
}

void ImportExportFrame::OnClickExport()
{
    if (!TakeCheckedDevices())
        return;
    const bool encoded = EncodedChoice();
    LoginParam login;
    if (!TakeLogin(&login))
        return;
    // One file for one device: the export takes exactly one.
    if (Run().RunList().size() > 1) {
        ShowPageMessage(TextId::ExportOneDeviceOnly);
        return;
    }
    // The lambda borrows login and encoded by reference, so it may run no later than this handler.
    QueueRun(
        [&](OperationInput& in) {
            // The password again: the encrypted proof enciphers that text.
            in.SetTaskParam(login, NewPasswordParam{login.password});
            in.encodedFile = encoded;
        },
        &DeviceInfo::StartExportConfig);
}

void ImportExportFrame::OnClickImport()
{
    // Asking for the file first means that a cancelled dialog ends the import before the devices
    // or the login are taken. The isFile test also turns away a folder or a path that does not
    // exist.
    const QString path =
        filechooser::OpenFileName(this, LangString(TextId::OpenConfigFile), QDir::currentPath(), QString());
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    if (!TakeCheckedDevices())
        return;
    LoginParam login;
    if (!TakeLogin(&login))
        return;
    const bool encoded = EncodedChoice();
    // The number of devices is not limited here: the one path goes to the whole run, as several
    // devices can read the same file but could not each write it.
    QueueRun(
        [&](OperationInput& in) {
            // The password again: the encrypted proof enciphers that text.
            in.SetTaskParam(login, NewPasswordParam{login.password});
            in.importPath = path;
            in.encodedFile = encoded;
        },
        // An import marks its devices in the device's own status (no run is told); an export
        // marks only this page's.
        &DeviceInfo::StartImportConfig, BatchPageTraits::QueuedMark::TaskState);
}
