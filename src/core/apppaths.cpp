/*
 * Finds the program folder, which a mutex-guarded override can replace, and the per-user settings
 * folder, which is worked out from the environment at every call.
 */
#include "core/apppaths.h"

#include "core/program.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_programDirMutex;
QString g_programDirOverride;
} // namespace

QString ProgramDir()
{
    {
        QMutexLocker lock(&g_programDirMutex);
        if (!g_programDirOverride.isEmpty())
            return g_programDirOverride;
    }
    return QCoreApplication::applicationDirPath();
}

void SetProgramDirForTesting(const QString& path)
{
    QMutexLocker lock(&g_programDirMutex);
    g_programDirOverride = path;
}

QDir GetSettingDir()
{
    QString base = qEnvironmentVariable("APPDATA");
    // A variable that is set but empty counts as unset, so the settings never land in a folder
    // relative to the working directory.
    if (base.isEmpty()) {
        base = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.config");
    }
    const QString path = QDir(base).absoluteFilePath(CurrentProgram().traits.settingsFolder);
    QDir().mkpath(path);
    return QDir(path);
}
