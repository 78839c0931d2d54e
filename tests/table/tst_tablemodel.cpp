#include "core/appsetting.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/events.h"
#include "table/checkboxtablemodel.h"
#include "table/columnsets.h"
#include "table/tablekind.h"
#include "table/tableviewsortproxy.h"
#include "tabledevices.h"
#include "testenv.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QFont>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>
#include <thread>

Q_DECLARE_METATYPE(Qt::CheckState)

namespace {

void SetCompany(int company) { ZQAppSetting::GetInstance()->companyId = company; }

// A model of a kind with its proxy, watched by the item-model testers for its whole life.
struct Table {
    Table(int kind, int checkColumn = 0)
        : parent(new QObject), model(new CheckBoxTableModel(parent.get(), kind, checkColumn, StatusSelectorOfKind(kind))),
          proxy(model->GetProxyModel()),
          modelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest),
          proxyTester(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest)
    {
    }
    int Column(int textId) const
    {
        const std::vector<int>& ids = model->ColumnTextIds();
        const auto it = std::find(ids.begin(), ids.end(), textId);
        return it == ids.end() ? -1 : int(it - ids.begin());
    }
    QModelIndex ProxyRow(int row) const { return proxy->index(row, 0); }
    QModelIndex ProxyRowOf(DeviceInfo* d) const { return proxy->mapFromSource(model->index(model->RowOf(d), 0)); }
    QList<DeviceInfo*> Checked() const
    {
        QList<DeviceInfo*> out;
        model->GetCheckedList(out);
        return out;
    }

    std::unique_ptr<QObject> parent;
    CheckBoxTableModel* model;
    TableViewSortProxy* proxy;
    QAbstractItemModelTester modelTester;
    QAbstractItemModelTester proxyTester;
};

} // namespace

class TestTableModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Qt::CheckState>();
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
    }
    void init()
    {
        SetCompany(0);
        ReloadLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        CheckBoxTableModel::SetNoticeHandler([this](int text, int title) { notices << qMakePair(text, title); });
        notices.clear();
    }

    // Titles are the language texts of the column ids, in order, in either orientation.
    void titles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("company");
        QTest::newRow("search") << 0 << 0;
        QTest::newRow("search 40") << 0 << 40;
        QTest::newRow("push upgrade 61") << 14 << 61;
        QTest::newRow("developer 57") << 13 << 57;
        QTest::newRow("outside the kinds") << 15 << 0;
    }
    void titles()
    {
        QFETCH(int, kind);
        QFETCH(int, company);
        SetCompany(company);
        Table t(kind);
        const std::vector<int>& ids = HeaderTextIds(kind, company);
        QCOMPARE(t.model->columnCount(), int(ids.size()));
        for (int c = 0; c < int(ids.size()); ++c) {
            QCOMPARE(t.model->headerData(c, Qt::Horizontal).toString(), QString("T%1").arg(ids[size_t(c)]));
            QCOMPARE(t.model->headerData(c, Qt::Vertical).toString(), QString("T%1").arg(ids[size_t(c)]));
        }
        QVERIFY(!t.model->headerData(int(ids.size()), Qt::Horizontal).isValid());
        QVERIFY(!t.model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }

    void flags()
    {
        TestDevices devs;
        Table t(KindRebootDevice);
        t.model->SetDeviceList(devs.AddMany(2));
        QCOMPARE(int(t.model->flags(t.model->index(0, 0))), 61);
        QCOMPARE(int(t.model->flags(t.model->index(1, 2))), 61);
        QCOMPARE(int(t.model->flags(t.model->index(1, 1))), 45);
        QCOMPARE(int(t.model->flags(t.model->index(0, 3))), 45);
        QCOMPARE(int(t.model->flags(QModelIndex())), 0);
        QVERIFY(!t.model->setData(t.model->index(0, 1), "x"));
    }

    // Colours and fonts by company: IP column, another column, hover background.
    void brandRoles_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QColor>("ip");
        QTest::addColumn<QColor>("other");
        QTest::addColumn<QColor>("hover");
        const QColor none;
        QTest::newRow("0") << 0 << QColor(0, 82, 198) << none << QColor(255, 255, 254);
        QTest::newRow("34") << 34 << QColor(0, 82, 198) << none << QColor(205, 205, 205);
        QTest::newRow("53") << 53 << QColor(0, 82, 198) << none << QColor(205, 205, 205);
        QTest::newRow("45") << 45 << QColor(242, 110, 44) << none << QColor(255, 255, 254);
        QTest::newRow("46") << 46 << QColor(147, 41, 0) << none << QColor(255, 255, 254);
        QTest::newRow("54") << 54 << QColor(240, 240, 240) << QColor(240, 240, 240) << QColor(109, 110, 113);
        QTest::newRow("57") << 57 << QColor(12, 160, 199) << QColor(89, 89, 89) << QColor(255, 255, 254);
        QTest::newRow("58") << 58 << QColor(222, 31, 38) << QColor(0, 0, 0) << QColor(255, 255, 254);
        QTest::newRow("59") << 59 << QColor(243, 108, 33) << QColor(0, 0, 0) << QColor(251, 251, 194);
    }
    void brandRoles()
    {
        QFETCH(int, company);
        QFETCH(QColor, ip);
        QFETCH(QColor, other);
        QFETCH(QColor, hover);
        SetCompany(company);
        TestDevices devs;
        Table t(KindSearch);
        t.model->SetDeviceList(devs.AddMany(3));
        const QModelIndex ipCell = t.model->index(1, 1);
        const QModelIndex otherCell = t.model->index(1, 4);
        QCOMPARE(t.model->data(ipCell, Qt::ForegroundRole).value<QColor>(), ip);
        QCOMPARE(t.model->data(otherCell, Qt::ForegroundRole).value<QColor>(), other);
        QVERIFY(!t.model->data(otherCell, Qt::BackgroundRole).isValid());
        t.model->hoverRow = 1;
        QCOMPARE(t.model->data(otherCell, Qt::BackgroundRole).value<QBrush>().color(), hover);
        QVERIFY(!t.model->data(t.model->index(0, 4), Qt::BackgroundRole).isValid());
        QCOMPARE(t.model->data(otherCell, Qt::TextAlignmentRole).toInt(), 132);
        QCOMPARE(t.model->data(ipCell, Qt::ToolTipRole), t.model->data(ipCell, Qt::DisplayRole));
        QVERIFY(!t.model->data(t.model->index(1, 0), Qt::CheckStateRole).isValid());
        const QVariant font = t.model->data(ipCell, Qt::FontRole);
        QCOMPARE(font.isValid(), company == 57);
        if (company == 57)
            QVERIFY(font.value<QFont>().bold());
        QVERIFY(!t.model->data(otherCell, Qt::FontRole).isValid());
    }

    // The brand rules of the cell texts, each only on the kinds that apply it.
    void cellRules_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("textId");
        QTest::addColumn<QString>("field"); // which setup field the row changes
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("60 search port 0") << 0 << 60 << 33 << "port" << QVariant(0) << QVariant("N/A");
        QTest::newRow("60 search port 9000") << 0 << 60 << 33 << "port" << QVariant(9000) << QVariant(9000);
        QTest::newRow("0 search port 0") << 0 << 0 << 33 << "port" << QVariant(0) << QVariant(0);
        QTest::newRow("60 upgrade port 0") << 1 << 60 << 33 << "port" << QVariant(0) << QVariant("N/A");
        QTest::newRow("60 search mask") << 0 << 60 << 37 << "mask" << QVariant("255.255.255.0") << QVariant("255.255.255.000");
        QTest::newRow("60 extranet gateway") << 6 << 60 << 38 << "gateway" << QVariant("10.0.0.1") << QVariant("010.000.000.001");
        QTest::newRow("60 export mask") << 5 << 60 << 37 << "mask" << QVariant("255.0.0.0") << QVariant("255.000.000.000");
        QTest::newRow("57 search ip") << 0 << 57 << 32 << "ip" << QVariant("192.168.001.064") << QVariant("192.168.1.64");
        QTest::newRow("57 search gateway") << 0 << 57 << 38 << "gateway" << QVariant("010.000.000.001") << QVariant("10.0.0.1");
        QTest::newRow("57 export ip as stored") << 5 << 57 << 32 << "ip" << QVariant("192.168.001.064") << QVariant("192.168.001.064");
        QTest::newRow("57 extranet ip as stored") << 6 << 57 << 32 << "ip" << QVariant("192.168.001.064") << QVariant("192.168.001.064");
        QTest::newRow("7 search camera") << 0 << 7 << 60 << "channels" << QVariant(1) << QVariant("maker");
        QTest::newRow("7 search recorder") << 0 << 7 << 60 << "channels" << QVariant(16) << QVariant("cam");
        QTest::newRow("7 export camera") << 5 << 7 << 60 << "channels" << QVariant(1) << QVariant("maker");
        QTest::newRow("7 extranet camera") << 6 << 7 << 60 << "channels" << QVariant(1) << QVariant("cam");
        QTest::newRow("60 search activated") << 0 << 60 << 198 << "activated" << QVariant(true) << QVariant("Yes");
        QTest::newRow("60 initial not activated") << 10 << 60 << 198 << "activated" << QVariant(false) << QVariant("No");
        QTest::newRow("0 search activated") << 0 << 0 << 198 << "activated" << QVariant(true) << QVariant(true);
        QTest::newRow("row number") << 2 << 0 << 31 << "ip" << QVariant("10.0.0.1") << QVariant(1);
        QTest::newRow("https column empty") << 6 << 0 << 158 << "ip" << QVariant("10.0.0.1") << QVariant(QString());
    }
    void cellRules()
    {
        QFETCH(int, kind);
        QFETCH(int, company);
        QFETCH(int, textId);
        QFETCH(QString, field);
        QFETCH(QVariant, input);
        QFETCH(QVariant, expected);
        SetCompany(company);
        DeviceSetup setup;
        if (field == "port") setup.mediaPort = input.toInt();
        if (field == "mask") setup.mask = input.toString();
        if (field == "gateway") setup.gateway = input.toString();
        if (field == "ip") setup.ip = input.toString();
        if (field == "channels") setup.channels = input.toInt();
        if (field == "activated") setup.activated = input.toBool();
        TestDevices devs;
        Table t(kind);
        t.model->SetDeviceList({devs.Add(setup)});
        const int column = t.Column(textId);
        QVERIFY(column >= 0);
        const QVariant value = t.model->data(t.model->index(0, column));
        QCOMPARE(value.type(), expected.type());
        QCOMPARE(value, expected);
        QVERIFY(!t.model->data(t.model->index(0, column).siblingAtRow(1)).isValid());
    }

    // Every column id's cell text, read through the device, against the "T<n>" texts.
    void cellTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("textId");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("31 row number") << 0 << 0 << 31 << QVariant(1);
        QTest::newRow("32 ip") << 0 << 0 << 32 << QVariant("10.1.2.3");
        QTest::newRow("191 ip, company 40") << 0 << 40 << 191 << QVariant("10.1.2.3");
        QTest::newRow("33 media port") << 0 << 0 << 33 << QVariant(9000);
        QTest::newRow("42 web port") << 0 << 0 << 42 << QVariant(80);
        QTest::newRow("34 channels") << 0 << 0 << 34 << QVariant(1);
        QTest::newRow("60 name") << 0 << 0 << 60 << QVariant("cam");
        QTest::newRow("35 type") << 0 << 0 << 35 << QVariant("IPC");
        QTest::newRow("36 software") << 0 << 0 << 36 << QVariant("V1.0");
        QTest::newRow("37 mask") << 0 << 0 << 37 << QVariant("255.255.255.0");
        QTest::newRow("38 gateway") << 0 << 0 << 38 << QVariant("10.0.0.254");
        QTest::newRow("39 mac") << 0 << 0 << 39 << QVariant("00:11:22:33:44:55");
        QTest::newRow("190 mac, company 40") << 0 << 40 << 190 << QVariant("00:11:22:33:44:55");
        QTest::newRow("43 network mode") << 0 << 0 << 43 << QVariant("T58");
        QTest::newRow("127 p2p id") << 0 << 0 << 127 << QVariant("P2PID01");
        QTest::newRow("198 activated") << 0 << 0 << 198 << QVariant(true);
        QTest::newRow("158 https") << 6 << 0 << 158 << QVariant(QString());
        QTest::newRow("142 queried match") << 1 << 0 << 142 << QVariant("M1");
        QTest::newRow("145 match result") << 1 << 0 << 145 << QVariant("T146");
        QTest::newRow("175 resolution") << 7 << 0 << 175 << QVariant("1920x1080");
        QTest::newRow("176 frame rate") << 7 << 0 << 176 << QVariant("25");
        QTest::newRow("177 encoding") << 7 << 0 << 177 << QVariant("H265");
        QTest::newRow("181 bitrate") << 7 << 0 << 181 << QVariant(2048);
        QTest::newRow("182 osd name") << 8 << 0 << 182 << QVariant("door");
        QTest::newRow("183 osd position 1") << 8 << 0 << 183 << QVariant("10,20");
        QTest::newRow("184 osd position 2") << 8 << 0 << 184 << QVariant("30,40");
        QTest::newRow("243 telnet") << 13 << 0 << 243 << QVariant("on");
        QTest::newRow("242 export disk") << 13 << 0 << 242 << QVariant("off");
        QTest::newRow("192 device date") << 0 << 41 << 192 << QVariant("2024-3-7");
        QTest::newRow("285 ipv6") << 0 << 51 << 285 << QVariant("fe80:0000:0000:0000:0000:0000:0000:0001");
        QTest::newRow("308 serial") << 0 << 57 << 308 << QVariant("SN0001");
        // The status column shows the device's own status, or the page's own (from the page's
        // run) when the page's row names one.
        for (int kind = 0; kind < kTableKindCount; ++kind) {
            const int selector = StatusSelectorOfKind(kind);
            QTest::addRow("44 status, kind %d", kind)
                << kind << 0 << 44 << QVariant(selector == 0 ? QString("T20") : QString("T%1").arg(262 + selector));
        }
    }
    void cellTexts()
    {
        QFETCH(int, kind);
        QFETCH(int, company);
        QFETCH(int, textId);
        QFETCH(QVariant, expected);
        SetCompany(company);
        TestDevices devs;
        DeviceSetup setup;
        setup.ip = "10.1.2.3";
        setup.activated = kind != KindInitialDevice; // that page lists only devices to activate
        DeviceInfo* d = devs.Add(setup);
        d->searchInfo.year = 2024;
        d->searchInfo.month = 3;
        d->searchInfo.day = 7;
        d->ipv6Text = "fe80:0000:0000:0000:0000:0000:0000:0001";
        d->queriedMatchText = "M1";
        d->expectedMatchText = "M1";
        d->resolutionText = "1920x1080";
        d->frameRateText = "25";
        d->codecText = "H265";
        d->bitrate = 2048;
        d->RecordShownStream(); // as a query that read them
        d->osdTexts = {QString("door"), QString("10,20"), QString("30,40")};
        d->telnetSwitchText = "on";
        d->exportDiskSwitchText = "off";
        d->overallStatus = 5;
        Table t(kind);
        const int selector = StatusSelectorOfKind(kind);
        t.model->SetStatusReader([selector](const DeviceInfo*) { return 60 + selector; });
        t.model->SetDeviceList({d});
        const int column = t.Column(textId);
        QVERIFY(column >= 0);
        const QVariant value = t.model->data(t.model->index(0, column));
        QCOMPARE(value.type(), expected.type());
        QCOMPARE(value, expected);
    }

    // Stream and OSD pages list single-channel devices only; the activation page only
    // devices that are not activated.
    void kindFilters_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("kept");
        QTest::newRow("search keeps all") << 0 << QList<int>{0, 1, 2, 3};
        QTest::newRow("stream") << 7 << QList<int>{0, 2};
        QTest::newRow("osd") << 8 << QList<int>{0, 2};
        QTest::newRow("activation") << 10 << QList<int>{2, 3};
        QTest::newRow("reboot keeps all") << 11 << QList<int>{0, 1, 2, 3};
    }
    void kindFilters()
    {
        QFETCH(int, kind);
        QFETCH(QList<int>, kept);
        TestDevices devs;
        // channels 1, 4, 1, 16; activated, activated, not, not
        const int channels[] = {1, 4, 1, 16};
        const bool activated[] = {true, true, false, false};
        QList<DeviceInfo*> all;
        for (int i = 0; i < 4; ++i) {
            DeviceSetup setup;
            setup.channels = channels[i];
            setup.activated = activated[i];
            all << devs.Add(setup);
        }
        Table t(kind);
        t.model->SetDeviceList(all);
        QCOMPARE(t.model->rowCount(), kept.size());
        for (int r = 0; r < kept.size(); ++r)
            QCOMPARE(t.model->RowOf(all[kept[r]]), r);
    }

    // Each page's model keeps its own check boxes: a device checked on one table is not
    // checked on another that lists it.
    void checkStatesPerKind()
    {
        TestDevices devs;
        const QList<DeviceInfo*> all = devs.AddMany(3);
        Table reboot(KindRebootDevice), password(KindChangePassword);
        reboot.model->SetDeviceList(all);
        password.model->SetDeviceList(all);
        reboot.model->SetCheckState(reboot.ProxyRowOf(all[1]), Qt::Checked);
        password.model->SetCheckState(password.ProxyRowOf(all[2]), Qt::Checked);
        QCOMPARE(reboot.model->GetCheckState(reboot.ProxyRowOf(all[1])), int(Qt::Checked));
        QCOMPARE(reboot.model->GetCheckState(reboot.ProxyRowOf(all[2])), int(Qt::Unchecked));
        QCOMPARE(password.model->GetCheckState(password.ProxyRowOf(all[1])), int(Qt::Unchecked));
        QCOMPARE(password.model->GetCheckState(password.ProxyRowOf(all[2])), int(Qt::Checked));
        QVERIFY(reboot.model->IsChecked(all[1]) && !reboot.model->IsChecked(all[2]));
        QVERIFY(!password.model->IsChecked(all[1]) && password.model->IsChecked(all[2]));
        // Two tables of the same kind do not share their boxes either.
        Table reboot2(KindRebootDevice);
        reboot2.model->SetDeviceList(all);
        QVERIFY(!reboot2.model->IsChecked(all[1]));
        // A row is never PartiallyChecked.
        reboot.model->SetCheckState(reboot.ProxyRowOf(all[0]), Qt::PartiallyChecked);
        QCOMPARE(reboot.model->GetCheckState(reboot.ProxyRowOf(all[0])), int(Qt::Unchecked));
        QVERIFY(!reboot.model->IsChecked(all[0]));
        // Invalid indexes read 0 and change nothing.
        QCOMPARE(reboot.model->GetCheckState(QModelIndex()), 0);
        reboot.model->SetCheckState(QModelIndex(), Qt::Checked);
        // https flags exist on the search and IP-range tables only, shared by both.
        Table search(KindSearch), extranet(KindExtranetSearch);
        search.model->SetDeviceList(all);
        extranet.model->SetDeviceList(all);
        search.model->SetHttpsCheckState(search.ProxyRowOf(all[0]), Qt::Checked);
        QCOMPARE(extranet.model->GetHttpsCheckState(extranet.ProxyRowOf(all[0])), int(Qt::Checked));
        reboot.model->SetHttpsCheckState(reboot.ProxyRowOf(all[1]), Qt::Checked);
        QCOMPARE(search.model->GetHttpsCheckState(search.ProxyRowOf(all[1])), int(Qt::Unchecked));
        QCOMPARE(reboot.model->GetHttpsCheckState(reboot.ProxyRowOf(all[0])), 0);
    }

    // Select-all with a filter checks only the shown rows and lists them in view order;
    // without a filter the list is in source order even when the view is sorted. The same
    // holds after the list is reloaded while the filter stays.
    void selectAllWithFilter()
    {
        TestDevices devs;
        QList<DeviceInfo*> all;
        for (const char* ip : {"10.0.0.30", "10.0.0.4", "10.0.1.9", "10.0.0.100", "10.0.1.2"}) {
            DeviceSetup setup;
            setup.ip = ip;
            all << devs.Add(setup);
        }
        Table t(KindRebootDevice);
        QSignalSpy header(t.model, &CheckBoxTableModel::dataChangeToheader);
        t.model->SetDeviceList(all);
        t.proxy->sort(1, Qt::AscendingOrder);

        t.model->SetAllCheckState(Qt::Checked);
        QCOMPARE(t.Checked(), all); // no filter: source order
        t.model->SetAllCheckState(Qt::Unchecked);
        QVERIFY(t.Checked().isEmpty());

        t.proxy->setFilterKeyColumn(1);
        t.proxy->setFilterRegExp(QRegExp("10\\.0\\.0\\.", Qt::CaseInsensitive));
        t.model->UpdateShowList();
        t.model->SetAllCheckState(Qt::Checked);
        QCOMPARE(t.Checked(), (QList<DeviceInfo*>{all[1], all[0], all[3]})); // view order
        QVERIFY(!t.model->IsChecked(all[2]));
        QVERIFY(!t.model->IsChecked(all[4]));

        // Reload with the filter still set: the header follows the shown rows only.
        header.clear();
        t.model->SetDeviceList(all);
        QCOMPARE(header.last().at(0).value<Qt::CheckState>(), Qt::Checked);
        // Cleared and reloaded: the rows come back unchecked, and select-all still checks
        // only the shown ones.
        t.model->Clear();
        header.clear();
        t.model->SetDeviceList(all);
        QCOMPARE(header.last().at(0).value<Qt::CheckState>(), Qt::Unchecked);
        t.model->SetAllCheckState(Qt::Unchecked);
        t.model->SetAllCheckState(Qt::Checked);
        QCOMPARE(t.Checked().size(), 3);
        QVERIFY(!t.model->IsChecked(all[2]));

        // A filter change the page did not announce still narrows the next select-all.
        t.model->SetAllCheckState(Qt::Unchecked);
        t.proxy->setFilterRegExp(QRegExp("10\\.0\\.1\\.", Qt::CaseInsensitive));
        t.model->SetAllCheckState(Qt::Checked);
        QCOMPARE(t.Checked(), (QList<DeviceInfo*>{all[4], all[2]}));
        QVERIFY(!t.model->IsChecked(all[0]));
    }

    void headerStates()
    {
        TestDevices devs;
        const QList<DeviceInfo*> all = devs.AddMany(3);
        Table t(KindSearch);
        QSignalSpy header(t.model, &CheckBoxTableModel::dataChangeToheader);
        QSignalSpy https(t.model, &CheckBoxTableModel::dataChangeToHttpsHeader);
        t.model->SetDeviceList(all);
        auto last = [](QSignalSpy& s) { return s.last().at(0).value<Qt::CheckState>(); };
        QCOMPARE(last(header), Qt::Unchecked);
        t.model->SetCheckState(t.ProxyRow(0), Qt::Checked);
        t.model->UpdateHeadCheckState();
        QCOMPARE(last(header), Qt::PartiallyChecked);
        QCOMPARE(t.Checked(), QList<DeviceInfo*>{all[0]});
        t.model->SetCheckState(t.ProxyRow(1), Qt::Checked);
        t.model->SetCheckState(t.ProxyRow(2), Qt::Checked);
        t.model->UpdateHeadCheckState();
        QCOMPARE(last(header), Qt::Checked);
        t.model->SetAllHttpsCheckState(Qt::Checked);
        t.model->UpdateHeadHttpsCheckState();
        QCOMPARE(last(https), Qt::Checked);
        t.model->SetHttpsCheckState(t.ProxyRow(1), Qt::Unchecked);
        t.model->UpdateHeadHttpsCheckState();
        QCOMPARE(last(https), Qt::PartiallyChecked);

        header.clear();
        https.clear();
        t.model->Clear();
        QCOMPARE(last(header), Qt::Unchecked);
        QCOMPARE(last(https), Qt::Unchecked);
        QVERIFY(t.Checked().isEmpty());
        // Clear lets go of the boxes with the rows: relisted, nothing is checked.
        QVERIFY(!t.model->IsChecked(all[1]));
        t.model->SetDeviceList(all);
        QCOMPARE(last(header), Qt::Unchecked);
        QVERIFY(t.Checked().isEmpty());
    }

    // A reload keeps the boxes of the devices that stay listed; a device that left the list
    // comes back unchecked, so a freed device's address reused by a new one never shows up
    // checked. Hidden rows keep their boxes through a reload too.
    void checkStatesAcrossReloads()
    {
        TestDevices devs;
        const QList<DeviceInfo*> all = devs.AddMany(4);
        Table t(KindRebootDevice);
        QSignalSpy header(t.model, &CheckBoxTableModel::dataChangeToheader);
        t.model->SetDeviceList(all);
        for (DeviceInfo* d : all)
            t.model->SetCheckState(t.ProxyRowOf(d), Qt::Checked);

        t.model->SetDeviceList({all[3], all[0], all[1]}); // all[2] leaves, the order changes
        QCOMPARE(t.model->GetCheckState(t.ProxyRowOf(all[0])), int(Qt::Checked));
        QCOMPARE(t.model->GetCheckState(t.ProxyRowOf(all[3])), int(Qt::Checked));
        QCOMPARE(t.Checked(), (QList<DeviceInfo*>{all[3], all[0], all[1]}));
        QCOMPARE(header.last().at(0).value<Qt::CheckState>(), Qt::Checked);
        QVERIFY(!t.model->IsChecked(all[2]));

        t.model->SetDeviceList(all); // all[2] is back, unchecked
        QCOMPARE(t.model->GetCheckState(t.ProxyRowOf(all[2])), int(Qt::Unchecked));
        QCOMPARE(t.Checked(), (QList<DeviceInfo*>{all[0], all[1], all[3]}));
        QCOMPARE(header.last().at(0).value<Qt::CheckState>(), Qt::PartiallyChecked);

        // A row the filter hides is still listed: its box survives the reload.
        t.proxy->setFilterKeyColumn(1);
        t.proxy->setFilterRegExp(QRegExp("10\\.0\\.0\\.[12]$"));
        t.model->SetDeviceList(all);
        QCOMPARE(t.Checked(), (QList<DeviceInfo*>{all[0], all[1]}));
        QVERIFY(t.model->IsChecked(all[3]));
        t.proxy->setFilterRegExp(QRegExp());
        t.model->UpdateHeadCheckState();
        QCOMPARE(t.Checked(), (QList<DeviceInfo*>{all[0], all[1], all[3]}));

        // Filtered out by the kind (the initialisation table lists inactive devices only):
        // a device that becomes activated leaves the list and loses its box.
        DeviceSetup inactive;
        inactive.activated = false;
        DeviceInfo* fresh = devs.Add(inactive);
        Table init(KindInitialDevice);
        init.model->SetDeviceList({fresh});
        init.model->SetCheckState(init.ProxyRowOf(fresh), Qt::Checked);
        QVERIFY(init.model->IsChecked(fresh));
        fresh->MarkActivated();
        init.model->SetDeviceList({fresh});
        QCOMPARE(init.model->rowCount(), 0);
        QVERIFY(!init.model->IsChecked(fresh));
    }

    // A device's activation is the last word the device said since its search record (it
    // took a first password, or answered that it waits for one), else the record's. Listing
    // also (the activation page coming to the front) adds the devices the kind keeps now,
    // once each, after the rows it has, which stay as they are: an activated row with its
    // box checked stays, a device that said it is not activated is added.
    void listAlso()
    {
        TestDevices devs;
        DeviceSetup inactive;
        inactive.activated = false;
        DeviceInfo* activatedHere = devs.Add(inactive);
        DeviceInfo* answered = devs.Add(DeviceSetup());
        DeviceInfo* changedTwice = devs.Add(DeviceSetup());
        DeviceInfo* waiting = devs.Add(inactive);
        Table t(KindInitialDevice);
        QSignalSpy header(t.model, &CheckBoxTableModel::dataChangeToheader);
        t.model->SetDeviceList({activatedHere});
        t.model->SetCheckState(t.ProxyRowOf(activatedHere), Qt::Checked);
        activatedHere->MarkActivated();
        answered->MarkNotActivated();
        changedTwice->MarkNotActivated();
        changedTwice->MarkActivated();
        QVERIFY(activatedHere->IsActivated() && changedTwice->IsActivated());
        QVERIFY(!answered->IsActivated() && !waiting->IsActivated());

        t.model->ListAlso({activatedHere, changedTwice, answered, waiting, answered});
        QCOMPARE(t.model->rowCount(), 3);
        QCOMPARE(t.model->RowOf(activatedHere), 0);
        QCOMPARE(t.model->RowOf(answered), 1);
        QCOMPARE(t.model->RowOf(waiting), 2);
        QCOMPARE(t.Checked(), QList<DeviceInfo*>{activatedHere});
        QCOMPARE(header.last().at(0).value<Qt::CheckState>(), Qt::PartiallyChecked);
        t.model->ListAlso({answered, waiting});
        QCOMPARE(t.model->rowCount(), 3);
    }

    // Company 16, import/export page: one device name per selection.
    void oneNameRule()
    {
        SetCompany(16);
        TestDevices devs;
        DeviceSetup x, y;
        x.name = "X";
        y.name = "Y";
        DeviceInfo* a = devs.Add(x);
        DeviceInfo* b = devs.Add(x);
        DeviceInfo* c = devs.Add(y);
        Table t(KindImportExport);
        t.model->SetDeviceList({a, b, c});
        auto set = [&](DeviceInfo* d, Qt::CheckState s) { t.model->SetCheckState(t.ProxyRowOf(d), s); };
        auto state = [&](DeviceInfo* d) { return t.model->GetCheckState(t.ProxyRowOf(d)); };

        set(a, Qt::Checked);
        set(b, Qt::Checked);
        QCOMPARE(state(b), int(Qt::Checked));
        QVERIFY(notices.isEmpty());
        set(c, Qt::Checked);
        QCOMPARE(notices, (QList<QPair<int, int>>{{125, 6}}));
        QCOMPARE(state(c), int(Qt::Unchecked));
        set(b, Qt::Unchecked);
        set(c, Qt::Checked); // A still holds the selection
        QCOMPARE(notices.size(), 2);
        QCOMPARE(state(c), int(Qt::Unchecked));
        set(a, Qt::Unchecked);
        set(c, Qt::Checked); // a new selection, name Y
        QCOMPARE(state(c), int(Qt::Checked));
        set(a, Qt::Checked);
        QCOMPARE(notices.size(), 3);
        QCOMPARE(state(a), int(Qt::Unchecked));
        // The header box checks every shown row whatever its name.
        t.model->SetAllCheckState(Qt::Checked);
        QCOMPARE(state(a), int(Qt::Checked));
        QCOMPARE(notices.size(), 3);

        // Other pages and companies have no such rule.
        Table other(KindRebootDevice);
        other.model->SetDeviceList({a, c});
        other.model->SetCheckState(other.ProxyRowOf(a), Qt::Checked);
        other.model->SetCheckState(other.ProxyRowOf(c), Qt::Checked);
        QCOMPARE(notices.size(), 3);
    }

    // Row refreshes: marked, redrawn whole together, stale indexes ignored, selection kept.
    void refreshes()
    {
        TestDevices devs;
        QList<DeviceInfo*> all = devs.AddMany(6);
        Table t(KindRebootDevice);
        t.model->SetDeviceList(all);
        t.proxy->sort(1);
        QItemSelectionModel selection(t.proxy);
        const QModelIndex current = t.ProxyRowOf(all[3]);
        selection.setCurrentIndex(current, QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);

        QSignalSpy changed(t.model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(t.model, &QAbstractItemModel::modelReset);
        // An index the page kept from the model.
        const QModelIndex stored = t.model->index(2, t.model->columnCount() - 1);
        t.model->UpdateIndex(stored);
        t.model->UpdateIndex(stored);
        t.model->UpdateDevice(all[3]);
        t.model->UpdateDevice(all[5]);
        QCOMPARE(changed.count(), 0); // not yet: coalesced
        QTRY_COMPARE(changed.count(), 2); // rows 2-3 together, row 5
        const QModelIndex first = changed.at(0).at(0).value<QModelIndex>();
        const QModelIndex last = changed.at(0).at(1).value<QModelIndex>();
        QCOMPARE(first.row(), 2);
        QCOMPARE(first.column(), 0);
        QCOMPARE(last.row(), 3);
        QCOMPARE(last.column(), t.model->columnCount() - 1);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(selection.currentIndex(), t.ProxyRowOf(all[3]));
        QVERIFY(selection.isRowSelected(t.ProxyRowOf(all[3]).row(), QModelIndex()));

        // A row whose sort key changed moves; the selection moves with it.
        TestDevices::SetIp(all[3], "10.0.9.9");
        t.model->UpdateDevice(all[3]);
        t.model->FlushRefreshes();
        QCOMPARE(t.ProxyRowOf(all[3]).row(), 5);
        QCOMPARE(selection.currentIndex().row(), 5);

        // Stale indexes: from before a reload whose list no longer has the device, and of
        // another model. Neither reaches dataChanged.
        const QModelIndex old = t.model->index(0, 1);
        t.model->SetDeviceList(all.mid(1));
        changed.clear();
        t.model->UpdateIndex(old);
        Table other(KindRebootDevice);
        other.model->SetDeviceList(all);
        t.model->UpdateIndex(other.model->index(1, 0));
        t.model->UpdateIndex(QModelIndex());
        t.model->FlushRefreshes();
        QCOMPARE(changed.count(), 0);
    }

    // Refreshes posted from worker threads arrive on the GUI thread, coalesced.
    void refreshesFromThreads()
    {
        TestDevices devs;
        const QList<DeviceInfo*> all = devs.AddMany(200);
        Table t(KindSearch);
        t.model->SetDeviceList(all);
        QSignalSpy changed(t.model, &QAbstractItemModel::dataChanged);
        // Standard threads, whose join the thread checker sees.
        std::vector<std::thread> threads;
        for (int w = 0; w < 4; ++w) {
            threads.emplace_back([&, w] {
                for (int i = w; i < all.size(); i += 4)
                    t.model->PostRefresh(all[i]);
            });
        }
        for (std::thread& th : threads)
            th.join();
        QTRY_VERIFY(changed.count() > 0);
        int rows = 0;
        for (const QList<QVariant>& args : changed)
            rows += args.at(1).value<QModelIndex>().row() - args.at(0).value<QModelIndex>().row() + 1;
        QCOMPARE(rows, all.size());
    }

    // A language change retitles the columns without a reset.
    void languageChange()
    {
        TestDevices devs;
        Table t(KindSearch);
        t.model->SetDeviceList(devs.AddMany(2));
        QSignalSpy resets(t.model, &QAbstractItemModel::modelReset);
        QSignalSpy titles(t.model, &QAbstractItemModel::headerDataChanged);
        const int columns = t.model->columnCount();
        ReloadLanguageTable(testenv::DistDir() + "/Language/ENU.xml");
        QCoreApplication::postEvent(t.model, new QEvent(QEvent::Type(EventLanguageChanged)));
        QCoreApplication::sendPostedEvents(t.model);
        QCOMPARE(t.model->columnCount(), columns);
        QCOMPARE(t.model->headerData(1, Qt::Horizontal).toString(), LangString(32));
        QVERIFY(t.model->headerData(1, Qt::Horizontal).toString() != "T32");
        QCOMPARE(titles.count(), 1);
        QCOMPARE(resets.count(), 0);
        QCoreApplication::postEvent(t.model, new QEvent(QEvent::Type(1006)));
        QCoreApplication::sendPostedEvents(t.model);
        QCOMPARE(titles.count(), 1);
    }

    // The filter item's column is found by its text id on this table.
    void filterColumn()
    {
        SetCompany(43);
        Table t(KindUpgrade);
        QCOMPARE(t.model->FilterColumn(32, 7), 1); // titled 191 here
        QCOMPARE(t.model->FilterColumn(34, 7), 3);
        QCOMPARE(t.model->FilterColumn(33, 2), 2); // no media port: the remapped column
    }

private:
    QList<QPair<int, int>> notices;
};

QTEST_MAIN(TestTableModel)
#include "tst_tablemodel.moc"
