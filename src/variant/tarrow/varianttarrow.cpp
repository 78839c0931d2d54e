#include "variant/variant.h"

const Variant& CurrentVariant()
{
    static const Variant variant = [] {
        Variant v;
        v.traits.settingsFolder = QStringLiteral("Velkor Config Tool");
        v.traits.company67Languages = QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
        v.traits.status8TextId = -1;
        v.traits.httpDiagnostics = false;
        v.traits.company54ResetTypeBox = false;
        return v;
    }();
    return variant;
}
