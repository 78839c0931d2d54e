#pragma once
// What the password, activation, reset and developer pages set up alike from their brand
// profile: the table's column widths and hidden columns, label colours and the object
// names the style sheet knows.

#include "core/brandprofile.h"
#include "widgets/brandcolour.h"

#include <QTableView>
#include <QWidget>

#include <initializer_list>
#include <vector>

namespace maintenancelook {

// Widths in the order given (a later entry for a column wins), then the hidden columns.
inline void ApplyColumns(QTableView* view, const ColumnWidths& widths, const std::vector<int>& hidden)
{
    for (const ColumnWidth& w : widths)
        view->setColumnWidth(w.column, w.width);
    for (int column : hidden)
        view->setColumnHidden(column, true);
}

// The brand's text colour on labels, which the program's style sheet cannot override; an
// invalid colour leaves them as the style draws them.
inline void ColourLabels(std::initializer_list<QWidget*> labels, const BrandColour& colour)
{
    for (QWidget* label : labels)
        SetBrandTextColour(label, colour);
}

// An object name the style sheet styles; an empty name changes nothing.
inline void NameForStyle(std::initializer_list<QWidget*> widgets, const QString& name)
{
    if (name.isEmpty())
        return;
    for (QWidget* w : widgets)
        w->setObjectName(name);
}

} // namespace maintenancelook
