#include "variant/variant.h"
#include "variant/quillet/keyedresults.h"
#include "variant/quillet/quilletupgrade.h"
#include "variant/shared/sharedupgrade.h"

const Variant& CurrentVariant()
{
    static const Variant variant = [] {
        Variant v;
        v.traits.settingsFolder = QStringLiteral("Quillet");
        v.traits.company67Languages = QStringList();
        v.traits.status8TextId = 23;
        v.traits.httpDiagnostics = true;
        v.traits.company54ResetTypeBox = true;
        static const QuilletUpgradeVariant upgrade{};
        static const KeyedVerifierVariant verifier{};
        v.upgrade = &upgrade;
        v.verifier = &verifier;
        return v;
    }();
    return variant;
}
