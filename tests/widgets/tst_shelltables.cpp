// The brand tables of the tool bar and the dialogs against the independently written
// fixtures, and the tool bar built for every company.

#include "core/appsetting.h"
#include "core/languagetable.h"
#include "core/shelltables.h"
#include "widgets/flowlayout.h"
#include "widgets/hoverbutton.h"
#include "app/pageregistry.h"
#include "widgets/toolbarframe.h"
#include "tablefixture.h"
#include "testenv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace fixture;

namespace {
const int kFirstCompany = -1;
const int kLastCompany = 70;

QString Name(MainPage b)
{
    return ButtonNames().at(int(b));
}

QStringList Names(const std::vector<MainPage>& buttons)
{
    QStringList names;
    for (MainPage b : buttons)
        names << Name(b);
    return names;
}

QStringList Names(const QList<MainPage>& buttons)
{
    QStringList names;
    for (MainPage b : buttons)
        names << Name(b);
    return names;
}

// Expected width of a button from a widths fixture row; false when the row gives none.
bool FixtureWidth(const QStringList& row, MainPage b, WidthRange* width)
{
    QMap<QString, QString> entries;
    for (const QString& entry : row[2].split(' '))
        entries.insert(entry.section('=', 0, 0), entry.section('=', 1));
    // A button's own entry wins over "*", which leaves the hover button out.
    QString value = entries.value(Name(b));
    if (value.isEmpty() && b != kHoverButton)
        value = entries.value("*");
    if (value.isEmpty())
        return false;
    width->min = value.section('-', 0, 0).toInt();
    const QString max = value.section('-', 1);
    width->max = max.isEmpty() ? kNoMaxWidth : max.toInt();
    return true;
}

QStringList WidthRowFor(int company, int languagePos)
{
    QStringList fallback;
    for (const QStringList& row : Rows("toolbar_widths.tsv")) {
        const bool languageMatches = row[1] == "*" || (row[1] == "0") == (languagePos == 0);
        if (row[0] == "*")
            fallback = row;
        else if (languageMatches && Ids(row[0]).contains(company))
            return row;
    }
    return fallback;
}

} // namespace

class TestShellTables : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
    }

    void cleanup() { ZQAppSetting::GetInstance()->companyId = 0; }

    void buttonSets()
    {
        const QList<QStringList> rows = Rows("toolbar_buttons.tsv");
        for (int company = kFirstCompany; company <= kLastCompany; ++company) {
            const QStringList row = RowFor(rows, company);
            const ToolBarButtonSet& set = ToolBarButtonsFor(company);
            QCOMPARE(Names(set.flow).join(','), row[1]);
            QCOMPARE(Names(set.hiddenInFlow).join(',').isEmpty() ? QString("-") : Names(set.hiddenInFlow).join(','),
                     row[2]);
        }
    }

    // The bar of every company: its flow holds the company's buttons in order, only those
    // are shown, every button is 38 high and has the width of the company's row.
    void toolBarPerCompany()
    {
        ZQAppSetting* setting = ZQAppSetting::GetInstance();
        const QList<QStringList> rows = Rows("toolbar_buttons.tsv");
        for (int company = kFirstCompany; company <= kLastCompany; ++company) {
            setting->companyId = company;
            const QStringList row = RowFor(rows, company);
            const QList<MainPage> flow = Buttons(row[1]);
            const QList<MainPage> hiddenInFlow = Buttons(row[2]);
            ToolBarFrame bar(nullptr, PageDescriptions());
            QStringList inLayout;
            for (int i = 0; i < bar.Flow()->count(); ++i) {
                QWidget* w = bar.Flow()->itemAt(i)->widget();
                for (int b = 0; b <= PageCount; ++b)
                    if (bar.Button(MainPage(b)) == w)
                        inLayout << Name(MainPage(b));
            }
            QCOMPARE(inLayout, Names(flow));
            const QStringList widths = WidthRowFor(company, setting->curLanguagePos);
            for (int b = 0; b <= PageCount; ++b) {
                const MainPage button = MainPage(b);
                PageTabButton* widget = bar.Button(button);
                const bool shown = flow.contains(button) && !hiddenInFlow.contains(button);
                QVERIFY2(widget->isHidden() != shown, qPrintable(QString("company %1 %2").arg(company).arg(Name(button))));
                QCOMPARE(widget->objectName(), QString("PageTabButton"));
                QVERIFY(widget->isCheckable());
                if (button != kHoverButton) {
                    QCOMPARE(widget->minimumHeight(), 38);
                    QCOMPARE(widget->maximumHeight(), 38);
                }
                WidthRange expected;
                // The width range the button asks within (the one row may lay it out
                // narrower or wider: tst_toolbarfit).
                if (FixtureWidth(widths, button, &expected)) {
                    QVERIFY2(widget->RangeLeast() == expected.min && widget->RangeMost() == expected.max,
                             qPrintable(QString("company %1 %2: %3-%4").arg(company).arg(Name(button))
                                            .arg(widget->RangeLeast()).arg(widget->RangeMost())));
                }
            }
            const bool protocolShown = QList<int>{13, 20, 26, 34, 36, 37, 38, 39, 42, 53}.contains(company);
            QCOMPARE(!bar.ProtocolCombo()->isHidden(), protocolShown);
            QCOMPARE(!bar.ProtocolLabel()->isHidden(), protocolShown);
            QCOMPARE(bar.AutoRefreshBox() != nullptr, company == 47);
            QVERIFY(bar.Button(PageSearch)->isChecked());
        }
    }

    void buttonWidths()
    {
        for (int company = kFirstCompany; company <= kLastCompany; ++company) {
            for (int languagePos : {0, 1, 2}) {
                const QStringList row = WidthRowFor(company, languagePos);
                for (int b = 0; b <= PageCount; ++b) {
                    WidthRange expected, actual;
                    const bool has = FixtureWidth(row, MainPage(b), &expected);
                    const QString what = QString("company %1 language %2 %3").arg(company).arg(languagePos).arg(Name(MainPage(b)));
                    QVERIFY2(PageButtonWidth(company, languagePos, MainPage(b), &actual) == has, qPrintable(what));
                    if (has)
                        QVERIFY2(actual == expected, qPrintable(what));
                }
            }
        }
    }

    // Companies 50 and 56 take their sizes from the language, on every retranslation.
    void widthsFollowLanguage()
    {
        ZQAppSetting* setting = ZQAppSetting::GetInstance();
        setting->companyId = 56;
        setting->curLanguagePos = 0;
        ToolBarFrame bar(nullptr, PageDescriptions());
        QCOMPARE(bar.Button(PageLogin)->RangeLeast(), 163);
        setting->curLanguagePos = 1;
        bar.Retranslate();
        QCOMPARE(bar.Button(PageLogin)->RangeLeast(), 85);
        QCOMPARE(bar.Button(PageChangePassword)->RangeMost(), 210);
        setting->curLanguagePos = 0;
    }

    void filterItems()
    {
        const QList<QStringList> rows = Rows("filter_items.tsv");
        for (int company = kFirstCompany; company <= kLastCompany; ++company) {
            for (const QString page : {"normal", "stream"}) {
                for (int protocol : {-1, 0, 1}) {
                    QString expected;
                    const QString protocolKey = protocol == 1 ? "1" : "0";
                    for (const QStringList& row : rows) {
                        if (row[1] == page && row[2] == protocolKey && Ids(row[0]).contains(company))
                            expected = row[3];
                    }
                    if (expected.isEmpty()) {
                        for (const QStringList& row : rows)
                            if (row[0] == "*" && row[1] == page && row[2] == protocolKey)
                                expected = row[3];
                    }
                    QStringList actual;
                    for (const auto& item : FilterItemsFor(company, protocol, page == "stream"))
                        actual << QString("%1:%2").arg(item.first).arg(item.second);
                    QCOMPARE(actual.join(','), expected);
                }
            }
        }
    }

    void filterRemap()
    {
        const QList<QStringList> rows = Rows("filter_remap.tsv");
        for (int b = 0; b <= PageCount; ++b) {
            for (int company = kFirstCompany; company <= kLastCompany; ++company) {
                QString remap;
                for (const QStringList& row : rows)
                    if (row[0] == Name(MainPage(b)) && Ids(row[1]).contains(company))
                        remap = row[2];
                if (remap.isEmpty())
                    for (const QStringList& row : rows)
                        if (row[0] == Name(MainPage(b)) && row[1] == "*")
                            remap = row[2];
                QMap<int, int> map;
                for (const QString& pair : remap.split(',', Qt::SkipEmptyParts))
                    map.insert(pair.section('>', 0, 0).toInt(), pair.section('>', 1).toInt());
                for (int t = 0; t <= 8; ++t)
                    QVERIFY2(RemapFilterType(MainPage(b), company, t) == map.value(t, t),
                             qPrintable(QString("%1 company %2 t %3").arg(Name(MainPage(b))).arg(company).arg(t)));
            }
        }
    }

    void protocolButtons()
    {
        const QList<QStringList> rows = Rows("protocol_buttons.tsv");
        for (int company = kFirstCompany; company <= kLastCompany; ++company) {
            const QStringList row = RowFor(rows, company);
            const ProtocolButtonRule& rule = ProtocolButtonsFor(company);
            QCOMPARE(Names(rule.follow).join(','), row[1]);
            QCOMPARE(Names(rule.hidden).join(','), row[2]);
        }
    }

    // On the bar: the ONVIF view hides the row's buttons; the normal view brings back those
    // of them that stand in the company's flow, never one outside every layout.
    void protocolViewOnTheBar()
    {
        ZQAppSetting* setting = ZQAppSetting::GetInstance();
        for (int company : {0, 8, 6, 33, 34, 42, 47, 66}) {
            setting->companyId = company;
            ToolBarFrame bar(nullptr, PageDescriptions());
            const ProtocolButtonRule& rule = ProtocolButtonsFor(company);
            const ToolBarButtonSet& set = ToolBarButtonsFor(company);
            bar.ShowProtocolButtons(false);
            for (MainPage b : rule.follow)
                QVERIFY(bar.Button(b)->isHidden());
            QVERIFY(!bar.Button(PageSearch)->isHidden());
            bar.ShowProtocolButtons(true);
            for (MainPage b : rule.follow) {
                const bool inFlow = std::find(set.flow.begin(), set.flow.end(), b) != set.flow.end();
                QCOMPARE(!bar.Button(b)->isHidden(), inFlow);
            }
            for (MainPage b : rule.hidden)
                QVERIFY(bar.Button(b)->isHidden());
        }
    }

    void dialogStyles()
    {
        const QList<QStringList> rows = Rows("dialog_styles.tsv");
        QStringList fallback;
        for (const QStringList& row : rows)
            if (row[0] == "*")
                fallback = row;
        for (int company = kFirstCompany; company <= kLastCompany; ++company) {
            QStringList row = RowFor(rows, company);
            for (int c = 1; c < row.size(); ++c)
                if (row[c] == "=")
                    row[c] = fallback[c];
            QCOMPARE(DialogTitleStyleFor(company), row[1]);
            QCOMPARE(AboutTitleTextIdFor(company), row[2].toInt());
            QCOMPARE(AboutBorderStyleFor(company), row[3]);
            QCOMPARE(DialogTitleMinWidthFor(company), row[4].toInt());
        }
    }

    void buttonTexts_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("search") << 0 << "Search" << "T10" << "T10";
        QTest::newRow("device info tip is 83") << 0 << "DeviceInfo" << "T95" << "T83";
        QTest::newRow("auto upgrade") << 0 << "AutoUpgrade" << "T11" << "T11";
        QTest::newRow("hover") << 33 << "Hover" << "T83" << "T83";
        QTest::newRow("33 password") << 33 << "ChangePassword" << "T13" << "T169";
        QTest::newRow("33 reset") << 33 << "RecoveryDevice" << "T63" << "T289";
        QTest::newRow("33 activation") << 33 << "InitialDevice" << "T288" << "T288";
        QTest::newRow("0 reset") << 0 << "RecoveryDevice" << "T196" << "T196";
    }
    void buttonTexts()
    {
        QFETCH(int, company);
        QFETCH(QString, button);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        ZQAppSetting::GetInstance()->companyId = company;
        ToolBarFrame bar(nullptr, PageDescriptions());
        QCOMPARE(bar.Button(ButtonNamed(button))->text(), text);
        QCOMPARE(bar.Button(ButtonNamed(button))->toolTip(), toolTip);
        // The hover's choices carry the plain texts of the pages they offer.
        QCOMPARE(bar.Hover()->Popup()->Choice(0)->text(), QString("T83"));
        QCOMPARE(bar.Hover()->Popup()->Choice(1)->text(), QString("T171"));
        QCOMPARE(bar.Hover()->Popup()->Choice(2)->text(), QString("T180"));
        QCOMPARE(bar.Hover()->Popup()->Choice(2)->toolTip(), QString("T180"));
        QCOMPARE(bar.FilterLabel()->text(), QString("T14"));
        QCOMPARE(bar.ProtocolCombo()->itemText(0), QString("T137"));
        QCOMPARE(bar.ProtocolCombo()->itemText(1), QString("T138"));
    }

private:
    testenv::Sandbox sandbox_;
};

QTEST_MAIN(TestShellTables)
#include "tst_shelltables.moc"
