#pragma once
// The page a device table belongs to. It selects the table's columns, its cell texts,
// the device's check-state slot and the status its status column shows.

namespace TableKind {
enum : int {
    Search = 0,
    Upgrade = 1,
    DeviceInfo = 2,
    ImportExport = 3,
    ChangePassword = 4,
    ExportExcel = 5,
    Extranet = 6,
    StreamConfig = 7,
    OsdConfig = 8,
    Recovery = 9,
    InitialDevice = 10,
    Reboot = 11,
    ChangeDevice = 12,
    Developer = 13,
    AutoUpgrade = 14,
};
constexpr int Count = 15;
constexpr bool IsValid(int kind) { return kind >= 0 && kind < Count; }
} // namespace TableKind
