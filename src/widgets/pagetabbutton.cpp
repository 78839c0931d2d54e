#include "widgets/pagetabbutton.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

PageTabButton::PageTabButton(QWidget* parent) : QPushButton(parent) {}

namespace {
const QChar kEllipsis(0x2026);
} // namespace

void PageTabButton::SetFullText(const QString& text, const QString& toolTip)
{
    fullText_ = text;
    toolTip_ = toolTip;
    QPushButton::setText(text);
    setToolTip(toolTip);
    UpdateWidthBounds();
    updateGeometry();
    Fit();
}

void PageTabButton::SetWidthRange(int least, int most)
{
    rangeLeast_ = qMax(least, 0);
    rangeMost_ = qMax(most, rangeLeast_);
    UpdateWidthBounds();
    updateGeometry();
}

QSize PageTabButton::SizeFor(const QString& text) const
{
    // As QPushButton measures its own text.
    ensurePolished();
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = text;
    const QSize size = fontMetrics().size(Qt::TextShowMnemonic, text);
    option.rect.setSize(size);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, size, this).expandedTo(QApplication::globalStrut());
}

QSize PageTabButton::WholeTextSize() const
{
    // Always the whole text: the shown text may be a shortened one.
    return SizeFor(fullText_.isEmpty() ? QStringLiteral("XXXX") : fullText_);
}

int PageTabButton::FullWidth() const
{
    const int whole = WholeTextSize().width();
    return HasWidthRange() ? qMax(whole, rangeLeast_) : whole;
}

QSize PageTabButton::sizeHint() const
{
    QSize size = WholeTextSize();
    if (HasWidthRange())
        size.setWidth(qBound(rangeLeast_, size.width(), rangeMost_));
    return size;
}

QSize PageTabButton::minimumSizeHint() const
{
    return sizeHint();
}

void PageTabButton::UpdateWidthBounds()
{
    if (!HasWidthRange() || updatingBounds_)
        return;
    // Setting the bounds posts layout requests and may resize the button, which fits the
    // text again; it does not come back here.
    updatingBounds_ = true;
    const int most = FullWidth();
    const int least = qMin(SizeFor(QString(kEllipsis)).width(), most);
    if (maximumWidth() != most || minimumWidth() != least) {
        setMinimumWidth(least);
        setMaximumWidth(most);
    }
    updatingBounds_ = false;
}

int PageTabButton::TextRoom(int buttonWidth) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = QRect(0, 0, buttonWidth, height());
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
}

void PageTabButton::Fit()
{
    QString shown = fullText_;
    // Until a layout has given the button its width, the width is only Qt's default.
    if (testAttribute(Qt::WA_Resized)) {
        const QFontMetrics metrics = fontMetrics();
        const int room = TextRoom(width());
        const auto widthOf = [&](const QString& text) { return metrics.size(Qt::TextShowMnemonic, text).width(); };
        // elidedText works in fractions of a pixel and may keep a text that is a fraction
        // too wide for the whole pixels the button draws in: ask again for less room then.
        for (int asked = room; widthOf(shown) > room && asked >= 0; --asked)
            shown = metrics.elidedText(fullText_, Qt::ElideRight, asked, Qt::TextShowMnemonic);
    }
    if (shown != text())
        QPushButton::setText(shown);
    QString tip = toolTip_;
    if (shown != fullText_)
        tip = toolTip_.isEmpty() || toolTip_ == fullText_ ? fullText_ : fullText_ + QLatin1Char('\n') + toolTip_;
    if (tip != toolTip())
        setToolTip(tip);
}

bool PageTabButton::event(QEvent* event)
{
    const bool handled = QPushButton::event(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::Polish:
        // The style sheet sets the font while polishing: the text needs another width.
        UpdateWidthBounds();
        updateGeometry();
        Fit();
        break;
    default:
        break;
    }
    return handled;
}

void PageTabButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    Fit();
}
