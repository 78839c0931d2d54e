// The JSON reader every outside text goes through: it refuses deep nesting before the reader
// can throw or recurse, refuses trailing bytes and comments, and its accessors treat a value
// of the wrong kind as missing instead of throwing.
#include <QtTest>

#include <string>

#include "safejson.h"

namespace tj = tqsdk::json;

namespace {

// Nested(2, '[', ']', "1") gives [[1]]. The depth must not be negative, since the cast to size_t
// would turn it into a huge length.
std::string Nested(int depth, char open = '[', char close = ']', const std::string& inner = std::string())
{
    return std::string(size_t(depth), open) + inner + std::string(size_t(depth), close);
}

// NestedObjects(2) gives {"a":{"a":1}}. The innermost value is a scalar and adds no level, so the
// text is exactly depth levels deep.
std::string NestedObjects(int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "{\"a\":";
    s += "1";
    s += std::string(size_t(depth), '}');
    return s;
}

// Drops the result of Parse: a refused text comes back as a null value, which parse() below
// verifies. Callers that need a particular shape therefore check the value itself.
Json::Value Read(const std::string& text)
{
    Json::Value v;
    tj::Parse(text, &v);
    return v;
}

} // namespace

// The data-driven tests pair a _data function, which fills a table, with a function of the same
// name that runs once per row. Parse is tested first for what it accepts and refuses, then the
// accessors are run over values obtained through Read. A refusal must show both in the return
// value and in the output, which has to end up null or, for the Opt functions, unchanged.
class TestSafeJson : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<bool>("ok");
        // The text travels as a std::string and then a QByteArray, both of which carry a length,
        // so the rows with an embedded NUL reach Parse whole.
        auto row = [](const char* name, const std::string& text, int maxDepth, bool ok) {
            QTest::newRow(name) << QByteArray::fromStdString(text) << maxDepth << ok;
        };
        row("object", R"({"a":[1,2,{"b":null}]})", 64, true);
        row("scalar root", "42", 64, true);
        row("white space around", " \n{}\t ", 64, true);
        row("empty", "", 64, false);
        row("only white space", "   ", 64, false);
        row("cut off", R"({"a":[1,2)", 64, false);
        row("trailing bytes", "{} x", 64, false);
        row("second value", "{}{}", 64, false);
        row("comment", "/* c */ {}", 64, false);
        // A depth count that knows nothing of comments would take this quote for the start of a
        // text and overlook the brackets after it. The row expects the comment itself to be
        // refused.
        row("comment hiding a quote", "// \"\n[[[]]]", 64, false);
        row("single quotes", "{'a':1}", 64, false);
        // Refused outright, so no caller depends on which of the two values would have won.
        row("a member twice", R"({"result":"fail","result":"success"})", 64, false);
        row("NaN", "[NaN]", 64, false);
        row("at the depth limit", Nested(64), 64, true);
        row("one past the limit", Nested(65), 64, false);
        // The depth of 64 is still allowed here; it is the missing closers that make the text
        // invalid.
        row("64 open brackets", std::string(64, '['), 64, false);
        row("a thousand open brackets", std::string(1000, '['), 64, false);
        row("a thousand closed brackets", Nested(1000), 64, false);
        row("a thousand deep with the limit raised", Nested(1000), 1000, true);
        row("objects past the limit", NestedObjects(65), 64, false);
        row("objects at the limit", NestedObjects(64), 64, true);
        // Brackets inside a text are not nesting: the depth is 1 despite the 500 of them.
        row("brackets inside a text", "[\"" + std::string(500, '[') + "\"]", 64, true);
        // The escaped quote must not end the text. If it did, the 500 brackets after it would
        // count as nesting and go past the limit.
        row("escaped quote inside a text", "[\"\\\"" + std::string(500, '[') + "\"]", 64, true);
        // A limit of zero still admits a scalar, which has depth 0, while even an empty array has
        // depth 1.
        row("limit zero, scalar", "\"x\"", 0, true);
        row("limit zero, array", "[]", 0, false);
        // The explicit length matters: the object takes 7 characters and the NUL is the eighth,
        // which a plain C string would lose.
        row("NUL after the value", std::string("{\"a\":1}\0", 8), 64, false);
        row("NUL inside a text", std::string("[\"a\0b\"]", 7), 64, false);
        row("number out of range", "[1e999]", 64, false);
    }
    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, maxDepth);
        QFETCH(bool, ok);
        // Starts out non-null, so the null check after a failure shows that Parse cleared the
        // output rather than left it untouched.
        Json::Value v("left over");
        QCOMPARE(tj::Parse(text.constData(), size_t(text.size()), &v, maxDepth), ok);
        if (!ok)
            QVERIFY(v.isNull());
    }

    // A text of more values than any device sends is refused before the reader keeps them;
    // commas inside texts are no separators, and a caller may raise the bound.
    void valueCount_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qulonglong>("maxValues");
        QTest::addColumn<bool>("ok");
        // zeros(3) gives [0,0,0]. n must be at least 1, because the last element is written
        // separately without a comma.
        const auto zeros = [](std::size_t n) { return "[" + QByteArray("0,").repeated(int(n - 1)) + "0]"; };
        const std::size_t limit = tj::kDefaultMaxValues;
        QTest::newRow("elements at the limit") << zeros(limit) << qulonglong(limit) << true;
        QTest::newRow("one element more") << zeros(limit + 1) << qulonglong(limit) << false;
        // Each element takes two bytes, "0,", so 1048576 of them make a text of 2097153 bytes with
        // the brackets. The next row feeds the same text with the bound raised to match, which
        // shows that the count alone was the reason for refusal.
        QTest::newRow("2 MiB of elements") << zeros(1 << 20) << qulonglong(limit) << false;
        QTest::newRow("2 MiB of elements, bound raised") << zeros(1 << 20) << qulonglong(1 << 20) << true;
        // Twice as many commas as the limit, yet the array has one element, so counting every
        // comma byte would wrongly refuse it.
        QTest::newRow("commas in a text") << "[\"" + QByteArray(int(limit) * 2, ',') + "\"]" << qulonglong(limit)
                                          << true;
    }
    void valueCount()
    {
        QFETCH(QByteArray, text);
        QFETCH(qulonglong, maxValues);
        QFETCH(bool, ok);
        Json::Value v("left over");
        // The default depth is spelled out just to reach the parameter after it.
        QCOMPARE(tj::Parse(text.constData(), size_t(text.size()), &v, tj::kDefaultMaxDepth, std::size_t(maxValues)), ok);
        QCOMPARE(v.isNull(), !ok);
    }

    // Deep enough that a recursive reader would run out of stack; the count refuses it first.
    void refusesVeryDeepNesting()
    {
        const std::string deep(1 << 20, '[');
        Json::Value v;
        QVERIFY(!tj::Parse(deep, &v));
        // The count gives up one past the limit: over a million brackets still return 65, enough
        // to tell that 64 was exceeded.
        QVERIFY(tj::NestingDepth(deep.data(), deep.size(), 64) == 65);
    }

    void parseObject()
    {
        Json::Value v;
        QVERIFY(tj::ParseObject(std::string(R"({"a":1})"), &v));
        QVERIFY(v.isObject());
        // An array is valid JSON but not an object. The value still holds the object from the call
        // before, so the null check below shows that a refusal clears it.
        QVERIFY(!tj::ParseObject(std::string("[1]"), &v));
        QVERIFY(v.isNull());
        QVERIFY(!tj::ParseObject(nullptr, 0, &v));
    }

    void nestingDepth_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("depth");
        QTest::newRow("scalar") << QByteArray("1") << 0;
        // The deepest level counts, not the number of brackets: the object and the inner array are
        // siblings at level 2.
        QTest::newRow("flat") << QByteArray("[1,{},[]]") << 2;
        QTest::newRow("inside text") << QByteArray("[\"{{{{\"]") << 1;
        // The reader sees two backslashes and then a quote. The pair is one escaped backslash, so
        // the quote does close the text, and the two arrays after it bring the depth to 3.
        QTest::newRow("escaped backslash ends the text") << QByteArray("[\"\\\\\",[[]]]") << 3;
        // Closers with nothing open must not take the count below zero, or the last bracket would
        // give -3 instead of 1.
        QTest::newRow("stray closers") << QByteArray("]]]][") << 1;
    }
    void nestingDepth()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, depth);
        QCOMPARE(tj::NestingDepth(text.constData(), size_t(text.size()), 64), depth);
    }

    // Each row reads one member of {"v": <value>} with one accessor; a wrong kind or a value
    // out of range gives the fallback, never an exception.
    void typedReads_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* value, const char* read, const char* expected) {
            // The row name joins accessor and value, because the same value is read through
            // several accessors.
            QTest::newRow((std::string(read) + " of " + value).c_str()) << value << read << expected;
        };
        row("\"abc\"", "string", "abc");
        row("\"\"", "string", "");
        row("5", "string", "fallback");
        row("null", "string", "fallback");
        row("[\"a\"]", "string", "fallback");
        row("{\"a\":1}", "string", "fallback");
        row("true", "bool", "true");
        row("1", "bool", "fallback");
        row("\"true\"", "bool", "fallback");
        row("7", "int", "7");
        row("-2147483648", "int", "-2147483648");
        // One above the largest int; it must be refused rather than wrap to a negative number. The
        // next row is 2^32, which would become 0 if cut to 32 bits.
        row("2147483648", "int", "fallback");
        row("4294967296", "int", "fallback");
        // A number written with a fraction part is accepted as an integer if that part is zero, so
        // 2.0 reads as 2 while 2.5 is refused.
        row("2.0", "int", "2");
        row("2.5", "int", "fallback");
        row("\"7\"", "int", "fallback");
        row("true", "int", "fallback");
        row("{}", "int", "fallback");
        row("[7]", "int", "fallback");
        // The bounds are inclusive: 5 passes in the next row, while 7 and -1 are refused rather
        // than clamped to the nearest bound.
        row("7", "int 0..5", "fallback");
        row("5", "int 0..5", "5");
        row("-1", "int 0..5", "fallback");
        row("9223372036854775807", "int64", "9223372036854775807");
        // One above the largest signed 64-bit value.
        row("9223372036854775808", "int64", "fallback");
        row("1e300", "int64", "fallback");
        row("4294967295", "uint", "4294967295");
        row("4294967296", "uint", "fallback");
        row("-1", "uint", "fallback");
        row("false", "uint", "fallback");
        row("18446744073709551615", "uint64", "18446744073709551615");
        row("-1", "uint64", "fallback");
        row("\"x\"", "uint64", "fallback");
        row("1.5", "double", "1.5");
        row("true", "double", "fallback");
        row("\"1.5\"", "double", "fallback");
    }
    void typedReads()
    {
        QFETCH(QString, value);
        QFETCH(QString, read);
        QFETCH(QString, expected);
        const Json::Value o = Read("{\"v\":" + value.toStdString() + "}");
        // Catches a mistyped value in the table: the text would not parse and Read would give
        // null, which would otherwise look like a legitimate fallback.
        QVERIFY(o.isObject());
        // Stays empty if read matches none of the branches below, so a misspelt accessor name
        // fails the comparison for any row that expects a non-empty result.
        std::string got;
        const std::string r = read.toStdString();
        if (r == "string") {
            got = tj::StringOr(o, "v", "fallback");
        } else if (r == "bool") {
            bool b = false;
            got = tj::ReadBool(tj::Member(o, "v"), &b) ? (b ? "true" : "false") : "fallback";
        } else if (r == "int") {
            int i = 0;
            got = tj::ReadInt(tj::Member(o, "v"), &i) ? std::to_string(i) : "fallback";
            // IntOr must agree with ReadInt on every int row. Its default of -99 appears in none
            // of those rows, so it cannot be mistaken for a value that was read.
            QCOMPARE(QString::fromStdString(std::to_string(tj::IntOr(o, "v", -99))),
                     got == "fallback" ? QString("-99") : QString::fromStdString(got));
        } else if (r == "int 0..5") {
            int i = 0;
            got = tj::ReadInt(tj::Member(o, "v"), &i, 0, 5) ? std::to_string(i) : "fallback";
        } else if (r == "int64") {
            std::int64_t i = 0;
            got = tj::ReadInt64(tj::Member(o, "v"), &i) ? std::to_string(i) : "fallback";
        } else if (r == "uint") {
            std::uint32_t i = 0;
            got = tj::ReadUInt(tj::Member(o, "v"), &i) ? std::to_string(i) : "fallback";
        } else if (r == "uint64") {
            std::uint64_t i = 0;
            got = tj::ReadUInt64(tj::Member(o, "v"), &i) ? std::to_string(i) : "fallback";
        } else if (r == "double") {
            double d = 0;
            // Formats 1.5 as "1.5", where std::to_string would give "1.500000" and not match the
            // table.
            got = tj::ReadDouble(tj::Member(o, "v"), &d) ? QByteArray::number(d).toStdString() : "fallback";
        }
        QCOMPARE(QString::fromStdString(got), expected);
    }

    // Member, element and path reads through values of every other kind give null.
    void navigationThroughWrongKinds()
    {
        for (const char* text : {"[1,2]", "\"s\"", "5", "true", "null"}) {
            const Json::Value v = Read(text);
            QVERIFY(tj::Member(v, "a").isNull());
            QVERIFY(tj::Path(v, {"a", "b"}).isNull());
            QCOMPARE(tj::StringOr(v, "a", "d"), std::string("d"));
            QCOMPARE(tj::IntOr(v, "a", 3), 3);
            QVERIFY(!tj::TextIs(v, "a", "x"));
        }
        const Json::Value o = Read(R"({"a":{"b":"x"},"l":[10,"t"]})");
        QCOMPARE(tj::StringOr(tj::Path(o, {"a"}), "b"), std::string("x"));
        QVERIFY(tj::TextIs(tj::Member(o, "a"), "b", "x"));
        // The first two steps reach the text "x"; the third tries to go into a text and gets null
        // instead of an exception.
        QVERIFY(tj::Path(o, {"a", "b", "c"}).isNull());
        QVERIFY(tj::Member(o, nullptr).isNull());
        // An object has no elements by position, even though this one has members.
        QVERIFY(tj::Element(o, 0).isNull());
        const Json::Value& l = tj::Member(o, "l");
        QCOMPARE(tj::Element(l, 0).asInt(), 10);
        // The array holds two elements, so index 2 is just past the end. A negative index is
        // treated as missing in the same way.
        QVERIFY(tj::Element(l, 2).isNull());
        QVERIFY(tj::Element(l, -1).isNull());
        // An array element cannot be reached by using its index as a member name.
        QVERIFY(tj::Member(l, "0").isNull());
        // These members exist but are an array and an object, so the defaults returned here come
        // from the wrong kind, not from a missing name.
        QCOMPARE(tj::UIntOr(o, "l", 4u), 4u);
        QCOMPARE(tj::UInt64Or(o, "a", 4u), std::uint64_t(4));
        QCOMPARE(tj::Int64Or(o, "a", -4), std::int64_t(-4));
        QCOMPARE(tj::BoolOr(o, "a", true), true);
    }

    // The members of a set request: a missing member is fine and leaves the value alone; a
    // present one (null included) must be of the type and in the range, else the set is
    // refused and the value is kept.
    void setRequestMembers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("has");
        QTest::addColumn<bool>("stringOk");
        QTest::addColumn<bool>("boolOk");
        QTest::addColumn<bool>("intOk"); // within [0, 10]
        QTest::newRow("missing") << R"({"b":1})" << false << true << true << true;
        QTest::newRow("null") << R"({"k":null})" << true << false << false << false;
        QTest::newRow("text") << R"({"k":"5"})" << true << true << false << false;
        QTest::newRow("bool") << R"({"k":true})" << true << false << true << false;
        QTest::newRow("int in range") << R"({"k":5})" << true << false << false << true;
        QTest::newRow("int out of range") << R"({"k":11})" << true << false << false << false;
        QTest::newRow("fraction") << R"({"k":5.5})" << true << false << false << false;
        // The root has no members of its own, so k counts as missing even though the object inside
        // the array has it, and the three reads succeed without touching their outputs.
        QTest::newRow("array, not an object") << R"([{"k":5}])" << false << true << true << true;
    }
    void setRequestMembers()
    {
        QFETCH(QString, text);
        QFETCH(bool, has);
        QFETCH(bool, stringOk);
        QFETCH(bool, boolOk);
        QFETCH(bool, intOk);
        const Json::Value v = Read(text.toStdString());
        QCOMPARE(tj::Has(v, "k"), has);
        QVERIFY(!tj::Has(v, nullptr));
        // None of the three starting values equals what a row can store ("5", true or 5), so an
        // unwanted write would show.
        std::string str = "kept";
        bool flag = false;
        int number = -1;
        QCOMPARE(tj::OptString(v, "k", &str), stringOk);
        QCOMPARE(tj::OptBool(v, "k", &flag), boolOk);
        QCOMPARE(tj::OptInt(v, "k", &number, 0, 10), intOk);
        // Success alone does not mean that a value was stored: in the "missing" row the read
        // succeeds and "kept" remains. For the integer, 11 lies outside 0 to 10, so the read fails
        // and number stays -1, while 5 is stored.
        QCOMPARE(str, has && stringOk ? std::string("5") : std::string("kept"));
        QCOMPARE(flag, has && boolOk);
        QCOMPARE(number, has && intOk ? 5 : -1);
    }
};

QTEST_GUILESS_MAIN(TestSafeJson)
#include "tst_safejson.moc"
