/*
 * Checks the column layout of every table kind against a tab-separated fixture, and two lookups
 * that build on the layouts. The fixture is parsed once into defaults per kind and exceptions per
 * kind and company, and the layout test asks for an exception first and the default second. The
 * status test compares the selector found through the page registry with a fixed list. The filter
 * test feeds a layout from HeaderTextIds into FilterColumnFor and expects either the column's
 * position or the fallback.
 */
#include "device/events.h"
#include "table/columnsets.h"
#include "table/tablekind.h"
#include "tabledevices.h"
#include "testenv.h"

#include <QMap>
#include <QtTest>

namespace {

struct Fixture {
    QMap<int, std::vector<int>> defaults;               // kind -> ids
    QMap<QPair<int, int>, std::vector<int>> companyRows; // (kind, company) -> ids
};

// Parses the file on the first call and returns the same object afterwards. A line has three
// tab-separated fields: the kind, the companies (or * for the default) and the column ids
// separated by spaces.
const Fixture& LoadFixture()
{
    static const Fixture fixture = [] {
        Fixture f;
        for (const QByteArray& line : testenv::ReadFile(testenv::TestDataDir() + "/table_columns.tsv").split('\n')) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QList<QByteArray> fields = line.split('\t');
            // A malformed line ends the whole run, since skipping it would leave a layout
            // unchecked.
            if (fields.size() != 3)
                qFatal("bad fixture line: %s", line.constData());
            std::vector<int> ids;
            for (const QByteArray& id : fields[2].split(' '))
                ids.push_back(id.toInt());
            const int kind = fields[0].toInt();
            if (fields[1] == "*") {
                f.defaults[kind] = ids;
                continue;
            }
            // Companies are a comma list of ids and ranges: "34,40-42" stores the same ids under
            // 34, 40, 41 and 42. As the dash marks a range, a negative id cannot be written.
            for (const QByteArray& part : fields[1].split(',')) {
                const QList<QByteArray> range = part.split('-');
                const int from = range[0].toInt();
                const int to = range.size() > 1 ? range[1].toInt() : from;
                for (int c = from; c <= to; ++c)
                    f.companyRows[{kind, c}] = ids;
            }
        }
        return f;
    }();
    return fixture;
}

QString Text(const std::vector<int>& ids)
{
    QStringList parts;
    for (int id : ids)
        parts << QString::number(id);
    return parts.join(' ');
}

} // namespace

class TestColumnSets : public QObject {
    Q_OBJECT

private slots:
    // Every kind (and two outside the range) for every company id -1 to 70 against the fixture.
    void layouts()
    {
        const Fixture& f = LoadFixture();
        // Each kind needs its own * line; a missing one shows up here as a smaller count.
        QCOMPARE(f.defaults.size(), kTableKindCount);
        int checked = 0;
        for (int kind = -1; kind <= kTableKindCount; ++kind) {
            for (int company = -1; company <= 70; ++company) {
                // A pair without an exception takes the kind's default, and a kind with neither
                // expects an empty layout.
                std::vector<int> expected = f.companyRows.value({kind, company}, f.defaults.value(kind));
                const std::vector<int>& actual = HeaderTextIds(kind, company);
                if (actual != expected)
                    QFAIL(qPrintable(QString("kind %1 company %2: got [%3], expected [%4]")
                                         .arg(kind).arg(company).arg(Text(actual), Text(expected))));
                if (IsTableKind(kind)) {
                    // Column 0 is the row number and column 1 the IP address on every table.
                    QCOMPARE(actual.at(0), 31);
                    QVERIFY(actual.at(1) == 32 || actual.at(1) == 191);
                }
                ++checked;
            }
        }
        // Kinds -1 to 15 make 17 and companies -1 to 70 make 72, so 1224 pairs. The literal 17 has
        // to change when a kind is added.
        QCOMPARE(checked, 17 * 72);
    }

    // Each page's row names the status its table's status column shows.
    void statusSelectors_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("selector");
        // The position is the kind and the value its selector: kind 3 expects 5, kinds 2 and 13
        // expect 0.
        const int byKind[] = {10, 12, 0, 5, 2, 3, 4, 11, 7, 9, 6, 8, 1, 0, 13};
        for (int kind = 0; kind < 15; ++kind)
            QTest::addRow("kind %d", kind) << kind << byKind[kind];
    }
    void statusSelectors()
    {
        QFETCH(int, kind);
        QFETCH(int, selector);
        QCOMPARE(StatusSelectorOfKind(kind), selector);
    }

    // Where the item has a column, the fallback is 9, which is not the expected answer in any of
    // these rows, so a failed lookup cannot pass. The rows named fallback expect the fallback
    // itself.
    void filterColumn_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("fallback");
        QTest::addColumn<int>("column");
        QTest::newRow("search, IP") << 0 << 0 << 32 << 9 << 1;
        QTest::newRow("search 40, IP under its own title") << 0 << 40 << 32 << 9 << 1;
        QTest::newRow("search, media port") << 0 << 0 << 33 << 9 << 2;
        QTest::newRow("search, channels") << 0 << 0 << 34 << 9 << 4;
        QTest::newRow("search, device name") << 0 << 0 << 260 << 9 << 5;
        QTest::newRow("search, software") << 0 << 0 << 259 << 9 << 7;
        // The position comes from the company's own layout: software is column 7 for company 0 but
        // 8 here.
        QTest::newRow("search 34, software after the moved status") << 0 << 34 << 259 << 9 << 8;
        QTest::newRow("search 40, no channel column: fallback") << 0 << 40 << 34 << 6 << 6;
        QTest::newRow("search 43, no media port: fallback") << 0 << 43 << 33 << 2 << 2;
        QTest::newRow("upgrade 20, software") << 1 << 20 << 259 << 9 << 5;
        QTest::newRow("stream, device name") << 7 << 0 << 260 << 9 << 3;
        QTest::newRow("developer, no channel column: fallback") << 13 << 0 << 34 << 3 << 3;
    }
    void filterColumn()
    {
        QFETCH(int, kind);
        QFETCH(int, company);
        QFETCH(int, item);
        QFETCH(int, fallback);
        QFETCH(int, column);
        QCOMPARE(FilterColumnFor(item, HeaderTextIds(kind, company), fallback), column);
    }
};

QTEST_GUILESS_MAIN(TestColumnSets)
#include "tst_columnsets.moc"
