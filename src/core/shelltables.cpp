/*
 * Answers how the main window's buttons and filter box, and the dialogs, look or behave for a
 * given company id. Most look-ups hand a static row table to FindRow, which takes the first row
 * listing the id, and use a default when there is none. Button widths and the filter remap do
 * their own scan, because a language position or the checked button also decides the row. A table
 * is built on the first call that needs it and is not changed afterwards, so pointers and
 * references into its rows stay valid, and no look-up depends on an earlier one.
 */
#include "core/shelltables.h"

#include <QStringList>

#include <algorithm>
#include <map>

namespace {


// "0,15,28,58-67" -> {0, 15, 28, 58, 59, ..., 67}
std::vector<int> Ids(const char* list)
{
    // Ids come out in the order written and duplicates are kept; the look-ups only test
    // membership, so neither matters to them.
    std::vector<int> ids;
    // Skipping empty parts means a doubled or trailing comma adds no id.
    for (const QString& part : QString::fromLatin1(list).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Spaces around a part are tolerated. The hyphen always means a range, so a negative id
        // cannot be written in a list.
        const QStringList range = part.trimmed().split(QLatin1Char('-'));
        const int first = range.at(0).toInt();
        // A single id is treated as a range of one: "15" gives first and last 15. toInt yields 0
        // for text that is not a number, and 0 is a company id in these tables, so a mistyped
        // entry would silently give company 0 the row.
        const int last = range.size() > 1 ? range.at(1).toInt() : first;
        // Both ends are included, so "58-67" adds ten ids. A range written backwards adds none.
        for (int id = first; id <= last; ++id)
            ids.push_back(id);
    }
    return ids;
}

// Works for any row type with a `companies` list. The first matching row wins, so an id repeated
// in a later row of the same table has no effect there. The pointer aims into `rows`, which must
// therefore outlive it; the callers pass static tables.
template <typename Row>
const Row* FindRow(const std::vector<Row>& rows, int companyId)
{
    for (const Row& row : rows) {
        if (std::find(row.companies.begin(), row.companies.end(), companyId) != row.companies.end())
            return &row;
    }
    // Null tells the caller to use its own default, which is kept outside the table.
    return nullptr;
}

// --- page buttons in flow order ---------------------------------------------------------

struct ButtonRow {
    std::vector<int> companies;
    ToolBarButtonSet set;
};

// Unlike the row tables, this and the other namespace-level defaults are built during static
// initialization, not on first use, so the look-ups belong after that phase.
const ToolBarButtonSet kDefaultButtons{{PageSearch, PageUpgrade, PageLogin}, {}};

const std::vector<ButtonRow>& ButtonRows()
{
    // Row order does not matter here as long as no id stands in two rows, but the order of the
    // pages inside a row is the order of the buttons. The row for 41, 48 and 49 has the same flow
    // as the first one and differs only in hiding PageExportExcel.
    static const std::vector<ButtonRow> rows{
        {Ids("0,15,28,29,58-67"),
         {{PageSearch, PageUpgrade, PageLogin, PageStreamConfig, PageOSDConfig, PageRecoveryDevice,
           PageInitialDevice, PageExportExcel, PageImportExport, PageChangePassword, PageRebootDevice},
          {}}},
        {Ids("41,48,49"),
         {{PageSearch, PageUpgrade, PageLogin, PageStreamConfig, PageOSDConfig, PageRecoveryDevice,
           PageInitialDevice, PageExportExcel, PageImportExport, PageChangePassword, PageRebootDevice},
          {PageExportExcel}}},
        {Ids("1"), {{PageSearch, PageUpgrade, PageLogin, PageChangeDevice}, {}}},
        {Ids("4,52,54"),
         {{PageSearch, PageUpgrade, PageLogin, PageImportExport, PageStreamConfig, PageOSDConfig,
           PageRecoveryDevice, PageInitialDevice, PageRebootDevice, PageChangePassword},
          {}}},
        {Ids("5,16"), {{PageSearch, PageUpgrade, PageLogin, PageImportExport}, {}}},
        {Ids("6,34,53"),
         {{PageSearch, PageUpgrade, PageLogin, PageStreamConfig, PageOSDConfig, PageRecoveryDevice,
           PageInitialDevice, PageImportExport, PageChangePassword, PageRebootDevice},
          {}}},
        {Ids("8,39,50,51,55,56,57"),
         {{PageSearch, PageUpgrade, PageLogin, PageStreamConfig, PageOSDConfig, PageRecoveryDevice,
           PageInitialDevice, PageImportExport, PageRebootDevice, PageChangePassword},
          {}}},
        {Ids("13,36"), {{PageSearch, PageUpgrade, PageLogin, PageDeviceInfo}, {}}},
        {Ids("22"), {{PageSearch, PageUpgrade, PageLogin, PageDeviceInfo, PageStreamConfig}, {}}},
        {Ids("23"),
         {{PageSearch, PageUpgrade, PageLogin, PageStreamConfig, PageOSDConfig, PageRecoveryDevice,
           PageExportExcel, PageImportExport, PageChangePassword, PageInitialDevice, PageRebootDevice,
           PageExtranetSearch},
          {}}},
        {Ids("33"),
         {{PageSearch, PageAutoUpgrade, kHoverButton, PageRecoveryDevice, PageInitialDevice, PageImportExport,
           PageChangePassword},
          {}}},
        {Ids("37"), {{PageSearch, PageUpgrade, PageLogin, PageExportExcel}, {}}},
        {Ids("38"),
         {{PageSearch, PageUpgrade, PageLogin, PageExportExcel, PageStreamConfig, PageOSDConfig,
           PageInitialDevice, PageRecoveryDevice, PageImportExport, PageRebootDevice, PageChangePassword},
          {}}},
        {Ids("40"), {{PageSearch, PageUpgrade, PageLogin, PageRecoveryDevice, PageChangeDevice}, {}}},
        {Ids("42"), {{PageSearch, PageUpgrade, PageLogin, PageExtranetSearch}, {}}},
        {Ids("43,44"),
         {{PageSearch, PageUpgrade, PageLogin, PageChangePassword, PageExportExcel, PageImportExport,
           PageOSDConfig, PageStreamConfig, PageInitialDevice, PageRebootDevice, PageExtranetSearch},
          {}}},
        {Ids("45"),
         {{PageSearch, PageUpgrade, PageLogin, PageStreamConfig, PageOSDConfig, PageRecoveryDevice,
           PageImportExport, PageChangePassword},
          {}}},
        {Ids("46"),
         {{PageSearch, PageUpgrade, PageLogin, PageInitialDevice, PageStreamConfig, PageOSDConfig,
           PageRecoveryDevice, PageImportExport, PageChangePassword, PageRebootDevice},
          {}}},
        {Ids("47"),
         {{PageSearch, PageUpgrade, PageLogin, PageStreamConfig, PageOSDConfig, PageRecoveryDevice,
           PageImportExport, PageChangePassword, PageRebootDevice},
          {}}},
    };
    return rows;
}

// --- button widths ----------------------------------------------------------------------

struct WidthRow {
    std::vector<int> companies;
    // Anything but -1 needs a partner row for the same companies: with only a 0 row, the other
    // positions would drop to kDefaultWidths.
    int languagePos; // -1 every position, 0 position 0, 1 every other position
    // When false, `all` is not read, and a button without an exception gets no width at all.
    bool hasDefault;
    WidthRange all;
    // Searched in order before `all`; the first entry naming the button decides.
    std::vector<std::pair<std::vector<MainPage>, WidthRange>> exceptions;
};

// The empty company list is never searched; PageButtonWidth points here when no row matches. It
// gives page buttons a fixed width of 120 and the hover button none.
const WidthRow kDefaultWidths{{}, -1, true, {120, 120}, {}};

const std::vector<WidthRow>& WidthRows()
{
    // This list and the next are copied into `rows` while it is initialized, so `rows` does not
    // refer to these locals after the function returns.
    const std::vector<MainPage> company50Buttons{PageSearch, PageUpgrade, PageChangeDevice, PageDeviceInfo,
                                           PageDeveloper, PageExportExcel, PageLogin, PageRebootDevice,
                                           PageStreamConfig, PageOSDConfig, PageRecoveryDevice,
                                           PageImportExport, PageInitialDevice};
    // Company 56 shows Search, Upgrade and OSDConfig too; they take company 50's widths.
    const std::vector<MainPage> company56Buttons{PageSearch,         PageUpgrade,      PageLogin,
                                           PageStreamConfig,   PageOSDConfig,    PageRecoveryDevice,
                                           PageImportExport,   PageInitialDevice, PageRebootDevice};
    // Companies 50 and 56 have two rows each, one for language position 0 and one for the rest,
    // both without a default width. PageLogin of company 56 is 163 to 240 wide at position 0 but
    // 85 to 180 at position 2, and its PageExportExcel gets no width at either.
    static const std::vector<WidthRow> rows{
        {Ids("1,2,3,5,7,9-14,16-22,24-28,30,31,32,35,36,37,40,42"), -1, true, {120, 120}, {}},
        {Ids("0,8,15,33,34,39,41,47,48,49,51,53,62-67"), -1, true, {85, 110},
         {{{PageChangePassword}, {117, 150}}, {{kHoverButton}, {85, kNoMaxWidth}}}},
        {Ids("38,43,44,46"), -1, true, {85, 110}, {}},
        {Ids("4,52,54,55,57"), -1, true, {117, 150}, {}},
        {Ids("23"), -1, true, {101, 130}, {}},
        {Ids("29,58,59"), -1, true, {85, 140}, {{{PageChangePassword}, {101, 150}}}},
        {Ids("45"), -1, true, {108, 160}, {}},
        {Ids("60"), -1, true, {85, 110},
         {{{PageImportExport, PageExportExcel, PageStreamConfig, PageOSDConfig, PageInitialDevice}, {101, 130}},
          {{PageChangePassword}, {117, 150}}}},
        {Ids("61"), -1, true, {85, 110},
         {{{PageChangePassword}, {101, 130}}, {{PageStreamConfig}, {85, 140}}}},
        {Ids("6"), -1, true, {85, 110},
         {{{PageRecoveryDevice, PageImportExport}, {109, 140}},
          {{PageChangePassword}, {101, 130}},
          {{PageRebootDevice}, {171, 220}}}},
        {Ids("50"), 0, false, {},
         {{{PageSearch, PageUpgrade, PageChangeDevice, PageDeviceInfo, PageDeveloper, PageExportExcel},
           {85, 180}},
          {{PageLogin, PageRebootDevice}, {93, 180}},
          {{PageChangePassword}, {93, 150}},
          {{PageStreamConfig}, {117, 180}},
          {{PageOSDConfig}, {109, 200}},
          {{PageRecoveryDevice, PageImportExport, PageInitialDevice}, {117, 200}}}},
        {Ids("50"), 1, false, {}, {{company50Buttons, {85, 180}}, {{PageChangePassword}, {117, 210}}}},
        {Ids("56"), 0, false, {},
         {{{PageSearch, PageUpgrade}, {85, 180}},
          {{PageOSDConfig}, {109, 200}},
          {{PageLogin}, {163, 240}},
          {{PageStreamConfig}, {140, 240}},
          {{PageRecoveryDevice, PageImportExport, PageInitialDevice}, {117, 200}},
          {{PageRebootDevice, PageChangePassword}, {93, 180}}}},
        {Ids("56"), 1, false, {}, {{company56Buttons, {85, 180}}, {{PageChangePassword}, {117, 210}}}},
    };
    return rows;
}

// --- filter box items -------------------------------------------------------------------

struct FilterRow {
    std::vector<int> companies;
    FilterItems items;
};

// The order of the pairs is the order of the items, and the item data need not follow it: here 5
// comes before 4.
const FilterItems kDefaultFilterItems{{32, 1}, {33, 2}, {34, 3}, {260, 5}, {259, 4}};
// The ONVIF and stream lists are the same for all companies; FilterItemsFor returns them without
// looking at FilterRows.
const FilterItems kOnvifFilterItems{{32, 1}};
const FilterItems kStreamFilterItems{{32, 1}, {34, 3}, {260, 5}};
const FilterItems kStreamOnvifFilterItems{{32, 1}, {260, 5}};

const std::vector<FilterRow>& FilterRows()
{
    // Company 40 lacks the default's item (34, 3), while 43 and 44 lack (33, 2). These rows apply
    // only to the normal view outside the stream page.
    static const std::vector<FilterRow> rows{
        {Ids("40"), {{32, 1}, {33, 2}, {260, 5}, {259, 4}}},
        {Ids("43,44"), {{32, 1}, {34, 3}, {260, 5}, {259, 4}}},
    };
    return rows;
}

// --- filter type remap ------------------------------------------------------------------

struct RemapRow {
    MainPage button;
    std::vector<int> companies; // empty: every company without a row of its own for the button
    // Holds only the types that change; a type without an entry passes through as it is.
    std::map<int, int> remap;
};

const std::vector<RemapRow>& RemapRows()
{
    // A button may have several rows, one for each group of companies, and one with an empty list
    // for the rest. Only PageSearch has such a general row, so for another button a company
    // without its own row keeps its filter types unchanged.
    static const std::vector<RemapRow> rows{
        {PageSearch, Ids("40,43,44"), {{3, 4}, {4, 6}, {5, 7}}},
        {PageSearch, {}, {{3, 4}, {4, 5}, {5, 7}}},
        {PageUpgrade, Ids("43,44"), {{3, 4}, {4, 6}}},
        {PageUpgrade, Ids("40"), {{5, 6}}},
        {PageChangePassword, Ids("43,44"), {{3, 4}, {4, 5}}},
        {PageExportExcel, Ids("43,44"), {{2, 3}, {3, 4}, {4, 6}}},
        {PageExportExcel, Ids("0,23,28,29,58-67"), {{3, 4}, {4, 5}, {5, 7}}},
        {PageImportExport, Ids("43,44"), {{3, 4}, {4, 5}}},
        {PageOSDConfig, Ids("43,44"), {{3, 4}, {4, 5}}},
        {PageStreamConfig, Ids("43,44"), {{2, 3}, {3, 4}}},
        {PageInitialDevice, Ids("43,44"), {{3, 4}, {4, 5}}},
        {PageInitialDevice, Ids("46"), {{2, 3}, {3, 4}, {4, 5}, {5, 6}}},
        {PageRebootDevice, Ids("43,44"), {{3, 4}, {4, 5}}},
        {PageExtranetSearch, Ids("43,44"), {{3, 4}, {4, 6}}},
        {PageExtranetSearch, Ids("23"), {{3, 4}, {4, 5}, {5, 7}}},
        {PageChangeDevice, Ids("40"), {{4, 5}}},
    };
    return rows;
}

// --- page buttons on a protocol change --------------------------------------------------

struct ProtocolRow {
    std::vector<int> companies;
    ProtocolButtonRule rule;
};

// A button may be in neither list, and the rule then says nothing about it, as with
// PageRecoveryDevice here.
const ProtocolButtonRule kDefaultProtocolButtons{
    {PageUpgrade, PageLogin},
    {PageDeviceInfo, PageImportExport, PageChangePassword, PageExportExcel, PageExtranetSearch, PageStreamConfig,
     PageOSDConfig, PageDeveloper}};

const std::vector<ProtocolRow>& ProtocolRows()
{
    // The follow list shared by several rows below; changing it changes all of them, among them
    // those of companies 4, 23 and 34.
    const std::vector<MainPage> common{PageUpgrade, PageLogin, PageImportExport, PageChangePassword, PageStreamConfig,
                                 PageOSDConfig, PageRecoveryDevice, PageInitialDevice, PageRebootDevice};
    // Copied before PageAutoUpgrade is added, so `common` itself stays without it. Only company 6
    // uses the longer list.
    std::vector<MainPage> commonAuto = common;
    commonAuto.push_back(PageAutoUpgrade);
    // `common` and `commonAuto` are copied into the rows on the first call, so the rows keep their
    // own lists.
    static const std::vector<ProtocolRow> rows{
        {Ids("0,8,28,60-67"),
         {{PageUpgrade, PageLogin, PageImportExport, PageChangePassword, PageExportExcel, PageStreamConfig,
           PageOSDConfig, PageRecoveryDevice, PageInitialDevice, PageRebootDevice, PageAutoUpgrade},
          {PageDeviceInfo, PageExtranetSearch}}},
        {Ids("4,15,39,41,46,48,49,50,52,54,55"), {common, {PageDeviceInfo, PageExportExcel, PageExtranetSearch}}},
        {Ids("6"), {commonAuto, {PageDeviceInfo, PageExportExcel, PageExtranetSearch}}},
        {Ids("13,36"),
         {{PageUpgrade, PageLogin, PageDeviceInfo},
          {PageImportExport, PageChangePassword, PageExportExcel, PageExtranetSearch, PageStreamConfig,
           PageOSDConfig, PageDeveloper}}},
        {Ids("16"),
         {{PageUpgrade, PageLogin, PageImportExport},
          {PageDeviceInfo, PageChangePassword, PageExportExcel, PageExtranetSearch, PageStreamConfig,
           PageOSDConfig, PageDeveloper}}},
        {Ids("22"),
         {{PageUpgrade, PageLogin, PageDeviceInfo, PageStreamConfig},
          {PageImportExport, PageChangePassword, PageExportExcel, PageExtranetSearch, PageOSDConfig,
           PageRecoveryDevice, PageInitialDevice}}},
        {Ids("23,57"), {common, {PageDeviceInfo, PageExportExcel, PageExtranetSearch, PageDeveloper}}},
        {Ids("33"),
         {{PageImportExport, PageChangePassword, PageStreamConfig, PageOSDConfig, PageRecoveryDevice,
           PageRebootDevice},
          {PageUpgrade, PageLogin, PageDeviceInfo, PageExportExcel, PageExtranetSearch}}},
        {Ids("34,53"),
         {common, {PageDeviceInfo, PageExportExcel, PageExtranetSearch, PageAutoUpgrade, kHoverButton}}},
        {Ids("37"),
         {{PageUpgrade, PageLogin, PageExportExcel},
          {PageDeviceInfo, PageImportExport, PageChangePassword, PageExtranetSearch, PageStreamConfig,
           PageOSDConfig, PageDeveloper}}},
        {Ids("38"),
         {{PageUpgrade, PageLogin, PageImportExport, PageChangePassword, PageExportExcel, PageStreamConfig,
           PageOSDConfig, PageRecoveryDevice, PageInitialDevice, PageRebootDevice},
          {PageDeviceInfo, PageExtranetSearch, PageDeveloper}}},
        {Ids("42"),
         {{PageUpgrade, PageLogin, PageExtranetSearch},
          {PageDeviceInfo, PageImportExport, PageChangePassword, PageExportExcel, PageStreamConfig,
           PageOSDConfig, PageDeveloper}}},
        {Ids("45"),
         {{PageUpgrade, PageLogin, PageImportExport, PageChangePassword, PageExportExcel, PageStreamConfig,
           PageOSDConfig, PageRecoveryDevice},
          {PageDeviceInfo, PageExtranetSearch, PageDeveloper}}},
        {Ids("47"),
         {{PageUpgrade, PageLogin, PageImportExport, PageChangePassword, PageExportExcel, PageStreamConfig,
           PageOSDConfig, PageRecoveryDevice},
          {PageDeviceInfo, PageExtranetSearch, PageInitialDevice, PageDeveloper}}},
    };
    return rows;
}

// --- dialogs ------------------------------------------------------------------------------

struct TextRow {
    std::vector<int> companies;
    QString text;
};

const std::vector<TextRow>& DialogTitleStyleRows()
{
    // In a Qt style sheet a declaration without a selector applies to the widget it is set on and
    // its children, while .QLabel matches QLabel objects but not those of subclasses. The two
    // black variants are therefore not interchangeable.
    static const std::vector<TextRow> rows{
        {Ids("23,46"), QStringLiteral("color:black;")},
        {Ids("15,40,43,44"), QStringLiteral(".QLabel{color:black;}")},
        {Ids("58"), QStringLiteral(".QLabel{color:rgb(222,31,38);}")},
    };
    return rows;
}
const QString kDefaultDialogTitleStyle = QStringLiteral(".QLabel{color:white;}");

const std::vector<TextRow>& AboutBorderRows()
{
    // These are bare declarations without a selector, like the default border below.
    static const std::vector<TextRow> rows{
        {Ids("54"), QStringLiteral("border:1px solid rgb(240, 240, 240);")},
        {Ids("58"), QStringLiteral("border:1px solid rgb(243,108,33);")},
    };
    return rows;
}
const QString kDefaultAboutBorder = QStringLiteral("border:1px solid rgb(134, 134, 134);");

// Shared by two tables whose values mean different things: a text id in AboutTitleRows and a width
// in TitleMinWidthRows.
struct IntRow {
    std::vector<int> companies;
    int value;
};

const std::vector<IntRow>& AboutTitleRows()
{
    static const std::vector<IntRow> rows{{Ids("16"), 126}, {Ids("57"), 295}};
    return rows;
}

const std::vector<IntRow>& TitleMinWidthRows()
{
    // Companies without a row get 0 from DialogTitleMinWidthFor, which stands for no minimum, so a
    // row with the value 0 would be the same as none.
    static const std::vector<IntRow> rows{
        {Ids("0,20,30,40,42,61-66"), 150},
        {Ids("16"), 120},
        {Ids("57,60"), 240},
    };
    return rows;
}

// Names the layouts AboutTextFor can build. A new value needs a case there; without one it falls
// out of the switch and gets the standard text.
enum class AboutForm { Standard, VersionOnly, FixedVersion, TitleFirst, LinkLine, Html, Brand10, Brand16, Brand27 };

struct AboutRow {
    std::vector<int> companies;
    AboutForm form;
};

const std::vector<AboutRow>& AboutRows()
{
    // A form can serve several companies, and one without a row takes Standard: 61 to 66 show only
    // the version line, while 67 gets the full text.
    static const std::vector<AboutRow> rows{
        {Ids("0,47,61-66"), AboutForm::VersionOnly},
        {Ids("32"), AboutForm::FixedVersion},
        {Ids("43,44"), AboutForm::TitleFirst},
        {Ids("57"), AboutForm::LinkLine},
        {Ids("60"), AboutForm::Html},
        {Ids("10"), AboutForm::Brand10},
        {Ids("16"), AboutForm::Brand16},
        {Ids("27"), AboutForm::Brand27},
    };
    return rows;
}

} // namespace

// The reference points into the static table or to the default, so callers may keep it without
// copying.
const ToolBarButtonSet& ToolBarButtonsFor(int companyId)
{
    const ButtonRow* row = FindRow(ButtonRows(), companyId);
    return row ? row->set : kDefaultButtons;
}

// Picks one row by company and language, then one width from that row by button. `width` must not
// be null; it is written only when the result is true, so on false the caller's old value remains.
bool PageButtonWidth(int companyId, int languagePos, MainPage button, WidthRange* width)
{
    const WidthRow* row = nullptr;
    for (const WidthRow& r : WidthRows()) {
        // Compares whether both are position 0, not the numbers themselves. With languagePos 3, a
        // row marked 0 gives true == false and is passed over, while a row marked 1 gives false ==
        // false and matches.
        const bool languageMatches = r.languagePos == -1 || (r.languagePos == 0) == (languagePos == 0);
        if (languageMatches && std::find(r.companies.begin(), r.companies.end(), companyId) != r.companies.end()) {
            row = &r;
            break;
        }
    }
    // Reached only when no row lists the company for this language position. A row that matches
    // but lacks the button does not lead here; its own rules decide.
    if (!row)
        row = &kDefaultWidths;
    // Exceptions go first because they override the row's general width: for company 6,
    // PageRebootDevice gets 171 to 220, while PageSearch finds no exception and gets 85 to 110.
    for (const auto& exception : row->exceptions) {
        if (std::find(exception.first.begin(), exception.first.end(), button) != exception.first.end()) {
            *width = exception.second;
            return true;
        }
    }
    // The hover button never takes the general width; it needs an exception of its own. Company 33
    // has one, at least 85 wide with no upper limit, while company 38 has none and gets false.
    if (row->hasDefault && button != kHoverButton) {
        *width = row->all;
        return true;
    }
    return false;
}

// The page kind is tested first, then the protocol, and the company last. Company 40 with protocol
// 0 gets its own four items off the stream page, but the common three on it.
FilterItems FilterItemsFor(int companyId, int protocolIndex, bool streamPage)
{
    // Index 1 is the ONVIF view; any other value, negative ones included, counts as the normal
    // view.
    const bool onvif = protocolIndex == 1;
    if (streamPage)
        return onvif ? kStreamOnvifFilterItems : kStreamFilterItems;
    if (onvif)
        return kOnvifFilterItems;
    const FilterRow* row = FindRow(FilterRows(), companyId);
    return row ? row->items : kDefaultFilterItems;
}

// Finds the row for the button and company, then replaces t at most once. For PageSearch and t 4,
// company 40 gets 6 from its own row and company 0 gets 5 from the general one.
int RemapFilterType(MainPage checked, int companyId, int t)
{
    const RemapRow* fallback = nullptr;
    for (const RemapRow& row : RemapRows()) {
        if (row.button != checked)
            continue;
        if (row.companies.empty()) {
            // Only remembered, and the scan goes on, so a row naming the company wins wherever it
            // stands in the table.
            fallback = &row;
            continue;
        }
        if (std::find(row.companies.begin(), row.companies.end(), companyId) != row.companies.end()) {
            fallback = &row;
            break;
        }
    }
    // No row for this button fits the company, so the type stays as it is, such as for PageUpgrade
    // at company 0.
    if (!fallback)
        return t;
    // The result is not looked up again: with 3 to 4 and 4 to 6 in the same map, t 3 ends as 4,
    // not 6.
    const auto it = fallback->remap.find(t);
    return it == fallback->remap.end() ? t : it->second;
}

// Only supplies the two lists; showing and hiding the buttons is left to the caller.
const ProtocolButtonRule& ProtocolButtonsFor(int companyId)
{
    const ProtocolRow* row = FindRow(ProtocolRows(), companyId);
    return row ? row->rule : kDefaultProtocolButtons;
}

QString DialogTitleStyleFor(int companyId)
{
    const TextRow* row = FindRow(DialogTitleStyleRows(), companyId);
    return row ? row->text : kDefaultDialogTitleStyle;
}

QString AboutBorderStyleFor(int companyId)
{
    const TextRow* row = FindRow(AboutBorderRows(), companyId);
    return row ? row->text : kDefaultAboutBorder;
}

int AboutTitleTextIdFor(int companyId)
{
    const IntRow* row = FindRow(AboutTitleRows(), companyId);
    // 7 is the text id for companies other than 16 and 57.
    return row ? row->value : 7;
}

int DialogTitleMinWidthFor(int companyId)
{
    const IntRow* row = FindRow(TitleMinWidthRows(), companyId);
    return row ? row->value : 0;
}

QString AboutTextFor(int companyId, const AboutTexts& t)
{
    const AboutRow* row = FindRow(AboutRows(), companyId);
    // A missing row is turned into Standard here, so the switch has no null case to handle.
    switch (row ? row->form : AboutForm::Standard) {
    case AboutForm::VersionOnly:
        // The arg call with several strings fills all places in one pass, so a percent sign and
        // digit inside a text or the version is not taken for a place to fill.
        return QStringLiteral("%1%2").arg(t.t3, t.version);
    case AboutForm::FixedVersion:
        // Same layout as the standard text, but with a constant number: `version` is ignored for
        // this form.
        return QStringLiteral("%1%2\n\n%3%4").arg(t.t2, t.t0, t.t3, QStringLiteral("1.0.0.00"));
    case AboutForm::TitleFirst:
        return QStringLiteral("%1\n\n%2%3").arg(t.t0, t.t3, t.version);
    case AboutForm::LinkLine:
        return QStringLiteral("%1%2\n\n%3").arg(t.t3, t.version, t.t296);
    case AboutForm::Html:
        // The only form that returns markup, so whatever shows it has to treat it as rich text. %4
        // occurs twice, which makes t296 both the link target and its visible label.
        return QStringLiteral("<h1><font size='3'>%1</font></h1><h2><font size='3'>%2%3</font><h2>"
                              "<h3><a href=\"%4\">%4 </a></h3>")
            .arg(t.t0, t.t3, t.version, t.t296);
    case AboutForm::Brand10:
        // Puts a space between label and value, which the two forms below and the standard text do
        // not; there any gap has to come from the texts themselves.
        return QStringLiteral("Mirdal Security Ltd.\n\n") + t.t2 + QLatin1Char(' ') + t.t0 + QStringLiteral("\n\n")
               + t.t3 + QLatin1Char(' ') + t.version;
    case AboutForm::Brand16:
        return t.t2 + t.t0 + QStringLiteral("\n\n") + t.t3 + t.version
               + QStringLiteral("\n\nCopyright 2019 Norvale Systems");
    case AboutForm::Brand27:
        return t.t2 + t.t0 + QLatin1Char('\n') + t.t3 + t.version
               + QStringLiteral("\nKestrin Vision Ltd.\n12 Harbour Road, Port Ellin\nsupport@example.com");
    case AboutForm::Standard:
        break;
    }
    // Shared end for Standard and for any form without a case. With t2 "Name: ", t0 "Tool", t3
    // "Version: " and version "2.1" it gives "Name: Tool", an empty line and "Version: 2.1".
    return QStringLiteral("%1%2\n\n%3%4").arg(t.t2, t.t0, t.t3, t.version);
}
