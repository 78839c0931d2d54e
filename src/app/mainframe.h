#pragma once
// The program's only top-level window: a frameless frame with the title bar, the tool bar
// and the stack of the sixteen pages. It switches pages on the tool bar's requests, hands
// the page in front the tool bar's filter, moves and resizes itself by its edges and
// maximises to the screen's available area.

#include "widgets/toolpage.h"

#include <QFrame>
#include <QPen>
#include <QPoint>
#include <QRect>

class QStackedWidget;
class SearchFrame;
class TitleBarFrame;
class ToolBarFrame;
class ToolPage;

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
    // Shows a page as its tool-bar request does: the page in front, the protocol box hidden,
    // the filter box filled for the page and the filter handed to it.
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
    void OnSearchponse();
    void OnConfigRequest();
    void OnStreamConfigRequest();
    void OnOSDConfigRequest();
    void OnClickHoverFirstResponse();
    void OnClickHoverSecondResponse();
    void OnClickHoverThirdResponse();
    void OnFilterIndexChangedResponse();
    void OnFilterTextChangedResponse();
    void OnProtocolIndexChangedResponse();
    void OnSearchFrameDoubleClick();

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

    TitleBarFrame* titleBar_ = nullptr;
    ToolBarFrame* toolBar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    SearchFrame* search_ = nullptr;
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
