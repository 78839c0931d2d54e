#include "app/mainframe.h"

#include "core/appsetting.h"
#include "core/shelltables.h"
#include "pages/changedevice.h"
#include "pages/changepassword.h"
#include "pages/developerpage.h"
#include "pages/deviceinfoframe.h"
#include "pages/exportexcel.h"
#include "pages/importexportframe.h"
#include "pages/initialdevice.h"
#include "pages/loginframe.h"
#include "pages/osdconfig.h"
#include "pages/rebootdevice.h"
#include "pages/recoverydevice.h"
#include "pages/streamconfigframe.h"
#include "search/extranetsearchframe.h"
#include "search/searchframe.h"
#include "upgrade/autoupgrade.h"
#include "upgrade/upgradeframe.h"
#include "widgets/hoverbutton.h"
#include "widgets/titlebarframe.h"
#include "widgets/toolbarframe.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace {
int Company()
{
    return ZQAppSetting::GetInstance()->companyId;
}
} // namespace

MainFrame::MainFrame(QWidget* parent) : QFrame(parent)
{
    // Sees every event of the application: resets the resize cursor over child widgets
    // and gives the OSD sliders their click-to-position behaviour.
    qApp->installEventFilter(this);
    setMouseTracking(true);
    setMinimumSize(1048, 636);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    borderPen_.setColor(QColor(134, 134, 134));
    setWindowIcon(QIcon(QStringLiteral(":/icons/Resource/app.png")));

    InitUi();

    auto* inner = new QVBoxLayout;
    inner->setSpacing(0);
    inner->setContentsMargins(10, 0, 10, 10);
    inner->addWidget(toolBar_);
    inner->addWidget(stack_);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(titleBar_);
    outer->addLayout(inner);

    InitConnections();
}

void MainFrame::InitUi()
{
    const int company = Company();
    titleBar_ = new TitleBarFrame(this, true);
    titleBar_->SetTitle(company == 10   ? QStringLiteral("Mirdal IP Search Tool")
                        : company == 45 ? QStringLiteral("GRUM")
                                        : QStringLiteral("Rudore Deziza"));
    titleBar_->setFixedHeight(company == 2 ? 150 : 50);

    toolBar_ = new ToolBarFrame(this);
    stack_ = new QStackedWidget(this);

    search_ = new SearchFrame(this);
    upgrade_ = new UpgradeFrame(this);
    login_ = new LoginFrame(this);
    deviceInfo_ = new DeviceInfoFrame(this);
    importExport_ = new ImportExportFrame(this);
    changePassword_ = new ChangePassword(this);
    exportExcel_ = new ExportExcel(this);
    extranetSearch_ = new ExtranetsearchFrame(this);
    streamConfig_ = new StreamConfigFrame(this);
    osdConfig_ = new OSDConfig(this);
    recoveryDevice_ = new RecoveryDevice(this);
    initialDevice_ = new InitialDevice(this);
    rebootDevice_ = new RebootDevice(this);
    changeDevice_ = new ChangeDevice(this);
    developerPage_ = new DeveloperPage(this);
    autoUpgrade_ = new AutoUpgrade(this);

    search_->SetToolBar(toolBar_);
    upgrade_->SetToolBar(toolBar_);
    deviceInfo_->SetToolBar(toolBar_);
    importExport_->SetToolBar(toolBar_);
    changePassword_->SetToolBar(toolBar_);
    exportExcel_->SetToolBar(toolBar_);
    extranetSearch_->SetToolBar(toolBar_);
    streamConfig_->SetToolBar(toolBar_);
    osdConfig_->SetToolBar(toolBar_);
    recoveryDevice_->SetToolBar(toolBar_);
    initialDevice_->SetToolBar(toolBar_);
    rebootDevice_->SetToolBar(toolBar_);
    changeDevice_->SetToolBar(toolBar_);
    developerPage_->SetToolBar(toolBar_);
    autoUpgrade_->SetToolBar(toolBar_);

    search_->SetFrames(upgrade_, deviceInfo_, importExport_, changePassword_, exportExcel_, streamConfig_, osdConfig_,
                       recoveryDevice_, initialDevice_, rebootDevice_, changeDevice_, developerPage_, autoUpgrade_);
    search_->SetFilterKeyColumn(1);

    QWidget* pages[PageCount] = {};
    pages[PageSearch] = search_;
    pages[PageUpgrade] = upgrade_;
    pages[PageLogin] = login_;
    pages[PageDeviceInfo] = deviceInfo_;
    pages[PageImportExport] = importExport_;
    pages[PageExportExcel] = exportExcel_;
    pages[PageExtranetSearch] = extranetSearch_;
    pages[PageChangePassword] = changePassword_;
    pages[PageStreamConfig] = streamConfig_;
    pages[PageOSDConfig] = osdConfig_;
    pages[PageRecoveryDevice] = recoveryDevice_;
    pages[PageInitialDevice] = initialDevice_;
    pages[PageRebootDevice] = rebootDevice_;
    pages[PageChangeDevice] = changeDevice_;
    pages[PageDeveloper] = developerPage_;
    pages[PageAutoUpgrade] = autoUpgrade_;
    for (int i = 0; i < PageCount; ++i)
        stack_->insertWidget(i, pages[i]);
    stack_->setCurrentIndex(PageSearch);

    sliders_[0] = osdConfig_->GetChnXSlider();
    sliders_[1] = osdConfig_->GetChnYSlider();
    sliders_[2] = osdConfig_->GetDateXSlider();
    sliders_[3] = osdConfig_->GetDateYSlider();

    search_->StartSearch();
    if (CompanyIn(company, {20, 40}))
        ToggleMaximize();
}

void MainFrame::InitConnections()
{
    connect(titleBar_, &TitleBarFrame::CloseRequest, this, &MainFrame::OnCloseReponse);
    connect(titleBar_, &TitleBarFrame::MinReqest, this, &MainFrame::OnMinResponse);
    connect(titleBar_, &TitleBarFrame::Restore, this, &MainFrame::OnRestoreResponse);
    connect(toolBar_, &ToolBarFrame::SearchRequest, this, &MainFrame::OnSearchponse);
    connect(toolBar_, &ToolBarFrame::UpgradeRequest, this, &MainFrame::OnUpgradeResponse);
    connect(toolBar_, &ToolBarFrame::ConfigRequest, this, &MainFrame::OnConfigRequest);
    connect(toolBar_, &ToolBarFrame::DeviceInfoRequest, this, &MainFrame::OnDeviceInfoRequest);
    connect(toolBar_, &ToolBarFrame::ImportExportRequest, this, &MainFrame::OnImportExportRequest);
    connect(toolBar_, &ToolBarFrame::ChangePasswordRequest, this, &MainFrame::OnChangePasswordRequest);
    connect(toolBar_, &ToolBarFrame::ExportExcelRequest, this, &MainFrame::OnExportExcelRequest);
    connect(toolBar_, &ToolBarFrame::ExtranetSearchRequest, this, &MainFrame::OnExtranetsearchRequest);
    connect(toolBar_, &ToolBarFrame::StreamConfigRequest, this, &MainFrame::OnStreamConfigRequest);
    connect(toolBar_, &ToolBarFrame::OSDConfigRequest, this, &MainFrame::OnOSDConfigRequest);
    connect(toolBar_, &ToolBarFrame::RecoveryDeviceRequest, this, &MainFrame::OnRecoveryDeviceRequest);
    connect(toolBar_, &ToolBarFrame::InitialDeviceRequest, this, &MainFrame::OnInitialDeviceRequest);
    connect(toolBar_, &ToolBarFrame::RebootDeviceRequest, this, &MainFrame::OnRebootDeviceRequest);
    connect(toolBar_, &ToolBarFrame::ChangeDeviceRequest, this, &MainFrame::OnChangeDeviceRequest);
    connect(toolBar_, &ToolBarFrame::DeveloperPageRequest, this, &MainFrame::OnDeveloperPageRequest);
    connect(toolBar_, &ToolBarFrame::AutoUpgradePageRequest, this, &MainFrame::OnAutoUpgradePageRequest);
    connect(toolBar_, &ToolBarFrame::OnClickHoverFirstRequest, this, &MainFrame::OnClickHoverFirstResponse);
    connect(toolBar_, &ToolBarFrame::OnClickHoverSecondRequest, this, &MainFrame::OnClickHoverSecondResponse);
    connect(toolBar_, &ToolBarFrame::OnClickHoverThirdRequest, this, &MainFrame::OnClickHoverThirdResponse);
    connect(toolBar_, &ToolBarFrame::FilterIndexChangedRequest, this, &MainFrame::OnFilterIndexChangedResponse);
    connect(toolBar_, &ToolBarFrame::FilterTextChangedRequest, this, &MainFrame::OnFilterTextChangedResponse);
    connect(toolBar_, &ToolBarFrame::ProtocolIndexChangedRequest, this, &MainFrame::OnProtocolIndexChangedResponse);
    connect(search_, &SearchFrame::SearchFrameDoubleClick, this, &MainFrame::OnSearchFrameDoubleClick);

    connect(this, &MainFrame::Doubleclicked, titleBar_, &TitleBarFrame::RestoreOrMax);
    TitleBarFrame* titleBar = titleBar_;
    connect(toolBar_, &ToolBarFrame::HideProtocolBtn, titleBar_,
            [titleBar](bool visible) { titleBar->SetProtocolActionVisible(visible); });
    connect(stack_, &QStackedWidget::currentChanged, upgrade_, &UpgradeFrame::focusout);
}

QWidget* MainFrame::Page(int index) const
{
    return stack_->widget(index);
}

// --- page requests --------------------------------------------------------------------

void MainFrame::OnCloseReponse(int)
{
    close();
}

void MainFrame::OnMinResponse()
{
    showMinimized();
}

void MainFrame::OnRestoreResponse()
{
    ToggleMaximize();
}

void MainFrame::ShowPage(int index, bool streamPage)
{
    stack_->setCurrentIndex(index);
    toolBar_->ProtocolLabel()->hide();
    toolBar_->ProtocolCombo()->hide();
    toolBar_->FillFilterCombo(streamPage);
    PushFilterType(index, toolBar_->GetFilterType());
    PushFilterText(index, toolBar_->FilterText());
}

void MainFrame::OnSearchponse()
{
    if (toolBar_->IsPageChecked(PageButton::Search)) {
        stack_->setCurrentIndex(PageSearch);
        if (CompanyIn(Company(), {13, 20, 26, 34, 36, 37, 38, 39, 42, 53})) {
            toolBar_->ProtocolLabel()->show();
            toolBar_->ProtocolCombo()->show();
        }
        toolBar_->FillFilterCombo(false);
        search_->SetFilterKeyColumn(toolBar_->GetFilterType());
        search_->SetFilterText(toolBar_->FilterText());
    }
    search_->StartSearch();
}

void MainFrame::OnUpgradeResponse() { ShowPage(PageUpgrade, false); }
void MainFrame::OnDeviceInfoRequest() { ShowPage(PageDeviceInfo, false); }
void MainFrame::OnImportExportRequest() { ShowPage(PageImportExport, false); }
void MainFrame::OnChangePasswordRequest() { ShowPage(PageChangePassword, false); }
void MainFrame::OnExportExcelRequest() { ShowPage(PageExportExcel, false); }
void MainFrame::OnExtranetsearchRequest() { ShowPage(PageExtranetSearch, false); }
void MainFrame::OnStreamConfigRequest() { ShowPage(PageStreamConfig, true); }
void MainFrame::OnOSDConfigRequest() { ShowPage(PageOSDConfig, false); }
void MainFrame::OnRecoveryDeviceRequest() { ShowPage(PageRecoveryDevice, false); }
void MainFrame::OnInitialDeviceRequest() { ShowPage(PageInitialDevice, false); }
void MainFrame::OnRebootDeviceRequest() { ShowPage(PageRebootDevice, false); }
void MainFrame::OnChangeDeviceRequest() { ShowPage(PageChangeDevice, false); }
void MainFrame::OnDeveloperPageRequest() { ShowPage(PageDeveloper, false); }
void MainFrame::OnAutoUpgradePageRequest() { ShowPage(PageAutoUpgrade, false); }

void MainFrame::OnConfigRequest()
{
    stack_->setCurrentIndex(PageLogin);
    toolBar_->ProtocolLabel()->hide();
    toolBar_->ProtocolCombo()->hide();
    emit login_->IsLoginFrame();
}

void MainFrame::OnClickHoverFirstResponse() { OnConfigRequest(); }
void MainFrame::OnClickHoverSecondResponse() { OnStreamConfigRequest(); }
void MainFrame::OnClickHoverThirdResponse() { OnOSDConfigRequest(); }

// --- filter ----------------------------------------------------------------------------

int MainFrame::FilterTarget() const
{
    static const std::pair<PageButton, int> order[] = {
        {PageButton::Search, PageSearch},
        {PageButton::Upgrade, PageUpgrade},
        {PageButton::DeviceInfo, PageDeviceInfo},
        {PageButton::ImportExport, PageImportExport},
        {PageButton::ChangePassword, PageChangePassword},
        {PageButton::ExportExcel, PageExportExcel},
        {PageButton::ExtranetSearch, PageExtranetSearch},
        {PageButton::StreamConfig, PageStreamConfig},
        {PageButton::OSDConfig, PageOSDConfig},
        {PageButton::RecoveryDevice, PageRecoveryDevice},
        {PageButton::RebootDevice, PageRebootDevice},
        {PageButton::ChangeDevice, PageChangeDevice},
        {PageButton::DeveloperPage, PageDeveloper},
        {PageButton::InitialDevice, PageInitialDevice},
        {PageButton::AutoUpgrade, PageAutoUpgrade},
    };
    for (const auto& entry : order) {
        if (toolBar_->IsPageChecked(entry.first))
            return entry.second;
    }
    if (toolBar_->IsPageChecked(PageButton::Hover)) {
        switch (toolBar_->Hover()->CurrentHoverIndex()) {
        case 1:
            return PageStreamConfig;
        case 2:
            return PageOSDConfig;
        default:
            return -1;
        }
    }
    return -1;
}

void MainFrame::PushFilterType(int page, int type)
{
    switch (page) {
    case PageSearch: search_->SetFilterKeyColumn(type); break;
    case PageUpgrade: upgrade_->SetFilterKeyColumn(type); break;
    case PageDeviceInfo: deviceInfo_->SetFilterKeyColumn(type); break;
    case PageImportExport: importExport_->SetFilterKeyColumn(type); break;
    case PageExportExcel: exportExcel_->SetFilterKeyColumn(type); break;
    case PageExtranetSearch: extranetSearch_->SetFilterKeyColumn(type); break;
    case PageChangePassword: changePassword_->SetFilterKeyColumn(type); break;
    case PageStreamConfig: streamConfig_->SetFilterKeyColumn(type); break;
    case PageOSDConfig: osdConfig_->SetFilterKeyColumn(type); break;
    case PageRecoveryDevice: recoveryDevice_->SetFilterKeyColumn(type); break;
    case PageInitialDevice: initialDevice_->SetFilterKeyColumn(type); break;
    case PageRebootDevice: rebootDevice_->SetFilterKeyColumn(type); break;
    case PageChangeDevice: changeDevice_->SetFilterKeyColumn(type); break;
    case PageDeveloper: developerPage_->SetFilterKeyColumn(type); break;
    case PageAutoUpgrade: autoUpgrade_->SetFilterKeyColumn(type); break;
    default: break;
    }
}

void MainFrame::PushFilterText(int page, const QString& text)
{
    switch (page) {
    case PageSearch: search_->SetFilterText(text); break;
    case PageUpgrade: upgrade_->SetFilterText(text); break;
    case PageDeviceInfo: deviceInfo_->SetFilterText(text); break;
    case PageImportExport: importExport_->SetFilterText(text); break;
    case PageExportExcel: exportExcel_->SetFilterText(text); break;
    case PageExtranetSearch: extranetSearch_->SetFilterText(text); break;
    case PageChangePassword: changePassword_->SetFilterText(text); break;
    case PageStreamConfig: streamConfig_->SetFilterText(text); break;
    case PageOSDConfig: osdConfig_->SetFilterText(text); break;
    case PageRecoveryDevice: recoveryDevice_->SetFilterText(text); break;
    case PageInitialDevice: initialDevice_->SetFilterText(text); break;
    case PageRebootDevice: rebootDevice_->SetFilterText(text); break;
    case PageChangeDevice: changeDevice_->SetFilterText(text); break;
    case PageDeveloper: developerPage_->SetFilterText(text); break;
    case PageAutoUpgrade: autoUpgrade_->SetFilterText(text); break;
    default: break;
    }
}

void MainFrame::OnFilterIndexChangedResponse()
{
    const int page = FilterTarget();
    if (page >= 0)
        PushFilterType(page, toolBar_->GetFilterType());
}

void MainFrame::OnFilterTextChangedResponse()
{
    const int page = FilterTarget();
    if (page >= 0)
        PushFilterText(page, toolBar_->FilterText());
}

void MainFrame::OnProtocolIndexChangedResponse()
{
    const int index = toolBar_->ProtocolIndex();
    if (toolBar_->IsPageChecked(PageButton::Search))
        toolBar_->ShowProtocolButtons(index == 0);
    search_->SetProtocolView(index);
    search_->SetFilterKeyColumn(toolBar_->GetFilterType());
    search_->SetFilterText(toolBar_->FilterText());
}

void MainFrame::OnSearchFrameDoubleClick()
{
    if (!search_ || !toolBar_)
        return;
    QString user, password;
    search_->GetLoginInput(user, password);
    DeviceInfo* device = search_->GetCurrentDevice();
    if (!device)
        return;
    if (Company() == 33)
        toolBar_->ResetHoverChoice();
    else
        toolBar_->CheckConfigButton();
    login_->SetDevice(device);
    login_->SetUserPassword(user, password);
    emit toolBar_->ConfigRequest();
}

// --- window geometry -------------------------------------------------------------------

void MainFrame::ToggleMaximize()
{
    maximized_ = !maximized_;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!maximized_) {
        setGeometry(savedGeometry_);
        const QSize desktop = primary ? primary->virtualSize() : size();
        move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
        return;
    }
    if (!primary)
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* own = windowHandle() ? windowHandle()->screen() : QGuiApplication::screenAt(geometry().center());
    const int s = screens.indexOf(own);
    const QRect primaryArea = primary->availableGeometry();
    QRect target;
    QSize minimum;
    // A window on no known screen is maximised on the primary one.
    if (screens.size() == 1 || s <= 0) {
        target = primaryArea;
        minimum = QSize(int(primaryArea.width() * 0.6), int(primaryArea.height() * 0.6));
    } else {
        target = screens.at(s)->availableGeometry();
        minimum = QSize(int(primaryArea.width() * 0.5), int(primaryArea.height() * 0.5));
    }
    if (maximumSize() != target.size())
        setMaximumSize(target.size());
    setMinimumSize(minimum);
    savedGeometry_ = geometry();
    setGeometry(target);
}

int MainFrame::ResizeEdgeAt(const QPoint& pos, const QSize& size)
{
    const QRect inner = QRect(QPoint(0, 0), size).adjusted(kEdge, kEdge, -kEdge, -kEdge);
    if (inner.contains(pos))
        return 0;
    const int x = pos.x();
    const int y = pos.y();
    if (y <= kEdge)
        return x <= kEdge ? 8 : x >= size.width() - kEdge ? 2 : 1;
    if (y >= size.height() - kEdge)
        return x <= kEdge ? 6 : x >= size.width() - kEdge ? 4 : 5;
    return x <= kEdge ? 7 : 3;
}

Qt::CursorShape MainFrame::EdgeCursor(int edge)
{
    switch (edge) {
    case 8:
    case 4:
        return Qt::SizeFDiagCursor;
    case 2:
    case 6:
        return Qt::SizeBDiagCursor;
    case 1:
    case 5:
        return Qt::SizeVerCursor;
    case 3:
    case 7:
        return Qt::SizeHorCursor;
    default:
        return Qt::ArrowCursor;
    }
}

bool MainFrame::ResizeStep(int edge, const QRect& r, const QRect& current, const QPoint& pg, const QPoint& d,
                           const QSize& minimum, QSize* size, QPoint* pos, bool* moves)
{
    const int dx = d.x();
    const int dy = d.y();
    const bool heightOk = r.height() - dy > minimum.height();
    const bool widthOk = r.width() - dx > minimum.width();
    *moves = false;
    switch (edge) {
    case 1:
        if (!heightOk)
            return false;
        *size = QSize(current.width(), r.height() - dy);
        *pos = QPoint(current.x(), pg.y() + dy);
        *moves = true;
        return true;
    case 2:
        if (!heightOk)
            return false;
        *size = QSize(r.width() + dx, r.height() - dy);
        *pos = QPoint(current.x(), pg.y() + dy);
        *moves = true;
        return true;
    case 3:
        *size = QSize(r.width() + dx, current.height());
        return true;
    case 4:
        *size = QSize(r.width() + dx, r.height() + dy);
        return true;
    case 5:
        *size = QSize(current.width(), r.height() + dy);
        return true;
    case 6:
        if (!widthOk)
            return false;
        *size = QSize(r.width() - dx, r.height() + dy);
        *pos = QPoint(pg.x() + dx, current.y());
        *moves = true;
        return true;
    case 7:
        if (!widthOk)
            return false;
        *size = QSize(r.width() - dx, current.height());
        *pos = QPoint(pg.x() + dx, current.y());
        *moves = true;
        return true;
    case 8:
        if (!widthOk || !heightOk)
            return false;
        *size = QSize(r.width() - dx, r.height() - dy);
        *pos = QPoint(pg.x() + dx, pg.y() + dy);
        *moves = true;
        return true;
    default:
        return false;
    }
}

void MainFrame::SetArrowCursor()
{
    setCursor(Qt::ArrowCursor);
    resizeCursorShown_ = false;
}

void MainFrame::mousePressEvent(QMouseEvent* event)
{
    mousePressed_ = true;
    pressPos_ = event->pos();
    pressGlobal_ = event->globalPos();
}

void MainFrame::mouseMoveEvent(QMouseEvent* event)
{
    if (resizing_) {
        QSize newSize;
        QPoint newPos;
        bool moves = false;
        if (ResizeStep(resizeEdge_, savedGeometry_, geometry(), pressGlobal_, event->globalPos() - pressGlobal_,
                       minimumSize(), &newSize, &newPos, &moves)) {
            resize(newSize);
            if (moves)
                move(newPos);
        }
        return;
    }
    if (moving_) {
        move(event->globalPos() - pressPos_);
        return;
    }
    const QRect inner = rect().adjusted(kEdge, kEdge, -kEdge, -kEdge);
    if (mousePressed_) {
        if (!inner.contains(event->pos())) {
            if (!resizeCursorShown_)
                resizeEdge_ = ResizeEdgeAt(event->pos(), size());
            resizing_ = true;
            savedGeometry_ = geometry();
        } else {
            QRect titleArea = inner;
            titleArea.setBottom(titleBar_->geometry().bottom());
            if (titleArea.contains(event->pos()))
                moving_ = true;
        }
        return;
    }
    const int edge = ResizeEdgeAt(event->pos(), size());
    if (edge == 0) {
        SetArrowCursor();
    } else {
        resizeEdge_ = edge;
        setCursor(EdgeCursor(edge));
        resizeCursorShown_ = true;
    }
}

void MainFrame::mouseReleaseEvent(QMouseEvent*)
{
    mousePressed_ = false;
    resizing_ = false;
    moving_ = false;
    SetArrowCursor();
}

void MainFrame::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QRect titleArea = titleBar_->geometry().adjusted(kEdge, kEdge, -kEdge, 0);
        if (titleArea.contains(event->pos())) {
            if (CompanyIn(Company(), {20, 34, 42, 53}))
                emit Doubleclicked();
            ToggleMaximize();
        }
    }
    event->ignore();
}

void MainFrame::leaveEvent(QEvent* event)
{
    if (!resizing_)
        SetArrowCursor();
    QFrame::leaveEvent(event);
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && resizeCursorShown_ && !resizing_) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QRect inner = rect().adjusted(kEdge, kEdge, -kEdge, -kEdge);
        if (inner.contains(mapFromGlobal(mouse->globalPos())))
            SetArrowCursor();
    }
    if (event->type() == QEvent::MouseButtonPress) {
        for (QSlider* slider : sliders_) {
            if (!slider || watched != slider)
                continue;
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || slider->width() <= 0)
                break;
            const double span = slider->maximum() - slider->minimum();
            const int value = int(slider->minimum() + double(mouse->pos().x()) / slider->width() * span);
            if (value != slider->sliderPosition())
                slider->setValue(value);
            break;
        }
    }
    return false;
}

void MainFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(borderPen_);
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

void MainFrame::showEvent(QShowEvent* event)
{
    if (firstShow_) {
        ToggleMaximize();
        firstShow_ = false;
    }
    QFrame::showEvent(event);
}
