// The configuration backup page after an export and an import, the name and type page after
// a run, and the device-list workbook page after a workbook was written, over simulated
// devices. The farm: 8 devices, one with another password.

#include "stage.h"
#include "suitenets.h"

#include "core/appsetting.h"
#include "pages/changedevice.h"
#include "pages/exportexcel.h"
#include "pages/filechooser.h"
#include "pages/importexportframe.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The scene's own addresses (tests/support/suitenets.h).
std::string Net(const std::string& rest) { return testnet::Net("scene configpages", nullptr, rest); }

// Common start of the three scenes: it starts the devices, sets the login the program uses, lists
// the farm and opens the window, so a scene only has its page left to open.
std::vector<std::string> ConfigFarm(shots::Stage& stage)
{
    devsim::DeviceSetup templ;
    templ.config = "{\"exposure\":\"auto\",\"wdr\":1}";
    const std::vector<std::string> ips = stage.Farm(Net("0.1")).AddMany(8, Net("1.1"), templ);
    // The third device now has a password other than the default set below, so that login does not
    // fit it.
    stage.Sim().update(ips[2], [](devsim::DeviceSetup& s) { s.users = {{"admin", "Other999x"}}; });
    ZQAppSetting& setting = stage.Settings();
    setting.curProtocol = 0;
    setting.defaultUser = QStringLiteral("admin");
    setting.defaultPassword = QStringLiteral("Admin123");
    stage.ListDevices(ips);
    stage.Window(QSize(1100, 640));
    return ips;
}

// Answers the file dialogs with a file of the stage's own.
void AnswerFiles(shots::Stage& stage, const QString& name)
{
    const QString path = stage.PrivatePath(name);
    // The chooser outlives this call, hence the path captured by value. It ignores the mode, so
    // saving and opening get the same file, and it stays in place until a scene sets an empty one.
    filechooser::SetChooser([path](filechooser::Mode, const QString&, const QString&, const QString&) { return path; });
}

bool Backup(shots::Stage& stage)
{
    ConfigFarm(stage);
    AnswerFiles(stage, QStringLiteral("backup.txt"));
    auto* page = stage.Open<ImportExportFrame>(PageImportExport);
    stage.CheckRows(page, 1);
    // The export has to end before the import starts, as the import is answered with the very file
    // written here.
    stage.RunAndWait(page->Form().m_pBtnExport);
    stage.CheckRows(page, 4);
    stage.RunAndWait(page->Form().m_pBtnImport);
    filechooser::SetChooser({});
    return stage.Grab(QStringLiteral("config-backup"));
}

// Works on four of the eight devices and needs no file chooser, since its input is typed into the
// page.
bool NameAndType(shots::Stage& stage)
{
    ConfigFarm(stage);
    auto* page = stage.Open<ChangeDevice>(PageChangeDevice);
    page->Form().m_pCheckDeviceName->setChecked(true);
    page->Form().m_pEditDeviceName->setText(QStringLiteral("Lobby"));
    page->Form().m_pCheckDeviceType->setChecked(true);
    page->Form().m_pEditDeviceType->setText(QStringLiteral("TQ-X9"));
    stage.CheckRows(page, 4);
    stage.RunAndWait(page->Form().m_pBtnChange);
    return stage.Grab(QStringLiteral("name-and-type"));
}

bool DeviceWorkbook(shots::Stage& stage)
{
    ConfigFarm(stage);
    AnswerFiles(stage, QStringLiteral("devices.xlsx"));
    auto* page = stage.Open<ExportExcel>(PageExportExcel);
    stage.CheckRows(page, 8);
    page->Form().m_pBtnExcel->click();
    // The click only starts the writing, so the scene waits for the count of running writes to
    // fall to 0; this relies on the click having raised it already. After a timeout no picture is
    // taken.
    const bool written = stage.WaitFor(QStringLiteral("the workbook"), 60000,
                                       [] { return ExportExcel::WritesInProgress() == 0; });
    filechooser::SetChooser({});
    return written && stage.Grab(QStringLiteral("device-workbook"));
}

} // namespace

// The macro builds its variable's name from the line number, so two registrations cannot share a
// line.
TQ_SHOTS_SCENE("config-backup", "the configuration backup page after an export and an import", Backup);
TQ_SHOTS_SCENE("name-and-type", "the name and type page after a run", NameAndType);
TQ_SHOTS_SCENE("device-workbook", "the device-list workbook page after a workbook was written", DeviceWorkbook);
