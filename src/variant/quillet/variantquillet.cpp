#include "variant/variant.h"

const Variant& CurrentVariant()
{
    static const Variant variant = [] {
        Variant v;
        v.traits.settingsFolder = QStringLiteral("Quillet");
        v.traits.company67Languages = QStringList();
        v.traits.status8TextId = 23;
        v.traits.httpDiagnostics = true;
        v.traits.company54ResetTypeBox = true;
        return v;
    }();
    return variant;
}
