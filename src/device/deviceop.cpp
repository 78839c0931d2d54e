/*
 * Decides what follows a device's login and which status a reported code becomes. An operation
 * number is looked up in one table, whose entry names the function to run, how it is run and the
 * status shown before it; the event handler in dispatch.cpp acts on that entry once the session
 * opens. The other functions are stateless mappings from session, upgrade and multi-device codes
 * to row statuses, with a default for codes they do not name. The table is the only shared state
 * and has no lock, so a body may be swapped only before work starts.
 */
#include "device/deviceop.h"

#include "core/program.h"
#include "device/deviceinfo.h"
#include "device/devicehooks.h"
#include "device/events.h"
#include "device/upgradevariant.h"

#include <iterator>

namespace {

// The table holds plain function pointers, so non-static members need thin wrappers like these,
// while static tasks are entered directly.
void RunModifyNetwork(DeviceInfo* d) { d->ModifyNetwork(d->SessionTurn()); }
void RunPtzDefault(DeviceInfo* d) { d->PtzDefault(); }
void RunOnvifRefresh(DeviceInfo* d) { d->OnvifRefresh(); }
void RunEnableNtp(DeviceInfo* d) { d->EnableNtpTask(); }
void RunMatchQuery(DeviceInfo* d) { d->QueryMatchString(); }
// The program's upgrade task (the seam decides how a pack reaches the device).
void RunUpgradeTask(DeviceInfo* d)
{
    // OnManualUpgradeEvent makes the same choice when it ends the upgrade's session, so start and
    // end go through the same side.
    if (const UpgradeVariant* variant = ProgramPart<UpgradeVariant>())
        variant->OnUpgradeLogin(d);
    else
        d->UpgradeTask();
}

using A = AfterLogin;

// Operations whose body is null are named here but not available in this build (their
// starters report status 62 and open no session), unless nothing follows their login: the
// match check only logs in and out, and the match column compares the texts.
DeviceOpEntry kOps[] = {
    {OpModifyNetwork, "StartModifyNetwork", A::QueueThenFinish, 0, -1, &RunModifyNetwork},
    {OpUpgrade, "StartUpgrade", A::RunHereKeepSession, 0, -1, &RunUpgradeTask},
    {OpSetDeviceParams, "StartSetDeviceParams", A::QueueThenFinish, 1, -1, &DeviceInfo::WriteIdentityTask},
    {OpRestoreDefaultParams, "StartRestoreDefaultParams", A::QueueTellFinished, 1, -1,
     &DeviceInfo::RestoreDefaultParamsTask},
    {OpPtzDefault, "StartPtzDefault", A::QueueStep, 0, -1, &RunPtzDefault},
    {OpExportConfig, "StartExportConfig", A::QueueThenFinish, 1, -1, &DeviceInfo::ExportConfigTask},
    {OpImportConfig, "StartImportConfig", A::QueueTellFinished, 1, -1, &DeviceInfo::ImportConfigTask},
    {OpEnableNtp, "StartEnableNtp", A::QueueStep, 0, -1, &RunEnableNtp},
    {OpOnvifModifyNetwork, "StartOnvifModifyNetwork", A::QueueThenFinish, 0, -1, &DeviceInfo::OnvifModifyNetworkTask},
    {OpOnvifRefresh, "StartOnvifRefresh", A::QueueStep, 0, -1, &RunOnvifRefresh},
    {OpMatchQuery, "StartMatchQuery", A::QueueStep, 0, -1, &RunMatchQuery},
    {OpMatchCheck, "StartMatchCheck", A::NothingFurther, 0, -1, nullptr},
    {OpChangePassword, "StartChangePassword", A::Queue, 1, -1, &DeviceInfo::ChangePasswordTask},
    {OpStreamQuery, "StartStreamQuery", A::Queue, 1, -1, &DeviceInfo::StreamQueryTask},
    {OpStreamSet, "StartStreamSet", A::Queue, 0, -1, &DeviceInfo::StreamSetTask},
    {OpSyncDateTime, "StartSyncDateTime", A::Queue, 0, -1, &DeviceInfo::SyncDateTimeTask},
    {OpOsdSet, "StartOsdSet", A::Queue, 0, -1, &DeviceInfo::OsdSetTask},
    {OpOsdQuery, "StartOsdQuery", A::Queue, 0, -1, &DeviceInfo::OsdQueryTask},
    {OpFactoryReset, "StartFactoryReset", A::Queue, 0, -1, &DeviceInfo::FactoryResetByMode},
    {OpInitialize, "StartInitialize", A::Queue, 0, -1, &DeviceInfo::InitializeTask},
    {OpReboot, "StartReboot", A::Queue, 0, Status::Rebooting, &DeviceInfo::RebootTask},
    {OpRecoveryReboot, "StartRecoveryReboot", A::Queue, 0, Status::Rebooting, &DeviceInfo::RecoveryRebootTask},
    {OpCustomFactorySet, "StartCustomFactorySet", A::Queue, 0, Status::Processing, &DeviceInfo::CustomFactoryTask},
    {OpDeveloperModeQuery, "StartDeveloperModeQuery", A::Queue, 0, Status::SwitchQuerying,
     &DeviceInfo::DeveloperModeQueryTask},
    {OpDeveloperModeSet, "StartDeveloperModeSet", A::Queue, 0, Status::SwitchSetting, &DeviceInfo::DeveloperModeSetTask},
    {OpAutoUpgrade, "StartAutoUpgrade", A::Queue, 0, Status::PreparingUpgrade, &DeviceInfo::AutoUpgradeTask},
    {OpUpgradeSearch, nullptr, A::NothingFurther, 0, -1, nullptr},
    {OpResetAfterUpgrade, nullptr, A::Queue, 0, Status::Processing, &DeviceInfo::ResetAfterUpgradeTask},
    {OpActivateBeforeUpgrade, "StartActivateBeforeUpgrade", A::Queue, 0, -1, &DeviceInfo::ActivateBeforeUpgradeTask},
};

} // namespace

const DeviceOpEntry* FindDeviceOp(int op)
{
    // The operation number is no index into the table: 12 and 28 are unused, so kOps[12] holds
    // operation 13. Hence the search by number.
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
    // Null comes back for an unknown number, but also for an entry that had no body, such as
    // OpMatchCheck. Storing null makes an operation unavailable unless nothing follows its login.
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
    // A missing body alone does not rule an operation out: OpMatchCheck has none but ends right
    // after its login, so it is available. An unknown number is not.
    return e && (e->body || e->step == AfterLogin::NothingFurther);
}

int SessionFailureStatus(int code, bool activated)
{
    // Has to come before the switch, which would call both codes a wrong password. SessionRefused
    // gives NotActivated (26) for a device without a password and WrongPassword (3) for an
    // activated one; SessionRefusedOther stays WrongPassword for both.
    if (!activated && (code == SessionRefused || code == SessionLoginBlocked))
        return Status::NotActivated;
    switch (code) {
    case SessionBadInput: return Status::BadLoginInput;
    case SessionRefused:
    case SessionLoginBlocked: // the wrapper's refused login reads like the native one
    case SessionRefusedOther: return Status::WrongPassword;
    case SessionNetMessage: return Status::NetworkError;
    case SessionNeedsPassword: return Status::NotActivated;
    default: return Status::ConnectionFailed; // 3 and every code without a case of its own
    }
}

// This only says that the code permits a retry. RetryConnect then checks the operation and allows
// three further attempts; the fourth request is turned down and the operation ends.
// SessionLoginBlocked shares a status with SessionRefused but is not retried.
bool SessionCodeRetries(int code) { return code == SessionClosed || code == SessionRefused; }

int ManualUpgradeStatus(int code)
{
    switch (code) {
    case UpgradeNewVersion: return Status::UpgradeSucceeded;
    // The names cross here: the code UpgradeFailed becomes the status UploadFailed (7), while the
    // status UpgradeFailed (9) is the default for unlisted codes.
    case UpgradeFailed: return Status::UploadFailed;
    case UpgradeUploaded: return Status::Uploaded;
    case UpgradeNoFileName: return Status::InvalidUpgradeFile;
    case UpgradePackUnreadable: return Status::UpgradeFileUnreadable;
    case UpgradeUploadProgress: return Status::Uploading;
    case UpgradePackRefused: return Status::UpgradeRejected;
    case UpgradeSdkEnd2: return Status::UpgradeInterrupted;
    case UpgradeOldVersion: return Status::OldVersionRunning;
    case UpgradeVerifyTick: return Status::WaitingForDevice;
    case UpgradeNotBack: return Status::NotBackAfterUpgrade;
    case UpgradeTokenIssued: return Status::PreparingUpgrade;
    default: return Status::UpgradeFailed;
    }
}

int UpgradeFailReasonForStatus(int status)
{
    // Works on the status, not the event code, so login failures and upload failures share one
    // table. For example, the code UpgradeFailed becomes UploadFailed in ManualUpgradeStatus and
    // ReasonUploadDisconnected here.
    switch (status) {
    // Every way the session of the upgrade can fail; a device that waits for its first
    // password is named as such, as its row names it.
    case Status::ConnectionFailed:
    case Status::BadLoginInput:
    case Status::WrongPassword:
    case Status::NetworkError: return ReasonLoginFailed;
    case Status::NotActivated: return ReasonNotActivated;
    case Status::UploadFailed: return ReasonUploadDisconnected;
    case Status::UpgradeFailed: return ReasonUploadFailed;
    case Status::InvalidUpgradeFile: return ReasonReadFileFailed;
    case Status::UpgradeFileUnreadable: return ReasonInvalidFile;
    case Status::UpgradeRejected: return ReasonFileMismatch;
    // The other ends of the upgrade that are failures.
    case Status::UpgradeInterrupted:
    // NotSupported arrives when the upgrade could not start at all: ReportNotSupported sets it and
    // then reports the upload outcome.
    case Status::NotSupported: return ReasonUnknown;
    default: return ReasonNone;
    }
}

// For any other code OnManualUpgradeEvent ends the upgrade session and finishes the operation, so
// a new intermediate code has to be added here as well as to the status table.
bool ManualUpgradeKeepsSession(int code) { return code == UpgradeUploadProgress || code == UpgradeTokenIssued; }

int AutoUpgradeStatus(int code)
{
    switch (code) {
    case UpgradeFailed: return Status::UploadFailed;
    case UpgradeUploaded: return Status::Uploaded;
    case UpgradeNoFileName: return Status::InvalidUpgradeFile;
    case UpgradePackUnreadable: return Status::UpgradeFileUnreadable;
    // Progress has its own status here, 82 instead of the manual upgrade's 12. The codes about the
    // version found afterwards have no case, because UpgradeSearchStatus covers that phase.
    case UpgradeUploadProgress: return Status::AutoUploading;
    case UpgradePackRefused: return Status::UpgradeRejected;
    case UpgradeSdkEnd2: return Status::UpgradeInterrupted;
    case UpgradeTokenIssued: return Status::PreparingUpgrade;
    default: return Status::UpgradeFailed;
    }
}

int UpgradeSearchStatus(int code)
{
    switch (code) {
    case MultiSearchTimeout:
    case 11015:
    case 11017: return Status::SearchingAfterUpgrade;
    case MultiSearchFound: return Status::FoundAfterUpgrade;
    case MultiSearchAgain: return Status::SearchingAgainAfterUpgrade;
    case MultiSearchOldVersion: return Status::OldVersionRunning;
    // Both count as a failed upgrade, whereas a lookalike answering gets its own status, since the
    // outcome then stays open.
    case MultiSearchOtherVersion:
    case MultiSearchNotToldApart: return Status::UpgradeFailed;
    case MultiSearchLookalike: return Status::NotToldFromLookalike;
    default: return Status::NotFoundAfterUpgrade; // 11016, 11019 and any other code
    }
}

int MultiResultStatus(int eventType, int code)
{
    switch (code) {
    case MultiSuccess: return Status::RunSucceeded;
    case MultiNotSupport: return Status::NotSupported;
    case MultiCheckError: return Status::VerificationError;
    case MultiKeyError: return Status::KeyError;
    case MultiRuleNotMet: return Status::PasswordRulesNotMet;
    case MultiWeakPassword: return Status::PasswordTooWeak;
    case MultiActivated: return Status::AlreadyActivated;
    case MultiSaveFailed: return Status::SaveFailed;
    case MultiNeedAuth: return Status::AuthRequired;
    case MultiUpdateFailed: return Status::UpdateFailed;
    case MultiOther: return Status::UnknownError;
    // This code and the next depend on the run. MultiNeedAuthAgain is AuthFailed (73) for an
    // update and NoResponse (69) for an activation; MultiIpcRuleNotMet is NoResponse for an update
    // and CameraRulesNotMet (74) otherwise.
    case MultiNeedAuthAgain: return eventType == EventMultiUpdate ? Status::AuthFailed : Status::NoResponse;
    case MultiIpcRuleNotMet: return eventType == EventMultiUpdate ? Status::NoResponse : Status::CameraRulesNotMet;
    default: return Status::NoResponse; // 11008 and every code without an entry
    }
}

int PreActivationStatus(int code)
{
    // Without this the row would show 65 or 66 instead of 26.
    if (code == MultiRuleNotMet || code == MultiWeakPassword)
        return Status::NotActivated;
    // EventPreActivate is not EventMultiUpdate, so the activation side of the table applies.
    return MultiResultStatus(EventPreActivate, code);
}

// Both columns come from the one table of result texts (MultiResultFromText): an
// activation knows no "need auth" or "update failed", an update no "ipc rule not met".
int ActivationResultCode(const std::string& text)
{
    const int code = MultiResultFromText(text);
    // OnMultiEvent keeps an activation running on MultiNeedAuth; as MultiOther the result is final
    // and reads UnknownError (72).
    return code == MultiNeedAuth || code == MultiUpdateFailed ? int(MultiOther) : code;
}

int UpdateResultCode(const std::string& text, bool needAuthPending)
{
    const int code = MultiResultFromText(text);
    if (code == MultiIpcRuleNotMet)
        return MultiOther;
    // The first request for authentication stays MultiNeedAuth and shows AuthRequired (70); a
    // repeat while that is pending becomes MultiNeedAuthAgain, which an update shows as AuthFailed
    // (73).
    if (code == MultiNeedAuth && needAuthPending)
        return MultiNeedAuthAgain;
    return code;
}
