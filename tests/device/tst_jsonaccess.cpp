// Reading of device replies: the parse (the reader's default settings, a nesting limit),
// the type-checked accessors; and the strict IPv4 parser that guards every device address.

#include "device/ipv4.h"
#include "device/jsonaccess.h"

#include <json/writer.h>

#include <QtTest>

namespace {
// A fixture that does not parse ends the program. Otherwise the accessors would run on a null
// value, and rows that expect the defaults would pass for the wrong reason.
Json::Value Parse(const char* text)
{
    Json::Value v;
    if (!ParseJsonString(QByteArray(text), &v))
        qFatal("fixture does not parse: %s", text);
    return v;
}

// n arrays inside one another, the innermost holding inner.
QByteArray Nested(int n, const QByteArray& inner = QByteArray("1"))
{
    // Nested(3) gives [[[1]]], so n is the depth of the arrays; a value put in as inner may add
    // levels of its own.
    return QByteArray(n, '[') + inner + QByteArray(n, ']');
}
} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and _data at its end, or
// just once where there is none. The class has no fields, so no test depends on what another left
// behind.
class TestJsonAccess : public QObject {
    Q_OBJECT

private slots:
    // The reader's default settings: the first value counts, comments are allowed, and
    // what follows the first value is not looked at. Nesting beyond the limit is refused
    // wherever it hides, before the reader recurses into it.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        // Refused rows expect "null" here, because a failed parse has to clear the result as well
        // as return false.
        QTest::addColumn<QByteArray>("value"); // the value read, written compactly
        // jsoncpp keeps the members of an object sorted by key, so "data" is written ahead of
        // "result" whatever their order in the text.
        QTest::newRow("object") << QByteArray(R"({"result":"success","data":{}})") << true
                                << QByteArray(R"({"data":{},"result":"success"})");
        QTest::newRow("trailing line feed") << QByteArray("{\"a\":1}\n") << true << QByteArray(R"({"a":1})");
        QTest::newRow("number alone") << QByteArray("42") << true << QByteArray("42");
        QTest::newRow("first of two values") << QByteArray(R"({"a":1}{"b":2})") << true << QByteArray(R"({"a":1})");
        QTest::newRow("text after the value") << QByteArray("{\"a\":1}\r\n<html>proxy</html>") << true
                                              << QByteArray(R"({"a":1})");
        QTest::newRow("comments") << QByteArray("// reply\n{\"a\": /* one */ 1}") << true << QByteArray(R"({"a":1})");
        QTest::newRow("empty") << QByteArray() << false << QByteArray("null");
        QTest::newRow("white space only") << QByteArray(" \n") << false << QByteArray("null");
        QTest::newRow("time-out text") << QByteArray("Connection timed out") << false << QByteArray("null");
        QTest::newRow("HTML page") << QByteArray("<html>busy</html>") << false << QByteArray("null");
        QTest::newRow("cut off") << QByteArray("{\"result\":\"succ") << false << QByteArray("null");
        QTest::newRow("depth at the limit") << Nested(kMaxJsonDepth) << true << Nested(kMaxJsonDepth);
        QTest::newRow("one level too deep") << Nested(kMaxJsonDepth + 1) << false << QByteArray("null");
        // Each brace becomes a brace with a member name, and the next line adds the innermost
        // value and the closing braces. For two levels the text would be {"a":{"a":1}}.
        QByteArray objects = QByteArray(kMaxJsonDepth + 1, '{').replace("{", "{\"a\":");
        objects += "1" + QByteArray(kMaxJsonDepth + 1, '}');
        QTest::newRow("objects one level too deep") << objects << false << QByteArray("null");
        // Past its own stack limit jsoncpp throws an exception instead of returning false. The
        // caller must still see a plain refusal.
        QTest::newRow("nested beyond the reader's own limit") << QByteArray(5000, '[') << false << QByteArray("null");
        // The arrays alone would be just at the limit; the object around them adds the one level
        // too many.
        QTest::newRow("too deep inside a member") << QByteArray(R"({"a":)") + Nested(kMaxJsonDepth) + "}" << false
                                                  << QByteArray("null");
        // The escaped quote and the bracket behind it still belong to the string. A depth count
        // that took this quote for the end of the string would see the array close too early.
        QTest::newRow("brackets in a string") << QByteArray("[\"") + QByteArray(200, '[') + "\\\"]\"]" << true
                                              << QByteArray("[\"") + QByteArray(200, '[') + "\\\"]\"]";
        QTest::newRow("brackets in a comment") << QByteArray("/* ") + QByteArray(200, '[') + " */ [1]" << true
                                               << QByteArray("[1]");
        // The count has to stop where the first value ends, as the reader does, or brackets in
        // ignored text would get a good reply refused.
        QTest::newRow("deep text after the value") << QByteArray("[1] ") + QByteArray(200, '[') << true
                                                   << QByteArray("[1]");
    }
    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, value);
        // Starting from 7 rather than null shows that a refusal clears the value; with a fresh
        // Json::Value an untouched result would look the same.
        Json::Value root(7);
        QCOMPARE(ParseJsonString(text, &root), valid);
        Json::StreamWriterBuilder w;
        // An empty indentation gives one line without blanks. The comment style matters for the
        // row with comments: the reader keeps them with the value, and the writer would put them
        // back into the text.
        w["indentation"] = "";
        w["commentStyle"] = "None";
        QCOMPARE(QByteArray::fromStdString(Json::writeString(w, root)), value);
        // The text as the device libraries hand it over, NUL-terminated.
        Json::Value fromText(7);
        // This overload gets no length and has to stop at the NUL. For the empty row constData()
        // still points to a NUL, so a null pointer needs the separate test parseNullText.
        QCOMPARE(ParseJsonString(text.constData(), &fromText), valid);
        QVERIFY(fromText == root);
    }

    // How many values a text may hold: an array of as many elements as the limit is read,
    // one more and the text is refused before the reader keeps any of them. Commas inside
    // texts, comments, or after the first value are no separators.
    void valueCount_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        // Builds n elements with n - 1 commas between them: zeros(3) is [0,0,0].
        const auto zeros = [](int n) { return "[" + QByteArray("0,").repeated(n - 1) + "0]"; };
        QTest::newRow("elements at the limit") << zeros(kMaxJsonValues) << true;
        QTest::newRow("one element more") << zeros(kMaxJsonValues + 1) << false;
        // An element takes two bytes of text, so 2097152 of them make about 4 MiB. As a tree each
        // would be a whole Json::Value, several times that size, which is why the refusal must
        // come before the reader builds it.
        QTest::newRow("4 MiB of elements") << zeros(2 * 1024 * 1024) << false;
        // There are half as many commas as the limit, so counting commas alone would let this text
        // pass; the empty arrays have to weigh in too. The repeated name changes nothing, though
        // the finished object would keep just "a" and "b".
        QTest::newRow("members past the limit")
            << "{" + QByteArray("\"a\":[],").repeated(kMaxJsonValues / 2) + "\"b\":0}" << false;
        QTest::newRow("commas in a text") << "[\"" + QByteArray(kMaxJsonValues * 2, ',') + "\"]" << true;
        QTest::newRow("commas in a comment") << "/* " + QByteArray(kMaxJsonValues * 2, ',') + " */ [1]" << true;
        QTest::newRow("commas after the value") << "[1] " + QByteArray(kMaxJsonValues * 2, ',') << true;
    }
    void valueCount()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        Json::Value root(7);
        QCOMPARE(ParseJsonString(text, &root), valid);
        // The accepted rows all hold an array, so null goes with a refusal and with nothing else.
        QCOMPARE(root.isNull(), !valid);
    }

    void parseNullText()
    {
        // A null pointer is treated as a text that does not parse: the result is false and the 7
        // is replaced by null.
        Json::Value root(7);
        QVERIFY(!ParseJsonString(static_cast<const char*>(nullptr), &root));
        QVERIFY(root.isNull());
    }

    // A caller's builder whose settings let a text hide its nesting from the count (single
    // quotes) still meets the limit: the reader's own stack limit is lowered to it.
    void builderSettingsCannotLiftTheLimit()
    {
        Json::CharReaderBuilder lenient;
        lenient["allowSingleQuotes"] = true;
        // Far more than the 201 levels below, so the text would be read if the caller's own figure
        // were used.
        lenient["stackLimit"] = 100000;
        Json::Value root;
        std::string errors;
        // The text begins ['"', and then opens 200 arrays. A count that knows double quotes alone
        // takes the " for the start of a string and sees one level; the reader, allowed single
        // quotes, meets all 201.
        const std::string hidden = "['\"'," + std::string(200, '[') + std::string(200, ']') + "]";
        QVERIFY(!ParseJsonString(lenient, hidden, &root, &errors));
        QVERIFY(!errors.empty());
        QVERIFY(root.isNull());
        // The same builder still reads a shallow text with single quotes: the stack limit is
        // overridden, the caller's other setting is kept.
        QVERIFY(ParseJsonString(lenient, "['x',[[1]]]", &root, &errors));
        QCOMPARE(root[0].asString(), std::string("x"));
    }

    // Every accessor on every kind of value: a wrong type or range reads as missing.
    void memberReads_data()
    {
        // The defaults are picked to stand out: "<d>" and -7 occur in no row as a stored value,
        // and -7 lies outside 0 to 100. The flag defaults to true, so it is the row with false
        // that shows a value being read.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");   // TextOr(v, "k", "<d>")
        QTest::addColumn<int>("integer");    // IntOr(v, "k", -7)
        QTest::addColumn<int>("small");      // IntOr(v, "k", -7, 0, 100)
        QTest::addColumn<bool>("flag");      // BoolOr(v, "k", true)
        QTest::newRow("string") << QByteArray(R"({"k":"abc"})") << "abc" << -7 << -7 << true;
        QTest::newRow("empty string") << QByteArray(R"({"k":""})") << "" << -7 << -7 << true;
        QTest::newRow("string with digits is no number") << QByteArray(R"({"k":"12"})") << "12" << -7 << -7 << true;
        QTest::newRow("integer") << QByteArray(R"({"k":42})") << "<d>" << 42 << 42 << true;
        // 420 is a fine int, so the plain read returns it; the read limited to 0 to 100 falls back
        // to the default instead of clamping to 100.
        QTest::newRow("integer out of the asked range") << QByteArray(R"({"k":420})") << "<d>" << 420 << -7 << true;
        QTest::newRow("negative integer") << QByteArray(R"({"k":-3})") << "<d>" << -3 << -7 << true;
        // This is 2 to the power of 32. Cut to 32 bits it would become 0, which would even pass
        // the range of 0 to 100.
        QTest::newRow("beyond 32 bits") << QByteArray(R"({"k":4294967296})") << "<d>" << -7 << -7 << true;
        // The largest unsigned 64-bit number; taken as signed it would turn into -1.
        QTest::newRow("beyond 64 bits") << QByteArray(R"({"k":18446744073709551615})") << "<d>" << -7 << -7 << true;
        // A real without a fraction counts as an integer, as in jsoncpp's isInt. The next row
        // shows that 8.5 is not rounded or cut to 8.
        QTest::newRow("integral real") << QByteArray(R"({"k":8.0})") << "<d>" << 8 << 8 << true;
        QTest::newRow("fractional real") << QByteArray(R"({"k":8.5})") << "<d>" << -7 << -7 << true;
        // Also without a fraction, but far outside int; converting it in C++ would be undefined,
        // so the range has to be checked first.
        QTest::newRow("huge real") << QByteArray(R"({"k":1e300})") << "<d>" << -7 << -7 << true;
        QTest::newRow("false") << QByteArray(R"({"k":false})") << "<d>" << -7 << -7 << false;
        QTest::newRow("true is no number") << QByteArray(R"({"k":true})") << "<d>" << -7 << -7 << true;
        QTest::newRow("null") << QByteArray(R"({"k":null})") << "<d>" << -7 << -7 << true;
        QTest::newRow("object") << QByteArray(R"({"k":{"x":1}})") << "<d>" << -7 << -7 << true;
        QTest::newRow("array") << QByteArray(R"({"k":[1]})") << "<d>" << -7 << -7 << true;
        QTest::newRow("missing") << QByteArray(R"({"other":1})") << "<d>" << -7 << -7 << true;
        // jsoncpp fails hard when a member is looked up by name in something that is neither an
        // object nor null, so the accessors have to check the root before they ask for "k".
        QTest::newRow("root is an array") << QByteArray(R"([{"k":1}])") << "<d>" << -7 << -7 << true;
        QTest::newRow("root is a string") << QByteArray(R"("k")") << "<d>" << -7 << -7 << true;
        QTest::newRow("root is a number") << QByteArray("5") << "<d>" << -7 << -7 << true;
    }
    void memberReads()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QFETCH(int, integer);
        QFETCH(int, small);
        QFETCH(bool, flag);
        const Json::Value v = Parse(json.constData());
        QCOMPARE(jsonread::TextOr(v, "k", QStringLiteral("<d>")), text);
        QCOMPARE(jsonread::IntOr(v, "k", -7), integer);
        QCOMPARE(jsonread::IntOr(v, "k", -7, 0, 100), small);
        QCOMPARE(jsonread::BoolOr(v, "k", true), flag);
    }

    void pathsThroughWrongShapes()
    {
        const Json::Value v = Parse(R"({"data":{"list":[{"key":"a"},7],"s":"x"},"n":1})");
        // Path follows data and then list, Element takes the first entry and StringOr reads its
        // key. The calls can be nested without checks between them because a missing step yields
        // null, which the next one accepts.
        QCOMPARE(jsonread::StringOr(jsonread::Element(jsonread::Path(v, {"data", "list"}), 0), "key"), std::string("a"));
        // Each step through something that is not an object or array reads as missing.
        QVERIFY(jsonread::Path(v, {"data", "s", "deeper"}).isNull());
        QVERIFY(jsonread::Path(v, {"n", "x"}).isNull());
        // Entry 1 exists and is the number 7, so the null in the next check comes from its type
        // and not from a missing entry.
        QVERIFY(jsonread::Element(jsonread::Path(v, {"data", "list"}), 1).isInt());
        QVERIFY(jsonread::Member(jsonread::Element(jsonread::Path(v, {"data", "list"}), 1), "key").isNull());
        QVERIFY(jsonread::Element(jsonread::Path(v, {"data", "list"}), 2).isNull());
        // Array indexes in jsoncpp are unsigned, so -1 passed straight on would become a huge
        // index.
        QVERIFY(jsonread::Element(jsonread::Path(v, {"data", "list"}), -1).isNull());
        QVERIFY(jsonread::Element(jsonread::Path(v, {"data"}), 0).isNull());
        QVERIFY(jsonread::Member(v, nullptr).isNull());
    }

    void success_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("success");
        QTest::newRow("success") << QByteArray(R"({"result":"success"})") << true;
        QTest::newRow("other text") << QByteArray(R"({"result":"fail"})") << false;
        QTest::newRow("case matters") << QByteArray(R"({"result":"Success"})") << false;
        // A true in place of the text is no success: the value must be a string and match letter
        // for letter.
        QTest::newRow("not a text") << QByteArray(R"({"result":true})") << false;
        QTest::newRow("missing") << QByteArray(R"({"data":{}})") << false;
        QTest::newRow("array root") << QByteArray(R"(["success"])") << false;
    }
    void success()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, success);
        QCOMPARE(jsonread::IsSuccess(Parse(json.constData())), success);
    }

    void ipv4_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        // The octets are stored in reading order: c0 is 192, a8 is 168, 01 is 1 and 0a is 10.
        QTest::newRow("plain") << QByteArray("192.168.1.10") << true << QByteArray::fromHex("c0a8010a");
        QTest::newRow("all zero") << QByteArray("0.0.0.0") << true << QByteArray::fromHex("00000000");
        QTest::newRow("all ones") << QByteArray("255.255.255.255") << true << QByteArray::fromHex("ffffffff");
        QTest::newRow("loopback") << QByteArray("127.0.0.1") << true << QByteArray::fromHex("7f000001");
        QTest::newRow("octet above 255") << QByteArray("256.1.1.1") << false << QByteArray();
        QTest::newRow("three parts") << QByteArray("1.2.3") << false << QByteArray();
        QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << false << QByteArray();
        QTest::newRow("two dots") << QByteArray("1..2.3") << false << QByteArray();
        QTest::newRow("leading dot") << QByteArray(".1.2.3") << false << QByteArray();
        QTest::newRow("trailing dot") << QByteArray("1.2.3.4.") << false << QByteArray();
        // Some address parsers, inet_aton among them, read a leading zero as octal, so 010 would
        // mean 8. Refusing such octets leaves one reading for each text; a single 0 stays valid.
        QTest::newRow("leading zero") << QByteArray("01.2.3.4") << false << QByteArray();
        QTest::newRow("zero then digit in the last octet") << QByteArray("1.2.3.00") << false << QByteArray();
        QTest::newRow("leading blank") << QByteArray(" 1.2.3.4") << false << QByteArray();
        QTest::newRow("sign") << QByteArray("+1.2.3.4") << false << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QByteArray();
        QTest::newRow("host name") << QByteArray("localhost") << false << QByteArray();
        QTest::newRow("with a port") << QByteArray("1.2.3.4:80") << false << QByteArray();
        QTest::newRow("user info") << QByteArray("a@1.2.3.4") << false << QByteArray();
        // The length 12 is 7 for the address, 1 for the NUL and 4 for the rest. Without it
        // QByteArray would stop at the NUL and hold a valid address.
        QTest::newRow("embedded NUL") << QByteArray("1.2.3.4\0evil", 12) << false << QByteArray();
        QTest::newRow("long octet") << QByteArray("1.2.3.0000000000000000004") << false << QByteArray();
    }
    void ipv4()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        std::uint8_t out[4] = {9, 9, 9, 9};
        QCOMPARE(ParseIpv4Address(text, out) == 1, valid);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 4), valid ? bytes : QByteArray("\x09\x09\x09\x09"));
        // The size is passed on so that the text behind the embedded NUL reaches the QString
        // version too; both must give the same verdict.
        QCOMPARE(IsIpv4Address(QString::fromLatin1(text.constData(), text.size())), valid);
    }

    // A subnet mask: a valid address whose one bits run unbroken from the top, at least one.
    void netmask_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        for (const char* mask : {"255.255.255.255", "255.255.255.254", "255.255.255.0", "255.255.254.0", "255.0.0.0",
                                 "128.0.0.0", "255.255.255.128"})
            QTest::newRow(mask) << QString::fromLatin1(mask) << true;
        for (const char* mask : {"0.0.0.0", "255.0.255.0", "1.2.3.4", "255.255.255.253", "0.255.255.255",
                                 "255.255.0.255", "127.0.0.1", "255.255.255", "255.255.255.00", " 255.0.0.0", ""})
            QTest::newRow(*mask ? mask : "empty") << QString::fromLatin1(mask) << false;
    }
    void netmask()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsIpv4Netmask(text), valid);
        quint32 number = 0;
        // Rows that are no address at all, such as three parts or a leading blank, have no number
        // to test; for the others the check on the number must agree with the check on the text.
        if (Ipv4TextToNumber(text, &number))
            QCOMPARE(IsContiguousNetmask(number), valid);
    }

    void formatIpv4()
    {
        const std::uint8_t bytes[4] = {192, 168, 100, 255};
        // The longest dotted address has 15 characters, so 16 bytes with the NUL hold any of them;
        // this address uses the full length.
        char field[16] = "untouched";
        QCOMPARE(FormatIpv4(bytes, field, sizeof field), field);
        QCOMPARE(QByteArray(field), QByteArray("192.168.100.255"));
        char small[15] = "untouched";
        QVERIFY(FormatIpv4(bytes, small, sizeof small) == nullptr); // 15 characters need 16 bytes
        QCOMPARE(QByteArray(small), QByteArray("untouched"));
    }
};

// Starts the tests under QCoreApplication, so they run without a display.
QTEST_GUILESS_MAIN(TestJsonAccess)
#include "tst_jsonaccess.moc"
