#pragma once
// The brand tables' colours as Qt colours.

#include "core/brandprofile.h"

#include <QColor>

inline QColor ToQColor(const BrandColour& c) { return c.IsValid() ? QColor(c.r, c.g, c.b) : QColor(); }

// The colour as a style-sheet value, "rgb(r,g,b)".
inline QString StyleColour(const BrandColour& c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b);
}
