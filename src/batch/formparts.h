#pragma once
// The parts the pages' forms are made of, as their generated forms lay them out. A part is
// made as a child of its row's widget, named, added to the row's layout (a row without one
// leaves the placing to the page: a grid, a form layout) and then shaped. The shapes'
// defaults are the common ones: a caption label of 20 to 120 x 25 pixels, an edit of 80 x 25,
// a button of at least 72 x 25. What a page's form has beyond them it sets on the part. A
// bounded caption and a button keep their texts whole (widgets/textroom.h): where a
// language's text needs more than the form's width, the part takes what the text needs. A
// width the page sets on a part later is kept whole again (KeepTextWhole).

#include "table/checkboxtableview.h"
#include "widgets/textroom.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <tuple>

namespace formparts {

// The height of the parts of a form row.
constexpr int kPartHeight = 25;
// A caption right-aligned to the part it names.
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

// Where parts go: the widget that owns them and, when there is one, the layout they join in
// the order they are made.
struct Row {
    QWidget* parent = nullptr;
    QBoxLayout* layout = nullptr;
};

// A part of kind W, made with the extra constructor arguments after its parent, named and
// added to the row.
template <class W, class... Args>
W* Part(const Row& row, const char* name, Args... args)
{
    auto* w = new W(row.parent, args...);
    w->setObjectName(QLatin1String(name));
    if (row.layout)
        row.layout->addWidget(w);
    return w;
}

// A part kPartHeight high and minWidth to maxWidth wide.
inline void Bound(QWidget* w, int minWidth, int maxWidth)
{
    w->setMinimumSize(minWidth, kPartHeight);
    w->setMaximumSize(maxWidth, kPartHeight);
}

// How wide a caption label may be, and how its text sits. A width below 0 leaves the label
// unbounded (both widths and the height); no alignment keeps the label's own.
struct Caption {
    int minWidth = 20;
    int maxWidth = 120;
    Qt::Alignment alignment = {};
};
constexpr Caption kUnbounded{-1, -1};
constexpr Caption kRightCaption{20, 120, kRight};

// A caption label showing the placeholder (when given) until the page's texts are set.
inline QLabel* Label(const Row& row, const char* name, const char* placeholder = nullptr,
                     const Caption& shape = Caption())
{
    auto* l = Part<QLabel>(row, name);
    if (shape.minWidth >= 0)
        Bound(l, shape.minWidth, shape.maxWidth);
    if (shape.alignment)
        l->setAlignment(shape.alignment);
    if (placeholder)
        l->setText(QLatin1String(placeholder));
    if (shape.minWidth >= 0)
        KeepTextWhole(l);
    return l;
}

// An edit of the page's kind (QLineEdit or a subclass made with the extra arguments),
// `width` x kPartHeight; a width below 0 leaves it unbounded.
template <class Edit = QLineEdit, class... Args>
Edit* TextEdit(const Row& row, const char* name, int width = 80, Args... args)
{
    auto* e = Part<Edit>(row, name, args...);
    if (width >= 0)
        e->setFixedSize(width, kPartHeight);
    return e;
}

// The same edit hiding what is typed.
template <class Edit = QLineEdit, class... Args>
Edit* PasswordEdit(const Row& row, const char* name, int width = 80, Args... args)
{
    auto* e = TextEdit<Edit>(row, name, width, args...);
    e->setEchoMode(QLineEdit::Password);
    return e;
}

// A button at least minWidth x kPartHeight (a width below 0: unbounded), showing the
// placeholder (when given) until the page's texts are set; its text is kept whole.
inline QPushButton* Button(const Row& row, const char* name, const char* placeholder = nullptr, int minWidth = 72)
{
    auto* b = Part<QPushButton>(row, name);
    if (minWidth >= 0)
        b->setMinimumSize(minWidth, kPartHeight);
    if (placeholder)
        b->setText(QLatin1String(placeholder));
    KeepTextWhole(b);
    return b;
}

// A sunken line across the form (Qt::Horizontal) or down it.
inline QFrame* Line(const Row& row, const char* name, Qt::Orientation orientation = Qt::Horizontal)
{
    auto* line = Part<QFrame>(row, name);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The frame of most batch pages: a column holding the device table over a bottom frame whose
// row holds the page's parts. The column has no margins unless `columnMargins`; they come
// back in the order the generated forms keep them (column, table, bottom frame, row).
inline std::tuple<QVBoxLayout*, CheckBoxTableView*, QFrame*, QHBoxLayout*>
TableOverRow(QFrame* page, const char* bottomName, bool columnMargins = false)
{
    auto* column = new QVBoxLayout(page);
    column->setObjectName(QStringLiteral("verticalLayout"));
    if (!columnMargins)
        column->setContentsMargins(0, 0, 0, 0);
    auto* table = Part<CheckBoxTableView>({page, column}, "m_pDeviceTableView");
    auto* bottom = Part<QFrame>({page, column}, bottomName);
    auto* row = new QHBoxLayout(bottom);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    return {column, table, bottom, row};
}

} // namespace formparts
