#pragma once
// The page registry: one row per page of the main window, in stack order. A row says where
// the page stands (stack index, tool-bar button and request, filter routing, refresh after
// a search), what it shows (table kind, status selector, completion event) and how it is
// made. Adding a page is one class and one row.

#include "widgets/toolpage.h"

#include <vector>

class ToolBarFrame;

struct PageRegistryRow {
    PageDescription description;
    // The tool-bar signal that asks for the page; null for a page the main window shows by
    // a way of its own (the search and the login page).
    void (ToolBarFrame::*request)() = nullptr;
    ToolPage* (*make)(const PageDescription& description, QWidget* parent) = nullptr;
};

// Every page, in stack order (row i describes stack index i).
const std::vector<PageRegistryRow>& PageRegistry();
const PageDescription& DescribePage(MainPage page);
