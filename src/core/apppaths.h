#pragma once
// Where the program finds what it ships with and where it keeps the user's settings.

#include <QDir>
#include <QString>

// The program folder: the executable's folder, holding config.xml, defaults.ini,
// Language/ and translations/.
QString ProgramDir();

// Tests lay out a program folder of their own; an empty path restores the executable's.
void SetProgramDirForTesting(const QString& path);

// The settings folder, created (with missing parents) when it does not exist:
// $APPDATA/<folder> when APPDATA is set, else $XDG_CONFIG_HOME/<folder>, else
// ~/.config/<folder>; <folder> is the program's own (see VariantTraits).
QDir GetSettingDir();
