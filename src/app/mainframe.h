#pragma once
// The program's only top-level window: a frameless frame with the title bar, the tool bar
// and the stack of the pages, both built from the page registry's rows. It switches pages on
// the tool bar's requests, hands the page in front the tool bar's filter, moves and resizes
// itself by its edges and maximises to the screen's available area. It names no page: what
// differs by page is in the page's row.

#include "widgets/toolpage.h"

#include <QFrame>
#include <QPen>
#include <QPoint>
#include <QRect>

class QStackedWidget;
class TitleBarFrame;
class ToolBarFrame;
class ToolPage;
class DeviceInfo;

class MainFrame : public QFrame {
    Q_OBJECT
public:
    explicit MainFrame(QWidget* parent = nullptr);

    void ToggleMaximize();

    // Width of the edge zone in which a press resizes the window.
    static constexpr int kEdge = 5;
    // The resize edge under a position in window coordinates (1 top, 2 top-right, 3 right,
    // 4 bottom-right, 5 bottom, 6 bottom-left, 7 left, 8 top-left), 0 inside the inner
    // rectangle.
    static int ResizeEdgeAt(const QPoint& pos, const QSize& size);
    static Qt::CursorShape EdgeCursor(int edge);
    // One step of an edge resize from the geometry `saved` the resize began with. Returns
    // false when the step is refused (the window would fall below its minimum size);
    // otherwise the new size, and with *moves the new position.
    static bool ResizeStep(int edge, const QRect& saved, const QRect& current, const QPoint& pressGlobal,
                           const QPoint& delta, const QSize& minimum, QSize* size, QPoint* pos, bool* moves);

    // The page that the filter goes to: the page of the first checked, shown tool-bar
    // button in routing order, or -1.
    int FilterTarget() const;

    TitleBarFrame* TitleBar() const { return titleBar_; }
    ToolBarFrame* ToolBar() const { return toolBar_; }
    QStackedWidget* Stack() const { return stack_; }
    QWidget* Page(int index) const;
    // Shows a page as its tool-bar request does: the page in front, the protocol box shown
    // when the row follows it, the filter box filled for the page and the filter handed to it,
    // and the page told it was shown.
    void ShowPage(int index);
    // The page of a stack index, as the registry made it.
    ToolPage* ToolPageAt(int index) const;
    bool IsMaximized() const { return maximized_; }

signals:
    void Doubleclicked();

public slots:
    void OnCloseReponse(int code);
    void OnMinResponse();
    void OnRestoreResponse();
    // A page asked for (ToolBarFrame::PageRequested): in front with toFront, and told of
    // the request either way.
    void OnPageRequested(int page, bool toFront);
    void OnFilterIndexChangedResponse();
    void OnFilterTextChangedResponse();
    void OnProtocolIndexChangedResponse();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void InitUi();
    void InitConnections();
    void PushFilterType(int page, int type);
    void PushFilterText(int page, const QString& text);
    void SetArrowCursor();
    // A device opened on a page (the search's double click) goes to the page whose row opens
    // devices, which comes to front with its button checked.
    void OpenDevice(DeviceInfo* device, const QString& user, const QString& password);

    TitleBarFrame* titleBar_ = nullptr;
    ToolBarFrame* toolBar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    ToolPage* pages_[PageCount] = {};
    QPen borderPen_;
    bool maximized_ = false;
    QRect savedGeometry_;
    bool firstShow_ = true;
    bool mousePressed_ = false;
    bool resizing_ = false;
    bool moving_ = false;
    QPoint pressPos_;
    QPoint pressGlobal_;
    int resizeEdge_ = 0;
    bool resizeCursorShown_ = false;
};
