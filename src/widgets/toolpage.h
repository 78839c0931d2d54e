#pragma once
// What the main window knows of its pages: the registry's description of each (its id is
// core/pageid.h's MainPage) and the small interface every page of the stack implements.

#include "core/shelltables.h"

#include <QString>

#include <functional>
#include <vector>

class DeviceInfo;
class QWidget;
class ToolBarFrame;

// The face of a page's tool-bar button: its text and tool tip (language text numbers), the
// ones of the brands with their own button texts (-1: the same), and whether the brands
// with bold page buttons bold it.
struct PageButtonFace {
    int text = -1;
    int toolTip = -1;
    int ownText = -1;
    int ownToolTip = -1;
    bool bold = false;
};

// What the tool bar's filter box lists while the page is in front.
enum class PageFilterItems {
    Kept,   // the box stays as it is (a page the filter never goes to)
    Plain,  // the device fields of the brand and protocol
    Stream, // the stream page's fields
};

// One row of the page registry (src/app/pageregistry.cpp), handed to the page it makes and
// to the tool bar, which builds its page buttons from the rows.
struct PageDescription {
    // The page's id: its stack index and the id of its tool-bar button.
    MainPage page = PageSearch;
    // The page's object name (its class name once the page is built).
    const char* name = "";
    PageButtonFace button;
    // TableKind of its device table, or -1 when it has none.
    int tableKind = -1;
    // The device status its table's status column shows (StatusSelector).
    int statusSelector = 0;
    // The event a run of the page posts to the page when its last device has reported;
    // 0 when the page runs nothing.
    int completionEvent = 0;
    // Rank in the order in which the tool bar's filter finds its page (the first checked
    // button in this order); -1: the filter never goes to the page.
    int filterRoute = -1;
    PageFilterItems filterItems = PageFilterItems::Plain;
    // The page reloads its table whenever the LAN search publishes a new device list.
    bool refreshedBySearch = false;
    // The tool bar shows the protocol box (for the brands that have one) while the page is
    // in front, and the page follows the box.
    bool protocolBox = false;
    // A device chosen on another page (the search's double click) opens on this page.
    bool opensDevices = false;
    // The page's place among the hover button's three choices (0 to 2); -1: not offered
    // there.
    int hoverChoice = -1;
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
    // The page was asked for, by its button or by another page (the device-info page asks
    // the search page for a new search); it may not be in front.
    virtual void PageRequested() {}
    // The tool bar's protocol box chose a protocol view (0 normal, 1 ONVIF); told to the
    // pages whose row follows the box.
    virtual void SetProtocolView(int view) {}
    // The pages that reload their tables when this page publishes a new device list.
    virtual void SetReloadedPages(const std::vector<ToolPage*>& pages) {}
    // Where this page hands a device the user opens on it (with the login typed there).
    using DeviceOpener = std::function<void(DeviceInfo* device, const QString& user, const QString& password)>;
    virtual void SetDeviceOpener(DeviceOpener open) {}
    // A device chosen on the search page, with the login typed there, is handed to the page.
    virtual void OpenDevice(DeviceInfo* device, const QString& user, const QString& password) {}
};
