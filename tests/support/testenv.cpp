/*
 * Finds the build's folders from paths compiled in, reads and writes whole files, picks a shard's
 * cases, and sets up a throwaway program folder and APPDATA for a test. The sandbox changes
 * process-wide state, the environment and the program folder, and its destructor puts that back,
 * so two sandboxes should not overlap.
 */
#include "testenv.h"

#include "core/apppaths.h"
#include "core/program.h"
#include "core/shippeddefaults.h"

#include <QDir>
#include <QFile>

namespace testenv {

QString SourceDir() { return QStringLiteral(TQ_SOURCE_DIR); }
QString DistDir() { return QStringLiteral(TQ_DIST_DIR); }
QString TestDataDir() { return QStringLiteral(TQ_TEST_DATA_DIR); }
QString BuiltPath(const QString& relative) { return QStringLiteral(TQ_BINARY_DIR "/") + relative; }
QString ProgramDir(const QString& variant) { return BuiltPath(variant); }

QString ProgramFile(const QString& variant)
{
    // The program is its folder's name with a capital first letter.
    return ProgramDir(variant) + QLatin1Char('/') + variant.left(1).toUpper() + variant.mid(1);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    // QFile creates no folders, so they are made first; the sandbox's Language folder comes into
    // being this way.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool InThisShard(int position)
{
    // "k/n" with 1 <= k <= n; anything else (unset, malformed) runs every case, so a typo
    // never silently skips cases.
    const QList<QByteArray> parts = qgetenv("TQ_SHARD").split('/');
    bool kOk = false;
    bool nOk = false;
    const int k = parts.size() == 2 ? parts[0].toInt(&kOk) : 0;
    const int n = parts.size() == 2 ? parts[1].toInt(&nOk) : 0;
    if (!kOk || !nOk || n < 1 || k < 1 || k > n)
        return true;
    // Shares interleave: with "2/3", positions 1, 4 and 7 run here, as each leaves remainder 1.
    return position % n == k - 1;
}

namespace {
bool CopyInto(const QString& from, const QString& toDir)
{
    return WriteFile(toDir + QLatin1Char('/') + QFileInfo(from).fileName(), ReadFile(from));
}
} // namespace

Sandbox::Sandbox()
{
    // Kept apart from the value, since qgetenv gives empty bytes both for an unset variable and
    // for an empty one.
    hadAppData_ = qEnvironmentVariableIsSet("APPDATA");
    oldAppData_ = qgetenv("APPDATA");
    if (!appData_.isValid() || !programDir_.isValid())
        return;
    qputenv("APPDATA", appData_.path().toLocal8Bit());
    const QString prog = programDir_.path();
    ok_ = CopyInto(DistDir() + QStringLiteral("/defaults.ini"), prog)
          && CopyInto(DistDir() + QStringLiteral("/config.xml"), prog)
          && CopyInto(TestDataDir() + QStringLiteral("/Language/TEST.xml"), prog + QStringLiteral("/Language"));
    const QDir shippedLanguages(DistDir() + QStringLiteral("/Language"));
    // After a first failed copy, ok_ stays false and the remaining files are not tried.
    for (const QString& name : shippedLanguages.entryList({QStringLiteral("*.xml")}, QDir::Files))
        ok_ = ok_ && CopyInto(shippedLanguages.filePath(name), prog + QStringLiteral("/Language"));
    SetProgramDirForTesting(prog);
    ShippedDefaults::ReloadForTesting();
}

// The temporary folders are members, removed only after this body has pointed the program away
// from them.
Sandbox::~Sandbox()
{
    SetProgramDirForTesting(QString());
    ShippedDefaults::ReloadForTesting();
    if (hadAppData_)
        qputenv("APPDATA", oldAppData_);
    else
        qunsetenv("APPDATA");
}

QString Sandbox::settingsDir() const
{
    // Worked out on each call, so the path follows whichever program is current then.
    return appData() + QLatin1Char('/') + CurrentProgram().traits.settingsFolder;
}

void Sandbox::setShippedConfig(const QByteArray& xml)
{
    WriteFile(programDir() + QStringLiteral("/config.xml"), xml);
}

void Sandbox::setSettingsConfig(const QByteArray& xml)
{
    WriteFile(settingsFile(), xml);
}

} // namespace testenv
