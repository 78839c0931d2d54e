#pragma once
// The process-wide table of visible texts, numbered by the position of the "string"
// elements of the current language file.

#include <QString>
#include <QStringList>

class LanguageTable {
public:
    // Reads every "string" element of the file, in document order, into the table. A file
    // that cannot be opened leaves the table as it was; reading stops at the first XML error
    // and keeps what was read before it. True when the file gave at least one text.
    bool Load(const QString& path);

    int count = 0;
    QStringList texts;
};

// Creates the table (when there is none) and loads the file into it; true when the file
// gave at least one text.
bool CreateLanguageTable(const QString& path);
// Loads another file into the existing table, when there is one (a language switch). A
// file that gives no text leaves the table as it was; false then.
bool ReloadLanguageTable(const QString& path);
// Frees the table; nothing when there is none.
void FreeLanguageTable();
// Text number n, or an empty text outside the loaded range or without a table.
QString LangString(int n);
