#pragma once
// Whether the texts of a window are shown whole, measured on the window as it is laid out:
// for every shown widget with a text (labels, buttons, check and radio boxes, every item of
// a combo box, group box titles, header sections), the room its style gives the text is
// taken against the width the text needs in the widget's font, and against what of the
// widget its parents and siblings leave to be seen (a button stacked over a text hides it,
// as a dialog's close button would its title). Disabled widgets count: a person reads a
// disabled caption as well.
//
// A text shortened on purpose ends with an ellipsis and carries its whole text in its tool
// tip (the tool bar's page buttons, a status line that does not fit); such a text is whole
// when the shortened one fits and the tool tip holds the rest.

#include <QString>
#include <QStringList>

class QWidget;

namespace testenv {

// Room a push button's text keeps from each of the button's edges, so that a text never
// runs from edge to edge.
constexpr int kButtonEdgeRoom = 4;

// The texts of the window (a shown top-level widget) that are not shown whole, one line
// each: where, the text, the width it needs and the room it has.
QStringList CutTexts(QWidget* window);

} // namespace testenv
