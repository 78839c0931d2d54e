// The configuration backup page, the name and type page and the device-list workbook page:
// their refusals (messages answered in place of a person, nothing queued), and runs end to
// end against simulated devices listed as a search lists them, through the real worker
// pool, sessions and operations; the devices' state is read back afterwards. The workbook
// of 500 devices is read back with python3-openpyxl: sheet, columns, widths, alignment and
// every cell.

#include "devicetimeouts.h"
#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/devicestatus.h"
#include "device/workthreadpool.h"
#include "devsim.h"
#include "simdevices.h"
#include "pages/changedevice.h"
#include "pages/exportexcel.h"
#include "pages/filechooser.h"
#include "pages/importexportframe.h"
#include "simfarm.h"
#include "table/checkboxtablemodel.h"
#include "table/checkboxtableview.h"
#include "table/columnsets.h"
#include "suitenets.h"
#include "testenv.h"
#include "widgets/lineedit.h"
#include "widgets/toolbarframe.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"
#include "textfit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

using namespace pagefixture;

namespace {

std::string Net(const std::string& tail)
{
    return testnet::Net("tst_configpages_sim", TQ_TEST_VARIANT, tail);
}

QString Python3()
{
    const QString debian = QStringLiteral("/usr/bin/python3");
    return QFileInfo::exists(debian) ? debian : QStringLiteral("python3");
}

// The workbook as python3-openpyxl reads it (readdevicebook.py).
QJsonObject ReadBook(const QString& path)
{
    QProcess p;
    p.start(Python3(), {testenv::SourceDir() + QStringLiteral("/tests/pages/readdevicebook.py"), path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning("%s", p.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The workbook page over the devices, all of them checked.
std::unique_ptr<ExportExcel> CheckedWorkbookPage(const QList<DeviceInfo*>& devices)
{
    auto page = std::make_unique<ExportExcel>(DescribePage(PageExportExcel), CurrentBrand());
    page->Model()->SetDeviceList(devices);
    page->Model()->SetAllCheckState(Qt::Checked);
    page->Model()->UpdateHeadCheckState();
    return page;
}

// The file dialogs, answered in place of a person: the answer, and what was asked.
struct Dialogs {
    QString answer;
    QList<filechooser::Mode> modes;
    QStringList captions, starts, filters;
    Dialogs()
    {
        filechooser::SetChooser([this](filechooser::Mode mode, const QString& caption, const QString& start,
                                       const QString& filter) {
            modes << mode;
            captions << caption;
            starts << start;
            filters << filter;
            return answer;
        });
    }
    ~Dialogs() { filechooser::SetChooser({}); }
};

} // namespace

class TestConfigPagesSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::unique_ptr<ToolBarFrame> toolBar_;
    QList<DeviceInfo*> devices_;
    QTemporaryDir dir_;
    int subnet_ = 1;

    bool Idle() const { return pagefixture::Idle(devices_); }
    // `count` simulated devices shaped by `shape`, listed as the LAN list.
    std::vector<std::string> MakeDevices(int count, const std::function<void(devsim::DeviceSetup&)>& shape = {})
    {
        devsim::DeviceSetup templ;
        templ.config = "{\"exposure\":\"auto\"}";
        if (shape)
            shape(templ);
        const std::vector<std::string> ips = sim_->addDevices(count, Net(std::to_string(subnet_++) + ".1"), templ);
        ListWhenUp(*sim_, ips, devices_);
        return ips;
    }
    void DropDevices(const std::vector<std::string>& ips)
    {
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        for (const std::string& ip : ips)
            sim_->removeDevice(ip);
        devices_.clear();
    }
    DeviceInfo* Device(const std::string& ip) const { return ByIp(devices_, ip); }
    // Checks the devices, presses the button and waits until the page and the tool bar are
    // back and no device of the run is busy or still queued.
    void Press(BatchPage* page, QPushButton* button, const QList<DeviceInfo*>& checked)
    {
        page->RefreshDeviceList();
        page->Model()->SetAllCheckState(Qt::Unchecked);
        Check(*page, checked);
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(RunOver(*page, *button, toolBar_.get(), Idle(), checked), 120000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(dir_.isValid());
        QVERIFY(StartSimPages(60, Net("0.1"), farm_, sim_, toolBar_));
    }
    void cleanupTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(ExportExcel::WritesInProgress(), 0, 60000);
        StopSimPages(toolBar_, farm_);
    }
    void init()
    {
        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->companyId = 1;
        s->curProtocol = 0;
    }

    // ---- Refusals: a message (or none), nothing queued, the controls enabled ----

    // The backup page: nothing checked (51), no user name or password (222), an export of
    // two devices (120), an import whose dialog is cancelled or names no file (no message,
    // even with nothing checked).
    void backupRefusals_data()
    {
        QTest::addColumn<bool>("importing");
        QTest::addColumn<int>("checked");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("export, nothing checked") << false << 0 << "Admin123" << "" << "T51";
        QTest::newRow("export, no password") << false << 1 << "" << "" << "T222";
        QTest::newRow("export, no password, two checked") << false << 2 << "" << "" << "T222";
        QTest::newRow("export, two devices") << false << 2 << "Admin123" << "" << "T120";
        QTest::newRow("import, dialog cancelled") << true << 0 << "Admin123" << "" << "";
        QTest::newRow("import, no such file") << true << 2 << "Admin123" << "missing.txt" << "";
        QTest::newRow("import, nothing checked") << true << 0 << "Admin123" << "exists.txt" << "T51";
        QTest::newRow("import, no password") << true << 2 << "" << "exists.txt" << "T222";
    }
    void backupRefusals()
    {
        QFETCH(bool, importing);
        QFETCH(int, checked);
        QFETCH(QString, password);
        QFETCH(QString, file);
        QFETCH(QString, message);
        Devices devices;
        devices.Add(QStringLiteral("127.118.250.1"));
        devices.Add(QStringLiteral("127.118.250.2"));
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        ImportExportFrame page(DescribePage(PageImportExport), CurrentBrand());
        page.SetToolBar(toolBar_.get());
        page.Model()->SetDeviceList(devices.list);
        Check(page, devices.list.mid(0, checked));
        page.Form().m_pEditPassword->setText(password);
        QFile exists(dir_.filePath(QStringLiteral("exists.txt")));
        QVERIFY(exists.open(QIODevice::WriteOnly));
        exists.close();
        Dialogs dialogs;
        dialogs.answer = file.isEmpty() ? QString() : dir_.filePath(file);
        Messages messages;
        (importing ? page.Form().m_pBtnImport : page.Form().m_pBtnExport)->click();
        QCOMPARE(messages.Texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(WorkThreadPool::GetInstance()->QueuedCount(), 0);
        QVERIFY(!page.IsRunning());
        QVERIFY(page.Form().m_pBtnExport->isEnabled() && page.Form().m_pBtnImport->isEnabled());
        QVERIFY(!toolBar_->IsRunInProgress());
        for (DeviceInfo* d : devices.list)
            QCOMPARE(page.StatusOf(d), int(Status::Blank));
        QCOMPARE(dialogs.modes.size(), importing ? 1 : 0);
    }

    // The name and type page: nothing checked (51), no user name or password (222), no box
    // checked (234), a brand other than the one that writes over either protocol while the
    // protocol is not the HTTP interface (261).
    void nameRefusals_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("nameBox");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing checked") << 1 << 0 << false << "admin" << true << "T51";
        QTest::newRow("no user name") << 1 << 0 << true << "" << true << "T222";
        QTest::newRow("no box checked") << 1 << 0 << true << "admin" << false << "T234";
        QTest::newRow("native protocol") << 1 << 1 << true << "admin" << true << "T261";
        QTest::newRow("HTTP brand, native protocol") << 43 << 1 << true << "admin" << true << "T261";
    }
    void nameRefusals()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, checked);
        QFETCH(QString, user);
        QFETCH(bool, nameBox);
        QFETCH(QString, message);
        ZQAppSetting::GetInstance()->companyId = company;
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        Devices devices;
        devices.Add(QStringLiteral("127.118.250.1"));
        ChangeDevice page(DescribePage(PageChangeDevice), CurrentBrand());
        page.SetToolBar(toolBar_.get());
        page.Model()->SetDeviceList(devices.list);
        if (checked)
            Check(page, devices.list);
        page.Form().m_pEditUserName->setText(user);
        page.Form().m_pCheckDeviceName->setChecked(nameBox);
        page.Form().m_pEditDeviceName->setText(QStringLiteral("Hall"));
        Messages messages;
        page.Form().m_pBtnChange->click();
        QCOMPARE(messages.Texts(), QStringList{message});
        QCOMPARE(WorkThreadPool::GetInstance()->QueuedCount(), 0);
        QVERIFY(!page.IsRunning() && page.Form().m_pBtnChange->isEnabled());
        QCOMPARE(page.StatusOf(devices.list[0]), int(Status::Blank));
    }

    // ---- End to end ----

    // Export one device, change its setting in the device, import into every device: the
    // setting is back on that device and on the others. Over both protocols. An export whose
    // save dialog is cancelled writes nothing and fails nothing: the row goes back to what it
    // showed before (nothing at first, the saved export later).
    void backupRun_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("HTTP interface") << 0;
        QTest::newRow("native protocol") << 1;
    }
    void backupRun()
    {
        QFETCH(int, protocol);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        const std::vector<std::string> ips = MakeDevices(5);
        const std::string source = ips.front();
        sim_->update(source, [](devsim::DeviceSetup& s) { s.config = "{\"exposure\":\"manual\",\"wdr\":3}"; });
        ImportExportFrame page(DescribePage(PageImportExport), CurrentBrand());
        page.SetToolBar(toolBar_.get());
        Dialogs dialogs;
        const QString path = dir_.filePath(QStringLiteral("backup-%1.txt").arg(protocol));
        Messages messages;
        Press(&page, page.Form().m_pBtnExport, {Device(source)});
        QCOMPARE(page.StatusOf(Device(source)), int(Status::Blank));
        QCOMPARE(dialogs.modes, QList<filechooser::Mode>{filechooser::Mode::Save});
        QVERIFY(!QFileInfo::exists(path));

        dialogs.modes.clear();
        dialogs.answer = path;
        Press(&page, page.Form().m_pBtnExport, {Device(source)});
        QCOMPARE(page.StatusOf(Device(source)), int(Status::ExportSucceeded));
        QCOMPARE(dialogs.modes, QList<filechooser::Mode>{filechooser::Mode::Save});
        QCOMPARE(dialogs.captions.last(), QStringLiteral("T115"));
        QCOMPARE(dialogs.starts.last(), QString::fromStdString(sim_->device(source).name) + ".txt");
        QVERIFY(QFileInfo(path).size() > 0);
        const QByteArray saved = testenv::ReadFile(path);

        // Pressed again over the same rows (a press through Press lists them anew, which
        // empties their statuses).
        dialogs.modes.clear();
        dialogs.answer.clear();
        page.Form().m_pBtnExport->click();
        QCOMPARE(page.StatusOf(Device(source)), int(Status::PleaseWait));
        QTRY_VERIFY_WITH_TIMEOUT(RunOver(page, *page.Form().m_pBtnExport, toolBar_.get(), Idle(), {Device(source)}), 120000);
        QCOMPARE(dialogs.modes, QList<filechooser::Mode>{filechooser::Mode::Save});
        QCOMPARE(page.StatusOf(Device(source)), int(Status::ExportSucceeded));
        const std::vector<int>& columns = page.Model()->ColumnTextIds();
        const int status = int(std::find(columns.begin(), columns.end(), int(ColumnId::Status)) - columns.begin());
        QVERIFY(status < int(columns.size()));
        QCOMPARE(Cell(page, Device(source), status), QStringLiteral("T121"));
        QCOMPARE(testenv::ReadFile(path), saved);
        dialogs.answer = path;

        sim_->update(source, [](devsim::DeviceSetup& s) { s.config = "{\"exposure\":\"auto\",\"wdr\":0}"; });
        dialogs.modes.clear();
        QList<DeviceInfo*> all;
        for (const std::string& ip : ips)
            all << Device(ip);
        Press(&page, page.Form().m_pBtnImport, all);
        QCOMPARE(dialogs.modes, QList<filechooser::Mode>{filechooser::Mode::Open});
        for (const std::string& ip : ips) {
            QCOMPARE(page.StatusOf(Device(ip)), int(Status::ImportSucceeded));
            QCOMPARE(sim_->device(ip).config, std::string("{\"exposure\":\"manual\",\"wdr\":3}"));
        }
        QVERIFY(messages.shown.isEmpty());
        DropDevices(ips);
    }

    // Name and type written into the checked devices and read back from them; a device with
    // another password keeps both, and its row says why. The rows show what each device
    // holds after the run, without a new search: the written name and type, or the old ones.
    void nameRun()
    {
        ZQAppSetting::GetInstance()->curProtocol = 0;
        const std::vector<std::string> ips = MakeDevices(5);
        sim_->update(ips.back(), [](devsim::DeviceSetup& s) { s.users = {{"admin", "Other999x"}}; });
        const std::string otherName = sim_->device(ips.back()).name;
        const std::string otherModel = sim_->device(ips.back()).model;
        ChangeDevice page(DescribePage(PageChangeDevice), CurrentBrand());
        page.SetToolBar(toolBar_.get());
        page.Form().m_pCheckDeviceName->setChecked(true);
        page.Form().m_pCheckDeviceType->setChecked(true);
        page.Form().m_pEditDeviceName->setText(QStringLiteral("Lobby"));
        page.Form().m_pEditDeviceType->setText(QStringLiteral("TQ-X9"));
        QList<DeviceInfo*> all;
        for (const std::string& ip : ips)
            all << Device(ip);
        Messages messages;
        Press(&page, page.Form().m_pBtnChange, all);
        for (const std::string& ip : ips) {
            const bool other = ip == ips.back();
            const devsim::DeviceSetup after = sim_->device(ip);
            QCOMPARE(after.name, other ? otherName : std::string("Lobby"));
            QCOMPARE(after.model, std::string(other ? "IPC-TQ200" : "TQ-X9"));
            QCOMPARE(page.StatusOf(Device(ip)),
                     other ? int(Status::WrongPassword) : int(Status::SetSucceeded));
        }
        const std::vector<int>& columns = page.Model()->ColumnTextIds();
        const auto column = [&](int id) { return int(std::find(columns.begin(), columns.end(), id) - columns.begin()); };
        const int nameColumn = column(ColumnId::DevName), typeColumn = column(ColumnId::DevType);
        QVERIFY(nameColumn < int(columns.size()) && typeColumn < int(columns.size()));
        const auto rowShows = [&](const std::string& ip, const QString& name, const QString& type) {
            return Cell(page, Device(ip), nameColumn) == name && Cell(page, Device(ip), typeColumn) == type;
        };
        for (const std::string& ip : ips) {
            if (ip == ips.back())
                QVERIFY(rowShows(ip, QString::fromStdString(otherName), QString::fromStdString(otherModel)));
            else
                QTRY_VERIFY(rowShows(ip, QStringLiteral("Lobby"), QStringLiteral("TQ-X9")));
        }
        // Only the type: the name stays as the device holds it.
        page.Form().m_pCheckDeviceName->setChecked(false);
        page.Form().m_pEditDeviceType->setText(QStringLiteral("TQ-X10"));
        Press(&page, page.Form().m_pBtnChange, all.mid(0, 2));
        QTRY_VERIFY(rowShows(ips[0], QStringLiteral("Lobby"), QStringLiteral("TQ-X10")));
        QTRY_VERIFY(rowShows(ips[1], QStringLiteral("Lobby"), QStringLiteral("TQ-X10")));
        QVERIFY(rowShows(ips[2], QStringLiteral("Lobby"), QStringLiteral("TQ-X9")));
        QCOMPARE(sim_->device(ips[0]).model, std::string("TQ-X10"));
        QVERIFY(messages.shown.isEmpty());
        QVERIFY(page.Form().m_pEditDeviceName->isEnabled());
        DropDevices(ips);
    }

    // ---- The device-list workbook ----

    // 500 devices into a workbook, read back with openpyxl: the default sheet, the header
    // texts, the twelve widths, every row centred by its row format, every cell of every
    // row with its type. The brand of the padded addresses writes "N/A" for media port 0;
    // the HTTP brands under protocol 1 have no media-port column (the widths stay).
    void workbook_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::newRow("media port") << 1 << 0;
        QTest::newRow("padded addresses, N/A") << 60 << 0;
        QTest::newRow("no media port") << 43 << 1;
    }
    void workbook()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        ZQAppSetting::GetInstance()->companyId = company;
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        const bool mediaPort = protocol == 0;
        Devices devices;
        for (int i = 0; i < 500; ++i) {
            DeviceInfo* d = devices.Add(QStringLiteral("10.1.%1.%2").arg(i / 200).arg(i % 200 + 1), 80 + i,
                                        QStringLiteral("Cam %1").arg(i));
            d->searchInfo.mediaPort = i % 5 == 0 ? 0 : 9000 + i;
            d->searchInfo.channelNum = 1 + i % 4;
            d->searchInfo.netMode = i % 3 == 0 ? 0 : 2;
            CopyLatin1(QStringLiteral("255.255.255.0"), d->searchInfo.mask, sizeof d->searchInfo.mask);
            CopyLatin1(QStringLiteral("10.1.0.254"), d->searchInfo.gateway, sizeof d->searchInfo.gateway);
            CopyLatin1(QStringLiteral("IPC-%1").arg(i), d->searchInfo.devType, sizeof d->searchInfo.devType);
            CopyLatin1(QStringLiteral("V2.%1").arg(i), d->searchInfo.software, sizeof d->searchInfo.software);
            CopyLatin1(QStringLiteral("00:11:22:33:%1:%2").arg(i / 256, 2, 16, QLatin1Char('0')).arg(i % 256, 2, 16,
                                                                                              QLatin1Char('0')),
                       d->searchInfo.mac, sizeof d->searchInfo.mac);
            CopyLatin1(i % 7 == 0 ? QString() : QStringLiteral("P2P%1").arg(i), d->searchInfo.p2pId,
                       sizeof d->searchInfo.p2pId);
        }
        const std::unique_ptr<ExportExcel> workbookPage = CheckedWorkbookPage(devices.list);
        ExportExcel& page = *workbookPage;
        page.SetToolBar(toolBar_.get());
        Dialogs dialogs;
        const QString path = dir_.filePath(QStringLiteral("devices-%1.xlsx").arg(company));
        dialogs.answer = path;
        page.Form().m_pBtnExcel->click();
        QCOMPARE(dialogs.filters, QStringList{QStringLiteral("Export Files (*.xlsx)")});
        QTRY_COMPARE_WITH_TIMEOUT(ExportExcel::WritesInProgress(), 0, 60000);
        QList<DeviceInfo*> checked;
        page.Model()->GetCheckedList(checked);
        QCOMPARE(checked.size(), 500);
        for (DeviceInfo* d : devices.list)
            QCOMPARE(page.StatusOf(d), int(Status::ExportSucceeded));

        const QJsonObject book = ReadBook(path);
        QCOMPARE(book.value("sheets").toArray(), QJsonArray{QStringLiteral("Sheet1")});
        const QJsonObject widths = book.value("widths").toObject();
        const QList<double> expectedWidths{15, 15, 15, 15, 30, 20, 30, 15, 15, 25, 15, 30};
        for (int c = 0; c < 12; ++c) {
            const QString letter = QString(QChar('A' + c));
            QVERIFY2(qAbs(widths.value(letter).toDouble() - expectedWidths[c]) < 1.0, qPrintable(letter));
        }
        const QJsonArray rows = book.value("rows").toArray();
        QCOMPARE(rows.size(), 501);
        QStringList header{"T32", "T33", "T42", "T34", "T60", "T35", "T36", "T37", "T38", "T39", "T43", "T127"};
        if (!mediaPort)
            header.removeAt(1);
        const QJsonArray rowAlign = book.value("rowAlign").toArray();
        for (int r = 0; r < rows.size(); ++r)
            QCOMPARE(rowAlign[r].toArray(), (QJsonArray{QStringLiteral("center"), QStringLiteral("center")}));
        const auto cellIs = [](const QJsonValue& cell, const QVariant& expected) {
            const QJsonArray c = cell.toArray();
            if (!expected.isValid())
                return c[0].isNull();
            const bool number = expected.type() == QVariant::Int;
            const bool centred = c[2].toString() == QLatin1String("center") && c[3].toString() == QLatin1String("center");
            return centred && c[0].toString() == QLatin1String(number ? "n" : "s")
                   && (number ? c[1].toDouble() == expected.toInt() : c[1].toString() == expected.toString());
        };
        const QJsonArray head = rows[0].toArray();
        for (int c = 0; c < 12; ++c)
            QVERIFY2(cellIs(head[c], c < header.size() ? QVariant(header[c]) : QVariant()), qPrintable(header.value(c)));
        const bool padded = company == 60;
        for (int i = 0; i < 500; ++i) {
            const DeviceInfo* d = devices.list[i];
            QList<QVariant> expected{d->GetIp()};
            if (mediaPort)
                expected << (padded && i % 5 == 0 ? QVariant(QStringLiteral("N/A")) : QVariant(int(d->searchInfo.mediaPort)));
            expected << int(80 + i) << int(1 + i % 4) << QStringLiteral("Cam %1").arg(i) << QStringLiteral("IPC-%1").arg(i)
                     << QStringLiteral("V2.%1").arg(i)
                     << (padded ? QStringLiteral("255.255.255.000") : QStringLiteral("255.255.255.0"))
                     << (padded ? QStringLiteral("010.001.000.254") : QStringLiteral("10.1.0.254")) << d->GetMac()
                     << (i % 3 == 0 ? QStringLiteral("T56") : QStringLiteral("T58"))
                     << (i % 7 == 0 ? QVariant() : QVariant(QStringLiteral("P2P%1").arg(i)));
            while (expected.size() < 12)
                expected << QVariant();
            const QJsonArray row = rows[i + 1].toArray();
            for (int c = 0; c < 12; ++c)
                QVERIFY2(cellIs(row[c], expected[c]), qPrintable(QStringLiteral("row %1 column %2").arg(i + 2).arg(c + 1)));
        }
    }

    // The save dialog starts in the user's documents folder, then in the folder of the last
    // workbook; a name typed without ".xlsx" is saved with it, one that has it (in any case)
    // as typed.
    void workbookNameAndFolder()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            if (oldConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        const QString documents = home.filePath(QStringLiteral("Documents"));
        Devices devices;
        devices.Add(QStringLiteral("10.3.0.1"));
        const std::unique_ptr<ExportExcel> workbookPage = CheckedWorkbookPage(devices.list);
        ExportExcel& page = *workbookPage;
        Dialogs dialogs;
        const auto exportAs = [&](const QString& answer) {
            dialogs.answer = answer;
            page.Form().m_pBtnExcel->click();
            QTRY_COMPARE_WITH_TIMEOUT(ExportExcel::WritesInProgress(), 0, 60000);
        };

        // Without a documents folder, home; with one, the documents folder.
        exportAs(QString());
        QVERIFY(QDir().mkpath(documents));
        exportAs(QString());
        QCOMPARE(dialogs.starts, (QStringList{home.path(), documents}));

        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("books")));
        const QString books = dir_.filePath(QStringLiteral("books"));
        exportAs(books + QStringLiteral("/list"));
        QCOMPARE(ReadBook(books + QStringLiteral("/list.xlsx")).value("rows").toArray().size(), 2);
        QVERIFY(!QFile::exists(books + QStringLiteral("/list")));
        exportAs(books + QStringLiteral("/OTHER.XLSX"));
        QVERIFY(QFile::exists(books + QStringLiteral("/OTHER.XLSX")));
        QVERIFY(!QFile::exists(books + QStringLiteral("/OTHER.XLSX.xlsx")));
        exportAs(books + QStringLiteral("/list.v2"));
        QVERIFY(QFile::exists(books + QStringLiteral("/list.v2.xlsx")));
        QCOMPARE(dialogs.starts.mid(2), (QStringList{documents, books, books}));
    }

    // A workbook that cannot be saved is a failure (21) on every row, and the folder gets
    // nothing; a device the table no longer lists when the writer is done keeps its status;
    // a cancelled dialog writes nothing and changes no status.
    void workbookNotSaved()
    {
        Devices devices;
        devices.Add(QStringLiteral("10.2.0.1"));
        devices.Add(QStringLiteral("10.2.0.2"));
        const std::unique_ptr<ExportExcel> workbookPage = CheckedWorkbookPage(devices.list);
        ExportExcel& page = *workbookPage;
        Dialogs dialogs;
        page.Form().m_pBtnExcel->click();
        QCOMPARE(ExportExcel::WritesInProgress(), 0);
        for (DeviceInfo* d : devices.list)
            QCOMPARE(page.StatusOf(d), int(Status::Blank));

        dialogs.answer = dir_.filePath(QStringLiteral("no/such/folder/devices.xlsx"));
        page.Form().m_pBtnExcel->click();
        QTRY_COMPARE_WITH_TIMEOUT(ExportExcel::WritesInProgress(), 0, 60000);
        for (DeviceInfo* d : devices.list)
            QCOMPARE(page.StatusOf(d), int(Status::ExportFailed));

        // The second device leaves the table before the hand-back reaches the page (the
        // hand-back is queued to this thread, which does not run it before the reload): it
        // keeps the last run's status.
        dialogs.answer = dir_.filePath(QStringLiteral("two.xlsx"));
        page.Form().m_pBtnExcel->click();
        page.Model()->SetDeviceList({devices.list[0]});
        QTRY_COMPARE_WITH_TIMEOUT(ExportExcel::WritesInProgress(), 0, 60000);
        QCOMPARE(page.StatusOf(devices.list[0]), int(Status::ExportSucceeded));
        QCOMPARE(page.StatusOf(devices.list[1]), int(Status::ExportFailed));
        QCOMPARE(ReadBook(dialogs.answer).value("rows").toArray().size(), 3);
    }

    // The outcome of an export is shown where the person who pressed the button looks: at the
    // program's smallest window the rows' status column lies past the table's edge. The page's
    // status line names the first four devices, each with the status its row shows, whole in
    // the language of the page, and ends with an ellipsis; its tool tip names each of up to
    // forty devices on a line of its own. It follows a language change, and goes with the
    // next export and with a reload of the table.
    void workbookOutcomeLine()
    {
        QVERIFY(ReloadLanguageTable(testenv::DistDir() + "/Language/GER.xml"));
        const auto back = qScopeGuard([] { ReloadLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml"); });
        Devices devices;
        for (int i = 1; i <= 45; ++i)
            devices.Add(QStringLiteral("10.4.0.%1").arg(i));
        const std::unique_ptr<ExportExcel> workbookPage = CheckedWorkbookPage(devices.list);
        ExportExcel& page = *workbookPage;
        page.SetToolBar(toolBar_.get());
        page.resize(1048 - 20, 600); // the page in the main window at its minimum width, less its margins
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The page's shown line that names the first device, or none.
        const auto statusLine = [&page]() -> QLabel* {
            for (QLabel* l : page.findChildren<QLabel*>())
                if (l->isVisible() && l->text().contains(QLatin1String("10.4.0.1:")))
                    return l;
            return nullptr;
        };
        const auto outcomes = [&](int status) {
            QStringList each;
            for (DeviceInfo* d : devices.list.mid(0, 40))
                each << d->GetIp() + QStringLiteral(": ") + d->StatusText(status);
            return each;
        };
        Dialogs dialogs;
        const auto exportTo = [&](const QString& answer) {
            dialogs.answer = answer;
            page.Form().m_pBtnExcel->click();
            QTRY_COMPARE_WITH_TIMEOUT(ExportExcel::WritesInProgress(), 0, 60000);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        };
        const QString more(QChar(0x2026));
        QVERIFY(!statusLine());

        exportTo(dir_.filePath(QStringLiteral("outcome.xlsx")));
        QCOMPARE(page.StatusOf(devices.list[0]), int(Status::ExportSucceeded));
        CheckBoxTableView* view = page.Form().m_pDeviceTableView;
        const int statusColumn = page.Model()->columnCount() - 1;
        QVERIFY(view->columnViewportPosition(statusColumn) + view->columnWidth(statusColumn) > view->viewport()->width());
        QLabel* line = statusLine();
        QVERIFY(line);
        QStringList each = outcomes(Status::ExportSucceeded);
        QCOMPARE(line->text(), (each.mid(0, 4) << more).join(QStringLiteral("; ")));
        QCOMPARE(line->toolTip(), (each << more).join('\n'));
        QVERIFY(page.rect().contains(line->geometry().translated(line->parentWidget()->mapTo(&page, QPoint()))));
        QStringList cut;
        for (const QString& c : testenv::CutTexts(&page))
            if (c.contains(QLatin1String("10.4.0.")))
                cut << c;
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));

        // In the new language at once.
        QVERIFY(ReloadLanguageTable(testenv::DistDir() + "/Language/FRENCH_VYX.xml"));
        QEvent changed{QEvent::Type(EventLanguageChanged)};
        QCoreApplication::sendEvent(&page, &changed);
        QCOMPARE(line->text(), (outcomes(Status::ExportSucceeded).mid(0, 4) << more).join(QStringLiteral("; ")));

        // A workbook that cannot be saved: the line says so for each device.
        exportTo(dir_.filePath(QStringLiteral("no/such/folder/outcome.xlsx")));
        line = statusLine();
        QVERIFY(line);
        QCOMPARE(line->text(), (outcomes(Status::ExportFailed).mid(0, 4) << more).join(QStringLiteral("; ")));

        page.RefreshDeviceList();
        QVERIFY(!statusLine());
    }

    // The workbook keeps the permission bits of the file it replaces; a new one gets what
    // the user's umask leaves, as any file the user makes; no part file stays behind.
    void workbookModes_data()
    {
        QTest::addColumn<int>("existing"); // -1: no file yet
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        QTest::newRow("new, umask 022") << -1 << 022 << 0644;
        QTest::newRow("new, umask 077") << -1 << 077 << 0600;
        QTest::newRow("existing 0640") << 0640 << 022 << 0640;
        QTest::newRow("existing 0664") << 0664 << 077 << 0664;
    }
    void workbookModes()
    {
        QFETCH(int, existing);
        QFETCH(int, mask);
        QFETCH(int, mode);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("devices.xlsx"));
        if (existing >= 0) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(existing)) == 0);
        }
        Devices devices;
        devices.Add(QStringLiteral("10.3.0.1"));
        ExportExcel page(DescribePage(PageExportExcel), CurrentBrand());
        page.Model()->SetDeviceList(devices.list);
        page.Model()->SetAllCheckState(Qt::Checked);
        page.Model()->UpdateHeadCheckState();
        Dialogs dialogs;
        dialogs.answer = path;
        const mode_t old = ::umask(mode_t(mask));
        page.Form().m_pBtnExcel->click();
        QTRY_COMPARE_WITH_TIMEOUT(ExportExcel::WritesInProgress(), 0, 60000);
        ::umask(old);
        QCOMPARE(page.StatusOf(devices.list[0]), int(Status::ExportSucceeded));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("devices.xlsx")});
        QCOMPARE(ReadBook(path).value("rows").toArray().size(), 2);
    }

    // An import marks each device queued as every operation's task does (its own status; the
    // run of its last operation is not told, it keeps its own); an export marks this page's.
    void queuedMarks_data()
    {
        QTest::addColumn<bool>("importing");
        QTest::newRow("export") << false;
        QTest::newRow("import") << true;
    }
    void queuedMarks()
    {
        QFETCH(bool, importing);
        Devices devices;
        DeviceInfo* d = devices.Add(QStringLiteral("127.118.250.1"));
        // The page's last export of the device succeeded; then the reboot page rebooted it.
        ImportExportFrame page(DescribePage(PageImportExport), CurrentBrand());
        page.OnTaskFinished(d, {OpExportConfig, Status::ExportSucceeded, false});
        LastReport rebootRun;
        d->ReportTo(&rebootRun);
        d->currentOp = OpReboot;
        d->overallStatus = Status::RebootSucceeded;
        page.SetToolBar(toolBar_.get());
        page.Model()->SetDeviceList(devices.list);
        Check(page, devices.list);
        QFile file(dir_.filePath(QStringLiteral("marks.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Dialogs dialogs;
        dialogs.answer = file.fileName();
        StarterPool pool;
        (importing ? page.Form().m_pBtnImport : page.Form().m_pBtnExport)->click();
        QCOMPARE(pool.Tasks().size(), 1);
        QVERIFY(pool.Tasks().first().second
                == (importing ? &DeviceInfo::StartImportConfig : &DeviceInfo::StartExportConfig));
        QCOMPARE(d->overallStatus.load(), importing ? 4 : int(Status::RebootSucceeded));
        // The import's task state is the device's own: the reboot page's run hears nothing.
        QCOMPARE(rebootRun.count, 0);
        QCOMPARE(page.StatusOf(d), importing ? int(Status::ExportSucceeded) : 4);
        QCOMPARE(RecordedPage(d), static_cast<const DevicePage*>(&page));
        // The run ends with the device's report.
        d->currentOp = importing ? OpImportConfig : OpExportConfig;
        page.OnTaskFinished(d, Stamped(d, {d->currentOp.load(), Status::Succeeded, true}));
        QTRY_VERIFY(!page.IsRunning());
    }
};

QTEST_MAIN(TestConfigPagesSim)
#include "tst_configpages_sim.moc"
