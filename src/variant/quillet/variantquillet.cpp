// The Quillet program object.

#include "variant/quillet/quilletupgrade.h"
#include "variant/shared/programobject.h"

namespace {

VariantTraits QuilletTraits()
{
    VariantTraits t;
    t.settingsFolder = QStringLiteral("Quillet");
    t.company67Languages = QStringList();
    t.status8TextId = 23;
    t.httpDiagnostics = true;
    t.company54ResetTypeBox = true;
    return t;
}

[[maybe_unused]] const bool kInstalled =
    InstallProgramObject<QuilletUpgradeVariant, QuilletUpgradeRunVariant>(QuilletTraits());

} // namespace
