// Every text a person reads, whole: for every shipped language file and every brand that
// offers it, in each program's look, the main window is laid out at its default size on two
// common screens (maximised, 1366 x 768 and 1920 x 1080, where the search page's panel takes
// its grid and its row) and every page the brand reaches is brought to the front: the search
// page with its edit panel, both search pages with the line a search cut at the list's bound
// shows under the table, the login page's panel on each of its pages (the defaults page
// with a device's factory types), and the dialogs with captions and boxes (the reset prompt
// in its three modes, the first-login dialog, the settings window and About). Every caption,
// button, check box, combo box item, group title and column title must show its whole text
// (tests/support/textfit.h), a dialog's title clear of its close button in either direction
// (the Persian first-login dialog's), and no page may make the window larger than the screen.
//
// The reported ones first: Russian and French password captions, the French activation
// page's captions and mode box, the Russian defaults box and Persian buttons.

#include "app/mainframe.h"
#include "app/pageregistry.h"
#include "app/programlook.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/brandtables.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "pages/defaultpage.h"
#include "pages/defaultselection.h"
#include "pages/deviceconfig.h"
#include "pages/loginframe.h"
#include "search/lansearch.h"
#include "search/listboundline.h"
#include "search/searchframe.h"
#include "widgets/appfont.h"
#include "widgets/basedialog.h"
#include "widgets/hoverbutton.h"
#include "widgets/pagetabbutton.h"
#include "widgets/titlebarframe.h"
#include "widgets/toolbarframe.h"
#include "testenv.h"
#include "textfit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QtTest>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr int kFirstCompany = -1;
constexpr int kLastCompany = 70;
// The window maximised on two common screens: its default size there.
const QSize kWindowSizes[] = {{1366, 768}, {1920, 1080}};

// Lets polishing, the layout requests it posts and the resizes they bring settle.
void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// The pages a brand's tool bar reaches: its own buttons and the hover button's choices.
std::vector<int> ReachedPages(const ToolBarFrame& bar)
{
    std::vector<int> pages;
    const bool hover = !bar.Hover()->isHidden();
    for (int page = 0; page < PageCount; ++page) {
        const PageTabButton* button = bar.Button(page);
        if ((button && !button->isHidden()) || (hover && DescribePage(MainPage(page)).hoverChoice >= 0))
            pages.push_back(page);
    }
    return pages;
}

// The texts of a shown window that are cut, each line led by where it was met; a window
// that does not take the size it was given (a page asks for more) puts its edge past the
// screen's.
QStringList Cuts(QWidget* window, const QString& where, const QSize& given = QSize())
{
    Settle();
    QStringList lines;
    if (given.isValid() && (window->width() > given.width() || window->height() > given.height()))
        lines << where + QStringLiteral(": the window needs %1 x %2, more than the screen's %3 x %4")
                             .arg(window->width())
                             .arg(window->height())
                             .arg(given.width())
                             .arg(given.height());
    for (const QString& line : testenv::CutTexts(window))
        lines << where + QStringLiteral(": ") + line;
    return lines;
}

// The defaults page as a device that reports all three factory types leaves it: the box
// shows them (Default::UpdateItems adds an item of each type's text).
void ShowFactoryTypes(Default* page)
{
    QComboBox* box = page->Form().m_pComCloudType;
    box->clear();
    for (int text : {TextId::RestoreToInactive, TextId::RestoreDefaults, TextId::FactoryDefaults})
        box->addItem(LangString(text));
    box->show();
}

// A dialog shown on its own, as the program shows it, and its cut texts.
QStringList DialogCuts(BaseDialog& dialog, const QString& where)
{
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return {where + QStringLiteral(": never shown")};
    QStringList cuts = Cuts(&dialog, where);
    dialog.hide();
    return cuts;
}

// The dialogs the title bar opens, as they are shown, through the dialog hook.
QStringList TitleBarDialogCuts(TitleBarFrame& bar, const QString& where)
{
    QStringList cuts;
    BaseDialog::SetHook([&](BaseDialog& dialog) {
        if (QTest::qWaitForWindowExposed(&dialog))
            cuts << Cuts(&dialog, where + QStringLiteral(", ") + dialog.windowTitle());
        return int(ResultCancelled);
    });
    bar.ShowAboutWindow();
    if (CurrentBrand().titleBar.settingsEntry)
        bar.ShowSettingsWindow();
    BaseDialog::SetHook({});
    return cuts;
}

} // namespace

class TestTextsFit : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;

    // The program's look for a brand in a language, as its start-up gives it.
    static void Wear(int company, const QString& file)
    {
        ZQAppSetting* setting = ZQAppSetting::GetInstance();
        setting->companyId = company;
        const QStringList files = LanguageSetFor(company).files;
        setting->languageSetFiles = files;
        setting->curLanguagePos = std::max(0, int(files.indexOf(file)));
        const QString sheet = ProgramStyleSheet(BrandProfileFor(company));
        if (qApp->styleSheet() != sheet)
            qApp->setStyleSheet(sheet);
        QApplication::setLayoutDirection(LanguageLayoutDirection(file));
        QApplication::setFont(AppFont(company).Font());
    }

    // Every page the brand reaches, its panels and its dialogs, in a window of each size.
    static QStringList BrandCuts(int company)
    {
        QStringList cuts;
        MainFrame frame;
        QCoreApplication::sendPostedEvents();
        frame.show();
        if (!QTest::qWaitForWindowExposed(&frame))
            return {QStringLiteral("company %1: the window was never shown").arg(company)};
        // The window is maximised on the offscreen screen; here it takes each screen's size.
        frame.setMinimumSize(0, 0);
        frame.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        const std::vector<int> pages = ReachedPages(*frame.ToolBar());
        for (const QSize& size : kWindowSizes) {
            frame.resize(size);
            for (int page : pages) {
                frame.ShowPage(page);
                const QString where = QStringLiteral("company %1 at %2, %3")
                                          .arg(company)
                                          .arg(size.width())
                                          .arg(QLatin1String(DescribePage(MainPage(page)).name));
                if (page == PageSearch)
                    static_cast<SearchFrame*>(frame.Page(page))->SetEditPanelVisible(true);
                // What a search cut at the list's bound says under the table.
                if (auto* line = frame.Page(page)->findChild<ListBoundLine*>())
                    line->ShowOutcome(kMaxSearchDevices, true);
                cuts << Cuts(&frame, where, size);
                if (page != PageLogin)
                    continue;
                DeviceConfig* panel = static_cast<LoginFrame*>(frame.Page(page))->Panel();
                // The panel is disabled until a login: its pages are brought up as its buttons
                // would once it is enabled.
                panel->OnUserPage();
                cuts << Cuts(&frame, where + QStringLiteral(", password page"));
                panel->OnDefaultPage();
                ShowFactoryTypes(panel->DefaultPage());
                cuts << Cuts(&frame, where + QStringLiteral(", defaults page"));
                panel->OnRebootPage();
            }
        }
        const QString where = QStringLiteral("company %1").arg(company);
        for (int mode : {DefaultSelection::ModeGroups, DefaultSelection::ModeItems,
                         DefaultSelection::ModeFactoryType}) {
            DefaultSelection prompt(nullptr, mode, CurrentBrand());
            cuts << DialogCuts(prompt, where + QStringLiteral(", reset prompt %1").arg(mode));
        }
        BaseDialog firstLogin(new InitPwdBox, LangString(TextId::SetInitialPassword), nullptr);
        cuts << DialogCuts(firstLogin, where + QStringLiteral(", first-login dialog"));
        cuts << TitleBarDialogCuts(*frame.TitleBar(), where);
        return cuts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        // The window's start-up search finds nothing at once.
        SearchSdk& calls = SearchSdkCalls();
        calls.startMultiSearch = [](const char*, TQWrapperTextCallback, void*) -> std::int32_t { return 0; };
        calls.netSearchDev = [](const TQSdkSearchRequest*) -> std::int32_t { return TQ_ERR_NOT_INITIALISED; };
        calls.onvifSearchStart = [](const TQSdkSearchRequest*) -> std::int32_t { return 0; };
        QVERIFY(CreateLanguageTable(testenv::DistDir() + "/Language/ENU.xml"));
    }

    void cleanupTestCase()
    {
        FreeLanguageTable();
        ZQAppSetting::GetInstance()->companyId = 0;
        ZQAppSetting::GetInstance()->curLanguagePos = 0;
    }

    // The texts reported cut, each where it was met.
    void reportedTexts_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("text");
        struct Row {
            const char* name;
            int company; // a brand that offers the file (the brand tables)
            const char* file;
            MainPage page;
            const char* text; // a text the page shows, or none
        };
        const Row rows[] = {
            {"Russian confirmation", 55, "RUS_N12.xml", PageChangePassword, "Подтверждение пароля"},
            {"French new password", 54, "FRENCH_VYX.xml", PageChangePassword, "Nouveau mot de passe"},
            {"French confirmation", 54, "FRENCH_VYX.xml", PageChangePassword, "Confirmer le mot de passe"},
            {"French activation caption", 54, "FRENCH_VYX.xml", PageInitialDevice, "Nouveau mot de passe"},
            {"French activation mode", 54, "FRENCH_VYX.xml", PageInitialDevice, "Identique au mot de passe de l'appareil"},
            {"Russian defaults box", 55, "RUS_N12.xml", PageLogin, "Возврат в неактивированное состояние"},
            {"Persian buttons", 63, "PERSION_N28.xml", PageRebootDevice, ""},
        };
        for (std::size_t i = 0; i < std::size(rows); ++i)
            if (testenv::InThisShard(int(i)))
                QTest::newRow(rows[i].name) << rows[i].company << QString(rows[i].file) << int(rows[i].page)
                                            << QString::fromUtf8(rows[i].text);
    }
    void reportedTexts()
    {
        QFETCH(int, company);
        QFETCH(QString, file);
        QFETCH(int, page);
        QFETCH(QString, text);
        QVERIFY2(LanguageSetFor(company).files.contains(file), qPrintable(LanguageSetFor(company).files.join(',')));
        QVERIFY(ReloadLanguageTable(testenv::DistDir() + "/Language/" + file));
        Wear(company, file);
        MainFrame frame;
        QCoreApplication::sendPostedEvents();
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.setMinimumSize(0, 0);
        frame.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        frame.resize(kWindowSizes[0]);
        frame.ShowPage(page);
        QWidget* shown = frame.Page(page);
        if (page == PageLogin) {
            DeviceConfig* panel = static_cast<LoginFrame*>(shown)->Panel();
            panel->OnDefaultPage();
            ShowFactoryTypes(panel->DefaultPage());
        }
        Settle();
        // The text is there (the file says it), and whole.
        bool met = text.isEmpty();
        for (QLabel* l : shown->findChildren<QLabel*>())
            met = met || (l->isVisible() && l->text() == text);
        for (QComboBox* c : shown->findChildren<QComboBox*>())
            met = met || (c->isVisible() && c->findText(text) >= 0);
        QVERIFY2(met, qPrintable(text));
        const QStringList cuts = Cuts(&frame, QString(), kWindowSizes[0]);
        QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join(QStringLiteral("\n  "))));
        ZQAppSetting::GetInstance()->companyId = 0;
    }

    // Every language file, every brand that offers it: a row each, so that the shares of the
    // table are alike (English alone is offered by most brands).
    void textsWhole_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("company");
        const QStringList files = QDir(testenv::DistDir() + "/Language").entryList({"*.xml"}, QDir::Files, QDir::Name);
        QVERIFY(files.size() > 1);
        // By the brands' style sheets: a new application sheet repolishes everything.
        std::vector<std::tuple<QString, QString, int>> rows;
        for (const QString& file : files)
            for (int company = kFirstCompany; company <= kLastCompany; ++company)
                if (LanguageSetFor(company).files.contains(file))
                    rows.emplace_back(ProgramStyleSheet(BrandProfileFor(company)), file, company);
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
        QVERIFY(rows.size() > std::size_t(files.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& [sheet, file, company] = rows[i];
            if (testenv::InThisShard(int(i)))
                QTest::addRow("%s, company %d", qPrintable(file), company) << file << company;
        }
    }
    void textsWhole()
    {
        QFETCH(QString, file);
        QFETCH(int, company);
        QVERIFY(ReloadLanguageTable(testenv::DistDir() + "/Language/" + file));
        Wear(company, file);
        const QStringList cuts = BrandCuts(company);
        ZQAppSetting::GetInstance()->companyId = 0;
        // QtTest cuts a long message: the whole list goes to the log first.
        for (const QString& cut : cuts)
            qInfo("%s", qPrintable(cut));
        QVERIFY2(cuts.isEmpty(), qPrintable(QStringLiteral("%1 texts cut, first:\n  %2")
                                                .arg(cuts.size())
                                                .arg(cuts.mid(0, 8).join(QStringLiteral("\n  ")))));
    }
};

QTEST_MAIN(TestTextsFit)
#include "tst_textsfit.moc"
