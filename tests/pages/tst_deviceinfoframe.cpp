// The device-information page with a worker pool that records what it queues: the checks of
// each button in their order (message and focus), the consecutive addresses and settings a
// modify run hands the devices, the identity record and texts a set run hands them, the
// credentials of each sub-page, the search button and the table click.

#include "app/pageregistry.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/deviceop.h"
#include "device/workthreadpool.h"
#include "pagefixture.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "pages/deviceinfoframe.h"
#include "table/checkboxtableview.h"
#include "widgets/toolbarframe.h"
#include "testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <mutex>

using namespace pagefixture;

namespace {

ZQAppSetting* Setting() { return ZQAppSetting::GetInstance(); }

using Starter = void (*)(DeviceInfo*);

struct Queued {
    DeviceInfo* device;
    Starter starter;
};

Queued Take(const WorkTask& task, int)
{
    return {task.device, StarterOf(task)};
}
using RecordingPool = TaskRecorder<Queued, Take>;

// The device information page over devices with their network settings and media ports.
struct Bench : PageBench<DeviceInfoFrame, RecordingPool, Messages> {
    explicit Bench(int count = 4)
        : PageBench(PageDeviceInfo, count, [](DeviceInfo* d, int i) {
              CopyLatin1(QStringLiteral("10.2.0.254"), d->searchInfo.gateway, sizeof d->searchInfo.gateway);
              CopyLatin1(QStringLiteral("255.255.0.0"), d->searchInfo.mask, sizeof d->searchInfo.mask);
              d->searchInfo.mediaPort = 9000 + i;
          })
    {
    }
    const Ui_DeviceInfoFrame& ui() const { return page->Form(); }
    void FillNetwork(const QString& ip, const QString& port, const QString& gateway, const QString& mask)
    {
        ui().m_pEditStartIP->setText(ip);
        ui().m_pEditMediaPort->setText(port);
        ui().m_pEditGateway->setText(gateway);
        ui().m_pEditNetmask->setText(mask);
    }
    // A valid identity form: every row filled and checked.
    void FillIdentity()
    {
        ui().m_pEditKeyID->setText("0x1f");
        ui().m_pEditBoardID->setText("BOARD-1");
        ui().m_pEditMainBoardName->setText("ZQ-DM-7070A");
        ui().m_pEditProductType->setText("P-1");
        ui().m_pEditDeviceType->setText("T-1");
        ui().m_pEditDeviceName->setText("Gate");
        ui().m_pEditFunctionCode->setText("-42");
        ui().m_pEditCustomType->setText("C-1");
    }
    QList<QCheckBox*> IdentityBoxes() const
    {
        return {ui().m_pCheckKeyID,      ui().m_pCheckBoardID,    ui().m_pCheckMainBoardName,
                ui().m_pCheckProductType, ui().m_pCheckDeviceType, ui().m_pCheckDeviceName,
                ui().m_pCheckFunctionCode, ui().m_pCheckCustomType};
    }
    bool PageBack() const { return ui().m_pBtnModify->isEnabled() && !page->IsRunning(); }
};

using FormChange = std::function<void(Bench&)>;

} // namespace

Q_DECLARE_METATYPE(FormChange)

class TestDeviceInfoFrame : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        Setting()->defaultUser = QStringLiteral("admin");
        Setting()->defaultPassword = QStringLiteral("Admin123");
    }
    void init()
    {
        Setting()->companyId = 1;
        Setting()->curProtocol = 1;
    }

    void nextIpAddress_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("next");
        QTest::newRow("plain") << "192.168.1.10" << "192.168.1.11";
        QTest::newRow("carry into the third part") << "192.168.1.255" << "192.168.2.0";
        QTest::newRow("carry through three parts") << "10.255.255.255" << "11.0.0.0";
        QTest::newRow("zero part") << "0.0.0.0" << "0.0.0.1";
        QTest::newRow("last address") << "255.255.255.255" << "";
        QTest::newRow("leading zero") << "10.0.0.01" << "";
        QTest::newRow("part over 255") << "10.0.0.256" << "";
        QTest::newRow("three parts") << "10.0.0" << "";
        QTest::newRow("trailing dot") << "10.0.0.1." << "";
        QTest::newRow("blank") << " 10.0.0.1" << "";
        QTest::newRow("sign") << "+10.0.0.1" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("long text") << QString(300, '1') << "";
        QTest::newRow("not Latin-1") << QString::fromUtf8("10.0.0.\xd9\xa1") << "";
    }
    void nextIpAddress()
    {
        QFETCH(QString, ip);
        QFETCH(QString, next);
        QCOMPARE(DeviceInfoFrame::NextIpAddress(ip), next);
    }

    // The addresses of a modify run skip the network and broadcast addresses of the typed
    // mask's subnet (a mask with fewer than two host bits has neither), the first device's
    // as well: the typed address itself when it is a host's, else the next host address
    // ("host"); each further device the host address after the one before ("next").
    void hostAddresses_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("next");
        const QString c24 = "255.255.255.0", c23 = "255.255.254.0";
        QTest::newRow("inside the subnet") << "192.168.2.10" << c24 << "192.168.2.10" << "192.168.2.11";
        QTest::newRow("over broadcast and network") << "192.168.2.254" << c24 << "192.168.2.254" << "192.168.3.1";
        QTest::newRow("network address") << "192.168.2.0" << c24 << "192.168.2.1" << "192.168.2.1";
        QTest::newRow("broadcast address") << "192.168.2.255" << c24 << "192.168.3.1" << "192.168.3.1";
        QTest::newRow("broadcast of a /23 only at its end") << "192.168.2.254" << c23 << "192.168.2.254"
                                                            << "192.168.2.255";
        QTest::newRow(".255 inside a /23") << "192.168.2.255" << c23 << "192.168.2.255" << "192.168.3.0";
        QTest::newRow("over the /23's ends") << "192.168.3.254" << c23 << "192.168.3.254" << "192.168.4.1";
        QTest::newRow("/30") << "10.0.0.2" << "255.255.255.252" << "10.0.0.2" << "10.0.0.5";
        QTest::newRow("network of a /30") << "10.0.0.4" << "255.255.255.252" << "10.0.0.5" << "10.0.0.5";
        QTest::newRow("/31: both are hosts") << "10.0.0.0" << "255.255.255.254" << "10.0.0.0" << "10.0.0.1";
        QTest::newRow("/31 across") << "10.0.0.1" << "255.255.255.254" << "10.0.0.1" << "10.0.0.2";
        QTest::newRow("/32") << "10.0.0.255" << "255.255.255.255" << "10.0.0.255" << "10.0.1.0";
        QTest::newRow("/8 inside") << "10.0.0.255" << "255.0.0.0" << "10.0.0.255" << "10.0.1.0";
        QTest::newRow("/8 at its end") << "10.255.255.254" << "255.0.0.0" << "10.255.255.254" << "11.0.0.1";
        QTest::newRow("last address") << "255.255.255.254" << c24 << "255.255.255.254" << "";
        QTest::newRow("last broadcast") << "255.255.255.255" << c24 << "" << "";
        QTest::newRow("not an address") << "10.0.0.01" << c24 << "" << "";
    }
    void hostAddresses()
    {
        QFETCH(QString, ip);
        QFETCH(QString, mask);
        QFETCH(QString, host);
        QFETCH(QString, next);
        QCOMPARE(DeviceInfoFrame::HostAddressFrom(ip, mask), host);
        QCOMPARE(DeviceInfoFrame::NextHostAddress(ip, mask), next);
    }

    // Each field of the modify run is read strictly at the click: the first invalid one
    // (start IP, port, gateway, netmask) is named by text 104 and gets the focus; nothing
    // is queued.
    void modifyRefusals_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("focus");
        const QString gw = "10.2.0.254", m = "255.255.0.0";
        QTest::newRow("start IP empty") << "" << "9000" << gw << m << "m_pEditStartIP";
        QTest::newRow("start IP leading zero") << "10.0.0.01" << "9000" << gw << m << "m_pEditStartIP";
        QTest::newRow("start IP three parts") << "10.0.1" << "9000" << gw << m << "m_pEditStartIP";
        QTest::newRow("port 0") << "10.2.1.1" << "0" << gw << m << "m_pEditMediaPort";
        QTest::newRow("port 65536") << "10.2.1.1" << "65536" << gw << m << "m_pEditMediaPort";
        QTest::newRow("port word") << "10.2.1.1" << "http" << gw << m << "m_pEditMediaPort";
        QTest::newRow("port empty") << "10.2.1.1" << "" << gw << m << "m_pEditMediaPort";
        QTest::newRow("port negative") << "10.2.1.1" << "-80" << gw << m << "m_pEditMediaPort";
        QTest::newRow("gateway empty") << "10.2.1.1" << "9000" << "" << m << "m_pEditGateway";
        QTest::newRow("gateway not an address") << "10.2.1.1" << "9000" << "gateway" << m << "m_pEditGateway";
        QTest::newRow("netmask empty") << "10.2.1.1" << "9000" << gw << "" << "m_pEditNetmask";
        QTest::newRow("netmask part over 255") << "10.2.1.1" << "9000" << gw << "255.255.256.0" << "m_pEditNetmask";
        // A mask is a contiguous run of ones from the top, and masks something.
        QTest::newRow("netmask with a hole") << "10.2.1.1" << "9000" << gw << "255.0.255.0" << "m_pEditNetmask";
        QTest::newRow("netmask 1.2.3.4") << "10.2.1.1" << "9000" << gw << "1.2.3.4" << "m_pEditNetmask";
        QTest::newRow("netmask 0.0.0.0") << "10.2.1.1" << "9000" << gw << "0.0.0.0" << "m_pEditNetmask";
        QTest::newRow("netmask one bit off") << "10.2.1.1" << "9000" << gw << "255.255.255.253" << "m_pEditNetmask";
        // The start IP is named first when several are wrong.
        QTest::newRow("all wrong") << "x" << "0" << "" << "" << "m_pEditStartIP";
    }
    void modifyRefusals()
    {
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QString, gateway);
        QFETCH(QString, mask);
        QFETCH(QString, focus);
        Bench b;
        b.page->show();
        QApplication::setActiveWindow(b.page.get());
        QVERIFY(QTest::qWaitForWindowActive(b.page.get()));
        b.CheckAll();
        b.FillNetwork(ip, port, gateway, mask);
        b.ui().m_pBtnModify->click();
        QCOMPARE(b.answers.Texts(), QStringList{"T104"});
        QCOMPARE(b.answers.shown.last().title, QStringLiteral("T110"));
        QVERIFY(b.page->focusWidget());
        QCOMPARE(b.page->focusWidget()->objectName(), focus);
        QVERIFY(b.pool.Tasks().isEmpty());
        QVERIFY(b.PageBack());
    }

    // A valid form with nothing checked in the table: text 51 under the page's title.
    void nothingChecked_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("modify") << "m_pBtnModify";
        QTest::newRow("set") << "m_pBtnSet";
        QTest::newRow("default") << "m_pBtnDefault";
        QTest::newRow("PTZ default") << "m_pBtnPTZDefault";
        QTest::newRow("NTP") << "m_pBtnEnableNTP";
    }
    void nothingChecked()
    {
        QFETCH(QString, button);
        Bench b;
        b.FillNetwork("10.2.1.1", "9000", "10.2.0.254", "255.255.0.0");
        b.FillIdentity();
        b.page->findChild<QPushButton*>(button)->click();
        QCOMPARE(b.answers.Texts(), QStringList{"T51"});
        QCOMPARE(b.answers.shown.last().title, QStringLiteral("T110"));
        QVERIFY(b.pool.Tasks().isEmpty());
    }

    // Three devices from the start address, with the subnet mask 255.255.254.0: the next
    // addresses skip the subnet's broadcast and network addresses (192.168.1.255 and
    // 192.168.2.0 end and start a /23); each device static, with the typed port, gateway,
    // mask and web port 80.
    void consecutiveAddresses_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("ips"); // empty: the device keeps its own
        QTest::newRow("across the subnet's ends")
            << "192.168.1.253" << QStringList{"192.168.1.253", "192.168.1.254", "192.168.2.1"};
        QTest::newRow("across .255 inside the subnet")
            << "192.168.2.254" << QStringList{"192.168.2.254", "192.168.2.255", "192.168.3.0"};
        QTest::newRow("plain") << "10.9.0.1" << QStringList{"10.9.0.1", "10.9.0.2", "10.9.0.3"};
        QTest::newRow("past the last address")
            << "255.255.255.253" << QStringList{"255.255.255.253", "255.255.255.254", ""};
        // The first device follows the same rule as the following ones.
        QTest::newRow("start at the subnet's network address")
            << "192.168.0.0" << QStringList{"192.168.0.1", "192.168.0.2", "192.168.0.3"};
        QTest::newRow("start at the subnet's broadcast address")
            << "192.168.3.255" << QStringList{"192.168.4.1", "192.168.4.2", "192.168.4.3"};
    }
    void consecutiveAddresses()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, ips);
        Bench b(3);
        b.CheckAll();
        b.FillNetwork(start, "9100", "192.168.1.1", "255.255.254.0");
        b.ui().m_pBtnModify->click();
        QVERIFY(b.answers.shown.isEmpty());
        const QList<Queued> tasks = b.pool.Tasks();
        QCOMPARE(tasks.size(), 3);
        QVERIFY(!b.PageBack());
        for (int i = 0; i < 3; ++i) {
            DeviceInfo* d = tasks[i].device;
            QCOMPARE(d, b.page->RunList().at(i));
            QVERIFY(tasks[i].starter == &DeviceInfo::StartModifyNetwork);
            const OperationInput& in = RecordedInput(d);
            QCOMPARE(in.newIp, ips[i].isEmpty() ? d->GetIp() : ips[i]);
            QCOMPARE(int(in.newMediaPort), 9100);
            QCOMPARE(int(in.newWebPort), 80);
            QCOMPARE(in.newGateway, QStringLiteral("192.168.1.1"));
            QCOMPARE(in.newMask, QStringLiteral("255.255.254.0"));
            QCOMPARE(in.newNetMode, 2); // static: never PPPoE by mistake
            QCOMPARE(in.user, QStringLiteral("admin"));
            QCOMPARE(in.password, QStringLiteral("Admin123"));
            QCOMPARE(d->overallStatus.load(), 4);
            QCOMPARE(RecordedPage(d), static_cast<const DevicePage*>(b.page.get()));
        }
        // The edits keep their texts; every report (a failure too) brings the page back.
        QCOMPARE(b.ui().m_pEditStartIP->text(), start);
        for (const Queued& q : tasks) {
            q.device->currentOp = OpModifyNetwork;
            b.page->OnTaskFinished(q.device, ReportOf(q.device, true));
        }
        QTRY_VERIFY(b.PageBack());
    }

    // The devices take the addresses in the order of their own addresses by value, as the
    // table sorts them (.2 before .10), whatever order the list has; a device whose address
    // is not one comes last.
    void addressesFollowTheNumericOrder()
    {
        Bench b(0);
        const QStringList own{"10.2.0.10", "10.2.0.2", "not an address", "10.2.0.9", "9.255.0.1"};
        for (const QString& ip : own)
            b.devices.Add(ip);
        DeviceInfoMng::GetInstance()->SetLanDevices(b.devices.list);
        b.page->RefreshDeviceList();
        b.CheckAll();
        b.FillNetwork("10.3.0.1", "9000", "10.3.0.254", "255.255.255.0");
        b.ui().m_pBtnModify->click();
        QVERIFY(b.answers.shown.isEmpty());
        QCOMPARE(b.pool.Tasks().size(), own.size());
        const QStringList expected{"10.3.0.4", "10.3.0.2", "10.3.0.5", "10.3.0.3", "10.3.0.1"};
        for (int i = 0; i < own.size(); ++i) {
            DeviceInfo* d = b.devices.list[i];
            QCOMPARE(RecordedInput(d).newIp, expected[i]);
        }
    }

    // The identity checks in their order, each with its message; the form's checks come
    // before the table's (nothing is checked in the table here).
    void identityRefusals_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<FormChange>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        auto edit = [](QLineEdit* Ui_DeviceInfoFrame::*field, const QString& text) {
            return FormChange([field, text](Bench& b) { (b.ui().*field)->setText(text); });
        };
        using U = Ui_DeviceInfoFrame;
        QTest::newRow("no box checked") << 1 << FormChange([](Bench& b) {
            for (QCheckBox* box : b.IdentityBoxes())
                box->setChecked(false);
        }) << "T104" << "";
        QTest::newRow("checked row empty") << 1 << edit(&U::m_pEditCustomType, "") << "T104" << "";
        QTest::newRow("initial state: all checked, all empty") << 1 << FormChange([](Bench& b) {
            for (QLineEdit* e : b.page->findChildren<QLineEdit*>())
                if (e->objectName() != "m_pEditUser" && e->objectName() != "m_pEditPassword")
                    e->clear();
        }) << "T104" << "";
        QTest::newRow("board name lower-case end") << 1 << edit(&U::m_pEditMainBoardName, "ZQ-DM-7070a") << "T105"
                                                   << "m_pEditMainBoardName";
        QTest::newRow("board name prefix case") << 1 << edit(&U::m_pEditMainBoardName, "zq-dm-7070A") << "T105"
                                                << "m_pEditMainBoardName";
        QTest::newRow("board name other prefix") << 1 << edit(&U::m_pEditMainBoardName, "ZQ-XX-7070A") << "T105"
                                                 << "m_pEditMainBoardName";
        QTest::newRow("company 8: ZQ name") << 8 << edit(&U::m_pEditMainBoardName, "ZQ-DM-7070A") << "T106"
                                            << "m_pEditMainBoardName";
        QTest::newRow("company 8: lower-case end") << 8 << edit(&U::m_pEditMainBoardName, "YOX-CM-7070a") << "T106"
                                                   << "m_pEditMainBoardName";
        QTest::newRow("function code word") << 1 << edit(&U::m_pEditFunctionCode, "abc") << "T107" << "";
        QTest::newRow("function code over 64 bits") << 1 << edit(&U::m_pEditFunctionCode, "9223372036854775808")
                                                     << "T107" << "";
        QTest::newRow("function code with blank") << 1 << edit(&U::m_pEditFunctionCode, "12 ") << "T107" << "";
        QTest::newRow("board id of 17") << 1 << edit(&U::m_pEditBoardID, QString(17, 'b')) << "T108" << "";
        QTest::newRow("board id of 9 wide letters")
            << 1 << edit(&U::m_pEditBoardID, QString::fromUtf8("\xc3\xa4").repeated(9)) << "T108" << "";
        QTest::newRow("key id not hex") << 1 << edit(&U::m_pEditKeyID, "0x1g") << "T109" << "";
        QTest::newRow("key id without prefix") << 1 << edit(&U::m_pEditKeyID, "1f") << "T109" << "";
        QTest::newRow("key id of 9 digits") << 1 << edit(&U::m_pEditKeyID, "0x123456789") << "T109" << "";
        // Two wrong fields: the earlier check speaks.
        QTest::newRow("board name before key id") << 1 << FormChange([](Bench& b) {
            b.ui().m_pEditKeyID->setText("zz");
            b.ui().m_pEditMainBoardName->setText("bad");
        }) << "T105" << "m_pEditMainBoardName";
        // A wrong field whose box is clear is not looked at; the table check then speaks.
        QTest::newRow("unchecked wrong key id") << 1 << FormChange([](Bench& b) {
            b.ui().m_pEditKeyID->setText("zz");
            b.ui().m_pCheckKeyID->setChecked(false);
        }) << "T51" << "";
    }
    void identityRefusals()
    {
        QFETCH(int, company);
        QFETCH(FormChange, change);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        Setting()->companyId = company;
        Bench b;
        b.page->show();
        QApplication::setActiveWindow(b.page.get());
        QVERIFY(QTest::qWaitForWindowActive(b.page.get()));
        b.ui().m_pEditStartIP->setFocus();
        b.FillIdentity();
        if (company == 8)
            b.ui().m_pEditMainBoardName->setText("YOX-DM-7070A");
        change(b);
        const QString functionCode = b.ui().m_pEditFunctionCode->text();
        b.ui().m_pBtnSet->click();
        QCOMPARE(b.answers.Texts(), QStringList{message});
        QCOMPARE(b.answers.shown.last().title, QStringLiteral("T110"));
        if (!focus.isEmpty()) {
            QVERIFY(b.page->focusWidget());
            QCOMPARE(b.page->focusWidget()->objectName(), focus);
        }
        // Only a wrong function code is cleared.
        QCOMPARE(b.ui().m_pEditFunctionCode->text(), message == "T107" ? QString() : functionCode);
        QVERIFY(b.pool.Tasks().isEmpty());
    }

    // Company 8 takes its own names.
    void company8Name()
    {
        Setting()->companyId = 8;
        Bench b(1);
        b.CheckAll();
        b.FillIdentity();
        b.ui().m_pEditMainBoardName->setText("YOX-CM-1B");
        b.ui().m_pBtnSet->click();
        QVERIFY(b.answers.shown.isEmpty());
        QCOMPARE(b.pool.Tasks().size(), 1);
    }

    // What a set run hands each device: the record of the checked rows (its own copy),
    // the key id and board id texts of checked rows only, the credentials of sub-page 0.
    void identityRun_data()
    {
        QTest::addColumn<QList<int>>("unchecked"); // rows of the identity grid
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<QString>("keyId");
        QTest::addColumn<QString>("boardId");
        QTest::newRow("all") << QList<int>{} << 0xF9u << "0X1aB" << "BOARD-1";
        QTest::newRow("device name only") << QList<int>{0, 1, 2, 3, 4, 6, 7} << 0x20u << "" << "";
        QTest::newRow("key and board id only") << QList<int>{2, 3, 4, 5, 6, 7} << 0u << "0X1aB" << "BOARD-1";
        QTest::newRow("function code and custom type") << QList<int>{0, 1, 2, 3, 4, 5} << 0xC0u << "" << "";
    }
    void identityRun()
    {
        QFETCH(QList<int>, unchecked);
        QFETCH(quint32, mask);
        QFETCH(QString, keyId);
        QFETCH(QString, boardId);
        Bench b;
        Check(*b.page, {b.devices.list[1], b.devices.list[3]});
        b.FillIdentity();
        b.ui().m_pEditKeyID->setText("0X1aB");
        for (int row : unchecked)
            b.IdentityBoxes()[row]->setChecked(false);
        b.ui().m_pEditUser->setText("setter");
        b.ui().m_pEditPassword->setText("Setter123");
        b.ui().m_pBtnSet->click();
        QVERIFY(b.answers.shown.isEmpty());
        QCOMPARE(b.page->Block().Mask(), mask);
        IdentityBlock expected;
        if (mask & 0x01)
            expected.SetMainBoardName("ZQ-DM-7070A");
        if (mask & 0x08)
            expected.SetProductType("P-1");
        if (mask & 0x10)
            expected.SetDeviceType("T-1");
        if (mask & 0x20)
            expected.SetDeviceName("Gate");
        if (mask & 0x40)
            expected.SetCustomType("C-1");
        if (mask & 0x80)
            expected.SetFunctionCode(-42);
        QCOMPARE(b.page->Block().Bytes().toHex(), expected.Bytes().toHex());
        const QList<Queued> tasks = b.pool.Tasks();
        QCOMPARE(tasks.size(), 2);
        for (const Queued& q : tasks) {
            QVERIFY(q.starter == &DeviceInfo::StartSetDeviceParams);
            DeviceInfo* d = q.device;
            QCOMPARE(QByteArray(RecordedInput(d).identityBlock.data(), kIdentityBlockSize).toHex(), expected.Bytes().toHex());
            QCOMPARE(RecordedInput(d).keyIdText, keyId);
            QCOMPARE(RecordedInput(d).boardIdText, boardId);
            QCOMPARE(RecordedInput(d).user, QStringLiteral("setter"));
            QCOMPARE(RecordedInput(d).password, QStringLiteral("Setter123"));
            QCOMPARE(d->overallStatus.load(), 4);
        }
        // A later press builds a new record; the queued devices keep theirs.
        b.ui().m_pEditDeviceName->setText("Other");
        b.ui().m_pCheckDeviceName->setChecked(true);
        b.page->RefreshDeviceList();
        b.page->Model()->SetAllCheckState(Qt::Unchecked);
        b.ui().m_pBtnSet->click();
        QCOMPARE(b.answers.Texts(), QStringList{"T51"});
        QVERIFY(b.page->Block().Mask() & 0x20);
        QCOMPARE(QByteArray(RecordedInput(tasks[0].device).identityBlock.data(), kIdentityBlockSize).toHex(), expected.Bytes().toHex());
    }

    // Defaults, PTZ defaults and NTP: each its own starter, with its sub-page's credentials.
    void simpleRuns_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QString>("button");
        QTest::addColumn<void*>("starter");
        QTest::addColumn<QString>("user");
        QTest::newRow("default") << 1 << "m_pBtnDefault"
                                 << reinterpret_cast<void*>(&DeviceInfo::StartRestoreDefaultParams) << "first";
        QTest::newRow("PTZ default") << 1 << "m_pBtnPTZDefault" << reinterpret_cast<void*>(&DeviceInfo::StartPtzDefault)
                                     << "first";
        QTest::newRow("NTP, company 22") << 22 << "m_pBtnEnableNTP"
                                         << reinterpret_cast<void*>(&DeviceInfo::StartEnableNtp) << "second";
    }
    void simpleRuns()
    {
        QFETCH(int, company);
        QFETCH(QString, button);
        QFETCH(void*, starter);
        QFETCH(QString, user);
        Setting()->companyId = company;
        Bench b;
        QCOMPARE(b.ui().m_pStackWidget->currentIndex(), company == 22 ? 1 : 0);
        QCOMPARE(b.ui().m_pEditUser_2->text(), QStringLiteral("admin")); // both start with the defaults
        b.ui().m_pEditUser->setText("first");
        b.ui().m_pEditPassword->setText("First123");
        b.ui().m_pEditUser_2->setText("second");
        b.ui().m_pEditPassword_2->setText("Second123");
        b.CheckAll();
        b.page->findChild<QPushButton*>(button)->click();
        const QList<Queued> tasks = b.pool.Tasks();
        QCOMPARE(tasks.size(), 4);
        for (const Queued& q : tasks) {
            QCOMPARE(reinterpret_cast<void*>(q.starter), starter);
            QCOMPARE(RecordedInput(q.device).user, user);
            QCOMPARE(RecordedInput(q.device).password, user == "first" ? QStringLiteral("First123") : QStringLiteral("Second123"));
        }
        // Every control of both sub-pages is off during the run, the NTP credentials and
        // the tool bar are not touched.
        QVERIFY(!b.ui().m_pBtnSearch->isEnabled() && !b.ui().m_pBtnSearch_2->isEnabled());
        QVERIFY(!b.ui().m_pBtnEnableNTP->isEnabled() && !b.ui().m_pCheckCustomType->isEnabled());
        QVERIFY(b.ui().m_pEditUser_2->isEnabled() && b.ui().m_pEditPassword_2->isEnabled());
        QVERIFY(!b.toolBar->IsRunInProgress());
        for (const Queued& q : tasks) {
            q.device->currentOp = q.starter == &DeviceInfo::StartRestoreDefaultParams ? OpRestoreDefaultParams
                                  : q.starter == &DeviceInfo::StartPtzDefault        ? OpPtzDefault
                                                                                     : OpEnableNtp;
            b.page->OnTaskFinished(q.device, ReportOf(q.device, true));
        }
        QTRY_VERIFY(b.PageBack());
    }

    // The search button lets go of the page's rows and asks the tool bar for the search
    // page's work; the devices stay in the LAN list for the search to retire.
    void searchButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("sub-page 0") << "m_pBtnSearch";
        QTest::newRow("sub-page 1") << "m_pBtnSearch_2";
    }
    void searchButtons()
    {
        QFETCH(QString, button);
        Bench b;
        QSignalSpy spy(b.toolBar.get(), &ToolBarFrame::PageRequested);
        b.page->findChild<QPushButton*>(button)->click();
        QCOMPARE(spy.count(), 1);
        // The search page's work, with this page left in front.
        QCOMPARE(spy.at(0).at(0).toInt(), int(PageSearch));
        QCOMPARE(spy.at(0).at(1).toBool(), false);
        QCOMPARE(b.page->Model()->rowCount(), 0);
        QCOMPARE(DeviceInfoMng::GetInstance()->lanDevices, b.devices.list);
        for (DeviceInfo* d : b.devices.list)
            QVERIFY(!d->IsRetired());
        QVERIFY(!b.ui().m_pBtnModify->isEnabled());
        // The search's reload brings the page back.
        b.page->RefreshDeviceList();
        QVERIFY(b.PageBack());
        QCOMPARE(b.page->Model()->rowCount(), 4);
    }

    // A click on any cell fills port, gateway and netmask from that device; the start IP
    // stays.
    void clickFillsNetwork()
    {
        Bench b;
        b.ui().m_pEditStartIP->setText("10.9.9.9");
        DeviceInfo* d = b.devices.list[2];
        CopyLatin1(QStringLiteral("10.2.9.1"), d->searchInfo.gateway, sizeof d->searchInfo.gateway);
        const int row = ProxyRow(*b.page, d);
        for (int column : {0, 2, 3}) {
            b.ui().m_pEditMediaPort->clear();
            b.ui().m_pEditGateway->clear();
            b.ui().m_pEditNetmask->clear();
            b.page->onClickTableView(b.page->Proxy()->index(row, column));
            QCOMPARE(b.ui().m_pEditMediaPort->text(), QStringLiteral("9002"));
            QCOMPARE(b.ui().m_pEditGateway->text(), QStringLiteral("10.2.9.1"));
            QCOMPARE(b.ui().m_pEditNetmask->text(), QStringLiteral("255.255.0.0"));
            QCOMPARE(b.ui().m_pEditStartIP->text(), QStringLiteral("10.9.9.9"));
        }
    }

    // The port typed goes as the media port under every protocol, and the label says so:
    // under the HTTP interface's protocol too, and for the brands whose tasks talk HTTP.
    void portLabel_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::newRow("native") << 1 << 1;
        QTest::newRow("protocol 0") << 1 << 0;
        QTest::newRow("company 13, protocol 0") << 13 << 0;
        QTest::newRow("company 43") << 43 << 1;
        QTest::newRow("company 44") << 44 << 1;
    }
    void portLabel()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        Setting()->companyId = company;
        Setting()->curProtocol = protocol;
        Bench b(1);
        QCOMPARE(b.ui().m_pLabelMediaPort->text(), QStringLiteral("T33"));
        b.CheckAll();
        b.FillNetwork("10.2.1.1", "9123", "10.2.0.254", "255.255.0.0");
        b.ui().m_pBtnModify->click();
        QCOMPARE(b.pool.Tasks().size(), 1);
        QCOMPARE(int(RecordedInput(b.devices.list[0]).newMediaPort), 9123);
    }

    // The identity record, the PTZ command and the time record exist only in the native
    // protocol: the identity, PTZ-default and NTP runs go under every protocol (their session
    // is a native one), but a device that cannot hold a native session (found by the ONVIF
    // search, or listed without a media port) is refused with the protocol text before
    // anything is queued.
    void nativeOnlyRunsNeedNativeSession_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("onvif");
        QTest::addColumn<int>("mediaPort");
        QTest::addColumn<QString>("message"); // empty: the run is queued
        const struct {
            const char* name;
            const char* button;
            int company; // the brand that shows the button's sub-page
        } runs[] = {
            {"identity", "m_pBtnSet", 13},
            {"default parameters", "m_pBtnDefault", 13},
            {"PTZ default", "m_pBtnPTZDefault", 13},
            {"NTP", "m_pBtnEnableNTP", 22},
        };
        for (const auto& r : runs) {
            const QString button = QString::fromLatin1(r.button);
            QTest::addRow("%s, native protocol", r.name) << button << 1 << 1 << false << 9001 << "";
            QTest::addRow("%s, HTTP interface's protocol", r.name) << button << 1 << 0 << false << 9001 << "";
            QTest::addRow("%s, company %d, HTTP interface's protocol", r.name, r.company)
                << button << r.company << 0 << false << 9001 << "";
            QTest::addRow("%s, HTTP-task brand", r.name) << button << 43 << 1 << false << 9001 << "";
            QTest::addRow("%s, ONVIF device", r.name) << button << 1 << 1 << true << 0 << "T261";
            QTest::addRow("%s, ONVIF device, HTTP interface's protocol", r.name)
                << button << r.company << 0 << true << 0 << "T261";
            QTest::addRow("%s, no media port", r.name) << button << 1 << 0 << false << 0 << "T261";
            QTest::addRow("%s, media port out of range", r.name) << button << 1 << 1 << false << 70000 << "T261";
        }
    }
    void nativeOnlyRunsNeedNativeSession()
    {
        QFETCH(QString, button);
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, onvif);
        QFETCH(int, mediaPort);
        QFETCH(QString, message);
        Setting()->companyId = company;
        Setting()->curProtocol = protocol;
        Bench b(3);
        DeviceInfo* odd = b.devices.list[1];
        odd->onvifDevice = onvif;
        odd->searchInfo.mediaPort = mediaPort;
        b.CheckAll();
        b.FillIdentity();
        b.page->findChild<QPushButton*>(button)->click();
        if (message.isEmpty()) {
            QVERIFY(b.answers.shown.isEmpty());
            QCOMPARE(b.pool.Tasks().size(), 3);
            return;
        }
        QCOMPARE(b.answers.Texts(), QStringList{message});
        QCOMPARE(b.answers.shown.last().title, QStringLiteral("T110"));
        QVERIFY(b.pool.Tasks().isEmpty());
        QVERIFY(b.PageBack());
        for (DeviceInfo* d : b.devices.list)
            QCOMPARE(d->overallStatus.load(), int(Status::Blank));
    }
};

QTEST_MAIN(TestDeviceInfoFrame)
#include "tst_deviceinfoframe.moc"
