#pragma once
// The model behind every device table: rows are devices it does not own, columns come
// from the table kind and the brand, the status column's status from the page's row. Each
// row's check box is the model's own: every page has its own model, so a device can be
// checked on one page and not on another. (The https flag of the search tables is still
// the device's, shared by both of them.)

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <mutex>
#include <vector>

class DeviceInfo;
class TableViewSortProxy;

class CheckBoxTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // statusSelector: the status the status column shows (StatusSelector), from the page's
    // registry row: the device's own (SelectOverall), or the page's, which the reader gives.
    CheckBoxTableModel(QObject* parent, int tableKind, int checkColumn, int statusSelector);
    // Reads the page's own status of a device (-1: none). Without one the page's status
    // column is blank.
    using StatusReader = std::function<int(const DeviceInfo* device)>;
    void SetStatusReader(StatusReader reader) { statusReader = std::move(reader); }
    // The status the row of a device shows.
    int StatusOf(const DeviceInfo* device) const;
    ~CheckBoxTableModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Created on the first call, with the model's parent as its parent.
    TableViewSortProxy* GetProxyModel();

    // Operations taking an index take an index of the proxy.
    DeviceInfo* GetDevice(const QModelIndex& proxyIndex) const;
    int GetCheckState(const QModelIndex& proxyIndex) const;
    void SetCheckState(const QModelIndex& proxyIndex, int state);
    // Whether a listed device's box is checked, shown or hidden by the filter.
    bool IsChecked(const DeviceInfo* device) const { return checkedSet.contains(device); }
    int GetHttpsCheckState(const QModelIndex& proxyIndex) const;
    void SetHttpsCheckState(const QModelIndex& proxyIndex, int state);

    // Replaces the rows (the kind's filter applied); the only operation besides Clear that
    // resets the model. A device that stays listed keeps its check box; one that leaves the
    // list loses it, and comes back unchecked if it is listed again.
    void SetDeviceList(const QList<DeviceInfo*>& list);
    void RefreshDeviceList(const QList<DeviceInfo*>& list) { SetDeviceList(list); }
    // Adds, after the rows listed, the devices of list that the kind's filter keeps and that
    // are not listed yet; the rows listed stay as they are (boxes, row indexes, statuses).
    void ListAlso(const QList<DeviceInfo*>& list);
    // Lets go of every row and every check box.
    void Clear();
    // Rebuilds the shown rows from the proxy: source order while the filter hides nothing,
    // view order otherwise.
    void UpdateShowList();

    // Row refreshes. Each marks a device's row; the marked rows are redrawn whole, together,
    // on the GUI thread within kRefreshDelayMs. A device that is no longer listed (a stale
    // index) is ignored.
    void UpdateIndex(const QModelIndex& sourceIndex);
    void UpdateDevice(DeviceInfo* device);
    // The same from any thread.
    void PostRefresh(DeviceInfo* device);
    // Redraws the marked rows now (tests and benchmarks; the timer does it otherwise).
    void FlushRefreshes();
    static constexpr int kRefreshDelayMs = 150;

    void UpdateHeadCheckState();
    void UpdateHeadHttpsCheckState();
    void SetAllCheckState(int state);
    void SetAllHttpsCheckState(int state);
    void GetCheckedList(QList<DeviceInfo*>& out) const { out = checkedDevices; }
    const QList<DeviceInfo*>& ShownDevices();

    // Rebuilds the column titles for the kind and the current company and language.
    void InitHeader();

    int Kind() const { return tableKind; }
    int StatusSelector() const { return statusSelector; }
    const std::vector<int>& ColumnTextIds() const { return columnIds; }
    // Whether the column's cells hold values written left to right (IsLeftToRightValue).
    bool IsLeftToRightColumn(int column) const;
    // The column a tool-bar filter item filters on this table (see FilterColumnFor).
    int FilterColumn(int filterItemTextId, int fallbackColumn) const;
    // The source row of a device, or -1.
    int RowOf(const DeviceInfo* device) const { return rowOf.value(device, -1); }

    // Shows the one-name refusal (text 125 under title 6). Tests and the program's dialog
    // layer may replace it; the default is a modal message box.
    using Notice = std::function<void(int textId, int titleTextId)>;
    static void SetNoticeHandler(Notice handler);

    int hoverRow = -1; // source row under the mouse pointer, written by the view
    int filterType = 0;
    QString filterText;

signals:
    void dataChangeToheader(Qt::CheckState state);
    void dataChangeToHttpsHeader(Qt::CheckState state);

protected:
    void customEvent(QEvent* event) override;

private slots:
    void StartRefreshTimer();

private:
    QVariant CellValue(int row, int column) const;
    bool HasHttpsFlags() const;
    // Whether the kind's filter keeps the device in the table.
    bool Keeps(const DeviceInfo* device) const;
    void EnsureShowList();
    void RebuildRowMap();
    void EmitColumnChanged(int column, int role);

    const int checkColumn;
    const int tableKind;
    QStringList headerTexts;
    std::vector<int> columnIds;
    const int statusSelector;
    StatusReader statusReader;
    QList<DeviceInfo*> devices;
    QList<DeviceInfo*> checkedDevices;
    QList<DeviceInfo*> shownDevices;
    TableViewSortProxy* proxy = nullptr;
    QString firstCheckedName;
    int checkedCount = 0;
    DeviceInfo* firstCheckedDevice = nullptr;

    QHash<const DeviceInfo*, int> rowOf;
    // The checked rows' devices. Listed devices only: a device that leaves the list may be
    // freed and its address reused by a new device, which must not come up checked.
    QSet<const DeviceInfo*> checkedSet;
    bool shownStale = false;

    std::mutex pendingMutex; // a standard mutex, so the thread checker sees it
    QSet<DeviceInfo*> pending; // guarded by pendingMutex
    bool flushScheduled = false; // guarded by pendingMutex
    QTimer refreshTimer;
};
