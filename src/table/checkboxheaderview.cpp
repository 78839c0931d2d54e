#include "table/checkboxheaderview.h"

#include "core/brandprofile.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace {

constexpr int kBoxLeft = 3;
constexpr int kBoxTop = 6;
constexpr int kBoxSize = 12;
constexpr int kTitleGap = 5;

bool StyledBox() { return CurrentBrand().table.styledHeaderBox; }

Qt::CheckState Toggled(int state) { return state == Qt::Checked ? Qt::Unchecked : Qt::Checked; }

} // namespace

CheckBoxHeaderView::CheckBoxHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), styleCheckBox(std::make_unique<QCheckBox>())
{
    if (StyledBox())
        styleCheckBox->setObjectName(QStringLiteral("HeadercheckBox"));
}

CheckBoxHeaderView::~CheckBoxHeaderView() = default;

QRect CheckBoxHeaderView::CheckBoxRect(int logicalIndex) const
{
    // Where the section starts on screen, so the box follows scrolling and moved sections.
    return QRect(sectionViewportPosition(logicalIndex) + kBoxLeft, kBoxTop, kBoxSize, kBoxSize);
}

QStyleOptionViewItem CheckBoxHeaderView::BoxOption(const QRect& section, int state) const
{
    // The rows draw their boxes as the table view's style (sheet) draws an item view's
    // check indicator; the header box is drawn the same way, so both look alike.
    const QWidget* view = parentWidget() ? parentWidget() : this;
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = section;
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    option.checkState = Qt::CheckState(state);
    option.state = QStyle::State_Enabled;
    option.state |= state == Qt::Checked ? QStyle::State_On
                    : state == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                    : QStyle::State_Off;
    option.widget = view;
    return option;
}

QRect CheckBoxHeaderView::BoxIn(const QRect& section) const
{
    const QStyleOptionViewItem option = BoxOption(section, Qt::Unchecked);
    const QWidget* view = option.widget;
    QSize size = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view).size();
    if (size.isEmpty())
        size = QSize(kBoxSize, kBoxSize);
    // At the left as the click area, centred vertically in the section as the rows' boxes
    // are in their cells.
    return QRect(QPoint(section.left() + kBoxLeft, section.top() + (section.height() - size.height()) / 2), size);
}

QRect CheckBoxHeaderView::DrawnBoxRect(int logicalIndex) const
{
    return BoxIn(QRect(sectionViewportPosition(logicalIndex), 0, sectionSize(logicalIndex), height()));
}

void CheckBoxHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    const bool checkSection = checkColumn >= 0 && logicalIndex == checkColumn;
    const bool httpsSection = httpsShown && httpsColumn >= 0 && logicalIndex == httpsColumn;
    if (!checkSection && !httpsSection) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    const QRect box = BoxIn(rect);
    // The title goes right of the box (with a gap after the select-all box).
    QRect title = rect;
    title.setLeft(checkSection ? box.right() + kTitleGap : box.right());
    painter->save();
    QHeaderView::paintSection(painter, title, logicalIndex);
    painter->restore();

    QStyleOptionViewItem option = BoxOption(box, checkSection ? checkState : httpsState);
    option.widget->style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &option, painter, option.widget);
}

void CheckBoxHeaderView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    const int logical = logicalIndexAt(pos);
    if (checkColumn >= 0 && logical == checkColumn && CheckBoxRect(checkColumn).contains(pos)) {
        const Qt::CheckState state = Toggled(checkState);
        checkState = state;
        updateSection(checkColumn);
        emit updateHeadCheckStateToModel(state);
        return; // consumed: a click on the box never sorts
    }
    if (httpsShown && httpsColumn >= 0 && logical == httpsColumn && CheckBoxRect(httpsColumn).contains(pos)) {
        const Qt::CheckState state = Toggled(httpsState);
        httpsState = state;
        updateSection(httpsColumn);
        emit updateHeadHttpsCheckStateToModel(state);
        return;
    }
    QHeaderView::mousePressEvent(event);
}
