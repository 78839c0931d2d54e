/*
 * Holds the current language's texts in one global table that LangString reads by position,
 * counting from 0.
 */
#include "core/languagetable.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {
// Loaded, switched and freed on the GUI thread only.
LanguageTable* g_languageTable = nullptr;
} // namespace

bool LanguageTable::Load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Cleared only once the file is open. An XML error in the third "string" leaves two texts, and
    // the load still counts as successful.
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
    return count > 0;
}

bool CreateLanguageTable(const QString& path)
{
    if (!g_languageTable)
        g_languageTable = new LanguageTable;
    // Loads straight into the live table, so a file that opens but has no texts empties it.
    return g_languageTable->Load(path);
}

bool ReloadLanguageTable(const QString& path)
{
    // Read into a separate table first, so a failed load cannot disturb the texts in use.
    LanguageTable next;
    if (!next.Load(path))
        return false;
    if (g_languageTable)
        *g_languageTable = std::move(next);
    return true;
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
