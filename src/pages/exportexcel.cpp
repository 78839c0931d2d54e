/*
 * A press of the export button takes the checked devices, asks for a file name and copies each
 * device's cells into plain rows on the GUI thread. A pool thread writes those rows to the
 * workbook and queues the result back to the GUI thread, where the rows' statuses and the outcome
 * line are set. The header and the rows are built from one media-port flag, computed once per
 * export, so that their columns agree. The job holds the page and the devices as guarded pointers,
 * since either may be gone when it ends.
 */
#include "pages/exportexcel.h"

#include "batch/formparts.h"
#include "batch/runoutcome.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/devicestatus.h"
#include "device/events.h"
#include "pages/filechooser.h"
#include "pages/maintenancelook.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "widgets/lineedit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QThreadPool>

#include <functional>
#include <QVBoxLayout>

#include <atomic>

namespace {

// Goes up before a job is queued and down in its hand-back on the GUI thread, so zero means the
// hand-backs have run too, not just that the files are written.
std::atomic<int> g_writes{0};

} // namespace

namespace deviceworkbook {

// False only when the brand limits the column to protocol 0 and another is current: with the flag
// set, protocol 0 gives true and 1 gives false; without it, any protocol gives true.
bool HasMediaPort(const BrandProfile& brand, int curProtocol)
{
    return !(brand.configPages.workbookMediaPortOnProtocol0Only && curProtocol != 0);
}

WorkbookLayout Layout()
{
    WorkbookLayout layout;
    // The same widths whether the media-port column is there or not.
    layout.columnWidths = {15, 15, 15, 15, 30, 20, 30, 15, 15, 25, 15, 30};
    layout.centredRows = true;
    return layout;
}

QStringList Header(bool mediaPort)
{
    QList<int> ids{TextId::IpAddress, TextId::MediaPort, TextId::WebPort, TextId::Channels, TextId::DeviceName, TextId::DeviceType,
                   TextId::SoftwareVersion, TextId::SubnetMask, TextId::Gateway, TextId::MacAddress, TextId::NetworkModeTitle, TextId::P2pId};
    // Index 1 is the media port's place in the list above, so the two must change together. Eleven
    // titles remain, matching the cell that Row leaves out.
    if (!mediaPort)
        ids.removeAt(1);
    QStringList header;
    for (int id : ids)
        header << LangString(id);
    return header;
}

// The cells must keep the order of Header's titles, since nothing but position ties a value to its
// column. Ports and the channel count are number cells, the rest text.
WorkbookRow Row(const DeviceInfo& d, const BrandProfile& brand, bool mediaPort)
{
    using C = WorkbookCell;
    // Used for the mask and the gateway only; the device's own address is written as GetIp returns
    // it.
    const auto address = [&brand](const QString& text) {
        return C::Text(brand.table.paddedAddresses ? PadIpAddress(text) : text);
    };
    WorkbookRow row;
    row.reserve(12);
    row << C::Text(d.GetIp());
    if (mediaPort) {
        const int port = d.searchInfo.mediaPort;
        // Port 0 becomes the text N/A for brands that mark it so, and stays the number 0 for
        // others; any other port is a number.
        row << (port == 0 && brand.table.mediaPortZeroNotAvailable ? C::Text(QStringLiteral("N/A")) : C::Number(port));
    }
    row << C::Number(d.searchInfo.webPort) << C::Number(d.GetChannelCount()) << C::Text(d.GetDevName())
        << C::Text(d.GetDevType()) << C::Text(d.GetSoftwareVersion()) << address(d.GetMask())
        << address(d.GetGateway()) << C::Text(d.GetMac()) << C::Text(d.GetNetModeText()) << C::Text(d.GetP2pId());
    return row;
}

} // namespace deviceworkbook

void Ui_ExportExcel::setupUi(QFrame* page)
{
    page->setObjectName(QStringLiteral("ExportExcel"));
    page->resize(829, 413);
    std::tie(verticalLayout, m_pDeviceTableView, UpgradeFrameBottom, horizontalLayout) =
        formparts::TableOverRow(page, "UpgradeFrameBottom");
    const formparts::Row row{UpgradeFrameBottom, horizontalLayout};
    horizontalLayout->addItem(new QSpacerItem(94, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The outcome of the last export, each device with the status its row shows: the status
    // column lies past the window's edge. Hidden while there is none.
    m_lavelStatus = formparts::Label(row, "m_lavelStatus", nullptr, formparts::kUnbounded);
    m_lavelStatus->setMinimumWidth(500);
    m_lavelStatus->setWordWrap(true);
    m_lavelStatus->hide();
    horizontalLayout->addItem(new QSpacerItem(100, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_pBtnExcel = formparts::Button(row, "m_pBtnExcel", "Excel");
}

BatchPageTraits ExportExcel::PageTraits(const PageDescription& description)
{
    BatchPageTraits t(description);
    t.timerIntervalMs = 0;
    t.filterRemap = BatchPageTraits::FilterRemap::ExportExcel;
    t.reloadBySearchSource = false;
    t.passwordFollowsDefault = false;
    return t;
}

ExportExcel::ExportExcel(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
    : BatchPage(PageTraits(description), brand, parent)
{
    // The form comes first: the table setup, the connection and Retranslate below all use its
    // widgets.
    ui.setupUi(this);
    InitTable(ui.m_pDeviceTableView);
    maintenancelook::ApplyColumns(ui.m_pDeviceTableView, Brand().configPages.workbookColumnWidths, {});
    connect(ui.m_pBtnExcel, &QPushButton::clicked, this, &ExportExcel::on_m_pBtnExcel_clicked);
    Retranslate();
}

ExportExcel::~ExportExcel() = default;

void ExportExcel::Retranslate()
{
    BatchPage::Retranslate();
    ui.m_pBtnExcel->setText(LangString(TextId::ExportList));
    // isHidden tells whether the label itself was hidden, so an outcome is also retranslated while
    // the whole page is out of view.
    if (!ui.m_lavelStatus->isHidden())
        ShowOutcome(); // in the new language
}

void ExportExcel::RefreshDeviceList()
{
    // The reload blanks the rows' statuses, and the line with them.
    BatchPage::RefreshDeviceList();
    outcome_.clear();
    runoutcome::Clear(ui.m_lavelStatus);
}

// Filters the devices afresh on each call, because some may have been freed or have left the table
// since the export. The texts come from the rows' current statuses.
void ExportExcel::ShowOutcome()
{
    QList<DeviceInfo*> listed;
    for (const QPointer<DeviceInfo>& d : outcome_)
        if (d && Model() && Model()->RowOf(d.data()) >= 0)
            listed << d.data();
    runoutcome::Show(ui.m_lavelStatus, listed, [this](const DeviceInfo* d) { return StatusOf(d); });
}

void ExportExcel::SetPageControlsEnabled(bool enabled) { ui.m_pBtnExcel->setEnabled(enabled); }

int ExportExcel::WritesInProgress() { return g_writes.load(); }

bool ExportExcel::WriteExcel(const QString& fileName, bool mediaPort, const QList<WorkbookRow>& rows)
{
    Workbook book(fileName);
    const bool saved = book.WriteTable(deviceworkbook::Layout(), deviceworkbook::Header(mediaPort), rows);
    if (!saved)
        qWarning("device-list workbook not saved: %s", qPrintable(book.ErrorText()));
    return saved;
}

QString ExportExcel::StartFolder() const
{
    if (!lastFolder_.isEmpty())
        return lastFolder_;
    // Not the program's working folder: the user's documents, or home without them.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void ExportExcel::on_m_pBtnExcel_clicked()
{
    if (!TakeCheckedDevices())
        return;
    const QList<DeviceInfo*> devices = Run().RunList();
    const QString fileName = filechooser::SaveFileName(this, tr("SAVE EXCEL"), StartFolder(),
                                                       tr("Export Files (*.xlsx)"), QStringLiteral("xlsx"));
    // A cancelled dialog leaves the previous outcome and folder as they were.
    if (fileName.isEmpty())
        return;
    // Kept as soon as a name is chosen, so the next dialog starts here even if this write fails.
    lastFolder_ = QFileInfo(fileName).absolutePath();
    outcome_.clear();
    runoutcome::Clear(ui.m_lavelStatus);
    // Everything the writer needs is taken now, on the GUI thread: a search may free the
    // devices while the file is written.
    const BrandProfile& brand = Brand();
    const bool mediaPort = deviceworkbook::HasMediaPort(brand, ZQAppSetting::GetInstance()->curProtocol.load());
    QList<WorkbookRow> rows;
    rows.reserve(devices.size());
    QList<QPointer<DeviceInfo>> handBack;
    for (DeviceInfo* d : devices) {
        rows << deviceworkbook::Row(*d, brand, mediaPort);
        handBack << QPointer<DeviceInfo>(d);
    }
    const QPointer<ExportExcel> page(this);
    ++g_writes;
    // Captures copies only, as this function has returned by the time the job may run.
    std::function<void()> write = [page, handBack, fileName, mediaPort, rows]() {
        TakeHandOver();
        const bool saved = WriteExcel(fileName, mediaPort, rows);
        // The page may be gone by now: the hand-back goes to the application object and
        // looks for the page there.
        QueueCall(
            QCoreApplication::instance(),
            [page, handBack, saved]() {
                // Tested on the GUI thread, where the page is also destroyed, so it cannot vanish
                // between the test and the call.
                if (page)
                    page->ExportDone(handBack, saved);
                // Outside the test, so the count also falls when the page is gone.
                --g_writes;
            },
            Qt::QueuedConnection);
    };
    // The job is made before the mark, so the pool's thread sees all of it.
    MarkHandOver();
    QThreadPool::globalInstance()->start(std::move(write));
}

void ExportExcel::ExportDone(const QList<QPointer<DeviceInfo>>& devices, bool saved)
{
    for (const QPointer<DeviceInfo>& d : devices) {
        // Only devices that the table still lists: a device a search retired stays alone.
        if (!d || !Model() || Model()->RowOf(d.data()) < 0)
            continue;
        ShowStatus(d.data(), saved ? Status::ExportSucceeded : Status::ExportFailed);
    }
    // Set after the loop because ShowOutcome reads the statuses just shown. When exports overlap,
    // the one that finishes last owns the line.
    outcome_ = devices;
    ShowOutcome();
}
