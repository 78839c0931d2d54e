/*
 * Carries out one operation on the devices checked in a page's table, with the differences between
 * pages held in traits_. TakeCheckedDevices puts the checked devices into run_; QueueRun then
 * marks each one, sets its parameters and gives the worker pool one task per device. The run ends
 * in customEvent, when the completion event arrives, or in CheckWorkDeviceList, when a timer tick
 * finds no busy device; both can give the controls back. The rest fills and filters the table and
 * builds the web link that a click opens. InitTable has to come first, as runs, reloads and
 * filters all work through m_pModel.
 */
#include "pages/batchpage.h"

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

int CommonRemap(int companyId, int column) { return BrandProfileFor(companyId).table.filterColumns.Apply(column); }
} // namespace

BatchPage::BatchPage(const BatchPageTraits& traits, QWidget* parent)
    : QFrame(parent), traits_(traits),
      run_(this, traits.completionEvent, traits.operations, [this](DeviceInfo* d, bool) { RefreshRow(d); })
{
    // A page without a positive interval gets no timer, so CheckWorkDeviceList is not connected
    // and the later uses of m_pTimer test it first.
    if (traits_.timerIntervalMs > 0) {
        m_pTimer = new QTimer(this);
        connect(m_pTimer, &QTimer::timeout, this, &BatchPage::CheckWorkDeviceList);
    }
}

BatchPage::~BatchPage()
{
    // The devices outlive the page in tests; they must not call it any more.
    for (const QPointer<DeviceInfo>& d : registered_) {
        // A deleted device reads as null through its QPointer, and a slot that holds another page
        // is left to that page.
        if (d && d->Page(traits_.tableKind).page == this)
            d->Page(traits_.tableKind).page = nullptr;
    }
}

// Until a page has called this, TakeCheckedDevices, RefreshDeviceList and the two filter setters
// return early, because they test the pointers set here.
void BatchPage::InitTable(CheckBoxTableView* view)
{
    m_pTableView = view;
    m_pModel = new CheckBoxTableModel(view, traits_.tableKind, 0);
    m_pProxy = m_pModel->GetProxyModel();
    view->SetTableModel(m_pProxy, 0);
    connect(view, &QAbstractItemView::clicked, this, &BatchPage::OnClickTableView);
}

// Either edit may be null on a page that has no such field. The password edit is kept so that
// customEvent can refill it when the default password changes.
void BatchPage::InitCredentials(QLineEdit* user, QLineEdit* password)
{
    m_pUserEdit = user;
    m_pPasswordEdit = password;
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    if (user)
        user->setText(setting->defaultUser);
    if (password)
        password->setText(setting->defaultPassword);
}

void BatchPage::Retranslate() { ZQAppSetting::GetInstance()->AddListener(this); }

void BatchPage::SetControlsEnabled(bool enabled)
{
    SetPageControlsEnabled(enabled);
    if (traits_.switchesToolBar && m_pToolBar)
        m_pToolBar->SetButtonsEnabled(enabled);
}

// A negative titleTextId selects the page's own title from the traits; 0 already counts as a text
// id.
void BatchPage::ShowPageMessage(int textId, int titleTextId)
{
    ShowMessage(this, LangString(textId), ZQMessageBox::ButtonsOk, ZQMessageBox::IconWarning,
                titleTextId >= 0 ? titleTextId : traits_.messageTitleTextId);
}

// ---- The run ----

bool BatchPage::TakeCheckedDevices(int titleTextId)
{
    // The previous selection is dropped before any test, so a refused start does not leave old
    // devices in run_.
    run_.Clear();
    if (!m_pModel || !m_pTableView)
        return false;
    // The header box and the checked list follow the rows shown now: a checked row that
    // the filter hides is not part of the run.
    m_pModel->UpdateHeadCheckState();
    QList<DeviceInfo*> checked;
    m_pModel->GetCheckedList(checked);
    if (m_pTableView->GetHeadCheckState() == Qt::Unchecked || checked.isEmpty()) {
        ShowPageMessage(TextId::SelectOneDevice, titleTextId);
        return false;
    }
    run_.Take(checked);
    return true;
}

bool BatchPage::CheckCredentials(const QString& user, const QString& password)
{
    if (!user.isEmpty() && !password.isEmpty())
        return true;
    ShowPageMessage(TextId::CredentialsEmpty);
    return false;
}

void BatchPage::QueueRun(const std::function<void(DeviceInfo*)>& setParams, void (*starter)(DeviceInfo*))
{
    QueueRun(setParams, starter, traits_.queuedMark);
}

// PrepareMarkedRun has marked all devices and set their parameters before the first AddTask. A
// worker may pick up a task at once, so whatever the task reads must be in place by then.
void BatchPage::QueueRun(const std::function<void(DeviceInfo*)>& setParams, void (*starter)(DeviceInfo*),
                         BatchPageTraits::QueuedMark mark)
{
    const QList<DeviceInfo*> devices = PrepareMarkedRun(setParams, true, mark);
    WorkThreadPool* pool = WorkThreadPool::GetInstance();
    for (DeviceInfo* d : devices)
        pool->AddTask(starter, d, 0);
    if (m_pTimer)
        m_pTimer->start(traits_.timerIntervalMs);
}

// Does the marking and parameter setting of QueueRun, but queues no task and starts no timer: the
// caller gets the devices and sets them going itself.
QList<DeviceInfo*> BatchPage::PrepareRun(const std::function<void(DeviceInfo*)>& setParams, bool disableControls)
{
    return PrepareMarkedRun(setParams, disableControls, traits_.queuedMark);
}

QList<DeviceInfo*> BatchPage::PrepareMarkedRun(const std::function<void(DeviceInfo*)>& setParams,
                                               bool disableControls, BatchPageTraits::QueuedMark mark)
{
    if (disableControls)
        SetControlsEnabled(false);
    const QList<DeviceInfo*> devices = run_.Start();
    if (traits_.runFlag)
        runFlag_ = true;
    const int kind = traits_.tableKind;
    // The mark 4 goes to one of three places: the task state, the overall status or a page status.
    // Selectors other than SelectOverall count from 1 while pageStatus counts from 0, so selector
    // 1 writes pageStatus[0] and selector 3 writes pageStatus[2].
    const int selector = StatusSelectorForKind(kind, CurrentCompanyId());
    for (DeviceInfo* d : devices) {
        if (mark == BatchPageTraits::QueuedMark::TaskState)
            d->SetTaskState(4);
        else if (selector == SelectOverall)
            d->overallStatus.store(4);
        else
            d->pageStatus[std::size_t(selector - 1)].store(4);
        // The page takes the device's slot only when it is empty, and notes the device in
        // registered_ so that the destructor can empty the slot again.
        if (!d->Page(kind).page) {
            d->Page(kind).page = this;
            // Null entries belong to devices deleted since an earlier run; removing them keeps the
            // list from growing over many runs.
            registered_.removeAll(QPointer<DeviceInfo>());
            registered_.append(QPointer<DeviceInfo>(d));
        }
        if (setParams)
            setParams(d);
        RefreshRow(d);
    }
    return devices;
}

void BatchPage::OnTaskFinished(DeviceInfo* device, bool finished) { run_.OnTaskFinished(device, finished); }

// A reload may have taken the device out of the table while its task was still running; RowOf is
// then negative and there is no row to redraw.
void BatchPage::RefreshRow(DeviceInfo* device)
{
    if (m_pModel && m_pModel->RowOf(device) >= 0)
        m_pModel->UpdateDevice(device);
}

void BatchPage::CheckWorkDeviceList()
{
    // The run came back through its completion event: the tool bar may belong to another
    // page's run by now, so the late tick only stops the timer.
    if (!run_.IsRunning()) {
        if (m_pTimer)
            m_pTimer->stop();
        return;
    }
    // A device whose task still waits in the pool has not opened a session: not busy.
    if ((!traits_.runFlag || runFlag_) && run_.AnyBusy())
        return;
    // Reached when no device is busy, or when the page uses a run flag and runFlag_ is down, in
    // which case a busy device does not hold the run open.
    run_.End();
    if (ReturnsWhenDevicesDone())
        SetControlsEnabled(true);
    if (m_pTimer)
        m_pTimer->stop();
}

void BatchPage::customEvent(QEvent* event)
{
    TakeHandOver(); // what a completion event posted from a worker thread carries
    const int type = int(event->type());
    if (type == traits_.completionEvent) {
        // An event that run_ does not accept changes nothing here: flag, timer and controls stay
        // as they are.
        if (!run_.Complete(event))
            return;
        if (traits_.runFlag)
            runFlag_ = false;
        // A page without the run flag leaves its timer going; the next tick finds no run and stops
        // it in CheckWorkDeviceList.
        if (traits_.runFlag && m_pTimer)
            m_pTimer->stop();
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
    // Replaces whatever the user has typed in the password edit with the new default, on pages
    // whose traits ask for it.
    case EventPasswordChanged:
        if (traits_.passwordFollowsDefault && m_pPasswordEdit)
            m_pPasswordEdit->setText(ZQAppSetting::GetInstance()->defaultPassword);
        break;
    default:
        break;
    }
}

// ---- Table, filter and link ----

void BatchPage::RefreshDeviceList()
{
    if (!m_pModel)
        return;
    m_pModel->Clear();
    DeviceInfoMng* mng = DeviceInfoMng::GetInstance();
    mng->ResetTaskState();
    // This is a copy of the list, so the erase below shortens what the table shows and leaves the
    // manager's own list whole.
    QList<DeviceInfo*> devices = mng->lanDevices;
    if (ReloadsBySearchSource()) {
        // Protocol 1 hides the multi-search replies, protocol 0 the devices of the other
        // searches; a reply that replaced a native find (source 2) always stays.
        const int protocol = ZQAppSetting::GetInstance()->curProtocol.load();
        // With protocol 1, devices whose searchSource is 1 go and those with 0 or 2 stay. Any
        // other protocol value filters nothing.
        if (protocol == 0 || protocol == 1) {
            devices.erase(std::remove_if(devices.begin(), devices.end(),
                                         [protocol](const DeviceInfo* d) { return d->searchSource == protocol; }),
                          devices.end());
        }
    }
    m_pModel->SetDeviceList(devices);
}

bool BatchPage::ReloadsBySearchSource() const
{
    return traits_.protocolReload34 && CurrentBrand().pages.reloadBySearchSource;
}

// For ExtranetSearch the order matters: the page's own mapping comes first and its result is the
// input of the common one. If they map 2 to 5 and 5 to 7, column 2 gives 7.
int BatchPage::MapFilterColumn(BatchPageTraits::FilterRemap remap, int companyId, int column)
{
    using R = BatchPageTraits::FilterRemap;
    switch (remap) {
    case R::None: return column;
    case R::Common: return CommonRemap(companyId, column);
    case R::ExportExcel: return BrandProfileFor(companyId).pages.exportExcelFilter.Apply(column);
    case R::ExtranetSearch:
        return CommonRemap(companyId, BrandProfileFor(companyId).pages.extranetFilter.Apply(column));
    }
    // Reached only by a value that is none of the enumerators; the column then stays unmapped.
    return column;
}

// For Common and ExtranetSearch, filterType remembers the column before the common mapping, and
// choosing the same one again returns without filtering anew. None and ExportExcel neither read
// nor set filterType, so a repeated choice filters again.
void BatchPage::SetFilterKeyColumn(int column)
{
    if (!m_pModel || !m_pProxy)
        return;
    using R = BatchPageTraits::FilterRemap;
    const int company = CurrentCompanyId();
    switch (traits_.filterRemap) {
    case R::None:
    case R::ExportExcel:
        m_pProxy->setFilterKeyColumn(MapFilterColumn(traits_.filterRemap, company, column));
        break;
    case R::Common:
        if (column == m_pModel->filterType)
            return;
        m_pModel->filterType = column;
        m_pProxy->setFilterKeyColumn(CommonRemap(company, column));
        break;
    case R::ExtranetSearch: {
        // The common mapping and the repeat check apply to the page's own column.
        const int first = BrandProfileFor(company).pages.extranetFilter.Apply(column);
        if (first == m_pModel->filterType)
            return;
        m_pModel->filterType = first;
        m_pProxy->setFilterKeyColumn(CommonRemap(company, first));
        break;
    }
    }
    // The proxy must have its new key column before the shown rows are worked out, and the header
    // box is worked out from those rows.
    m_pModel->UpdateShowList();
    m_pModel->UpdateHeadCheckState();
}

// The text is a case-insensitive regular expression, not a plain string: "10.1" also finds "1001",
// since the dot matches any character. An empty text matches every row.
void BatchPage::SetFilterText(const QString& text)
{
    if (!m_pModel || !m_pProxy)
        return;
    m_pProxy->setFilterRegExp(QRegExp(text, Qt::CaseInsensitive, QRegExp::RegExp));
    m_pModel->filterText = text;
    m_pModel->UpdateShowList();
    // A checked row the filter now hides is no longer checked on the page's header.
    m_pModel->UpdateHeadCheckState();
}

// The host is put together again from the four parsed numbers, so no other part of the ip text
// reaches the address. An ip that does not parse, or a port outside 1 to 65535, gives an empty
// QUrl, which OnClickTableView does not open.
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

QUrl DeviceLink(BatchPageTraits::Link rule, const DeviceInfo* device, int companyId)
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
    // Here https keeps the device's own web port, while the two rules below move to 443. With web
    // port 8080, this rule gives https on 8080 and a checked box gives https on 443.
    case L::HttpsWhenDeviceHttps: return DeviceWebUrl(ip, webPort, device->https);
    case L::HttpsWhenBoxChecked:
        return device->httpsCheck == Qt::Checked ? DeviceWebUrl(ip, kHttpsPort, true) : DeviceWebUrl(ip, webPort, false);
    // The company numbers in the rule's name are not compared here; the brand profile's httpsLinks
    // decides.
    case L::HttpsForCompany20And42:
        return BrandProfileFor(companyId).pages.httpsLinks ? DeviceWebUrl(ip, kHttpsPort, true)
                                                           : DeviceWebUrl(ip, webPort, false);
    }
    return QUrl();
}

QUrl BatchPage::LinkFor(const DeviceInfo* device) const { return DeviceLink(traits_.link, device, CurrentCompanyId()); }

// Column 1 is the link column; clicks in the others do nothing here.
void BatchPage::OnClickTableView(const QModelIndex& index)
{
    if (index.column() != 1 || !m_pModel)
        return;
    DeviceInfo* device = m_pModel->GetDevice(index);
    if (!device)
        return;
    const QUrl link = LinkFor(device);
    if (link.isValid())
        OpenUrl(QUrl::fromEncoded(link.toEncoded()));
}
