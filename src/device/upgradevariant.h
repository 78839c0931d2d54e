#pragma once
// What the device layer asks of the program for the manual upgrade: how a device's upgrade
// begins once its session is open, how its upgrade session ends, and how its upgrade status
// reaches the verification. The program offers it as a part of its program object
// (`ProgramPart<UpgradeVariant>()`, core/program.h); without it a device runs the blocking
// upgrade task on its own thread and queues the hand-over.

#include <functional>

class DeviceInfo;

class UpgradeVariant {
public:
    virtual ~UpgradeVariant() = default;
    // Operation 1 once the device's session is open: hands the firmware pack to the device
    // now, or lets the device wait for its turn. Runs on the device's thread.
    virtual void OnUpgradeLogin(DeviceInfo* device) const = 0;
    // Closes what the upgrade keeps open beside the session; before the session ends.
    virtual void EndUpgradeSession(DeviceInfo* device) const = 0;
    // Runs a call on the device's verification (a failure, or the start of the checking) on
    // the GUI thread, where the verifier and its records live. Any thread.
    virtual void HandOverToVerifier(std::function<void()> call) const = 0;
    // Sends "/API/Web/Logout" of the HTTP session a wrapper login opened, with the
    // device's cookie and token as they are now. Any thread.
    virtual void SendHttpLogout(DeviceInfo* device) const = 0;
};
