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
