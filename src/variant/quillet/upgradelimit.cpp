/*
 * Paces upgrades by a process-wide count of places. A logged-in device is admitted: it begins at
 * once if a place is free, else it joins the waiting list. When its upload finishes or the device
 * is destroyed, its place returns and the latest arrival in the list begins. The shared state has
 * no lock, so these calls belong on the GUI thread.
 */
#include "variant/quillet/upgradelimit.h"

#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/workthreadpool.h"

#include <QSet>

namespace upgradelimit {
namespace {

struct State {
    // While this is 0, a newly admitted device can only wait.
    int limit = 0;
    // Equals the size of holders: both change together in Begin and GiveBack.
    int running = 0;
    QList<DeviceInfo*> waiting; // arrival order; the last begins first
    QSet<const DeviceInfo*> holders;
    QSet<const DeviceInfo*> watched;
    BeginFunction begin;
};

State& S()
{
    static State state;
    return state;
}

bool Exiting()
{
    ZQAppSetting* setting = ZQAppSetting::GetInstance();
    setting->Lock();
    const bool exiting = setting->GetExitFlag();
    setting->Unlock();
    return exiting;
}

void RunBegin(DeviceInfo* device)
{
    State& s = S();
    if (s.begin)
        s.begin(device);
    else
        device->BeginUpgrade();
}

void Begin(DeviceInfo* device)
{
    State& s = S();
    // The place is booked before the upgrade begins, so one that ends within the call finds a
    // place to give back.
    s.holders.insert(device);
    ++s.running;
    RunBegin(device);
}

// At most one waiting device begins per call; none while the program shuts down.
void StartNext()
{
    State& s = S();
    if (Exiting() || s.waiting.isEmpty() || s.running >= s.limit)
        return;
    // With limit 2, A and B running and C, D waiting in that order, the end of A takes running to
    // 1 and D begins; C waits on.
    Begin(s.waiting.takeLast());
}

bool GiveBack(const DeviceInfo* device)
{
    State& s = S();
    // Removing the holder first makes a second call for the same device harmless: running drops
    // once per place.
    if (!s.holders.remove(device))
        return false;
    --s.running;
    return true;
}

void Forget(const DeviceInfo* device)
{
    State& s = S();
    s.watched.remove(device);
    // Taken off the list before StartNext, which could otherwise pick the device being destroyed.
    // The pointer serves only as a key here.
    s.waiting.removeAll(const_cast<DeviceInfo*>(device));
    if (GiveBack(device))
        StartNext();
}

} // namespace

void SetUpgradeLimitHttp() { S().limit = kHttpLimit; }
void SetUpgradeLimitSdk() { S().limit = kSdkLimit; }
int UpgradeLimit() { return S().limit; }
int RunningUpgradeCount() { return S().running; }
QList<DeviceInfo*> UpgradeWaitingList() { return S().waiting; }
bool HoldsPlace(const DeviceInfo* device) { return S().holders.contains(device); }

void Watch(DeviceInfo* device)
{
    State& s = S();
    if (!device || s.watched.contains(device))
        return;
    // Connects once per device; a second connection would call UploadFinished twice for one
    // upload.
    s.watched.insert(device);
    QObject::connect(device, &DeviceInfo::uploadFinished, device, &DeviceInfo::StartNextQueuedUpgrade);
    // Direct: the list must not name the device once it is gone (it is destroyed on the
    // GUI thread, where the list lives).
    QObject::connect(device, &QObject::destroyed, [device] { Forget(device); });
}

void Admit(DeviceInfo* device)
{
    State& s = S();
    if (!device || s.waiting.contains(device))
        return;
    Watch(device);
    // A device that still holds a place begins again in it.
    if (s.holders.contains(device)) {
        // Skips Begin, which would count the same place twice.
        RunBegin(device);
        return;
    }
    if (s.running < s.limit && !Exiting())
        Begin(device);
    else
        s.waiting.append(device);
}

void UploadFinished(DeviceInfo* device)
{
    GiveBack(device);
    // Runs even if the device held no place; the limit check in StartNext still applies.
    StartNext();
}

BeginFunction SetBeginFunction(BeginFunction begin)
{
    // The former function goes back to the caller, who can restore it; an empty one means
    // BeginUpgrade.
    BeginFunction old = std::move(S().begin);
    S().begin = std::move(begin);
    return old;
}

void ResetForTesting()
{
    // The watched set stays, since the signal connections of those devices stay too.
    State& s = S();
    s.limit = 0;
    s.running = 0;
    s.waiting.clear();
    s.holders.clear();
}

} // namespace upgradelimit

// ---- The page's scheduler ----

LimitedUpgradeScheduler::LimitedUpgradeScheduler() { upgradelimit::SetUpgradeLimitHttp(); }

void LimitedUpgradeScheduler::PageBuilt(int) { upgradelimit::SetUpgradeLimitHttp(); }

void LimitedUpgradeScheduler::StartRun(const QList<UpgradeTask>& tasks)
{
    // Every login at once; no device changes thread.
    for (const UpgradeTask& t : tasks) {
        if (!t.device || !t.starter)
            continue;
        // Connected before the login is queued, so the signals are already wired when the starter
        // runs.
        upgradelimit::Watch(t.device);
        WorkThreadPool::GetInstance()->AddTask(t.starter, t.device, 0);
    }
}

// A new limit neither stops running upgrades nor starts waiting ones; it counts from the next
// admission or freed place. Other protocol values leave it unchanged.
void LimitedUpgradeScheduler::ProtocolChanged(int protocol)
{
    if (protocol == 0)
        upgradelimit::SetUpgradeLimitHttp();
    else if (protocol == 1)
        upgradelimit::SetUpgradeLimitSdk();
}

int LimitedUpgradeScheduler::UploadLimit() const { return upgradelimit::UpgradeLimit(); }

void LimitedUpgradeScheduler::SetVerifier(std::shared_ptr<UpgradeResultChecker> verifier)
{
    verifier_ = std::move(verifier);
}
