#include "widgets/textroom.h"

#include "core/appsetting.h"
#include "device/events.h"

#include <QChildEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The form's width range of a part kept whole.
const char kFormMinWidth[] = "tqFormMinWidth";
const char kFormMaxWidth[] = "tqFormMaxWidth";

bool Kept(const QObject* o)
{
    return o->isWidgetType() && o->property(kFormMaxWidth).isValid();
}

// A caption's text, its margins and frame: a label's size hint is never below its minimum
// size, which holds the width of its last text.
int LabelWidth(const QLabel* label)
{
    const QString text = label->text();
    int width = 0;
    if (Qt::mightBeRichText(text) && label->textFormat() != Qt::PlainText) {
        QTextDocument document;
        document.setDocumentMargin(0);
        document.setDefaultFont(label->font());
        document.setHtml(text);
        width = int(std::ceil(document.idealWidth()));
    } else {
        width = label->fontMetrics().boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), Qt::TextExpandTabs, text).width();
    }
    const int frame = label->width() - label->contentsRect().width();
    return width + frame + 2 * label->margin() + std::max(0, label->indent());
}

// The width a part needs for its whole text: its size hint, which its text sets; a combo
// box's field holds its widest item, whose advance a style sheet's frame and arrow may leave
// a pixel or two short of in the hint.
int NeededWidth(QWidget* part)
{
    if (const auto* label = qobject_cast<QLabel*>(part))
        return LabelWidth(label);
    auto* combo = qobject_cast<QComboBox*>(part);
    const QSize hint = part->sizeHint();
    if (!combo)
        return hint.width();
    const QFontMetricsF metrics(combo->font());
    qreal widest = 0;
    for (int i = 0; i < combo->count(); ++i) {
        const qreal icon = combo->itemIcon(i).isNull() ? 0 : combo->iconSize().width() + 4;
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)) + icon);
    }
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.rect = QRect(QPoint(0, 0), hint);
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // A pixel more for the anti-aliased edge of the last letter.
    return std::max(hint.width(), int(std::ceil(widest)) + 1 + hint.width() - field.width());
}

// The form's widest while the text fits in it, else what the text needs; never narrower than
// the text needs (a row short of room takes it from its spacers) nor the form's narrowest.
void Fit(QWidget* part)
{
    const int formMin = part->property(kFormMinWidth).toInt();
    const int formMax = part->property(kFormMaxWidth).toInt();
    const int needed = NeededWidth(part);
    const int least = std::max(formMin, needed);
    const int most = std::max(formMax, needed);
    if (part->minimumWidth() != least)
        part->setMinimumWidth(least);
    if (part->maximumWidth() != most)
        part->setMaximumWidth(most);
}

// Fits the parts kept whole where their texts or fonts may have changed. A new text or font
// reaches no event of the part that could size it. A part that is not fixed in size asks its
// parent's layout to lay out again, and the parent hears of that (a layout request); before
// its layout has run, the parent hears of each part once the style has polished it, and as
// it is shown. A part fixed in size asks nothing: its texts change with the language (and the
// protocol, whose names some texts follow), after which every part is fitted again.
class TextRoomKeeper : public QObject {
public:
    static TextRoomKeeper* Instance()
    {
        static QPointer<TextRoomKeeper> keeper;
        if (!keeper) {
            keeper = new TextRoomKeeper(QCoreApplication::instance());
            ZQAppSetting::GetInstance()->AddListener(keeper);
        }
        return keeper;
    }

    void Watch(QWidget* part)
    {
        if (!parts_.contains(part))
            parts_.append(part);
        if (QWidget* parent = part->parentWidget()) {
            parent->removeEventFilter(this);
            parent->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A watched page also gets the events workers post it (a device's outcome), and this
        // reads them before the page's own handler takes their hand-over.
        TakeHandOver();
        switch (event->type()) {
        case QEvent::ChildPolished: {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (Kept(child))
                Fit(static_cast<QWidget*>(child));
            break;
        }
        case QEvent::Show:
        case QEvent::LayoutRequest:
            for (QObject* child : watched->children())
                if (Kept(child))
                    Fit(static_cast<QWidget*>(child));
            break;
        default:
            break;
        }
        return false;
    }

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() != QEvent::Type(EventLanguageChanged) && event->type() != QEvent::Type(EventProtocolChanged))
            return;
        // The pages take their new texts from notices posted with this one: fit after them.
        QMetaObject::invokeMethod(this, &TextRoomKeeper::FitAll, Qt::QueuedConnection);
    }

private:
    using QObject::QObject;

    void FitAll()
    {
        parts_.removeAll(nullptr);
        for (const QPointer<QWidget>& part : parts_)
            if (part->testAttribute(Qt::WA_WState_Polished))
                Fit(part);
    }

    QList<QPointer<QWidget>> parts_;
};

} // namespace

void KeepTextWhole(QWidget* part)
{
    part->setProperty(kFormMinWidth, part->minimumWidth());
    part->setProperty(kFormMaxWidth, part->maximumWidth());
    // A box sizes itself to its widest item whenever its items change.
    if (auto* combo = qobject_cast<QComboBox*>(part))
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    TextRoomKeeper::Instance()->Watch(part);
    // A part the style has polished already (its font known) is fitted now; any other once
    // it is polished.
    if (part->testAttribute(Qt::WA_WState_Polished))
        Fit(part);
}
