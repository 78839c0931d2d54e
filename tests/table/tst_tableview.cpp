#include "core/appsetting.h"
#include "core/brandtables.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "table/checkboxheaderview.h"
#include "table/checkboxtabledelegate.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/columnsets.h"
#include "table/tablekind.h"
#include "table/tableviewsortproxy.h"
#include "tabledevices.h"
#include "testenv.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <cstdlib>
#include <memory>

Q_DECLARE_METATYPE(Qt::CheckState)

namespace {

class View : public CheckBoxTableView {
public:
    using CheckBoxTableView::CheckBoxTableView;
    QStyleOptionViewItem CellOption(const QModelIndex& index) const
    {
        QStyleOptionViewItem option = viewOptions();
        option.rect = visualRect(index);
        return option;
    }
};

// A page's table: view, model and proxy joined as the pages join them.
struct Page {
    Page(int company, int kind, QList<DeviceInfo*> devices, int checkColumn = 0, int httpsColumn = -1)
    {
        ZQAppSetting::GetInstance()->companyId = company;
        view = std::make_unique<View>();
        model = new CheckBoxTableModel(view.get(), kind, checkColumn, StatusSelectorOfKind(kind));
        proxy = model->GetProxyModel();
        tester = std::make_unique<QAbstractItemModelTester>(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        if (httpsColumn >= 0)
            view->SetTableModelWithHttps(proxy, checkColumn, httpsColumn);
        else
            view->SetTableModel(proxy, checkColumn);
        model->SetDeviceList(devices);
        view->resize(1400, 400);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    CheckBoxHeaderView* Header() const { return view->HeaderView(); }
    QModelIndex Cell(DeviceInfo* d, int column) const
    {
        return proxy->mapFromSource(model->index(model->RowOf(d), column));
    }
    QPoint IndicatorCentre(DeviceInfo* d, int column) const
    {
        const QModelIndex cell = Cell(d, column);
        return view->Delegate()->IndicatorRect(view->CellOption(cell), cell).center();
    }
    // The row's check box on this page's table, listed rows only.
    int State(const DeviceInfo* d) const { return model->IsChecked(d) ? int(Qt::Checked) : int(Qt::Unchecked); }
    void ClickHeader(QPoint at) { QTest::mouseClick(Header()->viewport(), Qt::LeftButton, {}, at); }
    void ClickCell(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(view->viewport(), button, {}, at);
    }

    std::unique_ptr<View> view;
    CheckBoxTableModel* model = nullptr;
    TableViewSortProxy* proxy = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

QList<DeviceInfo*> Devices(TestDevices& devs, int n) { return devs.AddMany(n); }

} // namespace

class TestTableView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Qt::CheckState>();
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
    }

    // The header box: a click inside it checks every shown row (also from partial), a
    // second click unchecks them, rows hidden by the filter keep their states, and the
    // click never sorts.
    void headerBox()
    {
        TestDevices devs;
        const QList<DeviceInfo*> all = Devices(devs, 6);
        Page p(0, KindRebootDevice, all);
        QSignalSpy changed(p.view.get(), &CheckBoxTableView::headCheckChanged);
        p.proxy->setFilterKeyColumn(1);
        p.proxy->setFilterRegExp(QRegExp("10\\.0\\.0\\.[1-4]$"));
        p.model->UpdateShowList();
        p.ClickCell(p.IndicatorCentre(all[0], 0));
        QCOMPARE(p.view->GetHeadCheckState(), int(Qt::PartiallyChecked));

        const int sortColumn = p.proxy->sortColumn();
        p.ClickHeader(p.Header()->CheckBoxRect(0).center());
        QCOMPARE(p.view->GetHeadCheckState(), int(Qt::Checked));
        QCOMPARE(changed.last().at(0).value<Qt::CheckState>(), Qt::Checked);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(p.State(all[i]), int(Qt::Checked));
        QCOMPARE(p.State(all[4]), int(Qt::Unchecked));
        QCOMPARE(p.proxy->sortColumn(), sortColumn);

        p.ClickHeader(p.Header()->CheckBoxRect(0).center());
        QCOMPARE(p.view->GetHeadCheckState(), int(Qt::Unchecked));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(p.State(all[i]), int(Qt::Unchecked));
        QCOMPARE(p.proxy->sortColumn(), sortColumn);

        // Right of the box, the section sorts.
        p.ClickHeader(QPoint(p.Header()->CheckBoxRect(0).right() + 20, 15));
        QCOMPARE(p.proxy->sortColumn(), 0);
        QCOMPARE(p.State(all[0]), int(Qt::Unchecked));

        // After Clear the box reports Unchecked.
        p.ClickHeader(p.Header()->CheckBoxRect(0).center());
        p.model->Clear();
        QCOMPARE(p.view->GetHeadCheckState(), int(Qt::Unchecked));
    }

    // The header box is drawn as large as the rows' boxes, in line with them, and centred
    // vertically in its section as they are in their cells, whatever size the style sheet
    // gives the boxes.
    void headerBoxLikeTheRows_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("company");
        QTest::newRow("no style sheet") << QString() << 0;
        QTest::newRow("16 px boxes") << "QTableView::indicator { width: 16px; height: 16px; }" << 0;
        QTest::newRow("12 px framed boxes")
            << "QTableView::indicator { width: 12px; height: 12px; border: 1px solid gray; }" << 0;
        QTest::newRow("brand with the styled box") << "QTableView::indicator { width: 16px; height: 16px; }" << 59;
    }
    void headerBoxLikeTheRows()
    {
        QFETCH(QString, sheet);
        QFETCH(int, company);
        qApp->setStyleSheet(sheet);
        TestDevices devs;
        const QList<DeviceInfo*> all = Devices(devs, 1);
        Page p(company, KindRebootDevice, all);
        const QRect header = p.Header()->DrawnBoxRect(0);
        const QModelIndex cell = p.Cell(all[0], 0);
        const QRect row = p.view->Delegate()->IndicatorRect(p.view->CellOption(cell), cell);
        const QRect cellRect = p.view->visualRect(cell);
        qApp->setStyleSheet(QString());
        QCOMPARE(header.size(), row.size());
        QVERIFY2(std::abs(header.left() - row.left()) <= 1, qPrintable(QString("%1 against %2").arg(header.left()).arg(row.left())));
        // Centred: the space above the box equals the space below it, to a pixel.
        const int above = header.top();
        const int below = p.Header()->height() - 1 - header.bottom();
        QVERIFY2(std::abs(above - below) <= 1, qPrintable(QString("%1 above, %2 below").arg(above).arg(below)));
        const int rowAbove = row.top() - cellRect.top();
        const int rowBelow = cellRect.bottom() - row.bottom();
        QVERIFY2(std::abs(rowAbove - rowBelow) <= 1, qPrintable(QString("row: %1 above, %2 below").arg(rowAbove).arg(rowBelow)));
        QVERIFY(!p.Header()->grab().isNull());
    }

    // A table without check boxes has no header box: a click there sorts and checks nothing.
    void noCheckColumn()
    {
        TestDevices devs;
        const QList<DeviceInfo*> all = Devices(devs, 3);
        Page p(0, KindSearch, all, -1);
        QSignalSpy changed(p.view.get(), &CheckBoxTableView::headCheckChanged);
        p.ClickHeader(p.Header()->CheckBoxRect(0).center());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(p.State(all[0]), int(Qt::Unchecked));
        QCOMPARE(p.proxy->sortColumn(), 0);
        // Nor does a cell of column 0 toggle anything.
        const QModelIndex cell = p.Cell(all[1], 0);
        QVERIFY(!(p.view->CellOption(cell).features & QStyleOptionViewItem::HasCheckIndicator));
        p.ClickCell(p.view->visualRect(cell).topLeft() + QPoint(8, 8));
        QCOMPARE(p.State(all[1]), int(Qt::Unchecked));
    }

    // Row indicators: the left button inside the style's indicator rectangle toggles, and
    // the header follows; another button or a point outside does nothing.
    void rowIndicator()
    {
        TestDevices devs;
        const QList<DeviceInfo*> all = Devices(devs, 3);
        Page p(0, KindChangePassword, all);
        p.ClickCell(p.IndicatorCentre(all[1], 0), Qt::RightButton);
        QCOMPARE(p.State(all[1]), int(Qt::Unchecked));
        const QRect cell = p.view->visualRect(p.Cell(all[1], 0));
        const QRect indicator = p.view->Delegate()->IndicatorRect(p.view->CellOption(p.Cell(all[1], 0)), p.Cell(all[1], 0));
        QVERIFY(cell.contains(indicator));
        p.ClickCell(QPoint(cell.right() - 2, cell.center().y()));
        QCOMPARE(p.State(all[1]), int(Qt::Unchecked));
        p.ClickCell(p.IndicatorCentre(all[1], 0));
        QCOMPARE(p.State(all[1]), int(Qt::Checked));
        QCOMPARE(p.view->GetHeadCheckState(), int(Qt::PartiallyChecked));
        for (DeviceInfo* d : {all[0], all[2]})
            p.ClickCell(p.IndicatorCentre(d, 0));
        QCOMPARE(p.view->GetHeadCheckState(), int(Qt::Checked));
        p.ClickCell(p.IndicatorCentre(all[0], 0));
        QCOMPARE(p.State(all[0]), int(Qt::Unchecked));
        QCOMPARE(p.view->GetHeadCheckState(), int(Qt::PartiallyChecked));
    }

    // The https box and indicators: search table of companies 20 and 42 only.
    void https_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("shown");
        QTest::newRow("20 search") << 20 << 0 << true;
        QTest::newRow("42 search") << 42 << 0 << true;
        QTest::newRow("0 search") << 0 << 0 << false;
        QTest::newRow("20 extranet") << 20 << 6 << false;
        QTest::newRow("20 password") << 20 << 4 << false;
    }
    void https()
    {
        QFETCH(int, company);
        QFETCH(int, kind);
        QFETCH(bool, shown);
        TestDevices devs;
        const QList<DeviceInfo*> all = Devices(devs, 3);
        Page p(company, kind, all, 0, 2);
        QCOMPARE(p.Header()->httpsShown, shown);
        const QModelIndex cell = p.Cell(all[0], 2);
        QStyleOptionViewItem option = p.view->CellOption(cell);
        const QRect indicator = p.view->Delegate()->IndicatorRect(option, cell);
        const int sortColumn = p.proxy->sortColumn();
        p.ClickCell(indicator.center());
        auto https = [&](DeviceInfo* d) { return p.model->GetHttpsCheckState(p.Cell(d, 0)); };
        if (!shown) {
            QCOMPARE(https(all[0]), 0);
            // No https box: the left edge of section 2 sorts by that column.
            p.ClickHeader(p.Header()->CheckBoxRect(2).center());
            QCOMPARE(p.proxy->sortColumn(), 2);
            QCOMPARE(p.Header()->httpsState, int(Qt::Unchecked));
            return;
        }
        QCOMPARE(https(all[0]), int(Qt::Checked));
        QCOMPARE(p.Header()->httpsState, int(Qt::PartiallyChecked));
        p.ClickHeader(p.Header()->CheckBoxRect(2).center());
        QCOMPARE(p.Header()->httpsState, int(Qt::Checked));
        for (DeviceInfo* d : all)
            QCOMPARE(https(d), int(Qt::Checked));
        QCOMPARE(p.proxy->sortColumn(), sortColumn);
        p.ClickCell(p.IndicatorCentre(all[2], 2));
        QCOMPARE(https(all[2]), int(Qt::Unchecked));
        QCOMPARE(p.Header()->httpsState, int(Qt::PartiallyChecked));
        // The check box of the rows is independent of the https flag.
        QCOMPARE(p.State(all[0]), int(Qt::Unchecked));
    }

    // A cell whose text is a value written left to right reads the same in a right-to-left
    // layout, where its neutral characters would otherwise turn its parts around ("1080*1920"
    // for a 1920*1080 stream), and so does its tool tip (a label, which takes a text without
    // letters as left to right); the text the model gives (what copy, sort and filter read)
    // stays the value itself. In Persian, as the brands that offer it
    // lay their tables out.
    void valuesReadLeftToRight_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("columnId");
        QTest::addColumn<QString>("value");
        QTest::newRow("resolution, stream page of 63")
            << 63 << int(KindStream) << int(ColumnId::StreamResolution) << QStringLiteral("1920*1080");
        QTest::newRow("resolution, stream page of 64")
            << 64 << int(KindStream) << int(ColumnId::StreamResolution) << QStringLiteral("1280*720");
        QTest::newRow("IPv6 address, search page of 51")
            << 51 << int(KindSearch) << int(ColumnId::Ipv6) << QStringLiteral("2001:db8::10");
    }
    void valuesReadLeftToRight()
    {
        QFETCH(int, company);
        QFETCH(int, kind);
        QFETCH(int, columnId);
        QFETCH(QString, value);
        const Qt::LayoutDirection persian = LanguageLayoutDirection(QStringLiteral("PERSION_N28.xml"));
        QCOMPARE(persian, Qt::RightToLeft);
        TestDevices devs;
        DeviceInfo* d = devs.Add(DeviceSetup());
        d->streamKind = 0;
        d->resolutionText = value;
        d->RecordShownStream();
        d->ipv6Text = value;
        Page p(company, kind, {d});
        const std::vector<int>& ids = p.model->ColumnTextIds();
        const auto at = std::find(ids.begin(), ids.end(), columnId);
        QVERIFY(at != ids.end());
        const QModelIndex cell = p.Cell(d, int(at - ids.begin()));
        QCOMPARE(p.proxy->data(cell).toString(), value);
        p.view->setColumnWidth(cell.column(), 160);
        // The cell as the view draws it, and its tool tip as a label shows it, in a direction.
        const auto drawn = [&](Qt::LayoutDirection direction) {
            p.view->setLayoutDirection(direction);
            QCoreApplication::processEvents();
            const QStyleOptionViewItem option = p.view->CellOption(cell);
            QImage image(option.rect.size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setLayoutDirection(direction);
            QStyleOptionViewItem at = option;
            at.rect.moveTo(0, 0);
            p.view->itemDelegate(cell)->paint(&painter, at, cell);
            return image;
        };
        const auto tip = [&](Qt::LayoutDirection direction) {
            QLabel label(p.proxy->data(cell, Qt::ToolTipRole).toString());
            label.setLayoutDirection(direction);
            label.setAlignment(Qt::AlignCenter);
            label.resize(200, 30);
            return label.grab().toImage();
        };
        const QImage ltrCell = drawn(Qt::LeftToRight);
        const QImage ltrTip = tip(Qt::LeftToRight);
        QVERIFY(ltrCell != QImage(ltrCell.size(), ltrCell.format()));
        QVERIFY2(drawn(persian) == ltrCell, "the cell reads otherwise right to left");
        QVERIFY2(tip(persian) == ltrTip, "the tool tip reads otherwise right to left");
        p.view->setLayoutDirection(Qt::LeftToRight);
    }

    // Company 57's copy editor on the search table.
    void copyEditor_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("opens");
        QTest::newRow("57 search MAC") << 57 << 0 << 10 << true;
        QTest::newRow("57 search IP") << 57 << 0 << 1 << true;
        QTest::newRow("57 search serial") << 57 << 0 << 12 << true;
        QTest::newRow("57 search name") << 57 << 0 << 5 << false;
        QTest::newRow("57 export MAC") << 57 << 5 << 10 << false;
        QTest::newRow("0 search MAC") << 0 << 0 << 10 << false;
    }
    void copyEditor()
    {
        QFETCH(int, company);
        QFETCH(int, kind);
        QFETCH(int, column);
        QFETCH(bool, opens);
        TestDevices devs;
        const QList<DeviceInfo*> all = Devices(devs, 3);
        Page p(company, kind, all);
        const QModelIndex cell = p.Cell(all[1], column);
        p.view->scrollTo(cell);
        QTest::mousePress(p.view->viewport(), Qt::RightButton, {}, p.view->visualRect(cell).center());
        QTest::mouseRelease(p.view->viewport(), Qt::RightButton, {}, p.view->visualRect(cell).center());
        auto* editor = qobject_cast<CustomLineEdit*>(p.view->indexWidget(cell));
        QCOMPARE(editor != nullptr, opens);
        if (!opens)
            return;
        QCOMPARE(editor->text(), p.model->data(p.model->index(p.model->RowOf(all[1]), column)).toString());
        QVERIFY(editor->isReadOnly());
        QCOMPARE(editor->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(editor->geometry(), p.view->visualRect(cell));
        // A left press anywhere in the table closes it.
        const QModelIndex other = p.Cell(all[2], 3);
        p.ClickCell(p.view->visualRect(other).center());
        QVERIFY(!p.view->indexWidget(cell));
    }

    // The pointer: a hand over the IP column, the row under it highlighted (by source row,
    // also when sorted by another column), nothing after leaving.
    void hoverAndCursor()
    {
        TestDevices devs;
        QList<DeviceInfo*> all;
        for (const char* ip : {"10.0.0.3", "10.0.0.1", "10.0.0.2"}) {
            DeviceSetup setup;
            setup.ip = ip;
            all << devs.Add(setup);
        }
        Page p(0, KindRebootDevice, all);
        p.view->sortByColumn(1, Qt::AscendingOrder);
        const QModelIndex ip = p.Cell(all[0], 1); // view row 2
        QCOMPARE(ip.row(), 2);
        QTest::mouseMove(p.view->viewport(), p.view->visualRect(ip).center());
        QCOMPARE(p.view->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(p.model->hoverRow, 0);
        QVERIFY(p.proxy->data(ip, Qt::BackgroundRole).isValid());
        QVERIFY(!p.proxy->data(p.Cell(all[1], 1), Qt::BackgroundRole).isValid());

        const QModelIndex port = p.Cell(all[1], 2);
        QTest::mouseMove(p.view->viewport(), p.view->visualRect(port).center());
        QCOMPARE(p.view->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(p.model->hoverRow, 1);

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(p.view.get(), &leave);
        QCOMPARE(p.model->hoverRow, -1);
    }

    void brandLayout()
    {
        TestDevices devs;
        {
            Page p(40, KindSearch, Devices(devs, 1));
            QVERIFY(!p.Header()->stretchLastSection());
            QCOMPARE(p.view->editTriggers(), QAbstractItemView::NoEditTriggers);
        }
        {
            Page p(57, KindSearch, Devices(devs, 1));
            QVERIFY(p.Header()->stretchLastSection());
            QCOMPARE(p.view->editTriggers(), QAbstractItemView::CurrentChanged);
        }
        {
            // Drawn lower for 59, but the click area stays where the others have it.
            const QList<DeviceInfo*> all = Devices(devs, 2);
            Page p(59, KindRebootDevice, all);
            QCOMPARE(p.Header()->styleCheckBox->objectName(), QString("HeadercheckBox"));
            p.ClickHeader(QPoint(p.Header()->CheckBoxRect(0).left() + 1, 7));
            QCOMPARE(p.view->GetHeadCheckState(), int(Qt::Checked));
            p.ClickHeader(QPoint(p.Header()->CheckBoxRect(0).left() + 1, 19));
            QCOMPARE(p.view->GetHeadCheckState(), int(Qt::Checked));
            QVERIFY(!p.Header()->grab().isNull()); // paints without a fault
        }
        {
            Page p(0, KindRebootDevice, Devices(devs, 1));
            QVERIFY(p.Header()->styleCheckBox->objectName().isEmpty());
            QCOMPARE(p.Header()->height(), 30);
            QVERIFY(!p.view->verticalHeader()->isVisible());
            QCOMPARE(p.view->selectionBehavior(), QAbstractItemView::SelectRows);
            QCOMPARE(p.view->selectionMode(), QAbstractItemView::SingleSelection);
        }
    }

    // A column set narrower than its title is widened to the title, also under a bigger
    // header font; a person may still narrow it by hand.
    void columnsFitTheirTitles()
    {
        TestDevices devs;
        Page p(0, KindSearch, Devices(devs, 1));
        CheckBoxHeaderView* header = p.Header();
        const int last = header->count() - 1;
        const auto fits = [&](int column) {
            return header->sectionSize(column) >= QFontMetrics(header->font()).horizontalAdvance(
                                                       p.model->headerData(column, Qt::Horizontal).toString());
        };
        for (int column = 1; column < last; ++column) {
            p.view->setColumnWidth(column, 10);
            QVERIFY2(fits(column), qPrintable(QString::number(column)));
        }
        // A bigger font: the titles need more.
        QFont big = header->font();
        big.setPointSize(big.pointSize() * 2);
        header->setFont(big);
        for (int column = 1; column < last; ++column)
            QVERIFY2(fits(column), qPrintable(QString::number(column)));
        // While the button is down (a drag by hand) the column goes as narrow as the person
        // makes it.
        const QPoint inside(header->sectionViewportPosition(3) + header->sectionSize(3) / 2, header->height() / 2);
        const int narrow = header->minimumSectionSize() + 1; // the least the header takes
        QVERIFY(!fits(2) || narrow < header->sectionSize(2));
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, inside);
        p.view->setColumnWidth(2, narrow);
        QCOMPARE(header->sectionSize(2), narrow);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, inside);
        p.view->setColumnWidth(2, narrow + 1);
        QVERIFY(fits(2));
    }
};

QTEST_MAIN(TestTableView)
#include "tst_tableview.moc"
