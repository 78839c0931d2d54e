#pragma once
// Device status codes: what a device's row shows, for the device's own status or for a
// page's, which the page's run keeps from its operations' reports. The numbers are the ones
// the status texts are looked up by (StatusTextId); each name says what its text tells the
// user.

namespace Status {

enum Code : int {
    Blank = -1, // shows nothing

    // Session
    LoggedIn = 0,
    ConnectionFailed = 1,
    BadLoginInput = 2,
    WrongPassword = 3,
    PleaseWait = 4, // queued, or a wrapper login under way

    // Any operation
    Succeeded = 5,
    Failed = 6,

    // Manual upgrade
    UploadFailed = 7,
    Uploaded = 8, // the device reboots into the new firmware
    UpgradeFailed = 9,
    InvalidUpgradeFile = 10,
    UpgradeFileUnreadable = 11,
    Uploading = 12, // with the percentage
    UpgradeRejected = 13,
    UpgradeInterrupted = 14,
    PreparingUpgrade = 15,
    UpgradeSucceeded = 16,
    OldVersionRunning = 17,
    WaitingForDevice = 18, // with the seconds left
    NotBackAfterUpgrade = 19,

    // Configuration export and import
    ExportSucceeded = 20,
    ExportFailed = 21,
    ImportSucceeded = 22,
    ImportFailed = 23,

    // Queries
    QuerySucceeded = 24,
    QueryFailed = 25,

    NotActivated = 26, // the device asks for a password first
    Activated = 27,
    NetworkError = 28,

    // Factory reset and activation
    DeviceKeyFailed = 29,
    SettingsUnreadable = 30,
    CheckFailed = 31,
    ActivationNotStarted = 32,
    ActivationFailed = 33,
    Activating = 34,

    // Reboot
    RebootFailed = 35,
    RebootBadReply = 36,
    RebootSucceeded = 37,
    Rebooting = 38,

    // Identity write
    SetFailed = 39,
    SetBadReply = 40,
    SetSucceeded = 41,
    Processing = 42, // also: the reset after an automatic upgrade is queued

    Resetting = 43,

    // Developer switches
    SwitchQueryFailed = 44,
    SwitchQueryBadReply = 45,
    SwitchQuerySucceeded = 46,
    SwitchQuerying = 47,
    OperationFailed = 48,
    SwitchSetFailed = 49,
    OperationSucceeded = 50,
    SwitchSetting = 51,

    // A new password breaks the device's account rules
    PasswordSameAsUser = 52,
    PasswordTooShort = 53,
    PasswordTooLong = 54,
    PasswordLowerNotAllowed = 55,
    PasswordUpperNotAllowed = 56,
    PasswordDigitNotAllowed = 57,
    PasswordSpecialNotAllowed = 58,
    PasswordSpecialNotListed = 59,
    PasswordTooFewKinds = 60,

    // Results of the wrapper's multi-device activation and update runs
    RunSucceeded = 61,
    NotSupported = 62, // also: an operation this build does not offer
    VerificationError = 63,
    KeyError = 64,
    PasswordRulesNotMet = 65,
    PasswordTooWeak = 66,
    AlreadyActivated = 67,
    SaveFailed = 68,
    NoResponse = 69,
    AuthRequired = 70,
    UpdateFailed = 71,
    UnknownError = 72,
    AuthFailed = 73,
    CameraRulesNotMet = 74,

    // The search for a device after an automatic upgrade
    FoundAfterUpgrade = 75,
    SearchingAfterUpgrade = 76,
    NotFoundAfterUpgrade = 77,
    SearchingAgainAfterUpgrade = 78,

    AutoUploading = 82,

    // Factory reset by type
    FactoryTypesUnreadable = 83,
    FactoryTypeNotSupported = 84,

    // An ONVIF network change
    PartlyChanged = 85,   // refused part-way: the row shows what the device took
    PortNotAWebPort = 86, // nothing sent: the row's port is not one of the device's web servers'
    // An upgrade's outcome cannot be told: another device answers as the device
    NotToldFromLookalike = 87,
};

} // namespace Status
