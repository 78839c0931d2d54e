#include "pages/batchpage.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/events.h"
#include "device/workthreadpool.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/tableviewsortproxy.h"
#include "widgets/toolbarframe.h"
#include "widgets/urlopener.h"
#include "widgets/zqmessagebox.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPointer>
#include <QRegExp>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace {
int Company() { return ZQAppSetting::GetInstance()->companyId.load(); }

bool OnGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

int CommonRemap(int companyId, int column) { return BrandProfileFor(companyId).table.filterColumns.Apply(column); }
} // namespace

BatchPage::BatchPage(const BatchPageTraits& traits, QWidget* parent) : QFrame(parent), traits_(traits)
{
    if (traits_.timerIntervalMs > 0) {
        m_pTimer = new QTimer(this);
        connect(m_pTimer, &QTimer::timeout, this, &BatchPage::CheckWorkDeviceList);
    }
}

BatchPage::~BatchPage()
{
    // The devices outlive the page in tests; they must not call it any more.
    QMutexLocker lock(&m_mutex);
    for (const QPointer<DeviceInfo>& d : m_registered) {
        if (d && d->Page(traits_.tableKind).page == this)
            d->Page(traits_.tableKind).page = nullptr;
    }
    ClearLists();
}

void BatchPage::InitTable(CheckBoxTableView* view)
{
    m_pTableView = view;
    m_pModel = new CheckBoxTableModel(view, traits_.tableKind, 0);
    m_pProxy = m_pModel->GetProxyModel();
    view->SetTableModel(m_pProxy, 0);
    connect(view, &QAbstractItemView::clicked, this, &BatchPage::OnClickTableView);
}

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

void BatchPage::ShowPageMessage(int textId)
{
    ShowMessage(this, LangString(textId), ZQMessageBox::ButtonsOk, ZQMessageBox::IconWarning,
                traits_.messageTitleTextId);
}

// ---- The run ----

void BatchPage::ClearLists()
{
    for (DeviceInfo* d : m_runList)
        d->Release();
    m_runList.clear();
    m_pendingList.clear();
}

bool BatchPage::TakeCheckedDevices()
{
    {
        QMutexLocker lock(&m_mutex);
        ClearLists();
    }
    if (!m_pModel || !m_pTableView)
        return false;
    // The header box and the checked list follow the rows shown now: a checked row that
    // the filter hides is not part of the run.
    m_pModel->UpdateHeadCheckState();
    QList<DeviceInfo*> checked;
    m_pModel->GetCheckedList(checked);
    if (m_pTableView->GetHeadCheckState() == Qt::Unchecked || checked.isEmpty()) {
        ShowPageMessage(51);
        return false;
    }
    QMutexLocker lock(&m_mutex);
    for (DeviceInfo* d : checked)
        d->Retain();
    m_runList = checked;
    m_pendingList = checked;
    return true;
}

bool BatchPage::CheckCredentials(const QString& user, const QString& password)
{
    if (!user.isEmpty() && !password.isEmpty())
        return true;
    ShowPageMessage(222);
    return false;
}

void BatchPage::QueueRun(const std::function<void(DeviceInfo*)>& setParams, void (*starter)(DeviceInfo*))
{
    SetControlsEnabled(false);
    QList<DeviceInfo*> devices;
    {
        QMutexLocker lock(&m_mutex);
        devices = m_pendingList;
        m_running = true;
        if (traits_.runFlag)
            m_runFlag = true;
        ++m_run;
    }
    const int kind = traits_.tableKind;
    const int selector = StatusSelectorForKind(kind, Company());
    for (DeviceInfo* d : devices) {
        if (traits_.queuedMark == BatchPageTraits::QueuedMark::TaskState)
            d->SetTaskState(4);
        else if (selector == SelectOverall)
            d->overallStatus.store(4);
        else
            d->pageStatus[std::size_t(selector - 1)].store(4);
        if (!d->Page(kind).page) {
            d->Page(kind).page = this;
            m_registered.removeAll(QPointer<DeviceInfo>());
            m_registered.append(QPointer<DeviceInfo>(d));
        }
        if (setParams)
            setParams(d);
        RefreshRow(d);
    }
    WorkThreadPool* pool = WorkThreadPool::GetInstance();
    for (DeviceInfo* d : devices)
        pool->AddTask(starter, d, 0);
    if (m_pTimer)
        m_pTimer->start(traits_.timerIntervalMs);
}

bool BatchPage::RunsPageOperation(const DeviceInfo* device) const
{
    if (traits_.operations.empty())
        return true;
    const int op = device->currentOp.load();
    return std::find(traits_.operations.begin(), traits_.operations.end(), op) != traits_.operations.end();
}

void BatchPage::OnTaskFinished(DeviceInfo* device, bool finished)
{
    if (!device)
        return;
    bool emptied = false;
    quint64 run = 0;
    if (finished) {
        // Only a report about this page's current run counts: a device left pending by an
        // earlier run, or busy with another page's operation, changes nothing here.
        QMutexLocker lock(&m_mutex);
        if (m_running && RunsPageOperation(device) && m_pendingList.removeOne(device)) {
            emptied = m_pendingList.isEmpty();
            run = m_run;
        }
    }
    if (OnGuiThread()) {
        RefreshRow(device);
    } else {
        QPointer<BatchPage> page(this);
        QPointer<DeviceInfo> d(device);
        QueueCall(this, [page, d] {
            if (page && d)
                page->RefreshRow(d);
        }, Qt::QueuedConnection);
    }
    if (emptied)
        PostDeviceEvent(this, new BatchDoneEvent(traits_.completionEvent, run));
}

void BatchPage::RefreshRow(DeviceInfo* device)
{
    if (m_pModel && m_pModel->RowOf(device) >= 0)
        m_pModel->UpdateDevice(device);
}

void BatchPage::EndRun()
{
    QMutexLocker lock(&m_mutex);
    m_running = false;
}

void BatchPage::CheckWorkDeviceList()
{
    QList<DeviceInfo*> run;
    bool running = false;
    bool flag = false;
    {
        QMutexLocker lock(&m_mutex);
        run = m_runList;
        running = m_running;
        flag = m_runFlag;
    }
    // The run came back through its completion event: the tool bar may belong to another
    // page's run by now, so the late tick only stops the timer.
    if (!running) {
        if (m_pTimer)
            m_pTimer->stop();
        return;
    }
    bool busy = false;
    if (!traits_.runFlag || flag) {
        // A device whose task still waits in the pool has not opened a session: not busy.
        for (const DeviceInfo* d : run)
            busy = busy || d->busy.load();
    }
    if (busy)
        return;
    EndRun();
    SetControlsEnabled(true);
    if (m_pTimer)
        m_pTimer->stop();
}

void BatchPage::customEvent(QEvent* event)
{
    TakeHandOver(); // what a completion event posted from a worker thread carries
    const int type = int(event->type());
    if (type == traits_.completionEvent) {
        auto* done = dynamic_cast<BatchDoneEvent*>(event);
        {
            QMutexLocker lock(&m_mutex);
            if (!m_running || (done && done->run != m_run))
                return;
            m_running = false;
            if (traits_.runFlag)
                m_runFlag = false;
        }
        if (traits_.runFlag && m_pTimer)
            m_pTimer->stop();
        SetControlsEnabled(true);
        return;
    }
    switch (type) {
    case EventLanguageChanged:
        Retranslate();
        break;
    case EventProtocolChanged:
        Retranslate();
        if (traits_.protocolReload34 && CurrentBrand().pages.reloadBySearchSource)
            RefreshDeviceList();
        break;
    case EventPasswordChanged:
        if (traits_.passwordFollowsDefault && m_pPasswordEdit)
            m_pPasswordEdit->setText(ZQAppSetting::GetInstance()->defaultPassword);
        break;
    default:
        break;
    }
}

QList<DeviceInfo*> BatchPage::RunList() const
{
    QMutexLocker lock(&m_mutex);
    return m_runList;
}

QList<DeviceInfo*> BatchPage::PendingList() const
{
    QMutexLocker lock(&m_mutex);
    return m_pendingList;
}

bool BatchPage::IsRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

bool BatchPage::RunFlag() const
{
    QMutexLocker lock(&m_mutex);
    return m_runFlag;
}

// ---- Table, filter and link ----

void BatchPage::RefreshDeviceList()
{
    if (!m_pModel)
        return;
    m_pModel->Clear();
    DeviceInfoMng* mng = DeviceInfoMng::GetInstance();
    mng->ResetTaskState();
    QList<DeviceInfo*> devices = mng->lanDevices;
    if (traits_.protocolReload34 && CurrentBrand().pages.reloadBySearchSource) {
        // Protocol 1 hides the multi-search replies, protocol 0 the devices of the other
        // searches; a reply that replaced a native find (source 2) always stays.
        const int protocol = ZQAppSetting::GetInstance()->curProtocol.load();
        if (protocol == 0 || protocol == 1) {
            devices.erase(std::remove_if(devices.begin(), devices.end(),
                                         [protocol](const DeviceInfo* d) { return d->searchSource == protocol; }),
                          devices.end());
        }
    }
    m_pModel->SetDeviceList(devices);
}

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
    return column;
}

void BatchPage::SetFilterKeyColumn(int column)
{
    if (!m_pModel || !m_pProxy)
        return;
    using R = BatchPageTraits::FilterRemap;
    const int company = Company();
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
    m_pModel->UpdateShowList();
    m_pModel->UpdateHeadCheckState();
}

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

QString BatchPage::LinkFor(const DeviceInfo* device) const
{
    using L = BatchPageTraits::Link;
    if (!device || traits_.link == L::None)
        return QString();
    const QString ip = device->GetIp();
    const QString port = QString::number(device->searchInfo.webPort);
    const QString http = QStringLiteral("http://%1:%2").arg(ip, port);
    const QString https443 = QStringLiteral("https://%1:%2").arg(ip, QStringLiteral("443"));
    switch (traits_.link) {
    case L::Http: return http;
    case L::HttpsWhenDeviceHttps: return device->https ? QStringLiteral("https://%1:%2").arg(ip, port) : http;
    case L::HttpsWhenBoxChecked: return device->httpsCheck == Qt::Checked ? https443 : http;
    case L::HttpsForCompany20And42: return CurrentBrand().pages.httpsLinks ? https443 : http;
    case L::None: break;
    }
    return QString();
}

void BatchPage::OnClickTableView(const QModelIndex& index)
{
    if (index.column() != 1 || !m_pModel)
        return;
    DeviceInfo* device = m_pModel->GetDevice(index);
    if (!device)
        return;
    const QString link = LinkFor(device);
    if (link.isEmpty())
        return;
    OpenUrl(QUrl::fromEncoded(QUrl(link).toEncoded()));
}
