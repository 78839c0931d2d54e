// The device-information page end to end against ten simulated devices, through the real
// worker pool, sessions and operations: new consecutive addresses and media port (over the
// native call and over the wrapper's update), after which every device answers on its new
// address, the first one a host address of the typed subnet as the others; masks that are
// none refused before anything is sent; an identity written and read back from the devices;
// the identity, PTZ default and NTP under the HTTP interface's protocol too, and refused for
// a device without a native session; defaults and PTZ defaults; NTP switched on; and a run
// with failing devices that still brings the page back.

#include "devicetimeouts.h"
#include "app/pageregistry.h"
#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/devicelibraries.h"
#include "device/ipv4.h"
#include "device/workthreadpool.h"
#include "devsim.h"
#include "simfarm.h"
#include "pagefixture.h"
#include "simdevices.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "pages/deviceinfoframe.h"
#include "widgets/toolbarframe.h"
#include "suitenets.h"
#include "testenv.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

using namespace pagefixture;

namespace {

// This suite's loopback range, one per program so both can run at once.
std::string Net(const char* tail)
{
    return testnet::Net("tst_deviceinfoframe_sim", TQ_TEST_VARIANT, tail);
}

} // namespace

class TestDeviceInfoFrameSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::unique_ptr<ToolBarFrame> toolBar_;
    std::unique_ptr<DeviceInfoFrame> page_;
    QList<DeviceInfo*> devices_; // the LAN list, as the last search listed it

    const Ui_DeviceInfoFrame& ui() const { return page_->Form(); }
    bool PageBack() const { return ui().m_pBtnModify->isEnabled() && !page_->IsRunning(); }
    int StatusColumn() const { return int(page_->Model()->ColumnTextIds().size()) - 1; }
    bool Idle() const { return pagefixture::Idle(devices_); }
    // As a search does: the LAN list from the devices' current records, the page reloaded.
    void Relist()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        devices_.clear();
        for (const std::string& ip : sim_->devices()) {
            QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(ip), 20000);
            devices_ << FromSim(sim_->device(ip));
        }
        DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices_);
        page_->RefreshDeviceList();
        QCOMPARE(page_->Model()->rowCount(), devices_.size());
    }
    // Checks the devices, presses the button and waits until the page is back and every
    // row of the run shows an outcome.
    void Run(QPushButton* button, const QList<DeviceInfo*>& checked)
    {
        page_->Model()->SetAllCheckState(Qt::Unchecked);
        Check(*page_, checked);
        button->click();
        QVERIFY(!PageBack());
        QCOMPARE(page_->RunList().size(), checked.size());
        const int column = StatusColumn();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (!PageBack() || !Idle())
                    return false;
                for (DeviceInfo* d : checked) {
                    const QString text = Cell(*page_, d, column);
                    if (text.isEmpty() || text == QLatin1String("T19"))
                        return false;
                }
                return true;
            }(),
            120000);
    }
    void ExpectStatus(const QList<DeviceInfo*>& devices, const QString& text)
    {
        for (DeviceInfo* d : devices)
            QCOMPARE(Cell(*page_, d, StatusColumn()), text);
    }
    // The page as the company's program builds it.
    void BuildPage(int company)
    {
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        ZQAppSetting::GetInstance()->companyId = company;
        page_ = std::make_unique<DeviceInfoFrame>(DescribePage(PageDeviceInfo), CurrentBrand());
        page_->SetToolBar(toolBar_.get());
    }
    // What the devices were sent since the log was last cleared, of the given kind
    // ("native/", "command/"): none, or the first path.
    std::string FirstSent(const char* kind) const
    {
        for (const devsim::LogEntry& e : sim_->log())
            if (e.path.rfind(kind, 0) == 0)
                return e.device + " " + e.path;
        return std::string();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(StartSimPages(64, Net("0.1"), farm_, sim_, toolBar_));
        QCOMPARE(int(sim_->addDevices(10, Net("1.1")).size()), 10);
        ZQAppSetting::GetInstance()->curProtocol = 1;
        page_ = std::make_unique<DeviceInfoFrame>(DescribePage(PageDeviceInfo), CurrentBrand());
        page_->SetToolBar(toolBar_.get());
        Relist();
    }
    void cleanupTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        page_.reset();
        StopSimPages(toolBar_, farm_);
    }
    void init()
    {
        ZQAppSetting::GetInstance()->curProtocol = 1;
        sim_->clearLog();
    }
    void cleanup()
    {
        if (ZQAppSetting::GetInstance()->companyId.load() != 1)
            BuildPage(1);
    }

    // New consecutive addresses for the ten, carrying past .255; afterwards each device
    // lives at its new address (same MAC) and answers there: a PTZ default through the
    // program's own session succeeds on every one. The port field, labelled the media port
    // under both protocols, is what the devices take as their media port; their web port
    // stays.
    void consecutiveAddresses_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("done"); // the row's text for a device that took its settings
        QTest::addColumn<int>("port");
        QTest::newRow("native call (protocol 1)") << 1 << QString::fromStdString(Net("5.250")) << "T20" << 9100;
        QTest::newRow("wrapper update (protocol 0)") << 0 << QString::fromStdString(Net("7.1")) << "T263" << 9200;
    }
    void consecutiveAddresses()
    {
        QFETCH(int, protocol);
        QFETCH(QString, start);
        QFETCH(QString, done);
        QFETCH(int, port);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        QEvent changed{QEvent::Type(EventProtocolChanged)}; // as the protocol box tells the pages
        QCoreApplication::sendEvent(page_.get(), &changed);
        QCOMPARE(ui().m_pLabelMediaPort->text(), QStringLiteral("T33"));
        Relist();
        std::map<std::string, int> webPorts; // by MAC
        for (const std::string& ip : sim_->devices())
            webPorts[sim_->device(ip).mac] = sim_->device(ip).webPort;
        // The devices in the order of their addresses by value, with their MACs.
        QList<DeviceInfo*> order;
        for (int row = 0; row < page_->Proxy()->rowCount(); ++row)
            order << page_->Model()->GetDevice(page_->Proxy()->index(row, 0));
        const auto value = [](const DeviceInfo* d) {
            quint32 v = 0;
            Ipv4TextToNumber(d->GetIp(), &v);
            return v;
        };
        std::stable_sort(order.begin(), order.end(), [&](DeviceInfo* a, DeviceInfo* b) { return value(a) < value(b); });
        QStringList macs;
        for (DeviceInfo* d : order)
            macs << QString::fromStdString(sim_->device(d->GetIp().toStdString()).mac);
        ui().m_pEditStartIP->setText(start);
        ui().m_pEditMediaPort->setText(QString::number(port));
        ui().m_pEditGateway->setText("127.0.0.1");
        ui().m_pEditNetmask->setText("255.0.0.0");
        Run(ui().m_pBtnModify, order);
        QStringList expected{start};
        while (expected.size() < order.size())
            expected << DeviceInfoFrame::NextHostAddress(expected.last(), QStringLiteral("255.0.0.0"));
        if (protocol == 1)
            QCOMPARE(expected.at(6), QString::fromStdString(Net("6.0"))); // 5.250 + 6 carries over
        ExpectStatus(order, done);
        std::set<std::string> now;
        for (const std::string& ip : sim_->devices())
            now.insert(ip);
        for (int i = 0; i < order.size(); ++i) {
            const std::string ip = expected[i].toStdString();
            QVERIFY2(now.count(ip), ip.c_str());
            const devsim::DeviceSetup moved = sim_->device(ip);
            QCOMPARE(QString::fromStdString(moved.mac), macs[i]);
            QCOMPARE(moved.mediaPort, port);
            QCOMPARE(moved.webPort, webPorts[moved.mac]);
        }
        // Each answers at its new address.
        ZQAppSetting::GetInstance()->curProtocol = 1;
        Relist();
        const int before = sim_->device(expected[0].toStdString()).ptzResets;
        Run(ui().m_pBtnPTZDefault, devices_);
        ExpectStatus(devices_, QStringLiteral("T20"));
        for (const QString& ip : expected)
            QCOMPARE(sim_->device(ip.toStdString()).ptzResets, before + 1);
    }

    // The first device takes a host address of the typed subnet as every further one does:
    // a start at the subnet's network or broadcast address goes on to its next host address
    // (a device refuses both).
    void firstDeviceTakesAHostAddress_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("first");
        QTest::newRow("network address, native call")
            << 1 << QString::fromStdString(Net("9.0")) << QString::fromStdString(Net("9.1"));
        QTest::newRow("broadcast address, wrapper update")
            << 0 << QString::fromStdString(Net("10.255")) << QString::fromStdString(Net("11.1"));
    }
    void firstDeviceTakesAHostAddress()
    {
        QFETCH(int, protocol);
        QFETCH(QString, start);
        QFETCH(QString, first);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        Relist();
        const QList<DeviceInfo*> three = devices_.mid(0, 3);
        ui().m_pEditStartIP->setText(start);
        ui().m_pEditMediaPort->setText(QString::number(sim_->device(three[0]->GetIp().toStdString()).mediaPort));
        ui().m_pEditGateway->setText("127.0.0.1");
        ui().m_pEditNetmask->setText("255.255.255.0");
        QStringList macs;
        for (DeviceInfo* d : three)
            macs << QString::fromStdString(sim_->device(d->GetIp().toStdString()).mac);
        Run(ui().m_pBtnModify, three);
        ExpectStatus(three, protocol == 1 ? QStringLiteral("T20") : QStringLiteral("T263"));
        QStringList taken;
        for (const std::string& ip : sim_->devices())
            if (macs.contains(QString::fromStdString(sim_->device(ip).mac)))
                taken << QString::fromStdString(ip);
        std::sort(taken.begin(), taken.end(), [](const QString& a, const QString& b) { return CompareIpText(a, b); });
        QCOMPARE(taken.size(), 3);
        QCOMPARE(taken.first(), first);
        QCOMPARE(taken.last(), DeviceInfoFrame::NextHostAddress(taken[1], QStringLiteral("255.255.255.0")));
        // The mask typed went with them.
        QCOMPARE(sim_->device(first.toStdString()).mask, std::string("255.255.255.0"));
    }

    // A mask that is no netmask, or masks nothing, is refused like an unreadable field,
    // before any device is sent anything.
    void netmaskRefused()
    {
        Relist();
        Messages messages;
        for (const char* mask : {"255.0.255.0", "1.2.3.4", "0.0.0.0"}) {
            page_->Model()->SetAllCheckState(Qt::Checked);
            ui().m_pEditStartIP->setText(QString::fromStdString(Net("12.1")));
            ui().m_pEditMediaPort->setText("9000");
            ui().m_pEditGateway->setText("127.0.0.1");
            ui().m_pEditNetmask->setText(QString::fromLatin1(mask));
            ui().m_pBtnModify->click();
            QCOMPARE(messages.shown.size(), 1);
            QCOMPARE(messages.shown.takeFirst().text, QStringLiteral("T104"));
            // Nothing was queued: no row waits, and the page never left its idle state.
            QVERIFY(PageBack());
            for (DeviceInfo* d : devices_)
                QCOMPARE(Cell(*page_, d, StatusColumn()), QString());
        }
        QVERIFY(Idle());
        QCOMPARE(FirstSent("command/"), std::string());
        QCOMPARE(FirstSent("native/"), std::string());
    }

    // The identity record, the PTZ command and the time record exist only in the native
    // protocol. Under the HTTP interface's protocol (company 13 ships with it; company 22 shows
    // the NTP sub-page) each goes over a native session opened for it, and the devices show
    // it taken. A device listed by the ONVIF search has no native session: the run is refused
    // with the protocol text before anything is sent.
    void nativeOnlyUnderHttpProtocol_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("company");
        QTest::newRow("identity write, company 13") << "m_pBtnSet" << 13;
        QTest::newRow("PTZ default, company 13") << "m_pBtnPTZDefault" << 13;
        QTest::newRow("NTP, company 22") << "m_pBtnEnableNTP" << 22;
    }
    void nativeOnlyUnderHttpProtocol()
    {
        QFETCH(QString, button);
        QFETCH(int, company);
        BuildPage(company);
        ZQAppSetting::GetInstance()->curProtocol = 0;
        Relist();
        QPushButton* run = page_->findChild<QPushButton*>(button);
        QVERIFY(run);
        for (QCheckBox* box : page_->findChildren<QCheckBox*>())
            box->setChecked(box == ui().m_pCheckDeviceName || box == ui().m_pCheckProductType);
        ui().m_pEditDeviceName->setText("Hall 13");
        ui().m_pEditProductType->setText("PT-13");
        ui().m_pEditUser_2->setText("admin");
        ui().m_pEditPassword_2->setText("Admin123");
        std::map<std::string, devsim::DeviceSetup> before;
        for (const std::string& ip : sim_->devices()) {
            sim_->update(ip, [](devsim::DeviceSetup& s) { s.clock.ntp = false; });
            before[ip] = sim_->device(ip);
        }
        // Whether a device took what the button sends.
        const auto took = [&](const std::string& ip) {
            const devsim::DeviceSetup now = sim_->device(ip);
            if (run == ui().m_pBtnSet)
                return now.name == "Hall 13" && now.productType == "PT-13";
            if (run == ui().m_pBtnPTZDefault)
                return now.ptzResets == before[ip].ptzResets + 1;
            return now.clock.ntp;
        };
        const QList<DeviceInfo*> four = devices_.mid(0, 4);
        Run(run, four);
        ExpectStatus(four, QStringLiteral("T20"));
        for (DeviceInfo* d : four)
            QVERIFY2(took(d->GetIp().toStdString()), qPrintable(d->GetIp()));
        QVERIFY(!took(devices_[5]->GetIp().toStdString()));

        // One device of the run as the ONVIF search lists it.
        DeviceInfo* onvif = devices_[5];
        const SearchDevRsp record = testenv::SimSearchRecord(sim_->device(onvif->GetIp().toStdString()));
        onvif->SetSearchInfo(&record, true);
        sim_->clearLog();
        Messages messages;
        page_->Model()->SetAllCheckState(Qt::Unchecked);
        Check(*page_, devices_.mid(4, 2));
        run->click();
        QCOMPARE(messages.Texts(), QStringList{QStringLiteral("T261")});
        // Nothing was queued: no row waits, and the page never left its idle state.
        QVERIFY(PageBack());
        for (DeviceInfo* d : devices_.mid(4, 2))
            QCOMPARE(Cell(*page_, d, StatusColumn()), QString());
        QVERIFY(Idle());
        QCOMPARE(FirstSent("native/"), std::string());
        QCOMPARE(FirstSent("/"), std::string());
        QVERIFY(!took(devices_[4]->GetIp().toStdString()));
    }

    // The identity form written to all ten and read back from the devices.
    void identityReadBack()
    {
        Relist();
        ui().m_pEditKeyID->setText("0xBEEF01");
        ui().m_pEditBoardID->setText("BOARD-0042");
        ui().m_pEditMainBoardName->setText("ZQ-CM-5000B");
        ui().m_pEditProductType->setText("PT-77");
        ui().m_pEditDeviceType->setText("TQ-X9");
        ui().m_pEditDeviceName->setText(QString::fromUtf8("Tor S\xc3\xbc" "d"));
        ui().m_pEditFunctionCode->setText("-9000000000");
        ui().m_pEditCustomType->setText("CUSTOM-1");
        for (QCheckBox* box : page_->findChildren<QCheckBox*>())
            box->setChecked(true);
        Run(ui().m_pBtnSet, devices_);
        ExpectStatus(devices_, QStringLiteral("T20"));
        for (const std::string& ip : sim_->devices()) {
            const devsim::DeviceSetup s = sim_->device(ip);
            QCOMPARE(s.mainBoard, std::string("ZQ-CM-5000B"));
            QCOMPARE(s.productType, std::string("PT-77"));
            QCOMPARE(s.model, std::string("TQ-X9"));
            QCOMPARE(s.name, std::string("Tor S\xc3\xbc" "d"));
            QCOMPARE(s.functionCode, int64_t(-9000000000));
            QCOMPARE(s.customType, std::string("CUSTOM-1"));
            QCOMPARE(s.keyId, 0xBEEF01u);
            QCOMPARE(s.boardId, std::string("BOARD-0042"));
        }
        // Only the device name this time: the rest stays as written.
        for (QCheckBox* box : page_->findChildren<QCheckBox*>())
            box->setChecked(box == ui().m_pCheckDeviceName);
        ui().m_pEditDeviceName->setText("Gate 2");
        ui().m_pEditProductType->setText("ignored");
        Run(ui().m_pBtnSet, devices_.mid(0, 3));
        const devsim::DeviceSetup first = sim_->device(devices_[0]->GetIp().toStdString());
        QCOMPARE(first.name, std::string("Gate 2"));
        QCOMPARE(first.productType, std::string("PT-77"));
        QCOMPARE(first.keyId, 0xBEEF01u);
        QCOMPARE(sim_->device(devices_[5]->GetIp().toStdString()).name, std::string("Tor S\xc3\xbc" "d"));
    }

    // Defaults and NTP, seen in the devices' state.
    void defaultsAndNtp()
    {
        Relist();
        // NTP off on every device, whatever the tests before switched on.
        for (const std::string& ip : sim_->devices())
            sim_->update(ip, [](devsim::DeviceSetup& s) { s.clock.ntp = false; });
        Run(ui().m_pBtnDefault, devices_);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const std::string& ip : sim_->devices())
                    if (sim_->device(ip).lastResetFlags.empty())
                        return false;
                return true;
            }(),
            30000);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        ui().m_pEditUser_2->setText("admin");
        ui().m_pEditPassword_2->setText("Admin123");
        Run(ui().m_pBtnEnableNTP, devices_);
        ExpectStatus(devices_, QStringLiteral("T20"));
        for (const std::string& ip : sim_->devices())
            QVERIFY(sim_->device(ip).clock.ntp);
    }

    // Failing devices among the run: a wrong password and a device that refuses the time
    // command. Their rows show the failure and the page still comes back.
    void failuresStillEndTheRun()
    {
        Relist();
        const std::string refusing = devices_[1]->GetIp().toStdString();
        const std::string locked = devices_[2]->GetIp().toStdString();
        sim_->addFault(refusing, {devsim::Fault::RefuseCommand, "native/queryex"});
        sim_->update(locked, [](devsim::DeviceSetup& s) { s.users = {{"admin", "Other999x"}}; });
        Run(ui().m_pBtnEnableNTP, devices_.mid(0, 4));
        QCOMPARE(Cell(*page_, devices_[1], StatusColumn()), QStringLiteral("T21"));
        QCOMPARE(Cell(*page_, devices_[2], StatusColumn()), QStringLiteral("T18"));
        QCOMPARE(Cell(*page_, devices_[0], StatusColumn()), QStringLiteral("T20"));
        QVERIFY(PageBack());
        sim_->update(locked, [](devsim::DeviceSetup& s) { s.users = {{"admin", "Admin123"}}; });
    }
};

QTEST_MAIN(TestDeviceInfoFrameSim)
#include "tst_deviceinfoframe_sim.moc"
