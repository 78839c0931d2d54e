#pragma once
// "config.xml" on disk: the first-start copy and the in-place patching of the user's
// choices. Everything the patch does not name stays byte for byte as it was.

#include <QByteArray>
#include <QString>

struct SettingsPatch {
    int languageIndex = 0; // the value of "cursel" on the first element carrying it
    int protocol = 0;      // the value of "curpro" on the first element the reader takes it from
    QString passwordHex;   // the text of the "Password" element when not empty
    // A language file the text does not list yet and that becomes the current language: its
    // entry is added after the last entry (as an element of that entry's name, on a line of
    // its own with the same indentation), or inside the element carrying "cursel" when the
    // text lists none, and "cursel" names it (languageIndex is not used then). Only plain
    // file names (letters, digits, '_', '-', '.') are added; another leaves the text as if
    // the field were empty.
    QString newLanguageFile;
};

// The patched text (see SettingsPatch); pure, for the writer and its tests. Only attribute
// values, the password text and an added language entry change, whatever their quoting;
// comments, other attributes and other elements stay byte for byte. A text whose markup
// cannot be told apart, or that reads as XML but would not after the patch, comes back
// unchanged with `problem` set.
// `addedLanguage` (when given) gets the index of the language entry added, else -1.
QByteArray PatchSettingsText(QByteArray text, const SettingsPatch& patch, QString* problem = nullptr,
                             int* addedLanguage = nullptr);

// Patches the file through a temporary file and a rename, leaving it mode 0600. A missing
// or read-only file, or one the patch cannot change safely (said on stderr), is left alone;
// returns whether the file was written (`addedLanguage` as PatchSettingsText's, -1 when not).
bool PatchSettingsFile(const QString& path, const SettingsPatch& patch, int* addedLanguage = nullptr);

// Copies the shipped file to the settings folder as a private file (mode 0600).
bool CopyShippedSettingsFile(const QString& from, const QString& to);
