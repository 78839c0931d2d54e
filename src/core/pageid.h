#pragma once
// The one number of a page of the main window: its place in the window's stack, the id of
// its tool-bar button and the key of the brand tables that differ by page. The page
// registry (src/app/pageregistry.cpp) gives each id its row; nothing else lists the pages.

// The stack index of each page, in stack order.
enum MainPage {
    PageSearch = 0,
    PageUpgrade = 1,
    PageLogin = 2,
    PageDeviceInfo = 3,
    PageImportExport = 4,
    PageExportExcel = 5,
    PageExtranetSearch = 6,
    PageChangePassword = 7,
    PageStreamConfig = 8,
    PageOSDConfig = 9,
    PageRecoveryDevice = 10,
    PageInitialDevice = 11,
    PageRebootDevice = 12,
    PageChangeDevice = 13,
    PageDeveloper = 14,
    PageAutoUpgrade = 15,
    PageCount = 16,
};

// The tool bar's buttons are named by the page they show; the hover button, which offers
// three pages in a pop-up where some brands show no buttons of their own, comes after them.
constexpr MainPage kHoverButton = PageCount;
constexpr int kToolBarButtonCount = PageCount + 1;
