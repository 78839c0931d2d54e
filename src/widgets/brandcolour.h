#pragma once
// The brand tables' colours as Qt colours, and brand text colours on widgets.

#include "core/brandprofile.h"

#include <QColor>
#include <QPalette>
#include <QVariant>
#include <QWidget>

inline QColor ToQColor(const BrandColour& c) { return c.IsValid() ? QColor(c.r, c.g, c.b) : QColor(); }

// The colour as a style-sheet value, "rgb(r,g,b)".
inline QString StyleColour(const BrandColour& c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b);
}

// The contrast ratio of two colours by their relative luminance: 1 for equal colours, 21
// for black on white.
double ContrastRatio(const QColor& a, const QColor& b);
// What normal text asks of its ground (WCAG 2, level AA).
constexpr double kReadableContrast = 4.5;

// The text colour, as a style-sheet value, that reads on a ground a brand gives a surface of
// its own (a dialog, a button): the look's near-black or white, whichever parts more from it.
QString TextColourOn(const QColor& ground);

// Gives a widget the brand's text colour: as its window-text colour in every colour group,
// and in a style sheet of its own, so that the program's style sheet (whose label rules
// would otherwise replace the palette when the widget is polished) shows it too. An invalid
// colour changes nothing.
inline void SetBrandTextColour(QWidget* widget, const BrandColour& colour)
{
    if (!widget || !colour.IsValid())
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, ToQColor(colour));
    widget->setPalette(palette);
    widget->setStyleSheet(QStringLiteral("color:%1;").arg(StyleColour(colour)));
    // The colour is the brand's, not the look's (the look's checks hold it to what the
    // brands' colours meet).
    widget->setProperty("brandTextColour", true);
}
