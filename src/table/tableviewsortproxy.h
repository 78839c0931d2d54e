#pragma once
// The sort and filter proxy of every device table. Filtering is the base class's; the
// order of two cells is its own: integers as integers, IPv4 addresses by their numeric
// value, other texts by the user's locale.

#include <QCollator>
#include <QSortFilterProxyModel>

#include <vector>

class TableViewSortProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TableViewSortProxy(QObject* parent = nullptr);
    ~TableViewSortProxy() override;

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // One cell's place in the order. Cells of different classes order by class, so that a
    // column mixing numbers and texts ("N/A") still sorts the same from any start.
    struct SortKey {
        enum Class { Integer, Address, Text, Unordered, Missing };
        Class cls = Missing;
        qint64 number = 0; // integer value, or the address with its first octet highest
        QString text;
    };
    static SortKey KeyOf(const QVariant& value);

protected:
    bool lessThan(const QModelIndex& sourceLeft, const QModelIndex& sourceRight) const override;

private:
    bool KeyLess(const SortKey& a, const SortKey& b) const;

    QCollator collator;
    // Keys of the sort column, read once per explicit sort and dropped after it; rows
    // re-placed later (dynamic sorting) read their cells afresh.
    std::vector<SortKey> keyCache;
    std::vector<QCollatorSortKey> textKeyCache;
    int keyCacheColumn = -1;
};
