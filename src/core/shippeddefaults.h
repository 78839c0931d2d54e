#pragma once
// Values that ship with the program rather than living in its code: the default device
// credentials and the key of the settings-password cipher. They are read once from
// "defaults.ini" in the program folder.

#include <QByteArray>
#include <QHash>
#include <QString>

struct ShippedDefaults {
    QString defaultUser;
    QString defaultPassword;
    // Named passwords that brand profiles refer to (e.g. "company4").
    QHash<QString, QString> passwords;
    QByteArray cipherKey; // 32 bytes when valid
    QByteArray cipherIv;  // 16 bytes when valid

    static ShippedDefaults Read(const QString& iniPath);
    // The program folder's file, read on first use.
    static const ShippedDefaults& Get();
    // Tests that replace the program folder read its file again.
    static void ReloadForTesting();
};
