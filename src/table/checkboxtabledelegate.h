#pragma once
// Draws each row's check indicator (and the https indicator) from the device's state and
// toggles it on a left click; for one brand's search table it also opens a read-only copy
// editor on some cells.

#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;

class CustomLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class CheckBoxTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // httpsShown: the https indicators are drawn and react (search table of the brands
    // that have them).
    CheckBoxTableDelegate(int checkColumn, int httpsColumn, bool httpsShown, int tableKind, QAbstractItemView* view);
    ~CheckBoxTableDelegate() override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Whether the cell draws a check indicator.
    bool HasIndicator(int column) const;
    // The indicator's rectangle in a cell, as the style places it.
    QRect IndicatorRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // Columns of the copy editor on the search table of the brands that have one.
    static bool IsCopyColumn(int column);

    const int checkColumn;
    const int httpsColumn;
    const bool httpsShown;
    const int tableKind;
    QPersistentModelIndex copyEditorIndex;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    bool CopyEditorTable() const;
    // A cell of a column of values written left to right (drawn so in either layout).
    bool IsLeftToRightCell(const QModelIndex& index) const;
    QAbstractItemView* view;
};
