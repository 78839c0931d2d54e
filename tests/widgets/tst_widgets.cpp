// The flow layout, the input fields and IP texts, the hover button with its pop-up, and the
// parts of a form that keep their texts whole.

#include "core/appsetting.h"
#include "core/languagetable.h"
#include "widgets/flowlayout.h"
#include "widgets/hoverbutton.h"
#include "widgets/lineedit.h"
#include "widgets/textroom.h"
#include "device/ipv4.h"
#include "testenv.h"
#include "textfit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {
// A fixed-size item, as a button of the tool bar is to the flow.
QWidget* Item(QWidget* parent, int w, int h)
{
    auto* widget = new QWidget(parent);
    widget->setFixedSize(w, h);
    return widget;
}

// A part of a form as its kind is made there: a caption of 20 to 120 pixels, a button fixed
// at 72 x 25, a combo box of 120 to 230; its text is set by SetText.
QWidget* FormPart(const QString& kind, QWidget* parent)
{
    QWidget* part = nullptr;
    if (kind == QLatin1String("caption")) {
        part = new QLabel(parent);
        part->setMinimumSize(20, 25);
        part->setMaximumSize(120, 25);
    } else if (kind == QLatin1String("button")) {
        part = new QPushButton(parent);
        part->setFixedSize(72, 25);
    } else {
        part = new QComboBox(parent);
        part->setMinimumSize(120, 25);
        part->setMaximumSize(230, 25);
    }
    return part;
}

void SetText(QWidget* part, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(part))
        label->setText(text);
    else if (auto* button = qobject_cast<QPushButton*>(part))
        button->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(part)) {
        combo->clear();
        combo->addItems({QStringLiteral("A"), text}); // the widest item is not the one shown
    }
}

// A row of a form: the part, then an expanding spacer, as the forms lay their rows out.
struct FormRow {
    QWidget host;
    QWidget* part;
    explicit FormRow(const QString& kind) : part(FormPart(kind, &host))
    {
        auto* row = new QHBoxLayout(&host);
        row->addWidget(part);
        row->addStretch(1);
        host.resize(900, 60);
    }
};

void Settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}
} // namespace

class TestWidgets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml"); }

    void flowWraps_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::addColumn<int>("height");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("two lines in 250") << 250 << QList<QPoint>{{0, 0}, {110, 0}, {0, 48}} << 86 << Qt::LeftToRight;
        QTest::newRow("ending at the border wraps") << 210 << QList<QPoint>{{0, 0}, {0, 48}, {0, 96}} << 134
                                                    << Qt::LeftToRight;
        QTest::newRow("one line") << 400 << QList<QPoint>{{0, 0}, {110, 0}, {220, 0}} << 38 << Qt::LeftToRight;
        QTest::newRow("narrower than an item") << 50 << QList<QPoint>{{0, 0}, {0, 48}, {0, 96}} << 134
                                               << Qt::LeftToRight;
        // Right to left: each line starts at the right edge.
        QTest::newRow("right to left, two lines") << 250 << QList<QPoint>{{150, 0}, {40, 0}, {150, 48}} << 86
                                                  << Qt::RightToLeft;
        QTest::newRow("right to left, one line") << 400 << QList<QPoint>{{300, 0}, {190, 0}, {80, 0}} << 38
                                                 << Qt::RightToLeft;
    }
    void flowWraps()
    {
        QFETCH(int, width);
        QFETCH(QList<QPoint>, positions);
        QFETCH(int, height);
        QFETCH(Qt::LayoutDirection, direction);
        QWidget host;
        host.setLayoutDirection(direction);
        auto* flow = new FlowLayout(0, 10, 10);
        QList<QWidget*> items;
        for (int i = 0; i < 3; ++i) {
            items << Item(&host, 100, 38);
            flow->addWidget(items.last());
        }
        host.setLayout(flow);
        QCOMPARE(flow->heightForWidth(width), height);
        flow->setGeometry(QRect(0, 0, width, height));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(items[i]->pos(), positions[i]);
    }

    // The widths of one row's items (least, hint, most each) in a room.
    void rowWidths_data()
    {
        QTest::addColumn<QList<int>>("ranges"); // least, hint, most of each item in turn
        QTest::addColumn<int>("room");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("hints fit exactly") << QList<int>{50, 100, 100, 50, 80, 80} << 180 << QList<int>{100, 80};
        QTest::newRow("room left, nothing grows") << QList<int>{50, 100, 100, 50, 80, 80} << 300 << QList<int>{100, 80};
        QTest::newRow("a cut text grows to its whole width") << QList<int>{50, 100, 100, 50, 80, 130} << 300
                                                             << QList<int>{100, 130};
        QTest::newRow("two cut texts share the room") << QList<int>{50, 110, 200, 50, 110, 140, 50, 85, 85} << 345
                                                      << QList<int>{130, 130, 85};
        QTest::newRow("one stops at its whole width, the other takes the rest")
            << QList<int>{50, 110, 200, 50, 110, 120, 50, 85, 85} << 355 << QList<int>{150, 120, 85};
        QTest::newRow("too wide: the widest cut first") << QList<int>{30, 130, 130, 30, 110, 110, 30, 85, 85} << 295
                                                        << QList<int>{105, 105, 85};
        QTest::newRow("too wide: a common width for all") << QList<int>{30, 130, 130, 30, 110, 110, 30, 85, 85}
                                                          << 210 << QList<int>{70, 70, 70};
        QTest::newRow("pixels left over go to the cut ones, first first")
            << QList<int>{30, 130, 130, 30, 110, 110, 30, 85, 85} << 212 << QList<int>{71, 71, 70};
        QTest::newRow("not below an item's least") << QList<int>{30, 130, 130, 80, 110, 110, 30, 85, 85} << 210
                                                   << QList<int>{65, 80, 65};
        QTest::newRow("every item at its least passes the room") << QList<int>{30, 130, 130, 30, 110, 110} << 50
                                                                 << QList<int>{30, 30};
    }
    void rowWidths()
    {
        QFETCH(QList<int>, ranges);
        QFETCH(int, room);
        QFETCH(QList<int>, widths);
        std::vector<RowItemWidths> items;
        for (int i = 0; i + 2 < ranges.size(); i += 3)
            items.push_back({ranges[i], ranges[i + 1], ranges[i + 2]});
        const std::vector<int> fitted = FitRowWidths(items, room);
        QCOMPARE(QList<int>(fitted.begin(), fitted.end()), widths);
    }

    // In one-row mode the items never wrap: three buttons of a narrow bar share its row.
    void flowOneRow_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<QList<int>>("lefts");
        QTest::newRow("left to right") << Qt::LeftToRight << QList<int>{0, 80, 160};
        QTest::newRow("right to left") << Qt::RightToLeft << QList<int>{160, 80, 0};
    }
    void flowOneRow()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(QList<int>, lefts);
        QWidget host;
        host.setLayoutDirection(direction);
        auto* flow = new FlowLayout(0, 10, 10);
        flow->SetOneRow(true);
        QList<QWidget*> items;
        for (int i = 0; i < 4; ++i) {
            items << new QWidget(&host);
            items.last()->setMinimumSize(20, 38);
            items.last()->setMaximumSize(100, 38);
            flow->addWidget(items.last());
        }
        items[3]->hide(); // a hidden item takes no room
        host.setLayout(flow);
        QVERIFY(!flow->hasHeightForWidth());
        QCOMPARE(flow->minimumSize(), QSize(3 * 20 + 2 * 10, 38));
        flow->setGeometry(QRect(0, 0, 230, 38)); // room for 70 each beside the spacings
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(items[i]->y(), 0);
            QCOMPARE(items[i]->width(), 70);
            QCOMPARE(items[i]->x(), lefts[i]);
        }
    }

    void flowItems()
    {
        FlowLayout flow(0, 10, 10);
        QCOMPARE(flow.heightForWidth(300), 0);
        QWidget host;
        host.show();
        QVERIFY(flow.hasHeightForWidth());
        QCOMPARE(flow.expandingDirections(), Qt::Orientations());
        QWidget a(&host), b(&host);
        a.setMinimumSize(30, 50);
        b.setMinimumSize(70, 20);
        a.show();
        b.show();
        flow.addWidget(&a);
        flow.addWidget(&b);
        QCOMPARE(flow.itemAt(-1), nullptr);
        QCOMPARE(flow.itemAt(2), nullptr);
        QCOMPARE(flow.takeAt(2), nullptr);
        QCOMPARE(flow.takeAt(-1), nullptr);
        QCOMPARE(flow.count(), 2);
        QCOMPARE(flow.minimumSize(), QSize(70, 50));
        QCOMPARE(flow.sizeHint(), flow.minimumSize());
        FlowLayout margins(7, 10, 10);
        QCOMPARE(margins.heightForWidth(100), 14);
        delete flow.takeAt(0);
        delete flow.takeAt(0);
    }

    void customValidator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        QTest::newRow("empty") << "" << int(QValidator::Acceptable);
        QTest::newRow("abc!~") << "abc!~" << int(QValidator::Acceptable);
        QTest::newRow("brackets and backslash") << "[a]\\_" << int(QValidator::Acceptable);
        QTest::newRow("every symbol") << "`~!@#$%^&*()-_=+|{};:'\",<.>/?" << int(QValidator::Acceptable);
        QTest::newRow("blank") << "ab c" << int(QValidator::Invalid);
        QTest::newRow("accented") << QString::fromUtf8("caf\xc3\xa9") << int(QValidator::Invalid);
        QTest::newRow("control") << "a\tb" << int(QValidator::Invalid);
        QTest::newRow("newline at the end") << "abc\n" << int(QValidator::Invalid);
    }
    void customValidator()
    {
        QFETCH(QString, text);
        QFETCH(int, state);
        ::customValidator validator;
        int pos = 0;
        QCOMPARE(int(validator.validate(text, pos)), state);
    }

    void lineEditTrimsBeforeTheCursor()
    {
        LineEdit edit(nullptr, 3);
        // Pasting six letters into an empty field keeps the first three.
        edit.insert("abcdef");
        emit edit.textEdited(edit.text());
        QCOMPARE(edit.text(), QString("abc"));
        // A fourth character typed in the middle is the one removed.
        edit.setCursorPosition(1);
        QTest::keyClick(&edit, Qt::Key_X);
        QCOMPARE(edit.text(), QString("abc"));
        QCOMPARE(edit.cursorPosition(), 1);
        // A page may lower the maximum; a blank is refused by the validator.
        edit.maxBytes = 2;
        edit.setCursorPosition(3);
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), QString("ab"));
        QTest::keyClick(&edit, Qt::Key_Space);
        QCOMPARE(edit.text(), QString("ab"));
    }

    // Thousands of excess characters are trimmed in one loop, not one call level each.
    void lineEditLongPaste()
    {
        LineEdit edit(nullptr, 16);
        edit.insert(QString(50000, QLatin1Char('a')));
        emit edit.textEdited(edit.text());
        QCOMPARE(edit.text().size(), 16);
        // At the start of the field the excess goes from behind the cursor.
        edit.setText("abcdefghijklmnopq");
        edit.setCursorPosition(0);
        emit edit.textEdited(edit.text());
        QCOMPARE(edit.text(), QString("bcdefghijklmnopq"));
    }

    void ipValidator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("cursor");
        const int ok = QValidator::Acceptable, mid = QValidator::Intermediate, bad = QValidator::Invalid;
        QTest::newRow("host") << "192.168.1.10" << ok << 0;
        QTest::newRow("leading zeros") << "010.001.002.003" << ok << 0;
        QTest::newRow("first 126") << "126.0.0.1" << ok << 0;
        QTest::newRow("first 223") << "223.255.255.254" << ok << 0;
        QTest::newRow("trailing point") << "192.168.1." << mid << 0;
        QTest::newRow("two parts") << "192.168" << mid << 0;
        QTest::newRow("empty") << "" << mid << 0;
        QTest::newRow("first 0") << "0.1.2.3" << bad << 0;
        QTest::newRow("loopback") << "127.0.0.1" << bad << 0;
        QTest::newRow("multicast") << "224.0.0.1" << bad << 0;
        QTest::newRow("last 0") << "10.0.0.0" << bad << 0;
        QTest::newRow("last 255") << "10.0.0.255" << bad << 0;
        QTest::newRow("five parts") << "1.2.3.4.5" << bad << 0;
        QTest::newRow("leading point") << ".1.2.3" << bad << 0;
        QTest::newRow("double point") << "1..2.3" << bad << 0;
        QTest::newRow("four digits") << "1.2.3.1000" << bad << 0;
        QTest::newRow("negative") << "10.-1.0.1" << bad << 0;
        QTest::newRow("plus sign") << "+10.0.0.1" << bad << 0;
        QTest::newRow("plus inside") << "10.+0.0.1" << bad << 0;
        QTest::newRow("leading blank") << " 10.0.0.1" << bad << 0;
        QTest::newRow("letters") << "10.a.0.1" << bad << 0;
        QTest::newRow("above 255") << "10.256.0.1" << bad << 0;
        // With the cursor right behind a part out of range, the part is being typed: kept.
        QTest::newRow("300 being typed") << "300" << mid << 3;
        QTest::newRow("300 typed, then a point") << "300." << bad << 4;
        QTest::newRow("last 255 being typed") << "10.0.0.255" << mid << 10;
        QTest::newRow("above 255 before the cursor's part") << "10.256.0.1" << bad << 10;
        QTest::newRow("multicast being typed") << "224" << mid << 3;
        QTest::newRow("multicast, cursor further on") << "224.1" << bad << 5;
        // With loopback hosts (the loopback-only mode) the first part may be 127, and only that
        // changes.
        QTest::newRow("loopback, loopback hosts") << "127.0.0.1" << ok << -1;
        QTest::newRow("farm device, loopback hosts") << "127.20.1.17" << ok << -1;
        QTest::newRow("loopback last 255, loopback hosts") << "127.20.1.255" << bad << -1;
        QTest::newRow("loopback last 0, loopback hosts") << "127.20.1.0" << bad << -1;
        QTest::newRow("host, loopback hosts") << "192.168.1.10" << ok << -1;
        QTest::newRow("first 0, loopback hosts") << "0.1.2.3" << bad << -1;
        QTest::newRow("multicast, loopback hosts") << "224.0.0.1" << bad << -1;
    }
    // A cursor of -1: the validator takes loopback hosts (cursor 0).
    void ipValidator()
    {
        QFETCH(QString, text);
        QFETCH(int, state);
        QFETCH(int, cursor);
        ::ipValidator validator(nullptr, cursor < 0);
        int pos = std::max(cursor, 0);
        QCOMPARE(int(validator.validate(text, pos)), state);
    }

    // Typed key by key into the edit, an address ends as typed, or as a text that is no
    // address at all: a refused key never silently leaves another address behind.
    void ipTyping_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("host") << "192.168.1.10" << "192.168.1.10";
        QTest::newRow("part 300") << "300.1.2.3" << "300";
        QTest::newRow("multicast") << "224.1.2.3" << "224";
        QTest::newRow("last 255") << "10.0.0.255" << "10.0.0.255";
        QTest::newRow("second part 256") << "10.256.0.1" << "10.256";
        QTest::newRow("three parts") << "10.1" << "10.1";
        QTest::newRow("first part 0") << "0.1.2.3" << "01.2.3";
        // The program's mode decides about loopback addresses (TQSDK_LOOPBACK_ONLY, below).
        QTest::newRow("loopback, loopback-only mode") << "127.20.1.5" << "127.20.1.5";
        QTest::newRow("loopback, real network") << "127.20.1.5" << "127";
    }
    void ipTyping()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        const bool wasSet = qEnvironmentVariableIsSet("TQSDK_LOOPBACK_ONLY");
        const QByteArray mode = qgetenv("TQSDK_LOOPBACK_ONLY");
        const auto restore = qScopeGuard([&] {
            if (wasSet)
                qputenv("TQSDK_LOOPBACK_ONLY", mode);
            else
                qunsetenv("TQSDK_LOOPBACK_ONLY");
        });
        qputenv("TQSDK_LOOPBACK_ONLY", QTest::currentDataTag() == QByteArray("loopback, loopback-only mode") ? "1" : "0");
        IPLineEdit edit(nullptr);
        QTest::keyClicks(&edit, typed);
        QCOMPARE(edit.text(), shown);
        std::uint8_t octets[4];
        QVERIFY(edit.text() == typed || !ParseIpv4Address(edit.text().toLatin1(), octets));
    }

    void padIp_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("padded");
        QTest::addColumn<QString>("unpadded");
        QTest::addColumn<QString>("warning");
        QTest::newRow("host") << "192.168.1.5" << "192.168.001.005" << "192.168.1.5" << "";
        QTest::newRow("padded") << "192.168.001.005" << "192.168.001.005" << "192.168.1.5" << "";
        QTest::newRow("mask") << "255.255.255.0" << "255.255.255.000" << "255.255.255.0" << "";
        QTest::newRow("plain") << "10.0.0.1" << "010.000.000.001" << "10.0.0.1" << "";
        QTest::newRow("three parts") << "10.0.1" << "10.0.1" << "10.0.1" << "Invalid IP address";
        QTest::newRow("part 300") << "10.0.300.1" << "10.0.300.1" << "10.0.300.1" << "Invalid IP part: 300";
        QTest::newRow("letters") << "10.x.0.1" << "10.x.0.1" << "10.x.0.1" << "Invalid IP part: x";
    }
    void padIp()
    {
        QFETCH(QString, input);
        QFETCH(QString, padded);
        QFETCH(QString, unpadded);
        QFETCH(QString, warning);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QCOMPARE(PadIpAddress(input), padded);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QCOMPARE(UnpadIpAddress(input), unpadded);
    }

    void padPassesAnyFifteenCharacters()
    {
        // No warning is expected: the test fails on an unexpected one only with
        // QTest's fail-on-warning, so count them instead.
        static int warnings = 0;
        warnings = 0;
        const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) { ++warnings; });
        QCOMPARE(PadIpAddress("not an address!"), QString("not an address!"));
        qInstallMessageHandler(old);
        QCOMPARE(warnings, 0);
    }

    // A part kept whole keeps its form's width while its text fits, takes what a longer text
    // needs (whatever its form's width range), and goes back as the text does: set while
    // shown, and on a language change for a part the form fixes in size, which tells its
    // layout nothing of a new text. It is never narrower than its text.
    void textKeptWhole_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("beforeShow"); // the long text set before the row is shown
        for (const char* kind : {"caption", "button", "combo"})
            for (bool before : {false, true})
                QTest::addRow("%s, long text %s", kind, before ? "before it is shown" : "while shown")
                    << QString(QLatin1String(kind)) << before;
    }
    void textKeptWhole()
    {
        QFETCH(QString, kind);
        QFETCH(bool, beforeShow);
        const QString shortText = QStringLiteral("Mode");
        const QString longText = QStringLiteral("Identique au mot de passe de l'appareil, en entier");
        FormRow kept(kind);
        FormRow form(kind); // the form as it was, for its widths
        const QString sheet = QStringLiteral("QPushButton { border: none; padding: 0px 8px; }"); // the programs' buttons
        kept.host.setStyleSheet(sheet);
        form.host.setStyleSheet(sheet);
        for (FormRow* r : {&kept, &form})
            SetText(r->part, beforeShow ? longText : shortText);
        KeepTextWhole(kept.part);
        const auto showAndSettle = [&] {
            for (FormRow* r : {&kept, &form})
                r->host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&kept.host));
            Settle();
        };
        const auto change = [&](const QString& text) {
            for (FormRow* r : {&kept, &form})
                SetText(r->part, text);
            // As a language change tells the pages, and the parts kept whole.
            ZQAppSetting* setting = ZQAppSetting::GetInstance();
            QVERIFY(setting->ChangeLanguage(setting->curLanguagePos));
            Settle();
        };
        showAndSettle();
        if (!beforeShow) {
            QTRY_COMPARE(kept.part->width(), form.part->width());
            QTRY_VERIFY2(testenv::CutTexts(&kept.host).isEmpty(), qPrintable(testenv::CutTexts(&kept.host).join('\n')));
            change(longText);
        }
        // The form's width cuts the long text; the part kept whole takes what it needs. Each
        // width is waited for: a loaded machine may take more passes to lay the rows out.
        QTRY_VERIFY(!testenv::CutTexts(&form.host).isEmpty());
        QTRY_VERIFY2(testenv::CutTexts(&kept.host).isEmpty(), qPrintable(testenv::CutTexts(&kept.host).join('\n')));
        QTRY_VERIFY(kept.part->width() > form.part->maximumWidth());
        QTRY_COMPARE(kept.part->minimumWidth(), kept.part->width()); // a full row does not squeeze it
        change(shortText);
        QTRY_COMPARE(kept.part->width(), form.part->width());
        QTRY_COMPARE(kept.part->maximumWidth(), form.part->maximumWidth());
        QTRY_VERIFY2(testenv::CutTexts(&kept.host).isEmpty(), qPrintable(testenv::CutTexts(&kept.host).join('\n')));
    }

    void hoverButton()
    {
        QWidget bar;
        auto* hover = new HoverButton(&bar);
        hover->setCheckable(true);
        bar.show();
        HoverDialog* popup = hover->Popup();
        // The choices' texts are those of the pages they offer, which the tool bar sets
        // (tst_shelltables, buttonTexts).
        QCOMPARE(popup->Choice(0)->objectName(), QString("PageHoverTabButton"));
        QCOMPARE(popup->Choice(0)->minimumSize(), QSize(85, 38));
        QCOMPARE(popup->Choice(0)->maximumSize(), QSize(110, 38));

        // An unchecked or disabled button opens nothing.
        hover->enterEvent(nullptr);
        QVERIFY(!popup->isVisible());
        hover->setChecked(true);
        hover->setEnabled(false);
        hover->enterEvent(nullptr);
        QVERIFY(!popup->isVisible());
        hover->setEnabled(true);
        hover->enterEvent(nullptr);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->size(), QSize(360, 50));
        QCOMPARE(popup->pos(), hover->mapToGlobal(QPoint(hover->width() / 2 - 180, hover->height())));

        QSignalSpy chosen(hover, &HoverButton::HoverHasClickedBtn);
        QSignalSpy second(hover, &HoverButton::ClickHoverSecondRequest);
        popup->Choice(1)->click();
        QCOMPARE(second.count(), 1);
        QCOMPARE(hover->CurrentHoverIndex(), 1);
        // Leaving the pop-up closes it and reports the choice.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(popup, &leave);
        QVERIFY(!popup->isVisible());
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().first().toBool(), true);

        // The exclusive group keeps no choice after a reset.
        hover->ResetChoice(false);
        QCOMPARE(popup->CheckedIndex(), -1);
        hover->SelectFirstChoice(0);
        QCOMPARE(hover->CurrentHoverIndex(), 0);
        hover->setChecked(false);
        QCOMPARE(hover->CurrentHoverIndex(), -1);
    }
};

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
