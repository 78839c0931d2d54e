#pragma once
// The IP-range search page: the user types a start and a stop address and the page finds the
// devices of that range (a RangeSearch engine it owns), listing them in a table of their own
// whose devices live apart from the LAN list (and saying under it when the search found more
// devices than a list holds). The page runs no batch operation; it has the batch pages' filter
// and web-page link.
//
// Threads: the page lives on the GUI thread and never sees an SDK callback: those reach the
// engine, which tells the page through its signal on the GUI thread. OnTaskFinished may be
// called from any thread; it touches only the engine's list and posts the rest.

#include "device/devicehooks.h"
#include "widgets/toolpage.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QUrl>

struct BrandProfile;
class CheckBoxTableModel;
class CheckBoxTableView;
class DeviceInfo;
class ListBoundLine;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QVBoxLayout;
class RangeSearch;
class TableViewSortProxy;

// The page's form.
class Ui_ExtranetsearchFrame {
public:
    QVBoxLayout* verticalLayout = nullptr;
    QFrame* line = nullptr;
    QFrame* m_pInputIPFrame = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_pLabelStaIP = nullptr;
    QLineEdit* m_pEditStaIP = nullptr;
    QLabel* m_pLabelEndIP = nullptr;
    QLineEdit* m_pEditEndIP = nullptr;
    QPushButton* m_pBtnQuery = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    // Under the table: the last search listed as many devices as a list holds and more
    // answered; hidden otherwise.
    ListBoundLine* m_pLabelListBound = nullptr;

    void setupUi(QFrame* page);
};

class ExtranetsearchFrame : public QFrame, public DevicePage, public ToolPage {
    Q_OBJECT
public:
    ExtranetsearchFrame(const PageDescription& description, const BrandProfile& brand, QWidget* parent = nullptr);
    ~ExtranetsearchFrame() override;

    QWidget* Widget() override { return this; }
    void SetToolBar(ToolBarFrame* toolBar) override { toolBar_ = toolBar; }
    // The batch pages' filter: brand 42 first maps its own columns, then the common mapping
    // and the repeat check apply.
    void SetFilterKeyColumn(int column) override;
    void SetFilterText(const QString& text) override;

    // finished: drops the device's first occurrence from the list; the row is refreshed, and
    // an emptied list brings the page back (as the end of a search does). Any thread.
    void OnTaskFinished(DeviceInfo* device, const DeviceReport& report) override;

    const Ui_ExtranetsearchFrame& Form() const { return ui; }
    CheckBoxTableModel* Model() const { return model_; }
    TableViewSortProxy* Proxy() const { return proxy_; }
    RangeSearch* Engine() const { return engine_; }
    // The web page a click on the device's IP opens (invalid when there is none).
    QUrl LinkFor(const DeviceInfo* device) const;

public slots:
    // Starts a range search with the two texts as typed. GUI thread.
    void SearchExtranetDevice();
    // The web-page link of the IP column.
    void onClickTableView(const QModelIndex& index);

protected:
    void customEvent(QEvent* event) override;

private:
    void Retranslate();
    void OnPublished(const QList<DeviceInfo*>& devices);
    void SetControlsEnabled(bool enabled);
    // Whether the typed range can be searched; else the invalid-field message, the bad field
    // focused.
    bool CheckRange();

    Ui_ExtranetsearchFrame ui;
    const BrandProfile& brand_;
    CheckBoxTableModel* model_ = nullptr;
    TableViewSortProxy* proxy_ = nullptr;
    ToolBarFrame* toolBar_ = nullptr;
    RangeSearch* engine_ = nullptr;
};
