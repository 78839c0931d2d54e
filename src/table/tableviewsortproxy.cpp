/*
 * Sorts table rows by typed keys, so that numbers and IPv4 addresses order by value and other
 * texts by the collator. sort() reads each source row's value once into a cache, then lets the
 * base class do the sorting, which calls lessThan for its comparisons. lessThan uses the cache
 * while it is in force and otherwise builds both keys from the model. The cache lives for one
 * sort() call, so later data changes cannot meet old keys.
 */
#include "table/tableviewsortproxy.h"

#include "device/ipv4.h"

TableViewSortProxy::TableViewSortProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

TableViewSortProxy::~TableViewSortProxy() = default;

TableViewSortProxy::SortKey TableViewSortProxy::KeyOf(const QVariant& value)
{
    SortKey key;
    // QVariant's type numbers match QMetaType's for these built-in types, which is why the cast
    // value can be compared with them.
    switch (int(value.type())) {
    case QMetaType::UnknownType:
        key.cls = SortKey::Missing;
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        key.cls = SortKey::Integer;
        key.number = value.toLongLong();
        break;
    case QMetaType::QString: {
        key.text = value.toString();
        // Addresses by value before every other text: the order of the published device
        // lists (CompareIpText), with the text part taken from the cached collation keys.
        quint32 address = 0;
        if (Ipv4TextToNumber(key.text, &address)) {
            key.cls = SortKey::Address;
            key.number = address;
            key.text.clear();
        } else {
            key.cls = SortKey::Text;
        }
        break;
    }
    default: // booleans and anything else: the column does not reorder
        // Keys of this class compare as equal, and the base class sorts stably, so such rows keep
        // their relative order.
        key.cls = SortKey::Unordered;
        break;
    }
    return key;
}

bool TableViewSortProxy::KeyLess(const SortKey& a, const SortKey& b) const
{
    // Different classes are ordered by their enumerator values, so reordering the enum changes the
    // sort. This also keeps the order consistent in a column of mixed types.
    if (a.cls != b.cls)
        return a.cls < b.cls;
    switch (a.cls) {
    case SortKey::Integer:
    case SortKey::Address:
        return a.number < b.number;
    case SortKey::Text:
        return collator.compare(a.text, b.text) < 0;
    default:
        return false;
    }
}

bool TableViewSortProxy::lessThan(const QModelIndex& sourceLeft, const QModelIndex& sourceRight) const
{
    // The cache holds one column and is indexed by source row, so both indexes must belong to that
    // column and lie within its size.
    if (keyCacheColumn >= 0 && sourceLeft.column() == keyCacheColumn && sourceRight.column() == keyCacheColumn) {
        const size_t l = size_t(sourceLeft.row());
        const size_t r = size_t(sourceRight.row());
        if (l < keyCache.size() && r < keyCache.size()) {
            const SortKey& a = keyCache[l];
            const SortKey& b = keyCache[r];
            // For cached texts the number is a place in textKeyCache, not a value to compare, so
            // they are handled before KeyLess.
            if (a.cls == SortKey::Text && b.cls == SortKey::Text)
                return textKeyCache[size_t(a.number)].compare(textKeyCache[size_t(b.number)]) < 0;
            return KeyLess(a, b);
        }
    }
    // Reached when the base class compares rows outside sort(), for instance to place a changed
    // row while dynamic sorting is on.
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    return KeyLess(KeyOf(source->data(sourceLeft, Qt::DisplayRole)),
                   KeyOf(source->data(sourceRight, Qt::DisplayRole)));
}

void TableViewSortProxy::sort(int column, Qt::SortOrder order)
{
    const QAbstractItemModel* source = sourceModel();
    if (dynamicSortFilter() && column == sortColumn() && order == sortOrder())
        return; // the base class keeps an unchanged order as it is
    // Column -1 is a valid request that restores the source order. It needs no keys, so it goes
    // straight to the base class.
    if (!source || column < 0 || column >= source->columnCount()) {
        QSortFilterProxyModel::sort(column, order);
        return;
    }
    const int rows = source->rowCount();
    keyCache.clear();
    textKeyCache.clear();
    keyCache.reserve(size_t(rows));
    for (int row = 0; row < rows; ++row) {
        keyCache.push_back(KeyOf(source->data(source->index(row, column), Qt::DisplayRole)));
        SortKey& key = keyCache.back();
        if (key.cls == SortKey::Text) {
            // A text key's number is the place of its collation key.
            key.number = qint64(textKeyCache.size());
            textKeyCache.push_back(collator.sortKey(key.text));
        }
    }
    // Set once the cache is full, because this number is what makes lessThan use it; it goes back
    // to -1 before the keys are cleared.
    keyCacheColumn = column;
    QSortFilterProxyModel::sort(column, order);
    keyCacheColumn = -1;
    keyCache.clear();
    textKeyCache.clear();
}
