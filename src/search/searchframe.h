#pragma once
// The LAN search page: drives the LAN search (a LanSearch engine it owns) and shows the LAN
// device list it publishes in a normal or an ONVIF table (and says under them when the search
// found more devices than a list holds), and lets the user change the network settings of one
// device or of every checked device (a modify or query run).
//
// Threads: the page lives on the GUI thread and never sees an SDK callback: those reach the
// engine, which tells the page through its signals on the GUI thread. Devices report the
// page's runs from any thread through OnTaskFinished, which only touches the run's lists
// (BatchRun) and hands the row refresh to the GUI thread.

#include "batch/batchrun.h"
#include "device/devicehooks.h"
#include "search/lansearch.h" // EventDeviceListChanged
#include "widgets/toolpage.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct BrandProfile;
class CheckBoxTableModel;
class CheckBoxTableView;
class QGridLayout;
class QHBoxLayout;
class QModelIndex;
class ToolBarFrame;
class DeviceInfo;
class Ui_SearchFrame;
struct OperationInput;

// Event types of the page.
enum SearchPageEvent {
    EventSearchTaskDone = 1003, // the last device of a modify or query run reported
};

class SearchFrame : public QFrame, public DevicePage, public ToolPage {
    Q_OBJECT
public:
    explicit SearchFrame(const BrandProfile& brand, QWidget* parent = nullptr);
    SearchFrame(const PageDescription& description, const BrandProfile& brand, QWidget* parent)
        : SearchFrame(brand, parent)
    {
    }
    ~SearchFrame() override;

    QWidget* Widget() override { return this; }
    void SetToolBar(ToolBarFrame* toolBar) override { toolBar_ = toolBar; }
    // The pages that reload their tables when the search replaces the device list, in the
    // order they are refreshed. A page destroyed since is skipped.
    void SetReloadedPages(const std::vector<ToolPage*>& pages) override;
    // A double click on a device of the normal view opens it where the opener says.
    void SetDeviceOpener(DeviceOpener open) override { opener_ = std::move(open); }
    // The page's button (or another page) asks for a new search.
    void PageRequested() override { StartSearch(); }

    void SetFilterKeyColumn(int filterType) override;
    void SetFilterText(const QString& text) override;
    // The filter column last given (before the brand's remapping) and the filter text.
    int FilterType() const;
    QString FilterText() const { return filterText_; }

    // Starts a new search (LanSearch::Start with the current company, protocol and view):
    // the tool bar waits and both tables are emptied until the engine publishes. GUI thread.
    void StartSearch();
    void SetProtocolView(int view) override;
    int ProtocolView() const { return protocolView_; }
    DeviceInfo* GetCurrentDevice() const;
    void GetLoginInput(QString& user, QString& password) const;

    // A device reports (any thread): the row is refreshed on the GUI thread, the device
    // leaves the pending list when the report is about the current run, and the last one
    // brings the page back (event 1003).
    void OnTaskFinished(DeviceInfo* device, const DeviceReport& report) override;

    void SetControlsEnabled(bool enable);
    // Queues the starter's operation on the device with an order of its own: the inputs fill
    // sets, this page, the run's hold on the tool bar.
    void QueueOrder(DeviceInfo* device, void (*starter)(DeviceInfo*), const std::function<void(OperationInput&)>& fill);
    void SetEditPanelVisible(bool show);
    void Retranslate();
    void InitWidgets();

    // For tests and the main window's helpers.
    LanSearch* Search() const { return search_.get(); }
    const BatchRun& Run() const { return run_; }
    Ui_SearchFrame* Form() const { return ui_.get(); }
    CheckBoxTableModel* NormalModel() const { return normalModel_; }
    CheckBoxTableModel* OnvifModel() const { return onvifModel_; }
    CheckBoxTableModel* ActiveModel() const { return activeModel_; }
    CheckBoxTableView* ActiveView() const { return activeView_; }
    bool EditPanelVisible() const { return editPanelShown_; }
    bool AllCheckedMode() const { return allChecked_; }
    // 1 wide, 0 narrow, -1 none yet.
    int PanelArrangement() const { return arrangement_; }
    // The address after the given one when addresses are counted up for checked devices:
    // the last octet plus one, carrying into the octets before it (192.168.1.255 is
    // followed by 192.168.2.0); empty for a text that is not a dotted quad or for
    // 255.255.255.255.
    static QString NextAddress(const QString& ip);

signals:
    // A device of the normal view was double-clicked (its device then goes to the opener).
    void SearchFrameDoubleClick();

protected:
    void customEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void onClickTableView(const QModelIndex& index);
    void onHeadCheckChanged(Qt::CheckState state);
    void OnBtnModifyClicked();
    void OnNetModeChanged(int nIndex);
    void OnDoubleClickTableView(const QModelIndex& index);
    void on_m_pBtnQuery_clicked();

private:
    struct RefreshPage {
        ToolPage* page;
        QPointer<QWidget> alive;
    };
    void RefreshRegisteredPages();
    // Reloads the page at index `next` of the search's publishing `generation`, then asks for
    // the next one in a later pass of the event loop: each reload is as long as the list.
    void ReloadPagesFrom(std::size_t next, quint64 generation);
    // The engine's signals.
    void OnLanDevicesRetired();
    void OnSearchPublished(const QList<DeviceInfo*>& devices);
    QList<DeviceInfo*> WorkList() const;
    // Starts the run of the work list; false (nothing queued) when it is empty.
    bool QueueWork(const QList<DeviceInfo*>& devices);
    // The address edits of a modify are dotted quads (an empty one keeps the device's
    // value); otherwise message 104, the focus on the first bad edit, and false.
    bool CheckAddressEdits();
    void FillPanelFromDevice(DeviceInfo* device);
    // The status line: each device of the run just ended with the status its row shows (the
    // status column may lie past the screen's edge, or be too narrow for the text); empty,
    // it is hidden.
    void ShowRunOutcome();
    void ClearRunOutcome();
    void ApplyArrangement(bool wide);
    bool UsesDns() const;
    void RowRefresh(DeviceInfo* device);

    // The rows of one ONVIF device in a network change: its endpoints behind one address (a
    // recorder's channels) are one device, changed once, through the first of its rows the run
    // names; its other rows follow what the change left in that row, and those the run names
    // too take its outcome.
    struct OnvifHost {
        QString ip, mask, gateway; // the changed row's settings when the change was queued
        int webPort = 0, netMode = 0, sessionPort = 0;
        QList<QPointer<DeviceInfo>> rows; // the device's other rows
        QList<DeviceInfo*> named;         // of them, those of the run
    };
    // Groups the run's ONVIF rows by device; returns the rows a change goes to.
    QList<DeviceInfo*> GroupOnvifRows(const QList<DeviceInfo*>& work);
    // No row follows another any more: a new run, or the rows are let go.
    void ForgetOnvifRows();
    // The other rows of a changed row's device take what the change left in it. GUI thread.
    void FollowOnvifChange(DeviceInfo* changed);

    const BrandProfile& brand_;
    std::unique_ptr<Ui_SearchFrame> ui_;
    CheckBoxTableModel* normalModel_ = nullptr;
    CheckBoxTableModel* onvifModel_ = nullptr;
    CheckBoxTableModel* activeModel_ = nullptr;
    CheckBoxTableView* activeView_ = nullptr;
    bool editPanelShown_ = true;
    bool allChecked_ = false;
    int protocolView_ = 0;
    DeviceOpener opener_;
    QString filterText_;
    int arrangement_ = -1;
    QHBoxLayout* userRow_ = nullptr;
    QGridLayout* userGrid_ = nullptr;
    QHBoxLayout* devRow_ = nullptr;
    QGridLayout* devGrid_ = nullptr;
    std::vector<RefreshPage> refreshPages_;
    quint64 reloadGeneration_ = 0; // a newer publishing or a retirement ends the reloads queued

    std::unique_ptr<LanSearch> search_;
    // The modify or query run: the pending list of the work list, its holds and its end.
    BatchRun run_;
    ReportedDevices reported_{this}; // where the reports of this page's orders go
    // The run's hold on the tool bar, shared with each operation it queued.
    std::shared_ptr<void> toolBarHold_;
    // The devices of the current network change with several rows, by the row changed; read
    // by OnTaskFinished on any thread.
    std::mutex onvifHostsMutex_;
    QHash<const DeviceInfo*, std::shared_ptr<OnvifHost>> onvifHosts_;

protected:
    ToolBarFrame* toolBar_ = nullptr;
};
