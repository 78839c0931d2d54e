// The Tarrow program object.

#include "variant/shared/programobject.h"
#include "variant/shared/sharedupgrade.h"

namespace {

VariantTraits TarrowTraits()
{
    VariantTraits t;
    t.settingsFolder = QStringLiteral("Velkor Config Tool");
    t.programLanguageMenu = QStringList{QStringLiteral("ENU.xml"), QStringLiteral("CHS.xml")};
    t.httpDiagnostics = false;
    t.resetTypeBox = false;
    return t;
}

// Both parts are the shared classes, so the traits are all that is set here; the bool exists to
// make the call and is not read.
[[maybe_unused]] const bool kInstalled =
    InstallProgramObject<SharedUpgradeVariant, SharedUpgradeRunVariant>(TarrowTraits());

} // namespace
