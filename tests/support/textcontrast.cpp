#include "textcontrast.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QFont>
#include <QFontInfo>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolButton>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace testenv {

namespace {

// Rows of an item view measured at most (a long list is measured where it is shown).
constexpr int kMaxRows = 400;
// A pixel counts as ink from this ratio to the ground on (antialiasing fades the edges of
// strokes into the ground).
constexpr double kInkFrom = 1.15;
// The share of the ink pixels that may stand out more than the ink measured: edges of
// a focus frame, a stray dot of another colour.
constexpr double kInkOutliers = 0.05;
// The share of the ink pixels that may stand out more than the strongest ink, the pixels
// most fully covered by a stroke.
constexpr double kStrongestOutliers = 0.01;
// How far along the way from the ground to the nominal ink the strongest ink must be, in
// every channel alike, for the pixels to show the nominal ink: a thin stroke (the "1" of a
// light face) covers no pixel whole, but the most covered ones two thirds of it and more;
// a text drawn in a lighter colour than its nominal ink, less.
constexpr double kLeastCoverage = 0.6;
constexpr double kCoverageSpread = 0.2;
// A channel counts in that comparison where the nominal ink and the ground differ this much.
constexpr int kChannelApart = 24;

double Luminance(const QColor& c)
{
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// A text's area in a widget (the widget's coordinates), with what it says.
struct Region {
    QWidget* widget = nullptr;
    QRect rect;
    QString text;
    bool brandColour = false;
    QColor nominal; // the colour the text is asked in (invalid: not known)
};


// A widget given its colour by the brand (SetBrandTextColour, or a colour rule of its own).
bool InBrandColour(const QWidget* widget)
{
    return widget->property("brandTextColour").toBool();
}

// The colour a widget asks its own text in: its palette's text role, where its style sheet's
// colour rule lands too.
QColor OwnInk(const QWidget* widget)
{
    return widget->palette().color(widget->foregroundRole());
}

void AddButton(QAbstractButton* button, std::vector<Region>* regions)
{
    if (button->text().trimmed().isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(button)) {
        element = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<QRadioButton*>(button)) {
        element = QStyle::SE_RadioButtonContents;
    } else if (auto* tool = qobject_cast<QToolButton*>(button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly
            || (tool->toolButtonStyle() == Qt::ToolButtonFollowStyle && !tool->icon().isNull()))
            return;
        regions->push_back({button, button->rect().adjusted(2, 2, -2, -2), button->text(), InBrandColour(button),
                            OwnInk(button)});
        return;
    }
    const QRect rect = button->style()->subElementRect(element, &option, button);
    regions->push_back({button, rect, button->text(), InBrandColour(button), OwnInk(button)});
}

// The style options of a cell as a styled delegate draws it (text, icon, font, alignment).
class CellOptions : public QStyledItemDelegate {
public:
    QStyleOptionViewItem For(const QAbstractItemView* view, const QModelIndex& index) const
    {
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.widget = view;
        option.font = view->font();
        option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
        option.rect = view->visualRect(index);
        initStyleOption(&option, index);
        return option;
    }
};

void AddHeader(QHeaderView* header, std::vector<Region>* regions)
{
    QAbstractItemModel* model = header->model();
    if (!model)
        return;
    QWidget* viewport = header->viewport();
    const int count = header->count();
    for (int logical = 0; logical < count; ++logical) {
        if (header->isSectionHidden(logical) || header->sectionSize(logical) <= 0)
            continue;
        const QString text = model->headerData(logical, header->orientation(), Qt::DisplayRole).toString();
        if (text.trimmed().isEmpty())
            continue;
        const int at = header->sectionViewportPosition(logical);
        const QRect section = header->orientation() == Qt::Horizontal
                                  ? QRect(at, 0, header->sectionSize(logical), viewport->height())
                                  : QRect(0, at, viewport->width(), header->sectionSize(logical));
        // Only sections shown whole: a sliver of a text says nothing of its colours.
        if (!viewport->rect().contains(section))
            continue;
        // Away from the section's borders.
        const QRect rect = section.adjusted(4, 3, -4, -3) & viewport->rect();
        const QVariant colour = model->headerData(logical, header->orientation(), Qt::ForegroundRole);
        const QColor ink = colour.isValid() ? colour.value<QColor>() : header->palette().color(QPalette::ButtonText);
        regions->push_back({viewport, rect, text, colour.isValid(), ink});
    }
}

void AddCells(QAbstractItemView* view, std::vector<Region>* regions)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    QWidget* viewport = view->viewport();
    const CellOptions cells;
    const QModelIndex root = view->rootIndex();
    const int rows = std::min(model->rowCount(root), kMaxRows);
    const int columns = model->columnCount(root);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = model->index(row, column, root);
            const QRect cell = view->visualRect(index);
            if (!cell.isValid() || !cell.intersects(viewport->rect()))
                continue;
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.trimmed().isEmpty())
                continue;
            // Only cells shown whole: a sliver of a text (a row half under the view's edge)
            // says nothing of its colours.
            if (cell.left() < 0 || cell.right() >= viewport->width() || cell.top() < 0
                || cell.bottom() >= viewport->height())
                continue;
            const QStyleOptionViewItem option = cells.For(view, index);
            const QStyle* style = view->style();
            // The text's lines, across the cell (however the text is aligned) but off the
            // cell's edges, where a focus or selection frame may run, and off its icon and
            // check box.
            const QRect lines = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
            QRect rect = cell.adjusted(2, 1, -2, -1);
            rect.setTop(std::max(rect.top(), lines.top() - 1));
            rect.setBottom(std::min(rect.bottom(), lines.bottom() + 1));
            const auto cutOff = [&](QStyle::SubElement element) {
                const QRect part = style->subElementRect(element, &option, view);
                if (part.isEmpty())
                    return;
                if (part.center().x() < rect.center().x())
                    rect.setLeft(std::max(rect.left(), part.right() + 2));
                else
                    rect.setRight(std::min(rect.right(), part.left() - 2));
            };
            if (option.features & QStyleOptionViewItem::HasDecoration)
                cutOff(QStyle::SE_ItemViewItemDecoration);
            if (option.features & QStyleOptionViewItem::HasCheckIndicator)
                cutOff(QStyle::SE_ItemViewItemCheckIndicator);
            rect &= viewport->rect();
            const QVariant colour = index.data(Qt::ForegroundRole);
            QColor ink = colour.value<QColor>();
            if (!colour.isValid()) {
                const bool selected = view->selectionModel() && view->selectionModel()->isSelected(index);
                ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
            }
            regions->push_back({viewport, rect, text, colour.isValid(), ink});
        }
    }
}

std::vector<Region> TextRegions(QWidget* window)
{
    std::vector<Region> regions;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (!w->isVisible() || !w->isEnabled() || w->window() != window)
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = PlainText(label->text());
            if (text.trimmed().isEmpty())
                continue;
            QRect rect = label->contentsRect();
            if (text == label->text() && !label->wordWrap()) {
                // The text's lines, across the label: what lies above and below them (a
                // label taller than its text over a shaded ground) is no ground of the text.
                const QRect lines = label->style()->itemTextRect(label->fontMetrics(), rect, label->alignment(),
                                                                 true, text);
                rect.setTop(std::max(rect.top(), lines.top() - 1));
                rect.setBottom(std::min(rect.bottom(), lines.bottom() + 1));
            }
            regions.push_back({label, rect, text, InBrandColour(label), OwnInk(label)});
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            AddButton(button, &regions);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (!edit->text().trimmed().isEmpty())
                regions.push_back({edit, edit->contentsRect().adjusted(2, 2, -2, -2), edit->text(), InBrandColour(edit),
                                   OwnInk(edit)});
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            if (combo->isEditable() || combo->currentText().trimmed().isEmpty())
                continue;
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = false;
            option.currentText = combo->currentText();
            const QRect rect = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            regions.push_back({combo, rect, combo->currentText(), InBrandColour(combo), OwnInk(combo)});
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            if (group->title().trimmed().isEmpty())
                continue;
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            const QRect rect = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            regions.push_back({group, rect, group->title(), InBrandColour(group), OwnInk(group)});
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            AddHeader(header, &regions);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            AddCells(view, &regions);
        }
    }
    return regions;
}

// The most frequent colour of a run of pixels.
QRgb Mode(const QHash<QRgb, int>& counts)
{
    QRgb mode = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            mode = it.key();
        }
    }
    return mode;
}

// The ground and the ink of an area of the image. Each line of pixels is taken against its
// own ground (the line's most frequent colour), so that a ground that shades from top to
// bottom (a title bar, a tab) is not taken for ink; the ground reported is the area's most
// frequent colour.
void Measure(const QImage& image, const QRect& area, TextSample* sample)
{
    QHash<QRgb, int> all;
    // Ratio to the line's ground of every pixel that stands out of it, with its colour.
    std::vector<std::pair<double, QRgb>> ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QHash<QRgb, int> counts;
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[line[x] | 0xff000000u];
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            all[it.key()] += it.value();
        const QColor ground(Mode(counts));
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const double ratio = ContrastRatio(QColor(it.key()), ground);
            if (ratio >= kInkFrom)
                ink.insert(ink.end(), std::size_t(it.value()), {ratio, it.key()});
        }
    }
    sample->ground = QColor(Mode(all));
    if (ink.empty()) {
        // Nothing stands out of the ground: the text is not to be seen.
        sample->ink = sample->ground;
        sample->strongest = sample->ground;
        sample->ratio = 1;
        return;
    }
    const auto stronger = [](const auto& a, const auto& b) { return a.first > b.first; };
    // The ratio reached by all but the few pixels that stand out most.
    const std::size_t at = std::size_t(double(ink.size()) * kInkOutliers);
    std::nth_element(ink.begin(), ink.begin() + std::ptrdiff_t(at), ink.end(), stronger);
    sample->ratio = ink[at].first;
    sample->ink = QColor(ink[at].second);
    const std::size_t strongestAt = std::size_t(double(ink.size()) * kStrongestOutliers);
    std::nth_element(ink.begin(), ink.begin() + std::ptrdiff_t(strongestAt), ink.end(), stronger);
    sample->strongest = QColor(ink[strongestAt].second);
}


} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString PlainText(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString WidgetPath(const QWidget* widget, const QWidget* window)
{
    QStringList path;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QString name = w->objectName();
        path.prepend(QLatin1String(w->metaObject()->className())
                     + (name.isEmpty() ? QString() : QLatin1Char('#') + name));
        if (w == window)
            break;
    }
    return path.join(QLatin1Char('/'));
}

bool ShowsNominal(const TextSample& sample)
{
    if (!sample.nominal.isValid())
        return false;
    const int ground[] = {sample.ground.red(), sample.ground.green(), sample.ground.blue()};
    const int nominal[] = {sample.nominal.red(), sample.nominal.green(), sample.nominal.blue()};
    const int strongest[] = {sample.strongest.red(), sample.strongest.green(), sample.strongest.blue()};
    double least = 2;
    double most = -1;
    int counted = 0;
    for (int c = 0; c < 3; ++c) {
        const int apart = nominal[c] - ground[c];
        if (std::abs(apart) < kChannelApart) {
            // A channel the two share: the ink must not stand out in it either.
            if (std::abs(strongest[c] - ground[c]) >= kChannelApart)
                return false;
            continue;
        }
        ++counted;
        const double coverage = double(strongest[c] - ground[c]) / apart;
        least = std::min(least, coverage);
        most = std::max(most, coverage);
    }
    if (counted == 0) // the ink is the ground's colour, and so are the pixels
        return true;
    return least >= kLeastCoverage && most <= 1 + kCoverageSpread / 2 && most - least <= kCoverageSpread;
}

std::vector<TextSample> MeasureTexts(QWidget* window)
{
    std::vector<TextSample> samples;
    if (!window || !window->isVisible())
        return samples;
    const std::vector<Region> regions = TextRegions(window);
    QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal scale = image.devicePixelRatio();
    const QRect whole(QPoint(0, 0), image.size());
    QList<QRect> debugRects;
    for (const Region& r : regions) {
        // Only what is shown of the widget (a cell scrolled away, a label clipped by its parent).
        const QRect shown = r.rect & r.widget->visibleRegion().boundingRect();
        if (shown.width() < 3 || shown.height() < 3)
            continue;
        const QRect inWindow(r.widget->mapTo(window, shown.topLeft()), shown.size());
        const QRect area = QRect(QPoint(int(inWindow.left() * scale), int(inWindow.top() * scale)),
                                 QSize(int(inWindow.width() * scale), int(inWindow.height() * scale)))
                           & whole;
        if (area.isEmpty())
            continue;
        TextSample sample;
        sample.where = WidgetPath(r.widget, window);
        sample.text = r.text.simplified().left(40);
        sample.brandColour = r.brandColour;
        sample.nominal = r.nominal;
        Measure(image, area, &sample);
        if (sample.nominal.isValid())
            sample.nominalRatio = ContrastRatio(sample.nominal, sample.ground);
        sample.showsNominal = ShowsNominal(sample);
        samples.push_back(sample);
        if (qEnvironmentVariableIsSet("TQ_CONTRAST_DEBUG"))
            debugRects << area;
    }
    if (qEnvironmentVariableIsSet("TQ_CONTRAST_DEBUG")) {
        QImage copy = image;
        QPainter p(&copy);
        p.setPen(Qt::red);
        for (const QRect& r : debugRects)
            p.drawRect(r.adjusted(0, 0, -1, -1));
        static int n = 0;
        copy.save(QStringLiteral("/tmp/h45c/debug-%1.png").arg(++n));
    }
    return samples;
}

QString Unreadable(const TextSample& s)
{
    const double floor = s.brandColour ? kBrandColourContrast : kTextContrast;
    if (s.showsNominal) {
        if (s.nominalRatio < floor)
            return QStringLiteral("%1 \"%2\": %3 on %4, %5 (below %6)")
                .arg(s.where, s.text, s.nominal.name(), s.ground.name())
                .arg(s.nominalRatio, 0, 'f', 2)
                .arg(floor, 0, 'f', 1);
        return QString();
    }
    if (s.ratio < floor)
        return QStringLiteral("%1 \"%2\": %3 on %4, %5 (below %6)")
            .arg(s.where, s.text, s.ink.name(), s.ground.name())
            .arg(s.ratio, 0, 'f', 2)
            .arg(floor, 0, 'f', 1);
    return QString();
}

QString TestFontMissing()
{
    const QString wanted = qEnvironmentVariable("TQ_TEST_SANS");
    if (wanted.isEmpty())
        return QString();
    QString drawn = QFontInfo(QFont(QStringLiteral("Arial"))).family();
    // Qt names the foundry too where several offer the family: "Nimbus Sans [urw]".
    drawn.remove(QRegularExpression(QStringLiteral(" \\[[^]]*\\]$")));
    if (drawn == wanted)
        return QString();
    return QStringLiteral("Arial is drawn in %1, not in the tests' font %2: install its package (./dev does)")
        .arg(drawn, wanted);
}

QStringList UnreadableTexts(QWidget* window)
{
    QStringList lines;
    for (const TextSample& s : MeasureTexts(window)) {
        const QString line = Unreadable(s);
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

} // namespace testenv
