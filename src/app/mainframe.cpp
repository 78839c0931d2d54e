/*
 * Builds the main window from the page registry and connects its title bar, tool bar and stack of
 * pages. A request from the tool bar goes through OnPageRequested and ShowPage to the page, and
 * filter changes go to the page that FilterTarget picks. The window has no native frame, so it
 * does its own moving, resizing and maximising: the mouse handlers keep the state of a drag, and
 * ResizeStep works out each new geometry. A page's number serves both as its index in pages_ and
 * as its index in the stack, and savedGeometry_ serves both resizing and restoring.
 */
#include "app/mainframe.h"

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/shelltables.h"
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

// InitUi must run first, since the layouts take the widgets it makes. The signals are connected
// last, so choosing the front page in InitUi does not yet call StackChanged on the pages.
MainFrame::MainFrame(QWidget* parent) : QFrame(parent)
{
    // Sees every event of the application: resets the resize cursor over child widgets
    // and gives the OSD sliders their click-to-position behaviour.
    qApp->installEventFilter(this);
    // Without tracking, move events arrive only while a button is held, and the resize cursor
    // could not follow a hovering mouse.
    setMouseTracking(true);
    // Holds until ToggleMaximize maximises the window and sets a minimum taken from the screen.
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
    const BrandProfile::Window& brand = CurrentBrand().window;
    titleBar_ = new TitleBarFrame(this, true);
    titleBar_->SetTitle(brand.title);
    titleBar_->setFixedHeight(brand.titleBarHeight);

    toolBar_ = new ToolBarFrame(this, PageDescriptions());
    stack_ = new QStackedWidget(this);

    // Collected in the first loop and handed out in the second, because a page may come before one
    // that has to be reloaded.
    std::vector<ToolPage*> reloaded;
    for (const PageRegistryRow& row : PageRegistry()) {
        const PageDescription& d = row.description;
        ToolPage* page = row.make(d, CurrentBrand(), this);
        pages_[d.page] = page;
        page->SetToolBar(toolBar_);
        // insertWidget appends when the index is past the end, so the registry rows must come in
        // page order: page 2 inserted into an empty stack would land at index 0, and
        // setCurrentIndex would show the wrong page.
        stack_->insertWidget(d.page, page->Widget());
        if (d.refreshedBySearch)
            reloaded.push_back(page);
    }
    // Every slot is used without a null check, so the registry needs a row for each page.
    for (ToolPage* page : pages_) {
        page->SetReloadedPages(reloaded);
        page->SetDeviceOpener([this](DeviceInfo* device, const QString& user, const QString& password) {
            OpenDevice(device, user, password);
        });
    }
    // The first row's page (the search) is in front at start, filtering on the filter box's
    // first field, and starts its work.
    const MainPage front = PageRegistry().front().description.page;
    pages_[front]->SetFilterKeyColumn(1);
    stack_->setCurrentIndex(front);
    pages_[front]->PageRequested();

    // Cancels out the toggle that showEvent makes on the first show, so the window appears
    // unmaximised.
    if (brand.startsAtNormalSize)
        ToggleMaximize();
}

void MainFrame::InitConnections()
{
    connect(titleBar_, &TitleBarFrame::CloseRequest, this, &MainFrame::OnCloseReponse);
    connect(titleBar_, &TitleBarFrame::MinReqest, this, &MainFrame::OnMinResponse);
    connect(titleBar_, &TitleBarFrame::Restore, this, &MainFrame::OnRestoreResponse);
    connect(toolBar_, &ToolBarFrame::PageRequested, this, &MainFrame::OnPageRequested);
    connect(toolBar_, &ToolBarFrame::FilterIndexChangedRequest, this, &MainFrame::OnFilterIndexChangedResponse);
    connect(toolBar_, &ToolBarFrame::FilterTextChangedRequest, this, &MainFrame::OnFilterTextChangedResponse);
    connect(toolBar_, &ToolBarFrame::ProtocolIndexChangedRequest, this, &MainFrame::OnProtocolIndexChangedResponse);

    connect(this, &MainFrame::Doubleclicked, titleBar_, &TitleBarFrame::RestoreOrMax);
    TitleBarFrame* titleBar = titleBar_;
    connect(toolBar_, &ToolBarFrame::HideProtocolBtn, titleBar_,
            [titleBar](bool visible) { titleBar->SetProtocolActionVisible(visible); });
    // All pages are told, not just the one in front, so a page also learns that it was hidden.
    connect(stack_, &QStackedWidget::currentChanged, this, [this] {
        for (ToolPage* page : pages_)
            page->StackChanged();
    });
}

QWidget* MainFrame::Page(int index) const
{
    return stack_->widget(index);
}

// Gives null for a number that is no page, such as -1, so callers test the result instead of the
// range.
ToolPage* MainFrame::ToolPageAt(int index) const
{
    return index >= 0 && index < PageCount ? pages_[index] : nullptr;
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

void MainFrame::ShowPage(int index)
{
    ToolPage* page = ToolPageAt(index);
    if (!page)
        return;
    const PageDescription& d = DescribePage(MainPage(index));
    stack_->setCurrentIndex(index);
    // Both the page and the brand must want the protocol box.
    const bool protocolBox = d.protocolBox && CurrentBrand().toolBar.protocolBox;
    toolBar_->ProtocolLabel()->setVisible(protocolBox);
    toolBar_->ProtocolCombo()->setVisible(protocolBox);
    // The filter box is refilled before its type is read below, so the page gets a column from its
    // own list and not from the previous page's.
    toolBar_->FillFilterCombo(d.filterItems);
    // A negative route marks a page that takes no filter.
    if (d.filterRoute >= 0) {
        PushFilterType(index, toolBar_->GetFilterType());
        PushFilterText(index, toolBar_->FilterText());
    }
    // Comes last, when the page already has its filter and the tool bar matches it.
    page->PageShown();
}

void MainFrame::OnPageRequested(int page, bool toFront)
{
    ToolPage* p = ToolPageAt(page);
    if (!p)
        return;
    if (toFront)
        ShowPage(page);
    // Runs for a page that stays in the background too; one brought to the front has had PageShown
    // by then.
    p->PageRequested();
}

// Uses the first registry row that opens devices and ignores later ones. The page receives the
// device before it comes to the front, so its PageShown and PageRequested already find it.
void MainFrame::OpenDevice(DeviceInfo* device, const QString& user, const QString& password)
{
    if (!device)
        return;
    for (const PageRegistryRow& row : PageRegistry()) {
        const PageDescription& d = row.description;
        if (!d.opensDevices)
            continue;
        toolBar_->CheckPageButton(d.page, CurrentBrand().window.deviceOpensHoverChoice);
        pages_[d.page]->OpenDevice(device, user, password);
        OnPageRequested(d.page, true);
        return;
    }
}

// --- filter ----------------------------------------------------------------------------

int MainFrame::FilterTarget() const
{
    // Of the checked pages the one with the lowest route wins, and the earlier row wins a tie.
    // With routes 2 and 0 both checked, the first sets the target and the second replaces it, as 0
    // is below 2.
    int target = -1;
    int bestRoute = 0;
    for (const PageRegistryRow& row : PageRegistry()) {
        const PageDescription& d = row.description;
        if (d.filterRoute < 0 || (target >= 0 && d.filterRoute >= bestRoute))
            continue;
        if (toolBar_->IsPageChecked(d.page)) {
            target = d.page;
            bestRoute = d.filterRoute;
        }
    }
    if (target >= 0)
        return target;
    // A page chosen in the hover button's pop-up.
    if (toolBar_->IsPageChecked(kHoverButton)) {
        // The chosen page must take a filter itself; otherwise the result is -1 and the callers
        // push nothing.
        const int page = toolBar_->HoverPage();
        if (page >= 0 && DescribePage(MainPage(page)).filterRoute >= 0)
            return page;
    }
    return -1;
}

void MainFrame::PushFilterType(int page, int type)
{
    if (ToolPage* p = ToolPageAt(page))
        p->SetFilterKeyColumn(type);
}

void MainFrame::PushFilterText(int page, const QString& text)
{
    if (ToolPage* p = ToolPageAt(page))
        p->SetFilterText(text);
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
    // Every page with a protocol box gets the new view, checked or not, so that they agree when
    // the user changes pages. The tool bar's buttons follow only if such a page is checked.
    for (const PageRegistryRow& row : PageRegistry()) {
        const MainPage page = row.description.page;
        if (!row.description.protocolBox)
            continue;
        if (toolBar_->IsPageChecked(page))
            toolBar_->ShowProtocolButtons(index == 0);
        pages_[page]->SetProtocolView(index);
        // The filter is pushed again after the view has changed, so that the new view is filtered
        // as well.
        PushFilterType(page, toolBar_->GetFilterType());
        PushFilterText(page, toolBar_->FilterText());
    }
}

// --- window geometry -------------------------------------------------------------------

void MainFrame::ToggleMaximize()
{
    maximized_ = !maximized_;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!maximized_) {
        // Brings the saved size back; the position is then replaced by the centre of the desktop.
        // A 1200 by 700 window on a 1920 by 1080 desktop goes to (360, 190).
        setGeometry(savedGeometry_);
        const QSize desktop = primary ? primary->virtualSize() : size();
        move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
        return;
    }
    if (!primary)
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // There is no window handle before the native window is created, so the screen under the
    // window's centre stands in for it.
    QScreen* own = windowHandle() ? windowHandle()->screen() : QGuiApplication::screenAt(geometry().center());
    const int s = screens.indexOf(own);
    const QRect primaryArea = primary->availableGeometry();
    QRect target;
    QSize minimum;
    // A window on no known screen is maximised on the primary one.
    if (screens.size() == 1 || s <= 0) {
        target = primaryArea;
        // Also taken when indexOf gives -1. An available area of 1920 by 1040 makes the minimum
        // 1152 by 624.
        minimum = QSize(int(primaryArea.width() * 0.6), int(primaryArea.height() * 0.6));
    } else {
        target = screens.at(s)->availableGeometry();
        // The minimum is measured on the primary screen even though the window fills another one.
        minimum = QSize(int(primaryArea.width() * 0.5), int(primaryArea.height() * 0.5));
    }
    // Size limits are set before the geometry, because Qt clamps a new geometry to the limits in
    // force.
    if (maximumSize() != target.size())
        setMaximumSize(target.size());
    setMinimumSize(minimum);
    // Read after the new minimum is set, since that can enlarge the window at once.
    savedGeometry_ = geometry();
    setGeometry(target);
}

// Numbers the edges clockwise from the top: 1 top, 2 top right, 3 right, 4 bottom right, 5 bottom,
// 6 bottom left, 7 left, 8 top left, and 0 for the inside. Corners are tested before sides, so the
// point (0, 0) gives 8 and not 1 or 7.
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

// Works out one step of a drag without touching the window. r is the geometry when the drag began,
// pg the global point of the press and d the way from there to the mouse. On false the size and
// position are not set and must not be used.
bool MainFrame::ResizeStep(int edge, const QRect& r, const QRect& current, const QPoint& pg, const QPoint& d,
                           const QSize& minimum, QSize* size, QPoint* pos, bool* moves)
{
    const int dx = d.x();
    const int dy = d.y();
    // Dragging the top or left edge moves the window too, so the step is refused at the minimum;
    // otherwise the window would slide along once its size stopped shrinking. With a width of 1200
    // and a minimum of 1000, dx = 150 gives 1050 and passes, while dx = 200 gives 1000 and is
    // refused.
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
    // Right and bottom edges leave the origin in place, so they need no check: resize itself stops
    // at the minimum.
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
    // Kept in two forms: the point within the window serves moving, the global one serves
    // resizing.
    pressPos_ = event->pos();
    pressGlobal_ = event->globalPos();
}

void MainFrame::mouseMoveEvent(QMouseEvent* event)
{
    // A drag runs in two steps: the first move with the button held decides between resizing and
    // moving, and later moves carry it out until the release.
    if (resizing_) {
        QSize newSize;
        QPoint newPos;
        bool moves = false;
        // Measured from the press and the starting geometry, not from the previous step, so a
        // refused or clamped step leaves no error behind.
        if (ResizeStep(resizeEdge_, savedGeometry_, geometry(), pressGlobal_, event->globalPos() - pressGlobal_,
                       minimumSize(), &newSize, &newPos, &moves)) {
            resize(newSize);
            if (moves)
                move(newPos);
        }
        return;
    }
    if (moving_) {
        // Keeps the grabbed point under the mouse: pressed at (100, 10) in the window, with the
        // mouse now at (500, 300), the window goes to (400, 290).
        move(event->globalPos() - pressPos_);
        return;
    }
    const QRect inner = rect().adjusted(kEdge, kEdge, -kEdge, -kEdge);
    if (mousePressed_) {
        if (!inner.contains(event->pos())) {
            // If the resize cursor is showing, the hover code below has already set the edge, and
            // the drag keeps the one the user saw.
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
        // Leaves out the strip along the top and sides, which belongs to resizing.
        const QRect titleArea = titleBar_->geometry().adjusted(kEdge, kEdge, -kEdge, 0);
        if (titleArea.contains(event->pos())) {
            if (CurrentBrand().window.titleDoubleClickToTitleBar)
                emit Doubleclicked();
            ToggleMaximize();
        }
    }
    event->ignore();
}

void MainFrame::leaveEvent(QEvent* event)
{
    // During a resize the mouse can outrun the window; the cursor must not change back for that.
    if (!resizing_)
        SetArrowCursor();
    QFrame::leaveEvent(event);
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && resizeCursorShown_ && !resizing_) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QRect inner = rect().adjusted(kEdge, kEdge, -kEdge, -kEdge);
        // The event's own position is relative to the watched widget, so the global one is mapped
        // into the window.
        if (inner.contains(mapFromGlobal(mouse->globalPos())))
            SetArrowCursor();
    }
    // Only widgets that carry this property take part; the cast below then rules out any that are
    // not sliders.
    if (event->type() == QEvent::MouseButtonPress && watched->property(kClickToPositionProperty).toBool()) {
        auto* slider = qobject_cast<QSlider*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (slider && mouse->button() == Qt::LeftButton && slider->width() > 0) {
            const double span = slider->maximum() - slider->minimum();
            // The share of the width left of the click is applied to the value range: x = 50 on a
            // slider 200 wide from 0 to 100 gives 25. The check for a width above zero guards this
            // division.
            const int value = int(slider->minimum() + double(mouse->pos().x()) / slider->width() * span);
            if (value != slider->sliderPosition())
                slider->setValue(value);
        }
    }
    // Nothing is swallowed, so the slider still handles the press itself after its value has
    // changed.
    return false;
}

void MainFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(borderPen_);
    // A one-pixel outline covers one pixel more than the size given, so without the -1 the right
    // and bottom lines would fall outside the window.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

void MainFrame::showEvent(QShowEvent* event)
{
    // Later shows, for example after minimising, must leave the user's window size alone.
    if (firstShow_) {
        ToggleMaximize();
        firstShow_ = false;
    }
    QFrame::showEvent(event);
}
