/*
 * Rates how far two colours differ in lightness and uses that to choose between near-black and
 * white text for a ground.
 */
#include "widgets/brandcolour.h"

#include <algorithm>
#include <cmath>

namespace {

// Relative luminance (sRGB), as contrast ratios are taken.
double Luminance(const QColor& c)
{
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The lighter colour goes on top, so argument order does not matter; the added 0.05 keeps the
    // divisor above zero for black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString TextColourOn(const QColor& ground)
{
    const QColor dark(0x13, 0x18, 0x1c);
    const QColor light(Qt::white);
    return ContrastRatio(dark, ground) >= ContrastRatio(light, ground) ? dark.name() : light.name();
}
