#pragma once
// The device-list workbook page: writes the checked devices of its table into a workbook
// the user names, one header row and one row per device. The workbook is written on Qt's
// global thread pool from values taken on the GUI thread, so the page stays usable; each
// device that the table still lists when the file is done shows whether it was saved, on its
// row and on the page's status line beside the button.

#include "batch/batchpage.h"
#include "core/workbook.h"

class CheckBoxTableView;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
struct BrandProfile;

// The page's form.
class Ui_ExportExcel {
public:
    QVBoxLayout* verticalLayout = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    QFrame* UpgradeFrameBottom = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_lavelStatus = nullptr;
    QPushButton* m_pBtnExcel = nullptr;

    void setupUi(QFrame* page);
};

// The workbook's columns, widths and cells.
namespace deviceworkbook {

// Whether the media-port column is there, by brand and protocol.
bool HasMediaPort(const BrandProfile& brand, int curProtocol);
// The sheet's layout: twelve column widths, centred rows.
WorkbookLayout Layout();
// The header texts, left to right.
QStringList Header(bool mediaPort);
// One device's row, left to right.
WorkbookRow Row(const DeviceInfo& device, const BrandProfile& brand, bool mediaPort);

} // namespace deviceworkbook

class ExportExcel : public BatchPage {
    Q_OBJECT
public:
    ExportExcel(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    ~ExportExcel() override;

    static BatchPageTraits PageTraits(const PageDescription& description);

    const Ui_ExportExcel& Form() const { return ui; }

    // Writes the workbook (any thread; touches no device and no page): true when the file
    // is whole at fileName.
    static bool WriteExcel(const QString& fileName, bool mediaPort, const QList<WorkbookRow>& rows);

    // Workbooks being written now, over every page (tests wait for them).
    static int WritesInProgress();

    // Reloads the table; the rows' statuses and the outcome line go blank.
    void RefreshDeviceList() override;

public slots:
    void on_m_pBtnExcel_clicked();

protected:
    void SetPageControlsEnabled(bool enabled) override;
    void Retranslate() override;

private:
    // The writer is done (GUI thread): the devices of that export that the table still
    // lists get its outcome.
    void ExportDone(const QList<QPointer<DeviceInfo>>& devices, bool saved);
    // The outcome of the last export that is done on the page's status line: its devices the
    // table still lists.
    void ShowOutcome();
    // Where the save dialog starts: the folder of the last workbook, else the user's
    // documents folder.
    QString StartFolder() const;

    Ui_ExportExcel ui;
    QString lastFolder_;
    QList<QPointer<DeviceInfo>> outcome_; // the devices of the last export that is done
};
