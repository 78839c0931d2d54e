// The identity record, byte for byte, and the checks of the two texts beside it.

#include "device/identityblock.h"

#include <QtTest>

#include <functional>

namespace {

// The record written out by hand: size 1032 at 0, the mask at 4, then what each case adds.
QByteArray Expected(quint32 mask, const std::function<void(QByteArray&)>& fill)
{
    // Each byte a case does not write must come out as NUL, so the gaps, the ends of short fields
    // and the tail behind the last field are compared too.
    QByteArray b(1032, '\0');
    b[0] = char(0x08);
    b[1] = char(0x04); // 1032 = 0x0408, little-endian
    // Writes the lowest byte of the mask alone; bytes 5 to 7 stay NUL. That is enough up to 0xff,
    // and the largest mask in the table is 0xF9.
    b[4] = char(mask & 0xff);
    fill(b);
    return b;
}

// Takes out as many bytes as it puts in, so the record keeps its 1032 bytes; a text reaching past
// the end would lengthen it.
void Put(QByteArray& b, int offset, const QByteArray& bytes) { b.replace(offset, bytes.size(), bytes); }

} // namespace

// addColumn and QFETCH handle values by metatype, so both function types are declared at global
// scope, ahead of their first use.
Q_DECLARE_METATYPE(std::function<void(IdentityBlock&)>)
Q_DECLARE_METATYPE(std::function<void(QByteArray&)>)

class TestIdentityBlock : public QObject {
    Q_OBJECT
private slots:
    // In each row build drives the setters and fill writes the same outcome by hand at literal
    // offsets, so the expected bytes owe nothing to the class under test.
    void bytes_data()
    {
        using Build = std::function<void(IdentityBlock&)>;
        using Fill = std::function<void(QByteArray&)>;
        QTest::addColumn<Build>("build");
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<Fill>("fill");

        // Captured by value below, since the lambdas run in bytes(), after this function has
        // returned.
        const QString ae = QString::fromUtf8("\xc3\xa4"); // two UTF-8 bytes
        QTest::newRow("nothing") << Build([](IdentityBlock&) {}) << 0u << Fill([](QByteArray&) {});
        QTest::newRow("device name only")
            << Build([](IdentityBlock& b) { b.SetDeviceName("Gate"); }) << 0x20u
            << Fill([](QByteArray& b) { Put(b, 168, "Gate"); });
        // The mask is 0x01 main board + 0x08 product type + 0x10 device type + 0x20 device name +
        // 0x40 custom type + 0x80 function code = 0xF9.
        QTest::newRow("every field") << Build([](IdentityBlock& b) {
            b.SetMainBoardName("ZQ-DM-7070A");
            b.SetProductType("P1");
            b.SetDeviceType("T2");
            b.SetDeviceName("N3");
            b.SetCustomType("C4");
            b.SetFunctionCode(0x0102030405060708);
        }) << 0xF9u << Fill([](QByteArray& b) {
            Put(b, 16, "ZQ-DM-7070A");
            Put(b, 72, "P1");
            Put(b, 136, "T2");
            Put(b, 168, "N3");
            Put(b, 200, "C4");
            Put(b, 232, QByteArray::fromHex("0807060504030201"));
        });
        // In two's complement -2 is fe followed by seven ff, lowest byte first: the sign has to
        // fill all eight bytes from 232 to 239.
        QTest::newRow("negative function code")
            << Build([](IdentityBlock& b) { b.SetFunctionCode(-2); }) << 0x80u
            << Fill([](QByteArray& b) { Put(b, 232, QByteArray(1, char(0xfe)) + QByteArray(7, char(0xff))); });
        // The mask bit alone tells a code set to 0 from one that was not set; the eight code bytes
        // are NUL either way.
        QTest::newRow("zero function code still sets its bit")
            << Build([](IdentityBlock& b) { b.SetFunctionCode(0); }) << 0x80u << Fill([](QByteArray&) {});
        // 40 bytes of name: the first 31 go in, the 32nd byte stays the NUL.
        QTest::newRow("device name cut at 31 bytes")
            << Build([](IdentityBlock& b) { b.SetDeviceName(QString(40, 'n')); }) << 0x20u
            << Fill([](QByteArray& b) { Put(b, 168, QByteArray(31, 'n')); });
        // The field runs from 136 to 167. Written whole, 33 letters would end on byte 168, the
        // first of the device name.
        QTest::newRow("device type cut at 31 bytes")
            << Build([](IdentityBlock& b) { b.SetDeviceType(QString(33, 't')); }) << 0x10u
            << Fill([](QByteArray& b) { Put(b, 136, QByteArray(31, 't')); });
        // 30 ASCII bytes and a two-byte letter would end at byte 32: the letter is left out
        // whole rather than split.
        QTest::newRow("cut keeps characters whole")
            << Build([ae](IdentityBlock& b) { b.SetDeviceName(QString(30, 'x') + ae + "y"); }) << 0x20u
            << Fill([](QByteArray& b) { Put(b, 168, QByteArray(30, 'x')); });
        QTest::newRow("multi-byte text that fits")
            << Build([ae](IdentityBlock& b) { b.SetCustomType(ae + ae); }) << 0x40u
            << Fill([](QByteArray& b) { Put(b, 200, QByteArray("\xc3\xa4\xc3\xa4")); });
        QTest::newRow("long main board name stays in its 56 bytes")
            << Build([](IdentityBlock& b) { b.SetMainBoardName(QString(80, 'm')); }) << 0x01u
            << Fill([](QByteArray& b) { Put(b, 16, QByteArray(55, 'm')); });
        QTest::newRow("long product type stays in its 64 bytes")
            << Build([](IdentityBlock& b) { b.SetProductType(QString(70, 'p')); }) << 0x08u
            << Fill([](QByteArray& b) { Put(b, 72, QByteArray(63, 'p')); });
        QTest::newRow("long custom type stays in its 32 bytes")
            << Build([](IdentityBlock& b) { b.SetCustomType(QString(40, 'c')); }) << 0x40u
            << Fill([](QByteArray& b) { Put(b, 200, QByteArray(31, 'c')); });
        // A second, shorter text leaves nothing of the first behind.
        QTest::newRow("rewrite clears the field")
            << Build([](IdentityBlock& b) {
                   // The first text covers bytes 72 to 82. After the second, 72 holds the S and 73
                   // to 82 must be NUL again, while the mask bit stays set.
                   b.SetProductType("LONGER-TEXT");
                   b.SetProductType("S");
               })
            << 0x08u << Fill([](QByteArray& b) { Put(b, 72, "S"); });
    }

    void bytes()
    {
        QFETCH(std::function<void(IdentityBlock&)>, build);
        QFETCH(quint32, mask);
        QFETCH(std::function<void(QByteArray&)>, fill);
        IdentityBlock block;
        build(block);
        QCOMPARE(block.Mask(), mask);
        const QByteArray expected = Expected(mask, fill);
        QCOMPARE(block.Bytes().size(), 1032);
        QCOMPARE(block.Bytes().toHex(), expected.toHex());
    }

    void keyId_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint32>("value");
        QTest::newRow("lower prefix") << "0x1f" << true << 0x1fu;
        QTest::newRow("upper prefix, mixed digits") << "0X1aB" << true << 0x1abu;
        QTest::newRow("prefix alone") << "0x" << true << 0u;
        QTest::newRow("eight digits") << "0xFFFFFFFF" << true << 0xffffffffu;
        // Eight digits fill 32 bits; a ninth is refused instead of pushing the top digit out.
        QTest::newRow("nine digits") << "0x123456789" << false << 0u;
        QTest::newRow("not hex") << "0x1g" << false << 0u;
        QTest::newRow("no prefix") << "1f" << false << 0u;
        QTest::newRow("blank inside") << "0x1 f" << false << 0u;
        QTest::newRow("sign") << "0x-1" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
        // Unicode classes this character as a digit, so a test such as QChar::isDigit would let it
        // in; the parser has to accept ASCII digits alone.
        QTest::newRow("full-width digit") << QString::fromUtf8("0x\xef\xbc\x91") << false << 0u;
    }

    void keyId()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(quint32, value);
        // A preset that no row expects as a value: a refused text must leave it standing, while
        // the bare prefix must overwrite it with 0.
        quint32 got = 12345;
        QCOMPARE(ParseKeyId(text, &got), valid);
        QCOMPARE(got, valid ? value : 12345u);
    }

    void boardId_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("one") << "B" << true;
        QTest::newRow("sixteen") << QString(16, 'b') << true;
        QTest::newRow("seventeen") << QString(17, 'b') << false;
        // Eight two-byte letters fill the 16 bytes; nine do not fit.
        QTest::newRow("eight wide letters") << QString::fromUtf8("\xc3\xa4").repeated(8) << true;
        // Nine characters but 18 bytes in UTF-8; a limit counted in characters would let this
        // through.
        QTest::newRow("nine wide letters") << QString::fromUtf8("\xc3\xa4").repeated(9) << false;
    }

    void boardId()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsValidBoardId(text), valid);
    }
};

QTEST_GUILESS_MAIN(TestIdentityBlock)
#include "tst_identityblock.moc"
