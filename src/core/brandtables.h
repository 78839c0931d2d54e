#pragma once
// The brand-profile tables that complete the settings after "config.xml" has been read.
// Each table is data: rows keyed by company id (or by language file name) and one
// fallback row for every key without a row of its own.

#include <QString>
#include <QStringList>

#include <vector>

struct ProtocolProfile {
    std::vector<int> protocols; // offered protocol values, in menu order
    int current = 0;            // initial current protocol value
    int searchMenuPos = -1;     // initial search-protocol menu position; -1 leaves it alone
};

struct LanguageSet {
    QStringList files;        // language files in menu order
    QString passwordKey;      // names the brand's default password in defaults.ini, or empty
    QString extraPasswordKey; // names the brand's second default password, or empty
};

const ProtocolProfile& ProtocolProfileFor(int companyId);
// Includes the program's own row for company 67 (see VariantTraits).
LanguageSet LanguageSetFor(int companyId);
// Display-name text number of a language file, by its exact name.
int LanguageNameTextId(const QString& languageFile);
// Direction of the window's layout while a language file is current, by its exact name:
// right to left for the Persian files, left to right for every other name.
Qt::LayoutDirection LanguageLayoutDirection(const QString& languageFile);
// Qt's translation file (with its leading "/") for the current language file.
QString QtTranslationFileFor(const QString& languageFile);
