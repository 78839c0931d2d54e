// The program's look against the brands' colours, in each program: under the brand's style
// sheet the device tables, the page labels and the message texts are drawn on a ground
// they can be read on, and the labels keep the brand's colour; every dialog a person meets
// (messages, the About box, the reset's prompt, Qt's file dialog and its questions) is
// drawn, and each of its texts measured against its ground (tests/support/textcontrast.h).

#include "app/pageregistry.h"
#include "app/programlook.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "pages/defaultselection.h"
#include "pages/rebootdevice.h"
#include "table/checkboxtableview.h"
#include "widgets/basedialog.h"
#include "widgets/brandcolour.h"
#include "widgets/hoverbutton.h"
#include "widgets/qtcatalogue.h"
#include "widgets/titlebarframe.h"
#include "widgets/toolbarframe.h"
#include "widgets/zqmessagebox.h"
#include "testenv.h"
#include "textcontrast.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QLabel>
#include <QToolTip>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr int kFirstCompany = -1;
constexpr int kLastCompany = 70;

// Contrast ratio of two colours by their relative luminance (1 for equal colours, 21 for
// black on white). Some brand colours stay below the 3:1 that guidelines ask for large
// text (orange links reach about 2.5 on light rows); 2.4 still parts them clearly from
// near-white on near-white (about 1.1).
constexpr double kReadable = 2.4;

double Luminance(const QColor& c)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString Name(const QColor& c) { return c.name(); }

// The page ground: the background the style sheet gives the frame of every dialog, the
// same as the main window's.
QColor PageGround()
{
    QWidget frame;
    frame.setObjectName(QStringLiteral("DialogFrame"));
    frame.ensurePolished();
    return frame.palette().color(QPalette::Window);
}

// A message box in its dialog, built under a company's style sheet as that company builds
// it; the settings' company goes back to 54. The dialog owns the box.
std::unique_ptr<BaseDialog> MessageDialog(int company, int buttons, ZQMessageBox** box)
{
    ZQAppSetting::GetInstance()->companyId = company;
    qApp->setStyleSheet(ProgramStyleSheet(BrandProfileFor(company)));
    *box = new ZQMessageBox(QStringLiteral("message"), nullptr, buttons, ZQMessageBox::IconInformation);
    auto dialog = std::make_unique<BaseDialog>(*box, QStringLiteral("title"), nullptr);
    ZQAppSetting::GetInstance()->companyId = 54;
    return dialog;
}

// Fails with the colours when the text cannot be read on the ground.
#define CHECK_READABLE(text, ground, what)                                                                            \
    QVERIFY2(Contrast(text, ground) >= kReadable,                                                                       \
             qPrintable(QStringLiteral("%1: %2 on %3, contrast %4")                                                     \
                            .arg(QLatin1String(what), Name(text), Name(ground))                                          \
                            .arg(Contrast(text, ground))))

void CheckTable(const BrandProfile& brand)
{
    CheckBoxTableView view;
    view.ensurePolished();
    const QPalette palette = view.palette();
    const QColor ip = ToQColor(brand.table.ipColumnColour);
    const QColor other =
        brand.table.otherColumnsColour.IsValid() ? ToQColor(brand.table.otherColumnsColour) : palette.color(QPalette::Text);
    const QColor hover = ToQColor(brand.table.hoverRowColour);
    for (const QColor& ground : {palette.color(QPalette::Base), palette.color(QPalette::AlternateBase), hover}) {
        CHECK_READABLE(ip, ground, "IP column");
        CHECK_READABLE(other, ground, "other columns");
    }
}

// The colour a button is drawn in near its top edge, away from its text and corners.
QColor Ground(QPushButton* button)
{
    const QImage image = button->grab().toImage();
    return image.pixelColor(image.width() / 2, 4);
}

// Shows a top-level widget, lets it lay out and paint, and returns its texts that cannot be
// read, each named with `what`.
QStringList Unreadable(QWidget* window, const QString& what)
{
    window->show();
    QStringList faint;
    if (!QTest::qWaitForWindowExposed(window))
        faint << what + QStringLiteral(": never shown");
    QCoreApplication::processEvents();
    for (const QString& line : testenv::UnreadableTexts(window))
        faint << what + QStringLiteral(": ") + line;
    window->hide();
    return faint;
}

// Qt's file dialog as the pages open it, over a folder with a few files, its list read.
QStringList UnreadableFileDialog(const QString& folder)
{
    QFileDialog dialog(nullptr, QStringLiteral("Open"), folder, QStringLiteral("Firmware (*.sw)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* model = dialog.findChild<QFileSystemModel*>();
    dialog.show();
    // The folder is read on a thread of the model: its rows, then the list that shows them.
    const bool listed = QTest::qWaitFor([&] { return model->rowCount(model->index(folder)) > 0; }, 60000);
    dialog.selectFile(QStringLiteral("backup.txt")); // a chosen row, in the list's selection colours
    const bool shown = QTest::qWaitForWindowExposed(&dialog);
    QCoreApplication::processEvents();
    bool measured = false;
    for (const testenv::TextSample& sample : testenv::MeasureTexts(&dialog))
        measured = measured || sample.text.contains(QLatin1String("upgrade-V4.0.0.1"));
    QStringList faint = Unreadable(&dialog, QStringLiteral("file dialog"));
    if (!shown || !listed || !measured)
        faint << QStringLiteral("file dialog: the folder's files were never measured");
    // The question it asks before replacing a file.
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Save"),
                         QStringLiteral("backup.txt already exists.\nDo you want to replace it?"),
                         QMessageBox::Yes | QMessageBox::No, &dialog);
    faint << Unreadable(&question, QStringLiteral("file dialog's question"));
    return faint;
}

} // namespace

class TestProgramLook : public QObject {
    Q_OBJECT

    std::unique_ptr<testenv::Sandbox> sandbox_;

private slots:
    // The program starts as company 54, whose tables are drawn in near-white.
    void initTestCase()
    {
        // Drawn in the font the tests chose, whatever fonts the machine has.
        const QString font = testenv::TestFontMissing();
        QVERIFY2(font.isEmpty(), qPrintable(font));
        sandbox_ = std::make_unique<testenv::Sandbox>();
        QVERIFY(sandbox_->isValid());
        sandbox_->setShippedConfig("<Config><Language cursel=\"0\"><File name=\"ENU.xml\"/></Language>"
                                   "<Company>54</Company><Version>V1</Version><Protocol curpro=\"0\"/></Config>");
        SetUpProgramLook(*qApp);
        QCOMPARE(ZQAppSetting::GetInstance()->companyId.load(), 54);
    }

    void cleanupTestCase()
    {
        ZQAppSetting::GetInstance()->FreeLanguage();
        RemoveLanguageQtCatalogue();
    }

    // The look that the start-up gives the settings' brand.
    void startUpLookFitsTheBrand()
    {
        CheckTable(CurrentBrand());
        const QColor label = ToQColor(CurrentBrand().pages.rebootLabelColour);
        CHECK_READABLE(label, PageGround(), "page label");
    }

    // Every brand's table colours on the table ground of its style sheet.
    void tablesReadable_data()
    {
        QTest::addColumn<int>("company");
        for (int company = kFirstCompany; company <= kLastCompany; ++company)
            QTest::addRow("company %d", company) << company;
    }
    void tablesReadable()
    {
        QFETCH(int, company);
        qApp->setStyleSheet(ProgramStyleSheet(BrandProfileFor(company)));
        CheckTable(BrandProfileFor(company));
    }

    // The brand-coloured labels of a page keep the brand's colour under the style sheet,
    // and can be read on the page ground; so can the labels without a brand colour.
    void pageLabels_data()
    {
        QTest::addColumn<int>("company");
        for (int company : {0, 54, 57, 58, 59, 65})
            QTest::addRow("company %d", company) << company;
    }
    void pageLabels()
    {
        QFETCH(int, company);
        const BrandProfile& brand = BrandProfileFor(company);
        ZQAppSetting::GetInstance()->companyId = company;
        qApp->setStyleSheet(ProgramStyleSheet(brand));
        const QColor ground = PageGround();
        RebootDevice page(DescribePage(PageRebootDevice), CurrentBrand());
        ZQAppSetting::GetInstance()->companyId = 54;
        QLabel plain(QStringLiteral("plain"), &page);
        for (QLabel* label : {page.Form().m_pLabelUser, page.Form().m_pLablePwd, &plain}) {
            label->ensurePolished();
            const QColor shown = label->palette().color(QPalette::WindowText);
            if (label != &plain && brand.pages.rebootLabelColour.IsValid())
                QCOMPARE(Name(shown), Name(ToQColor(brand.pages.rebootLabelColour)));
            CHECK_READABLE(shown, ground, "page label");
        }
    }

    // Only the selected tab looks selected, and in the page pop-up only the chosen entry
    // looks chosen (the others look alike). The look under the pointer needs a real pointer:
    // the screenshots show it.
    void selectedLooksSelected_data()
    {
        QTest::addColumn<int>("company");
        for (int company : {0, 33, 54, 58})
            QTest::addRow("company %d", company) << company;
    }
    void selectedLooksSelected()
    {
        QFETCH(int, company);
        ZQAppSetting::GetInstance()->companyId = company;
        qApp->setStyleSheet(ProgramStyleSheet(BrandProfileFor(company)));
        ToolBarFrame bar(nullptr, PageDescriptions());
        bar.show();
        QPushButton* selected = bar.Button(PageSearch);
        QPushButton* other = bar.Button(PageLogin);
        QVERIFY(selected->isChecked() && !other->isChecked());
        const QColor chosen = Ground(selected);
        QVERIFY2(Ground(other) != chosen, qPrintable(Name(chosen)));

        HoverDialog* popup = bar.Hover()->Popup();
        popup->show();
        popup->Choice(1)->setChecked(true);
        const QColor entry = Ground(popup->Choice(1));
        QVERIFY2(Ground(popup->Choice(0)) != entry, qPrintable(Name(entry)));
        QCOMPARE(Name(Ground(popup->Choice(0))), Name(Ground(popup->Choice(2))));
        // In the tabs' colours: chosen as the selected tab, the others as the other tabs.
        QCOMPARE(Name(entry), Name(chosen));
        QCOMPARE(Name(Ground(popup->Choice(0))), Name(Ground(other)));
        popup->hide();

        // Tool tips are drawn by the program's style sheet, not in the platform's yellow.
        QToolTip::showText(selected->mapToGlobal(QPoint(5, 5)), QStringLiteral("tip"), selected);
        QWidget* tip = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                tip = w;
        QVERIFY(tip);
        const QImage image = tip->grab().toImage();
        const QColor tipGround = image.pixelColor(2, image.height() / 2);
        QToolTip::hideText();
        const QColor platform = QToolTip::palette().color(QPalette::ToolTipBase);
        QVERIFY2(tipGround != platform && tipGround != QColor(255, 255, 220), qPrintable(Name(tipGround)));
        ZQAppSetting::GetInstance()->companyId = 54;
    }

    // A message's text on the dialog's ground.
    void messageText_data() { pageLabels_data(); }
    void messageText()
    {
        QFETCH(int, company);
        ZQMessageBox* box = nullptr;
        const std::unique_ptr<BaseDialog> dialog = MessageDialog(company, ZQMessageBox::ButtonsOk, &box);
        box->TextLabel()->ensurePolished();
        auto* frame = dialog->findChild<QWidget*>(QStringLiteral("DialogFrame"));
        QVERIFY(frame);
        frame->ensurePolished();
        CHECK_READABLE(box->TextLabel()->palette().color(QPalette::WindowText), frame->palette().color(QPalette::Window),
                       "message text");
    }

    // The measure itself: a grey text on a grey ground is reported, a black one on white is
    // not, and both are found.
    void contrastMeasured()
    {
        QWidget window;
        window.setStyleSheet(QStringLiteral("QWidget { background: #808080; }"));
        auto* faint = new QLabel(QStringLiteral("Faint text"), &window);
        faint->setStyleSheet(QStringLiteral("color: #8c8c8c; background: #808080;"));
        auto* plain = new QLabel(QStringLiteral("Plain text"), &window);
        plain->setStyleSheet(QStringLiteral("color: black; background: white;"));
        plain->move(0, 40);
        window.resize(200, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList found;
        for (const testenv::TextSample& sample : testenv::MeasureTexts(&window))
            found << sample.text;
        QVERIFY2(found.contains(QStringLiteral("Faint text")) && found.contains(QStringLiteral("Plain text")),
                 qPrintable(found.join(QLatin1Char(','))));
        const QStringList unreadable = testenv::UnreadableTexts(&window);
        QCOMPARE(unreadable.size(), 1);
        QVERIFY(unreadable.front().contains(QLatin1String("Faint text")));
    }

    // The verdict on a measured text: where its pixels show the colour it is asked in, that
    // colour decides, so a light face whose strokes fall short of a dark ink reads, and a
    // nominal ink below the floor does not, whatever the strokes reach; where they show
    // another colour (lighter than the ink asked, or another hue), the strokes decide.
    void nominalInkDecides_data()
    {
        QTest::addColumn<QColor>("nominal");
        QTest::addColumn<QColor>("strongest");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<bool>("brand");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("readable");
        const QColor light(0xf3, 0xf4, 0xf5);
        const QColor red(0xde, 0x1f, 0x26);
        // The "1" of a light face in #333333: two thirds of the ink at the most covered pixel.
        QTest::newRow("thin stroke of a dark ink") << QColor(0x33, 0x33, 0x33) << QColor(0x5f, 0x5f, 0x60)
                                                   << QColor(0x72, 0x72, 0x73) << light << false << true << true;
        QTest::newRow("white on the brand's red, strokes short") << QColor(Qt::white) << QColor(0xfe, 0xf8, 0xf8)
                                                                 << QColor(0xfd, 0xf3, 0xf3) << red << false << true << true;
        QTest::newRow("ink below the floor, strokes whole") << QColor(0x77, 0x77, 0x77) << QColor(0x77, 0x77, 0x77)
                                                            << QColor(0x77, 0x77, 0x77) << light << false << true << false;
        QTest::newRow("ink below the floor, strokes short") << QColor(0x76, 0x76, 0x76) << QColor(0x90, 0x90, 0x90)
                                                            << QColor(0xa0, 0xa0, 0xa0) << light << false << true << false;
        QTest::newRow("drawn lighter than asked") << QColor(0x33, 0x33, 0x33) << QColor(0x99, 0x99, 0x99)
                                                  << QColor(0x99, 0x99, 0x99) << light << false << false << false;
        QTest::newRow("drawn in another colour than asked") << QColor(Qt::black) << QColor(Qt::white)
                                                            << QColor(Qt::white) << QColor(0x60, 0x6d, 0x85) << false
                                                            << false << true;
        QTest::newRow("drawn in another hue than asked") << QColor(0x20, 0x40, 0xc0) << QColor(0xe0, 0x80, 0x60)
                                                         << QColor(0xe0, 0x80, 0x60) << light << false << false << false;
        QTest::newRow("nothing drawn") << QColor(0x33, 0x33, 0x33) << light << light << light << false << false
                                       << false;
        QTest::newRow("asked in the ground's colour") << QColor(0x8c, 0x8c, 0x8c) << QColor(0x8c, 0x8c, 0x8c)
                                                      << QColor(0x8c, 0x8c, 0x8c) << QColor(0x80, 0x80, 0x80) << false
                                                      << true << false;
        QTest::newRow("brand's orange on a light row") << QColor(0xf0, 0x80, 0x20) << QColor(0xf1, 0x88, 0x2c)
                                                       << QColor(0xf1, 0x88, 0x2c) << light << true << true << true;
    }
    void nominalInkDecides()
    {
        QFETCH(QColor, nominal);
        QFETCH(QColor, strongest);
        QFETCH(QColor, ink);
        QFETCH(QColor, ground);
        QFETCH(bool, brand);
        QFETCH(bool, shown);
        QFETCH(bool, readable);
        testenv::TextSample sample;
        sample.where = QStringLiteral("label");
        sample.text = QStringLiteral("1");
        sample.nominal = nominal;
        sample.nominalRatio = testenv::ContrastRatio(nominal, ground);
        sample.strongest = strongest;
        sample.ink = ink;
        sample.ground = ground;
        sample.ratio = testenv::ContrastRatio(ink, ground);
        sample.brandColour = brand;
        QCOMPARE(testenv::ShowsNominal(sample), shown);
        sample.showsNominal = shown;
        const QString why = testenv::Unreadable(sample);
        QVERIFY2(why.isEmpty() == readable, qPrintable(why));
    }

    // Every dialog of every brand, drawn under the brand's style sheet: the texts of an
    // OK/Cancel message, the About box, the reset's prompt in its three modes and Qt's file
    // dialog with its question can each be read on their ground.
    void dialogsReadable_data()
    {
        QTest::addColumn<int>("company");
        for (int company = kFirstCompany; company <= kLastCompany; ++company)
            QTest::addRow("company %d", company) << company;
    }
    void dialogsReadable()
    {
        QFETCH(int, company);
        ZQAppSetting* setting = ZQAppSetting::GetInstance();
        setting->companyId = company;
        const auto back = qScopeGuard([setting] { setting->companyId = 54; });
        const QString sheet = ProgramStyleSheet(BrandProfileFor(company));
        if (qApp->styleSheet() != sheet)
            qApp->setStyleSheet(sheet);
        QStringList faint;

        ZQMessageBox* box = nullptr;
        const std::unique_ptr<BaseDialog> message = MessageDialog(company, ZQMessageBox::ButtonsOkCancel, &box);
        setting->companyId = company;
        faint << Unreadable(message.get(), QStringLiteral("message"));

        // The About box as the title bar's menu opens it.
        TitleBarFrame bar(nullptr, true);
        bool aboutShown = false;
        BaseDialog::SetHook([&](BaseDialog& dialog) {
            aboutShown = QTest::qWaitForWindowExposed(&dialog);
            QCoreApplication::processEvents();
            for (const QString& line : testenv::UnreadableTexts(&dialog))
                faint << QStringLiteral("About: ") + line;
            return int(ResultCancelled);
        });
        bar.ShowAboutWindow();
        BaseDialog::SetHook({});
        QVERIFY(aboutShown);

        for (int mode : {DefaultSelection::ModeGroups, DefaultSelection::ModeItems, DefaultSelection::ModeFactoryType}) {
            DefaultSelection prompt(nullptr, mode, CurrentBrand());
            faint << Unreadable(&prompt, QStringLiteral("reset prompt, mode %1").arg(mode));
        }

        // Qt's file dialog takes only the style sheet: once per sheet.
        static QStringList sheetsSeen;
        if (!sheetsSeen.contains(sheet)) {
            sheetsSeen << sheet;
            QTemporaryDir folder;
            for (const char* name : {"backup.txt", "upgrade-V4.0.0.1.sw"})
                testenv::WriteFile(folder.filePath(QLatin1String(name)), "x");
            faint << UnreadableFileDialog(folder.path());
        }
        QVERIFY2(faint.isEmpty(), qPrintable(QStringLiteral("%1 texts too faint:\n  %2")
                                                 .arg(faint.size())
                                                 .arg(faint.mid(0, 20).join(QStringLiteral("\n  ")))));
    }

    // The button strip of an OK/Cancel message belongs to the dialog's ground: a dark
    // strip under a dark body, a light one under a light body, in either program.
    void messageButtonStrip_data() { pageLabels_data(); }
    void messageButtonStrip()
    {
        QFETCH(int, company);
        ZQMessageBox* box = nullptr;
        const std::unique_ptr<BaseDialog> dialog = MessageDialog(company, ZQMessageBox::ButtonsOkCancel, &box);
        auto* frame = dialog->findChild<QWidget*>(QStringLiteral("DialogFrame"));
        QVERIFY(frame);
        dialog->resize(400, 200);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        const QImage body = frame->grab().toImage();
        const QColor ground = body.pixelColor(body.width() / 2, body.height() / 3);
        const QImage panel = box->ButtonPanel()->grab().toImage();
        const QColor strip = panel.pixelColor(panel.width() / 4, panel.height() / 2);
        QVERIFY2(Contrast(strip, ground) < 1.6,
                 qPrintable(QStringLiteral("strip %1 under body %2").arg(Name(strip), Name(ground))));
        dialog->hide();
    }
};

QTEST_MAIN(TestProgramLook)
#include "tst_programlook.moc"
