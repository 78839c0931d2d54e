#pragma once
// How the manual upgrade page starts a run: each program paces its uploads its own way
// (UpgradeVariant::MakeUpgradeScheduler). GUI thread.

#include <QList>

#include <memory>

class DeviceInfo;
class UpgradeResultChecker;

class UpgradeScheduler {
public:
    virtual ~UpgradeScheduler() = default;
    // The page is built while this protocol is current.
    virtual void PageBuilt(int protocol) = 0;
    // Starts a run over the devices, in the page's order: each gets operation 1 in its
    // turn.
    virtual void StartRun(const QList<DeviceInfo*>& devices) = 0;
    // The current protocol changed (notice 1017): the number of uploads at a time follows.
    virtual void ProtocolChanged(int protocol) = 0;
    // The most devices that upgrade at once now.
    virtual int UploadLimit() const = 0;
    // The page's verifier; the scheduler keeps it alive as long as itself, so the verifier
    // is destroyed after every thread of the scheduler has stopped.
    virtual void SetVerifier(std::shared_ptr<UpgradeResultChecker> verifier) = 0;
};
