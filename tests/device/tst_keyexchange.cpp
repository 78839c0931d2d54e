// Key exchange: known answers computed independently (make_crypto_vectors.py), the
// limits of the inputs, Base64, and the key-material and account-rule replies.

#include "core/appsetting.h"
#include "device/deviceinfo.h"
#include "device/jsonaccess.h"
#include "device/keyexchange.h"
#include "testenv.h"

#include <json/value.h>

#include <QtTest>

#include <limits>

namespace {
// Checks the password derivation, password encryption and Base64 routines, and the readers of the
// device's key-list and account-rule replies. The known answers come from a JSON file read once,
// when the test object is constructed, and the data slots turn its entries into rows. The two
// cryptographic routines are run both as free functions and through DeviceInfo, which takes the
// password from its own fields. Refusal cases preset the outputs, so they also show that a failed
// call leaves nothing usable behind. A vector file that does not parse aborts the whole run, since
// no known answer could be checked without it.
Json::Value LoadVectors()
{
    Json::Value root;
    const QByteArray text = testenv::ReadFile(testenv::SourceDir() + QStringLiteral("/tests/device/data/crypto_vectors.json"));
    if (!ParseJsonString(text, &root))
        qFatal("crypto_vectors.json does not parse");
    return root;
}

// Goes through UTF-8, so non-ASCII passwords in the JSON survive; Bytes keeps the raw bytes for
// keys, salts and ciphers, which are compared byte by byte.
QString Text(const Json::Value& v) { return QString::fromStdString(v.asString()); }
QByteArray Bytes(const Json::Value& v) { return QByteArray::fromStdString(v.asString()); }
} // namespace

// Qt Test pairs a slot with the one of the same name plus "_data" and runs it once per row. The
// column names there must match the QFETCH names, and so must their types.
class TestKeyExchange : public QObject {
    Q_OBJECT

    Json::Value vectors_ = LoadVectors();

private slots:
    // The injected key is static, so it outlives the DeviceInfo that used it. Clearing it here
    // rather than at the end of a test works even when a failed QVERIFY returns early; otherwise
    // later calls would go on using a fixed key.
    void cleanup() { DeviceInfo::SetPrivateKeyForTesting(QByteArray()); }

    void secondaryAuthKnownAnswers_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("expected");
        for (const Json::Value& v : vectors_["secondary_auth"]) {
            // Salt and iteration count name the row, so a failure points at its vector.
            const QByteArray name = Bytes(v["salt"]) + " / " + QByteArray::number(v["iterations"].asInt());
            QTest::newRow(name.constData()) << Text(v["password"]) << Bytes(v["salt"]) << v["iterations"].asInt()
                                            << Bytes(v["cipher"]);
        }
    }
    void secondaryAuthKnownAnswers()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(QByteArray, expected);
        // A preset value shows that the result is replaced, not appended to or left alone.
        QByteArray result = "stale";
        QVERIFY(MakeSecondaryAuth(password, salt, iterations, &result));
        QCOMPARE(result, expected);
        // The device's routine proves its login password.
        DeviceInfo device;
        device.password = password;
        // The member takes the iterations last, after the output, unlike the free function above.
        QVERIFY(device.MakeSecondaryAuth(salt, &result, iterations));
        QCOMPARE(result, expected);
    }

    void secondaryAuthLengthFollowsSalt()
    {
        QByteArray result;
        // The derived bytes are as many as the salt's decoded bytes: 16 bytes make six Base64
        // groups, 24 characters, and 32 bytes make eleven groups, 44 characters.
        QVERIFY(MakeSecondaryAuth("pw", Base64Encode(QByteArray(16, 'a')), 1, &result));
        QCOMPARE(result.size(), 24);
        QVERIFY(MakeSecondaryAuth("pw", Base64Encode(QByteArray(32, 'a')), 1, &result));
        QCOMPARE(result.size(), 44);
    }

    void secondaryAuthRefuses_data()
    {
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        // Valid Base64 with an acceptable count, so only the salt's size can be the reason for the
        // refusal.
        QTest::newRow("34-byte salt") << Base64Encode(QByteArray(34, 'a')) << 1;
        QTest::newRow("empty salt") << QByteArray() << 1;
        // Eight characters is a proper Base64 length, so the asterisk alone makes this fail.
        QTest::newRow("salt not Base64") << QByteArray("AAEC*wQF") << 1;
        // Without the break these would be twelve valid characters; the decoder must not skip
        // whitespace.
        QTest::newRow("salt with a line break") << QByteArray("AAECAwQF\nBgcI") << 1;
        QTest::newRow("zero iterations") << Base64Encode(QByteArray(16, 'a')) << 0;
        QTest::newRow("negative iterations") << Base64Encode(QByteArray(16, 'a')) << -5;
        // A device that asks for more than the bound gets no derivation at all.
        QTest::newRow("one iteration above the bound") << Base64Encode(QByteArray(16, 'a')) << kMaxPbkdf2Iterations + 1;
        // Guards the bound check against arithmetic on the count, which would overflow here.
        QTest::newRow("the largest int of iterations") << Base64Encode(QByteArray(16, 'a'))
                                                       << std::numeric_limits<int>::max();
    }
    void secondaryAuthRefuses()
    {
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QByteArray result = "stale";
        QVERIFY(!MakeSecondaryAuth("admin", salt, iterations, &result));
        // A caller that ignores the return value finds an empty result, not the previous one.
        QVERIFY(result.isEmpty());
    }

    // The bound itself is a count the derivation takes.
    void secondaryAuthAtTheIterationBound()
    {
        QByteArray result;
        QVERIFY(MakeSecondaryAuth("admin", Base64Encode(QByteArray(16, 'a')), kMaxPbkdf2Iterations, &result));
        QCOMPARE(result.size(), 24);
    }

    void encryptPasswordKnownAnswers_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("ownPrivate");
        QTest::addColumn<QByteArray>("deviceKeyText");
        QTest::addColumn<QByteArray>("peerKey");
        QTest::addColumn<QByteArray>("cipher");
        int i = 0;
        for (const Json::Value& v : vectors_["encrypt_password"]) {
            const QByteArray name = "vector " + QByteArray::number(i++);
            // The private key is stored as hex and has to be decoded; the other values stay in the
            // text form they are exchanged in.
            QTest::newRow(name.constData()) << Text(v["password"]) << QByteArray::fromHex(Bytes(v["own_private_hex"]))
                                            << Bytes(v["device_key_text"]) << Bytes(v["peer_key"])
                                            << Bytes(v["cipher"]);
        }
    }
    void encryptPasswordKnownAnswers()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, ownPrivate);
        QFETCH(QByteArray, deviceKeyText);
        QFETCH(QByteArray, peerKey);
        QFETCH(QByteArray, cipher);
        // The device's key text arrives with a marker character; ours go out with "0".
        const QByteArray deviceKey = deviceKeyText.mid(1);
        QByteArray own, enc;
        QVERIFY(EncryptPassword(password, deviceKey, ownPrivate, &own, &enc));
        // The function returns bare Base64, while the vectors hold the text as sent, so the marker
        // is put in front before comparing.
        QCOMPARE("0" + own, peerKey);
        QCOMPARE("0" + enc, cipher);
        // The decoded cipher is 28 bytes longer than the password's device bytes, so an 8-byte
        // password gives 36.
        QCOMPARE(Base64Decode(enc).size(), DevicePasswordBytes(password).size() + 12 + 16);

        DeviceInfo device;
        device.newPassword = password;
        // The member has no private-key parameter. Only this injection makes its output repeatable
        // enough to compare with a vector.
        DeviceInfo::SetPrivateKeyForTesting(ownPrivate);
        QVERIFY(device.EncryptPassword(deviceKey, &own, &enc));
        QCOMPARE("0" + own, peerKey);
        QCOMPARE("0" + enc, cipher);
    }

    void encryptPasswordFreshKeyPerCall()
    {
        const QByteArray deviceKey = Bytes(vectors_["encrypt_password"][0]["device_key_text"]).mid(1);
        QByteArray own1, enc1, own2, enc2;
        // An empty private key asks for a newly generated one, so the same password and device key
        // must give a different public key and cipher on the second call.
        QVERIFY(EncryptPassword("Admin123", deviceKey, QByteArray(), &own1, &enc1));
        QVERIFY(EncryptPassword("Admin123", deviceKey, QByteArray(), &own2, &enc2));
        QVERIFY(own1 != own2);
        QVERIFY(enc1 != enc2);
        QCOMPARE(Base64Decode(own1).size(), 32);
        QCOMPARE(Base64Decode(enc1).size(), 8 + 12 + 16);
    }

    void encryptPasswordRefuses_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("deviceKey");
        QTest::addColumn<QByteArray>("ownPrivate");
        // Taken from a working vector, so that a row spoils one input and the others cannot cause
        // its refusal.
        const QByteArray goodKey = Bytes(vectors_["encrypt_password"][0]["device_key_text"]).mid(1);
        const QByteArray goodOwn = QByteArray::fromHex(Bytes(vectors_["encrypt_password"][0]["own_private_hex"]));
        QTest::newRow("device key of 31 bytes") << "pw" << Base64Encode(QByteArray(31, 'k')) << goodOwn;
        QTest::newRow("device key of 33 bytes") << "pw" << Base64Encode(QByteArray(33, 'k')) << goodOwn;
        QTest::newRow("device key not Base64") << "pw" << QByteArray("not base64!") << goodOwn;
        // A 32-byte key is 44 Base64 characters; the marker makes it 45, which is not a multiple
        // of four. Callers must strip it first.
        QTest::newRow("device key with its marker still on") << "pw" << ("X" + goodKey) << goodOwn;
        // 128 is a multiple of four, so this is well-formed Base64 that decodes to 96 bytes; its
        // length is what rules it out.
        QTest::newRow("device key longer than 127 characters") << "pw" << QByteArray(128, 'A') << goodOwn;
        // Low-order points give an all-zero shared secret.
        QTest::newRow("all-zero device key") << "pw" << Base64Encode(QByteArray(32, '\0')) << goodOwn;
        QByteArray one(32, '\0');
        one[0] = 1;
        QTest::newRow("device key of order one") << "pw" << Base64Encode(one) << goodOwn;
        QTest::newRow("password of 128 Latin-1 bytes") << QString(128, QLatin1Char('x')) << goodKey << goodOwn;
        // Only an empty private key means "generate one". A key of the wrong size is refused, not
        // silently replaced.
        QTest::newRow("injected private key of 31 bytes") << "pw" << goodKey << goodOwn.left(31);
    }
    void encryptPasswordRefuses()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, deviceKey);
        QFETCH(QByteArray, ownPrivate);
        QByteArray own = "stale", enc = "stale";
        QVERIFY(!EncryptPassword(password, deviceKey, ownPrivate, &own, &enc));
        QVERIFY(own.isEmpty());
        QVERIFY(enc.isEmpty());
    }

    void base64RoundTrip()
    {
        QByteArray bytes;
        // At step n the input is n bytes long, so lengths 0 to 69 cover the three padding cases.
        // The empty input must decode to empty with ok set, which is how callers tell it from a
        // failure.
        for (int n = 0; n < 70; ++n) {
            const QByteArray text = Base64Encode(bytes);
            QCOMPARE(text, bytes.toBase64()); // Qt's encoder as the reference
            QVERIFY(!text.contains('\n'));
            bool ok = false;
            QCOMPARE(Base64Decode(text, &ok), bytes);
            QVERIFY(ok);
            // The cast keeps the low byte: n = 4 gives 159, above the ASCII range, and n = 7 gives
            // 270, stored as 14.
            bytes.append(char(n * 37 + 11));
        }
        QByteArray big(3000, 'z');
        QVERIFY(!Base64Encode(big).contains('\n')); // no line breaks at any length
    }

    void base64DecodeRefuses_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("length not a multiple of 4") << QByteArray("QUJD RA");
        // With its padding, "QUI=" would decode to "AB"; the decoder does not supply the missing
        // character.
        QTest::newRow("missing padding") << QByteArray("QUI");
        // Both halves are valid alone, "A" and "ABC", but padding may only end the text.
        QTest::newRow("padding in the middle") << QByteArray("QQ==QUJD");
        // A single character carries six bits, too few for one byte.
        QTest::newRow("three padding characters") << QByteArray("Q===");
        QTest::newRow("data after padding") << QByteArray("QQ=B");
        QTest::newRow("line break") << QByteArray("QUJD\nREVG");
        // The length is right, so only the characters are at fault: the standard alphabet has "+"
        // and "/" in these places.
        QTest::newRow("URL alphabet") << QByteArray("-_-_");
    }
    void base64DecodeRefuses()
    {
        QFETCH(QByteArray, text);
        // Starts as true, so the decoder has to clear it itself.
        bool ok = true;
        QVERIFY(Base64Decode(text, &ok).isEmpty());
        QVERIFY(!ok);
    }

    void base64DecodeTakesTheGivenLength()
    {
        // The first eight characters decode to "ABCDEF". The dots are outside the alphabet, so
        // reading past the given length would turn success into failure.
        const QByteArray text = "QUJDREVG....garbage";
        bool ok = false;
        QCOMPARE(Base64Decode(text.constData(), 8, &ok), QByteArray("ABCDEF"));
        QVERIFY(ok);
        // A null pointer with a nonzero length is reported as a failure; ok is still true from the
        // call before, so it must be written.
        QVERIFY(Base64Decode(nullptr, 4, &ok).isEmpty());
        QVERIFY(!ok);
    }

    void keyList()
    {
        Json::Value reply;
        // The second entry has no "iter" and is still accepted, so that member is optional.
        QVERIFY(ParseJsonString(R"({"result":"success","data":{"Key_lists":[
            {"key":"AAECAwQFBgcICQoLDA0ODw==","iter":1000,"seq":7},{"key":"Xabc=","seq":8}]}})", &reply));
        std::vector<KeyEntry> entries;
        QVERIFY(ReadKeyList(reply, 2, &entries));
        QCOMPARE(int(entries.size()), 2);
        QCOMPARE(entries[0].key, QByteArray("AAECAwQFBgcICQoLDA0ODw=="));
        QCOMPARE(entries[0].iter, 1000);
        QCOMPARE(entries[0].seq, 7);
        QCOMPARE(entries[1].seq, 8);
        QVERIFY(!ReadKeyList(reply, 3, &entries)); // fewer entries than asked for

        // From here on one entry is asked for and one is given, so the count cannot cause the
        // refusal: first a failed result, then a key that is a number, then an object where the
        // array belongs.
        QVERIFY(ParseJsonString(R"({"result":"fail","data":{"Key_lists":[{"key":"a","seq":1}]}})", &reply));
        QVERIFY(!ReadKeyList(reply, 1, &entries));
        QVERIFY(ParseJsonString(R"({"result":"success","data":{"Key_lists":[{"key":5,"seq":1}]}})", &reply));
        QVERIFY(!ReadKeyList(reply, 1, &entries));
        QVERIFY(ParseJsonString(R"({"result":"success","data":{"Key_lists":{"key":"a","seq":1}}})", &reply));
        QVERIFY(!ReadKeyList(reply, 1, &entries));
    }

    // A result of 79 means the password passes; 250 to 258 name the rule that refused it. Several
    // rows break more than one rule and so fix the order of the checks.
    void accountRuleChecks_data()
    {
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expected");
        const QByteArray alphaDigit = R"({"character_combinations":["alpha","digit"],"character_combinations_num":2})";
        // Eight letters pass the default length limits, so the refusal comes from the empty list
        // of allowed kinds.
        QTest::newRow("defaults: no kind allowed") << QByteArray("{}") << "admin" << "abcdefgh" << 253;
        QTest::newRow("lower only: too few kinds") << alphaDigit << "admin" << "abcdefgh" << 258;
        QTest::newRow("upper case not allowed") << alphaDigit << "admin" << "abcdEfg1" << 254;
        QTest::newRow("special not allowed") << alphaDigit << "admin" << "abcdef1!" << 256;
        QTest::newRow("two kinds pass") << alphaDigit << "admin" << "abcdef12" << 79;
        QTest::newRow("digit not allowed") << QByteArray(R"({"character_combinations":["alpha"],"character_combinations_num":1})")
                                           << "admin" << "abcdef12" << 255;
        const QByteArray hashOnly = R"({"character_combinations":["alpha","special"],"special":"#","character_combinations_num":2})";
        QTest::newRow("listed special passes") << hashOnly << "admin" << "abcdef#g" << 79;
        QTest::newRow("unlisted special") << hashOnly << "admin" << "abcdef$g" << 257;
        QTest::newRow("special allowed, none listed")
            << QByteArray(R"({"character_combinations":["alpha","special"]})") << "admin" << "abcdef#g" << 257;
        // The two UTF-8 bytes form one character, a single byte above 127 in Latin-1. It counts as
        // special, and only "#" is listed.
        QTest::newRow("high Latin-1 byte is special") << hashOnly << "admin" << QString::fromUtf8("abcdef\xc3\xa9g") << 257;
        // "adm" is also shorter than 8, which would give 251; 250 shows that the user name is
        // compared first.
        QTest::newRow("same as user before length")
            << QByteArray(R"({"not_same_username":true,"min_length":8})") << "adm" << "adm" << 250;
        // The minimum of 1 keeps the five-letter password clear of the length check, leaving the
        // comparison with the user name to decide.
        QTest::newRow("user check is case-sensitive")
            << QByteArray(R"({"not_same_username":true,"min_length":1,"character_combinations":["alpha","ALPHA"],"character_combinations_num":1})")
            << "admin" << "Admin" << 79;
        QTest::newRow("too short") << alphaDigit << "admin" << "ab1" << 251;
        QTest::newRow("too long") << alphaDigit << "admin" << "abcdefgh123456789" << 252;
        // Were the text "3" converted to a number, "abc" would be long enough. The 251 shows that
        // the default minimum stands, and that length is checked before the kinds of character.
        QTest::newRow("wrong types keep the defaults")
            << QByteArray(R"({"min_length":"3","max_length":null,"character_combinations":"alpha"})") << "admin"
            << "abc" << 251;
        QTest::newRow("empty password, no kinds needed")
            << QByteArray(R"({"min_length":0,"character_combinations_num":0})") << "admin" << "" << 79;
        // Zero kinds are used and the default asks for at least one, so 258 follows even though
        // the length is allowed.
        QTest::newRow("empty password, kinds needed") << QByteArray(R"({"min_length":0})") << "admin" << "" << 258;
    }
    void accountRuleChecks()
    {
        QFETCH(QByteArray, rules);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, expected);
        Json::Value reply;
        // The row's rules are pasted in as the "password" object of a successful reply, so reading
        // the rules and applying them are tested together.
        QVERIFY(ParseJsonString("{\"result\":\"success\",\"data\":{\"password\":" + rules + "}}", &reply));
        QCOMPARE(CheckAccountRules(ReadAccountRules(reply), user, password), expected);
    }
};

// Runs without a GUI application. The moc file is included below because the Q_OBJECT class is
// defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestKeyExchange)
#include "tst_keyexchange.moc"
