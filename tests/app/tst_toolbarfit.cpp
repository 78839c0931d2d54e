// The page buttons' texts against their buttons, in each program's look: for every company
// and every shipped language file, the tool bar is laid out offscreen at the main window's
// smallest width and at the widths of two common screens, and every shown button's text is
// measured with the button's own font. The buttons keep one row; a text fits its button
// with room at both edges; a button asks for the brand's width (within its range) while the
// bar has room, and a text is shortened at its end, with the whole text in the button's
// tool tip, only where the bar is full.

#include "app/programlook.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/brandtables.h"
#include "core/languagetable.h"
#include "widgets/flowlayout.h"
#include "widgets/hoverbutton.h"
#include "widgets/pagetabbutton.h"
#include "app/pageregistry.h"
#include "widgets/toolbarframe.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLayout>
#include <QtTest>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int kFirstCompany = -1;
constexpr int kLastCompany = 70;
// The tool bar's widths in the main window: at its minimum size (1048 less the margins),
// and maximised on screens 1440 and 1920 pixels wide.
constexpr int kBarWidths[] = {1028, 1420, 1900};
// Room a tab's text keeps from each edge of its button.
constexpr int kEdgeRoom = 8;
const QChar kEllipsis(0x2026);
const QChar kJoiner(0x200d);

int TextWidth(const QPushButton& button, const QString& text)
{
    return QFontMetrics(button.font()).size(Qt::TextShowMnemonic, text).width();
}

// Everything wrong with one button; empty when its text is shown as it should be.
// `fromBrand`: the button asks for the brand's width range (a tool-bar button), so it
// takes the width its text needs within that range while the bar has room; `barFull`:
// the bar's row has no room left.
QStringList Faults(const PageTabButton& button, bool fromBrand, bool barFull)
{
    QStringList faults;
    const QString full = button.FullText();
    const QString shown = button.text();
    const int width = button.width();
    const int needed = TextWidth(button, full) + 2 * kEdgeRoom;
    if (TextWidth(button, shown) + 2 * kEdgeRoom > width)
        faults << QStringLiteral("\"%1\" (%2 px) passes its edges at width %3").arg(shown).arg(TextWidth(button, shown)).arg(width);
    if (width < button.minimumWidth() || width > button.maximumWidth())
        faults << QStringLiteral("width %1 outside %2-%3").arg(width).arg(button.minimumWidth()).arg(button.maximumWidth());
    if (shown != full) {
        // A joined script keeps the shape of the letter before the ellipsis with a joiner.
        QString kept = shown.left(shown.size() - 1);
        if (kept.endsWith(kJoiner))
            kept.chop(1);
        if (!shown.endsWith(kEllipsis) || !full.startsWith(kept))
            faults << QStringLiteral("\"%1\" is not \"%2\" cut at its end").arg(shown, full);
        if (!button.toolTip().contains(full))
            faults << QStringLiteral("cut \"%1\" without the whole text in its tool tip \"%2\"").arg(full, button.toolTip());
        if (needed <= width)
            faults << QStringLiteral("\"%1\" cut though width %2 holds it").arg(full).arg(width);
        if (fromBrand && !barFull)
            faults << QStringLiteral("\"%1\" cut at width %2 though the bar has room").arg(full).arg(width);
    } else if (fromBrand && width > std::max(button.RangeLeast(), needed)) {
        faults << QStringLiteral("\"%1\" takes %2 px where it needs %3").arg(full).arg(width).arg(needed);
    }
    if (fromBrand && !barFull && width < button.sizeHint().width())
        faults << QStringLiteral("\"%1\" at width %2 below the %3 it asks for though the bar has room")
                      .arg(full).arg(width).arg(button.sizeHint().width());
    return faults;
}

// The language position a brand gives a file: its place in the brand's language set, and
// for a file outside the set a position other than the first.
int LanguagePosition(int company, const QString& file)
{
    const int pos = LanguageSetFor(company).files.indexOf(file);
    return pos >= 0 ? pos : 1;
}

// Lets polishing, the layout requests it posts and the resizes they bring settle.
void LayOut(QWidget& widget)
{
    for (int i = 0; i < 3; ++i) {
        widget.layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

// Lays the bar out at `width` and returns everything wrong with it: the buttons off one
// row or past the bar's buttons' area while they could be narrower, and each button's
// faults (Faults).
QStringList BarFaults(ToolBarFrame& bar, int width, int* measured)
{
    QStringList faults;
    bar.resize(width, 200);
    LayOut(bar);
    QList<PageTabButton*> row;
    for (int i = 0; i < bar.Flow()->count(); ++i) {
        auto* button = qobject_cast<PageTabButton*>(bar.Flow()->itemAt(i)->widget());
        if (button && !button->isHidden())
            row.append(button);
    }
    // The row's area: the flow's geometry; it is full when its buttons and spacings fill it.
    const QRect area = bar.Flow()->geometry();
    int used = 0;
    bool allAtLeast = true; // no button could be narrower: only then may the row pass its area
    for (PageTabButton* button : row) {
        used += button->width() + (button == row.first() ? 0 : bar.Flow()->horizontalSpacing());
        allAtLeast = allAtLeast && button->width() == button->minimumWidth();
    }
    for (PageTabButton* button : row) {
        if (button->y() != row.first()->y())
            faults << QStringLiteral("\"%1\" on another row").arg(button->FullText());
        const QRect place = button->geometry();
        if (!allAtLeast && (place.left() < area.left() || place.right() > area.right()))
            faults << QStringLiteral("\"%1\" at %2-%3 outside the buttons' area %4-%5")
                          .arg(button->FullText()).arg(place.left()).arg(place.right()).arg(area.left()).arg(area.right());
    }
    const bool full = used >= area.width() - 1;
    for (PageTabButton* button : row) {
        ++*measured;
        faults << Faults(*button, true, full);
    }
    return faults;
}

} // namespace

class TestToolBarFit : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(CreateLanguageTable(testenv::DistDir() + "/Language/ENU.xml"));
    }

    void cleanupTestCase()
    {
        FreeLanguageTable();
        ZQAppSetting::GetInstance()->companyId = 0;
        ZQAppSetting::GetInstance()->curLanguagePos = 0;
    }

    void textsFitTheirButtons_data()
    {
        QTest::addColumn<QString>("file");
        const QStringList files = QDir(testenv::DistDir() + "/Language").entryList({"*.xml"}, QDir::Files, QDir::Name);
        QVERIFY(files.size() > 1);
        for (int i = 0; i < files.size(); ++i)
            if (testenv::InThisShard(i))
                QTest::newRow(qPrintable(files[i])) << files[i];
    }
    void textsFitTheirButtons()
    {
        QFETCH(QString, file);
        QVERIFY(ReloadLanguageTable(testenv::DistDir() + "/Language/" + file));
        ZQAppSetting* setting = ZQAppSetting::GetInstance();
        QStringList faults;
        int measured = 0;
        // The companies by their style sheet: a new application sheet repolishes everything,
        // so each sheet is set once per language rather than once per company.
        std::vector<std::pair<QString, int>> bySheet;
        for (int company = kFirstCompany; company <= kLastCompany; ++company)
            bySheet.emplace_back(ProgramStyleSheet(BrandProfileFor(company)), company);
        std::stable_sort(bySheet.begin(), bySheet.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        QString sheet;
        for (const auto& [companySheet, company] : bySheet) {
            setting->companyId = company;
            setting->curLanguagePos = LanguagePosition(company, file);
            if (companySheet != sheet)
                qApp->setStyleSheet(sheet = companySheet);

            ToolBarFrame bar(nullptr, PageDescriptions());
            bar.setLayoutDirection(LanguageLayoutDirection(file));
            bar.show();
            for (int width : kBarWidths)
                for (const QString& fault : BarFaults(bar, width, &measured))
                    faults << QStringLiteral("company %1 at %2: %3").arg(company).arg(width).arg(fault);
            HoverDialog* popup = bar.Hover()->Popup();
            if (!bar.Hover()->isHidden()) {
                popup->setFixedSize(360, 50);
                popup->show();
                LayOut(*popup);
                for (int i = 0; i < 3; ++i) {
                    ++measured;
                    for (const QString& fault : Faults(*popup->Choice(i), false, false))
                        faults << QStringLiteral("company %1 pop-up: %2").arg(company).arg(fault);
                }
            }
            popup->hide();
        }
        QVERIFY(measured > 0);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, first: %2")
                                                  .arg(faults.size())
                                                  .arg(faults.mid(0, 12).join(QStringLiteral("\n  ")))));
    }

    // The bars reported wrong: company 43 in English cut "Change Password" and "IP Range
    // Search" with room to spare, company 23 in Turkish put its twelfth button on a second
    // row. Each keeps one row, and where the bar has the room, every text is whole.
    void reportedBars_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("whole");
        QTest::newRow("43 English, 1900") << 43 << "ENU.xml" << 1900 << true;
        QTest::newRow("43 English, 1420") << 43 << "ENU.xml" << 1420 << false;
        QTest::newRow("23 Turkish, 1900") << 23 << "TUR_N27.xml" << 1900 << true;
        QTest::newRow("23 Turkish, 1420") << 23 << "TUR_N27.xml" << 1420 << false;
        QTest::newRow("23 Turkish, 1028") << 23 << "TUR_N27.xml" << 1028 << false;
    }
    void reportedBars()
    {
        QFETCH(int, company);
        QFETCH(QString, file);
        QFETCH(int, width);
        QFETCH(bool, whole);
        QVERIFY(ReloadLanguageTable(testenv::DistDir() + "/Language/" + file));
        ZQAppSetting* setting = ZQAppSetting::GetInstance();
        setting->companyId = company;
        setting->curLanguagePos = LanguagePosition(company, file);
        qApp->setStyleSheet(ProgramStyleSheet(BrandProfileFor(company)));
        ToolBarFrame bar(nullptr, PageDescriptions());
        bar.show();
        int measured = 0;
        const QStringList faults = BarFaults(bar, width, &measured);
        QVERIFY(measured >= 11);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
        QStringList cut;
        for (int i = 0; i < bar.Flow()->count(); ++i)
            if (auto* button = qobject_cast<PageTabButton*>(bar.Flow()->itemAt(i)->widget()))
                if (!button->isHidden() && button->IsElided())
                    cut << button->FullText();
        if (whole)
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestToolBarFit)
#include "tst_toolbarfit.moc"
