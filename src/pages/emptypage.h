#pragma once
// A page of the stack that is not built yet: an empty frame named after the page.

#include "widgets/toolpage.h"

#include <QFrame>

class EmptyPage : public QFrame, public ToolPage {
    Q_OBJECT
public:
    EmptyPage(const PageDescription& description, QWidget* parent);

    QWidget* Widget() override { return this; }
    void SetToolBar(ToolBarFrame*) override {}
    void SetFilterKeyColumn(int) override {}
    void SetFilterText(const QString&) override {}
};
