#pragma once
// The brand tables of the main window, tool bar, title bar and dialogs. Like the settings'
// brand tables they are data: rows keyed by company id and one fallback row for every
// company without a row of its own.

#include "core/pageid.h"

#include <QString>

#include <utility>
#include <vector>

// The page buttons a company shows (each named by its page; core/pageid.h), in flow order. `hiddenInFlow` stand in the flow but
// stay hidden.
struct ToolBarButtonSet {
    std::vector<MainPage> flow;
    std::vector<MainPage> hiddenInFlow;
};
const ToolBarButtonSet& ToolBarButtonsFor(int companyId);

// A button width range; a fixed width has min == max. `max` kNoMaxWidth leaves it open.
struct WidthRange {
    int min = 0;
    int max = 0;
    bool operator==(const WidthRange& o) const { return min == o.min && max == o.max; }
};
constexpr int kNoMaxWidth = 16777215;
constexpr int kPageButtonHeight = 38;

// Width of a page button (or of the hover button) for a company and language position;
// false when the company gives that button no width.
bool PageButtonWidth(int companyId, int languagePos, MainPage button, WidthRange* width);

// The filter box's items: (text id, item data).
using FilterItems = std::vector<std::pair<int, int>>;
FilterItems FilterItemsFor(int companyId, int protocolIndex, bool streamPage);

// The filter type handed to a page: t (filter box index + 1) remapped by the checked
// button and the company.
int RemapFilterType(MainPage checked, int companyId, int t);

// Page-button visibility on a protocol change of the search page: `follow` buttons are
// shown with the normal view and hidden with the ONVIF view, `hidden` ones are hidden.
struct ProtocolButtonRule {
    std::vector<MainPage> follow;
    std::vector<MainPage> hidden;
};
const ProtocolButtonRule& ProtocolButtonsFor(int companyId);

// The style sheet of a dialog's title bar.
QString DialogTitleStyleFor(int companyId);

// The About window's text. The texts are 0, 2, 3 and 296 of the language table; `version`
// comes from the settings file.
struct AboutTexts {
    QString t0, t2, t3, t296, version;
};
QString AboutTextFor(int companyId, const AboutTexts& texts);
// Title text id and border style sheet of the About window.
int AboutTitleTextIdFor(int companyId);
QString AboutBorderStyleFor(int companyId);

// Minimum width of a dialog's title label; 0 for none.
int DialogTitleMinWidthFor(int companyId);
