// The settings as the program reads "config.xml" at start and patches it on a change: any
// file loads into a consistent state, and saving the choices of a file that reads as XML never
// loses what it held (the brand, the language list, the version).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "core/appsetting.h"
#include "core/apppaths.h"

namespace {

bool ReadsCleanly(const QByteArray& text)
{
    QXmlStreamReader xml(text);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

void Consistent(const ZQAppSetting& s)
{
    if (s.languageFiles.size() != int(s.languageNameIds.size()))
        std::abort();
    if (!s.languageList.empty() && (s.curLanguagePos < 0 || s.curLanguagePos >= int(s.languageList.size())))
        std::abort();
    if (s.configuredProtocol < -1 || s.configuredProtocol > 1)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The settings and program folders are private to this run.
    static QCoreApplication app(*argc, *argv);
    // The program's notices on stderr (a missing language file, a file left unpatched) would
    // only slow the run down.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QTemporaryDir folder;
    qputenv("APPDATA", folder.path().toLocal8Bit());
    SetProgramDirForTesting(folder.path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = ZQAppSetting::SettingsFilePath();
    {
        QFile f(path);
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    ZQAppSetting first;
    first.Load();
    Consistent(first);

    // A change of language and protocol saves the file; reading it again finds the same brand,
    // languages and version. (A patch may mend a broken value, after which the reader sees
    // more of a broken file than before.)
    if (first.languageList.size() > 1)
        first.ChangeLanguage(int(size % first.languageList.size()));
    if (!first.protocolList.empty())
        first.ChangeProtocol(first.protocolList.back());
    first.Save();
    ZQAppSetting second;
    second.Load();
    Consistent(second);
    if (!ReadsCleanly(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size))))
        return 0;
    if (second.companyId.load() != first.companyId.load() || second.languageFiles != first.languageFiles
        || second.version != first.version)
        std::abort();
    return 0;
}
