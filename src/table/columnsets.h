#pragma once
// Which columns a device table has, by table kind and company id, and how its cells are
// presented. A column is named by the language text number of its title; the same number
// says what the column's cells show.

#include <vector>

// Column text ids: the title's language text number, which also names the cell value.
namespace ColumnId {
enum : int {
    RowNumber = 31,
    Ip = 32,
    IpAlt = 191, // IP title used by companies 40, 43 and 44
    MediaPort = 33,
    WebPort = 42,
    ChannelCount = 34,
    DevName = 60,
    DevType = 35,
    SoftwareVersion = 36,
    Mask = 37,
    Gateway = 38,
    Mac = 39,
    MacAlt = 190, // MAC title used by companies 40, 43 and 44
    NetMode = 43,
    P2pId = 127,
    Activated = 198,
    Status = 44,
    Https = 158,
    QueriedMatch = 142,
    MatchResult = 145,
    StreamResolution = 175,
    StreamFrameRate = 176,
    StreamEncoding = 177,
    StreamBitrate = 181,
    OsdChannelName = 182,
    OsdPosition1 = 183,
    OsdPosition2 = 184,
    TelnetSwitch = 243,
    ExportDiskSwitch = 242,
    DevDate = 192,
    Ipv6 = 285,
    SerialNumber = 308,
};
} // namespace ColumnId

// The ordered column text ids of a table: the company's own row of the kind, or the
// kind's default row. A kind outside 0 to 14 has no columns.
const std::vector<int>& HeaderTextIds(int tableKind, int companyId);

// Brand presentation rules of the cell texts; each kind applies a fixed subset.
enum CellRule : unsigned {
    RuleNoMediaPort = 1u << 0,        // BrandProfile::Table::mediaPortZeroNotAvailable
    RulePadAddress = 1u << 1,         // BrandProfile::Table::paddedAddresses
    RuleUnpadAddress = 1u << 2,       // BrandProfile::Table::unpaddedAddresses
    RuleSingleChannelMaker = 1u << 3, // BrandProfile::Table::singleChannelShowsMaker
    RuleActivatedWords = 1u << 4,     // BrandProfile::Table::activatedWords
};
unsigned CellRulesFor(int tableKind);

// Whether a column's cells hold a value written left to right in every language: an
// address, a MAC, a port, a version, an id, a resolution, a rate, a date. Such a cell reads
// the same in a right-to-left layout, where the neutral characters between its parts ("*",
// ":", a blank) would otherwise turn the parts around. The device's name, the status and the
// other texts of the language follow the layout.
bool IsLeftToRightValue(int columnTextId);

// The column a tool-bar filter item filters: the column of the table whose text id the
// item names (the IP item names either IP title), or, where the table has none,
// fallbackColumn (the column the tool bar's filter-type remap computes).
int FilterColumnFor(int filterItemTextId, const std::vector<int>& columnTextIds, int fallbackColumn);
