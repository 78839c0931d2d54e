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

void CheckBoxHeaderView::PaintBox(QPainter* painter, const QRect& box, int state, const QWidget* styleWidget) const
{
    QStyleOptionButton option;
    option.rect = box;
    option.state = QStyle::State_Enabled;
    option.state |= state == Qt::Checked ? QStyle::State_On
                    : state == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                    : QStyle::State_Off;
    style()->drawControl(QStyle::CE_CheckBox, &option, painter, styleWidget);
}

void CheckBoxHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    const bool checkSection = checkColumn >= 0 && logicalIndex == checkColumn;
    const bool httpsSection = httpsShown && httpsColumn >= 0 && logicalIndex == httpsColumn;
    if (!checkSection && !httpsSection) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    QRect box(rect.left() + kBoxLeft, rect.top() + kBoxTop, kBoxSize, kBoxSize);
    // The title goes right of the box (with a gap after the select-all box).
    QRect title = rect;
    title.setLeft(checkSection ? box.right() + kTitleGap : box.right());
    painter->save();
    QHeaderView::paintSection(painter, title, logicalIndex);
    painter->restore();

    if (checkSection) {
        const bool styled = StyledBox();
        if (styled)
            box.translate(0, 3); // drawn lower for these brands; the click area stays
        PaintBox(painter, box, checkState, styled ? styleCheckBox.get() : nullptr);
    } else {
        PaintBox(painter, box, httpsState, nullptr);
    }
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
