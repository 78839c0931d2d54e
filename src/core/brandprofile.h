#pragma once
// The brand profile: every way in which the brands differ, as named flags and values
// grouped by area. One profile per company id, built once from the data tables of
// brandprofile.cpp (beside the other brand tables); code asks the profile what to do and
// never compares a company id with a number.
//
// Adding a difference: add a field to its area here (with its default, the value of every
// brand that does not differ), fill it in the area's builder in brandprofile.cpp from a
// table of its own, and add the column to the area's fixture in tests/data.

#include "core/brandtables.h"
#include "core/shelltables.h"
#include "core/textids.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

// A colour of the brand tables (the core layer has no QColor); an invalid colour leaves
// the style's colour in place.
struct BrandColour {
    int r = -1;
    int g = 0;
    int b = 0;
    constexpr bool IsValid() const { return r >= 0; }
    bool operator==(const BrandColour& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const BrandColour& o) const { return !(*this == o); }
};
constexpr BrandColour Rgb(int r, int g, int b) { return BrandColour{r, g, b}; }

// How a page maps a filter type to the column it filters: first the single moves, then
// every column from `shiftFrom` on moves one to the right.
struct FilterColumnMap {
    std::vector<std::pair<int, int>> moves; // (column, new column)
    int shiftFrom = -1;                     // -1: no shift
    int Apply(int column) const;
    bool operator==(const FilterColumnMap& o) const { return moves == o.moves && shiftFrom == o.shiftFrom; }
};

// The ground a brand's colours are drawn for: light or dark surfaces, or (pages only)
// whatever the program's own look has.
enum class BrandGround { Program, Light, Dark };

// A column width a page sets on its table; later entries win.
struct ColumnWidth {
    int column = 0;
    int width = 0;
    bool operator==(const ColumnWidth& o) const { return column == o.column && width == o.width; }
};
using ColumnWidths = std::vector<ColumnWidth>;

struct BrandProfile {
    // ---- Settings file and start-up ------------------------------------------------------
    struct Settings {
        ProtocolProfile protocols;
        LanguageSet languages;
        // A saved protocol also sets the position of the title bar's search menu.
        bool searchMenuFollowsProtocol = false;
        // The default password is kept enciphered in "config.xml" and set in a settings window.
        bool passwordInSettingsFile = false;
        // The LAN search can refresh itself on a timer (the tool bar's auto-refresh box).
        bool autoRefreshSearch = false;
    } settings;

    // ---- Look ------------------------------------------------------------------------------
    // The program's style sheet draws these grounds under the brand's colours (text on
    // tables, labels and messages), so that each brand is readable in either program.
    struct Look {
        BrandGround tables = BrandGround::Light; // the device tables (never Program)
        BrandGround pages = BrandGround::Program; // pages and dialogs, under labels and messages
    } look;

    // ---- Application font ------------------------------------------------------------------
    struct Font {
        bool openSans = false; // Open Sans from the resources instead of Arial
    } font;

    // ---- Main window -----------------------------------------------------------------------
    struct Window {
        QString title;            // title of the main window
        int titleBarHeight = 50;  // the main title bar's fixed height
        // The window is toggled once while it is built, so its first show (which toggles
        // again) leaves it at its normal size instead of maximised.
        bool startsAtNormalSize = false;
        // A double click on the title area also tells the title bar (restore/max buttons).
        bool titleDoubleClickToTitleBar = false;
        // Opening a device from the search table selects the hover button's first choice
        // instead of the Config button.
        bool deviceOpensHoverChoice = false;
    } window;

    // ---- Title bar -------------------------------------------------------------------------
    struct TitleBar {
        // Language and search buttons on the bar itself (no main menu); the About button
        // opens the About window directly.
        bool languageAndSearchButtons = false;
        bool upperLogo = false;        // a second logo row above the bar
        bool secondLogo = false;       // a second logo in the bar
        bool menuRestoreButtons = false; // restore and maximise buttons beside the main menu
        bool languageMenu = true;      // the main menu offers the languages
        bool searchMenu = false;       // the search-protocol menu
        bool settingsEntry = false;    // the main menu's settings window (default password)
        // The protocol entry shows only while a page other than the search page is current.
        bool protocolEntryOffSearchPage = false;
        bool subLogoForFirstLanguage = false; // the first language shows the second logo
        // Row layout: stretch after the logo, a wide stretch, the second logo centred
        // between stretches, and the stretch before the buttons.
        bool stretchAfterLogo = true;
        bool wideStretch = false;
        bool centredSecondLogo = false;
        bool stretchBeforeButtons = true;
        // Japanese (the third language of the button brands) is shown in the Meiryo font.
        bool thirdLanguageMeiryo = false;
    } titleBar;

    // ---- Tool bar --------------------------------------------------------------------------
    struct ToolBar {
        bool protocolBox = false;            // protocol box beside the filter on the search page
        bool protocolBoxSizedByLanguage = false;
        bool buttonSizesFollowLanguage = false; // button widths set again on every retranslation
        bool ownPageButtonTexts = false;     // the brand's own texts on four page buttons
        bool boldPageButtons = false;        // Search, Upgrade, Config, RecoveryDevice, ChangeDevice bold
        BrandColour filterLabelColour;
        // Object names of the filter widgets for the style sheet; empty: none.
        QString filterLabelName;
        QString filterEditName;
        QString filterComboName;
    } toolBar;

    // ---- Dialogs and message boxes ---------------------------------------------------------
    struct Dialogs {
        QString titleStyle;          // style sheet of a dialog's title bar
        int titleMinWidth = 0;       // minimum width of a dialog's title label; 0 none
        int aboutTitleTextId = TextId::About;
        QString aboutBorderStyle;
        bool messageTextLeft = false;   // message text left-aligned (else centred)
        int messageIconSpacing = 0;     // space between the icon and the text
        BrandColour messageTextColour;
        bool messageLinks = false;      // links in the text open in the browser
        bool messageButtonNamed = false; // "MessageButton" object name on OK and Cancel
        bool messageButtonWhiteText = false;
    } dialogs;

    // ---- Device tables ---------------------------------------------------------------------
    struct Table {
        BrandColour ipColumnColour;     // the IP column (a link to the web page)
        BrandColour otherColumnsColour;
        BrandColour hoverRowColour;
        bool boldIpColumn = false;
        bool stretchLastColumn = true;
        bool copyEditor = false;        // search-table cells open a read-only editor to copy from
        bool httpsColumn = false;       // the search table's https check column
        bool styledHeaderBox = false;   // header select-all box drawn with the style sheet's box
        // Cell texts.
        bool mediaPortZeroNotAvailable = false; // media port 0 shows "N/A"
        bool paddedAddresses = false;   // mask and gateway padded to three digits
        bool unpaddedAddresses = false; // IP, mask and gateway without leading zeros
        bool singleChannelShowsMaker = false; // one-channel devices show their maker as name
        bool activatedWords = false;    // activated shows "Yes" / "No"
        // The import/export table takes devices of one name at a time.
        bool oneNameImportExport = false;
        // The push-upgrade table's status column shows the overall status.
        bool pushUpgradeOverallStatus = false;
        // The filter column of the common pages.
        FilterColumnMap filterColumns;
    } table;

    // ---- Batch pages -----------------------------------------------------------------------
    struct Pages {
        // A protocol change reloads the tables, keeping the devices of the protocol's searches.
        bool reloadBySearchSource = false;
        FilterColumnMap exportExcelFilter;  // workbook page, before its own check
        FilterColumnMap extranetFilter;     // IP-range page, before the common map
        bool httpsLinks = false;            // the IP link of the IP-range page opens https on 443
        // Reboot page.
        ColumnWidths rebootColumnWidths;
        std::vector<int> rebootHiddenColumns;
        BrandColour rebootLabelColour;
        QString rebootEditName;             // object name of the user and password edits
        // Factory-reset page: the device-type box.
        bool resetTypeBox = false;
        // Manual upgrade page.
        ColumnWidths upgradeColumnWidths;
        std::vector<int> upgradeHiddenColumns;
        bool upgradeVersionTools = false;   // the version query and match tools and their columns
        bool upgradeDefaultButton = false;  // the restore-defaults button
        // A protocol change reloads the table, keeping the devices of the protocol's searches.
        bool upgradeReloadBySearchSource = false;
        BrandColour upgradeLabelColour;
        QString upgradeEditName;            // object name of the path, user and password edits
        // Push-upgrade page.
        ColumnWidths autoUpgradeColumnWidths;
    } pages;

    // ---- Devices, sessions and protocols ---------------------------------------------------
    struct Device {
        // Operation tasks, activation and the session always use the device's HTTP
        // interface (else only under protocol 0).
        bool httpTasks = false;
        // On the search page, sessions follow the device's search source and the records of
        // the multi-device search are kept whole.
        bool sessionBySearchSource = false;
        bool accountRules = false;          // the password rules are read from the device
        bool analogChannelCount = false;    // the channel count is the analog count when set
        bool noWrapperNetworkOnProtocol1 = false; // no network change through the wrapper under protocol 1
        bool networkUpdateDns = false;      // the wrapper's network change sends the DNS servers
        bool latin1Identity = false;        // device name and type are written as Latin-1
        // The device name and type go over the HTTP interface, with its own digest login,
        // under every protocol (else only under protocol 0).
        bool identityOverHttp = false;
        std::uint8_t nativeProtocolKind = 0; // protocol kind byte of a TQNet session start
        const char* wrapperOemType = "default";
        // The search for a device that comes back from an automatic upgrade: the
        // multi-device search's manufacturer filter and the native search's kind byte.
        QStringList upgradeSearchManufacturers;
        std::uint8_t upgradeSearchKind = 0;
    } device;

    // ---- Password change, activation, factory reset and developer switches ---------------
    // Their pages, the reset's choice dialog and the reset's transport.
    struct Maintenance {
        // Password page.
        ColumnWidths passwordColumnWidths;  // in the order set; later entries win
        std::vector<int> passwordHiddenColumns;
        BrandColour passwordLabelColour;
        QString passwordEditName;           // object name of the four edits
        // Activation page.
        ColumnWidths activationColumnWidths;
        std::vector<int> activationHiddenColumns;
        BrandColour activationLabelColour;
        QString activationEditName;         // object name of the four edits
        QString activationComboName;        // object name of the mode box
        // Factory-reset page.
        ColumnWidths resetColumnWidths;
        std::vector<int> resetHiddenColumns;
        BrandColour resetLabelColour;       // user name and password labels
        BrandColour resetTypeLabelColour;   // the device-type label
        QString resetEditName;              // object name of the user name and password edits
        QString resetTypeComboName;         // object name of the device-type box
        bool resetRebootButton = false;     // the page also reboots
        // The device-type box (group reset or item reset / reset to a factory type) is shown.
        bool resetDeviceTypeBox = false;
        // The device-type box starts on its second item (reset to a factory type).
        bool resetStartsWithFactoryType = false;
        int resetButtonMaxWidth = 0;        // maximum width of the recovery button; 0 none
        // The user chooses the HTTP interface's items, whatever the protocol.
        bool resetItemChoices = false;
        // Under a protocol other than 0 those item choices are sent as native groups
        // (channel as display, event as advanced, AI as intelligent, pairing always).
        bool resetItemsAsGroups = false;
        // A group reset restores every group but the except-network choice, without asking.
        bool resetAllGroupsUnasked = false;
        // The choice dialog's colours.
        QString resetDialogStyle;
        QString resetDialogButtonStyle;
        QString resetDialogButtonName;      // object name of its two buttons
        // Devices: the reset always goes over the HTTP interface (its choices are items
        // whatever the protocol).
        bool resetOverHttp = false;
    } maintenance;

    // ---- Device-information page -------------------------------------------------------------
    struct DeviceInfoPage {
        // The page shows its NTP sub-page instead of the network and identity sub-page.
        bool ntpPage = false;
        // A main board name must start with one of these (case-sensitive); the message when
        // it does not.
        QStringList mainBoardPrefixes{QStringLiteral("ZQ-DM-"), QStringLiteral("ZQ-CM-")};
        int mainBoardMessage = 105;
    } deviceInfoPage;

    // ---- Search page -------------------------------------------------------------------------
    // (Its table's https column, port and address texts and filter column follow the table
    // area: httpsColumn, mediaPortZeroNotAvailable, paddedAddresses, filterColumns.)
    struct SearchPage {
        bool dnsEdits = false;               // the edit panel has the two DNS edits
        ColumnWidths normalColumnWidths;     // the normal view's widths, in the order set
        // Columns of the normal view that are 155 wide in the third language, else 120.
        std::vector<int> thirdLanguageWideColumns;
        std::vector<int> normalHiddenColumns;
        ColumnWidths onvifColumnWidths;      // the ONVIF view's widths, in the order set
        std::vector<int> onvifHiddenColumns; // hidden when the ONVIF view is shown
        QString groupBoxName;                // object name of the panel's two group boxes
        // The net-mode box starts on static (and a device's row always selects static).
        bool staticModeFirst = false;
        BrandColour labelColour;             // the panel's eight labels
        bool colouredGroupBoxes = false;     // the group box titles take the label colour
        QString editName;                    // object name of the panel's edits
        QString netModeBoxName;              // object name of the net-mode box
        int groupBoxMinHeight = 0;           // 0: no minimum
        bool boldLabels = false;             // bold labels, the DNS labels too
        QString userLabelText;               // the user label's own text; empty: text 12
        bool mediaPortHidden = false;        // no media port label and edit
        bool netModeByIndex = false;         // the net mode sent is the box's index (0, 1)
        bool panelHiddenInOnvifView = false; // a table click in the ONVIF view hides the panel
    } search;

    // ---- Single-device login page and its configuration panel ------------------------------
    struct Login {
        // A login through TQNet waits while the first-login probe says the device has no
        // password yet (until a probe says otherwise or a first password was sent).
        bool holdUntilFirstPassword = false;
        // The first-login probe runs whatever the protocol (else only under protocol 1).
        bool firstLoginProbe = false;
        QString userLabelText;           // the user label's own text; empty: text 12
        bool boldLabels = false;         // labels and the login button in bold
        bool portHidden = false;         // no port label and edit
        BrandColour labelColour;         // the four labels
        QString editName;                // object name of the edits (the password page's too)
        // Defaults page.
        bool resetAllBox = false;        // the select-all box
        bool resetHttpTexts = false;     // the boxes read as the HTTP interface's items
        // Which of the advanced and intelligent boxes a device without factory types gets,
        // beyond what its reset type gives.
        bool resetAdvancedUnderHttpGroups = false; // advanced box also for the HTTP groups (reset type 50)
        bool resetAdvancedAndIntelligent = false;  // both boxes, whatever the device
        bool resetAdvancedOnly = false;            // the advanced box, never the intelligent box
    } login;

    // ---- LAN search ----------------------------------------------------------------------
    struct LanSearchArea {
        // The wrapper's multi-device search runs in the normal view whatever the protocol.
        bool multiAlways = false;
        // The native search runs beside the multi-device search; a multi-device reply replaces
        // the native record of the same device, and the normal view publishes at the second
        // end mark.
        bool bothChannels = false;
        // A second multi-device run without the manufacturer filter; the search publishes at
        // the second end mark.
        bool secondMultiRun = false;
        QStringList manufacturers; // the multi-device search's manufacturer filter
        std::uint8_t searchKind = 0; // the search kind byte of the native and ONVIF searches
    } lanSearch;

    // ---- IP-range search -----------------------------------------------------------------
    struct RangeSearchArea {
        // The range search goes through the wrapper's JSON search whatever the protocol
        // (every other brand uses it only under protocol 0, else the point-to-point search).
        bool jsonAlways = false;
        // The "oem type" text of the wrapper's range search request.
        const char* oemType = "default";
    } rangeSearch;

    // ---- Configuration backup, device name and type, device-list workbook ----------------
    struct ConfigPages {
        // The configuration backup proves the login with the encrypted password (the device's
        // public key) instead of the salted proof, and its import body has no "version".
        bool encryptedConfigProof = false;
        ColumnWidths importExportColumnWidths; // in the order set; later entries win
        ColumnWidths changeDeviceColumnWidths;
        // The name-and-type page runs whatever the protocol (else only under protocol 0).
        bool changeDeviceAnyProtocol = false;
        ColumnWidths workbookColumnWidths;     // the workbook page's table
        // The workbook has the media-port column only under protocol 0 (else always).
        bool workbookMediaPortOnProtocol0Only = false;
    } configPages;
    // ---- Stream and clock page, OSD page ------------------------------------------------
    struct ChannelPages {
        // Stream and clock page.
        ColumnWidths streamColumnWidths;     // in the order set; later entries win
        BrandColour streamLabelColour;       // the user name and password labels
        QString streamEditName;              // object name of the two edits
        QString streamComboName;             // object name of the stream box
        bool mobileStream = false;           // the stream box offers the mobile stream
        // OSD page.
        ColumnWidths osdColumnWidths;
        std::vector<int> osdHiddenColumns;
        BrandColour osdLabelColour;          // the seven labels
        BrandColour osdGroupBoxColour;       // the two group boxes' titles
        QString osdGroupBoxName;             // object name of the two group boxes
        QString osdEditName;                 // object name of the seven edits
        QString osdDateXSliderStyle;         // style sheet of the date X slider
    } channelPages;
};

// The profile of a company id; every id without a row of its own gets the default profile.
// Cheap and safe from any thread: every profile is built once, on first use.
const BrandProfile& BrandProfileFor(int companyId);
// The profile of the settings' current company id.
const BrandProfile& CurrentBrand();
