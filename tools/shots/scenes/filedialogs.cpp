// The file dialogs a person meets, each opened by its page's button: the firmware pack of
// the upgrade page, the configuration file to import on the backup page and the device-list
// workbook to save. They are Qt's own dialogs under the program's style sheet; they show
// the scene's own folder with a few files. The farm: 2 devices.

#include "stage.h"
#include "suitenets.h"

#include "core/appsetting.h"
#include "pages/exportexcel.h"
#include "pages/importexportframe.h"
#include "upgrade/upgradeframe.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

namespace {

// The scene's own addresses (tests/support/suitenets.h).
std::string Net(const std::string& rest) { return testnet::Net("scene filedialogs", nullptr, rest); }

bool FileDialogs(shots::Stage& stage)
{
    const std::vector<std::string> ips = stage.Farm(Net("0.1")).AddMany(2, Net("1.1"));
    stage.UseProtocol(0);
    stage.ListDevices(ips);
    // The folder every dialog starts in (the working folder, or the documents' home).
    const QString folder = stage.PrivatePath(QStringLiteral("files"));
    // Each folder a dialog may start in holds a folder of its own, so every list has a row
    // to wait for whatever the dialog's filter.
    QDir().mkpath(folder + QStringLiteral("/Documents/Archive"));
    for (const char* name : {"backup-lobby.txt", "upgrade-V4.0.0.1.sw", "devices.xlsx"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        file.open(QIODevice::WriteOnly);
    }
    QDir::setCurrent(folder);
    qputenv("HOME", QFile::encodeName(folder));
    stage.Window(QSize(1100, 640));
    bool ok = true;

    if (auto* upgrade = stage.Open<UpgradeFrame>(PageUpgrade)) {
        ok = stage.GrabFileDialog(QStringLiteral("file-dialog-upgrade-pack"),
                                  [&] { upgrade->Form().m_pBtnOpenFile->click(); })
             && ok;
    }
    if (auto* backup = stage.Open<ImportExportFrame>(PageImportExport)) {
        ok = stage.GrabFileDialog(QStringLiteral("file-dialog-import"), [&] { backup->Form().m_pBtnImport->click(); })
             && ok;
    }
    if (auto* workbook = stage.Open<ExportExcel>(PageExportExcel)) {
        stage.CheckRows(workbook, 2);
        ok = stage.GrabFileDialog(QStringLiteral("file-dialog-export"), [&] { workbook->Form().m_pBtnExcel->click(); })
             && ok;
    }
    return ok;
}

} // namespace

TQ_SHOTS_SCENE("file-dialogs", "the file dialogs of the upgrade pack, the configuration import and the workbook export",
               FileDialogs);
