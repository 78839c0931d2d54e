/*
 * Answers lookups about table columns: which ones a page's table has for a company, which brand
 * rules its cells follow, which values read left to right, and which column a filter item means.
 * The layouts sit in one constant table that is searched on each HeaderTextIds call. The place of
 * an id in a layout is its column number, and FilterColumnFor returns such a place for the list it
 * is given. Nothing here changes after it is first built, so the order of calls does not matter.
 */
#include "table/columnsets.h"

#include "core/brandprofile.h"
#include "table/tablekind.h"

#include <algorithm>

namespace {

bool Contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// One layout: the kinds and companies it serves (no companies: the kinds' default) and
// its column text ids, left to right.
struct LayoutRow {
    std::vector<int> kinds;
    // Company ids that share this layout. An empty list marks the default row, which HeaderTextIds
    // uses when no row of the kind names the company.
    std::vector<int> companies;
    // The order matters: the index is the column number. For KindSearch, id 44 is column 14 in the
    // default row but column 2 for companies 34 and 53.
    std::vector<int> ids;
};

const std::vector<LayoutRow>& LayoutRows()
{
    // Built on the first call and kept until the program ends, so references to its ids stay
    // valid. When adding rows, keep one default per kind: a later default replaces an earlier one,
    // while the first row that names a company wins.
    static const std::vector<LayoutRow> rows{
        {{KindSearch}, {}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44}},
        {{KindSearch}, {20, 42}, {31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {{KindSearch}, {31}, {31, 32, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {{KindSearch}, {34, 53}, {31, 32, 44, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 198, 127}},
        {{KindSearch}, {40}, {31, 191, 33, 42, 60, 190, 36, 44}},
        {{KindSearch}, {41}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 192, 44}},
        {{KindSearch}, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44}},
        {{KindSearch}, {51}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 285, 43, 127, 198, 44}},
        {{KindSearch}, {56}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 198, 44}},
        {{KindSearch}, {57}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 308, 198, 44}},

        {{KindUpgrade}, {}, {31, 32, 33, 34, 60, 36, 44, 142, 145}},
        {{KindUpgrade}, {20, 42}, {31, 32, 33, 34, 60, 36, 39, 44, 142, 145}},
        {{KindUpgrade}, {31}, {31, 32, 34, 60, 36, 44, 142, 145}},
        {{KindUpgrade}, {34, 53}, {31, 32, 44, 33, 34, 60, 36, 39, 142}},
        {{KindUpgrade}, {40}, {31, 191, 33, 60, 190, 36, 44}},
        {{KindUpgrade}, {43, 44}, {31, 191, 42, 34, 60, 190, 36, 44}},

        {{KindDeviceInfo}, {}, {31, 32, 33, 34, 39, 44}},
        {{KindDeviceInfo}, {43, 44}, {31, 32, 42, 34, 39, 44}},

        {{KindImportExport, KindChangePassword, KindRebootDevice}, {}, {31, 32, 33, 34, 60, 36, 44}},
        {{KindImportExport, KindChangePassword, KindRebootDevice}, {34, 53}, {31, 32, 44, 33, 34, 60, 36}},
        {{KindImportExport, KindChangePassword, KindRebootDevice}, {43, 44}, {31, 32, 42, 34, 60, 36, 44}},

        {{KindExportExcel}, {}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {{KindExportExcel}, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},

        {{KindExtranetSearch}, {}, {31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {{KindExtranetSearch}, {23, 42}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {{KindExtranetSearch}, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},

        {{KindStream}, {}, {31, 32, 34, 60, 35, 175, 176, 177, 181, 44}},
        {{KindStream}, {34, 53}, {31, 32, 44, 34, 60, 35, 175, 176, 177, 181}},
        {{KindStream}, {43, 44}, {31, 32, 42, 34, 60, 35, 175, 176, 177, 181, 44}},

        {{KindOsd}, {}, {31, 32, 33, 34, 60, 36, 182, 183, 184, 44}},
        {{KindOsd}, {34, 53}, {31, 32, 44, 33, 34, 60, 36, 182, 183, 184}},
        {{KindOsd}, {43, 44}, {31, 32, 42, 34, 60, 36, 182, 183, 184, 44}},

        {{KindRecoveryDevice}, {}, {31, 32, 33, 34, 60, 36, 44}},
        {{KindRecoveryDevice}, {34, 53}, {31, 32, 44, 33, 34, 60, 36}},
        {{KindRecoveryDevice}, {40}, {31, 32, 33, 60, 36, 44}},

        {{KindInitialDevice}, {}, {31, 32, 33, 34, 60, 36, 198, 44}},
        {{KindInitialDevice}, {34, 53}, {31, 32, 44, 33, 34, 60, 36, 198}},
        {{KindInitialDevice}, {43, 44}, {31, 32, 42, 34, 60, 36, 198, 44}},
        {{KindInitialDevice}, {46}, {31, 32, 42, 33, 34, 60, 36, 198, 44}},

        {{KindChangeDevice}, {}, {31, 32, 33, 34, 60, 35, 36, 44}},
        {{KindChangeDevice}, {40}, {31, 32, 33, 60, 35, 36, 44}},

        {{KindDeveloper}, {}, {31, 32, 33, 60, 35, 36, 243, 242, 44}},

        {{KindAutoUpgrade}, {}, {31, 32, 33, 34, 60, 36, 44, 142, 145}},
        {{KindAutoUpgrade}, {0, 28, 33, 60, 61, 62, 63, 64, 65, 66, 67}, {31, 32, 33, 34, 60, 36, 44}},
    };
    return rows;
}

} // namespace

const std::vector<int>& HeaderTextIds(int tableKind, int companyId)
{
    // A static empty list, because the function returns a reference that must outlive the call.
    static const std::vector<int> none;
    const LayoutRow* fallback = nullptr;
    for (const LayoutRow& row : LayoutRows()) {
        if (!Contains(row.kinds, tableKind))
            continue;
        // A default row is just remembered and the search goes on, since the company's own row may
        // follow it. For KindOsd, company 43 gets its own row, while company 40 has none and gets
        // the ten default columns.
        if (row.companies.empty())
            fallback = &row;
        else if (Contains(row.companies, companyId))
            return row.ids;
    }
    // Without any row for the kind the list is empty, so a caller must not assume that a first
    // column exists.
    return fallback ? fallback->ids : none;
}

unsigned CellRulesFor(int tableKind)
{
    // The result is a set of CellRule bits. KindExportExcel, for example, gives 1 + 2 + 8 = 11. A
    // bit says that the kind takes part in a rule; the brand's setting is not looked at here.
    switch (tableKind) {
    case KindSearch:
        return RuleNoMediaPort | RulePadAddress | RuleUnpadAddress | RuleSingleChannelMaker | RuleActivatedWords;
    case KindExportExcel:
        return RuleNoMediaPort | RulePadAddress | RuleSingleChannelMaker;
    case KindExtranetSearch:
        return RuleNoMediaPort | RulePadAddress;
    case KindInitialDevice:
        return RuleNoMediaPort | RuleActivatedWords;
    case KindStream:
        // No stream layout has the media port column, and the kind takes part in none of the other
        // rules either.
        return 0;
    default:
        // A number outside the table kinds gets no rules, in line with its empty column list.
        return IsTableKind(tableKind) ? unsigned(RuleNoMediaPort) : 0u;
    }
}

bool IsLeftToRightValue(int columnTextId)
{
    switch (columnTextId) {
    case ColumnId::Ip:
    case ColumnId::IpAlt:
    case ColumnId::MediaPort:
    case ColumnId::WebPort:
    case ColumnId::ChannelCount:
    case ColumnId::DevType:
    case ColumnId::SoftwareVersion:
    case ColumnId::Mask:
    case ColumnId::Gateway:
    case ColumnId::Mac:
    case ColumnId::MacAlt:
    case ColumnId::P2pId:
    case ColumnId::QueriedMatch:
    case ColumnId::StreamResolution:
    case ColumnId::StreamFrameRate:
    case ColumnId::StreamEncoding:
    case ColumnId::StreamBitrate:
    case ColumnId::OsdPosition1:
    case ColumnId::OsdPosition2:
    case ColumnId::DevDate:
    case ColumnId::Ipv6:
    case ColumnId::SerialNumber:
        return true;
    default:
        // The row number, the device name, the network mode, the status and ids not listed above
        // follow the layout direction. A new column has to be added to the cases if its value must
        // keep its order.
        return false;
    }
}

int FilterColumnFor(int filterItemTextId, const std::vector<int>& columnTextIds, int fallbackColumn)
{
    // The tool bar's items are titled with texts of their own for two of the fields.
    std::vector<int> wanted;
    switch (filterItemTextId) {
    case ColumnId::Ip:
        // A layout carries one of the two IP titles, so the item has to accept both. Item 32 on
        // company 40's search layout finds id 191 in column 1.
        wanted = {ColumnId::Ip, ColumnId::IpAlt};
        break;
    case 260: // "Device Name" item
        wanted = {ColumnId::DevName};
        break;
    case 259: // "Software Version" item
        wanted = {ColumnId::SoftwareVersion};
        break;
    default:
        // Other items carry the text id of their column, so the id is looked for as it is.
        wanted = {filterItemTextId};
    }
    // The leftmost match wins. With company 40's search layout, item 259 becomes id 36 and gives
    // column 6, and item 260 becomes id 60 and gives column 4.
    for (size_t c = 0; c < columnTextIds.size(); ++c) {
        if (Contains(wanted, columnTextIds[c]))
            return int(c);
    }
    // The fallback is returned unchecked, so it may lie outside the list if the caller passes such
    // a number.
    return fallbackColumn;
}
