/*
 * Checks the configuration cipher against fixed ciphertexts, back to the plain text, and on input
 * or keys it must refuse. Key() and Iv() build the key and IV under which those ciphertexts were
 * computed, so a change to either makes every hex string in knownAnswers_data() wrong. The last
 * test uses the pair from ShippedDefaults instead. Refusal shows as an empty result, both when
 * enciphering and when deciphering.
 */
#include "core/configcipher.h"
#include "core/shippeddefaults.h"
#include "testenv.h"

#include <QtTest>

class TestConfigCipher : public QObject {
    Q_OBJECT

    static QByteArray Key()
    {
        QByteArray k;
        for (int i = 0; i < 32; ++i)
            k.append(char(i));
        return k;
    }
    static QByteArray Iv()
    {
        QByteArray v;
        // 100 to 115 gives 16 bytes, the AES block size, which CBC needs as the length of its IV.
        for (int i = 100; i < 116; ++i)
            v.append(char(i));
        return v;
    }

private slots:
    // Known answers computed independently with Python's cryptography package
    // (AES-256-CBC, PKCS#7) under the key 00..1f and the IV 64..73.
    void knownAnswers_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("hex");
        // PKCS#7 always adds 1 to 16 bytes: 0 bytes of text grow to 16, 15 to 16, and 16 to 32.
        QTest::newRow("empty: one block of padding") << QByteArray() << QByteArray("f795f6e8802fd151a021a41150d4ab69");
        QTest::newRow("15 bytes: one block") << QByteArray(15, 'a') << QByteArray("aad3f7fbade5392f80c9f3dd3cb2c91e");
        QTest::newRow("16 bytes: a second block of padding")
            << QByteArray("0123456789abcdef")
            << QByteArray("e0fe1491d7cc081edaacd98f47f588d3457a3ebaf83a6e0bc139fcbe171fe8f4");
        // The first block equals that of the row above, because CBC carries changes forward only.
        QTest::newRow("17 bytes: two blocks")
            << QByteArray("0123456789abcdefg")
            << QByteArray("e0fe1491d7cc081edaacd98f47f588d37b526a23443391daeaf74e66c7c5b9ef");
        QTest::newRow("a password") << QByteArray("qorbe") << QByteArray("7ecb08a57caaf04a784d26ea717920f7");
    }
    void knownAnswers()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, hex);
        const ConfigCipher cipher(Key(), Iv());
        const QByteArray enciphered = cipher.Encrypt(plain);
        QCOMPARE(enciphered.toHex(), hex);
        QCOMPARE(cipher.Encrypt(plain), enciphered); // same IV every time
        QCOMPARE(cipher.Decrypt(enciphered), plain);
        // Hex is written lower case but read in either case.
        QCOMPARE(cipher.Decrypt(QByteArray::fromHex(hex.toUpper())), plain);
    }

    void refusesWhatEncryptNeverWrites_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not whole blocks") << QByteArray(15, 'x');
        // A whole block, so the length is acceptable and only the padding can give it away.
        QTest::newRow("bad padding") << QByteArray::fromHex("00112233445566778899aabbccddeeff");
    }
    void refusesWhatEncryptNeverWrites()
    {
        QFETCH(QByteArray, input);
        QVERIFY(ConfigCipher(Key(), Iv()).Decrypt(input).isEmpty());
    }

    void withoutAValidKeyNothingIsEnciphered()
    {
        // One byte short of the 32 that AES-256 needs.
        const ConfigCipher cipher(QByteArray(31, 'k'), Iv());
        QVERIFY(cipher.Encrypt("secret").isEmpty());
    }

    void shippedKeyRoundTrips()
    {
        testenv::Sandbox sandbox;
        QVERIFY(sandbox.isValid());
        const ShippedDefaults& d = ShippedDefaults::Get();
        QCOMPARE(d.cipherKey.size(), 32);
        QCOMPARE(d.cipherIv.size(), 16);
        const ConfigCipher cipher(d.cipherKey, d.cipherIv);
        // The bytes above 0x7F show that text outside ASCII survives.
        QCOMPARE(cipher.Decrypt(cipher.Encrypt("p\xc3\xa4ss")), QByteArray("p\xc3\xa4ss"));
    }
};

QTEST_GUILESS_MAIN(TestConfigCipher)
#include "tst_configcipher.moc"
