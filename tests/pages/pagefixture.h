#pragma once
// What the page suites share: devices with a search record, the messages a page shows
// (answered in place of a person) and the rows of a page's table.

#include "app/pageregistry.h"
#include "batch/batchpage.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/deviceop.h"
#include "device/devicestatus.h"
#include "device/workthreadpool.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"

#include <QHash>
#include "widgets/basedialog.h"
#include "widgets/toolbarframe.h"
#include "widgets/zqmessagebox.h"

#include <QPushButton>

#include <QLabel>
#include <QList>
#include <QPair>
#include <QString>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pagefixture {

// Fills a device's search record with an address, ports and a name.
inline void SetRecord(DeviceInfo* d, const QString& ip, int webPort = 80, int mediaPort = 9000,
                      const QString& name = QString())
{
    SearchDevRsp r;
    std::memset(&r, 0, sizeof r);
    CopyLatin1(ip, r.ip, sizeof r.ip);
    CopyLatin1(name, r.devName, sizeof r.devName);
    r.webPort = webPort;
    r.mediaPort = mediaPort;
    r.channelNum = 1;
    std::memcpy(&d->searchInfo, &r, sizeof r);
}

// Devices owned by the test; they outlive the page that is built after them.
// The report a device would make now.

// The run of another page that queued a device before: the last report it was told.
struct LastReport : DevicePage {
    DeviceReport last;
    int count = 0;
    void OnTaskFinished(DeviceInfo*, const DeviceReport& report) override
    {
        last = report;
        ++count;
    }
};

struct Devices {
    std::vector<std::unique_ptr<DeviceInfo>> owned;
    QList<DeviceInfo*> list;
    DeviceInfo* Add(const QString& ip, int webPort = 80, const QString& name = QString())
    {
        owned.push_back(std::make_unique<DeviceInfo>());
        DeviceInfo* d = owned.back().get();
        SetRecord(d, ip, webPort, 9000, name);
        list.append(d);
        return d;
    }
};

// Builds the page of type P as the main window does: with the running brand's profile, on a
// new tool bar, its table filled from the LAN list.
template <class P>
void BuildPage(MainPage pageId, std::unique_ptr<ToolBarFrame>& toolBar, std::unique_ptr<P>& page)
{
    toolBar = std::make_unique<ToolBarFrame>(nullptr, PageDescriptions());
    page = std::make_unique<P>(DescribePage(pageId), CurrentBrand());
    page->SetToolBar(toolBar.get());
    page->RefreshDeviceList();
}

// Lists the devices as the LAN list and builds the page over them.
template <class P>
void OpenPage(const Devices& devices, MainPage pageId, std::unique_ptr<ToolBarFrame>& toolBar, std::unique_ptr<P>& page)
{
    DeviceInfoMng::GetInstance()->SetLanDevices(devices.list);
    BuildPage(pageId, toolBar, page);
}

// The page gone before its devices leave the LAN list.
template <class P>
void ClosePage(std::unique_ptr<P>& page)
{
    page.reset();
    DeviceInfoMng::GetInstance()->SetLanDevices({});
}

// A worker pool that only records: what `Take` makes of each queued task and its
// priority, in the order queued.
// The order each device's last recorded task carried (StarterPool keeps them here).
inline QHash<const DeviceInfo*, std::shared_ptr<const OperationOrder>>& RecordedOrders()
{
    static QHash<const DeviceInfo*, std::shared_ptr<const OperationOrder>> orders;
    return orders;
}
template <class Q, Q (*Take)(const WorkTask&, int)>
class TaskRecorder {
public:
    TaskRecorder()
    {
        WorkThreadPool::SetTaskSinkForTesting([this](WorkTask task, int priority) {
            std::lock_guard<std::mutex> lock(mutex_);
            queued_.append(Take(task, priority));
        });
    }
    ~TaskRecorder()
    {
        WorkThreadPool::SetTaskSinkForTesting({});
        // A later recorder's devices may have these addresses.
        RecordedOrders().clear();
    }
    QList<Q> Tasks() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return queued_;
    }

private:
    mutable std::mutex mutex_;
    QList<Q> queued_;
};

// The inputs of the device's last recorded order (empty ones when none was recorded), and
// the page its reports go to.
inline const OperationInput& RecordedInput(const DeviceInfo* d)
{
    static const OperationInput none;
    const auto order = RecordedOrders().value(d);
    return order ? order->input : none;
}
inline const DevicePage* RecordedPage(const DeviceInfo* d)
{
    const auto order = RecordedOrders().value(d);
    return order && order->reportTo ? order->reportTo->Page() : nullptr;
}
// A report as the device's last recorded order would send it: naming the run that queued it
// (none when no order was recorded).
inline DeviceReport Stamped(const DeviceInfo* d, const DeviceReport& report)
{
    const auto order = RecordedOrders().value(d);
    return order && order->reportTo ? order->reportTo->Stamped(report) : report;
}
// The device's report of its operation and status now.
inline DeviceReport ReportOf(const DeviceInfo* d, bool finished)
{
    return Stamped(d, {d->currentOp.load(), d->GetStatus(), finished});
}

// The starter of a queued task: of a page's order (which RecordedOrders then keeps), or a
// starter queued as it is.
using StarterFn = void (*)(DeviceInfo*);
inline StarterFn StarterOf(const WorkTask& task)
{
    if (const auto* job = task.function.target<QueuedStartJob>()) {
        // A copy without the run's hold on the tool bar: a task recorded and never run must not
        // keep the bar held.
        auto copy = std::make_shared<OperationOrder>(*job->order);
        copy->hold.reset();
        RecordedOrders()[task.device] = copy;
        return job->starter;
    }
    auto* const* fn = task.function.target<StarterFn>();
    return fn ? *fn : nullptr;
}

// The inputs the order of a queued task carries (empty ones for a task without an order).
inline const OperationInput& InputOf(const WorkTask& task)
{
    static const OperationInput none;
    const auto* job = task.function.target<QueuedStartJob>();
    return job && job->order ? job->order->input : none;
}

// The device and starter of a queued task, for a pool that records only those.
inline QPair<DeviceInfo*, void (*)(DeviceInfo*)> DeviceAndStarter(const WorkTask& task, int)
{
    return {task.device, StarterOf(task)};
}
using StarterPool = TaskRecorder<QPair<DeviceInfo*, void (*)(DeviceInfo*)>, DeviceAndStarter>;

// Records every message box and answers it with OK.
struct Messages {
    struct Shown {
        QString text;
        QString title;
        QString styleSheet; // the dialog's own
    };
    QList<Shown> shown;
    Messages()
    {
        BaseDialog::SetHook([this](BaseDialog& dialog) {
            auto* box = qobject_cast<ZQMessageBox*>(dialog.Content());
            shown.append({box ? box->TextLabel()->text() : QString(), dialog.Title(), dialog.styleSheet()});
            return 0;
        });
    }
    ~Messages() { BaseDialog::SetHook({}); }
    // The grey border every message dialog carries, scoped to the dialog.
    static QString GreyBorder()
    {
        return BaseDialog::ScopedToDialog(QStringLiteral("border:1px solid rgb(134, 134, 134);"));
    }
    QStringList Texts() const
    {
        QStringList out;
        for (const Shown& s : shown)
            out << s.text;
        return out;
    }
};

// The proxy row of a device in a page's table, or -1.
inline int ProxyRow(const BatchPage& page, const DeviceInfo* d)
{
    TableViewSortProxy* proxy = page.Proxy();
    for (int row = 0; row < proxy->rowCount(); ++row)
        if (page.Model()->GetDevice(proxy->index(row, 0)) == d)
            return row;
    return -1;
}

// Checks devices as a click on their boxes does.
inline void Check(const BatchPage& page, const QList<DeviceInfo*>& devices)
{
    for (DeviceInfo* d : devices) {
        const int row = ProxyRow(page, d);
        if (row >= 0)
            page.Model()->SetCheckState(page.Proxy()->index(row, 0), Qt::Checked);
    }
    page.Model()->UpdateHeadCheckState();
}

// The text of a device's row in a column.
inline QString Cell(const BatchPage& page, const DeviceInfo* d, int column)
{
    const int row = ProxyRow(page, d);
    return row < 0 ? QString() : page.Proxy()->index(row, column).data().toString();
}

// A page of type P over a LAN list of `count` devices (10.2.0.1, 10.2.0.2, ... named dev0,
// dev1, ..., each then shaped by `shape`), with its tool bar, the pool that records what it
// queues and the answers to its dialogs; the page goes before its devices.
template <class P, class Pool, class Answer>
struct PageBench {
    Devices devices;
    Pool pool;
    Answer answers;
    std::unique_ptr<ToolBarFrame> toolBar;
    std::unique_ptr<P> page;

    PageBench(MainPage pageId, int count, const std::function<void(DeviceInfo*, int)>& shape = {})
    {
        for (int i = 0; i < count; ++i) {
            DeviceInfo* d = devices.Add(QStringLiteral("10.2.0.%1").arg(i + 1), 80, QStringLiteral("dev%1").arg(i));
            if (shape)
                shape(d, i);
        }
        OpenPage(devices, pageId, toolBar, page);
    }
    ~PageBench() { ClosePage(page); }
    void CheckRows(const QList<int>& rows)
    {
        for (int r : rows)
            Check(*page, {devices.list.at(r)});
    }
    void CheckAll() { Check(*page, devices.list); }
};

// The listed device with this address, or null.
inline DeviceInfo* ByIp(const QList<DeviceInfo*>& devices, const std::string& ip)
{
    for (DeviceInfo* d : devices)
        if (d->GetIp() == QString::fromStdString(ip))
            return d;
    return nullptr;
}

// Nothing queued in the worker pool and no listed device busy or waiting for a session;
// with `activations`, none still activating either.
inline bool Idle(const QList<DeviceInfo*>& devices, bool activations = false)
{
    if (WorkThreadPool::GetInstance()->QueuedCount() != 0)
        return false;
    for (DeviceInfo* d : devices)
        if (d->busy.load() || d->sessionPending.load() || (activations && d->activateHandle.load() != 0))
            return false;
    return true;
}

// A pressed run is over: the button is back, neither the page nor the tool bar (when given)
// still runs, all is `idle`, and no device of `rows` still shows one of the `waiting`
// statuses on the page.
inline bool RunOver(const BatchPage& page, const QPushButton& button, const ToolBarFrame* toolBar, bool idle,
                    const QList<DeviceInfo*>& rows, std::initializer_list<int> waiting = {Status::PleaseWait})
{
    if (!button.isEnabled() || (toolBar && toolBar->IsRunInProgress()) || page.IsRunning() || !idle)
        return false;
    for (DeviceInfo* d : rows)
        for (int w : waiting)
            if (page.StatusOf(d) == w)
                return false;
    return true;
}

} // namespace pagefixture
