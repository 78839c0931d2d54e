/*
 * Lays out items either in lines that wrap at the available width or, after SetOneRow(true), in a
 * single row whose items stretch and shrink. In wrapping mode DoLayout serves both heightForWidth,
 * which only measures, and setGeometry, which places, so the two agree on the line breaks. In row
 * mode DoRowLayout collects each visible item's width range and lets FitRowWidths divide the room.
 * Both modes take spacing from the constructor's values, or from the style or parent layout when
 * those are negative.
 */
#include "widgets/flowlayout.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing) : hSpace_(hSpacing), vSpace_(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // A layout owns its items, so they are deleted here; a widget behind an item belongs to its
    // parent widget and stays.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

int FlowLayout::count() const
{
    return items_.size();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index out of range has to
    // return null rather than assert.
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return !oneRow_;
}

int FlowLayout::heightForWidth(int width) const
{
    if (oneRow_)
        return -1;
    // The zero height does not matter: DoLayout breaks lines by width alone and returns the height
    // it needed, margins included.
    return DoLayout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (oneRow_)
        DoRowLayout(rect);
    else
        DoLayout(rect, false);
}

void FlowLayout::SetOneRow(bool oneRow)
{
    oneRow_ = oneRow;
    // Size hints and height-for-width both depend on the mode, so what Qt has cached for the
    // layout must be dropped.
    invalidate();
}

QSize FlowLayout::sizeHint() const
{
    // In one row: the row at every item's hint.
    return oneRow_ ? RowSize(&QLayoutItem::sizeHint) : minimumSize();
}

// The caller chooses which size is added up, hint or minimum. Widths and the spacings between
// visible items add up, the height is the tallest item's, and the margins come on top.
QSize FlowLayout::RowSize(QSize (QLayoutItem::*measure)() const) const
{
    QSize size(0, 0);
    bool first = true;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize one = (item->*measure)();
        size.rwidth() += one.width() + (first ? 0 : HorizontalSpace(item));
        size.setHeight(qMax(size.height(), one.height()));
        first = false;
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const
{
    // In one row: the row with every item at its least.
    if (oneRow_)
        return RowSize(&QLayoutItem::minimumSize);
    // Since lines can wrap, the layout can get as narrow as its widest single item, so the
    // minimums are combined by maximum and not added.
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::horizontalSpacing() const
{
    return hSpace_ >= 0 ? hSpace_ : SmartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return vSpace_ >= 0 ? vSpace_ : SmartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::SmartSpacing(QStyle::PixelMetric pm) const
{
    QObject* parent = this->parent();
    if (!parent)
        return -1;
    if (parent->isWidgetType()) {
        QWidget* pw = static_cast<QWidget*>(parent);
        return pw->style()->pixelMetric(pm, nullptr, pw);
    }
    // A layout's parent is either a widget or another layout, so the cast holds once the widget
    // case is out.
    return static_cast<QLayout*>(parent)->spacing();
}

int FlowLayout::HorizontalSpace(const QLayoutItem* item) const
{
    int space = horizontalSpacing();
    const QWidget* widget = const_cast<QLayoutItem*>(item)->widget();
    if (space == -1 && widget)
        space = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
    // With neither a set spacing nor a style value the result is still -1; it becomes 0 so that
    // items do not overlap.
    return qMax(space, 0);
}

// Divides `room` among the items of a row and returns one width per item, in order. It expects
// least <= hint <= most for each item, which DoRowLayout ensures. Sums are 64-bit because many
// large widths could overflow an int.
std::vector<int> FitRowWidths(const std::vector<RowItemWidths>& items, int room)
{
    std::vector<int> widths;
    long long sum = 0;
    for (const RowItemWidths& item : items) {
        widths.push_back(item.hint);
        sum += item.hint;
    }
    if (sum <= room) {
        // Equal shares of what is left, to the items that may grow, until it is spent or
        // every one of them has its most.
        long long left = room - sum;
        while (left > 0) {
            int growing = 0;
            for (std::size_t i = 0; i < items.size(); ++i)
                growing += widths[i] < items[i].most ? 1 : 0;
            if (growing == 0)
                break;
            // With hints of 10, maxima of 12, 100 and 100 and a room of 61, 31 is left and the
            // share is 10: the widths become 12, 20 and 20. The next round adds 4 to each of the
            // last two, and the final pixel goes to the second item: 12, 25, 24. A share of at
            // least 1 keeps the loop moving when fewer pixels than items are left.
            const long long share = std::max<long long>(left / growing, 1);
            for (std::size_t i = 0; i < items.size() && left > 0; ++i) {
                const long long step = std::min<long long>({share, items[i].most - widths[i], left});
                if (step > 0) {
                    widths[i] += int(step);
                    left -= step;
                }
            }
        }
        return widths;
    }
    // Too wide: the largest common width `cap` such that every item at min(hint, cap) but
    // not below its least fits; the items cut to it share what that leaves over.
    const auto total = [&](int cap) {
        long long t = 0;
        for (const RowItemWidths& item : items)
            t += std::max(item.least, std::min(item.hint, cap));
        return t;
    };
    int lo = 0;
    int hi = 0;
    for (const RowItemWidths& item : items)
        hi = std::max(hi, item.hint);
    // A cap of 0 puts every item at its least. If even that is too wide, the row runs over the
    // room instead of squeezing an item further.
    if (total(lo) > room) {
        for (std::size_t i = 0; i < items.size(); ++i)
            widths[i] = items[i].least;
        return widths;
    }
    while (lo < hi) {
        // total never falls as the cap rises, so a binary search works, and total(lo) <= room
        // holds throughout. Rounding mid up matters: with lo 3 and hi 4, rounding down would give
        // 3 again and never end.
        const int mid = lo + (hi - lo + 1) / 2;
        if (total(mid) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    // One more on the cap would not fit, so fewer pixels are left than there are items cut to it,
    // and one pixel each uses them up. Hints 100, 60 and 20 with least widths of 10 in a room of
    // 131 give a cap of 55, then 56, 55 and 20.
    long long left = room - total(lo);
    for (std::size_t i = 0; i < items.size(); ++i) {
        widths[i] = std::max(items[i].least, std::min(items[i].hint, lo));
        if (left > 0 && widths[i] == lo && items[i].hint > lo) {
            ++widths[i];
            --left;
        }
    }
    return widths;
}

void FlowLayout::DoRowLayout(const QRect& rect) const
{
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect effective = rect.adjusted(left, top, -right, -bottom);
    const QWidget* host = parentWidget();
    const Qt::LayoutDirection direction = host ? host->layoutDirection() : QGuiApplication::layoutDirection();
    // A hidden item takes no room in the row, nor a spacing.
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty())
            shown << item;
    std::vector<RowItemWidths> ranges;
    int spacing = 0;
    for (int i = 0; i < shown.size(); ++i) {
        const QLayoutItem* item = shown.at(i);
        if (i > 0)
            spacing += HorizontalSpace(item);
        const int least = item->minimumSize().width();
        // An item may report a maximum below its minimum; raising it keeps the range valid for
        // qBound, and the minimum wins.
        const int most = std::max(least, item->maximumSize().width());
        ranges.push_back({least, qBound(least, item->sizeHint().width(), most), most});
    }
    // Spacings are fixed and come off first; only the remainder is shared among the items.
    const std::vector<int> widths = FitRowWidths(ranges, effective.width() - spacing);
    int x = effective.x();
    for (int i = 0; i < shown.size(); ++i) {
        QLayoutItem* item = shown.at(i);
        if (i > 0)
            x += HorizontalSpace(item);
        const int width = widths[std::size_t(i)];
        const QRect place(QPoint(x, effective.y()), QSize(width, item->sizeHint().height()));
        // x runs from left to right in both directions; visualRect mirrors the finished rectangle
        // inside the area for right-to-left.
        item->setGeometry(QStyle::visualRect(direction, effective, place));
        x += width;
    }
}

int FlowLayout::DoLayout(const QRect& rect, bool measureOnly) const
{
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect effective = rect.adjusted(left, top, -right, -bottom);
    int x = effective.x();
    int y = effective.y();
    int lineHeight = 0;
    // Lines fill from the right in a right-to-left layout: positions are mirrored in the area.
    const QWidget* host = parentWidget();
    const Qt::LayoutDirection direction = host ? host->layoutDirection() : QGuiApplication::layoutDirection();

    for (int i = 0; i < items_.size(); ++i) {
        QLayoutItem* item = items_.at(i);
        QSize size = item->sizeHint();
        // Applied while measuring as well as placing, so that the reported height allows for the
        // enlarged last item.
        if (i == items_.size() - 1)
            size = size.expandedTo(lastItemMinimum_);
        const QWidget* widget = item->widget();

        int spaceX = horizontalSpacing();
        if (spaceX == -1 && widget)
            spaceX = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
        int spaceY = verticalSpacing();
        if (spaceY == -1 && widget)
            spaceY = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Vertical);

        int nextX = x + size.width() + spaceX;
        // The lineHeight test keeps an item wider than the area on the line it starts, where a
        // break would only leave an empty line above it.
        if (x + size.width() > effective.right() && lineHeight > 0) {
            x = effective.x();
            y = y + lineHeight + spaceY;
            nextX = x + size.width() + spaceX;
            lineHeight = 0;
        }
        if (!measureOnly)
            item->setGeometry(QStyle::visualRect(direction, effective, QRect(QPoint(x, y), size)));
        x = nextX;
        lineHeight = qMax(lineHeight, size.height());
    }
    // Three 40x20 items at width 100, with margin and spacings of 5, put two on the first line and
    // the third at y 30, which gives 30 + 20 + 5 = 55. Subtracting rect.y() makes the result a
    // height wherever the area lies.
    return y + lineHeight - rect.y() + bottom;
}
