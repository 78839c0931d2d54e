#pragma once
// The parts the batch pages' forms are made of, as their generated forms lay them out: a
// caption label of 20 to 120 x 25 pixels, an edit of 80 x 25, a button of at least 72 x 25,
// each added to the bottom row's layout under its object name.

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace formparts {

inline QLabel* Label(QWidget* parent, QBoxLayout* row, const char* name, const QString& placeholder)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setMinimumSize(20, 25);
    l->setMaximumSize(120, 25);
    l->setText(placeholder);
    row->addWidget(l);
    return l;
}

// An edit of the page's kind (QLineEdit or a subclass built with the extra arguments).
template <class Edit = QLineEdit, class... Args>
Edit* AddEdit(QWidget* parent, QBoxLayout* row, const char* name, bool password, Args... args)
{
    auto* e = new Edit(parent, args...);
    e->setObjectName(QLatin1String(name));
    e->setFixedSize(80, 25);
    if (password)
        e->setEchoMode(QLineEdit::Password);
    row->addWidget(e);
    return e;
}

inline QPushButton* Button(QWidget* parent, QBoxLayout* row, const char* name, const QString& placeholder)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(72, 25);
    b->setText(placeholder);
    row->addWidget(b);
    return b;
}

} // namespace formparts
