/*
 * Checks that the font follows the company number: 57 gets the compiled-in Open Sans, with
 * families for the weights 57 and 75, while other numbers get Arial and an empty family for weight
 * 57. Both cases expect unhinted fonts.
 */
#include "widgets/appfont.h"

#include <QFontDatabase>
#include <QtTest>

class TestAppFont : public QObject {
    Q_OBJECT
private slots:
    void company57UsesTheCompiledInOpenSans()
    {
        const AppFont font(57);
        QCOMPARE(font.Family(50), QString("Open Sans"));
        QCOMPARE(font.Font().family(), QString("Open Sans"));
        QCOMPARE(font.Font().hintingPreference(), QFont::PreferNoHinting);
        // Medium and Bold are registered and reachable by their family names.
        QVERIFY(!font.Family(57).isEmpty());
        QVERIFY(!font.Family(75).isEmpty());
        // Debian's package has no Medium weight: seeing it proves the resource registered.
        const QStringList styles = QFontDatabase().styles(font.Family(57));
        // The joined list is the failure message, so a failed run shows which styles were found.
        QVERIFY2(styles.contains("Medium"), qPrintable(styles.join(',')));
        QVERIFY(QFontDatabase().styles(font.Family(75)).contains("Bold"));
    }

    void otherBrandsUseArial_data()
    {
        QTest::addColumn<int>("company");
        QTest::newRow("0") << 0;
        // 56 and 58 sit on either side of 57: a range test in place of an equality would fail
        // here.
        QTest::newRow("56") << 56;
        QTest::newRow("58") << 58;
    }
    void otherBrandsUseArial()
    {
        QFETCH(int, company);
        const AppFont font(company);
        QCOMPARE(font.Font().family(), QString("Arial"));
        QCOMPARE(font.Font().hintingPreference(), QFont::PreferNoHinting);
        QVERIFY(font.Family(57).isEmpty());
    }
};

QTEST_MAIN(TestAppFont)
#include "tst_appfont.moc"
