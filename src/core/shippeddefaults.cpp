/*
 * Parses an INI file into a plain struct and keeps one parsed copy for the whole process. Get
 * fills that copy through Read on first use, and ReloadForTesting drops it so that the next Get
 * parses again.
 */
#include "core/shippeddefaults.h"

#include "core/apppaths.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <memory>

ShippedDefaults ShippedDefaults::Read(const QString& iniPath)
{
    ShippedDefaults d;
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Credentials"));
    // A missing file or key gives an empty string here, not an error.
    d.defaultUser = ini.value(QStringLiteral("DefaultUser")).toString();
    d.defaultPassword = ini.value(QStringLiteral("DefaultPassword")).toString();
    ini.endGroup();

    ini.beginGroup(QStringLiteral("BrandPasswords"));
    for (const QString& key : ini.childKeys())
        d.passwords.insert(key, ini.value(key).toString());
    ini.endGroup();

    ini.beginGroup(QStringLiteral("SettingsCipher"));
    d.cipherKey = QByteArray::fromHex(ini.value(QStringLiteral("Key")).toByteArray());
    d.cipherIv = QByteArray::fromHex(ini.value(QStringLiteral("IV")).toByteArray());
    ini.endGroup();
    // Key and IV stand or fall together: 64 hex digits give 32 bytes, but with a 12-byte IV both
    // end up empty. Only a wholly absent pair passes without a warning.
    if (d.cipherKey.size() != 32 || d.cipherIv.size() != 16) {
        if (!d.cipherKey.isEmpty() || !d.cipherIv.isEmpty())
            qWarning("defaults.ini: the settings cipher key or IV has the wrong length");
        d.cipherKey.clear();
        d.cipherIv.clear();
    }
    return d;
}

namespace {
QMutex g_mutex;
std::unique_ptr<ShippedDefaults> g_defaults;
} // namespace

const ShippedDefaults& ShippedDefaults::Get()
{
    // Held across the test and the read, so concurrent first callers parse the file once.
    QMutexLocker lock(&g_mutex);
    if (!g_defaults)
        g_defaults = std::make_unique<ShippedDefaults>(Read(ProgramDir() + QStringLiteral("/defaults.ini")));
    return *g_defaults;
}

void ShippedDefaults::ReloadForTesting()
{
    QMutexLocker lock(&g_mutex);
    // This destroys the object earlier Get calls returned, so no reference to it may be used
    // afterwards.
    g_defaults.reset();
}
