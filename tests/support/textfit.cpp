#include "textfit.h"

#include "textcontrast.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace testenv {

namespace {

const QChar kEllipsis(0x2026);
// A text whose ink spills out of its room by a pixel, the anti-aliased edge of its last
// stroke, still shows whole.
constexpr int kSpill = 1;

// The width a line of text covers from where its pen starts: its advance, and the ink its
// first and last letters put out beyond it (an italic's overhang). What must lie inside what
// its widget draws.
int InkWidth(const QFont& font, QString text)
{
    text.remove(QRegularExpression(QStringLiteral("&(?!&)"))); // mnemonic marks are not drawn
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    if (text.isEmpty())
        return 0;
    const QFontMetricsF metrics(font);
    const QChar first = text.front();
    const QChar last = text.back();
    const qreal overhang = std::max<qreal>(0, -metrics.leftBearing(first)) + std::max<qreal>(0, -metrics.rightBearing(last));
    return int(std::ceil(metrics.horizontalAdvance(text) + overhang));
}

// A text shortened on purpose: it ends with an ellipsis and its tool tip holds the text it
// was cut from.
bool ShortenedWithTip(const QWidget* widget, const QString& text)
{
    if (!text.endsWith(kEllipsis))
        return false;
    QString kept = text.left(text.size() - 1);
    if (kept.endsWith(QChar(0x200d))) // a joined script keeps the letter's shape with a joiner
        kept.chop(1);
    kept = kept.trimmed();
    return widget->toolTip().startsWith(kept) && widget->toolTip().size() > kept.size();
}

// A widget that draws over what lies under it wherever it stands, whether or not Qt counts
// it opaque: a button (a dialog's close button over its title), a label or a field.
bool DrawsOver(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) || qobject_cast<const QComboBox*>(w)
           || w->inherits("QLineEdit") || w->inherits("QAbstractSpinBox");
}

// Whether all of `rect` (the widget's coordinates) is to be seen: not clipped by a parent,
// not under a sibling. Qt's visible region leaves out only the opaque siblings above the
// widget; a sibling above it that draws is counted as well.
bool Seen(QWidget* widget, const QRect& rect)
{
    QRegion hidden = QRegion(rect) - widget->visibleRegion();
    if (QWidget* parent = widget->parentWidget()) {
        const QObjectList& siblings = parent->children();
        const QRect inParent = rect.translated(widget->pos());
        // Later children are stacked above earlier ones.
        for (int i = int(siblings.indexOf(widget)) + 1; i < siblings.size(); ++i) {
            auto* above = qobject_cast<QWidget*>(siblings.at(i));
            if (above && !above->isWindow() && above->isVisible() && DrawsOver(above))
                hidden += QRegion(above->geometry() & inParent).translated(-widget->pos());
        }
    }
    return hidden.isEmpty();
}

class Cuts {
public:
    explicit Cuts(QWidget* window) : window_(window) {}

    void Add(const QWidget* widget, const QString& text, const QString& why)
    {
        lines_ << QStringLiteral("%1 \"%2\": %3").arg(WidgetPath(widget, window_), text.simplified(), why);
    }
    // Records the text when it needs more room than it has; true when it fits.
    bool Width(const QWidget* widget, const QString& text, int needed, int room)
    {
        if (needed <= room + kSpill)
            return true;
        Add(widget, text, QStringLiteral("needs %1 px, has %2").arg(needed).arg(room));
        return false;
    }
    bool Shortened(const QWidget* widget, const QString& text)
    {
        if (!text.endsWith(kEllipsis) || ShortenedWithTip(widget, text))
            return false;
        Add(widget, text, QStringLiteral("shortened without its whole text in its tool tip"));
        return true;
    }
    void Hidden(QWidget* widget, const QString& text, const QRect& place)
    {
        if (!Seen(widget, place))
            Add(widget, text, QStringLiteral("partly hidden by its parent or a sibling"));
    }
    QStringList Lines() const { return lines_; }

private:
    QWidget* window_;
    QStringList lines_;
};

// A label draws its text inside its frame and margins, clipped by nothing but its own rect.
void CheckLabel(QLabel* label, Cuts* cuts)
{
    const QString text = label->text();
    if (text.trimmed().isEmpty())
        return;
    if (label->wordWrap()) {
        const int height = label->heightForWidth(label->width());
        if (height > label->height())
            cuts->Add(label, text, QStringLiteral("needs %1 px of height at width %2, has %3")
                                       .arg(height).arg(label->width()).arg(label->height()));
        return;
    }
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QFontMetrics metrics = label->fontMetrics();
    const QFont font = label->font();
    const QStringList lines = PlainText(text).split(QLatin1Char('\n'));
    int needed = 0;
    for (const QString& line : lines)
        needed = std::max(needed, InkWidth(font, line));
    if (!cuts->Width(label, text, needed + std::max(0, label->indent()), room.width()) || cuts->Shortened(label, text))
        return;
    const int height = lines.size() == 1 ? metrics.ascent() + metrics.descent() : label->sizeHint().height();
    if (height > label->height()) {
        cuts->Add(label, text, QStringLiteral("needs %1 px of height, has %2").arg(height).arg(label->height()));
        return;
    }
    const QRect place = QStyle::alignedRect(label->layoutDirection(),
                                            QStyle::visualAlignment(label->layoutDirection(), label->alignment()),
                                            QSize(std::min(needed, room.width()), std::min(height, room.height())),
                                            room);
    cuts->Hidden(label, text, place);
}

// A button draws its text centred in its contents, clipped by its own rect: the text must
// fit the contents and keep room from the button's edges. A check or radio box draws it
// after its indicator.
void CheckButton(QAbstractButton* button, Cuts* cuts)
{
    const QString text = button->text();
    if (text.trimmed().isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const bool push = qobject_cast<QPushButton*>(button) != nullptr;
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(button))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton*>(button))
        element = QStyle::SE_RadioButtonContents;
    else if (!push)
        return;
    const QRect contents = button->style()->subElementRect(element, &option, button);
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    const int needed = InkWidth(button->font(), text) + icon;
    if (push) {
        if (!cuts->Width(button, text, needed + 2 * kButtonEdgeRoom, button->width()))
            return;
    } else if (!cuts->Width(button, text, needed, (contents & button->rect()).width())) {
        return;
    }
    if (!cuts->Shortened(button, text))
        cuts->Hidden(button, text, push ? button->rect() : contents & button->rect());
}

// A combo box draws the chosen item in its field, clipped by the field; every item is shown
// there once chosen.
void CheckCombo(QComboBox* combo, Cuts* cuts)
{
    if (combo->isEditable())
        return;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.currentText = combo->currentText();
    option.iconSize = combo->iconSize();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i) {
        const QString text = combo->itemText(i);
        const int icon = combo->itemIcon(i).isNull() ? 0 : combo->iconSize().width() + 4;
        cuts->Width(combo, text, InkWidth(combo->font(), text) + icon, field.width());
    }
    cuts->Hidden(combo, combo->currentText(), field);
}

// A group box draws its title in the title's place, clipped by its own rect.
void CheckGroup(QGroupBox* group, Cuts* cuts)
{
    const QString title = group->title();
    if (title.trimmed().isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = title;
    option.subControls = QStyle::SC_GroupBoxLabel;
    option.textAlignment = group->alignment();
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    if (cuts->Width(group, title, InkWidth(group->font(), title), (label & group->rect()).width()))
        cuts->Hidden(group, title, label & group->rect());
}

// A column's title within its section, off the section's margins.
void CheckHeader(QHeaderView* header, Cuts* cuts)
{
    QAbstractItemModel* model = header->model();
    if (!model || header->orientation() != Qt::Horizontal)
        return;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical) || header->sectionSize(logical) <= 0)
            continue;
        const QString text = model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        if (!text.trimmed().isEmpty())
            cuts->Width(header, text, InkWidth(header->font(), text) + 2 * margin, header->sectionSize(logical));
    }
}

} // namespace

QStringList CutTexts(QWidget* window)
{
    Cuts cuts(window);
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (!w->isVisible() || w->window() != window)
            continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            CheckLabel(label, &cuts);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            CheckButton(button, &cuts);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            CheckCombo(combo, &cuts);
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            CheckGroup(group, &cuts);
        else if (auto* header = qobject_cast<QHeaderView*>(w))
            CheckHeader(header, &cuts);
    }
    return cuts.Lines();
}

} // namespace testenv
