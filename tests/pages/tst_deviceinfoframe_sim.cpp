// The device-information page end to end against ten simulated devices, through the real
// worker pool, sessions and operations: new consecutive addresses (over the native call and
// over the wrapper's update), after which every device answers on its new address; an
// identity written and read back from the devices; defaults and PTZ defaults; NTP switched
// on; and a run with failing devices that still brings the page back.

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
#include <memory>
#include <set>

using namespace pagefixture;

namespace {

// This suite's loopback range, one per program so both can run at once.
std::string Net(const char* tail)
{
    const bool second = std::strcmp(TQ_TEST_VARIANT, "quillet") == 0;
    return std::string(second ? "127.145." : "127.144.") + tail;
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

    // New consecutive addresses for the ten, carrying past .255; afterwards each device
    // lives at its new address (same MAC) and answers there: a PTZ default through the
    // program's own session succeeds on every one.
    void consecutiveAddresses_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("done"); // the row's text for a device that took its settings
        QTest::newRow("native call (protocol 1)") << 1 << QString::fromStdString(Net("5.250")) << "T20";
        QTest::newRow("wrapper update (protocol 0)") << 0 << QString::fromStdString(Net("7.1")) << "T263";
    }
    void consecutiveAddresses()
    {
        QFETCH(int, protocol);
        QFETCH(QString, start);
        QFETCH(QString, done);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        Relist();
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
        ui().m_pEditMediaPort->setText("9000");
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
            QCOMPARE(QString::fromStdString(sim_->device(ip).mac), macs[i]);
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
        sim_->update(devices_[0]->GetIp().toStdString(), [](devsim::DeviceSetup& s) { s.clock.ntp = false; });
        for (const std::string& ip : sim_->devices())
            QVERIFY(!sim_->device(ip).clock.ntp);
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
