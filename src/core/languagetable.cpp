#include "core/languagetable.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {
// Loaded, switched and freed on the GUI thread only.
LanguageTable* g_languageTable = nullptr;
} // namespace

void LanguageTable::Load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    texts.clear();
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("string"))
            continue;
        // A child element inside "string" is an error that ends the reading.
        const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError())
            break;
        texts.append(text);
    }
    count = texts.size();
}

void CreateLanguageTable(const QString& path)
{
    if (!g_languageTable)
        g_languageTable = new LanguageTable;
    g_languageTable->Load(path);
}

void ReloadLanguageTable(const QString& path)
{
    if (g_languageTable)
        g_languageTable->Load(path);
}

void FreeLanguageTable()
{
    delete g_languageTable;
    g_languageTable = nullptr;
}

QString LangString(int n)
{
    if (!g_languageTable || n < 0 || n >= g_languageTable->count)
        return QString();
    return g_languageTable->texts.at(n);
}
