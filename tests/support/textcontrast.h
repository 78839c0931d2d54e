#pragma once
// How readable the texts of a window are, measured on the window as it is drawn: for every
// shown, enabled widget with a text (labels, buttons, check and radio boxes, line edits,
// combo boxes, group box titles, item views' cells and header sections), the text's area is
// found with the widget's style, the window is rendered, and the contrast ratio of WCAG 2
// is taken between the area's ground (its most frequent colour) and its ink (the colour
// the strokes of the text reach, away from the few pixels of an edge or a stray dot).
//
// Measured on pixels rather than read from style sheets or palettes: the ground a text is
// drawn on often comes from an ancestor (a transparent label on its dialog's frame) or from
// the palette where no style sheet rule reaches (a file dialog's list), and the ink from a
// rule, a palette, a brand colour or a delegate; the pixels are what a person sees, whatever
// set them.
//
// What the strokes reach depends on the font: a light face (the "1" of one) covers few
// pixels whole, and its anti-aliased edges fall short of the ink. So where the pixels show
// the colour the text is asked in (its nominal ink: the widget's palette, where a style
// sheet's colour rule lands, or the colour its model names), that colour is held to the
// floor, whatever the font; where they show another colour (a sub-control's rule, a
// delegate's choice), what the strokes reach is held to the floor.

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace testenv {

// WCAG 2's contrast ratio of two colours by their relative luminance: 1 for equal colours,
// 21 for black on white.
double ContrastRatio(const QColor& a, const QColor& b);

// The ratio WCAG 2 asks of normal text (level AA).
constexpr double kTextContrast = 4.5;
// What the brands' own text colours are held to (some brand colours, orange links among
// them, stay below the 3:1 asked of large text, at about 2.5 on light rows).
constexpr double kBrandColourContrast = 2.4;
struct TextSample {
    QString where; // the widget's class and object names, from the window down
    QString text;
    QColor ink; // what the strokes reach
    QColor ground;
    double ratio = 1; // of ink on ground
    QColor strongest; // the ink of the pixels a stroke covers most
    QColor nominal; // the colour the text is asked in (invalid: not known)
    double nominalRatio = 0; // of nominal on ground
    // The pixels show the nominal ink: the strongest ink lies on the way from the ground to it.
    bool showsNominal = false;
    // The text is in a colour the brand prescribes (a widget given the brand's colour, a cell
    // whose model names its colour): held to kBrandColourContrast.
    bool brandColour = false;
};

// What a label's text says, without its markup where it is rich text.
QString PlainText(const QString& text);

// Where a widget stands in its window: the class and object names from the window down.
QString WidgetPath(const QWidget* widget, const QWidget* window);

// Every text of the window (a shown top-level widget) as drawn now.
std::vector<TextSample> MeasureTexts(QWidget* window);

// Whether the pixels of a measured text show its nominal ink: the strongest ink lies on the
// way from the ground to the nominal ink, three fifths of it or more in every channel
// alike, as a stroke of that ink draws it over a pixel it covers partly or whole (else the
// text is drawn in another colour, one a sub-control's rule or a delegate chose, and only
// the pixels tell it).
bool ShowsNominal(const TextSample& sample);

// Why a text cannot be read (empty when it can): its nominal ink below its floor
// (kTextContrast, or kBrandColourContrast for a brand's colour) where its pixels show that
// ink, else its strokes below the floor.
QString Unreadable(const TextSample& sample);

// Why the font drawn is not the one the tests chose (empty when it is): TQ_TEST_SANS, set
// beside the tests' fontconfig file (cmake/TqTestFonts.cmake), names the family that Arial,
// the programs' font, must be drawn in.
QString TestFontMissing();

// The texts of the window that cannot be read, one line each: where, the text, the colours
// and the ratio.
QStringList UnreadableTexts(QWidget* window);

} // namespace testenv
