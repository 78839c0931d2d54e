#pragma once
// Enciphers the default device password that one brand keeps in "config.xml":
// AES-256-CBC with PKCS#7 padding, always from the same initial vector, so equal
// passwords give equal texts. Key and IV ship in defaults.ini.

#include <QByteArray>

class ConfigCipher {
public:
    ConfigCipher(const QByteArray& key, const QByteArray& iv);

    // The process's cipher, keyed from the program folder's defaults.ini.
    static ConfigCipher* GetInstance();

    // Empty when the cipher has no valid key.
    QByteArray Encrypt(const QByteArray& plain) const;
    // Empty for input that is empty, not whole blocks, or not validly padded.
    QByteArray Decrypt(const QByteArray& enciphered) const;

private:
    QByteArray Run(const QByteArray& input, bool encrypt) const;

    QByteArray key_;
    QByteArray iv_;
};
