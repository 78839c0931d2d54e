// The strict IPv4 reader and the one order of IP texts: of published device lists and of
// the tables' IP columns.

#include "device/deviceinfo.h"
#include "device/ipv4.h"
#include "search/deviceorder.h"
#include "table/tableviewsortproxy.h"
#include "testenv.h"

#include <QStandardItemModel>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A mixed set: addresses (one twice), near-addresses, an empty text and words.
const QStringList kMixedTexts = {
    "192.168.1.10", "", "192.168.1.9", "unknown", "10.0.0.1", "255.255.255.255", "01.2.3.4",
    "0.0.0.0", "1.2.3", "192.168.1.9", "1.2.3.4.", " 1.2.3.4", "abc", "", "128.0.0.0", "unknown",
    "1.2.3.4 ", "10.0.0.1x",
};

// Irreflexive, asymmetric, transitive, and with transitive incomparability: what a sort needs.
template <typename T>
void CheckStrictWeakOrdering(const std::vector<T>& items, const std::function<bool(const T&, const T&)>& less)
{
    // Tries every pair and every triple, so the work grows with the cube of the list: the 18 mixed
    // texts make 5832 triples. Keep the lists short.
    const std::size_t n = items.size();
    for (std::size_t i = 0; i < n; ++i) {
        QVERIFY2(!less(items[i], items[i]), qPrintable(QString("irreflexive at %1").arg(i)));
        for (std::size_t j = 0; j < n; ++j) {
            const bool ij = less(items[i], items[j]);
            const bool ji = less(items[j], items[i]);
            QVERIFY2(!(ij && ji), qPrintable(QString("asymmetric at %1, %2").arg(i).arg(j)));
            for (std::size_t k = 0; k < n; ++k) {
                const bool jk = less(items[j], items[k]);
                const bool kj = less(items[k], items[j]);
                if (ij && jk)
                    QVERIFY2(less(items[i], items[k]), qPrintable(QString("transitive %1 %2 %3").arg(i).arg(j).arg(k)));
                // Two items are equivalent when neither comes before the other; they need not be
                // equal.
                const bool iEqj = !ij && !ji;
                const bool jEqk = !jk && !kj;
                // Equivalence has to carry over too. If a ties with b and b with c, but a comes
                // before c, a sort's result would depend on the order of its input.
                if (iEqj && jEqk)
                    QVERIFY2(!less(items[i], items[k]) && !less(items[k], items[i]),
                             qPrintable(QString("equivalence %1 %2 %3").arg(i).arg(j).arg(k)));
            }
        }
    }
}

} // namespace

// Goes from the parts to the whole: first the reader of a single address, then the comparison of
// two texts, then the laws a sort relies on, and last the sorted device list and the sorted table
// column.
class TestDeviceOrder : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    // Owns the devices behind the raw pointers that Device hands out. They stay valid while the
    // vector grows, since only the unique_ptrs move, and end with cleanup after each test function
    // or data row.
    std::vector<std::unique_ptr<DeviceInfo>> devices_;

    // A device whose search record carries the IP text; its MAC text tags it.
    DeviceInfo* Device(const QByteArray& ip, const QByteArray& tag = QByteArray())
    {
        devices_.push_back(std::make_unique<DeviceInfo>());
        DeviceInfo* d = devices_.back().get();
        std::strncpy(d->searchInfo.ip, ip.constData(), sizeof d->searchInfo.ip - 1);
        std::strncpy(d->searchInfo.mac, tag.constData(), sizeof d->searchInfo.mac - 1);
        return d;
    }

private slots:
    void initTestCase() { QVERIFY(sandbox_.isValid()); }
    void cleanup() { devices_.clear(); }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("octets"); // empty: invalid
        // Adds a row named after its text, with the expected octets as raw bytes. An empty array
        // marks a text that must be refused.
        const auto valid = [](const char* t, std::initializer_list<int> o) {
            QByteArray bytes;
            for (int v : o)
                bytes.append(char(v));
            QTest::newRow(t) << QByteArray(t) << bytes;
        };
        valid("192.168.1.10", {192, 168, 1, 10});
        // Four zero bytes are not an empty array, so this row still counts as a valid address.
        valid("0.0.0.0", {0, 0, 0, 0});
        valid("255.255.255.255", {255, 255, 255, 255});
        valid("10.0.20.0", {10, 0, 20, 0});
        // Near misses: octets above 255, too few or too many parts, leading zeros, spaces, signs
        // and other separators. The reader must refuse them all and not repair any.
        for (const char* bad : {"", "256.1.1.1", "1.2.3.256", "1.2.3.2555", "1.2.3", "1.2.3.4.5", "1..2.3",
                                ".1.2.3", "1.2.3.4.", "01.2.3.4", "1.2.3.00", " 1.2.3.4", "1.2.3.4 ", "+1.2.3.4",
                                "-1.2.3.4", "1.2.3.4\t", "a.b.c.d", "1.2.3.x", "....", "1,2,3,4"})
            QTest::newRow(*bad ? bad : "(empty)") << QByteArray(bad) << QByteArray();
    }
    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, octets);
        // Recognisable filler, as in number below: when a text is refused, both outputs must still
        // hold what they held before the call.
        std::uint8_t out[4] = {0xAA, 0xBB, 0xCC, 0xDD};
        const int result = ParseIpv4Address(text.constData(), out);
        quint32 number = 0x12345678;
        const bool numberOk = Ipv4TextToNumber(QString::fromLatin1(text), &number);
        if (octets.isEmpty()) {
            QCOMPARE(result, 0);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), 4), QByteArray("\xAA\xBB\xCC\xDD"));
            QVERIFY(!numberOk);
            QCOMPARE(number, quint32(0x12345678));
        } else {
            QCOMPARE(result, 1);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), 4), octets);
            QVERIFY(numberOk);
            QCOMPARE(number, quint32(quint8(octets[0])) << 24 | quint32(quint8(octets[1])) << 16
                                 | quint32(quint8(octets[2])) << 8 | quint8(octets[3]));
        }
    }

    // Texts that are never addresses whatever Latin-1 makes of them.
    void numberRejectsWideTexts()
    {
        quint32 number = 7;
        QVERIFY(!Ipv4TextToNumber(QString::fromUtf8("\xef\xbc\x91.2.3.4"), &number)); // full-width 1
        // The low byte of U+0100 is zero. A conversion that kept only low bytes would end the text
        // there and see a good 1.2.3.4.
        QVERIFY(!Ipv4TextToNumber(QStringLiteral("1.2.3.4") + QChar(0x0100), &number));
        // A reader that stops at the first null character would accept the part before it, so the
        // whole length has to count.
        QVERIFY(!Ipv4TextToNumber(QString("1.2.3.4") + QChar(0) + "5", &number));
        QVERIFY(!Ipv4TextToNumber(QString(300, '1'), &number));
        // None of the four refusals may have written to the number.
        QCOMPARE(number, quint32(7));
    }

    // Two flags are needed because a pair can also tie: when both are false, neither text comes
    // before the other.
    void pairs_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("aFirst");
        QTest::addColumn<bool>("bFirst");
        QTest::newRow("numeric, not text order") << "192.168.1.10" << "192.168.1.9" << false << true;
        QTest::newRow("shorter first octet") << "9.0.0.1" << "10.0.0.1" << true << false;
        QTest::newRow("unsigned from 128.0.0.0") << "255.255.255.255" << "128.0.0.0" << false << true;
        QTest::newRow("equal addresses") << "10.0.0.1" << "10.0.0.1" << false << false;
        QTest::newRow("address before empty") << "255.255.255.255" << "" << true << false;
        QTest::newRow("address before word") << "255.255.255.255" << "abc" << true << false;
        QTest::newRow("address before leading zero") << "9.9.9.9" << "01.2.3.4" << true << false;
        // This address has the number 0, which must not be taken for a failed conversion.
        QTest::newRow("0.0.0.0 before empty") << "0.0.0.0" << "" << true << false;
        QTest::newRow("empty before word") << "" << "abc" << true << false;
        QTest::newRow("invalid by text") << "1.2.3" << "abc" << true << false;
        QTest::newRow("equal empties") << "" << "" << false << false;
        QTest::newRow("equal words") << "unknown" << "unknown" << false << false;
    }
    void pairs()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, aFirst);
        QFETCH(bool, bFirst);
        QCOMPARE(CompareIpText(a, b), aFirst);
        QCOMPARE(CompareIpText(b, a), bFirst);
        DeviceInfo* da = Device(a.toLatin1());
        DeviceInfo* db = Device(b.toLatin1());
        // Comparing devices must give the same answer as comparing their IP texts, in both
        // directions.
        QCOMPARE(CompareDeviceByIp(da, db), aFirst);
        QCOMPARE(CompareDeviceByIp(db, da), bFirst);
    }

    void strictWeakOrdering()
    {
        std::vector<QString> texts(kMixedTexts.begin(), kMixedTexts.end());
        CheckStrictWeakOrdering<QString>(texts, CompareIpText);
        // A failed QVERIFY2 inside the helper returns only from the helper, so this test has to
        // stop by itself.
        if (QTest::currentTestFailed())
            return;
        std::vector<const DeviceInfo*> devices;
        for (const QString& t : kMixedTexts)
            devices.push_back(Device(t.toLatin1()));
        // A null pointer takes part as well: the comparison must accept it and give it one
        // consistent place among the devices.
        devices.push_back(nullptr);
        CheckStrictWeakOrdering<const DeviceInfo*>(devices, CompareDeviceByIp);
    }

    // Addresses by value, then the rest by text; devices with equal texts keep the order
    // they were found in.
    void stableSortOfDevices()
    {
        std::vector<DeviceInfo*> list = {
            Device("10.0.0.20", "a"), Device("", "b"),        Device("10.0.0.3", "c"),  Device("unknown", "d"),
            Device("10.0.0.3", "e"),  Device("1.2.3", "f"),   Device("", "g"),          Device("192.168.1.10", "h"),
            Device("10.0.0.3", "i"),  Device("192.168.1.9", "j"), Device("unknown", "k"), Device("0.0.0.0", "l"),
        };
        // It has to be stable_sort, because std::sort may reorder devices with equal texts, and
        // the expected tags depend on that order.
        std::stable_sort(list.begin(), list.end(), CompareDeviceByIp);
        QByteArray tags;
        for (const DeviceInfo* d : list)
            tags += d->searchInfo.mac;
        QCOMPARE(tags, QByteArray("lceiajhbgfdk"));
    }

    // The table's sort proxy orders a mixed IP column as the device lists are ordered.
    void sortProxyUsesTheSameOrder()
    {
        QStringList column = kMixedTexts;
        column << "N/A" << "Unknown" << "-" << "010.000.000.001" << "10.0.0.2" << "apfel"
               << QString::fromUtf8("\xc3\x84pfel") << "zeta";
        QStandardItemModel source(column.size(), 1);
        // The model takes ownership of each item, so nothing has to be deleted here.
        for (int row = 0; row < column.size(); ++row)
            source.setItem(row, 0, new QStandardItem(column[row]));
        std::vector<QString> expected(column.begin(), column.end());
        // The expected column comes from CompareIpText itself, so the test asks only whether the
        // proxy agrees with it; pairs checks the order as such.
        std::stable_sort(expected.begin(), expected.end(), CompareIpText);

        TableViewSortProxy proxy;
        proxy.setSourceModel(&source);
        proxy.sort(0, Qt::AscendingOrder);
        QStringList sorted;
        // Rows are read through the proxy's own indexes, because sorting a proxy leaves the rows
        // of the source model where they were.
        for (int row = 0; row < proxy.rowCount(); ++row)
            sorted << proxy.index(row, 0).data().toString();
        QCOMPARE(sorted, QStringList(expected.begin(), expected.end()));
    }
};

QTEST_MAIN(TestDeviceOrder)
#include "tst_deviceorder.moc"
