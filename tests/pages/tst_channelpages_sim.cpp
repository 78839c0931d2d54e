// The stream and clock page and the OSD page end to end against simulated devices, over the
// native protocol and the HTTP interface: one device's stream read and copied to twenty
// others, a device whose capabilities refuse the copy shown failed on its row; OSD names and
// positions written to every device and read back into the table; the clocks set.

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
#include "pages/osdconfig.h"
#include "pages/streamconfigframe.h"
#include "simfarm.h"
#include "widgets/toolbarframe.h"
#include "suitenets.h"
#include "testenv.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace pagefixture;

namespace {

std::string Net(const std::string& tail)
{
    return testnet::Net("tst_channelpages_sim", TQ_TEST_VARIANT, tail);
}

QString Describe(const devsim::StreamConfig& c)
{
    return QStringLiteral("%1 %2fps %3 %4")
        .arg(QString::fromStdString(c.resolution))
        .arg(c.fps)
        .arg(QString::fromStdString(c.codec), QString::fromStdString(c.bitrateMode));
}

} // namespace

class TestChannelPagesSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::unique_ptr<ToolBarFrame> toolBar_;
    QList<DeviceInfo*> devices_;
    std::vector<std::string> ips_;
    int subnet_ = 1;

    DeviceInfo* Device(const std::string& ip) const { return ByIp(devices_, ip); }
    bool Idle() const { return pagefixture::Idle(devices_); }
    // n devices like the template and the last one shaped by `odd`, listed as the LAN list.
    void MakeFleet(int n, const devsim::DeviceSetup& templ, const std::function<void(devsim::DeviceSetup&)>& odd)
    {
        const std::string net = std::to_string(subnet_++);
        ips_ = sim_->addDevices(n - 1, Net(net + ".1"), templ);
        devsim::DeviceSetup one = templ;
        one.ip = Net(net + ".200");
        if (odd)
            odd(one);
        ips_.push_back(sim_->addDevice(one));
        ListWhenUp(*sim_, ips_, devices_);
    }
    void DropFleet()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        for (const std::string& ip : ips_)
            sim_->removeDevice(ip);
        devices_.clear();
        ips_.clear();
    }
    // Checks the given devices, presses the button and waits until the page is back and no
    // row of the run is still queued.
    void Run(BatchPage* page, QPushButton* button, const QList<DeviceInfo*>& devices)
    {
        page->Model()->SetAllCheckState(Qt::Unchecked);
        Check(*page, devices);
        button->click();
        QCOMPARE(page->RunList().size(), devices.size());
        QTRY_VERIFY_WITH_TIMEOUT(RunOver(*page, *button, nullptr, Idle(), page->RunList(),
                                         {Status::PleaseWait, Status::LoggedIn}),
                                 180000);
    }
    static int LastColumn(const BatchPage& page) { return int(page.Model()->ColumnTextIds().size()) - 1; }
    static int ColumnOf(const BatchPage& page, int textId)
    {
        const std::vector<int>& ids = page.Model()->ColumnTextIds();
        for (int c = 0; c < int(ids.size()); ++c)
            if (ids[std::size_t(c)] == textId)
                return c;
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(StartSimPages(80, Net("0.1"), farm_, sim_, toolBar_));
    }
    void cleanupTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 30000);
        StopSimPages(toolBar_, farm_);
    }
    void init()
    {
        BaseDialog::SetHook([](BaseDialog&) { return 0; });
    }
    // A case's devices go at its end also when one of its checks failed, so that the next
    // case starts with only its own rows.
    void cleanup()
    {
        DropFleet();
        BaseDialog::SetHook({});
    }

    void protocols_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("native protocol (1)") << 1;
        QTest::newRow("HTTP interface (0)") << 0;
    }

    // The sub stream of one device, read into the table and copied to twenty others; the
    // last of them cannot take its frame rate and refuses, its row shows the failure and the
    // device keeps its own stream. A row shows only what was read from or written to its
    // device: the copies show the values written, the refusing device nothing until it is
    // read, then what it holds; a clock set leaves them all as they are.
    void streamCopy_data() { protocols_data(); }
    void streamCopy()
    {
        QFETCH(int, protocol);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        devsim::DeviceSetup templ;
        MakeFleet(22, templ, [](devsim::DeviceSetup& s) { s.streamCaps[1].maxFps = 10; });
        devsim::StreamConfig source;
        source.resolution = "704*576";
        source.fps = 12;
        source.codec = "H265";
        source.bitrateMode = "Predefined";
        source.bitrate = 768;
        sim_->update(ips_[0], [&](devsim::DeviceSetup& s) { s.streams[1] = source; });

        StreamConfigFrame page(DescribePage(PageStreamConfig), CurrentBrand());
        page.SetToolBar(toolBar_.get());
        page.RefreshDeviceList();
        QCOMPARE(page.Model()->rowCount(), 22);
        page.Form().m_pStreamComBox->setCurrentIndex(1);
        Run(&page, page.Form().m_pBtnQuery, {Device(ips_[0])});
        QCOMPARE(page.StatusOf(Device(ips_[0])), int(Status::QuerySucceeded));
        page.Model()->FlushRefreshes();
        QCOMPARE(Cell(page, Device(ips_[0]), ColumnOf(page, 175)), QStringLiteral("704*576"));
        QCOMPARE(Cell(page, Device(ips_[0]), ColumnOf(page, 176)), QStringLiteral("12"));
        QCOMPARE(Cell(page, Device(ips_[0]), ColumnOf(page, 177)), QStringLiteral("H265"));

        // The reference first, as the native set takes the first checked device's values.
        QList<DeviceInfo*> all;
        for (const std::string& ip : ips_)
            all << Device(ip);
        Run(&page, page.Form().m_pBtnSet, all);
        page.Model()->FlushRefreshes();
        for (int i = 1; i + 1 < int(ips_.size()); ++i) {
            QCOMPARE(page.StatusOf(Device(ips_[std::size_t(i)])), int(Status::Succeeded));
            QCOMPARE(Describe(sim_->device(ips_[std::size_t(i)]).streams[1]), Describe(source));
            QCOMPARE(sim_->device(ips_[std::size_t(i)]).streams[1].bitrate, 768);
        }
        const std::string& odd = ips_.back();
        QCOMPARE(page.StatusOf(Device(odd)), int(Status::Failed));
        QCOMPARE(Cell(page, Device(odd), LastColumn(page)), Device(odd)->StatusText(page.StatusOf(Device(odd))));
        QVERIFY(Cell(page, Device(odd), LastColumn(page)) != Device(ips_[1])->StatusText(page.StatusOf(Device(ips_[1]))));
        QCOMPARE(Describe(sim_->device(odd).streams[1]), Describe(devsim::StreamConfig()));
        // The main streams were never touched.
        QCOMPARE(Describe(sim_->device(ips_[5]).streams[0]), Describe(devsim::StreamConfig()));
        QVERIFY(page.Form().m_pBtnSetTime->isEnabled());

        const auto shown = [&](const std::string& ip) {
            QStringList cells;
            for (int id : {175, 176, 177, 181})
                cells << Cell(page, Device(ip), ColumnOf(page, id));
            return cells;
        };
        const QStringList written{"704*576", "12", "H265", "768"};
        const auto rowsShow = [&](const QStringList& othersRow, const QStringList& oddRow) {
            for (int i = 0; i + 1 < int(ips_.size()); ++i)
                if (shown(ips_[std::size_t(i)]) != othersRow)
                    return false;
            return shown(odd) == oddRow;
        };
        QVERIFY2(rowsShow(written, {"", "", "", "0"}), qPrintable(shown(odd).join(' ')));
        // The refusing device read: its own values; refusing the copy again, it keeps them.
        Run(&page, page.Form().m_pBtnQuery, {Device(odd)});
        page.Model()->FlushRefreshes();
        const devsim::StreamConfig own = sim_->device(odd).streams[1];
        const QStringList ownRow{QString::fromStdString(own.resolution), QString::number(own.fps),
                                 QString::fromStdString(own.codec), QString::number(own.bitrate)};
        QVERIFY2(rowsShow(written, ownRow), qPrintable(shown(odd).join(' ')));
        // The copy again: over HTTP the reference is the device that reported last (now the
        // refusing one), over the native protocol the first checked device.
        const QStringList copied = protocol == 0 ? ownRow : written;
        Run(&page, page.Form().m_pBtnSet, all);
        page.Model()->FlushRefreshes();
        QCOMPARE(page.StatusOf(Device(odd)), int(Status::Failed));
        QVERIFY2(rowsShow(copied, ownRow), qPrintable(shown(odd).join(' ')));
        Run(&page, page.Form().m_pBtnSetTime, all);
        page.Model()->FlushRefreshes();
        QCOMPARE(page.StatusOf(Device(odd)), int(Status::Succeeded));
        QVERIFY2(rowsShow(copied, ownRow), qPrintable(shown(odd).join(' ')));
    }

    // Name and positions from the page's edits to every device, then read back into the
    // table by a query; a device whose canvas is smaller refuses and keeps its own.
    void osd_data() { protocols_data(); }
    void osd()
    {
        QFETCH(int, protocol);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        MakeFleet(6, devsim::DeviceSetup(), [](devsim::DeviceSetup& s) { s.osdCaps.width = 300; });
        OSDConfig page(DescribePage(PageOSDConfig), CurrentBrand());
        page.SetToolBar(toolBar_.get());
        page.RefreshDeviceList();
        const Ui_OSDConfig& ui = page.Form();
        ui.m_pEditChnName->setText(QString::fromUtf8("Gate \u95e8"));
        ui.m_pEditXvalue->setText(QStringLiteral("486"));
        ui.m_pEditYValue->setText(QStringLiteral("551"));
        ui.m_pEditDateXvalue->setText(QStringLiteral("7"));
        ui.m_pEditdateYValue->setText(QStringLiteral("8"));
        QList<DeviceInfo*> all;
        for (const std::string& ip : ips_)
            all << Device(ip);
        Run(&page, ui.m_pBtnSet, all);
        for (std::size_t i = 0; i + 1 < ips_.size(); ++i) {
            QCOMPARE(page.StatusOf(Device(ips_[i])), int(Status::Succeeded));
            const devsim::OsdConfig o = sim_->device(ips_[i]).osd;
            QCOMPARE(QString::fromStdString(o.name), QString::fromUtf8("Gate \u95e8"));
            QCOMPARE(QList<int>({o.nameX, o.nameY, o.dateX, o.dateY}), QList<int>({486, 551, 7, 8}));
        }
        QCOMPARE(page.StatusOf(Device(ips_.back())), int(Status::Failed));
        QCOMPARE(sim_->device(ips_.back()).osd.name, devsim::OsdConfig().name);

        Run(&page, ui.m_pBtnQuery, all);
        page.Model()->FlushRefreshes();
        for (std::size_t i = 0; i + 1 < ips_.size(); ++i) {
            QCOMPARE(page.StatusOf(Device(ips_[i])), int(Status::QuerySucceeded));
            QCOMPARE(Cell(page, Device(ips_[i]), ColumnOf(page, 182)), QString::fromUtf8("Gate \u95e8"));
            QCOMPARE(Cell(page, Device(ips_[i]), ColumnOf(page, 183)), QStringLiteral("486,551"));
            QCOMPARE(Cell(page, Device(ips_[i]), ColumnOf(page, 184)), QStringLiteral("7,8"));
        }
        QCOMPARE(Cell(page, Device(ips_.back()), ColumnOf(page, 182)), QString::fromStdString(devsim::OsdConfig().name));
    }

    // The clocks of every checked device follow the computer's: the host's local zone and
    // wall time (the zone's own cases run against the devices directly).
    void clock_data() { protocols_data(); }
    void clock()
    {
        QFETCH(int, protocol);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        MakeFleet(5, devsim::DeviceSetup(), {});
        for (const std::string& ip : ips_)
            QCOMPARE(sim_->device(ip).clock.offsetSeconds, 0);
        StreamConfigFrame page(DescribePage(PageStreamConfig), CurrentBrand());
        page.SetToolBar(toolBar_.get());
        page.RefreshDeviceList();
        QList<DeviceInfo*> all;
        for (const std::string& ip : ips_)
            all << Device(ip);
        Run(&page, page.Form().m_pBtnSetTime, all);
        const int offset = QDateTime::currentDateTime().offsetFromUtc();
        for (const std::string& ip : ips_) {
            QCOMPARE(page.StatusOf(Device(ip)), int(Status::Succeeded));
            QVERIFY(std::llabs(sim_->device(ip).clock.offsetSeconds - offset) < 600);
        }
    }
};

QTEST_MAIN(TestChannelPagesSim)
#include "tst_channelpages_sim.moc"
