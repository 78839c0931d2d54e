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
    connect(this, &QHeaderView::sectionResized, this, [this](int logicalIndex, int, int) { FitSection(logicalIndex); });
}

void CheckBoxHeaderView::setModel(QAbstractItemModel* model)
{
    if (this->model())
        disconnect(this->model(), &QAbstractItemModel::headerDataChanged, this, nullptr);
    QHeaderView::setModel(model);
    // New titles (a language change) may need wider columns.
    if (model)
        connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { FitSections(); });
}

void CheckBoxHeaderView::FitSection(int logicalIndex)
{
    // A drag by the person is theirs; a fit in progress does not fit again.
    if (fitting_ || pressed_ || !model())
        return;
    if (logicalIndex < 0 || logicalIndex >= count() || isSectionHidden(logicalIndex))
        return;
    if (stretchLastSection() && visualIndex(logicalIndex) == count() - 1)
        return;
    const int size = sectionSize(logicalIndex);
    const int title = sectionSizeFromContents(logicalIndex).width();
    if (size > 0 && size < title) {
        fitting_ = true;
        resizeSection(logicalIndex, title);
        fitting_ = false;
    }
}

void CheckBoxHeaderView::FitSections()
{
    for (int i = 0; i < count(); ++i)
        FitSection(i);
}

void CheckBoxHeaderView::showEvent(QShowEvent* event)
{
    QHeaderView::showEvent(event);
    FitSections(); // the style sheet's font is known once the header is polished
}

void CheckBoxHeaderView::changeEvent(QEvent* event)
{
    QHeaderView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        FitSections();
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
    // From here until the release a resize is the person's drag.
    pressed_ = true;
    QHeaderView::mousePressEvent(event);
}

void CheckBoxHeaderView::mouseReleaseEvent(QMouseEvent* event)
{
    QHeaderView::mouseReleaseEvent(event);
    pressed_ = false;
}
