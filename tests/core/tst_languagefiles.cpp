// The shipped language files against the brand tables: every file that a brand of this
// program can make current is in the program folder, has every text number of the English
// file, and keeps what the program relies on in each text (placeholders, edge blanks, the
// language names of the menu, the controls a text tells to press). Qt's own catalogue for each
// of them is there as well.

#include "core/brandtables.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <QtTest>

#include <algorithm>

namespace {

constexpr int kFirstCompany = -1;
constexpr int kLastCompany = 70;
constexpr int kEnglishTextCount = 322;

QString ProgramLanguageDir() { return testenv::ProgramDir(TQ_TEST_VARIANT) + "/Language"; }
QString ProgramQtDir() { return testenv::ProgramDir(TQ_TEST_VARIANT) + "/translations"; }

// Every file in a brand's language set, for every company id this program knows.
QStringList BrandLanguageFiles()
{
    QStringList files;
    for (int company = kFirstCompany; company <= kLastCompany; ++company) {
        for (const QString& file : LanguageSetFor(company).files) {
            if (!files.contains(file))
                files << file;
        }
    }
    return files;
}

// The brand files plus whatever else ships (a file the tables name outside any set).
QStringList CheckedLanguageFiles()
{
    QStringList files = BrandLanguageFiles();
    for (const QString& file : QDir(testenv::DistDir() + "/Language").entryList({"*.xml"}, QDir::Files)) {
        if (!files.contains(file))
            files << file;
    }
    return files;
}

QStringList Texts(const QString& path)
{
    LanguageTable table;
    table.Load(path);
    return table.texts;
}

QStringList English() { return Texts(testenv::DistDir() + "/Language/ENU.xml"); }

// "%1" to "%99" as QString::arg fills them, sorted, so that order does not matter.
QStringList Placeholders(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("%\\d{1,2}"));
    QStringList found;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    found.sort();
    return found;
}

// Full-width punctuation brings its own spacing: "版本：" needs no blank after the colon.
bool IsFullWidthPunctuation(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
}

// Why an edge of a translated text breaks what the English edge promises, or empty.
QString EdgeFault(const QString& english, const QString& text)
{
    const bool englishLeads = english.at(0).isSpace();
    const bool englishTrails = english.at(english.size() - 1).isSpace();
    const QChar first = text.at(0);
    const QChar last = text.at(text.size() - 1);
    if (englishLeads && !first.isSpace() && !IsFullWidthPunctuation(first))
        return QStringLiteral("lost the leading blank");
    if (englishTrails && !last.isSpace() && !IsFullWidthPunctuation(last))
        return QStringLiteral("lost the trailing blank");
    if (!englishLeads && first.isSpace())
        return QStringLiteral("gained a leading blank");
    if (!englishTrails && last.isSpace())
        return QStringLiteral("gained a trailing blank");
    return QString();
}

// Texts that tell what to do next name the entries and buttons to press as the same file
// reads them: a device listed without its id or key (a native-protocol search reads none)
// is listed with them after a search under the HTTP protocol.
struct NamedControls {
    int text;
    QList<int> controls;
};
const NamedControls kNamedControls[] = {
    {TextId::NoDeviceIdOrKey, {TextId::HttpProtocol, TextId::Search}},
};

// Texts of the language menu: each language is named in its own language in every file.
QList<int> LanguageNameTextIds(const QStringList& files)
{
    QList<int> ids{LanguageNameTextId(QStringLiteral("ENU.xml"))};
    for (const QString& file : files) {
        const int id = LanguageNameTextId(file);
        if (!ids.contains(id))
            ids << id;
    }
    return ids;
}

} // namespace

class TestLanguageFiles : public QObject {
    Q_OBJECT

private slots:
    void englishIsTheReference()
    {
        const QStringList english = English();
        QCOMPARE(english.size(), kEnglishTextCount);
        for (int n = 0; n < english.size(); ++n)
            QVERIFY2(!english.at(n).trimmed().isEmpty(), qPrintable(QString::number(n)));
        // The texts the program fills in.
        QCOMPARE(Placeholders(english.at(315)), QStringList{"%1"});
        QCOMPARE(Placeholders(english.at(320)), QStringList{"%1"});
    }

    void everyBrandSetIsShipped_data()
    {
        QTest::addColumn<int>("company");
        for (int company = kFirstCompany; company <= kLastCompany; ++company)
            QTest::addRow("company %d", company) << company;
    }
    void everyBrandSetIsShipped()
    {
        QFETCH(int, company);
        const QStringList files = LanguageSetFor(company).files;
        QVERIFY(!files.isEmpty());
        for (const QString& file : files) {
            QVERIFY2(QFileInfo::exists(testenv::DistDir() + "/Language/" + file), qPrintable(file));
            QVERIFY2(QFileInfo::exists(ProgramLanguageDir() + "/" + file), qPrintable(file));
        }
    }

    void fileKeepsTheEnglishTexts_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString& file : CheckedLanguageFiles())
            QTest::newRow(qPrintable(file)) << file;
    }
    void fileKeepsTheEnglishTexts()
    {
        QFETCH(QString, file);
        const QStringList english = English();
        LanguageTable table;
        table.Load(testenv::DistDir() + "/Language/" + file);
        const QStringList& texts = table.texts;
        // A file that ends early (an XML error stops the reading) falls short here.
        QCOMPARE(table.count, english.size());
        QCOMPARE(texts.size(), table.count);
        QVERIFY(table.count >= kEnglishTextCount);

        QStringList faults;
        for (int n = 0; n < texts.size(); ++n) {
            const QString& en = english.at(n);
            const QString& text = texts.at(n);
            const QString where = QStringLiteral("text %1 \"%2\": ").arg(n).arg(text);
            if (text.trimmed().isEmpty()) {
                if (!en.trimmed().isEmpty())
                    faults << where + "empty";
                continue;
            }
            if (Placeholders(text) != Placeholders(en))
                faults << where + "placeholders " + Placeholders(text).join(',') + " for "
                              + Placeholders(en).join(',');
            const QString edge = EdgeFault(en, text);
            if (!edge.isEmpty())
                faults << where + edge;
        }
        for (const NamedControls& named : kNamedControls)
            for (int control : named.controls)
                if (!texts.at(named.text).contains(texts.at(control)))
                    faults << QStringLiteral("text %1 \"%2\" does not name \"%3\" (text %4)")
                                  .arg(named.text).arg(texts.at(named.text), texts.at(control)).arg(control);
        for (int id : LanguageNameTextIds(CheckedLanguageFiles())) {
            if (texts.at(id) != english.at(id))
                faults << QStringLiteral("language name %1 reads \"%2\", not \"%3\"").arg(id).arg(texts.at(id), english.at(id));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // The program folder carries the same files as the source tree.
    void programFolderMatchesTheShippedFiles_data() { fileKeepsTheEnglishTexts_data(); }
    void programFolderMatchesTheShippedFiles()
    {
        QFETCH(QString, file);
        const QByteArray shipped = testenv::ReadFile(testenv::DistDir() + "/Language/" + file);
        QVERIFY(!shipped.isEmpty());
        QCOMPARE(testenv::ReadFile(ProgramLanguageDir() + "/" + file), shipped);
    }

    // A brand's variant of a language holds the language's texts except the brand's own
    // (its window title, text 0); the table lists those.
    void brandVariantsShareTheirTexts_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QList<int>>("ownTexts");
        const auto add = [](const QString& base, const QStringList& variants, const QList<int>& own = {}) {
            for (const QString& variant : variants)
                QTest::newRow(qPrintable(variant)) << base << variant << own;
        };
        add("ENU.xml", {"ENU_N02.xml", "ENU_N03.xml", "ENU_N05.xml", "ENU_N06.xml", "ENU_N07.xml", "ENU_N08.xml",
                        "ENU_N09.xml", "ENU_N10.xml", "ENU_N11.xml", "ENU_N12.xml", "ENU_N13.xml", "ENU_N14.xml",
                        "ENU_KASSOMBRA.xml"});
        add("ENU.xml", {"ENU_N04.xml"}, {0});
        add("GER.xml", {"GER_N01.xml"});
        add("RUS_N12.xml", {"RUS_N15.xml", "RUS_N16.xml", "RUS_N17.xml", "RUS_N18.xml", "RUS_N19.xml",
                            "RUS_N20.xml", "RUS_N21.xml", "RUS_N22.xml", "RUS_N23.xml"});
        add("PORT_KASSOMBRA.xml", {"PORT_GRUM.xml"}, {0});
        add("KOR_N09.xml", {"KOR_N10.xml", "KOR_N11.xml", "KOR_N24.xml", "KOR_N25.xml", "KR_N26.xml"});
        add("PERSION_N28.xml", {"PERSION_N29.xml"});
    }
    void brandVariantsShareTheirTexts()
    {
        QFETCH(QString, base);
        QFETCH(QString, variant);
        QFETCH(QList<int>, ownTexts);
        const QStringList baseTexts = Texts(testenv::DistDir() + "/Language/" + base);
        const QStringList texts = Texts(testenv::DistDir() + "/Language/" + variant);
        QCOMPARE(baseTexts.size(), kEnglishTextCount);
        QCOMPARE(texts.size(), baseTexts.size());
        QStringList differing;
        for (int n = 0; n < texts.size(); ++n) {
            if (!ownTexts.contains(n) && texts.at(n) != baseTexts.at(n))
                differing << QString::number(n);
        }
        QVERIFY2(differing.isEmpty(), qPrintable("texts " + differing.join(',')));
        for (int n : ownTexts)
            QVERIFY2(texts.at(n) != baseTexts.at(n), qPrintable(QStringLiteral("text %1 is the base's").arg(n)));
    }

    // Qt's catalogue that the tables name for a file is in the program folder and loads.
    void qtCatalogueIsShipped_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("catalogue");
        QSet<QString> seen;
        for (const QString& file : CheckedLanguageFiles()) {
            const QString catalogue = QtTranslationFileFor(file);
            if (!seen.contains(catalogue)) {
                seen.insert(catalogue);
                QTest::newRow(qPrintable(catalogue)) << file << catalogue;
            }
        }
    }
    void qtCatalogueIsShipped()
    {
        QFETCH(QString, file);
        QFETCH(QString, catalogue);
        QVERIFY(catalogue.startsWith('/'));
        const QString path = ProgramQtDir() + catalogue;
        QVERIFY2(QFileInfo::exists(path), qPrintable(path + " for " + file));
        // The catalogue loads only with every catalogue it names beside it.
        QTranslator translator;
        QVERIFY2(translator.load(path), qPrintable(path + " for " + file));
        // Qt's English needs no texts; every other catalogue brings some.
        if (catalogue != QLatin1String("/qt_en.qm"))
            QVERIFY2(!translator.isEmpty(), qPrintable(path));
    }
};

QTEST_GUILESS_MAIN(TestLanguageFiles)
#include "tst_languagefiles.moc"
