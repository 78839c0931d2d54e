#include "device/deviceop.h"

#include "device/deviceinfo.h"
#include "device/events.h"

#include <iterator>

namespace {

void RunModifyNetwork(DeviceInfo* d) { d->ModifyNetwork(); }
void RunWriteIdentity(DeviceInfo* d) { d->WriteIdentity(); }
void RunPtzDefault(DeviceInfo* d) { d->PtzDefault(); }
void RunOnvifRefresh(DeviceInfo* d) { d->OnvifRefresh(); }

using A = AfterLogin;

// Operations whose body is null are named here but not available in this build: their
// starters report status 62 and open no session.
DeviceOpEntry kOps[] = {
    {OpModifyNetwork, "StartModifyNetwork", A::RunHere, 0, -1, &RunModifyNetwork},
    {OpUpgrade, "StartUpgrade", A::RunHereKeepSession, 0, -1, nullptr},
    {OpSetDeviceParams, "StartSetDeviceParams", A::RunHere, 0, -1, &RunWriteIdentity},
    {OpRestoreDefaultParams, "StartRestoreDefaultParams", A::QueueTellFinished, 1, -1,
     &DeviceInfo::RestoreDefaultParamsTask},
    {OpPtzDefault, "StartPtzDefault", A::RunHere, 0, -1, &RunPtzDefault},
    {OpExportConfig, "StartExportConfig", A::RunHere, 0, -1, nullptr},
    {OpImportConfig, "StartImportConfig", A::QueueTellFinished, 1, -1, nullptr},
    {OpEnableNtp, "StartEnableNtp", A::RunHere, 0, -1, nullptr},
    {OpOnvifModifyNetwork, "StartOnvifModifyNetwork", A::RunHere, 0, -1, nullptr},
    {OpOnvifRefresh, "StartOnvifRefresh", A::RunHere, 0, -1, &RunOnvifRefresh},
    {OpMatchQuery, "StartMatchQuery", A::RunHere, 0, -1, nullptr},
    {OpMatchCheck, "StartMatchCheck", A::NothingFurther, 0, -1, nullptr},
    {OpChangePassword, "StartChangePassword", A::Queue, 1, -1, nullptr},
    {OpStreamQuery, "StartStreamQuery", A::Queue, 1, -1, nullptr},
    {OpStreamSet, "StartStreamSet", A::Queue, 0, -1, nullptr},
    {OpSyncDateTime, "StartSyncDateTime", A::Queue, 0, -1, nullptr},
    {OpOsdSet, "StartOsdSet", A::Queue, 0, -1, nullptr},
    {OpOsdQuery, "StartOsdQuery", A::Queue, 0, -1, nullptr},
    {OpFactoryReset, "StartFactoryReset", A::Queue, 0, -1, nullptr},
    {OpInitialize, "StartInitialize", A::Queue, 0, -1, &DeviceInfo::InitializeTask},
    {OpReboot, "StartReboot", A::Queue, 0, 38, &DeviceInfo::RebootTask},
    {OpRecoveryReboot, "StartRecoveryReboot", A::Queue, 0, 38, &DeviceInfo::RecoveryRebootTask},
    {OpCustomFactorySet, "StartCustomFactorySet", A::Queue, 0, 42, nullptr},
    {OpDeveloperModeQuery, "StartDeveloperModeQuery", A::Queue, 0, 47, nullptr},
    {OpDeveloperModeSet, "StartDeveloperModeSet", A::Queue, 0, 51, nullptr},
    {OpAutoUpgrade, "StartAutoUpgrade", A::Queue, 0, 15, nullptr},
    {OpUpgradeSearch, nullptr, A::NothingFurther, 0, -1, nullptr},
    {OpResetAfterUpgrade, nullptr, A::Queue, 0, 42, nullptr},
    {OpActivateBeforeUpgrade, "StartActivateBeforeUpgrade", A::Queue, 0, -1, nullptr},
};

} // namespace

const DeviceOpEntry* FindDeviceOp(int op)
{
    for (const DeviceOpEntry& e : kOps) {
        if (e.op == op)
            return &e;
    }
    return nullptr;
}

const DeviceOpEntry* DeviceOpTable(int* count)
{
    if (count)
        *count = int(std::size(kOps));
    return kOps;
}

DeviceOpBody SetDeviceOpBodyForTesting(int op, DeviceOpBody body)
{
    for (DeviceOpEntry& e : kOps) {
        if (e.op == op) {
            const DeviceOpBody old = e.body;
            e.body = body;
            return old;
        }
    }
    return nullptr;
}

bool DeviceOpAvailable(int op)
{
    const DeviceOpEntry* e = FindDeviceOp(op);
    return e && e->body;
}

int SessionFailureStatus(int code)
{
    switch (code) {
    case SessionBadInput: return 2;
    case SessionRefused:
    case SessionRefusedOther: return 3;
    case SessionNetMessage: return 28;
    case SessionNeedsPassword: return 26;
    default: return 1; // 3 and every code without a case of its own
    }
}

bool SessionCodeRetries(int code) { return code == SessionClosed || code == SessionRefused; }

int ManualUpgradeStatus(int code)
{
    switch (code) {
    case UpgradeNewVersion: return 16;
    case UpgradeFailed: return 7;
    case UpgradeUploaded: return 8;
    case UpgradeNoFileName: return 10;
    case UpgradePackUnreadable: return 11;
    case UpgradeUploadProgress: return 12;
    case UpgradeSdkEnd1: return 13;
    case UpgradeSdkEnd2: return 14;
    case UpgradeOldVersion: return 17;
    case UpgradeVerifyTick: return 18;
    case UpgradeNotBack: return 19;
    case UpgradeTokenIssued: return 15;
    default: return 9;
    }
}

bool ManualUpgradeKeepsSession(int code) { return code == UpgradeUploadProgress || code == UpgradeTokenIssued; }

int AutoUpgradeStatus(int code)
{
    switch (code) {
    case UpgradeFailed: return 7;
    case UpgradeUploaded: return 8;
    case UpgradeNoFileName: return 10;
    case UpgradePackUnreadable: return 11;
    case UpgradeUploadProgress: return 82;
    case UpgradeSdkEnd1: return 13;
    case UpgradeSdkEnd2: return 14;
    case UpgradeTokenIssued: return 15;
    default: return 9;
    }
}

int UpgradeSearchStatus(int code)
{
    switch (code) {
    case 11014:
    case 11015:
    case 11017: return 76;
    case MultiSearchFound: return 75;
    case MultiSearchAgain: return 78;
    default: return 77; // 11016, 11019 and any other code
    }
}

int MultiResultStatus(int eventType, int code)
{
    switch (code) {
    case MultiSuccess: return 61;
    case MultiNotSupport: return 62;
    case MultiCheckError: return 63;
    case MultiKeyError: return 64;
    case MultiRuleNotMet: return 65;
    case MultiWeakPassword: return 66;
    case MultiActivated: return 67;
    case MultiSaveFailed: return 68;
    case MultiNeedAuth: return 70;
    case MultiUpdateFailed: return 71;
    case MultiOther: return 72;
    case MultiNeedAuthAgain: return eventType == EventMultiUpdate ? 73 : 69;
    case MultiIpcRuleNotMet: return eventType == EventMultiUpdate ? 69 : 74;
    default: return 69; // 11008 and every code without an entry
    }
}

namespace {
struct TextCode {
    const char* text;
    int code;
};
const TextCode kCommonResults[] = {
    {"success", MultiSuccess},
    {"not support", MultiNotSupport},
    {"check error", MultiCheckError},
    {"key error", MultiKeyError},
    {"rule not met", MultiRuleNotMet},
    {"weak password dictionary", MultiWeakPassword},
    {"device is activated", MultiActivated},
    {"save failed", MultiSaveFailed},
    {"no response", MultiNoResponse},
};

bool CommonResult(const std::string& text, int* code)
{
    for (const TextCode& t : kCommonResults) {
        if (text == t.text) {
            *code = t.code;
            return true;
        }
    }
    return false;
}
} // namespace

int ActivationResultCode(const std::string& text)
{
    int code = MultiOther;
    if (CommonResult(text, &code))
        return code;
    return text == "ipc rule not met" ? int(MultiIpcRuleNotMet) : int(MultiOther);
}

int UpdateResultCode(const std::string& text, bool needAuthPending)
{
    int code = MultiOther;
    if (CommonResult(text, &code))
        return code;
    if (text == "need auth")
        return needAuthPending ? MultiNeedAuthAgain : MultiNeedAuth;
    if (text == "update failed")
        return MultiUpdateFailed;
    return MultiOther;
}
