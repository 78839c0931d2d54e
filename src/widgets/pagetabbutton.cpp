#include "widgets/pagetabbutton.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

PageTabButton::PageTabButton(QWidget* parent) : QPushButton(parent) {}

void PageTabButton::SetFullText(const QString& text, const QString& toolTip)
{
    fullText_ = text;
    toolTip_ = toolTip;
    QPushButton::setText(text);
    setToolTip(toolTip);
    updateGeometry();
    Fit();
}

QSize PageTabButton::sizeHint() const
{
    // As QPushButton measures its own text, but always the whole text: the shown text may
    // be a shortened one.
    ensurePolished();
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = fullText_;
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, fullText_.isEmpty() ? QStringLiteral("XXXX") : fullText_);
    option.rect.setSize(text);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this).expandedTo(QApplication::globalStrut());
}

QSize PageTabButton::minimumSizeHint() const
{
    return sizeHint();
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
