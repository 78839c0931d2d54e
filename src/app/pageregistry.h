#pragma once
// The page registry: one row per page of the main window, in stack order. A row says where
// the page stands (id, tool-bar button, filter routing, protocol box, refresh after a
// search), what it shows (table kind, status column, completion event) and how it is made.
// The main window's stack and the tool bar's page buttons are built from the rows. Adding a
// page is one class and one row. A page is made with the profile of the running brand, which
// it reads instead of the settings.

#include "widgets/toolpage.h"

#include <vector>

struct BrandProfile;

struct PageRegistryRow {
    PageDescription description;
    ToolPage* (*make)(const PageDescription& description, const BrandProfile& brand, QWidget* parent) = nullptr;
};

// Every page, in stack order (row i describes stack index i).
const std::vector<PageRegistryRow>& PageRegistry();
const PageDescription& DescribePage(MainPage page);
// The rows' descriptions in stack order, as the tool bar takes them.
std::vector<PageDescription> PageDescriptions();
