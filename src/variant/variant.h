#pragma once
// The seam between the two programs. Everything in which Tarrow and Quillet differ is
// reached through CurrentVariant(); each program links exactly one implementation
// (src/variant/tarrow or src/variant/quillet).

#include <QString>
#include <QStringList>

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

// Manual-upgrade start and limit, upgrade task and session end, verifier hand-over,
// HTTP logout transport, device creation and destruction hooks.
class UpgradeVariant {
public:
    virtual ~UpgradeVariant() = default;
};

// The post-upgrade search-result store and matching.
class VerifierVariant {
public:
    virtual ~VerifierVariant() = default;
};

struct Variant {
    VariantTraits traits;
    UpgradeVariant* upgrade = nullptr;
    VerifierVariant* verifier = nullptr;
};

const Variant& CurrentVariant();
