#pragma once
// A layout that places its items left to right and wraps to a new row when the next item
// would pass the right edge; it reports the height it needs for a width. In one-row mode it
// never wraps: the items share one row, each as wide as its size hint while they fit, the
// ones whose maximum lies beyond their hint growing toward it where the row has room, and
// the widest shrinking toward their minimum where it has not.

#include <QLayout>
#include <QList>
#include <QStyle>

#include <vector>

// The width range of one item of a row: it may shrink to least, asks for hint, may grow to
// most (least <= hint <= most).
struct RowItemWidths {
    int least = 0;
    int hint = 0;
    int most = 0;
};

// The widths of items that share one row of `room` pixels (their spacing taken off):
// each its hint when the hints fit; the room left then goes, in equal shares, to the items
// that may grow beyond their hints, each up to its most; when the hints do not fit, the
// widest are cut down to one common width (never below an item's least), and only when
// every item is at its least do they pass the room.
std::vector<int> FitRowWidths(const std::vector<RowItemWidths>& items, int room);

class FlowLayout : public QLayout {
public:
    FlowLayout(int margin, int hSpacing, int vSpacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    int horizontalSpacing() const;
    int verticalSpacing() const;

    // One row, never wrapping (see above); off by default.
    void SetOneRow(bool oneRow);

private:
    int DoLayout(const QRect& rect, bool measureOnly) const;
    void DoRowLayout(const QRect& rect) const;
    int HorizontalSpace(const QLayoutItem* item) const;
    // The one row's size with each shown item measured by `measure`, with the spacings.
    QSize RowSize(QSize (QLayoutItem::*measure)() const) const;
    int SmartSpacing(QStyle::PixelMetric pm) const;

    QList<QLayoutItem*> items_;
    int hSpace_;
    int vSpace_;
    QSize lastItemMinimum_{0, 0};
    bool oneRow_ = false;
};
