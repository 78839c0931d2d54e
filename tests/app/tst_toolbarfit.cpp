// The page buttons' texts against their buttons, in each program's look: for every company
// and every shipped language file, the tool bar is laid out offscreen and every shown
// button's text is measured with the button's own font. A text fits its button with room
// at both edges; where the brand's maximum width cannot hold it, it is shortened at its
// end and the button's tool tip shows the whole text.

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
// The tool bar's width in the main window at its minimum size (1048 less the margins).
constexpr int kBarWidth = 1028;
// Room a tab's text keeps from each edge of its button.
constexpr int kEdgeRoom = 8;
const QChar kEllipsis(0x2026);

int TextWidth(const QPushButton& button, const QString& text)
{
    return QFontMetrics(button.font()).size(Qt::TextShowMnemonic, text).width();
}

// Everything wrong with one button; empty when its text is shown as it should be.
// `fromBrand`: the button's width range is the brand's (a tool-bar button), so it takes
// the width its text needs within that range.
QStringList Faults(const PageTabButton& button, bool fromBrand)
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
        if (!shown.endsWith(kEllipsis) || !full.startsWith(shown.left(shown.size() - 1)))
            faults << QStringLiteral("\"%1\" is not \"%2\" cut at its end").arg(shown, full);
        if (!button.toolTip().contains(full))
            faults << QStringLiteral("cut \"%1\" without the whole text in its tool tip \"%2\"").arg(full, button.toolTip());
        if (needed <= width)
            faults << QStringLiteral("\"%1\" cut though width %2 holds it").arg(full).arg(width);
        if (fromBrand && width != button.maximumWidth())
            faults << QStringLiteral("\"%1\" cut at width %2 below the maximum %3").arg(full).arg(width).arg(button.maximumWidth());
    } else if (fromBrand && width > std::max(button.minimumWidth(), needed)) {
        faults << QStringLiteral("\"%1\" takes %2 px where it needs %3").arg(full).arg(width).arg(needed);
    }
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
            bar.resize(kBarWidth, 200);
            bar.show();
            LayOut(bar);
            QList<std::pair<PageTabButton*, bool>> buttons;
            for (int i = 0; i < bar.Flow()->count(); ++i) {
                auto* button = qobject_cast<PageTabButton*>(bar.Flow()->itemAt(i)->widget());
                if (button && !button->isHidden())
                    buttons.append({button, true});
            }
            HoverDialog* popup = bar.Hover()->Popup();
            if (!bar.Hover()->isHidden()) {
                popup->setFixedSize(360, 50);
                popup->show();
                LayOut(*popup);
                for (int i = 0; i < 3; ++i)
                    buttons.append({popup->Choice(i), false});
            }
            for (const auto& b : buttons) {
                ++measured;
                for (const QString& fault : Faults(*b.first, b.second))
                    faults << QStringLiteral("company %1: %2").arg(company).arg(fault);
            }
            popup->hide();
        }
        QVERIFY(measured > 0);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, first: %2")
                                                  .arg(faults.size())
                                                  .arg(faults.mid(0, 12).join(QStringLiteral("\n  ")))));
    }
};

QTEST_MAIN(TestToolBarFit)
#include "tst_toolbarfit.moc"
