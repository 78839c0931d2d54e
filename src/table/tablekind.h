#pragma once
// The page a device table belongs to: it selects the table's columns, its cell texts,
// the device's check-state slot and the status its status column shows.
// (The device object keeps one slot per kind, so the kinds are numbered with it.)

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
