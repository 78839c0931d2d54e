#pragma once
// "config.xml" on disk: the first-start copy and the in-place patching of the user's
// choices. Everything the patch does not name stays byte for byte as it was.

#include <QByteArray>
#include <QString>

struct SettingsPatch {
    int languageIndex = 0; // written between the quotes after "cursel"
    int protocol = 0;      // written between the quotes after "curpro"
    QString passwordHex;   // written as the "Password" element when not empty
};

// The patched text (see SettingsPatch); pure, for the writer and its tests.
QByteArray PatchSettingsText(QByteArray text, const SettingsPatch& patch);

// Patches the file through a temporary file and a rename, leaving it mode 0600. A missing
// or read-only file is left alone; returns whether the file was written.
bool PatchSettingsFile(const QString& path, const SettingsPatch& patch);

// Copies the shipped file to the settings folder as a private file (mode 0600).
bool CopyShippedSettingsFile(const QString& from, const QString& to);
