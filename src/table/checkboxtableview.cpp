/*
 * Shows a sorting proxy over a CheckBoxTableModel and keeps the header's check boxes, the source
 * model and the hover row in step. A state from the header goes to the model through the ToModel
 * slots and is then announced by a signal; a state from the model comes back through the ToDelgate
 * slots, which set the header's field and repaint its section. Join ties the parts together and
 * has to run before the view has any data to show. Mouse events are mapped through the proxy, so
 * hover rows are source rows, not rows on screen.
 */
#include "table/checkboxtableview.h"

#include "core/brandprofile.h"
#include "table/checkboxheaderview.h"
#include "table/checkboxtabledelegate.h"
#include "table/checkboxtablemodel.h"
#include "table/tablekind.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QWheelEvent>

QAbstractItemModel* GetSourceModel(const QAbstractItemModel* proxy)
{
    const auto* p = qobject_cast<const QAbstractProxyModel*>(proxy);
    return p ? p->sourceModel() : nullptr;
}

QModelIndex MapIndexToSource(const QModelIndex& index)
{
    // An invalid index has a null model, so the cast fails and the result is invalid as well;
    // callers need not test the index first. An index of a model that is no proxy ends the same
    // way.
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model());
    if (!proxy)
        return QModelIndex();
    return proxy->mapToSource(index);
}

CheckBoxTableView::CheckBoxTableView(QWidget* parent) : QTableView(parent) { Init(); }

CheckBoxTableView::~CheckBoxTableView() = default;

void CheckBoxTableView::Init()
{
    const BrandProfile::Table& brand = CurrentBrand().table;
    headerView = new CheckBoxHeaderView(this);
    setHorizontalHeader(headerView);
    connect(headerView, &CheckBoxHeaderView::updateHeadCheckStateToModel, this,
            &CheckBoxTableView::updateHeadCheckStateToModel);
    connect(headerView, &QHeaderView::sectionClicked, this, &CheckBoxTableView::sortByColumnRes);
    connect(headerView, &CheckBoxHeaderView::updateHeadHttpsCheckStateToModel, this,
            &CheckBoxTableView::updateHeadHttpsCheckStateToModel);

    // A header view made by hand is not clickable by default, and without this sectionClicked
    // would not be emitted, so sortByColumnRes would not run.
    headerView->setSectionsClickable(true);
    verticalHeader()->hide();
    headerView->show();
    headerView->setFixedHeight(30);
    headerView->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    headerView->setStretchLastSection(brand.stretchLastColumn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The model marks no cell editable, so this opens nothing by itself; the copy editor of
    // the brands that have one is opened explicitly.
    setEditTriggers(brand.copyEditor ? QAbstractItemView::CurrentChanged : QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    setFocusPolicy(Qt::NoFocus);
    setAlternatingRowColors(true);
    // Without tracking, move events arrive just while a button is held, and the hover row and the
    // cursor would not follow the mouse.
    setMouseTracking(true);
}

CheckBoxTableModel* CheckBoxTableView::TableModel() const
{
    // Null until a proxy over a CheckBoxTableModel is set, so callers test the result.
    return qobject_cast<CheckBoxTableModel*>(GetSourceModel(model()));
}

void CheckBoxTableView::Join(QSortFilterProxyModel* proxy, int checkColumn, int httpsColumn)
{
    CheckBoxTableModel* source = qobject_cast<CheckBoxTableModel*>(GetSourceModel(proxy));
    // With a source of another type the kind is -1, which equals no table kind, so the https
    // indicators stay off.
    const int kind = source ? source->Kind() : -1;
    // The https indicators belong to the search table of the brands whose columns have one.
    const bool httpsShown = httpsColumn == 2 && CurrentBrand().table.httpsColumn && kind == KindSearch;

    // The header gets its columns before setModel, which passes the new model on to the header
    // too.
    headerView->checkColumn = checkColumn;
    headerView->httpsColumn = httpsColumn;
    headerView->httpsShown = httpsShown;
    setModel(proxy);
    // setItemDelegate takes no ownership, so a second Join has to dispose of the old delegate
    // itself. deleteLater keeps that object alive until the event loop runs again, when the new
    // one is already installed.
    if (delegate)
        delegate->deleteLater();
    delegate = new CheckBoxTableDelegate(checkColumn, httpsColumn, httpsShown, kind, this);
    setItemDelegate(delegate);
    if (source) {
        // The unique connection keeps a second Join with the same source from calling the slot
        // twice for one change.
        connect(source, &CheckBoxTableModel::dataChangeToheader, this, &CheckBoxTableView::updateHeadCheckStateToDelgate,
                Qt::UniqueConnection);
        if (httpsColumn >= 0)
            connect(source, &CheckBoxTableModel::dataChangeToHttpsHeader, this,
                    &CheckBoxTableView::updateHeadHttpsCheckStateToDelgate, Qt::UniqueConnection);
    }
}

// The -1 means no https column: it fails the test for column 2 in Join and leaves the https signal
// unconnected.
void CheckBoxTableView::SetTableModel(QSortFilterProxyModel* proxy, int checkColumn) { Join(proxy, checkColumn, -1); }

void CheckBoxTableView::SetTableModelWithHttps(QSortFilterProxyModel* proxy, int checkColumn, int httpsColumn)
{
    Join(proxy, checkColumn, httpsColumn);
}

int CheckBoxTableView::GetHeadCheckState() const { return headerView ? headerView->checkState : int(Qt::Unchecked); }

// The model is changed before the signal goes out, so a listener that reads the rows finds the new
// states. The signal is sent even when there is no source model.
void CheckBoxTableView::updateHeadCheckStateToModel(Qt::CheckState state)
{
    if (CheckBoxTableModel* source = TableModel())
        source->SetAllCheckState(state);
    emit headCheckChanged(state);
}

void CheckBoxTableView::updateHeadHttpsCheckStateToModel(Qt::CheckState state)
{
    if (CheckBoxTableModel* source = TableModel())
        source->SetAllHttpsCheckState(state);
    emit headHttpsCheckChanged(state);
}

void CheckBoxTableView::updateHeadCheckStateToDelgate(Qt::CheckState state)
{
    // Writes the header's field directly and emits nothing here, so a state that came from the
    // model is not sent back to it. An equal state costs no repaint.
    if (state != headerView->checkState) {
        headerView->checkState = state;
        headerView->RepaintSection(headerView->checkColumn);
    }
}

void CheckBoxTableView::updateHeadHttpsCheckStateToDelgate(Qt::CheckState state)
{
    if (state != headerView->httpsState) {
        headerView->httpsState = state;
        headerView->RepaintSection(headerView->httpsColumn);
    }
}

// The direction is whatever the header's sort indicator shows at this moment; the view keeps no
// order of its own.
void CheckBoxTableView::sortByColumnRes(int col) { sortByColumn(col, headerView->sortIndicatorOrder()); }

void CheckBoxTableView::RepaintSourceRow(int sourceRow)
{
    CheckBoxTableModel* source = TableModel();
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model());
    if (!source || !proxy || sourceRow < 0)
        return;
    // Column 0 stands for the whole row in the mapping. If source row 5 is sorted to the third
    // place, shown.row() is 2 and the strip of row 2 is repainted.
    const QModelIndex shown = proxy->mapFromSource(source->index(sourceRow, 0));
    if (!shown.isValid())
        return; // hidden by the filter: no cells to repaint
    viewport()->update(QRect(0, rowViewportPosition(shown.row()), viewport()->width(), rowHeight(shown.row())));
}

void CheckBoxTableView::SetHoverRow(int sourceRow)
{
    // Mouse moves within one row end here, without any repaint.
    if (sourceRow == lastHoverRow)
        return;
    CheckBoxTableModel* source = TableModel();
    if (!source)
        return;
    // The model gets the new row before either repaint is requested. Going from 3 to 7 repaints
    // both rows; going from 7 to -1 repaints row 7, and the call for -1 returns at once.
    source->hoverRow = sourceRow;
    RepaintSourceRow(lastHoverRow);
    RepaintSourceRow(sourceRow);
    lastHoverRow = sourceRow;
}

void CheckBoxTableView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex source = MapIndexToSource(indexAt(event->pos()));
    // The column is tested after mapping, so it is the source model's column 1. Empty space below
    // the rows gives an invalid index, hence the arrow and hover row -1.
    setCursor(source.isValid() && source.column() == 1 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    SetHoverRow(source.isValid() ? source.row() : -1);
    QTableView::mouseMoveEvent(event);
}

void CheckBoxTableView::wheelEvent(QWheelEvent* event)
{
    // A wheel turn need not bring a mouse move with it, so the hover row is also set from the
    // wheel event's own position.
    const QModelIndex source = MapIndexToSource(indexAt(event->position().toPoint()));
    SetHoverRow(source.isValid() ? source.row() : -1);
    QTableView::wheelEvent(event);
}

void CheckBoxTableView::leaveEvent(QEvent* event)
{
    SetHoverRow(-1);
    QTableView::leaveEvent(event);
}
