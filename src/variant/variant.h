#pragma once
// The seam between the two programs. Everything in which Tarrow and Quillet differ is
// reached through CurrentVariant(); each program links exactly one implementation
// (src/variant/tarrow or src/variant/quillet).

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DeviceInfo;
class SearchResultStore; // upgrade/searchresults.h
class UpgradeScheduler;  // upgrade/upgradescheduler.h

struct VariantTraits {
    // Folder of the settings below the user's configuration folder.
    QString settingsFolder;
    // Language files of company 67 in menu order; empty: the company takes the default set.
    QStringList company67Languages;
    // Language text number shown for device status 8, or -1 for no text.
    int status8TextId = -1;
    // The blocking HTTP client writes the request diagnostics (masked) to the debug output.
    bool httpDiagnostics = false;
    // The factory-reset page shows its device-type box for company 54.
    bool company54ResetTypeBox = false;
};

// The manual upgrade: how a run is started and paced, the device's upgrade task and the
// end of its upgrade session, and how a device's upgrade status reaches its verification.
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
    // What the manual upgrade page starts its runs with. GUI thread.
    virtual std::unique_ptr<UpgradeScheduler> MakeUpgradeScheduler() const = 0;
    // Sends "/API/Web/Logout" of the HTTP session a wrapper login opened, with the
    // device's cookie and token as they are now. Any thread.
    virtual void SendHttpLogout(DeviceInfo* device) const = 0;
};

// The post-upgrade search: how the replies of a search pass are kept and matched.
class VerifierVariant {
public:
    virtual ~VerifierVariant() = default;
    virtual std::unique_ptr<SearchResultStore> MakeSearchResultStore() const = 0;
};

struct Variant {
    VariantTraits traits;
    const UpgradeVariant* upgrade = nullptr;
    const VerifierVariant* verifier = nullptr;
};

const Variant& CurrentVariant();
