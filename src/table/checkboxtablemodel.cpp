/*
 * Feeds a table view from a list of device pointers and keeps which of them are checked. Views
 * work on the sort proxy, so calls that take a proxy index map it back to a source row first.
 * checkedSet holds the boxes of listed devices, shownDevices what the proxy lets through, and
 * checkedDevices the overlap of the two, from which the header box is summarised. Proxy changes
 * mark shownDevices stale, and it is rebuilt on next use. Device updates may come from other
 * threads: they gather in pending under a mutex, and a timer on the model's thread turns them into
 * a few dataChanged signals.
 */
#include "table/checkboxtablemodel.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/events.h"
#include "table/columnsets.h"
#include "table/devicecells.h"
#include "table/tablekind.h"
#include "table/tableviewsortproxy.h"
#include "widgets/brandcolour.h"
#include "widgets/lineedit.h"
#include "widgets/zqmessagebox.h"

#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace {

// One handler for the whole program, created on first use. It is returned by reference so that
// SetNoticeHandler can assign to it.
CheckBoxTableModel::Notice& NoticeHandler()
{
    static CheckBoxTableModel::Notice handler = [](int textId, int titleTextId) {
        ShowMessage(nullptr, LangString(textId), ZQMessageBox::ButtonsOkCancel, ZQMessageBox::IconInformation,
                    titleTextId);
    };
    return handler;
}

// Reduces a state to the two a row can have: Qt::PartiallyChecked becomes Qt::Unchecked.
int Normalised(int state) { return state == Qt::Checked ? int(Qt::Checked) : int(Qt::Unchecked); }

// The zero test comes first so that an empty table gives Unchecked, although 0 equals 0. With 5
// rows shown, 3 checked give PartiallyChecked and 5 give Checked.
Qt::CheckState Summary(int checked, int shown)
{
    if (checked == 0)
        return Qt::Unchecked;
    return checked == shown ? Qt::Checked : Qt::PartiallyChecked;
}

} // namespace

CheckBoxTableModel::CheckBoxTableModel(QObject* parent, int kind, int checkCol, int selector)
    : QAbstractTableModel(parent), checkColumn(checkCol), tableKind(kind), statusSelector(selector)
{
    // One shot per batch: the timer stays idle until PostRefresh marks a device again.
    refreshTimer.setSingleShot(true);
    refreshTimer.setInterval(kRefreshDelayMs);
    connect(&refreshTimer, &QTimer::timeout, this, &CheckBoxTableModel::FlushRefreshes);
    InitHeader();
}

// Deregisters the listener that InitHeader added, so that no language or protocol event is sent to
// a destroyed model.
CheckBoxTableModel::~CheckBoxTableModel() { ZQAppSetting::GetInstance()->RemoveListener(this); }

// The overall status comes from the device itself; any other selector goes through the page's
// reader, and -1 stands for no status. The device must not be null.
int CheckBoxTableModel::StatusOf(const DeviceInfo* device) const
{
    if (statusSelector == SelectOverall)
        return device->GetStatus();
    return statusReader ? statusReader(device) : -1;
}

void CheckBoxTableModel::SetNoticeHandler(Notice handler) { NoticeHandler() = std::move(handler); }

// Fills columnIds and headerTexts in step, so that one column number serves both. It sends no
// model signal: once a view is attached, the caller must announce the change, as customEvent does.
void CheckBoxTableModel::InitHeader()
{
    ZQAppSetting::GetInstance()->AddListener(this);
    headerTexts.clear();
    columnIds = HeaderTextIds(tableKind, CurrentCompanyId());
    for (int id : columnIds)
        headerTexts << LangString(id);
}

QModelIndex CheckBoxTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || !hasIndex(row, column, parent))
        return QModelIndex();
    // The device pointer travels in the index, so UpdateIndex can find the device again after its
    // row has changed.
    return createIndex(row, column, devices.at(row));
}

// A valid parent has no rows, because the table is flat.
int CheckBoxTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : devices.size(); }

int CheckBoxTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : headerTexts.size();
}

Qt::ItemFlags CheckBoxTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    // Column 2 is the https column of the search tables.
    if (index.column() == checkColumn || index.column() == 2)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Cells cannot be edited through the view; check boxes change through SetCheckState and
// SetHttpsCheckState.
bool CheckBoxTableModel::setData(const QModelIndex&, const QVariant&, int) { return false; }

QVariant CheckBoxTableModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0 || section >= headerTexts.size())
        return QVariant();
    return headerTexts.at(section);
}

// Qt::CheckStateRole is left unanswered on purpose of the delegate, which asks GetCheckState and
// GetHttpsCheckState and draws the boxes itself.
QVariant CheckBoxTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const BrandProfile::Table& brand = CurrentBrand().table;
    switch (role) {
    case Qt::DisplayRole:
        return IsTableKind(tableKind) ? CellValue(index.row(), index.column()) : QVariant();
    case Qt::ToolTipRole:
        return data(index, Qt::DisplayRole);
    case Qt::FontRole:
        if (index.column() == 1 && brand.boldIpColumn) {
            QFont font;
            font.setWeight(QFont::Bold);
            return font;
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // hoverRow is a source row, as is index.row() here, so the two compare directly even when
        // the view is sorted.
        if (index.row() == hoverRow)
            return QBrush(ToQColor(brand.hoverRowColour));
        return QVariant();
    case Qt::ForegroundRole: {
        const QColor c = ToQColor(index.column() == 1 ? brand.ipColumnColour : brand.otherColumnsColour);
        // An invalid colour in the brand profile gives an empty value, so the view falls back to
        // its palette.
        return c.isValid() ? QVariant(c) : QVariant();
    }
    default:
        return QVariant();
    }
}

bool CheckBoxTableModel::IsLeftToRightColumn(int column) const
{
    return column >= 0 && size_t(column) < columnIds.size() && IsLeftToRightValue(columnIds[size_t(column)]);
}

// Chooses the value by the column's text id and not by its position, since brands and table kinds
// order their columns differently. A special format needs both the rule of the table kind and the
// flag of the brand; otherwise the plain field is shown.
QVariant CheckBoxTableModel::CellValue(int row, int column) const
{
    if (row < 0 || row >= devices.size() || column < 0 || size_t(column) >= columnIds.size())
        return QVariant();
    const DeviceInfo* device = devices.at(row);
    if (!device)
        return QVariant();
    const int company = CurrentCompanyId();
    const BrandProfile::Table& brand = BrandProfileFor(company).table;
    const unsigned rules = CellRulesFor(tableKind);
    const int id = columnIds[size_t(column)];
    switch (id) {
    case ColumnId::RowNumber:
        // Counts from one by source row: row 0 reads 1.
        return row + 1;
    case ColumnId::MediaPort: {
        const QVariant port = devicecells::Field(device, id);
        if ((rules & RuleNoMediaPort) && brand.mediaPortZeroNotAvailable && port.toInt() == 0)
            return QStringLiteral("N/A");
        return port;
    }
    case ColumnId::Ip:
    case ColumnId::IpAlt:
    case ColumnId::Mask:
    case ColumnId::Gateway: {
        const QString text = devicecells::Field(device, id).toString();
        const bool maskOrGateway = id == ColumnId::Mask || id == ColumnId::Gateway;
        // Padding is tried first and applies to mask and gateway alone. An IP address goes on to
        // the unpadding rule even where padding is switched on.
        if ((rules & RulePadAddress) && brand.paddedAddresses && maskOrGateway)
            return PadIpAddress(text);
        if ((rules & RuleUnpadAddress) && brand.unpaddedAddresses)
            return UnpadIpAddress(text);
        return text;
    }
    case ColumnId::DevName:
        if ((rules & RuleSingleChannelMaker) && brand.singleChannelShowsMaker && devicecells::ChannelCount(device) == 1)
            return devicecells::Manufacture(device);
        return devicecells::DevName(device);
    case ColumnId::Activated:
        if ((rules & RuleActivatedWords) && brand.activatedWords)
            return devicecells::IsActivated(device) ? QStringLiteral("Yes") : QStringLiteral("No");
        return devicecells::IsActivated(device);
    case ColumnId::Status:
        return device->StatusText(StatusOf(device));
    default:
        return devicecells::Field(device, id);
    }
}

TableViewSortProxy* CheckBoxTableModel::GetProxyModel()
{
    if (!proxy) {
        // QObject::parent() is spelled out because the item model's parent(index) hides it.
        proxy = new TableViewSortProxy(QObject::parent());
        proxy->setSourceModel(this);
        proxy->setDynamicSortFilter(true);
        // Whatever changes which rows the proxy shows, or their order, makes the shown
        // list stale; it is rebuilt when next needed.
        auto stale = [this] { shownStale = true; };
        connect(proxy, &QAbstractItemModel::rowsInserted, this, stale);
        connect(proxy, &QAbstractItemModel::rowsRemoved, this, stale);
        connect(proxy, &QAbstractItemModel::modelReset, this, stale);
        connect(proxy, &QAbstractItemModel::layoutChanged, this, stale);
        // A list built before the proxy existed knows nothing of its filter, so it counts as stale
        // from the start.
        shownStale = true;
    }
    return proxy;
}

// Accepts indexes of this model's proxy only. A source index, an invalid one or one from another
// proxy gives null, which the callers treat as no device.
DeviceInfo* CheckBoxTableModel::GetDevice(const QModelIndex& proxyIndex) const
{
    if (!proxy || !proxyIndex.isValid() || proxyIndex.model() != proxy)
        return nullptr;
    const QModelIndex source = proxy->mapToSource(proxyIndex);
    if (!source.isValid() || source.row() >= devices.size())
        return nullptr;
    return devices.at(source.row());
}

int CheckBoxTableModel::GetCheckState(const QModelIndex& proxyIndex) const
{
    const DeviceInfo* device = GetDevice(proxyIndex);
    if (!device || !IsTableKind(tableKind))
        return Qt::Unchecked;
    return IsChecked(device) ? Qt::Checked : Qt::Unchecked;
}

// Changes one box and redraws its cell. The header box and checkedDevices keep their old values
// until UpdateHeadCheckState runs, so callers call that next.
void CheckBoxTableModel::SetCheckState(const QModelIndex& proxyIndex, int state)
{
    DeviceInfo* device = GetDevice(proxyIndex);
    if (!device || !IsTableKind(tableKind))
        return;
    state = Normalised(state);
    // Some brands export and import one device name at a time: a selection started by one
    // device accepts only devices of that name until that device is unchecked.
    if (CurrentBrand().table.oneNameImportExport && tableKind == KindImportExport) {
        // The selection counts as running only while its first device is still checked. Example:
        // the first device is named A and checked; another A raises the count to 2, while a B is
        // refused with the notice and its box stays as it was.
        if (checkedCount > 0 && firstCheckedDevice && IsChecked(firstCheckedDevice)) {
            if (state == Qt::Checked && devicecells::DevName(device) != firstCheckedName) {
                NoticeHandler()(125, 6);
                return;
            }
            checkedCount += state == Qt::Checked ? 1 : -1;
        } else {
            // No selection is running, so this device starts one and its name becomes the
            // condition for those that follow.
            checkedCount = 1;
            firstCheckedDevice = device;
            firstCheckedName = devicecells::DevName(device);
        }
    }
    if (state == Qt::Checked)
        checkedSet.insert(device);
    else
        checkedSet.remove(device);
    // Mapped back to the source, because dataChanged must carry indexes of the model that emits
    // it.
    const QModelIndex cell = proxy->mapToSource(proxyIndex);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

bool CheckBoxTableModel::HasHttpsFlags() const
{
    return tableKind == KindSearch || tableKind == KindExtranetSearch;
}

int CheckBoxTableModel::GetHttpsCheckState(const QModelIndex& proxyIndex) const
{
    const DeviceInfo* device = GetDevice(proxyIndex);
    if (!device || !HasHttpsFlags())
        return Qt::Unchecked;
    return devicecells::HttpsState(device);
}

void CheckBoxTableModel::SetHttpsCheckState(const QModelIndex& proxyIndex, int state)
{
    DeviceInfo* device = GetDevice(proxyIndex);
    if (!device || !HasHttpsFlags())
        return;
    // The flag is written to the device and not to this model, so it outlasts a change of the
    // list.
    devicecells::SetHttpsState(device, Normalised(state));
    const QModelIndex cell = proxy->mapToSource(proxyIndex);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

// Keeps the lookup from device to row that membership tests and row refreshes rely on. It has to
// match devices whenever that list changes.
void CheckBoxTableModel::RebuildRowMap()
{
    rowOf.clear();
    rowOf.reserve(devices.size());
    for (int row = 0; row < devices.size(); ++row)
        rowOf.insert(devices.at(row), row);
}

void CheckBoxTableModel::SetDeviceList(const QList<DeviceInfo*>& list)
{
    ZQAppSetting::GetInstance()->AddListener(this);
    QList<DeviceInfo*> kept;
    kept.reserve(list.size());
    // Filtered before the reset begins, so the old rows stay valid until the new list is ready.
    for (DeviceInfo* device : list) {
        if (Keeps(device))
            kept << device;
    }
    beginResetModel();
    devices = kept;
    RebuildRowMap();
    // Drops the boxes of devices that have left. The stored pointers serve as keys only and are
    // not dereferenced, since such a device may already be gone. erase() returns the next element,
    // so the iterator moves on in either branch.
    for (auto it = checkedSet.begin(); it != checkedSet.end();) {
        if (rowOf.contains(*it))
            ++it;
        else
            it = checkedSet.erase(it);
    }
    // The one-name selection cannot outlive the device that started it.
    if (firstCheckedDevice && !rowOf.contains(firstCheckedDevice)) {
        checkedCount = 0;
        firstCheckedDevice = nullptr;
        firstCheckedName.clear();
    }
    // The proxy takes in the new rows on this signal, so the shown list and the header states can
    // be computed only after it.
    endResetModel();
    // The shown rows are what the proxy shows, so the header boxes and a later select-all
    // reflect the active filter.
    UpdateShowList();
    UpdateHeadCheckState();
    UpdateHeadHttpsCheckState();
}

bool CheckBoxTableModel::Keeps(const DeviceInfo* device) const
{
    // Comes first, since the tests below read the device.
    if (!device)
        return false;
    if ((tableKind == KindStream || tableKind == KindOsd) && devicecells::ChannelCount(device) != 1)
        return false;
    return !(tableKind == KindInitialDevice && devicecells::IsActivated(device));
}

void CheckBoxTableModel::ListAlso(const QList<DeviceInfo*>& list)
{
    ZQAppSetting::GetInstance()->AddListener(this);
    QList<DeviceInfo*> added;
    QSet<const DeviceInfo*> seen;
    for (DeviceInfo* device : list) {
        // rowOf knows the rows already listed; seen catches a device that occurs twice in the new
        // list itself.
        if (!rowOf.contains(device) && !seen.contains(device) && Keeps(device)) {
            seen.insert(device);
            added << device;
        }
    }
    // An empty insertion would give beginInsertRows a last row below the first.
    if (added.isEmpty())
        return;
    const int first = devices.size();
    // Both ends are inclusive: with 5 rows listed and 3 added, the new rows are 5 to 7.
    beginInsertRows(QModelIndex(), first, first + added.size() - 1);
    devices += added;
    for (int row = first; row < devices.size(); ++row)
        rowOf.insert(devices.at(row), row);
    endInsertRows();
    UpdateShowList();
    UpdateHeadCheckState();
    UpdateHeadHttpsCheckState();
}

// Sends Unchecked to both headers directly, as no rows are left to summarise. Refreshes still
// pending do no harm: FlushRefreshes finds no row for their devices.
void CheckBoxTableModel::Clear()
{
    checkedCount = 0;
    firstCheckedDevice = nullptr;
    firstCheckedName.clear();
    beginResetModel();
    devices.clear();
    rowOf.clear();
    endResetModel();
    shownDevices.clear();
    shownStale = false;
    checkedDevices.clear();
    checkedSet.clear();
    emit dataChangeToheader(Qt::Unchecked);
    emit dataChangeToHttpsHeader(Qt::Unchecked);
}

void CheckBoxTableModel::UpdateShowList()
{
    shownDevices.clear();
    shownStale = false;
    // Equal counts mean that the filter hides nothing, so the source list can be copied without
    // mapping each row.
    if (!proxy || proxy->rowCount() == devices.size()) {
        shownDevices = devices;
        return;
    }
    const int rows = proxy->rowCount();
    shownDevices.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const int source = proxy->mapToSource(proxy->index(row, 0)).row();
        if (source >= 0 && source < devices.size())
            shownDevices << devices.at(source);
    }
}

void CheckBoxTableModel::EnsureShowList()
{
    if (shownStale)
        UpdateShowList();
}

const QList<DeviceInfo*>& CheckBoxTableModel::ShownDevices()
{
    EnsureShowList();
    return shownDevices;
}

// Counts shown rows only. A checked device hidden by the filter keeps its box in checkedSet but is
// missing from checkedDevices, and so from GetCheckedList, until it is shown again and this runs
// anew.
void CheckBoxTableModel::UpdateHeadCheckState()
{
    EnsureShowList();
    checkedDevices.clear();
    if (IsTableKind(tableKind)) {
        for (DeviceInfo* device : shownDevices) {
            if (IsChecked(device))
                checkedDevices << device;
        }
    }
    emit dataChangeToheader(Summary(checkedDevices.size(), shownDevices.size()));
}

void CheckBoxTableModel::UpdateHeadHttpsCheckState()
{
    // Tables without https flags still report Unchecked, so a header box cannot keep an old state.
    if (!HasHttpsFlags()) {
        emit dataChangeToHttpsHeader(Qt::Unchecked);
        return;
    }
    EnsureShowList();
    int checked = 0;
    for (const DeviceInfo* device : shownDevices) {
        if (devicecells::HttpsState(device) == Qt::Checked)
            ++checked;
    }
    emit dataChangeToHttpsHeader(Summary(checked, shownDevices.size()));
}

void CheckBoxTableModel::EmitColumnChanged(int column, int role)
{
    // With no rows the last index would be row -1, so nothing is sent.
    if (devices.isEmpty() || column < 0 || column >= columnCount())
        return;
    emit dataChanged(index(0, column), index(devices.size() - 1, column), {role});
}

// Acts on the rows the filter shows; hidden rows keep their boxes. It emits no header signal, so a
// caller that needs the header recomputed calls UpdateHeadCheckState.
void CheckBoxTableModel::SetAllCheckState(int state)
{
    if (!IsTableKind(tableKind) || checkColumn < 0)
        return;
    EnsureShowList();
    state = Normalised(state);
    checkedDevices.clear();
    // qAsConst keeps the range loop from detaching, and so copying, the shared list.
    for (const DeviceInfo* device : qAsConst(shownDevices)) {
        if (state == Qt::Checked)
            checkedSet.insert(device);
        else
            checkedSet.remove(device);
    }
    if (state == Qt::Checked)
        checkedDevices = shownDevices;
    EmitColumnChanged(checkColumn, Qt::CheckStateRole);
}

void CheckBoxTableModel::SetAllHttpsCheckState(int state)
{
    if (!HasHttpsFlags())
        return;
    EnsureShowList();
    state = Normalised(state);
    for (DeviceInfo* device : shownDevices)
        devicecells::SetHttpsState(device, state);
    EmitColumnChanged(2, Qt::CheckStateRole);
}

void CheckBoxTableModel::UpdateIndex(const QModelIndex& sourceIndex)
{
    // A stored index may be older than the current list: only its device is trusted, and
    // only when that device is still listed.
    if (!sourceIndex.isValid() || sourceIndex.model() != this)
        return;
    // Used as a lookup key before anything else, so a pointer to a device that has been freed is
    // not followed.
    DeviceInfo* device = static_cast<DeviceInfo*>(sourceIndex.internalPointer());
    if (rowOf.contains(device))
        UpdateDevice(device);
}

void CheckBoxTableModel::UpdateDevice(DeviceInfo* device) { PostRefresh(device); }

// Gathers updates so that a burst costs one redraw. Only the call that finds flushScheduled false
// starts the timer; later ones just add their device, and a device marked twice is stored once.
// The lock is released before the timer is touched.
void CheckBoxTableModel::PostRefresh(DeviceInfo* device)
{
    if (!device)
        return;
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        pending.insert(device);
        if (!flushScheduled)
            flushScheduled = schedule = true;
    }
    if (!schedule)
        return;
    // A QTimer must be started in its own thread, so other threads queue the call to the slot
    // there.
    if (QThread::currentThread() == thread())
        StartRefreshTimer();
    else
        QMetaObject::invokeMethod(this, "StartRefreshTimer", Qt::QueuedConnection);
}

void CheckBoxTableModel::StartRefreshTimer()
{
    // A running timer is not restarted: with a steady stream of updates the redraw would otherwise
    // be put off again and again.
    if (!refreshTimer.isActive())
        refreshTimer.start();
}

void CheckBoxTableModel::FlushRefreshes()
{
    refreshTimer.stop();
    QSet<DeviceInfo*> batch;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        // Takes the whole batch under the lock and emits after releasing it. A slot that calls
        // PostRefresh during the signals would otherwise block on the same mutex. With the flag
        // cleared, the next mark schedules a new flush.
        batch.swap(pending);
        flushScheduled = false;
    }
    if (batch.isEmpty() || columnCount() == 0)
        return;
    std::vector<int> rows;
    rows.reserve(size_t(batch.size()));
    for (DeviceInfo* device : qAsConst(batch)) {
        // Rows are looked up now and not when the device was marked, so moves in between are
        // allowed for and devices no longer listed drop out.
        const int row = rowOf.value(device, -1);
        if (row >= 0)
            rows.push_back(row);
    }
    // The set has no order, and the loop below needs ascending rows to join neighbours.
    std::sort(rows.begin(), rows.end());
    const int last = columnCount() - 1;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        // Extends the run while the next row follows directly. Rows 2, 3, 4 and 9 give two
        // signals, one for 2 to 4 and one for 9 alone.
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        emit dataChanged(index(rows[i], 0), index(rows[j], last));
        i = j + 1;
    }
}

int CheckBoxTableModel::FilterColumn(int filterItemTextId, int fallbackColumn) const
{
    return FilterColumnFor(filterItemTextId, columnIds, fallbackColumn);
}

void CheckBoxTableModel::customEvent(QEvent* event)
{
    const int type = int(event->type());
    if (type != EventLanguageChanged && type != EventProtocolChanged)
        return;
    // Compared before InitHeader overwrites columnIds. A different number of columns needs a full
    // reset, which makes views drop their selection; the check boxes survive, as checkedSet is not
    // touched.
    if (HeaderTextIds(tableKind, CurrentCompanyId()).size() != columnIds.size()) {
        beginResetModel();
        InitHeader();
        endResetModel();
        return;
    }
    // Same columns, new titles and texts: the rows, the selection and the current row stay.
    InitHeader();
    if (!headerTexts.isEmpty()) {
        // Titles are announced first, then the cells, because cell texts such as the status can
        // depend on the language too.
        emit headerDataChanged(Qt::Horizontal, 0, headerTexts.size() - 1);
        if (!devices.isEmpty())
            emit dataChanged(index(0, 0), index(devices.size() - 1, headerTexts.size() - 1));
    }
}
