/*
 * Drives the device search page: it starts LAN searches, lists what they publish in one of two
 * tables and sends network changes to the devices picked there. StartSearch empties both tables
 * and calls the engine, whose retired signal makes the pages drop the old devices and whose
 * published signal fills the active table and reloads the registered pages in turn. Modify and
 * query build a work list, enter it in the run, disable the controls and queue orders; reports
 * arrive through OnTaskFinished, and the done event gives the controls back once the run is
 * complete. protocolView_ decides the active table and model, and allChecked_ whether an order
 * covers the ticked rows or the current one. Rows that share an ONVIF address are tied together in
 * a map that is read and written under its own mutex.
 */
#include "search/searchframe.h"

#include "search/lansearch.h"
#include "search/searchframe_ui.h"

#include "batch/batchpage.h"
#include "batch/runoutcome.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/events.h"
#include "device/ipv4.h"
#include "device/deviceop.h"
#include "device/workthreadpool.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/tableviewsortproxy.h"
#include "table/tablekind.h"
#include "widgets/brandcolour.h"
#include "widgets/lineedit.h"
#include "widgets/textroom.h"
#include "widgets/toolbarframe.h"
#include "widgets/urlopener.h"
#include "widgets/zqmessagebox.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegExp>
#include <QPalette>
#include <QResizeEvent>
#include <QSignalBlocker>

#include <cstring>

namespace {

// The dotted quad an address edit holds, written without leading zeros; empty when the text
// is not one. padded: the brand shows addresses zero-filled (192.168.001.005), so leading
// zeros within three digits are accepted.
QString CanonicalAddress(const QString& text, bool padded)
{
    QString plain = text;
    if (padded) {
        QStringList parts = text.split(QLatin1Char('.'));
        // A text with another number of parts is left unchanged for ParseIpv4Address to judge.
        if (parts.size() == 4) {
            for (QString& p : parts) {
                if (p.isEmpty() || p.size() > 3)
                    return QString();
                // The digits are tested by hand because QString::toUInt also takes a sign or
                // surrounding blanks: "+5" would pass as 5.
                for (const QChar c : p)
                    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                        return QString();
                // toUInt reads base 10 here, so 010 is ten and not octal eight. The range is not
                // tested in this loop: 999 goes on to the parser as 999.
                p = QString::number(p.toUInt());
            }
            plain = parts.join(QLatin1Char('.'));
        }
    }
    std::uint8_t o[4];
    if (!ParseIpv4Address(plain.toLatin1(), o))
        return QString();
    // Writing the address from its four bytes gives each address a single spelling, whatever was
    // typed.
    return QStringLiteral("%1.%2.%3.%4").arg(o[0]).arg(o[1]).arg(o[2]).arg(o[3]);
}

// The media port edit's text: empty (or "N/A" for the brands that show it) for port 0.
QString MediaPortText(int port, const BrandProfile& brand)
{
    if (port != 0)
        return QString::number(port);
    // PortOf reads both of these texts back as 0, so a port shown as missing is also sent as 0.
    return brand.table.mediaPortZeroNotAvailable ? QStringLiteral("N/A") : QString();
}

// A gateway or mask as the panel shows it (zero-filled for the brands that pad).
QString PanelAddress(const QString& address, const BrandProfile& brand)
{
    return brand.table.paddedAddresses ? PadIpAddress(address) : address;
}

quint16 PortOf(const QString& text)
{
    // Whatever is not a whole number from 0 to 65535 counts as 0: an empty edit, "N/A" and 70000
    // alike. Without the upper test 70000 would be cut to 16 bits and become 4464.
    bool ok = false;
    const uint v = text.toUInt(&ok, 10);
    return ok && v <= 0xFFFF ? quint16(v) : quint16(0);
}

// The page's operations, whose statuses its table shows.
const std::vector<int> kSearchPageOps = {OpModifyNetwork, OpOnvifModifyNetwork, OpOnvifRefresh};

} // namespace

// ---- Construction ----

SearchFrame::SearchFrame(const BrandProfile& brand, QWidget* parent)
    : QFrame(parent), brand_(brand), ui_(std::make_unique<Ui_SearchFrame>()), search_(std::make_unique<LanSearch>()),
      run_(this, EventSearchTaskDone, kSearchPageOps, [this](DeviceInfo* d) { RowRefresh(d); }, kSearchPageOps)
{
    setObjectName(QStringLiteral("SearchFrame"));
    // The engine emits this signal inside Start, and both objects live on the GUI thread, so the
    // slot runs to its end before Start opens a channel.
    connect(search_.get(), &LanSearch::lanDevicesRetired, this, &SearchFrame::OnLanDevicesRetired);
    connect(search_.get(), &LanSearch::published, this, &SearchFrame::OnSearchPublished);
    // The steps from here on depend on their order: setupUi makes the widgets, InitWidgets gives
    // them their models, and the layouts and connections below need both.
    ui_->setupUi(this);
    InitWidgets();
    // Each group box gets a row layout and a grid layout, made once. ApplyArrangement moves the
    // widgets between them and leaves the unused one empty.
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
    devBox->addWidget(ui_->m_pLabelStatus);
    ApplyArrangement(false);
    // No arrangement counts as made yet, so the first resize event lays the panel out whatever its
    // width. Left at 0, a narrow first size would be taken as already done.
    arrangement_ = -1;
    for (CheckBoxTableView* view : {ui_->m_pNormalView, ui_->m_pOnvifView}) {
        connect(view, &QAbstractItemView::clicked, this, &SearchFrame::onClickTableView);
        connect(view, &CheckBoxTableView::headCheckChanged, this, &SearchFrame::onHeadCheckChanged);
        connect(view, &QAbstractItemView::doubleClicked, this, &SearchFrame::OnDoubleClickTableView);
    }
    connect(ui_->m_pBtnModify, &QPushButton::clicked, this, &SearchFrame::OnBtnModifyClicked);
    // Connected before Retranslate, which sets the mode box and relies on this slot to enable or
    // disable the address edits to match.
    connect(ui_->m_pComNetMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SearchFrame::OnNetModeChanged);
    Retranslate();
}

SearchFrame::~SearchFrame()
{
    // Undoes the AddListener calls of Retranslate and SetEditPanelVisible before the members go.
    ZQAppSetting::GetInstance()->RemoveListener(this);
    reported_.StopAll(); // the devices outlive the page in tests
    // The engine goes first: it stops its searches and waits for callbacks still inside.
    search_.reset();
}

void SearchFrame::InitWidgets()
{
    const ZQAppSetting* s = ZQAppSetting::GetInstance();
    const BrandProfile& brand = brand_;
    ui_->m_pEditUserName->setText(s->defaultUser);
    ui_->m_pEditPassword->setText(s->defaultPassword);
    ui_->m_pEditUserName->maxBytes = 16;
    ui_->m_pEditPassword->maxBytes = 16;
    // The DNS edits are only hidden: FillPanelFromDevice still writes to them and
    // OnBtnModifyClicked still reads them. The brands without them also get fixed widths for the
    // remaining fields.
    if (!UsesDns()) {
        for (QWidget* w : std::initializer_list<QWidget*>{ui_->m_pLabelDNS1, ui_->m_pEditDNS1, ui_->m_pLabelDNS2,
                                                          ui_->m_pEditDNS2})
            w->hide();
        for (QWidget* w : std::initializer_list<QWidget*>{ui_->m_pEditPort, ui_->m_pEditWebPort, ui_->m_pEditNetMask,
                                                          ui_->m_pComNetMode})
            w->setFixedWidth(100);
    }
    KeepTextWhole(ui_->m_pComNetMode);

    normalModel_ = new CheckBoxTableModel(ui_->m_pNormalView, KindSearch, 0, SelectSearch);
    if (brand.table.httpsColumn)
        ui_->m_pNormalView->SetTableModelWithHttps(normalModel_->GetProxyModel(), 0, 2);
    else
        ui_->m_pNormalView->SetTableModel(normalModel_->GetProxyModel(), 0);
    CheckBoxTableView* v = ui_->m_pNormalView;
    // Widths and hidden columns are set after the model, because a Qt header ignores a column it
    // does not have yet.
    for (const ColumnWidth& w : brand.search.normalColumnWidths)
        v->setColumnWidth(w.column, w.width);
    for (int column : brand.search.normalHiddenColumns)
        v->setColumnHidden(column, true);
    // Decided once, when the page is built. These widths come after the brand's general ones and
    // so win for a column named in both lists.
    const bool thirdLanguage = s->curLanguagePos == 2;
    for (int column : brand.search.thirdLanguageWideColumns)
        v->setColumnWidth(column, thirdLanguage ? 155 : 120);

    onvifModel_ = new CheckBoxTableModel(ui_->m_pOnvifView, KindSearch, -1, SelectSearch);
    // Both tables take a row's status from the run, so there is one place that holds it and the
    // tables only show it.
    for (CheckBoxTableModel* m : {normalModel_, onvifModel_})
        m->SetStatusReader([this](const DeviceInfo* d) { return run_.Statuses().Of(d); });
    ui_->m_pOnvifView->SetTableModel(onvifModel_->GetProxyModel(), -1);
    for (const ColumnWidth& w : brand.search.onvifColumnWidths)
        ui_->m_pOnvifView->setColumnWidth(w.column, w.width);

    ui_->m_pBtnQuery->hide();
    ui_->stackedWidget->setCurrentIndex(0);
    // The page begins in the normal view. Both pointers are set here because later methods, such
    // as onClickTableView and ShowRunOutcome, use them without a null test.
    activeModel_ = normalModel_;
    activeView_ = ui_->m_pNormalView;
    if (!brand.search.groupBoxName.isEmpty()) {
        ui_->m_pGroupUserInfo->setObjectName(brand.search.groupBoxName);
        ui_->m_pGroupDevInfo->setObjectName(brand.search.groupBoxName);
    }
    SetEditPanelVisible(false);
}

bool SearchFrame::UsesDns() const { return brand_.search.dnsEdits; }

void SearchFrame::Retranslate()
{
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->AddListener(this);
    const BrandProfile::SearchPage& brand = brand_.search;
    Ui_SearchFrame& u = *ui_;
    // With rows ticked the address edit holds the first of a series that OnBtnModifyClicked counts
    // up, so its label changes with allChecked_.
    u.m_pLableIP->setText(LangString(allChecked_ ? TextId::StartIp : TextId::IpAddress));
    u.m_pLabelMediaPort->setText(LangString(TextId::MediaPort));
    u.m_pLabelGateway->setText(LangString(TextId::Gateway));
    u.m_pLabelNetMask->setText(LangString(TextId::SubnetMask));
    u.m_pLabelUserName->setText(LangString(TextId::UserName));
    u.m_pLabelPassword->setText(LangString(TextId::Password));
    u.m_pLabelWebPort->setText(LangString(TextId::WebPort));
    u.m_pLabelNetWorkMode->setText(LangString(TextId::NetworkMode));
    u.m_pBtnModify->setText(LangString(TextId::Modify));
    u.m_pBtnQuery->setText(LangString(TextId::Query));
    u.m_pGroupUserInfo->setTitle(LangString(TextId::LoginInfo));
    u.m_pGroupDevInfo->setTitle(LangString(TextId::NetworkSettings));

    {
        // Clearing the box, and adding the first item to an empty one, change its index. Blocked,
        // these passing changes do not reach OnNetModeChanged.
        const QSignalBlocker block(u.m_pComNetMode);
        u.m_pComNetMode->clear();
        // The item data differ from the positions: DHCP is index 0 with data 0, static is index 1
        // with data 2. OnBtnModifyClicked sends one or the other, as the brand asks, so order and
        // data must both stay.
        u.m_pComNetMode->addItem(LangString(TextId::ModeDhcp), 0);
        u.m_pComNetMode->addItem(LangString(TextId::ModeStatic), 2);
    }
    // Qt reports only a real change of index. After the refill the box already stands at 0, so
    // going through -1 makes the next line a change even when it selects 0; OnNetModeChanged
    // ignores the -1 itself.
    u.m_pComNetMode->setCurrentIndex(-1);
    u.m_pComNetMode->setCurrentIndex(brand.staticModeFirst ? 1 : 0);

    const std::initializer_list<QLabel*> labels{u.m_pLableIP,      u.m_pLabelMediaPort, u.m_pLabelWebPort,
                                                u.m_pLabelGateway, u.m_pLabelNetMask,   u.m_pLabelNetWorkMode,
                                                u.m_pLabelUserName, u.m_pLabelPassword};
    if (brand.labelColour.IsValid()) {
        const QColor c = ToQColor(brand.labelColour);
        // The status line reads in the labels' colour on the same ground.
        std::vector<QLabel*> coloured(labels);
        coloured.push_back(u.m_pLabelStatus);
        for (QLabel* l : coloured) {
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, c);
            l->setPalette(p);
        }
        if (brand.colouredGroupBoxes)
            for (QGroupBox* g : {u.m_pGroupUserInfo, u.m_pGroupDevInfo}) {
                QPalette p = g->palette();
                p.setColor(QPalette::WindowText, c);
                g->setPalette(p);
            }
    }
    if (!brand.netModeBoxName.isEmpty())
        u.m_pComNetMode->setObjectName(brand.netModeBoxName);
    if (!brand.editName.isEmpty())
        for (QLineEdit* e : std::initializer_list<QLineEdit*>{u.m_pEditIP, u.m_pEditPort, u.m_pEditWebPort,
                                                              u.m_pEditNetMask, u.m_pEditGateway, u.m_pEditUserName,
                                                              u.m_pEditPassword})
            e->setObjectName(brand.editName);
    if (brand.groupBoxMinHeight > 0) {
        u.m_pGroupUserInfo->setMinimumHeight(brand.groupBoxMinHeight);
        u.m_pGroupDevInfo->setMinimumHeight(brand.groupBoxMinHeight);
    }
    // Comes after the translated texts above, since it replaces one of them.
    if (!brand.userLabelText.isEmpty())
        u.m_pLabelUserName->setText(brand.userLabelText);
    if (brand.boldLabels) {
        for (QLabel* l : labels)
            l->setStyleSheet(QStringLiteral("QLabel{ font: bold;}"));
        // The DNS labels are not in the list used by the loop, so they are styled on their own.
        u.m_pLabelDNS1->setStyleSheet(QStringLiteral("QLabel{ font: bold;}"));
        u.m_pLabelDNS2->setStyleSheet(QStringLiteral("QLabel{ font: bold;}"));
    }
    const bool portShown = !brand.mediaPortHidden;
    u.m_pLabelMediaPort->setEnabled(portShown);
    u.m_pEditPort->setEnabled(portShown);
    u.m_pLabelMediaPort->setVisible(portShown);
    u.m_pEditPort->setVisible(portShown);
    // isHidden asks whether the line itself was hidden, not whether it is on screen, so an outcome
    // is also translated while another page covers this one.
    if (!u.m_pLabelStatus->isHidden())
        ShowRunOutcome(); // in the new language
    u.m_pLabelListBound->Retranslate();
    // Closing the panel also means that its next opening applies the port rule of
    // SetEditPanelVisible, which looks at the ONVIF view as well as the brand.
    SetEditPanelVisible(false);
}

void SearchFrame::SetEditPanelVisible(bool show)
{
    // Row clicks call this again and again; the early return keeps the bottom panel from being
    // added to the layout twice.
    if (show == editPanelShown_)
        return;
    editPanelShown_ = show;
    ZQAppSetting::GetInstance()->AddListener(this);
    if (show) {
        ui_->m_pHBoxLayout->addWidget(ui_->SearchFrameBottom);
        ui_->SearchFrameBottom->show();
        // Worked out only when the panel opens. That is enough when the view changes, because
        // SetProtocolView starts a search and the retired signal closes the panel.
        const bool portShown = !(protocolView_ == 1 || brand_.search.mediaPortHidden);
        ui_->m_pLabelMediaPort->setEnabled(portShown);
        ui_->m_pEditPort->setEnabled(portShown);
        ui_->m_pLabelMediaPort->setVisible(portShown);
        ui_->m_pEditPort->setVisible(portShown);
    } else {
        // Taking a widget out of a layout neither hides nor deletes it, so the hide must follow;
        // the same widget is added again at the next opening.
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
    // filterType keeps the column number as the caller gave it, for the comparison above and for
    // FilterType. Only the proxy gets the number mapped for the brand.
    model->filterType = column;
    proxy->setFilterKeyColumn(brand_.table.filterColumns.Apply(column));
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
    // Set before StartSearch at the end, which reads it to choose the ONVIF search. The value 1 is
    // the ONVIF view and every other value the normal one.
    protocolView_ = view;
    ui_->stackedWidget->setCurrentIndex(view == 1 ? 1 : 0);
    if (view != 1) {
        activeModel_ = normalModel_;
        activeView_ = ui_->m_pNormalView;
        ui_->m_pBtnQuery->hide();
    } else {
        activeModel_ = onvifModel_;
        activeView_ = ui_->m_pOnvifView;
        for (int c : brand_.search.onvifHiddenColumns)
            ui_->m_pOnvifView->setColumnHidden(c, true);
        ui_->m_pBtnQuery->show();
    }
    // A published list goes only to the active table, so the view just opened needs a search of
    // its own.
    StartSearch();
}

DeviceInfo* SearchFrame::GetCurrentDevice() const
{
    if (!activeView_ || !activeModel_)
        return nullptr;
    // May be null, as when no row is current, so the callers test the result.
    return activeModel_->GetDevice(activeView_->currentIndex());
}

void SearchFrame::GetLoginInput(QString& user, QString& password) const
{
    user = ui_->m_pEditUserName->text();
    password = ui_->m_pEditPassword->text();
}

// ---- The LAN search ----

void SearchFrame::StartSearch()
{
    // The buttons stay off until OnSearchPublished turns them on again.
    if (toolBar_)
        toolBar_->SetButtonsEnabled(false);
    ClearRunOutcome();
    ui_->m_pLabelListBound->Clear();
    // Both tables are emptied before Start, which retires the devices their rows refer to.
    normalModel_->Clear();
    onvifModel_->Clear();
    LanSearchRequest request;
    request.company = CurrentCompanyId();
    request.protocol = ZQAppSetting::GetInstance()->curProtocol.load();
    request.onvifView = protocolView_ == 1;
    search_->Start(request);
}

void SearchFrame::OnLanDevicesRetired()
{
    // The map holds plain device pointers as keys and in its lists of named rows, so it must be
    // empty before the retired devices can be freed.
    ForgetOnvifRows();
    // The pages let go of the old devices before the new search's channels open; reloads
    // still queued of the last publishing are not made.
    ++reloadGeneration_;
    // All pages reload at once here, not one per pass of the event loop: they must have let go of
    // the old devices by the time this slot returns to Start.
    RefreshRegisteredPages();
    SetEditPanelVisible(false);
}

void SearchFrame::OnSearchPublished(const QList<DeviceInfo*>& devices)
{
    // Goes to the table of the view now shown; the other one stays empty, as StartSearch left it.
    activeModel_->SetDeviceList(devices);
    ui_->m_pLabelListBound->ShowOutcome(devices.size(), search_->PublishedCut());
    if (toolBar_)
        toolBar_->SetButtonsEnabled(true);
    // The pages reload one per pass of the event loop: a long list, reloaded by every page in
    // one pass, would hold the window up.
    ReloadPagesFrom(0, ++reloadGeneration_);
    // Each pair ends on Unchecked, so a new list begins with no row and no HTTPS box ticked. The
    // calls go to the normal table in either view.
    normalModel_->SetAllCheckState(Qt::Checked);
    normalModel_->SetAllCheckState(Qt::Unchecked);
    normalModel_->SetAllHttpsCheckState(Qt::Checked);
    normalModel_->SetAllHttpsCheckState(Qt::Unchecked);
}

void SearchFrame::SetReloadedPages(const std::vector<ToolPage*>& pages)
{
    // A queued reload carries an index into the old page list; the new generation keeps it from
    // being applied to the new one.
    ++reloadGeneration_;
    refreshPages_.clear();
    // The QPointer watches the page's widget, because the plain page pointer beside it cannot tell
    // that the page is gone.
    for (ToolPage* page : pages)
        refreshPages_.push_back(RefreshPage{page, QPointer<QWidget>(page->Widget())});
}

void SearchFrame::ReloadPagesFrom(std::size_t next, quint64 generation)
{
    // Stops a chain that a newer publishing, a new search or a new page list has overtaken. With
    // three pages, page 0 reloads at once and pages 1 and 2 in later passes, each testing the
    // generation again.
    if (generation != reloadGeneration_ || next >= refreshPages_.size())
        return;
    const RefreshPage& p = refreshPages_[next];
    // A destroyed page is passed over, but the chain goes on to the pages behind it.
    if (p.alive)
        p.page->RefreshDeviceList();
    // The queued call has this page as its context object, so Qt drops it if the page is destroyed
    // first.
    if (next + 1 < refreshPages_.size())
        QMetaObject::invokeMethod(
            this, [this, next, generation] { ReloadPagesFrom(next + 1, generation); }, Qt::QueuedConnection);
}

void SearchFrame::RefreshRegisteredPages()
{
    for (const RefreshPage& p : refreshPages_)
        if (p.alive)
            p.page->RefreshDeviceList();
}

// ---- Events ----

void SearchFrame::customEvent(QEvent* event)
{
    TakeHandOver(); // what a worker handed over with the event
    switch (int(event->type())) {
    case EventSearchTaskDone:
        // The controls come back only when the event completes the run; any other done event
        // leaves them disabled.
        if (run_.Complete(event)) {
            SetControlsEnabled(true);
            ShowRunOutcome();
        }
        break;
    case EventLanguageChanged:
    case EventProtocolChanged: Retranslate(); break;
    case EventAutoSearch:
        // The periodic refresh waits while any page runs operations: a search would retire
        // the run's devices, reload every table and give the tool bar back mid-run.
        if (BatchRun::RunsInProgress() == 0)
            StartSearch();
        break;
    case EventPasswordChanged: ui_->m_pEditPassword->setText(ZQAppSetting::GetInstance()->defaultPassword); break;
    default: QFrame::customEvent(event); break;
    }
}

void SearchFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const bool wide = event->size().width() >= 1580;
    // Widgets move only when the width crosses the limit: growing from 1579 to 1580 rearranges
    // once, and growing further does nothing. The starting value -1 equals neither side.
    if (arrangement_ == (wide ? 1 : 0))
        return;
    ApplyArrangement(wide);
}

void SearchFrame::ApplyArrangement(bool wide)
{
    arrangement_ = wide ? 1 : 0;
    Ui_SearchFrame& u = *ui_;
    // takeAt hands over the layout item, which the caller must delete. The widget inside is not
    // deleted with it and keeps its parent, so it can be placed anew below.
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
        // The columns are counted alike in both grid rows: six fields fill columns 0 to 5, and a
        // brand with DNS edits gets label and edit in 6 and 7, so DNS 2 stands right under DNS 1.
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
    // GetCurrentDevice and WorkList go by the view's current index, so the clicked row is made the
    // current one first.
    if (index != activeView_->currentIndex())
        activeView_->selectRow(index.row());
    SetEditPanelVisible(!(brand_.search.panelHiddenInOnvifView && protocolView_ == 1));
    DeviceInfo* device = activeModel_->GetDevice(index);
    // State 0 is Qt::Unchecked: no row is ticked and the panel shows the clicked device. Otherwise
    // the panel is for all ticked rows.
    if (activeView_->GetHeadCheckState() == 0) {
        if (allChecked_) {
            allChecked_ = false;
            ui_->m_pLableIP->setText(LangString(TextId::IpAddress));
        }
        if (device)
            FillPanelFromDevice(device);
    } else {
        if (!allChecked_) {
            allChecked_ = true;
            ui_->m_pLableIP->setText(LangString(TextId::StartIp));
        }
        // The values of one device must not stand here as if typed for all ticked ones. This
        // happens at each click while rows are ticked, so it also clears what was typed before
        // that click.
        for (QLineEdit* e : std::initializer_list<QLineEdit*>{ui_->m_pEditIP, ui_->m_pEditPort, ui_->m_pEditWebPort,
                                                              ui_->m_pEditGateway, ui_->m_pEditNetMask,
                                                              ui_->m_pEditDNS1, ui_->m_pEditDNS2})
            e->clear();
        ui_->m_pComNetMode->setCurrentIndex(1);
    }
    // Column 1 holds the device's link; a click there fills the panel as usual and opens the
    // address too, if there is a valid one.
    if (index.column() == 1 && device) {
        const QUrl url = DeviceLink(BatchPageTraits::Link::HttpsWhenBoxChecked, device, brand_);
        if (url.isValid())
            OpenUrl(url);
    }
}

void SearchFrame::FillPanelFromDevice(DeviceInfo* device)
{
    Ui_SearchFrame& u = *ui_;
    const BrandProfile& brand = brand_;
    const SearchDevRsp& r = device->searchInfo;
    u.m_pEditIP->setText(device->GetIp());
    if (brand.search.mediaPortHidden) {
        u.m_pEditPort->setEnabled(false);
        u.m_pEditPort->hide();
    } else {
        u.m_pEditPort->setText(MediaPortText(r.mediaPort, brand_));
    }
    u.m_pEditWebPort->setText(QString::number(r.webPort));
    u.m_pEditGateway->setText(PanelAddress(device->GetGateway(), brand_));
    u.m_pEditNetMask->setText(PanelAddress(device->GetMask(), brand_));
    // strnlen stops at the end of the field, so a text that fills it without a closing zero is not
    // read past its end.
    u.m_pEditDNS1->setText(QString::fromLatin1(r.dns1, int(strnlen(r.dns1, sizeof r.dns1))));
    u.m_pEditDNS2->setText(QString::fromLatin1(r.dns2, int(strnlen(r.dns2, sizeof r.dns2))));
    // Mode 0 is DHCP; every other mode the device may report is shown as static, index 1.
    const int n = r.netMode == 0 ? 0 : 1;
    // Setting the index the box already has sends no signal, so the handler is called directly to
    // bring the edits into line. When the indexes differ, a brand with staticModeFirst gets
    // static, whatever the device reports.
    if (u.m_pComNetMode->currentIndex() == n)
        OnNetModeChanged(n);
    else
        u.m_pComNetMode->setCurrentIndex(brand.search.staticModeFirst ? 1 : n);
}

void SearchFrame::onHeadCheckChanged(Qt::CheckState state)
{
    if (state == Qt::Unchecked) {
        if (allChecked_) {
            allChecked_ = false;
            ui_->m_pLableIP->setText(LangString(TextId::IpAddress));
        }
    } else {
        // Ticking opens the panel without a click on a row. A partly ticked header comes here as
        // well, since only Unchecked takes the other branch.
        SetEditPanelVisible(true);
        if (!allChecked_) {
            allChecked_ = true;
            ui_->m_pLableIP->setText(LangString(TextId::StartIp));
        }
    }
    // Cleared in both directions: values of one row must not pass to the ticked ones, nor a start
    // address to a single row.
    for (QLineEdit* e : std::initializer_list<QLineEdit*>{ui_->m_pEditIP, ui_->m_pEditPort, ui_->m_pEditWebPort,
                                                          ui_->m_pEditGateway, ui_->m_pEditNetMask})
        e->clear();
}

void SearchFrame::OnNetModeChanged(int nIndex)
{
    // Retranslate passes through -1 on its way to the real index.
    if (nIndex == -1)
        return;
    // Under DHCP the address fields are locked. The port edits are left alone, because the ports
    // are sent in that mode too.
    const bool on = nIndex != 0;
    for (QLineEdit* e : std::initializer_list<QLineEdit*>{ui_->m_pEditIP, ui_->m_pEditGateway, ui_->m_pEditNetMask,
                                                          ui_->m_pEditDNS1, ui_->m_pEditDNS2})
        e->setEnabled(on);
}

void SearchFrame::OnDoubleClickTableView(const QModelIndex& index)
{
    Q_UNUSED(index);
    if (protocolView_ == 1)
        return;
    // Emitted even when no opener is set or no row is current.
    emit SearchFrameDoubleClick();
    if (!opener_)
        return;
    QString user, password;
    GetLoginInput(user, password);
    if (DeviceInfo* device = GetCurrentDevice())
        opener_(device, user, password);
}

// ---- Modify and query ----

void SearchFrame::ShowRunOutcome()
{
    runoutcome::Show(ui_->m_pLabelStatus, run_.RunList(),
                     [this](const DeviceInfo* d) { return activeModel_->StatusOf(d); });
}

void SearchFrame::ClearRunOutcome() { runoutcome::Clear(ui_->m_pLabelStatus); }

QList<DeviceInfo*> SearchFrame::WorkList() const
{
    // The order of this list matters: OnBtnModifyClicked gives out its counted addresses along it.
    QList<DeviceInfo*> list;
    // With ticks set only the ticked rows count, and the current row is left out unless it is
    // ticked itself.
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

bool SearchFrame::QueueWork(const QList<DeviceInfo*>& devices)
{
    if (devices.isEmpty())
        return false;
    // The run must know its devices before the callers queue any order, since a report can come as
    // soon as an order is queued.
    run_.Take(devices);
    ClearRunOutcome();
    // This also takes the hold on the tool bar that QueueOrder copies into each order, so it has
    // to come before the first order.
    SetControlsEnabled(false);
    run_.Start();
    for (DeviceInfo* d : devices) {
        // Every row gets this status before the method returns and so before any order is queued;
        // set later, it could overwrite the status of a device that had already reported.
        run_.Statuses().Set(d, 4);
        activeModel_->UpdateDevice(d);
    }
    return true;
}

void SearchFrame::QueueOrder(DeviceInfo* device, void (*starter)(DeviceInfo*),
                             const std::function<void(OperationInput&)>& fill)
{
    // The order carries its own inputs and this page; it holds the tool bar until it ends.
    auto order = std::make_shared<OperationOrder>();
    // The link carries the number of the current run, which ties the order's reports to it.
    order->reportTo = reported_.LinkFor(run_.RunNumber());
    order->hold = toolBarHold_;
    // Runs here and now, before the order is queued, so the callers' lambdas may refer to their
    // local variables.
    fill(order->input);
    // When QueuedStart gives no job, nothing is queued for this device.
    if (auto job = DeviceInfo::QueuedStart(device, starter, std::move(order)))
        WorkThreadPool::GetInstance()->AddTask(std::move(job), device, 0);
}

QString SearchFrame::NextAddress(const QString& ip)
{
    std::uint8_t o[4];
    // Empty in, empty out: if no start address was typed, every device of the series gets an empty
    // one and keeps its own.
    if (!ParseIpv4Address(ip.toLatin1(), o))
        return QString();
    quint32 v = (quint32(o[0]) << 24) | (quint32(o[1]) << 16) | (quint32(o[2]) << 8) | quint32(o[3]);
    // The highest address has no successor; without this test it would wrap to 0.0.0.0. The
    // devices after it get an empty address.
    if (v == 0xFFFFFFFFu)
        return QString();
    ++v;
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

bool SearchFrame::CheckAddressEdits()
{
    Ui_SearchFrame& u = *ui_;
    const bool padded = brand_.table.paddedAddresses; // shown zero-filled
    const bool dnsShown = UsesDns();
    // In the order of the panel: the first bad one takes the focus.
    const std::initializer_list<std::pair<QLineEdit*, bool>> edits{
        {u.m_pEditIP, true},        {u.m_pEditGateway, true}, {u.m_pEditNetMask, true},
        {u.m_pEditDNS1, dnsShown}, {u.m_pEditDNS2, dnsShown}};
    for (const auto& e : edits) {
        QLineEdit* edit = e.first;
        const QString text = edit->text();
        // The same conversion later builds what is sent, so a visible text that passes here is not
        // turned into an empty one there. Empty itself is allowed.
        if (text.isEmpty() || !CanonicalAddress(text, padded).isEmpty())
            continue;
        if (!e.second)
            continue; // hidden: not typed here (see OnBtnModifyClicked)
        ShowMessage(this, LangString(TextId::FieldInvalid), ZQMessageBox::ButtonsOk, ZQMessageBox::IconWarning);
        edit->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

QList<DeviceInfo*> SearchFrame::GroupOnvifRows(const QList<DeviceInfo*>& work)
{
    QHash<QString, QList<DeviceInfo*>> byAddress; // every listed ONVIF row, by its address
    for (DeviceInfo* d : DeviceInfoMng::GetInstance()->lanDevices)
        if (d && d->onvifDevice)
            byAddress[d->GetIp()].append(d);
    QList<DeviceInfo*> changed;
    QHash<QString, std::shared_ptr<OnvifHost>> hosts;
    // FollowOnvifChange and OnTaskFinished read the map under this mutex, so it is held until the
    // groups are whole.
    std::lock_guard<std::mutex> lock(onvifHostsMutex_);
    for (DeviceInfo* d : work) {
        const QString ip = d->GetIp();
        if (const std::shared_ptr<OnvifHost> host = hosts.value(ip)) {
            host->named.append(d); // its device is changed through another row
            continue;
        }
        changed.append(d);
        const QList<DeviceInfo*> rows = byAddress.value(ip);
        // An address with a single row has no others to keep in step, so it gets no group.
        if (rows.size() < 2)
            continue;
        auto host = std::make_shared<OnvifHost>();
        // The values before the change; FollowOnvifChange compares with them to see what moved.
        host->ip = ip;
        host->mask = d->GetMask();
        host->gateway = d->GetGateway();
        host->webPort = d->searchInfo.webPort;
        host->netMode = d->searchInfo.netMode;
        host->sessionPort = d->OnvifStartPort();
        for (DeviceInfo* row : rows)
            if (row != d)
                host->rows.append(row);
        // The local table finds the group by address while the work is walked; the member map
        // finds it by the changed device when its reports come in.
        hosts.insert(ip, host);
        onvifHosts_.insert(d, host);
    }
    return changed;
}

void SearchFrame::ForgetOnvifRows()
{
    std::lock_guard<std::mutex> lock(onvifHostsMutex_);
    onvifHosts_.clear();
}

void SearchFrame::FollowOnvifChange(DeviceInfo* changed)
{
    std::shared_ptr<OnvifHost> host;
    {
        // Held only for the look-up. The shared pointer keeps the group alive even if
        // ForgetOnvifRows empties the map meanwhile.
        std::lock_guard<std::mutex> lock(onvifHostsMutex_);
        host = onvifHosts_.value(changed);
    }
    if (!host)
        return;
    const SearchDevRsp& now = changed->searchInfo;
    const QString ip = changed->GetIp(), mask = changed->GetMask(), gateway = changed->GetGateway();
    const int sessionPort = changed->onvifSessionPort.load();
    // Most refreshes may bring only a new status; with the network values as remembered, the other
    // rows have nothing to take over.
    if (ip == host->ip && mask == host->mask && gateway == host->gateway && now.webPort == host->webPort &&
        now.netMode == host->netMode && sessionPort == host->sessionPort)
        return;
    for (const QPointer<DeviceInfo>& row : host->rows) {
        DeviceInfo* d = row.data();
        // Passes over a row whose device is gone, or which no longer has the group's old address
        // and so is not this device's any more.
        if (!d || d->GetIp() != host->ip)
            continue;
        // Its sessions start where its own endpoint was found, moved with the changed row's
        // when that was the same web server's port.
        const int rowSessionPort = d->OnvifStartPort();
        // If the group started at port 80 and the changed row is now at 8080, a row at 80 moves to
        // 8080 while one at 8899 stays.
        if (rowSessionPort == host->sessionPort && sessionPort != host->sessionPort)
            d->onvifSessionPort.store(sessionPort);
        SearchDevRsp& record = d->searchInfo;
        std::memcpy(record.ip, now.ip, sizeof record.ip);
        std::memcpy(record.mask, now.mask, sizeof record.mask);
        std::memcpy(record.gateway, now.gateway, sizeof record.gateway);
        record.netMode = now.netMode;
        if (record.webPort == host->webPort)
            record.webPort = now.webPort; // the same web server's port
        activeModel_->UpdateDevice(d);
    }
    // The new values become the ones to compare with. Left at the old address, the group would
    // skip all its rows at the next change, as they have moved on.
    host->ip = ip;
    host->mask = mask;
    host->gateway = gateway;
    host->webPort = now.webPort;
    host->netMode = now.netMode;
    host->sessionPort = sessionPort;
}

void SearchFrame::OnBtnModifyClicked()
{
    // The earlier run and its row groups are dropped first, even if nothing turns out to be
    // picked.
    run_.Clear();
    ForgetOnvifRows();
    const QList<DeviceInfo*> work = WorkList();
    if (work.isEmpty())
        return;
    const Ui_SearchFrame& u = *ui_;
    const BrandProfile& brand = brand_;
    const bool padded = brand.table.paddedAddresses;
    const QString ipText = u.m_pEditIP->text();
    const QString gatewayText = u.m_pEditGateway->text();
    const QString maskText = u.m_pEditNetMask->text();
    // Static is 1 when the brand sends the index and 2 when it sends the item data; DHCP is 0 both
    // ways.
    const int netMode = brand.search.netModeByIndex ? u.m_pComNetMode->currentIndex()
                                                    : u.m_pComNetMode->currentData().toInt();
    // DHCP never sends addresses. Mode 1 with address, gateway and mask all empty sends the ports
    // alone, while mode 2 with the same empty edits still counts as addressed and sends them
    // empty.
    const bool addressed =
        netMode != 0 && !(netMode == 1 && ipText.isEmpty() && gatewayText.isEmpty() && maskText.isEmpty());
    // Only the addressed settings send addresses; each is a dotted quad or empty (the
    // device keeps its own), never what the edit happens to hold.
    if (addressed && !CheckAddressEdits())
        return;
    if (!QueueWork(work))
        return;
    const QString ip = CanonicalAddress(ipText, padded);
    const QString gateway = CanonicalAddress(gatewayText, padded);
    const QString mask = CanonicalAddress(maskText, padded);
    // The DNS edits of the brands that hide them hold what the clicked device reported: one
    // that is not an address is sent empty.
    const QString dns1 = CanonicalAddress(u.m_pEditDNS1->text(), padded);
    const QString dns2 = CanonicalAddress(u.m_pEditDNS2->text(), padded);
    // An empty or unreadable port goes out as 0.
    const quint16 mediaPort = PortOf(u.m_pEditPort->text());
    const quint16 webPort = PortOf(u.m_pEditWebPort->text());
    const LoginParam login{u.m_pEditUserName->text(), u.m_pEditPassword->text()};
    const bool onvif = protocolView_ == 1;
    const auto starter = onvif ? &DeviceInfo::StartOnvifModifyNetwork : &DeviceInfo::StartModifyNetwork;
    // One change per ONVIF device, whichever of its rows are named: addresses counted up go to
    // devices, not rows.
    const QList<DeviceInfo*> changed = onvif ? GroupOnvifRows(work) : work;
    QString next = ip;
    for (DeviceInfo* d : changed) {
        NetworkParam network;
        if (addressed) {
            network = {{next, mediaPort, webPort, gateway, mask, netMode}, dns1, dns2};
            next = NextAddress(next);
        } else {
            // Without an address the device keeps its own addresses and takes the ports.
            network.address.mediaPort = mediaPort;
            network.address.webPort = webPort;
            network.address.netMode = netMode;
        }
        QueueOrder(d, starter, [&](OperationInput& in) {
            in.SetTaskParam(login);
            in.SetNetworkParam(*d, network);
        });
    }
}

void SearchFrame::on_m_pBtnQuery_clicked()
{
    run_.Clear();
    ForgetOnvifRows();
    const QList<DeviceInfo*> work = WorkList();
    if (!QueueWork(work))
        return;
    const LoginParam login{ui_->m_pEditUserName->text(), ui_->m_pEditPassword->text()};
    // Rows are not grouped here: each gets its own refresh, and with the map emptied above each
    // report counts for its own row alone.
    for (DeviceInfo* d : work)
        QueueOrder(d, &DeviceInfo::StartOnvifRefresh, [&](OperationInput& in) { in.SetTaskParam(login); });
}

void SearchFrame::SetControlsEnabled(bool enable)
{
    Ui_SearchFrame& u = *ui_;
    for (QWidget* w : std::initializer_list<QWidget*>{u.m_pEditIP, u.m_pEditGateway, u.m_pEditNetMask,
                                                      u.m_pEditWebPort, u.m_pBtnModify, u.m_pBtnQuery})
        w->setEnabled(enable);
    // The media port has no use in the ONVIF view, so giving the controls back does not enable it
    // there.
    u.m_pEditPort->setEnabled(enable && protocolView_ != 1);
    // The run holds the tool bar, and so does each operation it queued, until it ends.
    if (enable)
        toolBarHold_.reset();
    else if (toolBar_ && !toolBarHold_)
        toolBarHold_ = toolBar_->Hold();
    if (!enable)
        return;
    // With rows ticked the panel keeps what was typed for all of them, never one row's
    // values: a port refilled from the current row would go to every ticked device as typed.
    if (allChecked_) {
        // The loop above enabled the address edits whatever the mode; this locks them again if the
        // box stands at DHCP.
        OnNetModeChanged(u.m_pComNetMode->currentIndex());
        return;
    }
    // The panel is read anew from the current device, whose address and ports the run may just
    // have changed.
    if (DeviceInfo* d = GetCurrentDevice()) {
        const SearchDevRsp& r = d->searchInfo;
        u.m_pEditIP->setText(d->GetIp());
        if (!brand_.search.mediaPortHidden)
            u.m_pEditPort->setText(MediaPortText(r.mediaPort, brand_));
        u.m_pEditWebPort->setText(QString::number(r.webPort));
        u.m_pEditGateway->setText(PanelAddress(d->GetGateway(), brand_));
        u.m_pEditNetMask->setText(PanelAddress(d->GetMask(), brand_));
        // Only DHCP needs the call, because the loop above has already enabled the edits that
        // static uses.
        if (r.netMode == 0)
            OnNetModeChanged(0);
    }
}

void SearchFrame::OnTaskFinished(DeviceInfo* device, const DeviceReport& report)
{
    // Every report of the search page's operations ends the device's part of the run.
    DeviceReport finished = report;
    finished.finished = true;
    QList<DeviceInfo*> named;
    {
        // The names are copied out so that the mutex is free again while the run is told.
        std::lock_guard<std::mutex> lock(onvifHostsMutex_);
        if (const std::shared_ptr<OnvifHost> host = onvifHosts_.value(device))
            named = host->named;
    }
    run_.OnTaskFinished(device, finished);
    // The device's other rows of the run end with its change's outcome.
    for (DeviceInfo* row : named)
        run_.OnTaskFinished(row, finished);
}

void SearchFrame::RowRefresh(DeviceInfo* device)
{
    // Comes before the row test because the device's other rows take the change even if this one
    // is not listed. The pointer is first only looked up in the map, so a device without a group
    // is not read.
    FollowOnvifChange(device);
    // A device the table no longer lists is not touched.
    CheckBoxTableModel* model = activeModel_;
    const int row = model->RowOf(device);
    if (row < 0)
        return;
    model->UpdateIndex(model->index(row, 0));
}
