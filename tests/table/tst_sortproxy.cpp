/*
 * Tests the order TableViewSortProxy gives to mixed cell values, and how it holds up under edits
 * and filters. Most tests build a small source model, put the proxy on top and read a column back
 * through the proxy, so the list they compare is the view order. The source's second column
 * carries each row's starting position, which tells apart rows whose sort values are equal. The
 * address test skips the models and asks KeyOf directly how a text is classed.
 */
#include "table/tableviewsortproxy.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QtTest>

Q_DECLARE_METATYPE(QVariantList)

namespace {

// A one-column source whose cells hold the given values as their display role; the
// second column keeps each row's starting position.
std::unique_ptr<QStandardItemModel> Source(const QVariantList& values)
{
    auto model = std::make_unique<QStandardItemModel>(values.size(), 2);
    for (int row = 0; row < values.size(); ++row) {
        auto* item = new QStandardItem;
        // The value goes in as a QVariant, so an integer stays an integer; turned into text it
        // would sort with the texts.
        item->setData(values[row], Qt::DisplayRole);
        model->setItem(row, 0, item);
        // Stored as text, which is why the expected starting positions are strings such as "3".
        model->setItem(row, 1, new QStandardItem(QString::number(row)));
    }
    return model;
}

QVariantList Column(const QAbstractItemModel& m, int column = 0)
{
    QVariantList out;
    for (int row = 0; row < m.rowCount(); ++row)
        out << m.data(m.index(row, column));
    return out;
}

// Takes its argument by value, so the caller's list keeps its order.
QVariantList Reversed(QVariantList v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

} // namespace

class TestSortProxy : public QObject {
    Q_OBJECT

private slots:
    // A column sorted ascending from its given order and from the reverse of it: both give
    // the expected order.
    void order_data()
    {
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QVariantList>("expected");
        QTest::newRow("addresses by value")
            << QVariantList{"192.168.1.10", "200.1.1.1", "9.0.0.1", "192.168.1.9", "10.0.0.1"}
            << QVariantList{"9.0.0.1", "10.0.0.1", "192.168.1.9", "192.168.1.10", "200.1.1.1"};
        QTest::newRow("addresses from 128.0.0.0 up are unsigned")
            << QVariantList{"255.255.255.255", "128.0.0.0", "127.255.255.255", "0.0.0.0"}
            << QVariantList{"0.0.0.0", "127.255.255.255", "128.0.0.0", "255.255.255.255"};
        // As texts, 443 would come before 80.
        QTest::newRow("ports as integers")
            << QVariantList{9000, 80, 443, 8000}
            << QVariantList{80, 443, 8000, 9000};
        QTest::newRow("integers before N/A texts")
            << QVariantList{"N/A", 9000, 80, "N/A"}
            << QVariantList{80, 9000, "N/A", "N/A"};
        QTest::newRow("addresses before other texts")
            << QVariantList{"", "10.0.0.2", "unknown", "10.0.0.1"}
            << QVariantList{"10.0.0.1", "10.0.0.2", "", "unknown"};
        QTest::newRow("leading zeros are texts, by locale")
            << QVariantList{"255.255.255.000", "010.000.000.001", "9.0.0.1"}
            << QVariantList{"9.0.0.1", "010.000.000.001", "255.255.255.000"};
        QTest::newRow("names by locale")
            << QVariantList{"beta", "Alpha", "gamma"}
            << QVariantList{"Alpha", "beta", "gamma"};
        QTest::newRow("long text among addresses")
            << QVariantList{QString(300, 'x'), "1.1.1.1"}
            << QVariantList{"1.1.1.1", QString(300, 'x')};
    }
    void order()
    {
        QFETCH(QVariantList, values);
        QFETCH(QVariantList, expected);
        // Starting from both orders keeps a proxy that merely leaves the rows alone from passing.
        for (const QVariantList& start : {values, Reversed(values)}) {
            auto source = Source(start);
            // Declared after the source, so the proxy is destroyed before the model it reads.
            TableViewSortProxy proxy;
            proxy.setSourceModel(source.get());
            proxy.setDynamicSortFilter(true);
            proxy.sort(0, Qt::AscendingOrder);
            QCOMPARE(Column(proxy), expected);
            proxy.sort(0, Qt::DescendingOrder);
            // Equal values, such as the two N/A cells, look the same here, so the plain reverse is
            // a valid expectation; their relative order is the subject of equalKeysKeepOrder.
            QCOMPARE(Column(proxy), Reversed(expected));
        }
    }

    // Which texts count as addresses: strict dotted quads only.
    void addressTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("address"); // -1: not an address
        // The first number is the highest byte: 192, 168, 1, 10 are C0, A8, 01, 0A.
        QTest::newRow("plain") << "192.168.1.10" << qint64(0xC0A8010A);
        QTest::newRow("zeros") << "0.0.0.0" << qint64(0);
        // In 64 bits this is 4294967295, not -1, so it cannot be mistaken for the marker of a text
        // that is no address.
        QTest::newRow("top") << "255.255.255.255" << qint64(0xFFFFFFFF);
        // Each differs from a strict quad in some detail: a missing or extra part, a number above
        // 255, a sign, white space, a leading zero or a character that is not a plain digit.
        for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1..2.3", "1.2.3.256", "+1.2.3.4", " 1.2.3.4",
                                "1.2.3.4 ", ".1.2.3", "1.2.3.", "01.2.3.4", "1.2.3.00", "1.2.3.0004", "a.b.c.d",
                                "1.2.3.4\n", "ï¼.2.3.4"})
            QTest::newRow(bad) << QString::fromUtf8(bad) << qint64(-1);
    }
    void addressTexts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, address);
        const TableViewSortProxy::SortKey key = TableViewSortProxy::KeyOf(text);
        if (address < 0) {
            QCOMPARE(int(key.cls), int(TableViewSortProxy::SortKey::Text));
        } else {
            QCOMPARE(int(key.cls), int(TableViewSortProxy::SortKey::Address));
            QCOMPARE(key.number, address);
        }
    }

    // Equal keys keep their source order: booleans (which order nothing) and equal texts.
    void equalKeysKeepOrder_data()
    {
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QVariantList>("expectedStarts");
        QTest::newRow("booleans") << QVariantList{true, false, true, false} << QVariantList{"0", "1", "2", "3"};
        // The two "a" cells start in rows 1 and 3 and the two "b" cells in rows 0 and 2; each pair
        // keeps that order after the sort.
        QTest::newRow("equal names") << QVariantList{"b", "a", "b", "a"} << QVariantList{"1", "3", "0", "2"};
        QTest::newRow("missing values last")
            << QVariantList{QVariant(), 5, QVariant(), 1} << QVariantList{"3", "1", "0", "2"};
    }
    void equalKeysKeepOrder()
    {
        QFETCH(QVariantList, values);
        QFETCH(QVariantList, expectedStarts);
        auto source = Source(values);
        TableViewSortProxy proxy;
        proxy.setSourceModel(source.get());
        proxy.sort(0);
        // Reads the starting positions, as the sorted column itself cannot show which of two equal
        // cells came first.
        QCOMPARE(Column(proxy, 1), expectedStarts);
    }

    // A row whose cell changes after the sort moves to its place (dynamic sorting reads
    // the cells afresh), and a filter keeps the order of what it shows.
    void dynamicResortAndFilter()
    {
        auto source = Source({"10.0.0.3", "10.0.0.1", "10.0.0.20", "10.0.0.2"});
        TableViewSortProxy proxy;
        // Attached before the source is set, so the tester also checks the signals of that change
        // and of every later sort, edit and filter.
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(source.get());
        proxy.setDynamicSortFilter(true);
        proxy.sort(0);
        QCOMPARE(Column(proxy), (QVariantList{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.20"}));

        source->item(1, 0)->setData("10.0.0.100", Qt::DisplayRole);
        QCOMPARE(Column(proxy), (QVariantList{"10.0.0.2", "10.0.0.3", "10.0.0.20", "10.0.0.100"}));

        proxy.setFilterKeyColumn(0);
        proxy.setFilterRegExp(QRegExp("0\\.[23]", Qt::CaseInsensitive));
        QCOMPARE(Column(proxy), (QVariantList{"10.0.0.2", "10.0.0.3", "10.0.0.20"}));
        // The new row passes the filter and must appear in its sorted place. The model takes
        // ownership of both items.
        source->appendRow({new QStandardItem("10.0.0.21"), new QStandardItem("4")});
        QCOMPARE(Column(proxy), (QVariantList{"10.0.0.2", "10.0.0.3", "10.0.0.20", "10.0.0.21"}));
        proxy.setFilterRegExp(QRegExp());
        QCOMPARE(proxy.rowCount(), 5);
    }
};

QTEST_MAIN(TestSortProxy)
#include "tst_sortproxy.moc"
