#pragma once
// The brand tables' colours as Qt colours, and brand text colours on widgets.

#include "core/brandprofile.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

inline QColor ToQColor(const BrandColour& c) { return c.IsValid() ? QColor(c.r, c.g, c.b) : QColor(); }

// The colour as a style-sheet value, "rgb(r,g,b)".
inline QString StyleColour(const BrandColour& c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b);
}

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
}
