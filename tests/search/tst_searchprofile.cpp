// The search page's, the LAN search's and the IP-range search's fields of every brand
// profile, for company ids -1 to 70, against the independently written fixtures
// tests/data/brand_search.tsv, brand_lansearch.tsv and brand_rangesearch.tsv (a row per
// company id, a column per field, in the brand fixtures' format); and the LAN search's
// helpers, which read nothing but those fields.

#include "core/brandprofile.h"
#include "search/lansearch.h"
#include "testenv.h"

#include <QtTest>

#include <functional>
#include <vector>

namespace {

constexpr int kFirstCompany = -1;
constexpr int kLastCompany = 70;

QString Text(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }
QString Text(int n) { return QString::number(n); }
QString Text(std::uint8_t n) { return QString::number(n); }
QString Text(const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; }
QString Text(const char* s) { return Text(QString::fromLatin1(s)); }
QString Text(const QStringList& list) { return list.isEmpty() ? QStringLiteral("-") : list.join(','); }

QString Text(const BrandColour& c)
{
    return c.IsValid() ? QStringLiteral("%1,%2,%3").arg(c.r).arg(c.g).arg(c.b) : QStringLiteral("-");
}

QString Text(const ColumnWidths& widths)
{
    QStringList parts;
    for (const ColumnWidth& w : widths)
        parts << QStringLiteral("%1=%2").arg(w.column).arg(w.width);
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(',');
}

QString Text(const std::vector<int>& ints)
{
    QStringList parts;
    for (int n : ints)
        parts << QString::number(n);
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(',');
}

struct Field {
    const char* name;
    std::function<QString(const BrandProfile&)> text;
};
#define FIELD(area, field) Field{#field, [](const BrandProfile& p) { return Text(p.area.field); }}

struct AreaFile {
    const char* file;
    std::vector<Field> fields;
};

const std::vector<AreaFile>& Areas()
{
    static const std::vector<AreaFile> areas{
        {"brand_search.tsv",
         {FIELD(search, dnsEdits), FIELD(search, normalColumnWidths), FIELD(search, thirdLanguageWideColumns),
          FIELD(search, normalHiddenColumns), FIELD(search, onvifColumnWidths), FIELD(search, onvifHiddenColumns),
          FIELD(search, groupBoxName), FIELD(search, staticModeFirst), FIELD(search, labelColour),
          FIELD(search, colouredGroupBoxes), FIELD(search, editName), FIELD(search, netModeBoxName),
          FIELD(search, groupBoxMinHeight), FIELD(search, boldLabels), FIELD(search, userLabelText),
          FIELD(search, mediaPortHidden), FIELD(search, netModeByIndex), FIELD(search, panelHiddenInOnvifView)}},
        {"brand_lansearch.tsv",
         {FIELD(lanSearch, multiAlways), FIELD(lanSearch, bothChannels), FIELD(lanSearch, secondMultiRun),
          FIELD(lanSearch, manufacturers), FIELD(lanSearch, searchKind)}},
        {"brand_rangesearch.tsv", {FIELD(rangeSearch, jsonAlways), FIELD(rangeSearch, oemType)}},
    };
    return areas;
}

struct AreaRows {
    QStringList columns;
    QMap<int, QStringList> rows;
};

AreaRows ReadArea(const char* file)
{
    AreaRows area;
    const QList<QByteArray> lines = testenv::ReadFile(testenv::TestDataDir() + "/" + file).split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("# company\t")) {
            area.columns = QString::fromUtf8(line.mid(2)).split('\t');
            continue;
        }
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const QStringList row = QString::fromUtf8(line).split('\t');
        const QString program = row.size() == area.columns.size() ? row.last() : QString();
        if (!program.isEmpty() && program != QLatin1String(TQ_TEST_VARIANT))
            continue;
        area.rows.insert(row.first().toInt(), row);
    }
    return area;
}

} // namespace

class TestSearchProfile : public QObject {
    Q_OBJECT

private slots:
    void areas_data()
    {
        QTest::addColumn<QString>("file");
        for (const AreaFile& area : Areas())
            QTest::newRow(area.file) << QString::fromLatin1(area.file);
    }
    void areas()
    {
        QFETCH(QString, file);
        const AreaFile* area = nullptr;
        for (const AreaFile& a : Areas())
            if (file == QLatin1String(a.file))
                area = &a;
        QVERIFY(area);
        const AreaRows fixture = ReadArea(area->file);
        QStringList expectedColumns{"company"};
        for (const Field& f : area->fields)
            expectedColumns << QString::fromLatin1(f.name);
        QCOMPARE(fixture.columns.mid(0, expectedColumns.size()), expectedColumns);
        QCOMPARE(fixture.rows.size(), kLastCompany - kFirstCompany + 1);
        for (int company = kFirstCompany; company <= kLastCompany; ++company) {
            QVERIFY2(fixture.rows.contains(company), qPrintable(QString::number(company)));
            const QStringList& row = fixture.rows[company];
            const BrandProfile& profile = BrandProfileFor(company);
            for (std::size_t i = 0; i < area->fields.size(); ++i) {
                const QString actual = area->fields[i].text(profile);
                const QString expected = row.value(int(i) + 1);
                if (actual != expected)
                    QFAIL(qPrintable(QStringLiteral("company %1, %2: profile %3, fixture %4")
                                         .arg(company)
                                         .arg(QLatin1String(area->fields[i].name), actual, expected)));
            }
        }
    }

    // An id outside the tables gets what every unlisted brand gets.
    void unlistedCompany()
    {
        const BrandProfile& unlisted = BrandProfileFor(1000);
        const BrandProfile& plain = BrandProfileFor(1);
        for (const AreaFile& area : Areas())
            for (const Field& f : area.fields)
                QCOMPARE(f.text(unlisted), f.text(plain));
    }

    // The LAN search's helpers follow the fields: the search kind byte, the manufacturer
    // filter of the options text and the channels, for every company.
    void helpersFollowTheProfile()
    {
        for (int company = kFirstCompany; company <= kLastCompany; ++company) {
            const BrandProfile::LanSearchArea& brand = BrandProfileFor(company).lanSearch;
            QCOMPARE(int(SdkSearchKind(company)), int(brand.searchKind));
            QStringList filter;
            for (const std::string& m : ManufacturerFilter(company))
                filter << QString::fromStdString(m);
            QCOMPARE(filter, brand.manufacturers);
            for (int protocol : {0, 1}) {
                const SearchChannels normal = ChooseSearchChannels(company, protocol, false);
                QCOMPARE(normal.multi, brand.multiAlways || protocol == 0);
                QCOMPARE(normal.sdk, !normal.multi || brand.bothChannels);
                QCOMPARE(normal.secondMulti, normal.multi && brand.secondMultiRun);
                QVERIFY(!normal.onvif);
                const SearchChannels onvif = ChooseSearchChannels(company, protocol, true);
                QVERIFY(!onvif.multi && onvif.sdk && onvif.onvif && !onvif.secondMulti);
            }
        }
    }
};

QTEST_MAIN(TestSearchProfile)
#include "tst_searchprofile.moc"
