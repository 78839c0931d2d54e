#pragma once
// A page that only counts how often it is told to reload its device list: the search page's
// publishing reloads every page it is given, so a suite or a benchmark waits for a search's
// end by this count.

#include "widgets/toolpage.h"

#include <QWidget>

namespace testenv {

struct ReloadCounter : QWidget, ToolPage {
    int count = 0;
    QWidget* Widget() override { return this; }
    void SetToolBar(ToolBarFrame*) override {}
    void SetFilterKeyColumn(int) override {}
    void SetFilterText(const QString&) override {}
    void RefreshDeviceList() override { ++count; }
};

} // namespace testenv
