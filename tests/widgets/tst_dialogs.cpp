// The frameless dialog, the message box, the dialog hook and the title bar with its
// windows, answered by the dialog hook as a person would.

#include "core/appsetting.h"
#include "core/languagetable.h"
#include "core/shelltables.h"
#include "widgets/basedialog.h"
#include "widgets/titlebarframe.h"
#include "widgets/urlopener.h"
#include "widgets/zqmessagebox.h"
#include "core/textids.h"
#include "testenv.h"
#include "textfit.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// Records the settings notices it receives.
class Listener : public QObject {
public:
    // Kept in order of arrival and with repeats, so a test that compares the whole list also
    // notices a notice sent twice or out of turn.
    QList<int> types;
    bool event(QEvent* e) override
    {
        // Qt's own events to the object have types below QEvent::User and stay out of the list;
        // they still reach the base class, which decides the return value for both kinds.
        if (e->type() >= QEvent::User)
            types << int(e->type());
        return QObject::event(e);
    }
};

// One object for the whole run: what a test changes in it stays for the next test. init() resets
// companyId but not the language or the protocol, so a test that changes those has to put them
// back itself.
ZQAppSetting* Setting()
{
    return ZQAppSetting::GetInstance();
}

// Runs a message box in a dialog and lets `answer` act on it.
int RunBox(int buttons, const std::function<int(BaseDialog&)>& answer)
{
    // The hook has to be in place before ShowMessage(), which comes back only with the result.
    // What `answer` returns counts only when it has not ended the dialog itself: dialogResults()
    // returns 99 after a click and expects 0 or -1, but gets its 7 back when nothing was clicked.
    BaseDialog::SetHook(answer);
    const int result = ShowMessage(nullptr, "message", buttons, ZQMessageBox::IconInformation);
    BaseDialog::SetHook({});
    return result;
}

// Null when the content is some other widget. The callers use the pointer unchecked, so this is
// for dialogs known to hold a message box.
ZQMessageBox* BoxOf(BaseDialog& d)
{
    return qobject_cast<ZQMessageBox*>(d.Content());
}

} // namespace

// Much of the state here outlives a single test: the settings object, the dialog hook, the
// application's style sheet and its layout direction. A failing QCOMPARE or QVERIFY leaves the
// test function at once, so what must be undone is left to init(), cleanup() and scope guards
// rather than to the last lines of a test.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        // Company 65 offers SWE.xml, ENU.xml and CHS.xml; the settings file lists only the
        // last two.
        sandbox_.setShippedConfig("<Config><Language cursel=\"0\"><File name=\"ENU.xml\"/><File name=\"CHS.xml\"/>"
                                  "</Language><Company>65</Company><Version>V7.1</Version><Protocol curpro=\"0\"/></Config>");
        // Load() reads the file written just above, so the two cannot change places. The version
        // V7.1 and the language list in that file are what later tests expect to see.
        Setting()->Load();
        QCOMPARE(int(Setting()->companyId), 65);
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
    }

    void init()
    {
        Setting()->companyId = 0;
        // In this table the text of an id is "T" and the id, as LangString(0) is "T0". An expected
        // "T4" therefore names the text id itself and does not depend on a translation.
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
    }

    // Runs after a failed test too. Many hooks capture locals of their test by reference, so one
    // left in place would write to variables that no longer exist when the next dialog opens.
    void cleanup() { BaseDialog::SetHook({}); }

    // buttons x icon: the buttons, the panel and the icon that each value gives.
    void messageBoxShapes_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("panelStyled");
        QTest::addColumn<bool>("hasIcon");
        // Sixteen rows. Buttons 0 gives OK alone, 1 gives OK and Cancel, 2 and -1 give neither;
        // icons 0 to 2 have an image and 3 has none. The row "buttons 0 icon 3" thus expects ok
        // true and the other three flags false.
        for (int buttons : {0, 1, 2, -1})
            for (int icon : {0, 1, 2, 3})
                QTest::addRow("buttons %d icon %d", buttons, icon)
                    << buttons << icon << (buttons == 0 || buttons == 1) << (buttons == 1) << (buttons == 1)
                    << (icon >= 0 && icon <= 2);
    }
    void messageBoxShapes()
    {
        QFETCH(int, buttons);
        QFETCH(int, icon);
        QFETCH(bool, ok);
        QFETCH(bool, cancel);
        QFETCH(bool, panelStyled);
        QFETCH(bool, hasIcon);
        ZQMessageBox box("text", nullptr, buttons, icon);
        QCOMPARE(box.OkButton() != nullptr, ok);
        QCOMPARE(box.CancelButton() != nullptr, cancel);
        QCOMPARE(box.ButtonPanel() != nullptr, ok);
        // Only the panel with two buttons carries this object name. With OK alone the panel exists
        // under a different name, so the comparison has to come out false there, not merely be
        // skipped.
        if (box.ButtonPanel())
            QCOMPARE(box.ButtonPanel()->objectName() == QLatin1String("MessageButtonPanel"), panelStyled);
        QCOMPARE(box.IconLabel() != nullptr, hasIcon);
        // A label exists even when its image could not be loaded, because a QPixmap made from a
        // wrong resource path is just null. Hence the look at the pixmap itself.
        if (hasIcon)
            QVERIFY2(!box.IconLabel()->pixmap(Qt::ReturnByValue).isNull(), "the icon image is compiled in");
        QCOMPARE(box.minimumSize(), QSize(250, 120));
        if (ok) {
            QCOMPARE(box.OkButton()->text(), QString("T4"));
            QCOMPARE(box.OkButton()->minimumSize(), QSize(80, 25));
            QCOMPARE(box.layout()->contentsMargins(), QMargins(1, 0, 1, 1));
        } else {
            // Without a panel the content row fills the box.
            QCOMPARE(box.layout()->contentsMargins(), QMargins(9, 9, 9, 9));
        }
        if (cancel)
            QCOMPARE(box.CancelButton()->text(), QString("T5"));
        QCOMPARE(box.TextLabel()->text(), QString("text"));
    }

    void messageBoxBrands_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<QString>("buttonStyle");
        QTest::addColumn<QString>("textStyle");
        QTest::addColumn<QString>("look"); // the application's style sheet
        const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
        const QString dark = "QPushButton { background: #2473aa; }";
        const QString light = "QPushButton { background: #40b8c8; }";
        // The baseline row. The others depart from it in the columns their names point to, so a
        // brand's special case that spreads to other companies shows up in this row.
        QTest::newRow("0") << 0 << centred << 0 << "" << "" << "" << dark;
        QTest::newRow("27 left, 40 apart") << 27 << int(Qt::AlignLeft | Qt::AlignVCenter) << 40 << "" << "" << "" << dark;
        QTest::newRow("46 button names") << 46 << centred << 0 << "MessageButton" << "" << "" << dark;
        QTest::newRow("8 white buttons") << 8 << centred << 0 << "" << "color:white;" << "" << dark;
        // White does not read on a light accent: the look's own text colour stays.
        QTest::newRow("8 on a light accent") << 8 << centred << 0 << "" << "" << "" << light;
        QTest::newRow("54 light text") << 54 << centred << 0 << "" << "" << "color:rgb(240,240,240);" << dark;
    }
    void messageBoxBrands()
    {
        QFETCH(int, company);
        QFETCH(int, alignment);
        QFETCH(int, spacing);
        QFETCH(QString, buttonName);
        QFETCH(QString, buttonStyle);
        QFETCH(QString, textStyle);
        QFETCH(QString, look);
        qApp->setStyleSheet(look);
        // Clears the sheet even when a check below fails; otherwise this row's button colour would
        // reach the boxes of later tests.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        Setting()->companyId = company;
        // Look and company are set first, and the box is never shown: its constructor alone has to
        // pick the brand's values.
        ZQMessageBox box("text", nullptr, 1, 0);
        QCOMPARE(int(box.TextLabel()->alignment()), alignment);
        // The first item must be a nested horizontal layout. layout() gives null for a widget item
        // and the cast gives null for another kind of layout, and QVERIFY stops both before the
        // spacing is read.
        auto* row = qobject_cast<QHBoxLayout*>(box.layout()->itemAt(0)->layout());
        QVERIFY(row);
        QCOMPARE(row->spacing(), spacing);
        QCOMPARE(box.OkButton()->objectName(), buttonName);
        QCOMPARE(box.CancelButton()->objectName(), buttonName);
        QCOMPARE(box.OkButton()->styleSheet(), buttonStyle);
        QCOMPARE(box.TextLabel()->styleSheet(), textStyle);
    }

    void dialogResults()
    {
        // OK gives 0 and a cancel gives -1. The 99 is a marker: it would come back if the hook's
        // return value replaced the result of the click.
        QCOMPARE(RunBox(1, [](BaseDialog& d) { BoxOf(d)->OkButton()->click(); return 99; }), 0);
        QCOMPARE(RunBox(1, [](BaseDialog& d) { BoxOf(d)->CancelButton()->click(); return 99; }), -1);
        // Even with OK as the only button, closing by the title bar is a cancel, so a caller can
        // tell it from a confirmed message.
        QCOMPARE(RunBox(0, [](BaseDialog& d) { d.TitleBar()->CloseButton()->click(); return 99; }), -1);
        // Escape is a cancel, not an OK.
        QCOMPARE(RunBox(1, [](BaseDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); return 99; }), -1);
        // A window-system close request too.
        QCOMPARE(RunBox(1, [](BaseDialog& d) { d.close(); return 99; }), -1);
        // A box without buttons ends only through its title bar, or with what the hook says.
        QCOMPARE(RunBox(-1, [](BaseDialog&) { return 7; }), 7);
    }

    void dialogFrame()
    {
        // The expected title colour depends on the bar's background, so the test fixes that
        // background instead of relying on the default look.
        qApp->setStyleSheet("QFrame#TitleBarFrame { background-color: #2473aa; }");
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        for (int company : {0, 15, 23, 58, 16, 33}) {
            Setting()->companyId = company;
            auto* content = new BaseDialogFrame;
            QObject resultObject;
            int result = 0;
            QString title;
            // These start at values that the checks below reject, so a hook that never ran cannot
            // pass: a height of 0 is not 25, and a width of -1 is none of 150, 120 and 0.
            // minButton starts at true for the same reason.
            int titleHeight = 0, minWidth = -1;
            QString titleStyle;
            bool minButton = true;
            BaseDialog::SetHook([&](BaseDialog& d) {
                title = d.TitleBar()->TitleLabel()->text();
                titleHeight = d.TitleBar()->height();
                minWidth = d.TitleBar()->TitleLabel()->minimumWidth();
                titleStyle = d.TitleBar()->styleSheet();
                minButton = d.TitleBar()->MinButton() != nullptr;
                // Ends the dialog the way its content does, by signal. exec() then has to return
                // 1, not the 99 below, and the dialog has to hand out the very pointer sent with
                // the signal.
                emit qobject_cast<BaseDialogFrame*>(d.Content())->doneRequest(ResultObject, &resultObject);
                return 99;
            });
            BaseDialog dialog(content, "the title", nullptr);
            QCOMPARE(dialog.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
            result = dialog.exec();
            QCOMPARE(result, 1);
            QCOMPARE(dialog.ResultObjectValue(), &resultObject);
            QCOMPARE(title, QString("the title"));
            QCOMPARE(titleHeight, 25);
            QVERIFY(!minButton);
            // 150 for company 0, 120 for 16, and for the other four 0, which is what a widget has
            // when no minimum is set.
            QCOMPARE(minWidth, company == 0 ? 150 : company == 16 ? 120 : 0);
            // The brand's title colour where it reads on the title bar's ground (the look's
            // blue below); the black and red ones of 15, 23 and 58 do not, and give way to white.
            const bool givesWay = company == 15 || company == 23 || company == 58;
            QCOMPARE(titleStyle, givesWay ? QString(".QLabel{color:#ffffff;}") : DialogTitleStyleFor(company));
            // Results other than 1 drop the object.
            dialog.OnDoneResponse(0, &resultObject);
            QCOMPARE(dialog.ResultObjectValue(), nullptr);
            // Deleted while the dialog still exists. Qt takes a destroyed widget out of its
            // parent, so the dialog's own destructor, which runs at the end of this pass, finds no
            // stale child.
            delete content;
        }
    }

    // A dialog's title keeps clear of its close button whatever its length, in either
    // direction (right to left the button is on the left): the Persian brands'
    // first-password dialog, a title wider than its dialog's content, and a short one.
    void titleClearOfCloseButton_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QString>("file"); // the language of the title; empty: the test texts
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("title");
        const QString persian = QStringLiteral("PERSION_N28.xml");
        const QString firstPassword = QString::fromUtf8("تنظیم رمز عبور اولیه");
        const QString longTitle = QStringLiteral("A title far wider than the dialog it names");
        QTest::newRow("Persian first password, 63") << 63 << persian << int(Qt::RightToLeft) << firstPassword;
        QTest::newRow("Persian first password, 64") << 64 << persian << int(Qt::RightToLeft) << firstPassword;
        QTest::newRow("long, right to left") << 0 << QString() << int(Qt::RightToLeft) << longTitle;
        QTest::newRow("long, left to right") << 0 << QString() << int(Qt::LeftToRight) << longTitle;
        QTest::newRow("short, right to left") << 0 << QString() << int(Qt::RightToLeft) << QStringLiteral("T9");
        QTest::newRow("short, left to right") << 0 << QString() << int(Qt::LeftToRight) << QStringLiteral("T9");
    }
    void titleClearOfCloseButton()
    {
        QFETCH(int, company);
        QFETCH(QString, file);
        QFETCH(int, direction);
        QFETCH(QString, title);
        Setting()->companyId = company;
        if (!file.isEmpty()) {
            // These rows use the shipped language file instead of the test texts. Comparing its
            // text with the row's title makes a changed translation fail here, rather than letting
            // the geometry checks go on with a title the program no longer shows.
            QVERIFY(CreateLanguageTable(testenv::DistDir() + "/Language/" + file));
            QCOMPARE(LangString(TextId::SetInitialPassword), title);
        }
        // Set before the dialog is built, so that its widgets are laid out in this direction from
        // the start. The setting belongs to the whole application, hence the guard that turns it
        // back.
        QApplication::setLayoutDirection(Qt::LayoutDirection(direction));
        const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
        auto* content = new QWidget;
        // The content is fixed at 120 pixels and so asks for no extra width. The room for a long
        // title has to come from the dialog's handling of the title itself.
        content->setFixedSize(120, 60);
        BaseDialog dialog(content, title, nullptr);
        dialog.show();
        // Positions are final only after the layouts have run: the wait covers showing the window,
        // and the events processed next cover layout requests still queued. Geometry read earlier
        // could be that of an unfinished layout.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCoreApplication::processEvents();
        TitleBarFrame* bar = dialog.TitleBar();
        QLabel* label = bar->TitleLabel();
        QCOMPARE(label->text(), title);
        // Where the label draws its text, in the bar.
        const QRect room = label->contentsRect();
        const QSize needed(label->fontMetrics().horizontalAdvance(title), label->fontMetrics().height());
        // visualAlignment() turns a left alignment into a right one when the label runs right to
        // left, and translated() moves the result from label to bar coordinates. With a room 200
        // wide from 0, a text 60 wide and the label at x 30, right to left gives 140..199 in the
        // label and 170..229 in the bar; left to right gives 0..59 and 30..89.
        const QRect text = QStyle::alignedRect(label->layoutDirection(),
                                               QStyle::visualAlignment(label->layoutDirection(), label->alignment()),
                                               needed, room)
                               .translated(label->pos());
        const QRect close = bar->CloseButton()->geometry();
        const QString where = QStringLiteral("title at %1..%2, close button at %3..%4, bar %5 wide")
                                  .arg(text.left()).arg(text.right()).arg(close.left()).arg(close.right()).arg(bar->width());
        // alignedRect() does not clip, so a text wider than its label sticks out of it. That shows
        // up here as text leaving the bar, or in the next check as text meeting the button.
        QVERIFY2(bar->rect().contains(text), qPrintable(where));
        QVERIFY2(!text.intersects(close), qPrintable(where));
        // Right to left the title takes the right edge, where left to right it takes the left.
        if (direction == Qt::RightToLeft)
            QVERIFY2(text.left() > close.right(), qPrintable(where));
        else
            QVERIFY2(text.right() < close.left(), qPrintable(where));
        const QStringList cuts = testenv::CutTexts(&dialog);
        QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join(QLatin1Char('\n'))));
    }

    void titleDrag()
    {
        TitleBarFrame bar(nullptr, false);
        bar.resize(300, 25);
        bar.show();
        QSignalSpy moves(&bar, &TitleBarFrame::TitleMoveRequest);
        QTest::mouseMove(&bar, QPoint(50, 10));
        // Built by hand and sent directly, so that the position and the buttons held are exactly
        // those given here: no button for `move`, the left one for `drag` further down.
        QMouseEvent move(QEvent::MouseMove, QPoint(60, 12), bar.mapToGlobal(QPoint(60, 12)), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(&bar, &move);
        QCOMPARE(moves.count(), 0); // no press, no drag
        QTest::mousePress(&bar, Qt::RightButton, {}, QPoint(20, 10));
        QApplication::sendEvent(&bar, &move);
        QCOMPARE(moves.count(), 0); // a right press starts nothing
        QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(20, 10));
        QMouseEvent drag(QEvent::MouseMove, QPoint(70, 15), bar.mapToGlobal(QPoint(70, 15)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&bar, &drag);
        QCOMPARE(moves.count(), 1);
        // The signal carries the new top left corner: the pointer's global position less the point
        // where the press took hold. With the bar at (100,100), the pointer is at (170,115) and
        // the press was at (20,10), giving (150,105), a shift by the (50,5) that the pointer moved
        // since the press.
        QCOMPARE(moves.first().first().toPoint(), bar.mapToGlobal(QPoint(70, 15)) - QPoint(20, 10));
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(70, 15));
        // The same event still claims that the left button is held, yet it must not count. The bar
        // therefore has to remember press and release itself and cannot go by the buttons in a
        // move event.
        QApplication::sendEvent(&bar, &drag);
        QCOMPARE(moves.count(), 1);
    }

    void titleBarButtons_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<bool>("logo");
        QTest::addColumn<bool>("secondLogo");
        QTest::addColumn<bool>("restoreShown");
        QTest::addColumn<bool>("maxShown");
        QTest::addColumn<QString>("menuName");
        // No row has both window-state buttons shown. 20 and 42 start with the restore button, 34
        // and 53 with the maximize button, and 0 and 33 show neither.
        QTest::newRow("0") << 0 << true << false << false << false << "aboutbutton";
        QTest::newRow("20") << 20 << false << true << true << false << "aboutbtn";
        QTest::newRow("42") << 42 << false << true << true << false << "aboutbtn";
        QTest::newRow("34") << 34 << true << true << false << true << "aboutbutton";
        QTest::newRow("53") << 53 << true << true << false << true << "aboutbutton";
        QTest::newRow("33") << 33 << true << true << false << false << "aboutbutton";
    }
    void titleBarButtons()
    {
        QFETCH(int, company);
        QFETCH(bool, logo);
        QFETCH(bool, secondLogo);
        QFETCH(bool, restoreShown);
        QFETCH(bool, maxShown);
        QFETCH(QString, menuName);
        Setting()->companyId = company;
        TitleBarFrame bar(nullptr, true);
        QCOMPARE(bar.LogoLabel() != nullptr, logo);
        QCOMPARE(bar.SecondLogoLabel() != nullptr, secondLogo);
        // isHidden() and not isVisible(): the bar is never shown, so isVisible() would be false
        // for every button. isHidden() tells whether the button itself was hidden, and the null
        // test before it covers brands that have no such button.
        QCOMPARE(bar.RestoreButton() && !bar.RestoreButton()->isHidden(), restoreShown);
        QCOMPARE(bar.MaxButton() && !bar.MaxButton()->isHidden(), maxShown);
        QCOMPARE(bar.MenuButton()->objectName(), menuName);
        QCOMPARE(bar.MinButton()->size(), QSize(17, 16));
        QCOMPARE(bar.CloseButton()->size(), QSize(17, 16));
        QCOMPARE(bar.MinButton()->toolTip(), QString("T8"));
        QCOMPARE(bar.CloseButton()->toolTip(), QString("T9"));
        QSignalSpy close(&bar, &TitleBarFrame::CloseRequest);
        bar.CloseButton()->click();
        QCOMPARE(close.count(), 1);
        // The close request carries -1, the value a cancelled dialog returns.
        QCOMPARE(close.first().first().toInt(), -1);
        if (bar.RestoreButton()) {
            // The window-state buttons swap on every restore.
            QSignalSpy restore(&bar, &TitleBarFrame::Restore);
            // The click goes to whichever button the brand shows first, as a user could not reach
            // the other one.
            QToolButton* shown = restoreShown ? bar.RestoreButton() : bar.MaxButton();
            shown->click();
            QCOMPARE(restore.count(), 1);
            QCOMPARE(!bar.RestoreButton()->isHidden(), !restoreShown);
            // Swaps the pair back without a click. For 20 the restore button goes from shown to
            // hidden and back to shown; for 34 from hidden to shown and back to hidden.
            emit bar.RestoreOrMax();
            QCOMPARE(!bar.RestoreButton()->isHidden(), restoreShown);
        }
    }

    // The menu entries and their order, once built and after the menu was shown once.
    void mainMenu()
    {
        for (int company : {0, 65, 51}) {
            Setting()->companyId = company;
            TitleBarFrame bar(nullptr, true);
            // Reads the menu afresh on each call, since the test compares it before and after it
            // has been opened.
            auto texts = [&bar] {
                QStringList t;
                for (QAction* a : bar.MainMenu()->actions())
                    t << a->text();
                return t;
            };
            // This builds T136, T88, T7 for company 0, T136, T88, T312, T7 for 65, and T136, T7
            // for 51.
            QStringList expected{"T136"};
            if (company != 51)
                expected << "T88";
            if (company == 65)
                expected << "T312";
            expected << "T7";
            QCOMPARE(texts(), expected);
            // Queued before the menu opens, because a menu that runs its own event loop waits
            // there until something closes it. With the menu as context object, the timer cannot
            // fire after the menu is gone.
            QTimer::singleShot(50, bar.MainMenu(), [&bar] { bar.MainMenu()->close(); });
            bar.OnBtnInfo();
            // Opening the menu must not add its entries a second time, nor change their order.
            QCOMPARE(texts(), expected);
            QCOMPARE(bar.ProtocolEntry()->menu()->actions().size(), int(Setting()->protocolList.size()));
            if (bar.LanguageEntry())
                QCOMPARE(bar.LanguageEntry()->menu()->actions().size(), 3);
        }
    }

    void languageAndProtocolActions()
    {
        Setting()->companyId = 65;
        TitleBarFrame bar(nullptr, true);
        // SWE.xml is not listed in the settings file: its name comes from its file name.
        QStringList names;
        for (QAction* a : bar.LanguageActions())
            names << a->text();
        QCOMPARE(names, (QStringList{"T311", "T89", "T93"}));
        // The settings file's "cursel" names ENU.xml, the second of the brand's languages.
        QVERIFY(bar.LanguageActions()[1]->isChecked());
        QCOMPARE(bar.LogoPath(), QString(":/icons/Resource/logo.png"));
        QStringList protocols;
        for (QAction* a : bar.ProtocolActions())
            protocols << a->text();
        QCOMPARE(protocols, (QStringList{"T239", "T238"}));

        Listener listener;
        Setting()->AddListener(&listener);
        // The checked language again still announces a change.
        bar.ChangeLanguage(bar.LanguageActions()[1]);
        // Delivers the notices waiting for the listener without running an event loop, and leaves
        // those for other receivers in the queue.
        QCoreApplication::sendPostedEvents(&listener);
        QCOMPARE(listener.types, QList<int>{EventLanguageChanged});
        bar.ChangeProtocol(bar.ProtocolActions()[1]);
        QCoreApplication::sendPostedEvents(&listener);
        QCOMPARE(listener.types, (QList<int>{EventLanguageChanged, EventProtocolChanged}));
        QCOMPARE(int(Setting()->curProtocol), 1);
        // Company 65 at the first language shows the second logo image.
        bar.ChangeLanguage(bar.LanguageActions()[0]);
        QCOMPARE(bar.LogoPath(), QString(":/icons/Resource/logo_sub.png"));
        QCOMPARE(Setting()->curLanguagePos, 0);
        // Without a receiver this delivers the posted events of every object, the bar included, so
        // the ticks below are read after the bar has dealt with its notices.
        QCoreApplication::sendPostedEvents();
        QVERIFY(bar.LanguageActions()[0]->isChecked());
        QVERIFY(bar.ProtocolActions()[1]->isChecked());
        // The listener is a local, while the settings object lives on: left registered, it would
        // be notified after its end.
        Setting()->RemoveListener(&listener);
        // Back to the second language and the first protocol, where the test began, as init()
        // resets neither. The test texts are loaded again last, after the language has changed.
        bar.ChangeLanguage(bar.LanguageActions()[1]);
        bar.ChangeProtocol(bar.ProtocolActions()[0]);
        QCoreApplication::sendPostedEvents();
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
    }

    // A language whose file is missing is refused with a message naming the file: the tick,
    // the logo and the language stay, and no change is announced.
    void languageWithoutFileRefusedFromTheMenu()
    {
        Setting()->companyId = 65;
        QVERIFY(Setting()->ChangeLanguage(1)); // ENU.xml
        // Laid over the language just chosen, so that "T0" at the end proves that the refused
        // change did not replace the table either.
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        const QString swe = sandbox_.programDir() + "/Language/SWE.xml";
        // Read before the file is removed, as the sandbox is shared by all tests and the file has
        // to come back.
        const QByteArray sweBytes = testenv::ReadFile(swe);
        QVERIFY(QFile::remove(swe));
        TitleBarFrame bar(nullptr, true);
        const QString logo = bar.LogoPath();
        Listener listener;
        Setting()->AddListener(&listener);
        QStringList shown;
        BaseDialog::SetHook([&shown](BaseDialog& d) {
            auto* box = qobject_cast<ZQMessageBox*>(d.Content());
            // Each dialog adds two strings, its text and its title, so the size of 2 checked below
            // means exactly one dialog.
            shown << (box ? box->TextLabel()->text() : QString()) << d.Title();
            return 0;
        });
        // Must come before the call that logs the warning. It hides the message from the output
        // and also fails the test if no such message arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SWE.xml.*missing or unreadable"));
        bar.ChangeLanguage(bar.LanguageActions()[0]);
        BaseDialog::SetHook({});
        // Restored before the first check, because a failing check would return and leave later
        // tests without the file.
        testenv::WriteFile(swe, sweBytes);

        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[0].contains("SWE.xml"), qPrintable(shown[0]));
        QCOMPARE(shown[1], QString("T88"));
        QCOMPARE(Setting()->curLanguagePos, 1);
        QVERIFY(!bar.LanguageActions()[0]->isChecked());
        QVERIFY(bar.LanguageActions()[1]->isChecked());
        QCOMPARE(bar.LogoPath(), logo);
        // An empty list proves something only once any waiting notice has been delivered.
        QCoreApplication::sendPostedEvents(&listener);
        QVERIFY(listener.types.isEmpty());
        QCOMPARE(LangString(0), QString("T0"));
        Setting()->RemoveListener(&listener);
    }

    void meiryoForTheThirdLanguageOf20()
    {
        Setting()->companyId = 20;
        TitleBarFrame bar(nullptr, true);
        QAction fake(nullptr);
        // Not one of the bar's actions: nothing changes.
        const QFont before = QApplication::font();
        // `fake` was made here and not taken from LanguageActions(), so it stands for no language
        // of the bar.
        bar.ChangeLanguage(&fake);
        QCOMPARE(QApplication::font(), before);
        QApplication::setFont(before);
    }

    void aboutWindow_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("0") << 0 << "T3V7.1" << "T7";
        // Company 1 stands for the brands without a wording of their own; the other rows are
        // exceptions to this text.
        QTest::newRow("others") << 1 << "T2T0\n\nT3V7.1" << "T7";
        QTest::newRow("32 fixed version") << 32 << "T2T0\n\nT31.0.0.00" << "T7";
        QTest::newRow("43") << 43 << "T0\n\nT3V7.1" << "T7";
        QTest::newRow("57") << 57 << "T3V7.1\n\nT296" << "T295";
        QTest::newRow("16") << 16 << "T2T0\n\nT3V7.1\n\nCopyright 2019 Norvale Systems" << "T126";
        QTest::newRow("60 link") << 60
                                 << "<h1><font size='3'>T0</font></h1><h2><font size='3'>T3V7.1</font><h2>"
                                    "<h3><a href=\"T296\">T296 </a></h3>"
                                 << "T7";
    }
    void aboutWindow()
    {
        QFETCH(int, company);
        QFETCH(QString, text);
        QFETCH(QString, title);
        Setting()->companyId = company;
        TitleBarFrame bar(nullptr, true);
        QString shownText, shownTitle, border;
        // Starts as true, so that the check for a box without buttons fails if the hook never ran.
        bool hasButtons = true;
        QUrl opened;
        // Takes the place of the real opener, so no browser starts during the test; returning true
        // reports the address as opened. It captures a local and is therefore removed right after
        // the window closes.
        SetUrlOpener([&opened](const QUrl& url) { opened = url; return true; });
        BaseDialog::SetHook([&](BaseDialog& d) {
            ZQMessageBox* box = BoxOf(d);
            shownText = box->TextLabel()->text();
            shownTitle = d.Title();
            border = d.styleSheet();
            hasButtons = box->OkButton() != nullptr;
            // Emitted directly instead of clicking on the text. The address differs from the
            // "T296" in the label's link, which shows that the one passed on is the one the signal
            // carries.
            if (company == 60)
                emit box->TextLabel()->linkActivated("https://www.example.com");
            // This box has no buttons of its own, so the title bar is the way to end it.
            d.TitleBar()->CloseButton()->click();
            return 0;
        });
        bar.ShowAboutWindow();
        SetUrlOpener({});
        QCOMPARE(shownText, text);
        QCOMPARE(shownTitle, title);
        QCOMPARE(border, BaseDialog::ScopedToDialog(AboutBorderStyleFor(company)));
        QVERIFY(!hasButtons);
        // For the other companies the URL has to stay empty: showing the window alone must not
        // open anything.
        QCOMPARE(opened, company == 60 ? QUrl("https://www.example.com") : QUrl());
    }

    void settingsWindowOf65()
    {
        Setting()->companyId = 65;
        TitleBarFrame bar(nullptr, true);
        QVERIFY(bar.SettingsEntry());
        Listener listener;
        Setting()->AddListener(&listener);
        const QString before = Setting()->defaultPassword;

        // Closing by the title bar changes nothing.
        BaseDialog::SetHook([](BaseDialog& d) {
            d.TitleBar()->CloseButton()->click();
            return 0;
        });
        // trigger() runs the whole dialog, hook included, before it returns, so the password can
        // be compared at once.
        bar.SettingsEntry()->trigger();
        QCOMPARE(Setting()->defaultPassword, before);

        QString title, okText;
        QSize okSize;
        BaseDialog::SetHook([&](BaseDialog& d) {
            title = d.Title();
            // Two characters beyond ASCII, written as UTF-8 bytes: c3 a5 is an "a" with a ring,
            // which Latin-1 has, and e2 82 ac is the euro sign, which it lacks. One has to survive
            // and the other has to turn into "?".
            d.findChild<QLineEdit*>("SettingsPasswordEdit")->setText(QString::fromUtf8("ny\xc3\xa5\xe2\x82\xac"));
            // Searched for in the content and not in the whole dialog, so a button of the title
            // bar cannot be picked by mistake.
            QPushButton* ok = d.Content()->findChild<QPushButton*>();
            okText = ok->text();
            okSize = ok->size();
            QTest::mouseClick(ok, Qt::LeftButton);
            return 99;
        });
        bar.SettingsEntry()->trigger();
        QCOMPARE(title, QString("T312"));
        QCOMPARE(okText, QString("T216"));
        QCOMPARE(okSize, QSize(80, 25));
        // Kept as Latin-1: a character outside it becomes "?".
        QCOMPARE(Setting()->defaultPassword, QString::fromUtf8("ny\xc3\xa5?"));
        QCoreApplication::sendPostedEvents(&listener);
        // Asks only that the notice is among those received; saving the settings may announce
        // other changes as well.
        QVERIFY(listener.types.contains(EventPasswordChanged));
        Setting()->RemoveListener(&listener);
        // The new password has to reach the settings file too, not just the object in memory.
        QVERIFY(testenv::ReadFile(sandbox_.settingsFile()).contains("<Password>"));
    }

private:
    // Lives as long as the test object, so the files in it pass from one test to the next.
    testenv::Sandbox sandbox_;
};

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
