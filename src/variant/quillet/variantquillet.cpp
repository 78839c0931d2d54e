// The Quillet program object.

#include "variant/quillet/quilletupgrade.h"
#include "variant/shared/programobject.h"

namespace {

VariantTraits QuilletTraits()
{
    VariantTraits t;
    t.settingsFolder = QStringLiteral("Quillet");
    t.programLanguageMenu = QStringList();
    t.httpDiagnostics = true;
    t.resetTypeBox = true;
    return t;
}

// The call is made for its effect; the bool only gives it a variable to initialise, and nothing
// reads it, hence maybe_unused.
[[maybe_unused]] const bool kInstalled =
    InstallProgramObject<QuilletUpgradeVariant, QuilletUpgradeRunVariant>(QuilletTraits());

} // namespace
