#pragma once
// What every batch page does the same way: the table of the LAN devices for its kind, the
// run over the checked devices (refusals, queued marks, one worker task per device), the
// reports that devices send back from any thread, the return of the page and the tool bar
// once the run is over, the filter of the tool bar and the link to a device's web page.
// A page gives the base what it differs in (BatchPageTraits), its form's widgets and the
// parameters and starter of its operation.
//
// Threads: everything runs on the GUI thread except OnTaskFinished, which devices also
// call from worker threads. The run (run list, pending list, holds, completion) is a
// BatchRun, which guards its lists itself; the run flag is the GUI thread's alone.

#include "batch/batchrun.h"
#include "core/textids.h"
#include "device/devicehooks.h"
#include "widgets/toolpage.h"

#include <QEvent>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

struct BrandProfile;
class CheckBoxTableModel;
class CheckBoxTableView;
class DeviceInfo;
struct LoginParam;
struct OperationInput;
struct OperationOrder;
class QLineEdit;
class QModelIndex;
class ToolBarFrame;
class TableViewSortProxy;

// Completion events of the batch pages (each page posts its own only to itself, so two
// pages may share a number).
enum PageCompletionEvent {
    EventPageTaskDone = 1004,
    EventDeviceInfoTaskDone = 1006,
    EventResetTaskDone = 1008,
    EventInitialTaskDone = 1010,
    EventChangeDeviceTaskDone = 1014,
    EventDeveloperTaskDone = 1018,
};

struct BatchPageTraits {
    // How the tool bar's filter column is mapped to a column of the page's table.
    enum class FilterRemap {
        None,           // handed over as it is, without the repeat check
        Common,         // companies 34/53, 43/44 and 42, with the repeat check
        ExportExcel,    // company 33 only, without the repeat check
        ExtranetSearch, // company 42 first, then the common mapping
    };
    // How a queued device is marked.
    enum class QueuedMark {
        OwnStatus, // the status the page's own status column shows := 4
        TaskState, // DeviceInfo::SetTaskState(4): the device's own status (no run is told)
    };
    // The web address a click on a device's IP opens.
    enum class Link {
        None,
        Http,
        HttpsWhenDeviceHttps,   // https with the web port when the device's HTTPS flag is set
        HttpsWhenBoxChecked,    // https with "443" when the device's HTTPS box is checked
        HttpsForBrand,          // https with "443" for the brands whose profile has HTTPS links
    };

    BatchPageTraits() = default;
    // Table kind, status column and completion event from the page's registry row.
    explicit BatchPageTraits(const PageDescription& row)
        : tableKind(row.tableKind), statusSelector(row.statusSelector), completionEvent(row.completionEvent)
    {
    }

    int tableKind = 0;
    // The status the table's status column shows, which a queued device is marked in
    // (StatusSelector): the device's own, or the page's, which its run keeps.
    int statusSelector = 0;
    // The event the page posts to itself when the last pending device has reported.
    int completionEvent = 0;
    // The page timer's interval; 0: the page has no timer.
    int timerIntervalMs = 1000;
    // The completion event clears the run flag and stops the timer; while the flag is clear
    // CheckWorkDeviceList does not look at the devices.
    bool runFlag = false;
    QueuedMark queuedMark = QueuedMark::OwnStatus;
    FilterRemap filterRemap = FilterRemap::Common;
    // Event 1017 reloads the table by search source, for the brands whose profile does
    // (BrandProfile::Pages::reloadBySearchSource).
    bool reloadBySearchSource = true;
    // Event 1028 puts the default password into the password edit.
    bool passwordFollowsDefault = true;
    // Title text of the page's messages.
    int messageTitleTextId = TextId::Prompt;
    // SetControlsEnabled also switches the tool bar.
    bool switchesToolBar = true;
    Link link = Link::Http;
    // The operations the page queues. A report of a device that runs none of them is not
    // about this page's run. Empty: every report counts. The page's own status column
    // (unless the table shows the device's own status) shows the statuses these report:
    // every device the page queues ends with its operation's outcome there.
    std::vector<int> operations;
};

// The web page of a device: "http://ip:port" or "https://ip:port". An invalid URL (no link)
// unless ip is a dotted quad by the strict reader (ParseIpv4Address) and port is 1 to 65535:
// what a device reports is never handed to the browser unchecked.
QUrl DeviceWebUrl(const QString& ip, int port, bool https);
// The web page a click on a device's IP opens under a page's link rule (the brand's profile
// picks https for HttpsForBrand); an invalid URL when there is none.
QUrl DeviceLink(BatchPageTraits::Link rule, const DeviceInfo* device, const BrandProfile& brand);

class BatchPage : public QFrame, public DevicePage, public ToolPage {
    Q_OBJECT
public:
    // brand: the profile of the running brand, which the page reads instead of the settings.
    BatchPage(const BatchPageTraits& traits, const BrandProfile& brand, QWidget* parent);
    ~BatchPage() override;

    const BatchPageTraits& Traits() const { return traits_; }
    const BrandProfile& Brand() const { return brand_; }

    QWidget* Widget() override { return this; }
    void SetToolBar(ToolBarFrame* toolBar) override { toolBar_ = toolBar; }
    ToolBarFrame* ToolBar() const { return toolBar_; }

    // A device's report (any thread): finished drops it from the pending list, and the
    // report that empties the list posts the completion event. The row is refreshed on the
    // GUI thread.
    void OnTaskFinished(DeviceInfo* device, const DeviceReport& report) override;

    // Reloads the table from the LAN device list (company 34: by search source). Devices
    // that stay listed keep their check boxes.
    void RefreshDeviceList() override;
    void SetFilterKeyColumn(int column) override;
    void SetFilterText(const QString& text) override;

    // The table column a tool-bar filter column stands for on this page's tables.
    static int MapFilterColumn(BatchPageTraits::FilterRemap remap, const BrandProfile& brand, int column);
    // The web address for a device, by the page's link rule; invalid when there is none.
    QUrl LinkFor(const DeviceInfo* device) const;

    CheckBoxTableModel* Model() const { return model_; }
    TableViewSortProxy* Proxy() const { return proxy_; }
    QTimer* PageTimer() const { return timer_; }
    QList<DeviceInfo*> RunList() const { return run_.RunList(); }
    QList<DeviceInfo*> PendingList() const { return run_.PendingList(); }
    // A run was queued and has not come back yet.
    bool IsRunning() const { return run_.IsRunning(); }
    bool RunFlag() const { return runFlag_; }
    const BatchRun& Run() const { return run_; }
    // The status the page's table shows for a device.
    int StatusOf(const DeviceInfo* device) const;

public slots:
    // The web-page link of the IP column.
    void OnClickTableView(const QModelIndex& index);
    // The timer's: brings the page back once no device of the run is busy.
    void CheckWorkDeviceList();

protected:
    // Set-up for the page's constructor: the model of the page's kind behind its sort
    // proxy in the view, the view's clicks to the link, the timer.
    void InitTable(CheckBoxTableView* view);
    // The default credentials into the page's edits (either may be null).
    void InitCredentials(QLineEdit* user, QLineEdit* password);
    CheckBoxTableView* TableView() const { return tableView_; }
    // Refreshes a device's row when the table lists it. GUI thread.
    void RefreshRow(DeviceInfo* device);
    // Sets the page's own status of a device (the table's status column, when it shows the
    // page's) or else the device's own, and refreshes its row. GUI thread.
    void ShowStatus(DeviceInfo* device, int status);

    // The page's own action controls; SetControlsEnabled switches them and the tool bar for
    // the page's run. They are on only while neither the run nor a hold of HoldControls keeps
    // them off.
    virtual void SetPageControlsEnabled(bool enabled) = 0;
    void SetControlsEnabled(bool enabled);
    // Holds the page's actions and the tool bar for something of the page's own beside its
    // runs (a pack being read), with a hold on the bar of its own: another run's end gives
    // neither back. Let go of by dropping the hold. GUI thread.
    std::shared_ptr<void> HoldControls();
    // Registers the page as a settings listener and sets its texts.
    virtual void Retranslate();

    // The first steps of a click: empties the lists, refuses when nothing is checked, takes
    // the checked devices as the run. False when refused (the message has been shown, under
    // titleTextId, or the page's message title when it is -1).
    bool TakeCheckedDevices(int titleTextId = -1);
    // The account typed into the edits given to InitCredentials, into *login; refuses with
    // CredentialsEmpty (false) when the user name or the password is empty.
    bool TakeLogin(LoginParam* login);
    // Whether every device of the run can hold the session the operation needs
    // (DeviceInfo::CanHoldSessionFor); when one cannot, the whole run is refused before
    // anything is sent (text 261 under title 110) and the run's devices are let go.
    bool RunCanHoldSessionsFor(int op);
    // What a page hands the operations of a run, on the GUI thread as it queues the run:
    // runParams(input) fills the inputs of a run whose inputs are the same for every device
    // (its devices share one order), setParams(device, input) each device's own order's.
    using RunParams = std::function<void(OperationInput& input)>;
    using SetParams = std::function<void(DeviceInfo* device, OperationInput& input)>;
    // The rest of a click: refuses a run with a device that cannot hold the session of the
    // starter's operation (RunCanHoldSessionsFor), then disables the controls, marks each
    // device of the run queued, gives each its order (its inputs, in list order; this page
    // takes its reports), queues one task per device with normal priority, starts the timer.
    void QueueRun(const RunParams& runParams, void (*starter)(DeviceInfo*));
    void QueueRun(const SetParams& setParams, void (*starter)(DeviceInfo*));
    // The same with a queued mark of the run's own (a page whose runs mark differently).
    void QueueRun(const RunParams& runParams, void (*starter)(DeviceInfo*), BatchPageTraits::QueuedMark mark);
    // A whole click of a run whose operations need only the account: TakeCheckedDevices,
    // TakeLogin, then QueueRun with the account as each device's parameters.
    void QueueLoginRun(void (*starter)(DeviceInfo*));
    // QueueRun without the tasks and the timer, for a page that starts its devices its own
    // way: (disables the controls when asked,) marks, makes each device its order; returns
    // the devices of the run in list order. QueuedStart then gives each device's pool job.
    QList<DeviceInfo*> PrepareRun(const RunParams& runParams, bool disableControls = true);
    QList<DeviceInfo*> PrepareRun(const SetParams& setParams, bool disableControls = true);
    // The pool job that starts the starter's operation on a device of the run just prepared,
    // with the device's order (its inputs, this page, the run's hold on the tool bar); the
    // page lets go of the order. Empty for a device the run did not prepare (or already
    // handed out).
    std::function<void(DeviceInfo*)> QueuedStart(DeviceInfo* device, void (*starter)(DeviceInfo*));
    // A modal warning with a language text under the page's message title (or titleTextId).
    void ShowPageMessage(int textId, int titleTextId = -1);
    // Whether the page and the tool bar come back when the run's devices are done (its
    // completion event, or the timer finding none busy). A page whose run goes on beyond its
    // devices' reports says no and brings itself back.
    virtual bool ReturnsWhenDevicesDone() const { return true; }
    // Whether a reload (and the protocol-changed notice, which reloads) keeps only the
    // devices of the current protocol's searches.
    virtual bool ReloadsBySearchSource() const;
    // The LAN devices a reload lists (before the table kind's own filter).
    QList<DeviceInfo*> ListedDevices() const;

    void customEvent(QEvent* event) override;

    ToolBarFrame* toolBar_ = nullptr;

private:
    // The run's orders: one for the whole run from runParams, or one per device from
    // setParams when it is given.
    QList<DeviceInfo*> PrepareMarkedRun(const RunParams& runParams, const SetParams& setParams,
                                        bool disableControls, BatchPageTraits::QueuedMark mark);
    void QueueMarkedRun(const RunParams& runParams, const SetParams& setParams, void (*starter)(DeviceInfo*),
                        BatchPageTraits::QueuedMark mark);

    BatchPageTraits traits_;
    const BrandProfile& brand_;
    CheckBoxTableView* tableView_ = nullptr;
    CheckBoxTableModel* model_ = nullptr;
    TableViewSortProxy* proxy_ = nullptr;
    QTimer* timer_ = nullptr;
    QLineEdit* userEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    ReportedDevices reported_{this}; // where the reports of this page's orders go
    // The orders of the run prepared last, by device (GUI thread; the devices of a run share
    // one when its inputs are the same for all); the run's hold on the tool bar, shared with
    // each of its orders.
    QHash<DeviceInfo*, std::shared_ptr<OperationOrder>> orders_;
    std::shared_ptr<void> toolBarHold_;
    bool runHoldsControls_ = false; // the page's run has switched its controls off
    int controlHolds_ = 0;          // holds of HoldControls

    void ApplyControls();

    BatchRun run_;
    bool runFlag_ = false; // GUI thread
};
