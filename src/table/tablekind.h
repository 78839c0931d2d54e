#pragma once
// The page a table belongs to: selects its columns and status. The device layer knows no
// page; tables and pages do.

enum TableKind {
    KindSearch = 0,
    KindUpgrade = 1,
    KindDeviceInfo = 2,
    KindImportExport = 3,
    KindChangePassword = 4,
    KindExportExcel = 5,
    KindExtranetSearch = 6,
    KindStream = 7,
    KindOsd = 8,
    KindRecoveryDevice = 9,
    KindInitialDevice = 10,
    KindRebootDevice = 11,
    KindChangeDevice = 12,
    KindDeveloper = 13,
    KindAutoUpgrade = 14,
};
constexpr int kTableKindCount = 15;
constexpr bool IsTableKind(int kind) { return kind >= 0 && kind < kTableKindCount; }

// The status a page's table shows: the device's own (that of its operation in progress or
// its last one), or the page's own, which its run keeps from its operations' reports. Which
// is the page's registry row's (PageDescription::statusSelector); the numbers of the pages'
// own name them, 1 to 13.
enum StatusSelector {
    SelectOverall = 0,
    SelectChangeDevice = 1,
    SelectChangePassword = 2,
    SelectExportExcel = 3,
    SelectExtranetSearch = 4,
    SelectImportExport = 5,
    SelectInitialDevice = 6,
    SelectOsd = 7,
    SelectRebootDevice = 8,
    SelectRecoveryDevice = 9,
    SelectSearch = 10,
    SelectStream = 11,
    SelectUpgrade = 12,
    SelectAutoUpgrade = 13,
};
