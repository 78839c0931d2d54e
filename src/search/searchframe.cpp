#include "search/searchframe.h"

#include "search/deviceorder.h"
#include "search/lansearch.h"
#include "search/searchframe_ui.h"
#include "search/searchrecord.h"

#include "core/appsetting.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/events.h"
#include "device/ipv4.h"
#include "device/workthreadpool.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/tableviewsortproxy.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"
#include "widgets/urlopener.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegExp>
#include <QPalette>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <set>
#include <shared_mutex>

// What outlives the page for the SDK threads: the callbacks reach the page only through
// it, and the page's destructor clears it once no callback is inside.
struct SearchPageAnchor {
    std::shared_mutex lock;
    SearchFrame* page = nullptr;
};

// The user pointer of one SDK search run: which page and which search it belongs to.
struct SearchChannelContext {
    std::shared_ptr<SearchPageAnchor> anchor;
    std::uint64_t generation = 0;
};

namespace {

int Company() { return ZQAppSetting::GetInstance()->companyId.load(); }

// Every channel context not yet freed. A native search cannot be stopped, so its context
// may outlive the page; the registry keeps it reachable until its end mark frees it.
std::mutex g_contextsMutex;
std::set<SearchChannelContext*>& Contexts()
{
    // Never destroyed: a search the libraries cut short at shut-down leaves its context here.
    static auto* contexts = new std::set<SearchChannelContext*>;
    return *contexts;
}

SearchChannelContext* NewContext(const std::shared_ptr<SearchPageAnchor>& anchor, std::uint64_t generation)
{
    auto* c = new SearchChannelContext{anchor, generation};
    std::lock_guard<std::mutex> lock(g_contextsMutex);
    Contexts().insert(c);
    return c;
}

void FreeContext(SearchChannelContext* c)
{
    if (!c)
        return;
    {
        std::lock_guard<std::mutex> lock(g_contextsMutex);
        Contexts().erase(c);
    }
    delete c;
}

void Deliver(SearchChannelContext* c, const SearchDevRsp* record, int source)
{
    std::shared_lock<std::shared_mutex> lock(c->anchor->lock);
    if (SearchFrame* page = c->anchor->page)
        page->AddSearchResult(record, source, c->generation);
}

// Publishing of one search's results, posted to the page.
class SearchListEvent : public QEvent {
public:
    explicit SearchListEvent(std::uint64_t g) : QEvent(QEvent::Type(EventDeviceListChanged)), generation(g) {}
    const std::uint64_t generation;
};

bool SameField(const char* a, const char* b, std::size_t size) { return std::strncmp(a, b, size) == 0; }

quint16 PortOf(const QString& text)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 10);
    return ok && v <= 0xFFFF ? quint16(v) : quint16(0);
}

} // namespace

// ---- Construction ----

SearchFrame::SearchFrame(QWidget* parent) : QFrame(parent), ui_(std::make_unique<Ui_SearchFrame>())
{
    setObjectName(QStringLiteral("SearchFrame"));
    anchor_ = std::make_shared<SearchPageAnchor>();
    anchor_->page = this;
    ui_->setupUi(this);
    InitWidgets();
    userRow_ = new QHBoxLayout;
    userGrid_ = new QGridLayout;
    devRow_ = new QHBoxLayout;
    devGrid_ = new QGridLayout;
    auto* userBox = new QVBoxLayout(ui_->m_pGroupUserInfo);
    userBox->addLayout(userRow_);
    userBox->addLayout(userGrid_);
    auto* devBox = new QVBoxLayout(ui_->m_pGroupDevInfo);
    devBox->addLayout(devRow_);
    devBox->addLayout(devGrid_);
    ApplyArrangement(false);
    arrangement_ = -1;
    for (CheckBoxTableView* view : {ui_->m_pNormalView, ui_->m_pOnvifView}) {
        connect(view, &QAbstractItemView::clicked, this, &SearchFrame::onClickTableView);
        connect(view, &CheckBoxTableView::headCheckChanged, this, &SearchFrame::onHeadCheckChanged);
        connect(view, &QAbstractItemView::doubleClicked, this, &SearchFrame::OnDoubleClickTableView);
    }
    connect(ui_->m_pBtnModify, &QPushButton::clicked, this, &SearchFrame::OnBtnModifyClicked);
    connect(ui_->m_pComNetMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SearchFrame::OnNetModeChanged);
    Retranslate();
}

SearchFrame::~SearchFrame()
{
    ZQAppSetting::GetInstance()->RemoveListener(this);
    // No lock held: a stop waits for the run's callbacks, which take the page mutex.
    StopChannels(true);
    {
        // Waits for callbacks still inside (the native search cannot be stopped).
        std::unique_lock<std::shared_mutex> lock(anchor_->lock);
        anchor_->page = nullptr;
    }
    // Devices found but never published belong to nobody else.
    std::lock_guard<std::mutex> lock(mutex_);
    for (DeviceInfo* d : results_)
        if (!published_.contains(d))
            delete d;
    results_.clear();
}

void SearchFrame::InitWidgets()
{
    const ZQAppSetting* s = ZQAppSetting::GetInstance();
    const int company = Company();
    ui_->m_pEditUserName->setText(s->defaultUser);
    ui_->m_pEditPassword->setText(s->defaultPassword);
    ui_->m_pEditUserName->maxBytes = 16;
    ui_->m_pEditPassword->maxBytes = 16;
    if (!UsesDns()) {
        for (QWidget* w : std::initializer_list<QWidget*>{ui_->m_pLabelDNS1, ui_->m_pEditDNS1, ui_->m_pLabelDNS2,
                                                          ui_->m_pEditDNS2})
            w->hide();
        for (QWidget* w : std::initializer_list<QWidget*>{ui_->m_pEditPort, ui_->m_pEditWebPort, ui_->m_pEditNetMask,
                                                          ui_->m_pComNetMode})
            w->setFixedWidth(100);
    }

    normalModel_ = new CheckBoxTableModel(ui_->m_pNormalView, KindSearch, 0);
    if (company == 20 || company == 42)
        ui_->m_pNormalView->SetTableModelWithHttps(normalModel_->GetProxyModel(), 0, 2);
    else
        ui_->m_pNormalView->SetTableModel(normalModel_->GetProxyModel(), 0);
    CheckBoxTableView* v = ui_->m_pNormalView;
    const bool langTwo = s->curLanguagePos == 2;
    auto w = [v](int column, int width) { v->setColumnWidth(column, width); };
    w(0, 80);
    w(2, company == 20 || company == 42 ? 70 : 100);
    w(3, 135);
    w(4, company == 40 ? 300 : 130);
    w(5, company == 45 ? 165 : 125);
    w(6, 145);
    w(7, 120);
    w(8, company == 45 ? 140 : 120);
    w(9, 120);
    w(10, 120);
    w(11, 120);
    if (company == 34 || company == 53) {
        w(1, 160);
        w(2, 220);
        w(3, 110);
        w(4, 90);
        w(5, 90);
        w(12, 120);
        w(13, 80);
    }
    if (company == 41)
        w(13, 80);
    if (company == 45)
        w(12, 180);
    if (company == 60) {
        w(3, 80);
        w(4, 80);
        w(7, 220);
        w(12, 180);
    }
    if (company == 57)
        v->setColumnHidden(2, true);
    if (company == 20 || company == 42) {
        const int width = langTwo ? 155 : 120;
        w(7, width);
        w(8, width);
        w(12, width);
    }
    if (company == 51) {
        w(11, 200);
        w(12, 130);
        w(13, 180);
    }

    onvifModel_ = new CheckBoxTableModel(ui_->m_pOnvifView, KindSearch, -1);
    ui_->m_pOnvifView->SetTableModel(onvifModel_->GetProxyModel(), -1);
    CheckBoxTableView* o = ui_->m_pOnvifView;
    o->setColumnWidth(0, 80);
    o->setColumnWidth(2, company == 34 || company == 53 ? 820 : 135);
    o->setColumnWidth(5, 125);
    o->setColumnWidth(6, 145);
    for (int c = 7; c <= 11; ++c)
        o->setColumnWidth(c, 120);

    ui_->m_pBtnQuery->hide();
    ui_->stackedWidget->setCurrentIndex(0);
    activeModel_ = normalModel_;
    activeView_ = ui_->m_pNormalView;
    if (company == 54) {
        ui_->m_pGroupUserInfo->setObjectName(QStringLiteral("GroupInfo"));
        ui_->m_pGroupDevInfo->setObjectName(QStringLiteral("GroupInfo"));
    }
    SetEditPanelVisible(false);
}

bool SearchFrame::UsesDns() const
{
    const int company = Company();
    return company == 31 || company == 50;
}

void SearchFrame::Retranslate()
{
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->AddListener(this);
    const int company = Company();
    Ui_SearchFrame& u = *ui_;
    u.m_pLableIP->setText(LangString(allChecked_ ? 45 : 32));
    u.m_pLabelMediaPort->setText(LangString(33));
    u.m_pLabelGateway->setText(LangString(38));
    u.m_pLabelNetMask->setText(LangString(37));
    u.m_pLabelUserName->setText(LangString(12));
    u.m_pLabelPassword->setText(LangString(13));
    u.m_pLabelWebPort->setText(LangString(42));
    u.m_pLabelNetWorkMode->setText(LangString(54));
    u.m_pBtnModify->setText(LangString(59));
    u.m_pBtnQuery->setText(LangString(139));
    u.m_pGroupUserInfo->setTitle(LangString(46));
    u.m_pGroupDevInfo->setTitle(LangString(47));

    {
        const QSignalBlocker block(u.m_pComNetMode);
        u.m_pComNetMode->clear();
        u.m_pComNetMode->addItem(LangString(56), 0);
        u.m_pComNetMode->addItem(LangString(58), 2);
    }
    u.m_pComNetMode->setCurrentIndex(-1);
    u.m_pComNetMode->setCurrentIndex(company == 33 ? 1 : 0);

    const std::initializer_list<QLabel*> labels{u.m_pLableIP,      u.m_pLabelMediaPort, u.m_pLabelWebPort,
                                                u.m_pLabelGateway, u.m_pLabelNetMask,   u.m_pLabelNetWorkMode,
                                                u.m_pLabelUserName, u.m_pLabelPassword};
    auto colour = [&](const QColor& c, bool boxes) {
        for (QLabel* l : labels) {
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, c);
            l->setPalette(p);
        }
        if (boxes)
            for (QGroupBox* g : {u.m_pGroupUserInfo, u.m_pGroupDevInfo}) {
                QPalette p = g->palette();
                p.setColor(QPalette::WindowText, c);
                g->setPalette(p);
            }
    };
    if (company == 54) {
        colour(QColor(240, 240, 240), false);
        u.m_pComNetMode->setObjectName(QStringLiteral("FilterCombo"));
        for (QLineEdit* e : std::initializer_list<QLineEdit*>{u.m_pEditIP, u.m_pEditPort, u.m_pEditWebPort,
                                                              u.m_pEditNetMask, u.m_pEditGateway, u.m_pEditUserName,
                                                              u.m_pEditPassword})
            e->setObjectName(QStringLiteral("FilterEdit"));
    } else if (company == 57) {
        colour(QColor(0, 0, 0), true);
    } else if (company == 58) {
        colour(QColor(222, 31, 38), true);
    } else if (company == 59) {
        colour(QColor(243, 108, 33), true);
    }
    if (company == 34 || company == 53 || company == 6) {
        u.m_pGroupUserInfo->setMinimumHeight(85);
        u.m_pGroupDevInfo->setMinimumHeight(85);
    }
    if (company == 40) {
        u.m_pLabelUserName->setText(QStringLiteral("User Name"));
        for (QLabel* l : labels)
            l->setStyleSheet(QStringLiteral("QLabel{ font: bold;}"));
        u.m_pLabelDNS1->setStyleSheet(QStringLiteral("QLabel{ font: bold;}"));
        u.m_pLabelDNS2->setStyleSheet(QStringLiteral("QLabel{ font: bold;}"));
    }
    const bool portShown = company != 43 && company != 44;
    u.m_pLabelMediaPort->setEnabled(portShown);
    u.m_pEditPort->setEnabled(portShown);
    u.m_pLabelMediaPort->setVisible(portShown);
    u.m_pEditPort->setVisible(portShown);
    SetEditPanelVisible(false);
}

void SearchFrame::SetEditPanelVisible(bool show)
{
    if (show == editPanelShown_)
        return;
    editPanelShown_ = show;
    ZQAppSetting::GetInstance()->AddListener(this);
    if (show) {
        ui_->m_pHBoxLayout->addWidget(ui_->SearchFrameBottom);
        ui_->SearchFrameBottom->show();
        const int company = Company();
        const bool portShown = !(protocolView_ == 1 || company == 43 || company == 44);
        ui_->m_pLabelMediaPort->setEnabled(portShown);
        ui_->m_pEditPort->setEnabled(portShown);
        ui_->m_pLabelMediaPort->setVisible(portShown);
        ui_->m_pEditPort->setVisible(portShown);
    } else {
        ui_->m_pHBoxLayout->removeWidget(ui_->SearchFrameBottom);
        ui_->SearchFrameBottom->hide();
    }
}

// ---- Filter ----

void SearchFrame::SetFilterKeyColumn(int column)
{
    CheckBoxTableModel* model = activeModel_;
    if (!model || column == model->filterType)
        return;
    TableViewSortProxy* proxy = model->GetProxyModel();
    if (!proxy)
        return;
    model->filterType = column;
    const int company = Company();
    int mapped = column;
    if ((company == 34 || company == 53) && column > 1)
        mapped = column + 1;
    else if ((company == 43 || company == 44) && column == 2)
        mapped = 3;
    else if (company == 42 && column == 3)
        mapped = 4;
    proxy->setFilterKeyColumn(mapped);
}

int SearchFrame::FilterType() const { return activeModel_ ? activeModel_->filterType : 0; }

void SearchFrame::SetFilterText(const QString& text)
{
    filterText_ = text;
    CheckBoxTableModel* model = activeModel_;
    if (!model)
        return;
    TableViewSortProxy* proxy = model->GetProxyModel();
    if (!proxy)
        return;
    proxy->setFilterRegExp(QRegExp(text, Qt::CaseInsensitive, QRegExp::RegExp));
    model->UpdateShowList();
}

// ---- Views ----

void SearchFrame::SetProtocolView(int view)
{
    protocolView_ = view;
    ui_->stackedWidget->setCurrentIndex(view == 1 ? 1 : 0);
    if (view != 1) {
        activeModel_ = normalModel_;
        activeView_ = ui_->m_pNormalView;
        ui_->m_pBtnQuery->hide();
    } else {
        activeModel_ = onvifModel_;
        activeView_ = ui_->m_pOnvifView;
        const int company = Company();
        std::vector<int> hidden;
        if (company == 20 || company == 42)
            hidden = {2, 3, 5, 7, 8, 9, 10, 12, 13};
        else if (company == 34 || company == 53)
            hidden = {3, 8, 9, 10, 11, 12, 13};
        else if (company == 38)
            hidden = {2, 7, 8, 9, 10, 11, 12, 13};
        else
            hidden = {2, 4, 6, 7, 8, 9, 11, 12};
        for (int c : hidden)
            ui_->m_pOnvifView->setColumnHidden(c, true);
        ui_->m_pBtnQuery->show();
    }
    StartSearch();
}

DeviceInfo* SearchFrame::GetCurrentDevice() const
{
    if (!activeView_ || !activeModel_)
        return nullptr;
    return activeModel_->GetDevice(activeView_->currentIndex());
}

void SearchFrame::GetLoginInput(QString& user, QString& password) const
{
    user = ui_->m_pEditUserName->text();
    password = ui_->m_pEditPassword->text();
}

// ---- The LAN search ----

void SearchFrame::StopChannels(bool includeOnvif)
{
    // Called without the page mutex: a stop waits for the run's callbacks to return.
    const SearchSdk& sdk = SearchSdkCalls();
    for (int i = 0; i < 2; ++i) {
        if (multiHandle_[i]) {
            if (sdk.stopMultiSearch(multiHandle_[i]) == TQ_OK)
                FreeContext(multiContext_[i]); // no callback of the run will come
            // Otherwise the run has ended and its end-mark callback frees the context.
        }
        multiHandle_[i] = 0;
        multiContext_[i] = nullptr;
    }
    if (includeOnvif && onvifHandle_) {
        if (sdk.onvifSearchStop(&onvifHandle_) == TQ_OK)
            FreeContext(onvifContext_);
        onvifHandle_ = 0;
        onvifContext_ = nullptr;
    }
}

void SearchFrame::StartSearch()
{
    if (m_pToolBar)
        m_pToolBar->SetButtonsEnabled(false);
    normalModel_->Clear();
    onvifModel_->Clear();
    const int company = Company();
    const int protocol = ZQAppSetting::GetInstance()->curProtocol.load();
    const bool onvifView = protocolView_ == 1;
    const SearchChannels channels = ChooseSearchChannels(company, protocol, onvifView);

    // Every open run of an earlier search is stopped before anything is emptied, so that
    // none of its replies lands in the new list.
    StopChannels(true);

    QList<DeviceInfo*> old;
    QSet<DeviceInfo*> oldPublished;
    QList<DeviceInfo*> oldReplaced;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old.swap(results_);
        oldPublished.swap(published_);
        oldReplaced.swap(replacedPublished_);
        generation = ++generation_;
        endMarkFlag_ = false;
        onvifView_ = onvifView;
        searchCompany_ = company;
        searchProtocol_ = protocol;
    }
    // Found but never published: nobody else has seen them.
    for (DeviceInfo* d : old)
        if (!oldPublished.contains(d))
            delete d;
    // The published ones are retired with their list; each is freed once nothing holds it
    // (and never before the event loop runs again, so the pages let go of them first).
    DeviceInfoMng* mng = DeviceInfoMng::GetInstance();
    const QList<DeviceInfo*> lan = mng->lanDevices;
    mng->ReplaceLanDevices(QList<DeviceInfo*>());
    for (DeviceInfo* d : oldReplaced)
        if (!lan.contains(d) && !mng->extranetDevices.contains(d))
            d->Retire();
    RefreshRegisteredPages();
    SetEditPanelVisible(false);

    const SearchSdk& sdk = SearchSdkCalls();
    if (channels.multi) {
        for (int i = 0; i < (channels.secondMulti ? 2 : 1); ++i) {
            SearchChannelContext* c = NewContext(anchor_, generation);
            const std::string options = MultiSearchOptions(company, i == 1);
            const std::int32_t h = sdk.startMultiSearch(options.c_str(), &SearchFrame::OnMultiSearchReply, c);
            if (h) {
                multiHandle_[i] = h;
                multiContext_[i] = c;
            } else {
                // A refused run never ends on its own: count its end here.
                FreeContext(c);
                AddSearchResult(nullptr, 1, generation);
            }
        }
    }
    if (channels.sdk) {
        SearchChannelContext* c = NewContext(anchor_, generation);
        TQSdkSearchRequest request{};
        request.onRecord = &SearchFrame::OnSdkSearchRecord;
        request.user = c;
        request.kind = SdkSearchKind(company);
        if (channels.onvif) {
            const std::int32_t h = sdk.onvifSearchStart(&request);
            if (h) {
                onvifHandle_ = h;
                onvifContext_ = c;
            } else {
                FreeContext(c);
                AddSearchResult(nullptr, 0, generation);
            }
        } else {
            const std::int32_t rc = sdk.netSearchDev(&request);
            if (rc == TQ_ERR_BAD_ARGUMENT || rc == TQ_ERR_NOT_INITIALISED) {
                // Nothing will be called back.
                FreeContext(c);
                AddSearchResult(nullptr, 0, generation);
            }
        }
    }
}

void SearchFrame::OnMultiSearchReply(const char* text, void* user)
{
    auto* c = static_cast<SearchChannelContext*>(user);
    if (!c)
        return;
    if (text) {
        // A reply that is not JSON counts as an end mark.
        const std::optional<SearchDevRsp> record = ParseMultiSearchReply(text);
        Deliver(c, record ? &*record : nullptr, 1);
        return;
    }
    Deliver(c, nullptr, 1);
    FreeContext(c); // the run's last callback
}

std::int32_t SearchFrame::OnSdkSearchRecord(const SearchDevRsp* record, void* user)
{
    auto* c = static_cast<SearchChannelContext*>(user);
    if (!c)
        return 0;
    if (record) {
        // The SDK's record is only its 452-byte part and only valid during the call.
        const std::optional<SearchDevRsp> copy = CopySdkSearchRecord(record);
        Deliver(c, copy ? &*copy : nullptr, 0);
        return 1;
    }
    Deliver(c, nullptr, 0);
    FreeContext(c);
    return 1;
}

void SearchFrame::AddSearchResult(const SearchDevRsp* record, int source, std::uint64_t generation)
{
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->Lock();
    const bool exiting = s->GetExitFlag();
    s->Unlock();
    if (exiting)
        return;

    if (!record) {
        bool publish = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (generation != generation_)
                return; // an end mark of an earlier search's channel
            const int company = searchCompany_;
            bool waitForSecond = false;
            if (company == 42)
                waitForSecond = searchProtocol_ != 1 && !onvifView_
                                && ChooseSearchChannels(company, searchProtocol_, onvifView_).secondMulti;
            else if (company == 34 || company == 11)
                waitForSecond = !onvifView_;
            if (waitForSecond && !endMarkFlag_) {
                endMarkFlag_ = true;
            } else {
                endMarkFlag_ = false;
                publish = true;
            }
        }
        if (publish)
            PostDeviceEvent(this, new SearchListEvent(generation));
        return;
    }

    bool onvifView = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_)
            return;
        onvifView = onvifView_;
    }
    auto* device = new DeviceInfo;
    device->searchSource = source;
    device->SetSearchInfo(record, onvifView);
    const SearchDevRsp& r = device->searchInfo;

    bool duplicate = false;
    DeviceInfo* dropped = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_) {
            duplicate = true;
        } else {
            const bool pair = searchCompany_ == 34 || searchCompany_ == 11;
            int replaceAt = -1;
            for (int i = 0; i < results_.size(); ++i) {
                const DeviceInfo* listed = results_[i];
                const SearchDevRsp& lr = listed->searchInfo;
                if (!SameField(lr.ip, r.ip, sizeof r.ip) || !SameField(lr.mac, r.mac, sizeof r.mac))
                    continue;
                if (!pair || listed->searchSource != 0 || source == 0) {
                    duplicate = true;
                    break;
                }
                replaceAt = i; // a native record a multi-device reply replaces; keep looking
            }
            if (!duplicate) {
                device->moveToThread(QCoreApplication::instance()->thread());
                if (replaceAt >= 0) {
                    DeviceInfo* old = results_.takeAt(replaceAt);
                    if (published_.contains(old))
                        replacedPublished_.append(old); // other pages may hold it: retired later
                    else
                        dropped = old;
                    device->searchSource = 2;
                }
                results_.append(device);
            }
        }
    }
    if (duplicate)
        delete device; // never left this thread
    if (dropped)
        dropped->deleteLater(); // unpublished, on the GUI thread
}

void SearchFrame::UpdateDeviceList()
{
    QList<DeviceInfo*> list;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::stable_sort(results_.begin(), results_.end(), &CompareDeviceByIp);
        list = results_;
        for (DeviceInfo* d : list)
            published_.insert(d);
    }
    DeviceInfoMng::GetInstance()->SetLanDevices(list);
    activeModel_->SetDeviceList(list);
}

void SearchFrame::PublishAndRefresh(std::uint64_t generation)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_)
            return; // a later search has started since
    }
    UpdateDeviceList();
    if (m_pToolBar)
        m_pToolBar->SetButtonsEnabled(true);
    RefreshRegisteredPages();
    normalModel_->SetAllCheckState(Qt::Checked);
    normalModel_->SetAllCheckState(Qt::Unchecked);
    normalModel_->SetAllHttpsCheckState(Qt::Checked);
    normalModel_->SetAllHttpsCheckState(Qt::Unchecked);
}

void SearchFrame::SetRefreshPages(const std::vector<ToolPage*>& pages)
{
    refreshPages_.clear();
    for (ToolPage* page : pages)
        refreshPages_.push_back(RefreshPage{page, QPointer<QWidget>(page->Widget())});
}

void SearchFrame::RefreshRegisteredPages()
{
    for (const RefreshPage& p : refreshPages_)
        if (p.alive)
            p.page->RefreshDeviceList();
}

QList<DeviceInfo*> SearchFrame::ResultList() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
}

std::uint64_t SearchFrame::Generation() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

// ---- Events ----

void SearchFrame::customEvent(QEvent* event)
{
    TakeHandOver(); // what a search callback or a worker handed over with the event
    switch (int(event->type())) {
    case EventDeviceListChanged:
        PublishAndRefresh(static_cast<SearchListEvent*>(event)->generation);
        break;
    case EventSearchTaskDone: SetControlsEnabled(true); break;
    case EventLanguageChanged:
    case EventProtocolChanged: Retranslate(); break;
    case EventAutoSearch: StartSearch(); break;
    case EventPasswordChanged: ui_->m_pEditPassword->setText(ZQAppSetting::GetInstance()->defaultPassword); break;
    default: QFrame::customEvent(event); break;
    }
}

void SearchFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const bool wide = event->size().width() >= 1580;
    if (arrangement_ == (wide ? 1 : 0))
        return;
    ApplyArrangement(wide);
}

void SearchFrame::ApplyArrangement(bool wide)
{
    arrangement_ = wide ? 1 : 0;
    Ui_SearchFrame& u = *ui_;
    for (QLayout* l : std::initializer_list<QLayout*>{userRow_, userGrid_, devRow_, devGrid_})
        while (QLayoutItem* item = l->takeAt(0))
            delete item;
    const bool dns = UsesDns();
    if (wide) {
        for (QWidget* w : std::initializer_list<QWidget*>{u.m_pLabelUserName, u.m_pEditUserName, u.m_pLabelPassword,
                                                          u.m_pEditPassword})
            userRow_->addWidget(w);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 u.m_pLableIP, u.m_pEditIP, u.m_pLabelMediaPort, u.m_pEditPort, u.m_pLabelWebPort, u.m_pEditWebPort,
                 u.m_pLabelGateway, u.m_pEditGateway, u.m_pLabelNetMask, u.m_pEditNetMask, u.m_pLabelNetWorkMode,
                 u.m_pComNetMode})
            devRow_->addWidget(w);
        if (dns)
            for (QWidget* w : std::initializer_list<QWidget*>{u.m_pLabelDNS1, u.m_pEditDNS1, u.m_pLabelDNS2,
                                                              u.m_pEditDNS2})
                devRow_->addWidget(w);
    } else {
        userGrid_->addWidget(u.m_pLabelUserName, 0, 0);
        userGrid_->addWidget(u.m_pEditUserName, 0, 1);
        userGrid_->addWidget(u.m_pLabelPassword, 1, 0);
        userGrid_->addWidget(u.m_pEditPassword, 1, 1);
        int c = 0;
        for (QWidget* w : std::initializer_list<QWidget*>{u.m_pLableIP, u.m_pEditIP, u.m_pLabelMediaPort, u.m_pEditPort,
                                                          u.m_pLabelWebPort, u.m_pEditWebPort})
            devGrid_->addWidget(w, 0, c++);
        if (dns) {
            devGrid_->addWidget(u.m_pLabelDNS1, 0, c++);
            devGrid_->addWidget(u.m_pEditDNS1, 0, c++);
        }
        c = 0;
        for (QWidget* w : std::initializer_list<QWidget*>{u.m_pLabelGateway, u.m_pEditGateway, u.m_pLabelNetMask,
                                                          u.m_pEditNetMask, u.m_pLabelNetWorkMode, u.m_pComNetMode})
            devGrid_->addWidget(w, 1, c++);
        if (dns) {
            devGrid_->addWidget(u.m_pLabelDNS2, 1, c++);
            devGrid_->addWidget(u.m_pEditDNS2, 1, c++);
        }
    }
}

// ---- Table clicks and the edit panel ----

void SearchFrame::onClickTableView(const QModelIndex& index)
{
    if (index != activeView_->currentIndex())
        activeView_->selectRow(index.row());
    const int company = Company();
    SetEditPanelVisible(!(company == 20 && protocolView_ == 1));
    DeviceInfo* device = activeModel_->GetDevice(index);
    if (activeView_->GetHeadCheckState() == 0) {
        if (allChecked_) {
            allChecked_ = false;
            ui_->m_pLableIP->setText(LangString(32));
        }
        if (device)
            FillPanelFromDevice(device);
    } else {
        if (!allChecked_) {
            allChecked_ = true;
            ui_->m_pLableIP->setText(LangString(45));
        }
        for (QLineEdit* e : std::initializer_list<QLineEdit*>{ui_->m_pEditIP, ui_->m_pEditPort, ui_->m_pEditWebPort,
                                                              ui_->m_pEditGateway, ui_->m_pEditNetMask,
                                                              ui_->m_pEditDNS1, ui_->m_pEditDNS2})
            e->clear();
        ui_->m_pComNetMode->setCurrentIndex(1);
    }
    if (index.column() == 1 && device) {
        const bool https = device->httpsCheck == Qt::Checked;
        const QUrl url = DeviceWebUrl(device->GetIp(), device->searchInfo.webPort, https);
        if (url.isValid())
            OpenUrl(url);
    }
}

QUrl SearchFrame::DeviceWebUrl(const QString& ip, int webPort, bool https)
{
    std::uint8_t octets[4];
    const int port = https ? 443 : webPort;
    if (!ParseIpv4Address(ip.toLatin1(), octets) || port < 1 || port > 65535)
        return QUrl();
    QUrl url;
    url.setScheme(https ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("%1.%2.%3.%4").arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3]));
    url.setPort(port);
    return url;
}

void SearchFrame::FillPanelFromDevice(DeviceInfo* device)
{
    Ui_SearchFrame& u = *ui_;
    const int company = Company();
    const SearchDevRsp& r = device->searchInfo;
    u.m_pEditIP->setText(device->GetIp());
    if (company == 43 || company == 44) {
        u.m_pEditPort->setEnabled(false);
        u.m_pEditPort->hide();
    } else if (company == 60) {
        u.m_pEditPort->setText(r.mediaPort == 0 ? QStringLiteral("N/A") : QString::number(r.mediaPort));
    } else {
        u.m_pEditPort->setText(r.mediaPort == 0 ? QString() : QString::number(r.mediaPort));
    }
    u.m_pEditWebPort->setText(QString::number(r.webPort));
    const QString gateway = device->GetGateway();
    const QString mask = device->GetMask();
    u.m_pEditGateway->setText(company == 60 ? PadIpAddress(gateway) : gateway);
    u.m_pEditNetMask->setText(company == 60 ? PadIpAddress(mask) : mask);
    u.m_pEditDNS1->setText(QString::fromLatin1(r.dns1, int(strnlen(r.dns1, sizeof r.dns1))));
    u.m_pEditDNS2->setText(QString::fromLatin1(r.dns2, int(strnlen(r.dns2, sizeof r.dns2))));
    const int n = r.netMode == 0 ? 0 : 1;
    if (u.m_pComNetMode->currentIndex() == n)
        OnNetModeChanged(n);
    else
        u.m_pComNetMode->setCurrentIndex(company == 33 ? 1 : n);
}

void SearchFrame::onHeadCheckChanged(Qt::CheckState state)
{
    if (state == Qt::Unchecked) {
        if (allChecked_) {
            allChecked_ = false;
            ui_->m_pLableIP->setText(LangString(32));
        }
    } else {
        SetEditPanelVisible(true);
        if (!allChecked_) {
            allChecked_ = true;
            ui_->m_pLableIP->setText(LangString(45));
        }
    }
    for (QLineEdit* e : std::initializer_list<QLineEdit*>{ui_->m_pEditIP, ui_->m_pEditPort, ui_->m_pEditWebPort,
                                                          ui_->m_pEditGateway, ui_->m_pEditNetMask})
        e->clear();
}

void SearchFrame::OnNetModeChanged(int nIndex)
{
    if (nIndex == -1)
        return;
    const bool on = nIndex != 0;
    for (QLineEdit* e : std::initializer_list<QLineEdit*>{ui_->m_pEditIP, ui_->m_pEditGateway, ui_->m_pEditNetMask,
                                                          ui_->m_pEditDNS1, ui_->m_pEditDNS2})
        e->setEnabled(on);
}

void SearchFrame::OnDoubleClickTableView(const QModelIndex& index)
{
    Q_UNUSED(index);
    if (protocolView_ != 1)
        emit SearchFrameDoubleClick();
}

// ---- Modify and query ----

QList<DeviceInfo*> SearchFrame::WorkList() const
{
    QList<DeviceInfo*> list;
    if (allChecked_) {
        activeModel_->GetCheckedList(list);
    } else {
        const QModelIndex current = activeView_->currentIndex();
        if (current.isValid())
            if (DeviceInfo* d = activeModel_->GetDevice(current))
                list.append(d);
    }
    return list;
}

void SearchFrame::QueueWork(const QList<DeviceInfo*>& devices)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = devices;
    }
    if (devices.isEmpty())
        return;
    SetControlsEnabled(false);
    for (DeviceInfo* d : devices) {
        d->pageStatus[SelectSearch - 1].store(4);
        if (!d->Page(KindSearch).page)
            d->Page(KindSearch).page = this;
        activeModel_->UpdateDevice(d);
    }
}

QString SearchFrame::NextAddress(const QString& ip)
{
    std::uint8_t o[4];
    if (!ParseIpv4Address(ip.toLatin1(), o))
        return QString();
    quint32 v = (quint32(o[0]) << 24) | (quint32(o[1]) << 16) | (quint32(o[2]) << 8) | quint32(o[3]);
    if (v == 0xFFFFFFFFu)
        return QString();
    ++v;
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

void SearchFrame::OnBtnModifyClicked()
{
    const QList<DeviceInfo*> work = WorkList();
    QueueWork(work);
    if (work.isEmpty())
        return;
    const Ui_SearchFrame& u = *ui_;
    const int company = Company();
    const QString ip = u.m_pEditIP->text();
    const quint16 mediaPort = PortOf(u.m_pEditPort->text());
    const quint16 webPort = PortOf(u.m_pEditWebPort->text());
    const QString user = u.m_pEditUserName->text();
    const QString password = u.m_pEditPassword->text();
    const QString gateway = u.m_pEditGateway->text();
    const QString mask = u.m_pEditNetMask->text();
    const int netMode = (company == 43 || company == 44) ? u.m_pComNetMode->currentIndex()
                                                         : u.m_pComNetMode->currentData().toInt();
    const QString dns1 = u.m_pEditDNS1->text();
    const QString dns2 = u.m_pEditDNS2->text();
    const bool onvif = protocolView_ == 1;
    const auto starter = onvif ? &DeviceInfo::StartOnvifModifyNetwork : &DeviceInfo::StartModifyNetwork;
    const bool addressed = netMode != 0 && !(netMode == 1 && ip.isEmpty() && gateway.isEmpty() && mask.isEmpty());
    QString next = ip;
    for (DeviceInfo* d : work) {
        d->SetTaskParam(user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        if (addressed) {
            d->SetNetworkParam(next, mediaPort, webPort, gateway, mask, netMode, dns1, dns2);
            next = NextAddress(next);
        } else {
            d->SetNetworkParam(QString(), mediaPort, webPort, QString(), QString(), netMode, QString(), QString());
        }
        WorkThreadPool::GetInstance()->AddTask(starter, d, 0);
    }
}

void SearchFrame::on_m_pBtnQuery_clicked()
{
    const QList<DeviceInfo*> work = WorkList();
    QueueWork(work);
    const QString user = ui_->m_pEditUserName->text();
    const QString password = ui_->m_pEditPassword->text();
    for (DeviceInfo* d : work) {
        d->SetTaskParam(user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        WorkThreadPool::GetInstance()->AddTask(&DeviceInfo::StartOnvifRefresh, d, 0);
    }
}

void SearchFrame::SetControlsEnabled(bool enable)
{
    Ui_SearchFrame& u = *ui_;
    for (QWidget* w : std::initializer_list<QWidget*>{u.m_pEditIP, u.m_pEditGateway, u.m_pEditNetMask,
                                                      u.m_pEditWebPort, u.m_pBtnModify, u.m_pBtnQuery})
        w->setEnabled(enable);
    u.m_pEditPort->setEnabled(enable && protocolView_ != 1);
    if (m_pToolBar)
        m_pToolBar->SetButtonsEnabled(enable);
    if (!enable)
        return;
    if (DeviceInfo* d = GetCurrentDevice()) {
        const int company = Company();
        const SearchDevRsp& r = d->searchInfo;
        u.m_pEditIP->setText(d->GetIp());
        if (company == 60)
            u.m_pEditPort->setText(r.mediaPort == 0 ? QStringLiteral("N/A") : QString::number(r.mediaPort));
        else if (company != 43 && company != 44)
            u.m_pEditPort->setText(r.mediaPort == 0 ? QString() : QString::number(r.mediaPort));
        u.m_pEditWebPort->setText(QString::number(r.webPort));
        u.m_pEditGateway->setText(company == 60 ? PadIpAddress(d->GetGateway()) : d->GetGateway());
        u.m_pEditNetMask->setText(company == 60 ? PadIpAddress(d->GetMask()) : d->GetMask());
        if (r.netMode == 0)
            OnNetModeChanged(0);
    }
}

void SearchFrame::OnTaskFinished(DeviceInfo* device, bool wholeRow)
{
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int i = pending_.indexOf(device);
        if (i >= 0) {
            pending_.removeAt(i);
            empty = pending_.isEmpty();
        }
    }
    if (QThread::currentThread() == thread())
        RowRefresh(device, wholeRow);
    else
        QueueCall(this, [this, device, wholeRow] { RowRefresh(device, wholeRow); }, Qt::QueuedConnection);
    if (empty)
        PostDeviceEvent(this, new QEvent(QEvent::Type(EventSearchTaskDone)));
}

void SearchFrame::RowRefresh(DeviceInfo* device, bool wholeRow)
{
    // A device the table no longer lists is not touched.
    CheckBoxTableModel* model = activeModel_;
    const int row = model->RowOf(device);
    if (row < 0)
        return;
    model->UpdateIndex(model->index(row, 0), wholeRow);
}
