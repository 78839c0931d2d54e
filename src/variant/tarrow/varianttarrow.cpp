#include "variant/variant.h"
#include "variant/shared/sharedupgrade.h"

const Variant& CurrentVariant()
{
    static const Variant variant = [] {
        Variant v;
        v.traits.settingsFolder = QStringLiteral("Velkor Config Tool");
        v.traits.company67Languages = QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
        v.traits.status8TextId = -1;
        v.traits.httpDiagnostics = false;
        v.traits.company54ResetTypeBox = false;
        static const SharedUpgradeVariant upgrade{};
        static const SharedVerifierVariant verifier{};
        v.upgrade = &upgrade;
        v.verifier = &verifier;
        return v;
    }();
    return variant;
}
