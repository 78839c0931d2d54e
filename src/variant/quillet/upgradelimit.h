#pragma once
// The second program's pacing of the manual upgrade. The page queues every checked device's
// login on the worker pool at once; at its login a device begins its upgrade when fewer
// than UpgradeLimit devices hold a place, otherwise it waits, logged in, in the waiting
// list. A device holds its place from its begin until its first uploadFinished (upload
// over, or upgrade failed); then the most recently queued waiting device begins.
//
// Threads: everything here runs on the GUI thread, where this program's devices live.

#include "upgrade/upgradescheduler.h"

#include <QList>

#include <functional>
#include <memory>

class DeviceInfo;

namespace upgradelimit {

constexpr int kHttpLimit = 30;
constexpr int kSdkLimit = 10;

// The limit by protocol: 30 under the HTTP interface, 10 under the native SDK.
void SetUpgradeLimitHttp();
void SetUpgradeLimitSdk();

int UpgradeLimit();
int RunningUpgradeCount();
QList<DeviceInfo*> UpgradeWaitingList();
bool HoldsPlace(const DeviceInfo* device);

// Connects the device's uploadFinished to its StartNextQueuedUpgrade, and its end to the
// list (a destroyed device leaves the list and gives its place back). Once per device.
void Watch(DeviceInfo* device);
// The login of operation 1 succeeded: the device begins now or waits.
void Admit(DeviceInfo* device);
// The device's uploadFinished: its place, if it holds one, is given back; then a waiting
// device may begin.
void UploadFinished(DeviceInfo* device);

// What beginning a device does (DeviceInfo::BeginUpgrade); tests replace it. Returns the
// one it replaced.
using BeginFunction = std::function<void(DeviceInfo*)>;
BeginFunction SetBeginFunction(BeginFunction begin);

// Forgets every device and sets the limit back to 0 (tests).
void ResetForTesting();

} // namespace upgradelimit

// The manual upgrade page's scheduler in this program: no threads of its own, only the
// logins queued at once; the pacing is the process-wide limit above.
class LimitedUpgradeScheduler : public UpgradeScheduler {
public:
    // The page is built: the limit is 30 whatever the protocol.
    LimitedUpgradeScheduler();
    void PageBuilt(int protocol) override;
    void StartRun(const QList<UpgradeTask>& tasks) override;
    void ProtocolChanged(int protocol) override;
    int UploadLimit() const override;
    void SetVerifier(std::shared_ptr<UpgradeResultChecker> verifier) override;

private:
    std::shared_ptr<UpgradeResultChecker> verifier_;
};
