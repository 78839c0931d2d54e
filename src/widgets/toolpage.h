#pragma once
// What the main window knows of its pages: their places in the stack, the registry's
// description of each, and the small interface every page of the stack implements.

#include "core/shelltables.h"

#include <QString>

class DeviceInfo;
class QWidget;
class ToolBarFrame;

// The stack index of each page.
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

// One row of the page registry (src/app/pageregistry.cpp), handed to the page it makes.
struct PageDescription {
    MainPage page = PageSearch;
    // The page's object name (its class name once the page is built).
    const char* name = "";
    // The tool-bar button that shows it.
    PageButton button = PageButton::Search;
    // TableKind of its device table, or -1 when it has none.
    int tableKind = -1;
    // The device status its table shows (StatusSelector).
    int statusSelector = 0;
    // The event a run of the page posts to the page when its last device has reported;
    // 0 when the page runs nothing.
    int completionEvent = 0;
    // Rank in the order in which the tool bar's filter finds its page (the first checked
    // button in this order); -1: the filter never goes to the page.
    int filterRoute = -1;
    // The page reloads its table whenever the LAN search publishes a new device list.
    bool refreshedBySearch = false;
    // The tool bar's filter box lists the stream page's fields while the page is shown.
    bool streamFilter = false;
};

// Sliders with this property set to true jump to the clicked position (the main window
// watches every mouse press of the application).
constexpr const char* kClickToPositionProperty = "clickToPosition";

// Every page of the main window's stack.
class ToolPage {
public:
    virtual ~ToolPage() = default;

    virtual QWidget* Widget() = 0;
    // The tool bar the page switches off and on around its runs.
    virtual void SetToolBar(ToolBarFrame* toolBar) = 0;
    // The tool bar's filter: the column (filter box index + 1, remapped by the tool bar
    // for the brand) and the text.
    virtual void SetFilterKeyColumn(int column) = 0;
    virtual void SetFilterText(const QString& text) = 0;
    // Reloads the page's table from the LAN device list (after a search published it).
    virtual void RefreshDeviceList() {}
    // The main window's current page changed (to any page).
    virtual void StackChanged() {}
    // The page was brought to front by its tool-bar button.
    virtual void PageShown() {}
    // A device chosen on the search page, with the login typed there, is handed to the page.
    virtual void OpenDevice(DeviceInfo* device, const QString& user, const QString& password) {}
};
