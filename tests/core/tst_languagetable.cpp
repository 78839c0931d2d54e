/*
 * Checks how the string elements of an XML language file become texts numbered from 0, and how the
 * table behind LangString behaves when it is created, reloaded and freed. The numbering cases load
 * a LanguageTable of their own and compare its texts and count. The other tests go through the
 * free functions, which work on one table shared by the process, so each of them frees it before
 * it ends.
 */
#include "core/languagetable.h"
#include "testenv.h"

#include <QTemporaryDir>
#include <QtTest>

class TestLanguageTable : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString Write(const char* name, const QByteArray& xml)
    {
        const QString path = dir_.filePath(QString::fromLatin1(name));
        testenv::WriteFile(path, xml);
        return path;
    }

private slots:
    void numbering_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("document order, nested, attributes ignored")
            << QByteArray("<L><string id='9'>a</string><group><string>b</string></group><string lang='x'>c</string></L>")
            << QStringList{"a", "b", "c"};
        QTest::newRow("only elements named exactly string")
            << QByteArray("<L><strings>x</strings><String>y</String><string>a</string><text>z</text></L>")
            << QStringList{"a"};
        // Dropping the empty element would move b from 1 to 0 and shift all later texts with it.
        QTest::newRow("empty string element keeps its number")
            << QByteArray("<L><string/><string>b</string></L>") << QStringList{"", "b"};
        QTest::newRow("entities")
            << QByteArray("<L><string>A &amp; B &lt;1&gt;</string></L>") << QStringList{"A & B <1>"};
        // Reading stops for the whole file, not just for this element: b, which holds the child,
        // is not kept either, and c is not reached.
        QTest::newRow("a child element ends the reading")
            << QByteArray("<L><string>a</string><string>b<b>bold</b></string><string>c</string></L>")
            << QStringList{"a"};
        QTest::newRow("malformed XML keeps what came before")
            << QByteArray("<L><string>a</string><string>b</string><oops></L>") << QStringList{"a", "b"};
    }
    void numbering()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, texts);
        LanguageTable table;
        table.Load(Write("numbering.xml", xml));
        QCOMPARE(table.texts, texts);
        QCOMPARE(table.count, texts.size());
    }

    void switchingFiles()
    {
        const QString three = Write("three.xml", "<L><string>a</string><string>b</string><string>c</string></L>");
        const QString one = Write("one.xml", "<L><string>x</string></L>");

        CreateLanguageTable(three);
        QCOMPARE(LangString(2), QString("c"));
        ReloadLanguageTable(one);
        QCOMPARE(LangString(0), QString("x"));
        QCOMPARE(LangString(1), QString()); // the table shrank
        ReloadLanguageTable(dir_.filePath("missing.xml"));
        QCOMPARE(LangString(0), QString("x")); // a missing file changes nothing
        QCOMPARE(LangString(-1), QString());
        FreeLanguageTable();
        QCOMPARE(LangString(0), QString());
        FreeLanguageTable(); // nothing to free
    }

    void missingFileAtStartLeavesAnEmptyTable()
    {
        CreateLanguageTable(dir_.filePath("missing.xml"));
        QCOMPARE(LangString(0), QString());
        FreeLanguageTable();
    }

    // The texts at 0 and 316 carry their own numbers, so an element skipped or counted twice
    // before 316 shows up as a shift.
    void testLanguageReadsTn()
    {
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        QCOMPARE(LangString(0), QString("T0"));
        QCOMPARE(LangString(316), QString("T316"));
        FreeLanguageTable();
    }
};

QTEST_GUILESS_MAIN(TestLanguageTable)
#include "tst_languagetable.moc"
