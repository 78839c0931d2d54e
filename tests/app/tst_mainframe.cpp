// The main window: its pages, the page switches and filter routing driven through the
// tool bar, the frameless edge zones and resize steps, maximising and the slider clicks.

#include "app/mainframe.h"
#include "batch/batchpage.h"
#include "device/deviceinfo.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "app/pageregistry.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/tableviewsortproxy.h"
#include "pages/loginframe.h"
#include "search/lansearch.h"
#include "search/searchframe.h"
#include "upgrade/upgradeframe.h"
#include "widgets/hoverbutton.h"
#include "widgets/titlebarframe.h"
#include "widgets/toolbarframe.h"
#include "testenv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QTableView>
#include <QtTest>

#include "search/lansearch.h"

namespace {
ZQAppSetting* Setting()
{
    return ZQAppSetting::GetInstance();
}

} // namespace

// Each test builds its own window, and the company has to be set before that, because the window's
// parts are chosen while it is built. The settings object is one for the whole program, so
// whatever a test changes there lasts until cleanup() puts it back.
class TestMainFrame : public QObject {
    Q_OBJECT

private slots:
    // The window starts a LAN search, which holds the tool bar until it publishes. Here the
    // search calls are refused at once, so the empty list is published on the first pass
    // of the event loop.
    static void SearchDone() { QCoreApplication::sendPostedEvents(); }

    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        // The table of search calls is shared by the program, so replacing the entries once,
        // before the first window exists, serves all the tests. The lambdas capture nothing, as
        // they must to become plain function pointers.
        SearchSdk& calls = SearchSdkCalls();
        calls.startMultiSearch = [](const char*, TQWrapperTextCallback, void*) -> std::int32_t { return 0; };
        calls.netSearchDev = [](const TQSdkSearchRequest*) -> std::int32_t { return TQ_ERR_NOT_INITIALISED; };
        calls.onvifSearchStart = [](const TQSdkSearchRequest*) -> std::int32_t { return 0; };
        // Texts such as T34 and T262 in the checks below are those of this test language.
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
    }
    // Runs after every test and every data row, also after a failed one. Tests that set no company
    // count on the 0 left here, and the exit flag has to be lowered because each destroyed window
    // raises it.
    void cleanup()
    {
        Setting()->companyId = 0;
        Setting()->SetExitFlag(false);
    }

    void pagesInStackOrder()
    {
        MainFrame frame;
        // Until the search has published, the tool bar is held and its buttons are disabled, and
        // click() on a disabled button does nothing. That is why the tests call this straight
        // after building a window.
        SearchDone();
        // The stack is the registry's, row for row: a page added by its row needs nothing here.
        const int count = int(PageRegistry().size());
        QCOMPARE(count, int(PageCount));
        QCOMPARE(frame.Stack()->count(), count);
        // Every row makes the page class it names.
        for (int i = 0; i < count; ++i) {
            // One number serves as registry row, stack index and page id. The other tests compare
            // currentIndex() with page ids and rely on it.
            const PageDescription& row = PageRegistry().at(std::size_t(i)).description;
            QWidget* page = frame.Page(i);
            // The meta object gives the class's own name only if the class has Q_OBJECT; without
            // it the name of its base would appear here.
            QCOMPARE(QString(page->metaObject()->className()), QString(row.name));
            QCOMPARE(frame.ToolPageAt(i)->Widget(), page);
            QCOMPARE(int(row.page), i);
        }
        QCOMPARE(frame.Stack()->currentIndex(), int(PageSearch));
        QCOMPARE(frame.minimumSize(), QSize(1048, 636));
        QVERIFY(frame.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(frame.TitleBar()->height(), 50);
        QCOMPARE(qobject_cast<SearchFrame*>(frame.Page(PageSearch))->FilterType(), 1);
    }

    void titleHeightOf2()
    {
        // The taller bar makes room for a second logo above; company 0 has a height of 50 in the
        // test before.
        Setting()->companyId = 2;
        MainFrame frame;
        SearchDone();
        QCOMPARE(frame.TitleBar()->maximumHeight(), 150);
        QVERIFY(frame.TitleBar()->UpperLogoLabel());
    }

    // Clicking a page button shows its page, hides the protocol box and hands the page the
    // filter; later filter changes go to the page of the checked button.
    void pageSwitchesAndFilterRouting()
    {
        Setting()->companyId = 0;
        MainFrame frame;
        SearchDone();
        ToolBarFrame* bar = frame.ToolBar();
        // Every page hears of every change of the shown page (the upgrade page ends its
        // checks on it).
        auto* upgrade = qobject_cast<UpgradeFrame*>(frame.Page(PageUpgrade));
        QVERIFY(upgrade);
        // The spy is made before the first switch, so the count of 1 below covers that one click.
        QSignalSpy stackChanges(upgrade, &UpgradeFrame::focusout);
        // The text is typed while the search page is in front, so the workbook page can get it
        // only through the switch itself.
        bar->FilterEdit()->setText("cam");
        bar->Button(PageExportExcel)->click();
        QCOMPARE(frame.Stack()->currentIndex(), int(PageExportExcel));
        QCOMPARE(stackChanges.count(), 1);
        QCOMPARE(frame.FilterTarget(), int(PageExportExcel));
        // The window is never shown in this test, so isVisible() would be false for any widget.
        // isHidden() tells whether the box itself was hidden.
        QVERIFY(bar->ProtocolCombo()->isHidden());
        auto* workbook = qobject_cast<BatchPage*>(frame.Page(PageExportExcel));
        QVERIFY(workbook);
        QCOMPARE(workbook->Model()->filterText, QString("cam"));
        // Company 0 remaps the workbook page's third field (t 3) to 4.
        bar->FilterCombo()->setCurrentIndex(2);
        QCOMPARE(workbook->Proxy()->filterKeyColumn(), 4);
        bar->FilterEdit()->setText("lobby");
        QCOMPARE(workbook->Model()->filterText, QString("lobby"));
        // The stream page gets its own field list.
        bar->Button(PageStreamConfig)->click();
        // The list is filled again at each switch: three fields for the stream page, then five for
        // the OSD page.
        QCOMPARE(bar->FilterCombo()->count(), 3);
        QCOMPARE(bar->FilterCombo()->itemText(1), QString("T34"));
        bar->Button(PageOSDConfig)->click();
        QCOMPARE(bar->FilterCombo()->count(), 5);
        // The configuration page has no filter target.
        auto* login = qobject_cast<LoginFrame*>(frame.Page(PageLogin));
        QVERIFY(login);
        // Made just before the click, so it counts the notice of this one switch to the login
        // page.
        QSignalSpy shown(login, &LoginFrame::IsLoginFrame);
        bar->Button(PageLogin)->click();
        QCOMPARE(frame.Stack()->currentIndex(), int(PageLogin));
        // With -1, filter changes go to no page; the text stays in the edit and is handed over on
        // the next switch, as the last check shows.
        QCOMPARE(frame.FilterTarget(), -1);
        QCOMPARE(shown.count(), 1);
        // Back on the search page: search shows and gets the filter again.
        bar->Button(PageSearch)->click();
        QCOMPARE(frame.Stack()->currentIndex(), int(PageSearch));
        QCOMPARE(qobject_cast<SearchFrame*>(frame.Page(PageSearch))->FilterText(), QString("lobby"));
    }

    // The login page has no row, since its filter target is -1 and not its own id. The page ids
    // are cast to int because a cell must have exactly the type of its column.
    void routingOrder_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("page");
        QTest::newRow("search") << 0 << int(PageSearch);
        QTest::newRow("upgrade") << 0 << int(PageUpgrade);
        QTest::newRow("device info") << 13 << int(PageDeviceInfo);
        QTest::newRow("import export") << 0 << int(PageImportExport);
        QTest::newRow("password") << 0 << int(PageChangePassword);
        QTest::newRow("range search") << 42 << int(PageExtranetSearch);
        QTest::newRow("reset") << 0 << int(PageRecoveryDevice);
        QTest::newRow("reboot") << 0 << int(PageRebootDevice);
        QTest::newRow("identity") << 1 << int(PageChangeDevice);
        QTest::newRow("activation") << 0 << int(PageInitialDevice);
        QTest::newRow("push upgrade") << 33 << int(PageAutoUpgrade);
    }
    void routingOrder()
    {
        QFETCH(int, company);
        QFETCH(int, page);
        Setting()->companyId = company;
        MainFrame frame;
        SearchDone();
        // A page's button is named by the page's id.
        frame.ToolBar()->Button(page)->click();
        // Stack and filter target have to change together, or typing in the filter would act on a
        // page that is not in front.
        QCOMPARE(frame.Stack()->currentIndex(), page);
        QCOMPARE(frame.FilterTarget(), page);
    }

    // A page that asks for the search page's work (the device-info page's search button)
    // starts a search and stays in front; the search button brings the search to front.
    void requestWithoutFront()
    {
        Setting()->companyId = 13;
        MainFrame frame;
        SearchDone();
        ToolBarFrame* bar = frame.ToolBar();
        QVERIFY(!bar->IsRunInProgress());
        bar->Button(PageDeviceInfo)->click();
        QCOMPARE(frame.Stack()->currentIndex(), int(PageDeviceInfo));
        // Asks for the work of a page without a click on its button, so the page in front stays.
        bar->RequestPageWork(PageSearch);
        QCOMPARE(frame.Stack()->currentIndex(), int(PageDeviceInfo));
        QVERIFY(bar->IsRunInProgress()); // the search holds the tool bar until it publishes
        SearchDone();
        QVERIFY(!bar->IsRunInProgress());
        // This click works only because the search before it has published and freed the tool bar.
        // Unlike the request above, it brings the page to front as well as starting a search.
        bar->Button(PageSearch)->click();
        QCOMPARE(frame.Stack()->currentIndex(), int(PageSearch));
        QVERIFY(bar->IsRunInProgress());
        // Delivers the posted result while the window still exists.
        SearchDone();
    }

    // A device double-clicked on the search page opens on the configuration page, which
    // comes to front with its button checked, or for the brands that offer it there with the
    // hover's first choice.
    void doubleClickOpensDevice_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<bool>("onHover");
        QTest::newRow("own button") << 0 << false;
        QTest::newRow("hover choice") << 33 << true;
    }
    void doubleClickOpensDevice()
    {
        QFETCH(int, company);
        QFETCH(bool, onHover);
        Setting()->companyId = company;
        MainFrame frame;
        SearchDone();
        ToolBarFrame* bar = frame.ToolBar();
        auto* search = qobject_cast<SearchFrame*>(frame.Page(PageSearch));
        DeviceInfo device;
        // The address goes into a fixed character array, so its size is passed along as the limit.
        CopyLatin1(QStringLiteral("10.9.8.7"), device.searchInfo.ip, sizeof device.searchInfo.ip);
        search->ActiveModel()->SetDeviceList({&device});
        QTableView* view = search->ActiveView();
        // The index is taken from the view's own model, since a view accepts no index of another
        // model, such as one that a proxy wraps.
        const QModelIndex index = view->model()->index(0, 1);
        QVERIFY(index.isValid());
        // A real double click makes the row current before the signal comes, so the test does the
        // same before it emits the signal by hand.
        view->setCurrentIndex(index);
        emit view->doubleClicked(index);
        QCOMPARE(frame.Stack()->currentIndex(), int(PageLogin));
        QCOMPARE(frame.Page(PageLogin)->findChild<QLineEdit*>("m_pEdtIP")->text(), QString("10.9.8.7"));
        // The checked page is the login page in both rows; what differs is whether the hover
        // button carries the check.
        QCOMPARE(bar->CheckedPage(), int(PageLogin));
        QCOMPARE(bar->Hover()->isChecked(), onHover);
        // The model was given the address of a local device that is destroyed before the window,
        // as it was declared later. Emptying the model first keeps the window from holding a dead
        // pointer.
        search->ActiveModel()->Clear();
    }

    // Company 33: the hover button's choices route the filter to the stream and OSD pages.
    void hoverRouting()
    {
        Setting()->companyId = 33;
        MainFrame frame;
        SearchDone();
        // The window is shown here because the test asks for isVisible() on the pop-up, not just
        // isHidden().
        frame.show();
        ToolBarFrame* bar = frame.ToolBar();
        HoverButton* hover = bar->Hover();
        hover->click();
        QVERIFY(hover->isChecked());
        QVERIFY(hover->Popup()->isVisible());
        // Choices count from 0: choice 2 brings the OSD page and choice 0 the login page, whose
        // filter target is again -1.
        hover->Popup()->Choice(2)->click();
        QCOMPARE(frame.Stack()->currentIndex(), int(PageOSDConfig));
        QCOMPARE(frame.FilterTarget(), int(PageOSDConfig));
        hover->Popup()->Choice(0)->click();
        QCOMPARE(frame.Stack()->currentIndex(), int(PageLogin));
        QCOMPARE(frame.FilterTarget(), -1);
        // Leaving the pop-up without a choice returns the check to the last page button.
        bar->Button(PageImportExport)->click();
        // The click takes the check from the import/export button, though no page has been chosen
        // yet.
        hover->click();
        QEvent leave(QEvent::Leave);
        // No pointer moves in the test, so the leave event is sent by hand. sendEvent() delivers
        // it at once and does not take it over, so it may live on the stack.
        QApplication::sendEvent(hover->Popup(), &leave);
        QVERIFY(bar->Button(PageImportExport)->isChecked());
        QVERIFY(!hover->isChecked());
    }

    void protocolView()
    {
        Setting()->companyId = 13;
        MainFrame frame;
        SearchDone();
        ToolBarFrame* bar = frame.ToolBar();
        QVERIFY(!bar->ProtocolCombo()->isHidden());
        // Entry 1 is the ONVIF view. It hides the upgrade button and cuts the filter list from
        // five fields to one; going back to entry 0 restores both.
        bar->ProtocolCombo()->setCurrentIndex(1);
        auto* search = qobject_cast<SearchFrame*>(frame.Page(PageSearch));
        QCOMPARE(search->ProtocolView(), 1);
        QVERIFY(bar->IsOnvifProtocolSelected());
        QVERIFY(bar->Button(PageUpgrade)->isHidden());
        QCOMPARE(bar->FilterCombo()->count(), 1);
        bar->ProtocolCombo()->setCurrentIndex(0);
        QVERIFY(!bar->Button(PageUpgrade)->isHidden());
        QCOMPARE(bar->FilterCombo()->count(), 5);
        // A language change keeps both selections and emits no index change.
        bar->FilterCombo()->setCurrentIndex(3);
        // The spies come after the choice of field 3, so that change is not counted. The field is
        // not the first one, so a refilled list that fell back to entry 0 would show.
        QSignalSpy filterChanges(bar, &ToolBarFrame::FilterIndexChangedRequest);
        QSignalSpy protocolChanges(bar, &ToolBarFrame::ProtocolIndexChangedRequest);
        // A posted event belongs to the event queue, which deletes it after delivery, so it must
        // be made with new. Naming the bar in the next call delivers its events alone.
        QCoreApplication::postEvent(bar, new QEvent(QEvent::Type(EventLanguageChanged)));
        QCoreApplication::sendPostedEvents(bar);
        QCOMPARE(bar->FilterCombo()->currentIndex(), 3);
        QCOMPARE(filterChanges.count(), 0);
        QCOMPARE(protocolChanges.count(), 0);
    }

    void buttonsEnabled()
    {
        Setting()->companyId = 33;
        MainFrame frame;
        SearchDone();
        ToolBarFrame* bar = frame.ToolBar();
        bar->SetButtonsEnabled(false);
        QVERIFY(bar->IsRunInProgress());
        // The loop includes PageCount itself, one past the last page id, so Button() has to return
        // a button for that value too.
        for (int b = 0; b <= PageCount; ++b)
            QVERIFY(!bar->Button(MainPage(b))->isEnabled());
        QVERIFY(!bar->FilterEdit()->isEnabled());
        QVERIFY(!bar->FilterCombo()->isEnabled());
        QVERIFY(!bar->ProtocolCombo()->isEnabled());
        // The lock covers what the user can operate; the label beside the filter stays as it is.
        QVERIFY(bar->FilterLabel()->isEnabled());
        bar->SetButtonsEnabled(true);
        QVERIFY(!bar->IsRunInProgress());
        QVERIFY(bar->Hover()->isEnabled());
    }

    void autoRefreshOf47()
    {
        Setting()->companyId = 47;
        MainFrame frame;
        SearchDone();
        QCheckBox* box = frame.ToolBar()->AutoRefreshBox();
        QVERIFY(box);
        QCOMPARE(frame.ToolBar()->AutoRefreshLabel()->text(), QString("T262"));
        // The timer belongs to the settings object, not to the window. It is found by type alone,
        // so a second QTimer child there could be picked instead.
        auto* timer = Setting()->findChild<QTimer*>();
        box->click();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 5000);
        // The second click also matters for the tests that follow: the settings object outlives
        // this window, and a timer left running would go on firing.
        box->click();
        QVERIFY(!timer->isActive());
    }

    void exitFlagWithTheToolBar()
    {
        {
            // The inner block ends the window's life before the flag is read again.
            MainFrame frame;
        SearchDone();
            QVERIFY(!Setting()->GetExitFlag());
        }
        QVERIFY(Setting()->GetExitFlag());
    }

    // Edges are numbered clockwise from 1 at the top to 8 at the top-left corner, and 0 means
    // inside. The bands are five pixels deep: in a size of 1000 x 600, x 4 is left and x 5 is not,
    // while x 995 is already right and y 595 already bottom.
    void edgeZones_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("cursor");
        const QSize s(1000, 600);
        QTest::newRow("inside") << QPoint(500, 300) << 0 << int(Qt::ArrowCursor);
        QTest::newRow("inner corner") << QPoint(5, 5) << 0 << int(Qt::ArrowCursor);
        QTest::newRow("top-left") << QPoint(2, 3) << 8 << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-right") << QPoint(997, 0) << 2 << int(Qt::SizeBDiagCursor);
        QTest::newRow("top") << QPoint(500, 4) << 1 << int(Qt::SizeVerCursor);
        QTest::newRow("bottom-left") << QPoint(0, 597) << 6 << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-right") << QPoint(999, 599) << 4 << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom") << QPoint(500, 595) << 5 << int(Qt::SizeVerCursor);
        QTest::newRow("left") << QPoint(4, 300) << 7 << int(Qt::SizeHorCursor);
        QTest::newRow("right") << QPoint(995, 300) << 3 << int(Qt::SizeHorCursor);
        // In the left band, y 5 still counts as the corner, though the point (5, 5) is inside.
        QTest::newRow("left, y 5 inside the top band") << QPoint(3, 5) << 8 << int(Qt::SizeFDiagCursor);
    }
    void edgeZones()
    {
        QFETCH(QPoint, pos);
        QFETCH(int, edge);
        QFETCH(int, cursor);
        // The function is static and works from a point and a size, so no window is needed.
        // Opposite corners share a cursor: 8 and 4 one diagonal, 2 and 6 the other.
        QCOMPARE(MainFrame::ResizeEdgeAt(pos, QSize(1000, 600)), edge);
        QCOMPARE(int(MainFrame::EdgeCursor(edge)), cursor);
    }

    // A dragged side is counted from the size at the press, the other side keeps its present size.
    // A moved top or left edge lands where the pointer is: for the first row the height is 700 +
    // 20 = 720 and the new y is 52 - 20 = 32, while width 1190 and x 110 stay.
    void resizeSteps_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<bool>("applies");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<QPoint>("pos");
        // Began at (100, 50) 1200 x 700, pressed at screen (103, 52); the window is now
        // at (110, 60) 1190 x 690; minimum 1048 x 636.
        QTest::newRow("top up") << 1 << QPoint(7, -20) << true << QSize(1190, 720) << true << QPoint(110, 32);
        // 700 - 64 = 636 is exactly the minimum, and the step is refused: a height dragged from
        // the top must stay above it.
        QTest::newRow("top below minimum") << 1 << QPoint(0, 64) << false << QSize() << false << QPoint();
        QTest::newRow("top-right") << 2 << QPoint(30, 10) << true << QSize(1230, 690) << true << QPoint(110, 62);
        // 1200 - 300 = 900 lies below the minimum width, yet the step applies. The top-left corner
        // does not move with this edge, so the window's own minimum size can stop it without
        // shifting the window.
        QTest::newRow("right") << 3 << QPoint(-300, 0) << true << QSize(900, 690) << false << QPoint();
        QTest::newRow("bottom-right") << 4 << QPoint(10, 20) << true << QSize(1210, 720) << false << QPoint();
        QTest::newRow("bottom") << 5 << QPoint(99, -40) << true << QSize(1190, 660) << false << QPoint();
        // Only x follows the pointer, 103 - 10 = 93; y stays at the present 60 because the top
        // edge is not dragged.
        QTest::newRow("bottom-left") << 6 << QPoint(-10, 5) << true << QSize(1210, 705) << true << QPoint(93, 60);
        QTest::newRow("left shrinks") << 7 << QPoint(100, 0) << true << QSize(1100, 690) << true << QPoint(203, 60);
        // 1200 - 152 = 1048 equals the minimum width. If the step applied, the position would go
        // on moving while the width stood still, and the window would slide.
        QTest::newRow("left stops at minimum") << 7 << QPoint(152, 0) << false << QSize() << false << QPoint();
        QTest::newRow("top-left") << 8 << QPoint(-5, -5) << true << QSize(1205, 705) << true << QPoint(98, 47);
        // The height of 705 would do, but the width of 1000 is too small, and one side is enough
        // to refuse the whole step.
        QTest::newRow("top-left, width at minimum") << 8 << QPoint(200, -5) << false << QSize() << false << QPoint();
    }
    void resizeSteps()
    {
        QFETCH(int, edge);
        QFETCH(QPoint, delta);
        QFETCH(bool, applies);
        QFETCH(QSize, size);
        QFETCH(bool, moves);
        QFETCH(QPoint, pos);
        QSize newSize;
        QPoint newPos;
        bool newMoves = false;
        QCOMPARE(MainFrame::ResizeStep(edge, QRect(100, 50, 1200, 700), QRect(110, 60, 1190, 690), QPoint(103, 52),
                                       delta, QSize(1048, 636), &newSize, &newPos, &newMoves),
                 applies);
        // A refused step has no size or position to compare; the rows leave those cells empty.
        if (!applies)
            return;
        QCOMPARE(newSize, size);
        QCOMPARE(newMoves, moves);
        // For edges that keep the top-left corner in place, the position means nothing and is not
        // compared.
        if (moves)
            QCOMPARE(newPos, pos);
    }

    // Every company starts maximised but 20 and 40, which start at their normal size.
    void firstShowAndToggle()
    {
        // The available area leaves out panels and docks, and a maximised window without a frame
        // has to fill exactly this.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        for (int company : {0, 20, 40}) {
            Setting()->companyId = company;
            MainFrame frame;
        SearchDone();
            frame.show();
            const bool maximised = company != 20 && company != 40;
            QCOMPARE(frame.IsMaximized(), maximised);
            if (maximised) {
                QCOMPARE(frame.geometry(), area);
                // Maximising replaces the fixed minimum of 1048 x 636 by six tenths of the area,
                // rounded down: 1366 x 768 gives 819 x 460.
                QCOMPARE(frame.minimumSize(), QSize(int(area.width() * 0.6), int(area.height() * 0.6)));
            }
            // A double click in the title area toggles.
            QSignalSpy doubleClicked(&frame, &MainFrame::Doubleclicked);
            // y 20 lies within the title bar, which is 50 high for these companies.
            QTest::mouseDClick(&frame, Qt::LeftButton, {}, QPoint(frame.width() / 2, 20));
            QCOMPARE(frame.IsMaximized(), !maximised);
            // All three companies toggle, but company 20 alone also sends the signal.
            QCOMPARE(doubleClicked.count(), company == 20 ? 1 : 0);
            // A double click on the pages does nothing.
            QTest::mouseDClick(&frame, Qt::LeftButton, {}, QPoint(frame.width() / 2, frame.height() - 30));
            // The state is that of the first double click, so a second toggle would be noticed.
            QCOMPARE(frame.IsMaximized(), !maximised);
        }
    }

    void sliderClickToPosition()
    {
        MainFrame frame;
        SearchDone();
        // A page's slider that asks for it jumps to the clicked position; others do not.
        auto* slider = new QSlider(Qt::Horizontal, frame.Page(PageOSDConfig));
        // The jump is asked for by a property on the slider, and it works for a slider made after
        // the window was built.
        slider->setProperty(kClickToPositionProperty, true);
        auto* plain = new QSlider(Qt::Horizontal, frame.Page(PageOSDConfig));
        plain->setRange(0, 100);
        plain->resize(200, 20);
        plain->show();
        // Both sliders get the same range, size and click, so the property alone explains the
        // different values.
        QTest::mousePress(plain, Qt::LeftButton, {}, QPoint(150, 10));
        QCOMPARE(plain->value(), 10); // a page step, as a plain slider does
        slider->setRange(0, 100);
        slider->resize(200, 20);
        slider->show();
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(150, 10));
        // 150 of 200 pixels on a range of 0 to 100 gives 75.
        QCOMPARE(slider->value(), 75);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(150, 10));
        // A left press here would set 20 / 200 x 100 = 10; the right button must leave the value
        // alone.
        QTest::mousePress(slider, Qt::RightButton, {}, QPoint(20, 10));
        QCOMPARE(slider->value(), 75);
    }

    void dragMovesByTheTitleOnly()
    {
        Setting()->companyId = 20; // starts at its normal size
        MainFrame frame;
        SearchDone();
        frame.show();
        const QPoint start = frame.pos();
        QTest::mousePress(&frame, Qt::LeftButton, {}, QPoint(300, 20));
        // The moves are built by hand because QTest::mouseMove() has no parameter for a held
        // button, and a drag needs the left one down.
        QMouseEvent move1(QEvent::MouseMove, QPoint(310, 25), frame.mapToGlobal(QPoint(310, 25)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&frame, &move1);
        QMouseEvent move2(QEvent::MouseMove, QPoint(340, 45), frame.mapToGlobal(QPoint(340, 45)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&frame, &move2);
        QTest::mouseRelease(&frame, Qt::LeftButton, {}, QPoint(340, 45));
        // The shift is counted from the press at (300, 20): 340 - 300 = 40 and 45 - 20 = 25.
        // Counting from the first move at (310, 25) would give 30 and 20.
        QCOMPARE(frame.pos(), start + QPoint(40, 25));
        const QPoint before = frame.pos();
        // y 400 is below the title bar, on the pages.
        QTest::mousePress(&frame, Qt::LeftButton, {}, QPoint(300, 400));
        QMouseEvent move3(QEvent::MouseMove, QPoint(350, 450), frame.mapToGlobal(QPoint(350, 450)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&frame, &move3);
        // The move is sent twice, as in the drag above, so that a drag which only starts with the
        // first move would still show.
        QApplication::sendEvent(&frame, &move3);
        QTest::mouseRelease(&frame, Qt::LeftButton, {}, QPoint(350, 450));
        QCOMPARE(frame.pos(), before);
    }

private:
    // A member, so it lasts as long as the test object and covers every window the tests build.
    testenv::Sandbox sandbox_;
};

// Makes a full QApplication, which the widgets need.
QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
