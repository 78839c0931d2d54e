#pragma once
// The table view of every device list: the check-box header, the row delegate, the hover
// row and the link cursor over the IP column.

#include <QTableView>

class CheckBoxHeaderView;
class CheckBoxTableDelegate;
class CheckBoxTableModel;
class QSortFilterProxyModel;

// The source model of a proxy, or null.
QAbstractItemModel* GetSourceModel(const QAbstractItemModel* proxy);
// The source index of an index of a proxy; invalid when the index has no model.
QModelIndex MapIndexToSource(const QModelIndex& index);

class CheckBoxTableView : public QTableView {
    Q_OBJECT
public:
    explicit CheckBoxTableView(QWidget* parent = nullptr);
    ~CheckBoxTableView() override;

    // The proxy's source must be a CheckBoxTableModel.
    void SetTableModel(QSortFilterProxyModel* proxy, int checkColumn);
    void SetTableModelWithHttps(QSortFilterProxyModel* proxy, int checkColumn, int httpsColumn);
    int GetHeadCheckState() const;
    void SetHoverRow(int sourceRow);

    CheckBoxHeaderView* HeaderView() const { return headerView; }
    CheckBoxTableDelegate* Delegate() const { return delegate; }
    CheckBoxTableModel* TableModel() const;

signals:
    void headCheckChanged(Qt::CheckState state);
    void headHttpsCheckChanged(Qt::CheckState state);

public slots:
    void updateHeadCheckStateToModel(Qt::CheckState state);
    void updateHeadCheckStateToDelgate(Qt::CheckState state);
    void sortByColumnRes(int col);
    void updateHeadHttpsCheckStateToModel(Qt::CheckState state);
    void updateHeadHttpsCheckStateToDelgate(Qt::CheckState state);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Init();
    void Join(QSortFilterProxyModel* proxy, int checkColumn, int httpsColumn);
    void RepaintSourceRow(int sourceRow);

    CheckBoxHeaderView* headerView = nullptr;
    CheckBoxTableDelegate* delegate = nullptr;
    int lastHoverRow = -1;
};
