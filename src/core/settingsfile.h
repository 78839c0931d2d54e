#pragma once
// "config.xml" on disk: the first-start copy and the in-place patching of the user's
// choices. Everything the patch does not name stays byte for byte as it was.

#include <QByteArray>
#include <QString>

struct SettingsPatch {
    int languageIndex = 0; // the value of "cursel" on the first element carrying it
    int protocol = 0;      // the value of "curpro" on the first element the reader takes it from
    QString passwordHex;   // the text of the "Password" element when not empty
};

// The patched text (see SettingsPatch); pure, for the writer and its tests. Only attribute
// values and the password text change, whatever their quoting; comments, other attributes
// and other elements stay byte for byte. A text whose markup cannot be told apart, or that
// reads as XML but would not after the patch, comes back unchanged with `problem` set.
QByteArray PatchSettingsText(QByteArray text, const SettingsPatch& patch, QString* problem = nullptr);

// Patches the file through a temporary file and a rename, leaving it mode 0600. A missing
// or read-only file, or one the patch cannot change safely (said on stderr), is left alone;
// returns whether the file was written.
bool PatchSettingsFile(const QString& path, const SettingsPatch& patch);

// Copies the shipped file to the settings folder as a private file (mode 0600).
bool CopyShippedSettingsFile(const QString& from, const QString& to);
