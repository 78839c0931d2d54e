/*
 * Paints the check indicators of a table cell and turns mouse presses into state changes. The
 * states are not kept here: painting asks the CheckBoxTableModel behind the view's proxy, and a
 * toggle writes to that model and then has it recompute the header box. Hit testing builds the
 * same style option as painting, so the clickable box is the drawn one. On the copy-editor table a
 * right click opens a read-only line edit over the cell, and the next press that reaches the
 * delegate closes it through copyEditorIndex.
 */
#include "table/checkboxtabledelegate.h"

#include "core/brandprofile.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/tablekind.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

namespace {

// Null when the model behind the proxy is of another class, so callers test the result before they
// use it.
CheckBoxTableModel* TableModelOf(const QAbstractItemModel* proxy)
{
    return qobject_cast<CheckBoxTableModel*>(GetSourceModel(proxy));
}

} // namespace

void CustomLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu takes the program's menu look, as every other menu does: a fixed text colour
    // of its own could not be read on both programs' menu grounds.
    QMenu* menu = createStandardContextMenu();
    // exec() blocks until the menu closes. The menu belongs to the caller of
    // createStandardContextMenu(), hence the delete after it.
    menu->exec(event->globalPos());
    delete menu;
}

CheckBoxTableDelegate::CheckBoxTableDelegate(int checkCol, int httpsCol, bool shown, int kind, QAbstractItemView* v)
    : QStyledItemDelegate(v), checkColumn(checkCol), httpsColumn(httpsCol), httpsShown(shown), tableKind(kind), view(v)
{
}

CheckBoxTableDelegate::~CheckBoxTableDelegate() = default;

// A column number of -1 means that the table has no such column. It is tested first, so an invalid
// index, whose column is also -1, does not count as an indicator cell.
bool CheckBoxTableDelegate::HasIndicator(int column) const
{
    return (checkColumn != -1 && column == checkColumn) || (httpsShown && httpsColumn != -1 && column == httpsColumn);
}

bool CheckBoxTableDelegate::IsCopyColumn(int column)
{
    // IP, device type, software version, mask, gateway, MAC and serial number.
    switch (column) {
    case 1:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
        return true;
    default:
        return false;
    }
}

bool CheckBoxTableDelegate::CopyEditorTable() const
{
    return CurrentBrand().table.copyEditor && tableKind == KindSearch;
}

// Runs for painting and, through IndicatorRect, for hit testing. A cell with an indicator but no
// table model behind it is drawn unchecked.
void CheckBoxTableDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    if (HasIndicator(index.column())) {
        option->features |= QStyleOptionViewItem::HasCheckIndicator;
        int state = Qt::Unchecked;
        if (CheckBoxTableModel* model = TableModelOf(index.model()))
            state = index.column() == checkColumn ? model->GetCheckState(index) : model->GetHttpsCheckState(index);
        option->checkState = Qt::CheckState(state);
    } else if (index.column() == 1) {
        // With the brand's link colour and the hand cursor, the IP reads as a link.
        option->font.setUnderline(true);
    }
    // The base class fills in text, font and colours from the model's roles. The model answers
    // nothing for Qt::CheckStateRole, so the indicator set above stays as it is.
    QStyledItemDelegate::initStyleOption(option, index);
    // A value written left to right reads so in a right-to-left layout too; its text is centred,
    // so only the order of its parts changes. A cell with an indicator keeps the layout's side
    // for it.
    if (IsLeftToRightCell(index))
        option->direction = Qt::LeftToRight;
}

bool CheckBoxTableDelegate::IsLeftToRightCell(const QModelIndex& index) const
{
    if (HasIndicator(index.column()))
        return false;
    CheckBoxTableModel* model = TableModelOf(index.model());
    return model && model->IsLeftToRightColumn(index.column());
}

// The option is completed first, because the style places the box according to its features, font
// and direction. Without a widget in the option the application's style decides.
QRect CheckBoxTableDelegate::IndicatorRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem copy(option);
    initStyleOption(&copy, index);
    const QStyle* style = copy.widget ? copy.widget->style() : QApplication::style();
    return style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &copy, copy.widget);
}

bool CheckBoxTableDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    if (!index.isValid())
        return false;
    const int column = index.column();
    const bool copyTable = CopyEditorTable();
    // Closing comes before the handling of the press itself, so a right press on another copy cell
    // moves the editor there: the old one closes here and the new one opens below.
    if (copyTable && event->type() == QEvent::MouseButtonPress && copyEditorIndex.isValid()) {
        view->closePersistentEditor(copyEditorIndex);
        copyEditorIndex = QPersistentModelIndex();
    }

    CheckBoxTableModel* tableModel = TableModelOf(model);
    if (event->type() == QEvent::MouseButtonPress && HasIndicator(column) && tableModel
        && (tableModel->flags(MapIndexToSource(index)) & Qt::ItemIsUserCheckable)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A press beside the box or with another button is left to the view, which can still
        // select the row with it.
        if (mouse->button() != Qt::LeftButton || !IndicatorRect(option, index).contains(mouse->pos()))
            return false;
        if (column == checkColumn) {
            tableModel->SetCheckState(index, tableModel->GetCheckState(index) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            // SetCheckState changes one row and sends no header signal, so the header's summary
            // has to be recomputed after it. The https branch follows the same order.
            tableModel->UpdateHeadCheckState();
        } else {
            tableModel->SetHttpsCheckState(index,
                                           tableModel->GetHttpsCheckState(index) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            tableModel->UpdateHeadHttpsCheckState();
        }
        // True tells the view that the press has been handled.
        return true;
    }

    const bool mouseEvent = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
                            || event->type() == QEvent::MouseButtonDblClick;
    // The cast is valid only because mouseEvent is tested before it.
    if (copyTable && mouseEvent && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && IsCopyColumn(column)) {
        // Kept as a persistent index, so that the right cell is closed later even if sorting has
        // moved the row in the meantime.
        copyEditorIndex = index;
        view->openPersistentEditor(index);
    }
    return false;
}

QWidget* CheckBoxTableDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    // Reached through openPersistentEditor() in editorEvent. Table and column are tested again
    // here because the view may ask for an editor by other ways.
    if (!CopyEditorTable() || !IsCopyColumn(index.column()))
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* editor = new CustomLineEdit(parent);
    editor->setFocus(Qt::OtherFocusReason);
    editor->setReadOnly(true);
    editor->setAlignment(Qt::AlignHCenter);
    if (IsLeftToRightCell(index))
        editor->setLayoutDirection(Qt::LeftToRight);
    return editor;
}

void CheckBoxTableDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // Reads the display text, as the model returns nothing for Qt::EditRole, which the base class
    // would use.
    if (auto* copy = qobject_cast<CustomLineEdit*>(editor))
        copy->setText(index.data(Qt::DisplayRole).toString());
}

void CheckBoxTableDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const
{
    if (qobject_cast<CustomLineEdit*>(editor))
        editor->setGeometry(option.rect);
}
