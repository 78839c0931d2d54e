#pragma once
// The program's only top-level window: a frameless frame with the title bar, the tool bar
// and the stack of the sixteen pages. It switches pages on the tool bar's requests, hands
// the page in front the tool bar's filter, moves and resizes itself by its edges and
// maximises to the screen's available area.

#include <QFrame>
#include <QPen>
#include <QPoint>
#include <QRect>

class AutoUpgrade;
class ChangeDevice;
class ChangePassword;
class DeveloperPage;
class DeviceInfoFrame;
class ExportExcel;
class ExtranetsearchFrame;
class ImportExportFrame;
class InitialDevice;
class LoginFrame;
class OSDConfig;
class QSlider;
class QStackedWidget;
class RebootDevice;
class RecoveryDevice;
class SearchFrame;
class StreamConfigFrame;
class TitleBarFrame;
class ToolBarFrame;
class UpgradeFrame;

// The stack index of each page.
enum MainPage {
    PageSearch = 0,
    PageUpgrade = 1,
    PageLogin = 2,
    PageDeviceInfo = 3,
    PageImportExport = 4,
    PageExportExcel = 5,
    PageExtranetSearch = 6,
    PageChangePassword = 7,
    PageStreamConfig = 8,
    PageOSDConfig = 9,
    PageRecoveryDevice = 10,
    PageInitialDevice = 11,
    PageRebootDevice = 12,
    PageChangeDevice = 13,
    PageDeveloper = 14,
    PageAutoUpgrade = 15,
    PageCount = 16,
};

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
    bool IsMaximized() const { return maximized_; }

signals:
    void Doubleclicked();

public slots:
    void OnCloseReponse(int code);
    void OnMinResponse();
    void OnRestoreResponse();
    void OnSearchponse();
    void OnUpgradeResponse();
    void OnConfigRequest();
    void OnDeviceInfoRequest();
    void OnImportExportRequest();
    void OnChangePasswordRequest();
    void OnExportExcelRequest();
    void OnExtranetsearchRequest();
    void OnStreamConfigRequest();
    void OnOSDConfigRequest();
    void OnRecoveryDeviceRequest();
    void OnInitialDeviceRequest();
    void OnRebootDeviceRequest();
    void OnChangeDeviceRequest();
    void OnDeveloperPageRequest();
    void OnAutoUpgradePageRequest();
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
    void ShowPage(int index, bool streamPage);
    void PushFilterType(int page, int type);
    void PushFilterText(int page, const QString& text);
    void SetArrowCursor();

    TitleBarFrame* titleBar_ = nullptr;
    ToolBarFrame* toolBar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    SearchFrame* search_ = nullptr;
    UpgradeFrame* upgrade_ = nullptr;
    DeviceInfoFrame* deviceInfo_ = nullptr;
    ImportExportFrame* importExport_ = nullptr;
    ChangePassword* changePassword_ = nullptr;
    ExportExcel* exportExcel_ = nullptr;
    ExtranetsearchFrame* extranetSearch_ = nullptr;
    LoginFrame* login_ = nullptr;
    StreamConfigFrame* streamConfig_ = nullptr;
    OSDConfig* osdConfig_ = nullptr;
    RecoveryDevice* recoveryDevice_ = nullptr;
    InitialDevice* initialDevice_ = nullptr;
    RebootDevice* rebootDevice_ = nullptr;
    ChangeDevice* changeDevice_ = nullptr;
    DeveloperPage* developerPage_ = nullptr;
    AutoUpgrade* autoUpgrade_ = nullptr;
    QSlider* sliders_[4] = {};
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
