// Every field of every brand profile, for company ids -1 to 70, against the independently
// written fixtures of tests/data (one file per area, a row per company id, a column per
// field); the profile of an id outside that range; and first use from many threads.

#include "core/brandprofile.h"
#include "tablefixture.h"
#include "testenv.h"

#include <QtTest>

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

using namespace fixture;

namespace {

// Both ends are included, so the range holds 70 - (-1) + 1 = 72 ids, the number of rows the tests
// expect of a fixture.
constexpr int kFirstCompany = -1;
constexpr int kLastCompany = 70;

// ---- Profile values as fixture text ----------------------------------------------------

QString Text(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }
// The type of the profile field picks the overload at compile time, so a field of a new type needs
// its own Text() that writes exactly what the fixture cell holds.
QString Text(int n) { return QString::number(n); }
// Null and empty strings both read "-", so an empty value still has a visible mark in its cell.
QString Text(const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; }
// Without this overload a const char* would convert to bool rather than to QString, and a name
// would read "1". A null pointer becomes a null QString and so reads "-".
QString Text(const char* s) { return Text(QString::fromLatin1(s)); }
QString Text(std::uint8_t n) { return QString::number(n); }
QString Text(const QStringList& list) { return list.isEmpty() ? QStringLiteral("-") : list.join(','); }

QString Text(const BrandColour& c)
{
    // An invalid colour reads "-" whatever its components hold; a valid one with r 255, g 128 and
    // b 0 reads "255,128,0".
    return c.IsValid() ? QStringLiteral("%1,%2,%3").arg(c.r).arg(c.g).arg(c.b) : QStringLiteral("-");
}

QString Text(BrandGround g)
{
    // There is no default label, so a compiler that checks enum switches can point out an
    // enumerator added later without a word here.
    switch (g) {
    case BrandGround::Light: return QStringLiteral("light");
    case BrandGround::Dark: return QStringLiteral("dark");
    case BrandGround::Program: return QStringLiteral("program");
    }
    // Reached only by a value that is none of the three enumerators.
    return QStringLiteral("?");
}

// Moves come first, in their stored order, then the shift. A move of 2 to 5 with shiftFrom 7 reads
// "2>5,+1from7". The order is part of the text, so the fixture has to list moves in the same
// order.
QString Text(const FilterColumnMap& m)
{
    QStringList parts;
    for (const auto& move : m.moves)
        parts << QStringLiteral("%1>%2").arg(move.first).arg(move.second);
    // Zero is a real starting column; only a negative shiftFrom means that there is no shift.
    if (m.shiftFrom >= 0)
        parts << QStringLiteral("+1from%1").arg(m.shiftFrom);
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(',');
}

// Widths keep their stored order: column 0 at 120 and column 3 at 80 read "0=120,3=80". An empty
// list reads "-".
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

// One fixture column: its name and the profile field as text.
struct Field {
    // Points at the string literal made by FIELD, so it stays valid for the whole run.
    const char* name;
    // Reads the field from whichever profile it is given, which lets one table serve every company
    // id.
    std::function<QString(const BrandProfile&)> text;
};
// The field's own name becomes the expected column name: FIELD(font, openSans) gives "openSans"
// and Text(p.font.openSans). Renaming a profile field therefore also means renaming the column in
// the fixture header. The area is not part of the name.
#define FIELD(area, field) Field{#field, [](const BrandProfile& p) { return Text(p.area.field); }}

// One fixture file with the fields it covers. A file need not match a single part of the profile:
// brand_look.tsv takes fields from both look and font.
struct AreaFile {
    // Also the name of the test's data row and the key by which areas() finds this entry again.
    const char* file;
    // The order is the column order: the field at index i is read from cell i + 1 of a row, after
    // the company id.
    std::vector<Field> fields;
};

// Built on the first call and kept until the program ends, so areas() can hold a pointer into it.
// A field added here needs its column at the same position in the fixture, or the header check in
// areas() fails.
const std::vector<AreaFile>& Areas()
{
    static const std::vector<AreaFile> areas{
        {"brand_settings.tsv",
         {FIELD(settings, searchMenuFollowsProtocol), FIELD(settings, passwordInSettingsFile),
          FIELD(settings, autoRefreshSearch)}},
        {"brand_look.tsv", {FIELD(look, tables), FIELD(look, pages), FIELD(font, openSans)}},
        {"brand_window.tsv",
         {FIELD(window, title), FIELD(window, titleBarHeight), FIELD(window, startsAtNormalSize),
          FIELD(window, titleDoubleClickToTitleBar), FIELD(window, deviceOpensHoverChoice)}},
        {"brand_titlebar.tsv",
         {FIELD(titleBar, languageAndSearchButtons), FIELD(titleBar, upperLogo), FIELD(titleBar, secondLogo),
          FIELD(titleBar, menuRestoreButtons), FIELD(titleBar, languageMenu), FIELD(titleBar, searchMenu),
          FIELD(titleBar, settingsEntry), FIELD(titleBar, protocolEntryOffSearchPage),
          FIELD(titleBar, subLogoForFirstLanguage), FIELD(titleBar, stretchAfterLogo), FIELD(titleBar, wideStretch),
          FIELD(titleBar, centredSecondLogo), FIELD(titleBar, stretchBeforeButtons),
          FIELD(titleBar, thirdLanguageMeiryo)}},
        {"brand_toolbar.tsv",
         {FIELD(toolBar, protocolBox), FIELD(toolBar, protocolBoxSizedByLanguage),
          FIELD(toolBar, buttonSizesFollowLanguage), FIELD(toolBar, ownPageButtonTexts),
          FIELD(toolBar, boldPageButtons), FIELD(toolBar, filterLabelColour), FIELD(toolBar, filterLabelName),
          FIELD(toolBar, filterEditName), FIELD(toolBar, filterComboName)}},
        {"brand_dialogs.tsv",
         {FIELD(dialogs, messageTextLeft), FIELD(dialogs, messageIconSpacing), FIELD(dialogs, messageTextColour),
          FIELD(dialogs, messageLinks), FIELD(dialogs, messageButtonNamed), FIELD(dialogs, messageButtonWhiteText)}},
        {"brand_table.tsv",
         {FIELD(table, ipColumnColour), FIELD(table, otherColumnsColour), FIELD(table, hoverRowColour),
          FIELD(table, boldIpColumn), FIELD(table, stretchLastColumn), FIELD(table, copyEditor),
          FIELD(table, httpsColumn), FIELD(table, styledHeaderBox), FIELD(table, mediaPortZeroNotAvailable),
          FIELD(table, paddedAddresses), FIELD(table, unpaddedAddresses), FIELD(table, singleChannelShowsMaker),
          FIELD(table, activatedWords), FIELD(table, oneNameImportExport), FIELD(table, pushUpgradeOverallStatus),
          FIELD(table, filterColumns)}},
        {"brand_pages.tsv",
         {FIELD(pages, reloadBySearchSource), FIELD(pages, exportExcelFilter), FIELD(pages, extranetFilter),
          FIELD(pages, httpsLinks), FIELD(pages, rebootColumnWidths), FIELD(pages, rebootHiddenColumns),
          FIELD(pages, rebootLabelColour), FIELD(pages, rebootEditName), FIELD(pages, resetTypeBox),
          FIELD(pages, upgradeColumnWidths), FIELD(pages, upgradeHiddenColumns), FIELD(pages, upgradeVersionTools),
          FIELD(pages, upgradeDefaultButton), FIELD(pages, upgradeReloadBySearchSource),
          FIELD(pages, upgradeLabelColour), FIELD(pages, upgradeEditName), FIELD(pages, autoUpgradeColumnWidths)}},
        {"brand_device.tsv",
         {FIELD(device, httpTasks), FIELD(device, sessionBySearchSource), FIELD(device, accountRules),
          FIELD(device, analogChannelCount), FIELD(device, noWrapperNetworkOnProtocol1),
          FIELD(device, networkUpdateDns), FIELD(device, latin1Identity), FIELD(device, identityOverHttp),
          FIELD(device, nativeProtocolKind),
          FIELD(device, wrapperOemType), FIELD(device, upgradeSearchManufacturers), FIELD(device, upgradeSearchKind)}},
        {"brand_search.tsv",
         {FIELD(search, dnsEdits), FIELD(search, normalColumnWidths), FIELD(search, thirdLanguageWideColumns),
          FIELD(search, normalHiddenColumns), FIELD(search, onvifColumnWidths), FIELD(search, onvifHiddenColumns),
          FIELD(search, groupBoxName), FIELD(search, staticModeFirst), FIELD(search, labelColour),
          FIELD(search, colouredGroupBoxes), FIELD(search, editName), FIELD(search, netModeBoxName),
          FIELD(search, groupBoxMinHeight), FIELD(search, boldLabels), FIELD(search, userLabelText),
          FIELD(search, mediaPortHidden), FIELD(search, netModeByIndex), FIELD(search, panelHiddenInOnvifView)}},
        {"brand_login.tsv",
         {FIELD(login, holdUntilFirstPassword), FIELD(login, firstLoginProbe), FIELD(login, userLabelText),
          FIELD(login, boldLabels), FIELD(login, portHidden), FIELD(login, labelColour), FIELD(login, editName),
          FIELD(login, resetAllBox), FIELD(login, resetHttpTexts), FIELD(login, resetAdvancedUnderHttpGroups),
          FIELD(login, resetAdvancedAndIntelligent), FIELD(login, resetAdvancedOnly)}},
        {"brand_lansearch.tsv",
         {FIELD(lanSearch, multiAlways), FIELD(lanSearch, bothChannels), FIELD(lanSearch, secondMultiRun),
          FIELD(lanSearch, manufacturers), FIELD(lanSearch, searchKind)}},
        {"brand_rangesearch.tsv", {FIELD(rangeSearch, jsonAlways), FIELD(rangeSearch, oemType)}},
        {"brand_maintenance.tsv",
         {FIELD(maintenance, passwordColumnWidths), FIELD(maintenance, passwordHiddenColumns),
          FIELD(maintenance, passwordLabelColour), FIELD(maintenance, passwordEditName),
          FIELD(maintenance, activationColumnWidths), FIELD(maintenance, activationHiddenColumns),
          FIELD(maintenance, activationLabelColour), FIELD(maintenance, activationEditName),
          FIELD(maintenance, activationComboName), FIELD(maintenance, resetColumnWidths),
          FIELD(maintenance, resetHiddenColumns), FIELD(maintenance, resetLabelColour),
          FIELD(maintenance, resetTypeLabelColour), FIELD(maintenance, resetEditName),
          FIELD(maintenance, resetTypeComboName), FIELD(maintenance, resetRebootButton),
          FIELD(maintenance, resetDeviceTypeBox), FIELD(maintenance, resetStartsWithFactoryType),
          FIELD(maintenance, resetButtonMaxWidth), FIELD(maintenance, resetItemChoices),
          FIELD(maintenance, resetItemsAsGroups), FIELD(maintenance, resetAllGroupsUnasked),
          FIELD(maintenance, resetDialogStyle), FIELD(maintenance, resetDialogButtonStyle),
          FIELD(maintenance, resetDialogButtonName), FIELD(maintenance, resetOverHttp)}},
        {"brand_deviceinfo.tsv",
         {FIELD(deviceInfoPage, ntpPage), FIELD(deviceInfoPage, mainBoardPrefixes),
          FIELD(deviceInfoPage, mainBoardMessage)}},
        {"brand_configpages.tsv",
         {FIELD(configPages, encryptedConfigProof), FIELD(configPages, importExportColumnWidths),
          FIELD(configPages, changeDeviceColumnWidths), FIELD(configPages, changeDeviceAnyProtocol),
          FIELD(configPages, workbookColumnWidths), FIELD(configPages, workbookMediaPortOnProtocol0Only)}},
        {"brand_channelpages.tsv",
         {FIELD(channelPages, streamColumnWidths), FIELD(channelPages, streamLabelColour),
          FIELD(channelPages, streamEditName), FIELD(channelPages, streamComboName), FIELD(channelPages, mobileStream),
          FIELD(channelPages, osdColumnWidths), FIELD(channelPages, osdHiddenColumns),
          FIELD(channelPages, osdLabelColour), FIELD(channelPages, osdGroupBoxColour),
          FIELD(channelPages, osdGroupBoxName), FIELD(channelPages, osdEditName),
          FIELD(channelPages, osdDateXSliderStyle)}},
    };
    return areas;
}

// The fixture's header line names the columns; the rows of this program, by company id.
struct AreaRows {
    // Starts with "company"; a column for the program name may follow the field columns.
    QStringList columns;
    // Keyed by company id, with each row kept whole, so cell 0 is still the id.
    QMap<int, QStringList> rows;
};

// Keeps the rows that apply to the program under test. The header line has to come before the
// rows, because its column count decides whether a row names a program.
AreaRows ReadArea(const char* file)
{
    AreaRows area;
    const QList<QByteArray> lines = testenv::ReadFile(testenv::TestDataDir() + "/" + file).split('\n');
    for (const QByteArray& line : lines) {
        // Tested before the comment check below, since the header also starts with '#' and would
        // be skipped there. Dropping the first two characters leaves "company" as the first column
        // name.
        if (line.startsWith("# company\t")) {
            area.columns = QString::fromUtf8(line.mid(2)).split('\t');
            continue;
        }
        // The piece after a final newline is empty and is dropped here too.
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        // The line is split untrimmed, so empty cells at its end still count towards the row's
        // size.
        const QStringList row = QString::fromUtf8(line).split('\t');
        // Only a row as long as the header has a program cell. With four header columns, a row of
        // three cells applies to every program, while a row of four applies to the one in its last
        // cell, or to every program if that cell is empty.
        const QString program = row.size() == area.columns.size() ? row.last() : QString();
        if (!program.isEmpty() && program != QLatin1String(TQ_TEST_VARIANT))
            continue;
        // A later row for the same id replaces the earlier one.
        area.rows.insert(row.first().toInt(), row);
    }
    return area;
}

// Every field of a profile as "name=value" texts, to compare two profiles.
QStringList AllFields(const BrandProfile& p)
{
    QStringList all;
    for (const AreaFile& area : Areas())
        for (const Field& f : area.fields)
            all << QStringLiteral("%1=%2").arg(QLatin1String(f.name), f.text(p));
    // These values are not in Areas() because settingsTables() and dialogTables() check them
    // against other fixtures. They carry no names, so their position alone tells them apart.
    all << Text(p.settings.languages.files.join(',')) << Text(p.dialogs.titleStyle) << Text(p.dialogs.aboutBorderStyle)
        << Text(p.dialogs.titleMinWidth) << Text(p.dialogs.aboutTitleTextId);
    // Protocols go last because their number can vary; a profile with more or fewer of them gives
    // a list of another length, which compares unequal.
    for (int v : p.settings.protocols.protocols)
        all << Text(v);
    return all;
}

} // namespace

// Qt Test runs the slots in the order they are declared, so a test that asks for a profile must
// not be put ahead of firstUseFromManyThreads(), or the profiles would already be built when the
// threads start. The later tests compare those profiles with the fixtures.
class TestBrandProfile : public QObject {
    Q_OBJECT

private slots:
    // Many threads asking at once, the first ones while the profiles are being built (this
    // runs first), all get the same profile objects.
    void firstUseFromManyThreads()
    {
        // Holds the threads back until all are created, so that their first calls overlap.
        std::atomic<bool> go{false};
        std::atomic<int> mismatches{0};
        // Sized before any thread starts and never resized afterwards; each thread appends only to
        // its own element, so no lock is needed.
        std::vector<std::vector<const BrandProfile*>> seen(8);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < seen.size(); ++t) {
            // The index is captured by value because the loop variable changes while the threads
            // run; everything else is shared by reference.
            threads.emplace_back([&, t] {
                while (!go.load())
                    std::this_thread::yield();
                // Counting down puts the profile of id 70 first and that of -1 last, 72 pointers
                // in each list.
                for (int company = kLastCompany; company >= kFirstCompany; --company)
                    seen[t].push_back(&BrandProfileFor(company));
            });
        }
        go = true;
        // The joins come before any check: they make the threads' writes visible here, and a
        // failing QCOMPARE returns at once, which would destroy threads still running and end the
        // program.
        for (std::thread& thread : threads)
            thread.join();
        // Compares addresses, not contents, so equal copies of a profile would count as a
        // mismatch.
        for (size_t t = 1; t < seen.size(); ++t)
            if (seen[t] != seen[0])
                ++mismatches;
        QCOMPARE(mismatches.load(), 0);
        // A call made after the threads have finished still gives the same object; front() is the
        // pointer for id 70.
        QCOMPARE(seen[0].front(), &BrandProfileFor(kLastCompany));
    }

    void areas_data()
    {
        QTest::addColumn<QString>("file");
        for (const AreaFile& area : Areas())
            QTest::newRow(area.file) << QString::fromLatin1(area.file);
    }
    void areas()
    {
        QFETCH(QString, file);
        // The data row carries only the file name, so the entry is looked up again. It is always
        // found, because areas_data() takes its names from the same table.
        const AreaFile* area = nullptr;
        for (const AreaFile& a : Areas())
            if (file == QLatin1String(a.file))
                area = &a;
        const AreaRows fixture = ReadArea(area->file);
        // The fixture names the columns in the order the test reads them.
        QStringList expectedColumns{"company"};
        for (const Field& f : area->fields)
            expectedColumns << QString::fromLatin1(f.name);
        // Only the leading columns are compared, which leaves room for the program column at the
        // end. A fixture without a header line fails here.
        QCOMPARE(fixture.columns.mid(0, expectedColumns.size()), expectedColumns);
        // Together with the check of each id below, this rules out rows for ids outside the range.
        QCOMPARE(fixture.rows.size(), kLastCompany - kFirstCompany + 1);

        for (int company = kFirstCompany; company <= kLastCompany; ++company) {
            QVERIFY2(fixture.rows.contains(company), qPrintable(QString::number(company)));
            const QStringList& row = fixture.rows[company];
            const BrandProfile& profile = BrandProfileFor(company);
            for (size_t i = 0; i < area->fields.size(); ++i) {
                const QString actual = area->fields[i].text(profile);
                // Cell 0 is the company id, hence the + 1. value() gives an empty string for a
                // cell missing from a short row instead of reading past its end.
                const QString expected = row.value(int(i) + 1);
                // Stops at the first difference in this file, naming the company, the field and
                // both texts.
                if (actual != expected)
                    QFAIL(qPrintable(QStringLiteral("company %1, %2: profile %3, fixture %4")
                                         .arg(company)
                                         .arg(QLatin1String(area->fields[i].name), actual, expected)));
            }
        }
    }

    // The settings area's protocols and languages, against the settings fixture.
    void settingsTables()
    {
        // Counts the rows actually compared, so that a table with no row for this program fails at
        // the end instead of passing unchecked.
        int rows = 0;
        for (const QStringList& row : Rows("brand_profiles.tsv")) {
            // A seventh cell names the program the row is for; rows of six cells or fewer apply to
            // every program. Unlike in ReadArea(), an empty name does not match every program.
            if (row.size() > 6 && row[6] != QLatin1String(TQ_TEST_VARIANT))
                continue;
            const int company = row[0].toInt();
            const BrandProfile::Settings& s = BrandProfileFor(company).settings;
            QStringList protocols;
            for (int p : s.protocols.protocols)
                protocols << QString::number(p);
            // Compared as joined text, so order matters as well as content. An empty list gives an
            // empty text here, not "-".
            QCOMPARE(protocols.join(','), row[1]);
            QCOMPARE(s.protocols.current, row[2].toInt());
            QCOMPARE(s.languages.files.join(','), row[3]);
            ++rows;
        }
        QCOMPARE(rows, kLastCompany - kFirstCompany + 1);
    }

    // The dialog area's title style, About title and border and title width, against the
    // dialogs fixture.
    void dialogTables()
    {
        const QList<QStringList> rows = Rows("dialog_styles.tsv");
        // The row under INT_MIN, a key outside the company range, supplies the values for cells
        // that hold "=".
        const QStringList fallback = RowFor(rows, INT_MIN);
        for (int company = kFirstCompany; company <= kLastCompany; ++company) {
            const QStringList row = RowFor(rows, company);
            // If column 4 holds "=" and the fallback row has 300 there, the expected titleMinWidth
            // is 300; any other cell is taken as it stands.
            auto value = [&](int column) { return row[column] == "=" ? fallback[column] : row[column]; };
            const BrandProfile::Dialogs& d = BrandProfileFor(company).dialogs;
            QCOMPARE(d.titleStyle, value(1));
            QCOMPARE(d.aboutTitleTextId, value(2).toInt());
            QCOMPARE(d.aboutBorderStyle, value(3));
            QCOMPARE(d.titleMinWidth, value(4).toInt());
        }
    }

    // Every id outside the table range has the profile of an id that no table names.
    void idsOutsideTheRange()
    {
        // Compared by content, so the profile of -1 may be a separate object from the one that ids
        // outside the range get.
        const QStringList unlisted = AllFields(BrandProfileFor(-1));
        // -2 and 71 lie just beyond each end, where an off-by-one in the range check would show;
        // the two extremes would expose overflow when an index is worked out from the id.
        for (int company : {-2, 71, 100, 1000, INT_MIN, INT_MAX})
            QCOMPARE(AllFields(BrandProfileFor(company)), unlisted);
        // Ids outside the range share one object rather than each getting a new one.
        QCOMPARE(&BrandProfileFor(INT_MAX), &BrandProfileFor(1000));
    }

};

// Runs under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestBrandProfile)
#include "tst_brandprofile.moc"
