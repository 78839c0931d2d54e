#pragma once
// The operations a page can run on a device, what follows once the device's session is
// open, and how the session, upgrade and multi-device events turn into statuses.

#include "device/devicestatus.h"

#include <string>

class DeviceInfo;

// The operation number kept in DeviceInfo::currentOp (12 and 28 are not used).
enum DeviceOp {
    OpNone = -1,
    OpModifyNetwork = 0,
    OpUpgrade = 1,
    OpSetDeviceParams = 2,
    OpRestoreDefaultParams = 3,
    OpPtzDefault = 4,
    OpExportConfig = 5,
    OpImportConfig = 6,
    OpEnableNtp = 7,
    OpOnvifModifyNetwork = 8,
    OpOnvifRefresh = 9,
    OpMatchQuery = 10,
    OpMatchCheck = 11,
    OpChangePassword = 13,
    OpStreamQuery = 14,
    OpStreamSet = 15,
    OpSyncDateTime = 16,
    OpOsdSet = 17,
    OpOsdQuery = 18,
    OpFactoryReset = 19,
    OpInitialize = 20,
    OpReboot = 21,
    OpRecoveryReboot = 22,
    OpCustomFactorySet = 23,
    OpDeveloperModeQuery = 24,
    OpDeveloperModeSet = 25,
    OpAutoUpgrade = 26,
    OpUpgradeSearch = 27,
    OpResetAfterUpgrade = 29,
    OpActivateBeforeUpgrade = 30,
};

// What the event handler does when the session of the operation has opened (code 101). The
// handler runs on the device's thread (the GUI thread for every page but the first program's
// manual upgrade): it only starts work and takes outcomes, so nothing it does waits on a
// device; every step that talks to one runs on the worker pool.
enum class AfterLogin {
    // Queue the step (with the entry's priority), pages told nothing; once it has run, the
    // operation ends back on the device's thread (session closed, pages told "finished"). The
    // step itself never ends it.
    QueueStep,
    // The program's upgrade seam, in the handler: it starts the upgrade (what waits on the
    // device goes to the pool, or to the device's own upgrade thread), pages told "not
    // finished", session kept.
    RunHereKeepSession,
    QueueTellFinished,  // queue the task with priority, pages told "finished" at once
    Queue,              // queue the task (with the entry's priority), pages told "not finished"
    // Queue the task (with the entry's priority), pages told nothing: the task ends the
    // operation itself, at once or by the result of what it started (the network change,
    // whose multi-device run reports later), as the queued step's end would (session closed,
    // pages told "finished").
    QueueThenFinish,
    NothingFurther,     // end the session, pages told "finished"
};

using DeviceOpBody = void (*)(DeviceInfo* device);

struct DeviceOpEntry {
    int op;
    const char* starter;   // name of the starter a page queues (null: set by the dispatch)
    AfterLogin step;
    int priority;          // worker-pool priority of a queued task (0 normal, 1 priority)
    int statusBeforeQueue; // status written before the task is queued, -1 none
    // The step or task; null while the operation is not available in this build (an
    // operation with nothing further after its login needs none).
    DeviceOpBody body;
};

// The entry of an operation; null for a number that names none.
const DeviceOpEntry* FindDeviceOp(int op);
// Every entry in operation order.
const DeviceOpEntry* DeviceOpTable(int* count);
// The operation runs in this build: it has a step or task, or needs none (a starter that
// finds it unavailable reports status 62).
bool DeviceOpAvailable(int op);
// Replaces an operation's step or task and returns the previous one (tests only; call
// before any work, on the GUI thread).
DeviceOpBody SetDeviceOpBodyForTesting(int op, DeviceOpBody body);

// ---- Event tables ----

// Session codes other than 101: the status written. A refused login of a device whose
// search reply says it waits for its first password (activated false) is that: the device
// has no password yet to take, and the wrapper's refusal does not tell the two apart.
int SessionFailureStatus(int code, bool activated = true);
// Codes after which operations 26 and 29 try to connect again.
bool SessionCodeRetries(int code);

// Manual upgrade (event 1001): the status of a code, and whether the session stays open.
int ManualUpgradeStatus(int code);
bool ManualUpgradeKeepsSession(int code);
// The reason (UpgradeFailReasonCode) with which a status that ends operation 1
// as a failure fails the device's verification record; ReasonNone for every other status.
int UpgradeFailReasonForStatus(int status);
// Automatic upgrade (event 1024) and the search after it (event 1025).
int AutoUpgradeStatus(int code);
int UpgradeSearchStatus(int code);
// Multi-device results (events 1022, 1023, 1027).
int MultiResultStatus(int eventType, int code);
// The activation before a push upgrade (event 1027): a password the device refuses to be
// activated with leaves it waiting for its first password, and its row says that, as every
// other page says it of such a device; every other result as MultiResultStatus.
int PreActivationStatus(int code);

// The result text of a multi-device reply as a code: activation runs and update runs map
// differently. needAuthPending: the device already waits for authentication (status 70).
int ActivationResultCode(const std::string& text);
int UpdateResultCode(const std::string& text, bool needAuthPending);

// Status shown when an operation is not available in this build ("Not supported").
constexpr int kStatusNotAvailable = Status::NotSupported;
