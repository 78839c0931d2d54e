#include "table/columnsets.h"

#include "table/tablekind.h"

#include <algorithm>

namespace {

bool Contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// One layout: the kinds and companies it serves (no companies: the kinds' default) and
// its column text ids, left to right.
struct LayoutRow {
    std::vector<int> kinds;
    std::vector<int> companies;
    std::vector<int> ids;
};

const std::vector<LayoutRow>& LayoutRows()
{
    using namespace TableKind;
    static const std::vector<LayoutRow> rows{
        {{Search}, {}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44}},
        {{Search}, {20, 42}, {31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {{Search}, {31}, {31, 32, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {{Search}, {34, 53}, {31, 32, 44, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 198, 127}},
        {{Search}, {40}, {31, 191, 33, 42, 60, 190, 36, 44}},
        {{Search}, {41}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 192, 44}},
        {{Search}, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44}},
        {{Search}, {51}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 285, 43, 127, 198, 44}},
        {{Search}, {56}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 198, 44}},
        {{Search}, {57}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 308, 198, 44}},

        {{Upgrade}, {}, {31, 32, 33, 34, 60, 36, 44, 142, 145}},
        {{Upgrade}, {20, 42}, {31, 32, 33, 34, 60, 36, 39, 44, 142, 145}},
        {{Upgrade}, {31}, {31, 32, 34, 60, 36, 44, 142, 145}},
        {{Upgrade}, {34, 53}, {31, 32, 44, 33, 34, 60, 36, 39, 142}},
        {{Upgrade}, {40}, {31, 191, 33, 60, 190, 36, 44}},
        {{Upgrade}, {43, 44}, {31, 191, 42, 34, 60, 190, 36, 44}},

        {{DeviceInfo}, {}, {31, 32, 33, 34, 39, 44}},
        {{DeviceInfo}, {43, 44}, {31, 32, 42, 34, 39, 44}},

        {{ImportExport, ChangePassword, Reboot}, {}, {31, 32, 33, 34, 60, 36, 44}},
        {{ImportExport, ChangePassword, Reboot}, {34, 53}, {31, 32, 44, 33, 34, 60, 36}},
        {{ImportExport, ChangePassword, Reboot}, {43, 44}, {31, 32, 42, 34, 60, 36, 44}},

        {{ExportExcel}, {}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {{ExportExcel}, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},

        {{Extranet}, {}, {31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {{Extranet}, {23, 42}, {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},
        {{Extranet}, {43, 44}, {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}},

        {{StreamConfig}, {}, {31, 32, 34, 60, 35, 175, 176, 177, 181, 44}},
        {{StreamConfig}, {34, 53}, {31, 32, 44, 34, 60, 35, 175, 176, 177, 181}},
        {{StreamConfig}, {43, 44}, {31, 32, 42, 34, 60, 35, 175, 176, 177, 181, 44}},

        {{OsdConfig}, {}, {31, 32, 33, 34, 60, 36, 182, 183, 184, 44}},
        {{OsdConfig}, {34, 53}, {31, 32, 44, 33, 34, 60, 36, 182, 183, 184}},
        {{OsdConfig}, {43, 44}, {31, 32, 42, 34, 60, 36, 182, 183, 184, 44}},

        {{Recovery}, {}, {31, 32, 33, 34, 60, 36, 44}},
        {{Recovery}, {34, 53}, {31, 32, 44, 33, 34, 60, 36}},
        {{Recovery}, {40}, {31, 32, 33, 60, 36, 44}},

        {{InitialDevice}, {}, {31, 32, 33, 34, 60, 36, 198, 44}},
        {{InitialDevice}, {34, 53}, {31, 32, 44, 33, 34, 60, 36, 198}},
        {{InitialDevice}, {43, 44}, {31, 32, 42, 34, 60, 36, 198, 44}},
        {{InitialDevice}, {46}, {31, 32, 42, 33, 34, 60, 36, 198, 44}},

        {{ChangeDevice}, {}, {31, 32, 33, 34, 60, 35, 36, 44}},
        {{ChangeDevice}, {40}, {31, 32, 33, 60, 35, 36, 44}},

        {{Developer}, {}, {31, 32, 33, 60, 35, 36, 243, 242, 44}},

        {{AutoUpgrade}, {}, {31, 32, 33, 34, 60, 36, 44, 142, 145}},
        {{AutoUpgrade}, {0, 28, 33, 60, 61, 62, 63, 64, 65, 66, 67}, {31, 32, 33, 34, 60, 36, 44}},
    };
    return rows;
}

// Companies whose push-upgrade table shows the overall status (and has no match columns).
const std::vector<int> kAutoUpgradeOverallStatus{0, 28, 33, 60, 61, 62, 63, 64, 65, 66, 67};

// Status selector of each kind's status column, in kind order.
constexpr int kStatusSelectors[TableKind::Count] = {10, 12, 0, 5, 2, 3, 4, 11, 7, 9, 6, 8, 1, 0, 13};

} // namespace

const std::vector<int>& HeaderTextIds(int tableKind, int companyId)
{
    static const std::vector<int> none;
    const LayoutRow* fallback = nullptr;
    for (const LayoutRow& row : LayoutRows()) {
        if (!Contains(row.kinds, tableKind))
            continue;
        if (row.companies.empty())
            fallback = &row;
        else if (Contains(row.companies, companyId))
            return row.ids;
    }
    return fallback ? fallback->ids : none;
}

int StatusSelectorFor(int tableKind, int companyId)
{
    if (!TableKind::IsValid(tableKind))
        return 0;
    if (tableKind == TableKind::AutoUpgrade && Contains(kAutoUpgradeOverallStatus, companyId))
        return 0;
    return kStatusSelectors[tableKind];
}

unsigned CellRulesFor(int tableKind)
{
    using namespace TableKind;
    switch (tableKind) {
    case Search:
        return RuleNoMediaPort | RulePadAddress | RuleUnpadAddress | RuleSingleChannelMaker | RuleActivatedWords;
    case ExportExcel:
        return RuleNoMediaPort | RulePadAddress | RuleSingleChannelMaker;
    case Extranet:
        return RuleNoMediaPort | RulePadAddress;
    case InitialDevice:
        return RuleNoMediaPort | RuleActivatedWords;
    case StreamConfig:
        return 0;
    default:
        return TableKind::IsValid(tableKind) ? unsigned(RuleNoMediaPort) : 0u;
    }
}

int FilterColumnFor(int filterItemTextId, const std::vector<int>& columnTextIds, int fallbackColumn)
{
    // The tool bar's items are titled with texts of their own for two of the fields.
    std::vector<int> wanted;
    switch (filterItemTextId) {
    case ColumnId::Ip:
        wanted = {ColumnId::Ip, ColumnId::IpAlt};
        break;
    case 260: // "Device Name" item
        wanted = {ColumnId::DevName};
        break;
    case 259: // "Software Version" item
        wanted = {ColumnId::SoftwareVersion};
        break;
    default:
        wanted = {filterItemTextId};
    }
    for (size_t c = 0; c < columnTextIds.size(); ++c) {
        if (Contains(wanted, columnTextIds[c]))
            return int(c);
    }
    return fallbackColumn;
}
