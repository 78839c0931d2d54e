#include "batch/batchpage.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/events.h"
#include "device/ipv4.h"
#include "device/workthreadpool.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/tablekind.h"
#include "table/tableviewsortproxy.h"
#include "widgets/toolbarframe.h"
#include "widgets/urlopener.h"
#include "widgets/zqmessagebox.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QRegExp>
#include <QUrl>

#include <algorithm>

namespace {

int CommonRemap(const BrandProfile& brand, int column) { return brand.table.filterColumns.Apply(column); }
} // namespace

BatchPage::BatchPage(const BatchPageTraits& traits, const BrandProfile& brand, QWidget* parent)
    : QFrame(parent), traits_(traits), brand_(brand),
      run_(this, traits.completionEvent, traits.operations, [this](DeviceInfo* d) { RefreshRow(d); },
           traits.statusSelector == SelectOverall ? std::vector<int>() : traits.operations)
{
    if (traits_.timerIntervalMs > 0) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, &BatchPage::CheckWorkDeviceList);
    }
}

BatchPage::~BatchPage()
{
    // The devices outlive the page in tests; they must not call it any more.
    reported_.StopAll();
}

void BatchPage::InitTable(CheckBoxTableView* view)
{
    tableView_ = view;
    model_ = new CheckBoxTableModel(view, traits_.tableKind, 0, traits_.statusSelector);
    model_->SetStatusReader([this](const DeviceInfo* d) { return run_.Statuses().Of(d); });
    proxy_ = model_->GetProxyModel();
    view->SetTableModel(proxy_, 0);
    connect(view, &QAbstractItemView::clicked, this, &BatchPage::OnClickTableView);
}

void BatchPage::InitCredentials(QLineEdit* user, QLineEdit* password)
{
    userEdit_ = user;
    passwordEdit_ = password;
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    if (user)
        user->setText(setting->defaultUser);
    if (password)
        password->setText(setting->defaultPassword);
}

void BatchPage::Retranslate() { ZQAppSetting::GetInstance()->AddListener(this); }

void BatchPage::SetControlsEnabled(bool enabled)
{
    runHoldsControls_ = !enabled;
    ApplyControls();
    if (!traits_.switchesToolBar || !toolBar_)
        return;
    // The page's run holds the tool bar, and so does each operation it queued: the bar comes
    // back once the page is back and the last of them has ended, whatever other page's run
    // ends meanwhile.
    if (enabled)
        toolBarHold_.reset();
    else if (!toolBarHold_)
        toolBarHold_ = toolBar_->Hold();
}

std::shared_ptr<void> BatchPage::HoldControls()
{
    ++controlHolds_;
    ApplyControls();
    // Its own hold on the tool bar, beside the runs': no run's end gives it back.
    std::shared_ptr<void> bar = traits_.switchesToolBar && toolBar_ ? toolBar_->Hold() : nullptr;
    const QPointer<BatchPage> page(this);
    return std::shared_ptr<void>(nullptr, [page, bar](void*) mutable {
        bar.reset();
        if (page) {
            --page->controlHolds_;
            page->ApplyControls();
        }
    });
}

void BatchPage::ApplyControls() { SetPageControlsEnabled(!runHoldsControls_ && controlHolds_ == 0); }

void BatchPage::ShowPageMessage(int textId, int titleTextId)
{
    ShowMessage(this, LangString(textId), ZQMessageBox::ButtonsOk, ZQMessageBox::IconWarning,
                titleTextId >= 0 ? titleTextId : traits_.messageTitleTextId);
}

// ---- The run ----

bool BatchPage::TakeCheckedDevices(int titleTextId)
{
    run_.Clear();
    if (!model_ || !tableView_)
        return false;
    // The header box and the checked list follow the rows shown now: a checked row that
    // the filter hides is not part of the run.
    model_->UpdateHeadCheckState();
    QList<DeviceInfo*> checked;
    model_->GetCheckedList(checked);
    if (tableView_->GetHeadCheckState() == Qt::Unchecked || checked.isEmpty()) {
        ShowPageMessage(TextId::SelectOneDevice, titleTextId);
        return false;
    }
    run_.Take(checked);
    return true;
}

bool BatchPage::TakeLogin(LoginParam* login)
{
    login->user = userEdit_ ? userEdit_->text() : QString();
    login->password = passwordEdit_ ? passwordEdit_->text() : QString();
    if (!login->user.isEmpty() && !login->password.isEmpty())
        return true;
    ShowPageMessage(TextId::CredentialsEmpty);
    return false;
}

void BatchPage::QueueRun(const RunParams& runParams, void (*starter)(DeviceInfo*))
{
    QueueMarkedRun(runParams, {}, starter, traits_.queuedMark);
}

void BatchPage::QueueRun(const SetParams& setParams, void (*starter)(DeviceInfo*))
{
    QueueMarkedRun({}, setParams, starter, traits_.queuedMark);
}

void BatchPage::QueueRun(const RunParams& runParams, void (*starter)(DeviceInfo*), BatchPageTraits::QueuedMark mark)
{
    QueueMarkedRun(runParams, {}, starter, mark);
}

bool BatchPage::RunCanHoldSessionsFor(int op)
{
    for (const DeviceInfo* d : run_.RunList()) {
        if (!d->CanHoldSessionFor(op)) {
            run_.Clear();
            ShowPageMessage(TextId::NotSupportedByProtocol, TextId::Notice);
            return false;
        }
    }
    return true;
}

void BatchPage::QueueMarkedRun(const RunParams& runParams, const SetParams& setParams,
                               void (*starter)(DeviceInfo*), BatchPageTraits::QueuedMark mark)
{
    if (!RunCanHoldSessionsFor(DeviceInfo::OperationOf(starter)))
        return;
    const QList<DeviceInfo*> devices = PrepareMarkedRun(runParams, setParams, true, mark);
    WorkThreadPool* pool = WorkThreadPool::GetInstance();
    for (DeviceInfo* d : devices) {
        if (auto job = QueuedStart(d, starter))
            pool->AddTask(std::move(job), d, 0);
    }
    if (timer_)
        timer_->start(traits_.timerIntervalMs);
}

void BatchPage::QueueLoginRun(void (*starter)(DeviceInfo*))
{
    LoginParam login;
    if (TakeCheckedDevices() && TakeLogin(&login))
        QueueRun([&](OperationInput& in) { in.SetTaskParam(login); }, starter);
}

QList<DeviceInfo*> BatchPage::PrepareRun(const RunParams& runParams, bool disableControls)
{
    return PrepareMarkedRun(runParams, {}, disableControls, traits_.queuedMark);
}

QList<DeviceInfo*> BatchPage::PrepareRun(const SetParams& setParams, bool disableControls)
{
    return PrepareMarkedRun({}, setParams, disableControls, traits_.queuedMark);
}

std::function<void(DeviceInfo*)> BatchPage::QueuedStart(DeviceInfo* device, void (*starter)(DeviceInfo*))
{
    const std::shared_ptr<OperationOrder> order = orders_.take(device);
    return order ? DeviceInfo::QueuedStart(device, starter, order) : std::function<void(DeviceInfo*)>();
}

QList<DeviceInfo*> BatchPage::PrepareMarkedRun(const RunParams& runParams, const SetParams& setParams,
                                               bool disableControls, BatchPageTraits::QueuedMark mark)
{
    if (disableControls)
        SetControlsEnabled(false);
    // Orders an earlier run prepared and never handed out go (with their holds).
    orders_.clear();
    const QList<DeviceInfo*> devices = run_.Start();
    // The run's reports name it: an earlier run's never end this one.
    const std::shared_ptr<ReportLink> link = reported_.LinkFor(run_.RunNumber());
    orders_.reserve(devices.size());
    if (traits_.runFlag)
        runFlag_ = true;
    // The order carries its own copy of what the page hands over, taken now: a later queue,
    // of this page or another, changes nothing for it. Inputs the same for every device go
    // into one order the run's devices share.
    const auto newOrder = [&] {
        auto order = std::make_shared<OperationOrder>();
        order->reportTo = link;
        order->hold = toolBarHold_;
        return order;
    };
    std::shared_ptr<OperationOrder> shared;
    if (!setParams) {
        shared = newOrder();
        if (runParams)
            runParams(shared->input);
    }
    for (DeviceInfo* d : devices) {
        // The device's own status (no run is told of it), or this page's.
        if (mark == BatchPageTraits::QueuedMark::TaskState)
            d->SetTaskState(4);
        else if (traits_.statusSelector == SelectOverall)
            ShowStatus(d, 4);
        else
            run_.Statuses().Mark(d, 4);
        if (shared) {
            orders_.insert(d, shared);
        } else {
            auto order = newOrder();
            setParams(d, order->input);
            orders_.insert(d, std::move(order));
        }
        RefreshRow(d);
    }
    return devices;
}

void BatchPage::OnTaskFinished(DeviceInfo* device, const DeviceReport& report) { run_.OnTaskFinished(device, report); }

int BatchPage::StatusOf(const DeviceInfo* device) const { return model_ ? model_->StatusOf(device) : -1; }

void BatchPage::RefreshRow(DeviceInfo* device)
{
    if (model_ && model_->RowOf(device) >= 0)
        model_->UpdateDevice(device);
}

void BatchPage::ShowStatus(DeviceInfo* device, int status)
{
    if (traits_.statusSelector == SelectOverall)
        device->overallStatus.store(status);
    else
        run_.Statuses().Set(device, status);
    RefreshRow(device);
}

void BatchPage::CheckWorkDeviceList()
{
    // The run came back through its completion event: the tool bar may belong to another
    // page's run by now, so the late tick only stops the timer.
    if (!run_.IsRunning()) {
        if (timer_)
            timer_->stop();
        return;
    }
    // A device of the run is busy until its operation has ended: its session is open, its
    // upgrade chain goes on, or (still to report) its operation holds the device's slot or
    // waits for it, its job perhaps still waiting in the pool with its place in line.
    if ((!traits_.runFlag || runFlag_) && run_.AnyBusy())
        return;
    run_.End();
    // The run is over here when the tick sees it before the completion event does; that
    // event then finds no run to complete, so the flag ends with the run.
    runFlag_ = false;
    if (ReturnsWhenDevicesDone())
        SetControlsEnabled(true);
    if (timer_)
        timer_->stop();
}

void BatchPage::customEvent(QEvent* event)
{
    TakeHandOver(); // what a completion event posted from a worker thread carries
    const int type = int(event->type());
    if (type == traits_.completionEvent) {
        if (!run_.Complete(event))
            return;
        if (traits_.runFlag)
            runFlag_ = false;
        if (traits_.runFlag && timer_)
            timer_->stop();
        if (ReturnsWhenDevicesDone())
            SetControlsEnabled(true);
        return;
    }
    switch (type) {
    case EventLanguageChanged:
        Retranslate();
        break;
    case EventProtocolChanged:
        Retranslate();
        if (ReloadsBySearchSource())
            RefreshDeviceList();
        break;
    case EventPasswordChanged:
        if (traits_.passwordFollowsDefault && passwordEdit_)
            passwordEdit_->setText(ZQAppSetting::GetInstance()->defaultPassword);
        break;
    default:
        break;
    }
}

// ---- Table, filter and link ----

void BatchPage::RefreshDeviceList()
{
    if (!model_)
        return;
    // No Clear first: a reload keeps the check boxes of the devices that stay listed.
    DeviceInfoMng* mng = DeviceInfoMng::GetInstance();
    mng->ResetTaskState();
    // The page's own statuses are blank again too (the run itself goes on).
    run_.Statuses().Clear();
    model_->SetDeviceList(ListedDevices());
}

QList<DeviceInfo*> BatchPage::ListedDevices() const
{
    QList<DeviceInfo*> devices = DeviceInfoMng::GetInstance()->lanDevices;
    if (ReloadsBySearchSource()) {
        // Protocol 1 hides the multi-search replies, protocol 0 the devices of the other
        // searches; a reply that replaced a native find (source 2) always stays.
        const int protocol = ZQAppSetting::GetInstance()->curProtocol.load();
        if (protocol == 0 || protocol == 1) {
            devices.erase(std::remove_if(devices.begin(), devices.end(),
                                         [protocol](const DeviceInfo* d) { return d->searchSource == protocol; }),
                          devices.end());
        }
    }
    return devices;
}

bool BatchPage::ReloadsBySearchSource() const
{
    return traits_.reloadBySearchSource && brand_.pages.reloadBySearchSource;
}

int BatchPage::MapFilterColumn(BatchPageTraits::FilterRemap remap, const BrandProfile& brand, int column)
{
    using R = BatchPageTraits::FilterRemap;
    switch (remap) {
    case R::None: return column;
    case R::Common: return CommonRemap(brand, column);
    case R::ExportExcel: return brand.pages.exportExcelFilter.Apply(column);
    case R::ExtranetSearch: return CommonRemap(brand, brand.pages.extranetFilter.Apply(column));
    }
    return column;
}

void BatchPage::SetFilterKeyColumn(int column)
{
    if (!model_ || !proxy_)
        return;
    using R = BatchPageTraits::FilterRemap;
    switch (traits_.filterRemap) {
    case R::None:
    case R::ExportExcel:
        proxy_->setFilterKeyColumn(MapFilterColumn(traits_.filterRemap, brand_, column));
        break;
    case R::Common:
        if (column == model_->filterType)
            return;
        model_->filterType = column;
        proxy_->setFilterKeyColumn(CommonRemap(brand_, column));
        break;
    case R::ExtranetSearch: {
        // The common mapping and the repeat check apply to the page's own column.
        const int first = brand_.pages.extranetFilter.Apply(column);
        if (first == model_->filterType)
            return;
        model_->filterType = first;
        proxy_->setFilterKeyColumn(CommonRemap(brand_, first));
        break;
    }
    }
    model_->UpdateShowList();
    model_->UpdateHeadCheckState();
}

void BatchPage::SetFilterText(const QString& text)
{
    if (!model_ || !proxy_)
        return;
    proxy_->setFilterRegExp(QRegExp(text, Qt::CaseInsensitive, QRegExp::RegExp));
    model_->filterText = text;
    model_->UpdateShowList();
    // A checked row the filter now hides is no longer checked on the page's header.
    model_->UpdateHeadCheckState();
}

QUrl DeviceWebUrl(const QString& ip, int port, bool https)
{
    std::uint8_t octets[4];
    if (!ParseIpv4Address(ip.toLatin1(), octets) || port < 1 || port > 65535)
        return QUrl();
    QUrl url;
    url.setScheme(https ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("%1.%2.%3.%4").arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3]));
    url.setPort(port);
    return url;
}

QUrl DeviceLink(BatchPageTraits::Link rule, const DeviceInfo* device, const BrandProfile& brand)
{
    using L = BatchPageTraits::Link;
    if (!device)
        return QUrl();
    const QString ip = device->GetIp();
    const int webPort = device->searchInfo.webPort;
    constexpr int kHttpsPort = 443;
    switch (rule) {
    case L::None: return QUrl();
    case L::Http: return DeviceWebUrl(ip, webPort, false);
    case L::HttpsWhenDeviceHttps: return DeviceWebUrl(ip, webPort, device->https);
    case L::HttpsWhenBoxChecked:
        return device->httpsCheck == Qt::Checked ? DeviceWebUrl(ip, kHttpsPort, true) : DeviceWebUrl(ip, webPort, false);
    case L::HttpsForBrand:
        return brand.pages.httpsLinks ? DeviceWebUrl(ip, kHttpsPort, true) : DeviceWebUrl(ip, webPort, false);
    }
    return QUrl();
}

QUrl BatchPage::LinkFor(const DeviceInfo* device) const { return DeviceLink(traits_.link, device, brand_); }

void BatchPage::OnClickTableView(const QModelIndex& index)
{
    if (index.column() != 1 || !model_)
        return;
    DeviceInfo* device = model_->GetDevice(index);
    if (!device)
        return;
    const QUrl link = LinkFor(device);
    if (link.isValid())
        OpenUrl(QUrl::fromEncoded(link.toEncoded()));
}
