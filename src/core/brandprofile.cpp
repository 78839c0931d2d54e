/*
 * Turns a company id into a finished BrandProfile, so that the rest of the program asks for named
 * traits instead of comparing ids. Small constant tables, one set per area, hold the ids and
 * values, and a fill function per area looks the id up in them and writes one section of the
 * profile. Build runs the fill functions in a set order, because the maintenance section reads the
 * pages section. AllProfiles stores the results for the whole id range plus one profile for any
 * other id, and BrandProfileFor hands out references into that store.
 */
#include "core/brandprofile.h"

#include "core/appsetting.h"
#include "core/program.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <climits>
#include <type_traits>

// The brand tables of the profile. Each group names the brands that share one behaviour;
// each value table gives a value per brand and the value of every brand without a row.
// These tables (and the other brand tables beside them) are the only place where company
// ids appear as numbers.

namespace {

// Both bounds are inclusive and size the profile store. A table row for an id above the upper
// bound has no effect until the bound is raised, since BrandProfileFor answers such an id with the
// unlisted profile.
constexpr int kFirstCompany = -1;
constexpr int kLastCompany = 70;
// An id that no table names: its profile is every other id's profile.
constexpr int kUnlistedCompany = INT_MIN;

// A set of company ids written as "0,28,33,60-67".
class Group {
public:
    // Deliberately not explicit: the table rows below write their companies as a bare string
    // literal, which converts to a Group through this constructor.
    Group(const char* list)
    {
        // Empty parts are skipped, so an empty list gives a group without members and a trailing
        // comma adds nothing. Without the skip an empty part would convert to 0 and name company
        // 0.
        for (const QString& part : QString::fromLatin1(list).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // The minus sign is only a range mark, so a negative id cannot be written in a list:
            // "-1" would split into an empty text and "1" and give the ids 0 and 1.
            const QStringList range = part.trimmed().split(QLatin1Char('-'));
            // toInt gives 0 for text that is not a number, so a list may hold digits, commas,
            // range marks and blanks around its parts, nothing else; a mistyped id would silently
            // name company 0.
            const int first = range.at(0).toInt();
            const int last = range.size() > 1 ? range.at(1).toInt() : first;
            // Both ends belong to the range: "60-67" adds eight ids, a single "28" has equal ends
            // and adds one, and a range written high to low adds none.
            for (int id = first; id <= last; ++id)
                ids_.push_back(id);
        }
    }
    bool Has(int id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }

private:
    // Kept in written order and searched one by one. The lists are short and are searched while
    // the profiles are built, not on each question about a brand, so a faster lookup would gain
    // little.
    std::vector<int> ids_;
};

// One line of a value table. It stays a plain aggregate so that a row can be written as a braced
// pair of company list and value.
template <typename T>
struct Row {
    Group companies;
    T value;
};

// The value of the first row naming the company, else the fallback.
template <typename T>
T ValueFor(const std::vector<Row<T>>& rows, int id, const std::common_type_t<T>& fallback)
{
    // The order of the rows matters when two of them name the same company: the first one wins and
    // the later one is never reached.
    for (const Row<T>& row : rows) {
        if (row.companies.Has(id))
            return row.value;
    }
    // The fallback's type is spelled through common_type_t so that T is deduced from the rows
    // alone. That lets a call pass "default" for a table of const char* or a plain 0 for a table
    // of int without the two deductions clashing.
    return fallback;
}

// ---- Settings file and start-up ------------------------------------------------------------

const Group kSearchMenuFollowsProtocolBrands("42");
const Group kPasswordInSettingsFileBrands("65");
const Group kAutoRefreshSearchBrands("47");

// The protocols and languages come from brand tables kept elsewhere, through ProtocolProfileFor
// and LanguageSetFor; the three flags come from the groups just above. A new brand may therefore
// need entries in both places.
void FillSettings(BrandProfile::Settings& s, int id)
{
    s.protocols = ProtocolProfileFor(id);
    s.languages = LanguageSetFor(id);
    s.searchMenuFollowsProtocol = kSearchMenuFollowsProtocolBrands.Has(id);
    s.passwordInSettingsFile = kPasswordInSettingsFileBrands.Has(id);
    s.autoRefreshSearch = kAutoRefreshSearchBrands.Has(id);
}

// ---- Look ----------------------------------------------------------------------------------

// Near-white table text and hover rows: dark tables.
const Group kDarkTableBrands("54");
// Near-white labels and message texts: dark pages; black, red and orange labels: light pages.
const Group kDarkPageBrands("54");
const Group kLightPageBrands("57,58,59");

// Tables have two grounds and pages three. Company 54 gets Dark for both, 57 to 59 get Light for
// both, and an id in neither group, such as 10, gets light tables but leaves its pages to the
// Program ground. Dark is tested first, so an id put in both page groups would count as dark.
void FillLook(BrandProfile::Look& l, int id)
{
    l.tables = kDarkTableBrands.Has(id) ? BrandGround::Dark : BrandGround::Light;
    l.pages = kDarkPageBrands.Has(id)    ? BrandGround::Dark
              : kLightPageBrands.Has(id) ? BrandGround::Light
                                         : BrandGround::Program;
}

// ---- Application font ----------------------------------------------------------------------

const Group kOpenSansBrands("57");

void FillFont(BrandProfile::Font& f, int id) { f.openSans = kOpenSansBrands.Has(id); }

// ---- Main window ---------------------------------------------------------------------------

const std::vector<Row<QString>>& WindowTitleRows()
{
    // Value tables live in functions and are built at their first use, while the groups and single
    // constants at namespace scope are built at program start. Later calls return the same vector.
    static const std::vector<Row<QString>> rows{
        {"10", QStringLiteral("Mirdal IP Search Tool")},
        {"45", QStringLiteral("GRUM")},
    };
    return rows;
}
const QString kDefaultWindowTitle = QStringLiteral("Rudore Deziza");

// A brand without a row gets the height of 50 given in FillWindow. The single brand listed here is
// also the only one in kUpperLogoBrands, so look at both when changing either.
const std::vector<Row<int>>& TitleBarHeightRows()
{
    static const std::vector<Row<int>> rows{{"2", 150}};
    return rows;
}

const Group kStartsAtNormalSizeBrands("20,40");
const Group kTitleDoubleClickToTitleBarBrands("20,34,42,53");
const Group kDeviceOpensHoverChoiceBrands("33");

void FillWindow(BrandProfile::Window& w, int id)
{
    w.title = ValueFor(WindowTitleRows(), id, kDefaultWindowTitle);
    w.titleBarHeight = ValueFor(TitleBarHeightRows(), id, 50);
    w.startsAtNormalSize = kStartsAtNormalSizeBrands.Has(id);
    w.titleDoubleClickToTitleBar = kTitleDoubleClickToTitleBarBrands.Has(id);
    w.deviceOpensHoverChoice = kDeviceOpensHoverChoiceBrands.Has(id);
}

// ---- Title bar -----------------------------------------------------------------------------

const Group kButtonTitleBarBrands("20,42");
// The upper logo and the second logo are separate flags, and the two lists share no id.
const Group kUpperLogoBrands("2");
const Group kSecondLogoBrands("3,17,20,27,33,34,35,37,38,39,42,53");
const Group kMenuRestoreButtonBrands("34,53");
const Group kNoLanguageMenuBrands("51");
const Group kSearchMenuBrands("42");
const Group kSettingsEntryBrands("65");
const Group kProtocolEntryOffSearchPageBrands("34");
const Group kSubLogoForFirstLanguageBrands("65");
const Group kNoStretchAfterLogoBrands("20,35,42");
const Group kWideStretchBrands("34,53");
// These three ids also stand in kSecondLogoBrands. An id added here alone would be asked to centre
// a logo that its profile does not turn on.
const Group kCentredSecondLogoBrands("37,38,39");
const Group kNoStretchBeforeButtonsBrands("33");
const Group kThirdLanguageMeiryoBrands("20,42");

// Three flags are stored the other way round from their groups: languageMenu, stretchAfterLogo and
// stretchBeforeButtons are true unless the brand is listed, so an unlisted brand gets all three.
// Company 33, for example, has the second logo and the stretch after it, but no stretch before the
// buttons.
void FillTitleBar(BrandProfile::TitleBar& t, int id)
{
    t.languageAndSearchButtons = kButtonTitleBarBrands.Has(id);
    t.upperLogo = kUpperLogoBrands.Has(id);
    t.secondLogo = kSecondLogoBrands.Has(id);
    t.menuRestoreButtons = kMenuRestoreButtonBrands.Has(id);
    t.languageMenu = !kNoLanguageMenuBrands.Has(id);
    t.searchMenu = kSearchMenuBrands.Has(id);
    t.settingsEntry = kSettingsEntryBrands.Has(id);
    t.protocolEntryOffSearchPage = kProtocolEntryOffSearchPageBrands.Has(id);
    t.subLogoForFirstLanguage = kSubLogoForFirstLanguageBrands.Has(id);
    t.stretchAfterLogo = !kNoStretchAfterLogoBrands.Has(id);
    t.wideStretch = kWideStretchBrands.Has(id);
    t.centredSecondLogo = kCentredSecondLogoBrands.Has(id);
    t.stretchBeforeButtons = !kNoStretchBeforeButtonsBrands.Has(id);
    t.thirdLanguageMeiryo = kThirdLanguageMeiryoBrands.Has(id);
}

// ---- Tool bar ------------------------------------------------------------------------------

const Group kProtocolBoxBrands("13,20,26,34,36,37,38,39,42,53");
// Both ids also stand in kProtocolBoxBrands; an id added only here would get a size rule for a box
// that its profile leaves out.
const Group kProtocolBoxSizedByLanguageBrands("20,42");
const Group kButtonSizesFollowLanguageBrands("6,50,56");
const Group kOwnPageButtonTextBrands("33");
const Group kBoldPageButtonBrands("40");

// Company 54 has no row here, unlike in the label tables of the other pages; its filter is set
// apart by the object names in FilterNameRows instead.
const std::vector<Row<BrandColour>>& FilterLabelColourRows()
{
    static const std::vector<Row<BrandColour>> rows{
        {"57", Rgb(0, 0, 0)},
        {"58", Rgb(222, 31, 38)},
        {"59", Rgb(243, 108, 33)},
    };
    return rows;
}

// The three names travel in one row so that one lookup settles them together.
struct FilterNames {
    QString label, edit, combo;
};

// Company 10 names its edit and combo but leaves the label's name empty; brands without a row get
// three empty names. The names are matched as text, so a changed spelling here has to be changed
// wherever the name is looked up.
const std::vector<Row<FilterNames>>& FilterNameRows()
{
    static const std::vector<Row<FilterNames>> rows{
        {"54", {QStringLiteral("FilterLable"), QStringLiteral("FilterEdit"), QStringLiteral("FilterCombo")}},
        {"10", {QString(), QStringLiteral("ToolBarEdit"), QStringLiteral("ToolBarCombox")}},
    };
    return rows;
}

void FillToolBar(BrandProfile::ToolBar& t, int id)
{
    t.protocolBox = kProtocolBoxBrands.Has(id);
    t.protocolBoxSizedByLanguage = kProtocolBoxSizedByLanguageBrands.Has(id);
    t.buttonSizesFollowLanguage = kButtonSizesFollowLanguageBrands.Has(id);
    t.ownPageButtonTexts = kOwnPageButtonTextBrands.Has(id);
    t.boldPageButtons = kBoldPageButtonBrands.Has(id);
    t.filterLabelColour = ValueFor(FilterLabelColourRows(), id, BrandColour());
    // Looked up once and then split, so the three names always come from the same row.
    const FilterNames names = ValueFor(FilterNameRows(), id, FilterNames());
    t.filterLabelName = names.label;
    t.filterEditName = names.edit;
    t.filterComboName = names.combo;
}

// ---- Dialogs and message boxes -------------------------------------------------------------

const Group kMessageTextLeftBrands("27");
const Group kMessageLinkBrands("60");
const Group kNamedMessageButtonBrands("46");
const Group kWhiteMessageButtonTextBrands("8");

// The one brand with extra icon spacing is also the one whose message text stands left; the other
// brands get 0.
const std::vector<Row<int>>& MessageIconSpacingRows()
{
    static const std::vector<Row<int>> rows{{"27", 40}};
    return rows;
}

const std::vector<Row<BrandColour>>& MessageTextColourRows()
{
    static const std::vector<Row<BrandColour>> rows{{"54", Rgb(240, 240, 240)}};
    return rows;
}

// The title style, title width, about-title text and about-border style come from brand tables
// kept elsewhere; the message-box values come from the tables above. The last three flags are
// independent of one another, and each currently belongs to a single brand.
void FillDialogs(BrandProfile::Dialogs& d, int id)
{
    d.titleStyle = DialogTitleStyleFor(id);
    d.titleMinWidth = DialogTitleMinWidthFor(id);
    d.aboutTitleTextId = AboutTitleTextIdFor(id);
    d.aboutBorderStyle = AboutBorderStyleFor(id);
    d.messageTextLeft = kMessageTextLeftBrands.Has(id);
    d.messageIconSpacing = ValueFor(MessageIconSpacingRows(), id, 0);
    d.messageTextColour = ValueFor(MessageTextColourRows(), id, BrandColour());
    d.messageLinks = kMessageLinkBrands.Has(id);
    d.messageButtonNamed = kNamedMessageButtonBrands.Has(id);
    d.messageButtonWhiteText = kWhiteMessageButtonTextBrands.Has(id);
}

// ---- Device tables -------------------------------------------------------------------------

struct TextColours {
    // A default-made BrandColour carries no brand colour of its own. Several rows use it for the
    // other columns, so that only the IP column is given a colour by the brand.
    BrandColour ipColumn, otherColumns;
};

// The row for 34 and 53 holds the same values as kDefaultTableTextColours. It is still a row of
// its own, so changing the fallback does not change those two brands.
const std::vector<Row<TextColours>>& TableTextColourRows()
{
    static const std::vector<Row<TextColours>> rows{
        {"34,53", {Rgb(0, 82, 198), BrandColour()}},
        {"45", {Rgb(242, 110, 44), BrandColour()}},
        {"46", {Rgb(147, 41, 0), BrandColour()}},
        {"54", {Rgb(240, 240, 240), Rgb(240, 240, 240)}},
        {"57", {Rgb(12, 160, 199), Rgb(89, 89, 89)}},
        {"58", {Rgb(222, 31, 38), Rgb(0, 0, 0)}},
        {"59", {Rgb(243, 108, 33), Rgb(0, 0, 0)}},
    };
    return rows;
}
const TextColours kDefaultTableTextColours{Rgb(0, 82, 198), BrandColour()};

const std::vector<Row<BrandColour>>& HoverRowColourRows()
{
    static const std::vector<Row<BrandColour>> rows{
        {"34,53", Rgb(205, 205, 205)},
        {"54", Rgb(109, 110, 113)},
        {"59", Rgb(251, 251, 194)},
    };
    return rows;
}
const BrandColour kDefaultHoverRowColour = Rgb(255, 255, 254);

const Group kBoldIpColumnBrands("57");
const Group kFixedLastColumnBrands("40");
const Group kCopyEditorBrands("57");
const Group kHttpsColumnBrands("20,42");
const Group kStyledHeaderBoxBrands("58,59");
const Group kMediaPortZeroNotAvailableBrands("60");
// Padded and unpadded are two flags, not opposites: company 60 has the first, 57 the second, and
// the other brands neither. An id must not be put in both groups, as nothing here would choose
// between them.
const Group kPaddedAddressBrands("60");
const Group kUnpaddedAddressBrands("57");
const Group kSingleChannelMakerBrands("7");
const Group kActivatedWordBrands("60");
const Group kOneNameImportExportBrands("16");
// The range stands for its eight ids, so this list names eleven companies in all.
const Group kPushUpgradeOverallStatusBrands("0,28,33,60-67");

// Each row gives single moves first and then the column from which everything shifts right, with
// -1 for no shift. For 34 and 53, column 1 stays 1, while 2 becomes 3 and 5 becomes 6. For 43 and
// 44, column 2 becomes 3 and column 3 stays 3, so two filters share one column.
const std::vector<Row<FilterColumnMap>>& TableFilterColumnRows()
{
    static const std::vector<Row<FilterColumnMap>> rows{
        // The status column stands third: every column after the IP moves right.
        {"34,53", {{}, 2}},
        // No media-port column: its filter goes to the column after it.
        {"43,44", {{{2, 3}}, -1}},
        // The https column stands third: the channel-count filter moves right.
        {"42", {{{3, 4}}, -1}},
    };
    return rows;
}

void FillTable(BrandProfile::Table& t, int id)
{
    // Both text colours come from this one lookup, so a brand with a row gets none of the
    // fallback's colours, not even for a column colour its row leaves default-made.
    const TextColours colours = ValueFor(TableTextColourRows(), id, kDefaultTableTextColours);
    t.ipColumnColour = colours.ipColumn;
    t.otherColumnsColour = colours.otherColumns;
    t.hoverRowColour = ValueFor(HoverRowColourRows(), id, kDefaultHoverRowColour);
    t.boldIpColumn = kBoldIpColumnBrands.Has(id);
    // The group lists the exceptions: an unlisted brand stretches its last column.
    t.stretchLastColumn = !kFixedLastColumnBrands.Has(id);
    t.copyEditor = kCopyEditorBrands.Has(id);
    t.httpsColumn = kHttpsColumnBrands.Has(id);
    t.styledHeaderBox = kStyledHeaderBoxBrands.Has(id);
    t.mediaPortZeroNotAvailable = kMediaPortZeroNotAvailableBrands.Has(id);
    t.paddedAddresses = kPaddedAddressBrands.Has(id);
    t.unpaddedAddresses = kUnpaddedAddressBrands.Has(id);
    t.singleChannelShowsMaker = kSingleChannelMakerBrands.Has(id);
    t.activatedWords = kActivatedWordBrands.Has(id);
    t.oneNameImportExport = kOneNameImportExportBrands.Has(id);
    t.pushUpgradeOverallStatus = kPushUpgradeOverallStatusBrands.Has(id);
    t.filterColumns = ValueFor(TableFilterColumnRows(), id, FilterColumnMap());
}

// ---- Batch pages ---------------------------------------------------------------------------

const Group kReloadBySearchSourceBrands("34");
const Group kHttpsLinkBrands("20,42");
const Group kResetTypeBoxBrands("54");
const Group kUpgradeVersionToolBrands("13");
const Group kUpgradeDefaultButtonBrands("36");
// The upgrade page has a group of its own because it covers one brand more than
// kReloadBySearchSourceBrands: company 11 reloads by search source on the upgrade page but does
// not get the flag of the other pages.
const Group kUpgradeReloadBySearchSourceBrands("11,34");

// The moves are not chained. For company 33, column 3 becomes 4 and stops there, although 4 itself
// becomes 5; column 5 becomes 7 and column 6 stays 6.
const std::vector<Row<FilterColumnMap>>& ExportExcelFilterRows()
{
    static const std::vector<Row<FilterColumnMap>> rows{{"33", {{{3, 4}, {4, 5}, {5, 7}}, -1}}};
    return rows;
}

// For company 42, column 4 becomes 5 and 5 becomes 7, while columns up to 3 keep their number.
const std::vector<Row<FilterColumnMap>>& ExtranetFilterRows()
{
    static const std::vector<Row<FilterColumnMap>> rows{{"42", {{{4, 5}, {5, 7}}, -1}}};
    return rows;
}

// Pairs of column and width. A column that is not named, such as 1 or 3 here, is given no width by
// this list.
const ColumnWidths kRebootColumnWidths{{0, 80}, {2, 100}, {4, 130}, {5, 150}, {6, 120}};

// Appended to the common widths, so a column may occur twice and the later entry has to be applied
// last. For 34 and 53 the finished list holds column 2 first with 100 and then with 540, and
// column 11 is added with 80.
const std::vector<Row<ColumnWidths>>& RebootExtraWidthRows()
{
    static const std::vector<Row<ColumnWidths>> rows{
        {"34,53", {{2, 540}, {11, 80}}},
        {"60", {{5, 220}}},
    };
    return rows;
}

const std::vector<Row<std::vector<int>>>& RebootHiddenColumnRows()
{
    static const std::vector<Row<std::vector<int>>> rows{{"57", {2}}};
    return rows;
}

const ColumnWidths kUpgradeColumnWidths{{0, 80}, {2, 100}, {3, 135}, {4, 135}, {5, 150}};

// Set after the common widths, in this order.
const std::vector<Row<ColumnWidths>>& UpgradeExtraWidthRows()
{
    // For company 45 the finished list holds column 4 first with 135 and then with 165; swapping
    // the two would bring the common width back.
    static const std::vector<Row<ColumnWidths>> rows{
        {"20,42", {{6, 150}}},
        {"34,53", {{2, 500}, {6, 300}}},
        {"43,44", {{6, 250}}},
        {"45", {{4, 165}}},
        {"60", {{5, 220}}},
    };
    return rows;
}

// The version columns (7 to 9) show only with the version tools; brands whose tables put
// other columns there keep column 7.
const std::vector<Row<std::vector<int>>>& UpgradeHiddenColumnRows()
{
    // A row replaces the fallback of columns 7 and 8 that FillPages passes, it does not add to it.
    // The empty list for 13 is therefore needed: without that row the brand would have those two
    // columns hidden. For the same reason 57 repeats 7 and 8 beside its own column 2.
    static const std::vector<Row<std::vector<int>>> rows{
        {"13", {}},
        {"20,42,43,44", {8, 9}},
        {"57", {2, 7, 8}},
    };
    return rows;
}

// Labels drawn in the brand's colour (the reboot, the upgrade and the login page).
const std::vector<Row<BrandColour>>& RebootLabelColourRows()
{
    static const std::vector<Row<BrandColour>> rows{
        {"54", Rgb(240, 240, 240)},
        {"57", Rgb(0, 0, 0)},
        {"58", Rgb(222, 31, 38)},
        {"59", Rgb(243, 108, 33)},
    };
    return rows;
}

// The reboot, upgrade and login pages all read this table, so a row added here names the edits of
// all three.
const std::vector<Row<QString>>& RebootEditNameRows()
{
    static const std::vector<Row<QString>> rows{{"54", QStringLiteral("FilterEdit")}};
    return rows;
}

// The brand's widths are the whole list here: there are no common widths to append to, and brands
// without a row get an empty list.
const std::vector<Row<ColumnWidths>>& AutoUpgradeWidthRows()
{
    static const std::vector<Row<ColumnWidths>> rows{{"33", {{4, 240}, {5, 160}}}};
    return rows;
}

// Widths are built by copying the common list and appending the brand's own, whereas hidden
// columns, filters and names come whole from a row or the fallback. It must run before
// FillMaintenance, which reads resetTypeBox from the section filled here. That flag also depends
// on CurrentProgram, whose answer is fixed when the profiles are first built.
void FillPages(BrandProfile::Pages& p, int id)
{
    p.reloadBySearchSource = kReloadBySearchSourceBrands.Has(id);
    p.exportExcelFilter = ValueFor(ExportExcelFilterRows(), id, FilterColumnMap());
    p.extranetFilter = ValueFor(ExtranetFilterRows(), id, FilterColumnMap());
    p.httpsLinks = kHttpsLinkBrands.Has(id);
    p.rebootColumnWidths = kRebootColumnWidths;
    // ValueFor returns a copy, and the loop keeps that copy alive until it ends, so walking a
    // temporary list is fine here and in the similar loops below.
    for (const ColumnWidth& w : ValueFor(RebootExtraWidthRows(), id, ColumnWidths()))
        p.rebootColumnWidths.push_back(w);
    p.rebootHiddenColumns = ValueFor(RebootHiddenColumnRows(), id, std::vector<int>());
    p.rebootLabelColour = ValueFor(RebootLabelColourRows(), id, BrandColour());
    p.rebootEditName = ValueFor(RebootEditNameRows(), id, QString());
    // The program decides whether its reset page has the box at all.
    p.resetTypeBox = kResetTypeBoxBrands.Has(id) && CurrentProgram().traits.resetTypeBox;
    p.upgradeColumnWidths = kUpgradeColumnWidths;
    for (const ColumnWidth& w : ValueFor(UpgradeExtraWidthRows(), id, ColumnWidths()))
        p.upgradeColumnWidths.push_back(w);
    // The fallback is not empty: a brand without a row hides columns 7 and 8.
    p.upgradeHiddenColumns = ValueFor(UpgradeHiddenColumnRows(), id, std::vector<int>{7, 8});
    p.upgradeVersionTools = kUpgradeVersionToolBrands.Has(id);
    p.upgradeDefaultButton = kUpgradeDefaultButtonBrands.Has(id);
    p.upgradeReloadBySearchSource = kUpgradeReloadBySearchSourceBrands.Has(id);
    p.upgradeLabelColour = ValueFor(RebootLabelColourRows(), id, BrandColour());
    p.upgradeEditName = ValueFor(RebootEditNameRows(), id, QString());
    p.autoUpgradeColumnWidths = ValueFor(AutoUpgradeWidthRows(), id, ColumnWidths());
}

// ---- Devices, sessions and protocols -------------------------------------------------------

const Group kHttpTaskBrands("43,44");
const Group kSessionBySearchSourceBrands("11,34");
const Group kAccountRuleBrands("43,44");
const Group kAnalogChannelCountBrands("43,44");
const Group kNoWrapperNetworkOnProtocol1Brands("43,44");
const Group kNetworkUpdateDnsBrands("50");
const Group kLatin1IdentityBrands("40");
const Group kIdentityOverHttpBrands("0,28,29,40,60-67");

// Brands without a row get kind 0. The value is narrowed to eight bits in FillDevice, so a new
// kind must lie between 0 and 255 or it would wrap to another one.
const std::vector<Row<int>>& NativeProtocolKindRows()
{
    static const std::vector<Row<int>> rows{
        {"24", 1}, {"8", 2}, {"9,21", 4}, {"25", 5}, {"11", 6}, {"20,42", 7}, {"28", 8}, {"53", 15},
    };
    return rows;
}

// The values are string literals, which live as long as the program, so the plain pointer stays
// valid after the lookup. Brands without a row get "default".
const std::vector<Row<const char*>>& WrapperOemTypeRows()
{
    static const std::vector<Row<const char*>> rows{
        {"43,44", "B52"}, {"8", "B09"}, {"11", "B25"}, {"28", "C61"}, {"42", "B07"}, {"53", "B06"},
    };
    return rows;
}

// The search after an automatic upgrade has its own, shorter lists than the LAN search.
const std::vector<Row<QStringList>>& UpgradeSearchManufacturerRows()
{
    static const std::vector<Row<QStringList>> rows{
        {"28", {QStringLiteral("C61")}},
        {"43,44", {QStringLiteral("B52"), QStringLiteral("B52-2"), QStringLiteral("310")}},
        {"11", {QStringLiteral("B25")}},
        {"53", {QStringLiteral("B06")}},
    };
    return rows;
}

// Not interchangeable with NativeProtocolKindRows: companies 43 and 44 have kind 11 here and 0
// there, and company 25 has kind 5 there and 0 here.
const std::vector<Row<int>>& UpgradeSearchKindRows()
{
    static const std::vector<Row<int>> rows{
        {"24", 1}, {"8", 2}, {"9,21", 4}, {"11", 6}, {"20,42", 7}, {"28", 8}, {"43,44", 11}, {"53", 15},
    };
    return rows;
}

// An empty manufacturer list means that the brand names no manufacturers for the search after an
// upgrade. The two kinds come from different tables and may differ for the same brand.
void FillDevice(BrandProfile::Device& d, int id)
{
    d.httpTasks = kHttpTaskBrands.Has(id);
    d.sessionBySearchSource = kSessionBySearchSourceBrands.Has(id);
    d.accountRules = kAccountRuleBrands.Has(id);
    d.analogChannelCount = kAnalogChannelCountBrands.Has(id);
    d.noWrapperNetworkOnProtocol1 = kNoWrapperNetworkOnProtocol1Brands.Has(id);
    d.networkUpdateDns = kNetworkUpdateDnsBrands.Has(id);
    d.latin1Identity = kLatin1IdentityBrands.Has(id);
    d.identityOverHttp = kIdentityOverHttpBrands.Has(id);
    d.nativeProtocolKind = std::uint8_t(ValueFor(NativeProtocolKindRows(), id, 0));
    d.wrapperOemType = ValueFor(WrapperOemTypeRows(), id, "default");
    d.upgradeSearchManufacturers = ValueFor(UpgradeSearchManufacturerRows(), id, QStringList());
    d.upgradeSearchKind = std::uint8_t(ValueFor(UpgradeSearchKindRows(), id, 0));
}

// ---- Password change, activation, factory reset and developer switches ---------------------

// The brands whose labels the maintenance pages colour, with each brand's own colour.
const std::vector<Row<BrandColour>>& MaintenanceLabelColourRows()
{
    static const std::vector<Row<BrandColour>> rows{
        {"54", Rgb(240, 240, 240)},
        {"57", Rgb(0, 0, 0)},
        {"58", Rgb(222, 31, 38)},
        {"59", Rgb(243, 108, 33)},
    };
    return rows;
}
// The activation page gives the two warm brands each other's colour.
const std::vector<Row<BrandColour>>& ActivationLabelColourRows()
{
    static const std::vector<Row<BrandColour>> rows{
        {"54", Rgb(240, 240, 240)},
        {"57", Rgb(0, 0, 0)},
        {"58", Rgb(243, 108, 33)},
        {"59", Rgb(222, 31, 38)},
    };
    return rows;
}
// The dark-themed brand names its edits and boxes for the style sheet.
const Group kStyledInputBrands("54");
// Black labels of the light brand, which also hides the table's third column.
const Group kHiddenThirdColumnBrands("57");

// Column 5 is left out on purpose: either the brand's row or kPasswordTailWidths adds it.
const ColumnWidths kPasswordColumnWidths{{0, 80}, {2, 100}, {4, 130}};
// A row takes the place of kPasswordTailWidths, so each row must name column 5 itself. For company
// 45 the finished list is 0, 2 and 4 with 80, 100 and 130, then 4 with 165 and 5 with 150. For 60,
// column 5 comes twice and ends with 220.
const std::vector<Row<ColumnWidths>>& PasswordWidthRows()
{
    static const std::vector<Row<ColumnWidths>> rows{
        {"45", {{4, 165}, {5, 150}}},
        {"34,53", {{5, 150}, {2, 540}}},
        {"60", {{5, 150}, {5, 220}}},
    };
    return rows;
}
const ColumnWidths kPasswordTailWidths{{5, 150}};

const ColumnWidths kActivationColumnWidths{{0, 80}, {2, 100}, {4, 130}, {5, 150}};
// Appended to the common widths. For 34 and 53, column 2 goes from 100 to 800 and column 5 from
// 150 to 180, and columns 6 and 7 gain a width.
const std::vector<Row<ColumnWidths>>& ActivationExtraWidthRows()
{
    static const std::vector<Row<ColumnWidths>> rows{
        {"34,53", {{2, 800}, {5, 180}, {6, 220}, {7, 160}}},
        {"46", {{6, 180}}},
        {"60", {{5, 220}}},
    };
    return rows;
}

// Unlike the activation rows, these are complete lists that replace kResetColumnWidths, so each
// row repeats the common widths. A change to the common list must be made in these rows too if
// their brands are to follow.
const std::vector<Row<ColumnWidths>>& ResetWidthRows()
{
    static const std::vector<Row<ColumnWidths>> rows{
        {"40", {{0, 80}, {2, 100}, {3, 110}, {4, 130}, {5, 150}}},
        {"45", {{0, 80}, {2, 100}, {4, 130}, {4, 165}, {5, 150}}},
        {"34,53", {{0, 80}, {2, 100}, {4, 130}, {5, 150}, {2, 540}, {11, 80}}},
        {"60", {{0, 80}, {2, 100}, {4, 130}, {5, 150}, {5, 220}}},
    };
    return rows;
}
// Also the fallback of the backup page in FillConfigPages, so a change here moves the columns of
// two pages.
const ColumnWidths kResetColumnWidths{{0, 80}, {2, 100}, {4, 130}, {5, 150}};

const Group kResetRebootButtonBrands("33");
const Group kResetDeviceTypeBoxBrands("0,28,38,57,59-67");
const Group kResetStartsWithFactoryTypeBrands("57");
const std::vector<Row<int>>& ResetButtonMaxWidthRows()
{
    static const std::vector<Row<int>> rows{{"56", 140}};
    return rows;
}
// The brands whose resets are chosen as HTTP items: the HTTP-task brands and the brands
// whose devices take item resets over either protocol.
const Group kResetItemChoiceBrands("0,28,29,38,43,44,45,59-67");
// This is kResetItemChoiceBrands without 43 and 44, the two brands that kResetOverHttpBrands
// names. A brand added here should be in the item-choice group as well, since grouping items has
// no meaning without them.
const Group kResetItemsAsGroupsBrands("0,28,29,38,45,59-67");
const Group kResetAllGroupsUnaskedBrands("40");
const Group kResetOverHttpBrands("43,44");

struct DialogColours {
    QString dialog, button, buttonName;
};
// The last text of a row is the button's object name. Companies 57 and 58 leave it empty and rely
// on their style texts, while 34, 53 and 59 give both a style and a name.
const std::vector<Row<DialogColours>>& ResetDialogColourRows()
{
    static const std::vector<Row<DialogColours>> rows{
        {"34,53",
         {QStringLiteral("background-color:#F5F5F5;"), QStringLiteral("background-color:#941A31"),
          QStringLiteral("QPushButtonDefault")}},
        {"57", {QStringLiteral("background-color:rgb(243,245,244);"), QStringLiteral("background-color:#0CA0C7"), {}}},
        {"58",
         {QStringLiteral("background-color:rgb(185,185,185);"), QStringLiteral("background-color:rgb(222,31,38);"), {}}},
        {"59",
         {QStringLiteral("background-color:rgb(216,157,31);"), QStringLiteral("background-color:rgb(243,108,33);"),
          QStringLiteral("QPushButtonDefault")}},
    };
    return rows;
}

// Takes the finished pages section, because the reset page's type box depends on a decision
// already made there together with the program's traits. The label colour, the edit name and the
// hidden columns are worked out once and shared by several pages; only the activation page looks
// up a label colour of its own.
void FillMaintenance(BrandProfile::Maintenance& m, const BrandProfile::Pages& pages, int id)
{
    const BrandColour labels = ValueFor(MaintenanceLabelColourRows(), id, BrandColour());
    const QString editName = kStyledInputBrands.Has(id) ? QStringLiteral("FilterEdit") : QString();
    const QString comboName = kStyledInputBrands.Has(id) ? QStringLiteral("FilterCombo") : QString();
    // The braces matter: they make a list holding the single column number 2, while round brackets
    // would make a list of two zeros.
    const std::vector<int> hidden = kHiddenThirdColumnBrands.Has(id) ? std::vector<int>{2} : std::vector<int>();

    m.passwordColumnWidths = kPasswordColumnWidths;
    for (const ColumnWidth& w : ValueFor(PasswordWidthRows(), id, kPasswordTailWidths))
        m.passwordColumnWidths.push_back(w);
    m.passwordHiddenColumns = hidden;
    m.passwordLabelColour = labels;
    m.passwordEditName = editName;

    m.activationColumnWidths = kActivationColumnWidths;
    for (const ColumnWidth& w : ValueFor(ActivationExtraWidthRows(), id, ColumnWidths()))
        m.activationColumnWidths.push_back(w);
    m.activationHiddenColumns = hidden;
    m.activationLabelColour = ValueFor(ActivationLabelColourRows(), id, BrandColour());
    m.activationEditName = editName;
    m.activationComboName = comboName;

    // Assigned whole, with nothing appended, because the rows of ResetWidthRows are complete
    // lists.
    m.resetColumnWidths = ValueFor(ResetWidthRows(), id, kResetColumnWidths);
    m.resetHiddenColumns = hidden;
    m.resetLabelColour = labels;
    m.resetEditName = editName;
    // The dark-themed brand's device-type box exists only where its program shows it.
    m.resetDeviceTypeBox = kResetDeviceTypeBoxBrands.Has(id) || pages.resetTypeBox;
    // The condition joins both tests before choosing. Company 57 gets its black and a brand with
    // resetTypeBox gets its label colour, while company 0 has the device-type box but keeps a
    // default-made colour for its label.
    m.resetTypeLabelColour = kHiddenThirdColumnBrands.Has(id) || pages.resetTypeBox ? labels : BrandColour();
    // comboName is non-empty only for the styled brand, and that brand needs the box in its
    // program too; otherwise the name stays empty.
    m.resetTypeComboName = pages.resetTypeBox ? comboName : QString();
    m.resetRebootButton = kResetRebootButtonBrands.Has(id);
    m.resetStartsWithFactoryType = kResetStartsWithFactoryTypeBrands.Has(id);
    m.resetButtonMaxWidth = ValueFor(ResetButtonMaxWidthRows(), id, 0);
    m.resetItemChoices = kResetItemChoiceBrands.Has(id);
    m.resetItemsAsGroups = kResetItemsAsGroupsBrands.Has(id);
    m.resetAllGroupsUnasked = kResetAllGroupsUnaskedBrands.Has(id);

    const DialogColours dialog = ValueFor(ResetDialogColourRows(), id, DialogColours());
    m.resetDialogStyle = dialog.dialog;
    m.resetDialogButtonStyle = dialog.button;
    m.resetDialogButtonName = dialog.buttonName;

    m.resetOverHttp = kResetOverHttpBrands.Has(id);
}

// ---- Search page ---------------------------------------------------------------------------

const Group kSearchDnsBrands("31,50");
const Group kSearchStaticFirstBrands("33");
const Group kSearchColouredGroupBoxBrands("57,58,59");
const Group kSearchBoldLabelBrands("40");
const Group kSearchNoMediaPortBrands("43,44");
const Group kSearchNetModeByIndexBrands("43,44");
const Group kSearchPanelHiddenInOnvifBrands("20");

// The normal view: the widths every brand sets (with a brand's own value for some columns),
// then the brand's further widths.
const std::vector<Row<int>>& SearchColumn2Rows()
{
    static const std::vector<Row<int>> rows{{"20,42", 70}};
    return rows;
}
const std::vector<Row<int>>& SearchColumn4Rows()
{
    static const std::vector<Row<int>> rows{{"40", 300}};
    return rows;
}
const std::vector<Row<int>>& SearchColumn5Rows()
{
    static const std::vector<Row<int>> rows{{"45", 165}};
    return rows;
}
const std::vector<Row<int>>& SearchColumn8Rows()
{
    static const std::vector<Row<int>> rows{{"45", 140}};
    return rows;
}

// Appended after the eleven widths that FillSearchPage sets for every brand. For 34 and 53, column
// 2 goes from 100 to 220 and column 4 from 130 to 90, and columns 12 and 13 gain a width.
const std::vector<Row<ColumnWidths>>& SearchExtraWidthRows()
{
    static const std::vector<Row<ColumnWidths>> rows{
        {"34,53", {{1, 160}, {2, 220}, {3, 110}, {4, 90}, {5, 90}, {12, 120}, {13, 80}}},
        {"41", {{13, 80}}},
        {"45", {{12, 180}}},
        {"60", {{3, 80}, {4, 80}, {7, 220}, {12, 180}}},
        {"51", {{11, 200}, {12, 130}, {13, 180}}},
    };
    return rows;
}

// Holds column numbers only; the width they get is not part of the profile row. Brands without a
// row get an empty list.
const std::vector<Row<std::vector<int>>>& SearchThirdLanguageWideRows()
{
    static const std::vector<Row<std::vector<int>>> rows{{"20,42", {7, 8, 12}}};
    return rows;
}

const std::vector<Row<std::vector<int>>>& SearchHiddenColumnRows()
{
    static const std::vector<Row<std::vector<int>>> rows{{"57", {2}}};
    return rows;
}

const std::vector<Row<int>>& SearchOnvifColumn2Rows()
{
    static const std::vector<Row<int>> rows{{"34,53", 820}};
    return rows;
}

// A row replaces kSearchOnvifHiddenColumns and must name each column to hide. For company 20 this
// leaves columns 4, 6 and 11 out of the hidden list, although the fallback has them in it.
const std::vector<Row<std::vector<int>>>& SearchOnvifHiddenRows()
{
    static const std::vector<Row<std::vector<int>>> rows{
        {"20,42", {2, 3, 5, 7, 8, 9, 10, 12, 13}},
        {"34,53", {3, 8, 9, 10, 11, 12, 13}},
        {"38", {2, 7, 8, 9, 10, 11, 12, 13}},
    };
    return rows;
}
const std::vector<int> kSearchOnvifHiddenColumns{2, 4, 6, 7, 8, 9, 11, 12};

const std::vector<Row<QString>>& SearchGroupBoxNameRows()
{
    static const std::vector<Row<QString>> rows{{"54", QStringLiteral("GroupInfo")}};
    return rows;
}

const std::vector<Row<BrandColour>>& SearchLabelColourRows()
{
    static const std::vector<Row<BrandColour>> rows{
        {"54", Rgb(240, 240, 240)},
        {"57", Rgb(0, 0, 0)},
        {"58", Rgb(222, 31, 38)},
        {"59", Rgb(243, 108, 33)},
    };
    return rows;
}

// Paired in one row so that the edits and the network-mode box are named together or not at all.
struct SearchObjectNames {
    QString edit, netModeBox;
};

const std::vector<Row<SearchObjectNames>>& SearchObjectNameRows()
{
    static const std::vector<Row<SearchObjectNames>> rows{
        {"54", {QStringLiteral("FilterEdit"), QStringLiteral("FilterCombo")}}};
    return rows;
}

const std::vector<Row<int>>& SearchGroupBoxHeightRows()
{
    static const std::vector<Row<int>> rows{{"6,34,53", 85}};
    return rows;
}

// Also read by FillLogin, so a row changes the user label on the search page and on the login
// page. An empty text means that the brand brings no wording of its own.
const std::vector<Row<QString>>& SearchUserLabelRows()
{
    static const std::vector<Row<QString>> rows{{"40", QStringLiteral("User Name")}};
    return rows;
}

void FillSearchPage(BrandProfile::SearchPage& s, int id)
{
    s.dnsEdits = kSearchDnsBrands.Has(id);
    // A brand's own value for columns 2, 4, 5 and 8 is put in place here, so these columns occur
    // once in the list; other changes are appended below. For company 45 this gives column 5 a
    // width of 165 and column 8 a width of 140, and column 12 follows with 180.
    s.normalColumnWidths = {{0, 80},
                            {2, ValueFor(SearchColumn2Rows(), id, 100)},
                            {3, 135},
                            {4, ValueFor(SearchColumn4Rows(), id, 130)},
                            {5, ValueFor(SearchColumn5Rows(), id, 125)},
                            {6, 145},
                            {7, 120},
                            {8, ValueFor(SearchColumn8Rows(), id, 120)},
                            {9, 120},
                            {10, 120},
                            {11, 120}};
    for (const ColumnWidth& w : ValueFor(SearchExtraWidthRows(), id, ColumnWidths()))
        s.normalColumnWidths.push_back(w);
    s.thirdLanguageWideColumns = ValueFor(SearchThirdLanguageWideRows(), id, std::vector<int>());
    s.normalHiddenColumns = ValueFor(SearchHiddenColumnRows(), id, std::vector<int>());
    // Only column 2 varies by brand: 820 for 34 and 53, else 135. Columns 7 to 11 follow in the
    // loop with 120 each.
    s.onvifColumnWidths = {{0, 80}, {2, ValueFor(SearchOnvifColumn2Rows(), id, 135)}, {5, 125}, {6, 145}};
    for (int column = 7; column <= 11; ++column)
        s.onvifColumnWidths.push_back({column, 120});
    s.onvifHiddenColumns = ValueFor(SearchOnvifHiddenRows(), id, kSearchOnvifHiddenColumns);
    s.groupBoxName = ValueFor(SearchGroupBoxNameRows(), id, QString());
    s.staticModeFirst = kSearchStaticFirstBrands.Has(id);
    s.labelColour = ValueFor(SearchLabelColourRows(), id, BrandColour());
    s.colouredGroupBoxes = kSearchColouredGroupBoxBrands.Has(id);
    const SearchObjectNames names = ValueFor(SearchObjectNameRows(), id, SearchObjectNames());
    s.editName = names.edit;
    s.netModeBoxName = names.netModeBox;
    s.groupBoxMinHeight = ValueFor(SearchGroupBoxHeightRows(), id, 0);
    s.boldLabels = kSearchBoldLabelBrands.Has(id);
    s.userLabelText = ValueFor(SearchUserLabelRows(), id, QString());
    s.mediaPortHidden = kSearchNoMediaPortBrands.Has(id);
    s.netModeByIndex = kSearchNetModeByIndexBrands.Has(id);
    s.panelHiddenInOnvifView = kSearchPanelHiddenInOnvifBrands.Has(id);
}

// ---- Single-device login page ---------------------------------------------------------------

const Group kLoginHoldBrands("0,8,28,30,37-40,45,60-62,67");
// Close to kLoginHoldBrands but not equal: company 8 holds without the probe, and 63 to 66 probe
// without the hold. The two flags must therefore be tested separately.
const Group kLoginProbeBrands("0,28,30,37-40,45,60-67");
const Group kLoginBoldBrands("40");
const Group kLoginNoPortBrands("31");
const Group kLoginResetAllBoxBrands("34,53");
const Group kLoginResetHttpTextBrands("43-45");
// This group and the next two share no id, so a brand has at most one of the three advanced-reset
// flags. Company 45 also stands in kLoginResetHttpTextBrands and so combines the HTTP texts with
// the advanced-only flag.
const Group kLoginResetAdvancedHttpBrands("12");
const Group kLoginResetBothBoxesBrands("38");
const Group kLoginResetAdvancedOnlyBrands("45");

// The label texts come from the search page's table, and the label colour and edit name from the
// reboot page's tables. A change to those rows therefore shows on the login page as well.
void FillLogin(BrandProfile::Login& l, int id)
{
    l.holdUntilFirstPassword = kLoginHoldBrands.Has(id);
    l.firstLoginProbe = kLoginProbeBrands.Has(id);
    l.userLabelText = ValueFor(SearchUserLabelRows(), id, QString());
    l.boldLabels = kLoginBoldBrands.Has(id);
    l.portHidden = kLoginNoPortBrands.Has(id);
    l.labelColour = ValueFor(RebootLabelColourRows(), id, BrandColour());
    l.editName = ValueFor(RebootEditNameRows(), id, QString());
    l.resetAllBox = kLoginResetAllBoxBrands.Has(id);
    l.resetHttpTexts = kLoginResetHttpTextBrands.Has(id);
    l.resetAdvancedUnderHttpGroups = kLoginResetAdvancedHttpBrands.Has(id);
    l.resetAdvancedAndIntelligent = kLoginResetBothBoxesBrands.Has(id);
    l.resetAdvancedOnly = kLoginResetAdvancedOnlyBrands.Has(id);
}

// ---- LAN search ----------------------------------------------------------------------------

const Group kMultiAlwaysBrands("11,22,34,47");
// Both ids also stand in kMultiAlwaysBrands, so a brand with both channels has multiAlways set
// too.
const Group kBothChannelBrands("11,34");
const Group kSecondMultiRunBrands("42");

// Longer than UpgradeSearchManufacturerRows by the rows for 56 and 42: company 42 has two names
// here and an empty list for the search after an upgrade. A brand that gains a name may need it in
// both tables.
const std::vector<Row<QStringList>>& ManufacturerFilterRows()
{
    static const std::vector<Row<QStringList>> rows{
        {"28", {QStringLiteral("C61")}},
        {"43,44", {QStringLiteral("B52"), QStringLiteral("B52-2"), QStringLiteral("310")}},
        {"11", {QStringLiteral("B25")}},
        {"53", {QStringLiteral("B06")}},
        {"56", {QStringLiteral("378")}},
        {"42", {QStringLiteral("B07"), QStringLiteral("298")}},
    };
    return rows;
}

// Equal to UpgradeSearchKindRows except for company 56, which has kind 16 here and 0 there. Values
// must fit in eight bits, as FillLanSearch narrows them.
const std::vector<Row<int>>& SearchKindRows()
{
    static const std::vector<Row<int>> rows{
        {"24", 1}, {"8", 2}, {"9,21", 4}, {"11", 6}, {"20,42", 7}, {"28", 8}, {"43,44", 11}, {"53", 15}, {"56", 16},
    };
    return rows;
}

void FillLanSearch(BrandProfile::LanSearchArea& l, int id)
{
    l.multiAlways = kMultiAlwaysBrands.Has(id);
    l.bothChannels = kBothChannelBrands.Has(id);
    l.secondMultiRun = kSecondMultiRunBrands.Has(id);
    l.manufacturers = ValueFor(ManufacturerFilterRows(), id, QStringList());
    l.searchKind = std::uint8_t(ValueFor(SearchKindRows(), id, 0));
}

// ---- IP-range search -----------------------------------------------------------------------

const Group kRangeJsonAlwaysBrands("42,43,44");

// Companies 11 and 28 have a type in WrapperOemTypeRows but none here, so the range search uses
// "default" for them.
const std::vector<Row<const char*>>& RangeOemTypeRows()
{
    static const std::vector<Row<const char*>> rows{
        {"43,44", "B52"}, {"8", "B09"}, {"42", "B07"}, {"53", "B06"},
    };
    return rows;
}

void FillRangeSearch(BrandProfile::RangeSearchArea& r, int id)
{
    r.jsonAlways = kRangeJsonAlwaysBrands.Has(id);
    r.oemType = ValueFor(RangeOemTypeRows(), id, "default");
}

// ---- Device-information page ---------------------------------------------------------------

const Group kNtpPageBrands("22");
const Group kYoxBoardNameBrands("8");

void FillDeviceInfoPage(BrandProfile::DeviceInfoPage& d, int id)
{
    d.ntpPage = kNtpPageBrands.Has(id);
    // The prefixes and their message number are set together and for this brand only. For other
    // brands both fields keep the values that the profile structure starts with.
    if (kYoxBoardNameBrands.Has(id)) {
        d.mainBoardPrefixes = QStringList{QStringLiteral("YOX-DM-"), QStringLiteral("YOX-CM-")};
        d.mainBoardMessage = 106;
    }
}

// ---- Stream and clock page, OSD page ---------------------------------------------------------

const ColumnWidths kStreamColumnWidths{{0, 80}, {3, 135}, {4, 135}, {5, 125}, {6, 145}, {7, 120}, {8, 120}, {9, 120}};
// Put between the common widths and kStreamTailWidths. For company 45, column 3 comes first with
// 135 and then with 165, and columns 10 and 11 close the list.
const std::vector<Row<ColumnWidths>>& StreamExtraWidthRows()
{
    static const std::vector<Row<ColumnWidths>> rows{
        {"45", {{3, 165}}},
        {"34,53", {{2, 540}}},
    };
    return rows;
}
// Appended last for every brand, so a brand row that named column 10 or 11 would be followed by
// these widths; no row does so now.
const ColumnWidths kStreamTailWidths{{10, 120}, {11, 120}};
const Group kMobileStreamBrands("43,44,56");

const ColumnWidths kOsdColumnWidths{{0, 80}, {2, 150}, {4, 130}, {5, 150}, {6, 150}, {7, 150}, {8, 180}, {9, 150}};
// Appended to the common widths. For company 45, column 4 goes from 130 to 165 and column 7 from
// 150 to 180.
const std::vector<Row<ColumnWidths>>& OsdExtraWidthRows()
{
    static const std::vector<Row<ColumnWidths>> rows{
        {"45", {{4, 165}, {7, 180}}},
        {"34,53", {{2, 540}, {11, 80}}},
        {"60", {{5, 220}}},
    };
    return rows;
}
// The brands whose OSD group boxes take the labels' colour (the dark-themed brand names
// them for its style sheet instead).
const Group kColouredOsdGroupBoxBrands("57-59");
const Group kOsdGroupBoxNameBrands("54");

// Builds both pages from the maintenance tables' label colours and input names, so a change of
// brand colour there reaches these pages too. The stream page's widths are joined from three parts
// in order, the OSD page's from two.
void FillChannelPages(BrandProfile::ChannelPages& c, int id)
{
    const BrandColour labels = ValueFor(MaintenanceLabelColourRows(), id, BrandColour());
    const bool styled = kStyledInputBrands.Has(id);
    c.streamColumnWidths = kStreamColumnWidths;
    for (const ColumnWidth& w : ValueFor(StreamExtraWidthRows(), id, ColumnWidths()))
        c.streamColumnWidths.push_back(w);
    for (const ColumnWidth& w : kStreamTailWidths)
        c.streamColumnWidths.push_back(w);
    c.streamLabelColour = labels;
    c.streamEditName = styled ? QStringLiteral("FilterEdit") : QString();
    c.streamComboName = styled ? QStringLiteral("FilterCombo") : QString();
    c.mobileStream = kMobileStreamBrands.Has(id);

    c.osdColumnWidths = kOsdColumnWidths;
    for (const ColumnWidth& w : ValueFor(OsdExtraWidthRows(), id, ColumnWidths()))
        c.osdColumnWidths.push_back(w);
    c.osdHiddenColumns = kHiddenThirdColumnBrands.Has(id) ? std::vector<int>{2} : std::vector<int>();
    c.osdLabelColour = labels;
    // The styled brand 54 has a label colour as well, but its group boxes keep a default-made
    // colour and get an object name in the next statement. Only 57 to 59 pass their label colour
    // on to the boxes.
    c.osdGroupBoxColour = kColouredOsdGroupBoxBrands.Has(id) ? labels : BrandColour();
    c.osdGroupBoxName = kOsdGroupBoxNameBrands.Has(id) ? QStringLiteral("GroupInfo") : QString();
    c.osdEditName = styled ? QStringLiteral("FilterEdit") : QString();
    c.osdDateXSliderStyle = kHiddenThirdColumnBrands.Has(id) ? QStringLiteral("color:#0CA0C7;") : QString();
}

// ---- Configuration backup, device name and type, device-list workbook --------------------

const Group kEncryptedConfigProofBrands("59");
const Group kChangeDeviceAnyProtocolBrands("40");
const Group kWorkbookMediaPortOnProtocol0OnlyBrands("43,44");

// The backup page's table: the reset page's widths, less the brand that widens column 3.
const std::vector<Row<ColumnWidths>>& ImportExportWidthRows()
{
    static const std::vector<Row<ColumnWidths>> rows{
        {"45", {{0, 80}, {2, 100}, {4, 130}, {4, 165}, {5, 150}}},
        {"34,53", {{0, 80}, {2, 100}, {4, 130}, {5, 150}, {2, 540}, {11, 80}}},
        {"60", {{0, 80}, {2, 100}, {4, 130}, {5, 150}, {5, 220}}},
    };
    return rows;
}
// A complete list that replaces kChangeDeviceColumnWidths: company 40 has the same widths as the
// others plus column 3 with 110.
const std::vector<Row<ColumnWidths>>& ChangeDeviceWidthRows()
{
    static const std::vector<Row<ColumnWidths>> rows{
        {"40", {{0, 80}, {2, 100}, {3, 110}, {4, 130}, {5, 120}, {6, 120}}},
    };
    return rows;
}
const ColumnWidths kChangeDeviceColumnWidths{{0, 80}, {2, 100}, {4, 130}, {5, 120}, {6, 120}};
const ColumnWidths kWorkbookColumnWidths{{0, 80},  {2, 100},  {3, 135},  {4, 135},  {5, 125}, {6, 145},
                                         {7, 120}, {8, 120}, {9, 120}, {10, 120}, {11, 120}};
// Appended to kWorkbookColumnWidths. For company 60, columns 3 and 4 go from 135 to 80, column 7
// from 120 to 220, and column 12 is added with 180.
const std::vector<Row<ColumnWidths>>& WorkbookExtraWidthRows()
{
    static const std::vector<Row<ColumnWidths>> rows{
        {"60", {{3, 80}, {4, 80}, {7, 220}, {12, 180}}},
    };
    return rows;
}

// The backup and device-change widths are replaced whole by a brand's row, while the workbook
// widths are common ones with the brand's appended. A new row has to follow the manner of its
// table, or common widths would be lost or doubled.
void FillConfigPages(BrandProfile::ConfigPages& c, int id)
{
    c.encryptedConfigProof = kEncryptedConfigProofBrands.Has(id);
    c.importExportColumnWidths = ValueFor(ImportExportWidthRows(), id, kResetColumnWidths);
    c.changeDeviceColumnWidths = ValueFor(ChangeDeviceWidthRows(), id, kChangeDeviceColumnWidths);
    c.changeDeviceAnyProtocol = kChangeDeviceAnyProtocolBrands.Has(id);
    c.workbookColumnWidths = kWorkbookColumnWidths;
    for (const ColumnWidth& w : ValueFor(WorkbookExtraWidthRows(), id, ColumnWidths()))
        c.workbookColumnWidths.push_back(w);
    c.workbookMediaPortOnProtocol0Only = kWorkbookMediaPortOnProtocol0OnlyBrands.Has(id);
}

// Makes the whole profile of one id from scratch. A new section needs its fill call here,
// otherwise it keeps its starting values for all brands.
BrandProfile Build(int id)
{
    BrandProfile p;
    FillSettings(p.settings, id);
    FillLook(p.look, id);
    FillFont(p.font, id);
    FillWindow(p.window, id);
    FillTitleBar(p.titleBar, id);
    FillToolBar(p.toolBar, id);
    FillDialogs(p.dialogs, id);
    FillTable(p.table, id);
    FillPages(p.pages, id);
    FillDevice(p.device, id);
    // Must stay after FillPages: it reads pages.resetTypeBox, and called earlier it would see the
    // starting value instead of the decision for this brand and program.
    FillMaintenance(p.maintenance, p.pages, id);
    FillSearchPage(p.search, id);
    FillLanSearch(p.lanSearch, id);
    FillRangeSearch(p.rangeSearch, id);
    FillDeviceInfoPage(p.deviceInfoPage, id);
    FillConfigPages(p.configPages, id);
    FillLogin(p.login, id);
    FillChannelPages(p.channelPages, id);
    return p;
}

struct Profiles {
    // One slot for each id from -1 to 70, that is 70 + 1 + 1 = 72 slots. The id -1 lies in slot 0
    // and company 0 in slot 1.
    std::array<BrandProfile, kLastCompany - kFirstCompany + 1> listed;
    BrandProfile unlisted;
};

// The first call builds all 73 profiles and so bears the whole cost. It must come after static
// initialisation, because the groups are namespace-scope objects and would still be empty before
// it. Nothing that Build calls may ask for a profile, as that would enter this static's
// initialisation a second time on the same thread.
const Profiles& AllProfiles()
{
    // Built once, on first use from whichever thread; read-only afterwards.
    static const Profiles profiles = [] {
        Profiles p;
        // Both ends are included. The lower bound is subtracted before the cast, so that id -1
        // turns into index 0 and not into a huge unsigned number.
        for (int id = kFirstCompany; id <= kLastCompany; ++id)
            p.listed[size_t(id - kFirstCompany)] = Build(id);
        p.unlisted = Build(kUnlistedCompany);
        return p;
    }();
    return profiles;
}

} // namespace

// Translates a filter's usual column number into the column of this brand's table. A single move
// is tried first and wins over the general shift, and its result is returned as it is, without
// being moved or shifted again.
int FilterColumnMap::Apply(int column) const
{
    for (const auto& move : moves) {
        if (move.first == column)
            return move.second;
    }
    // A negative shiftFrom turns the shift off. With shiftFrom 2, column 1 stays 1 and column 2
    // becomes 3; with -1 a column without a move keeps its number.
    return shiftFrom >= 0 && column >= shiftFrom ? column + 1 : column;
}

// The reference points into the static store and stays valid until the program ends, so callers
// can keep it without copying. Any int is accepted.
const BrandProfile& BrandProfileFor(int companyId)
{
    const Profiles& profiles = AllProfiles();
    // This test guards the array index below: -2 and 71 both get the unlisted profile, while -1
    // and 70 are the outermost ids with a slot of their own.
    if (companyId < kFirstCompany || companyId > kLastCompany)
        return profiles.unlisted;
    return profiles.listed[size_t(companyId - kFirstCompany)];
}

// Reads the company id anew on each call. A reference kept from an earlier call still shows the
// earlier brand if the id changes in between, so ask again after the settings are loaded.
const BrandProfile& CurrentBrand() { return BrandProfileFor(CurrentCompanyId()); }
