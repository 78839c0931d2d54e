// The LAN search end to end: the program's search page against 300 simulated devices over
// the SDK libraries on loopback. Every device is listed once, in address order, in the
// table; a modify of three checked devices in static mode moves them to consecutive
// addresses, and a new search finds them there; one device's network changed from its row
// shows the new values at once.
#include <QtTest>

#include "device/devicelibraries.h"
#include "devsim.h"
#include "reloadcounter.h"
#include "simfarm.h"
#include "suitenets.h"
#include "testenv.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/ipv4.h"
#include "search/lansearch.h"
#include "search/searchframe.h"
#include "search/searchframe_ui.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"

#include <limits>
#include <set>

namespace {

constexpr int kDevices = 300;

// Each build of the suite has its own loopback range.
std::string Net(const std::string& rest)
{
    return testnet::Net("tst_searchsim", TQ_TEST_VARIANT, rest);
}

quint32 Value(const QString& ip)
{
    quint32 v = 0;
    for (const QString& p : ip.split('.'))
        v = v * 256 + p.toUInt();
    return v;
}

} // namespace

class TestSearchSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::vector<std::string> ips_;
    std::unique_ptr<SearchFrame> page_;
    testenv::ReloadCounter reloads_;

    void SetProfile(int company, int protocol)
    {
        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->companyId = company;
        s->curProtocol = protocol;
    }
    // Runs a search and waits until it has published.
    QList<DeviceInfo*> Search()
    {
        // The start makes the pages let go of the old list; the publishing reloads them.
        const int target = reloads_.count + 26; // 13 registrations, twice
        page_->StartSearch();
        QElapsedTimer t;
        t.start();
        while (reloads_.count < target && t.elapsed() < 20000)
            QTest::qWait(20);
        if (reloads_.count != target)
            qWarning("the search did not publish");
        return DeviceInfoMng::GetInstance()->lanDevices;
    }
    void CheckListed(const QList<DeviceInfo*>& lan, const std::set<std::string>& expected)
    {
        QCOMPARE(lan.size(), int(expected.size()));
        std::set<std::string> seen;
        quint32 last = 0;
        for (int i = 0; i < lan.size(); ++i) {
            const QString ip = lan[i]->GetIp();
            QVERIFY2(seen.insert(ip.toStdString()).second, qPrintable(ip));
            QVERIFY2(expected.count(ip.toStdString()), qPrintable(ip));
            QVERIFY(Value(ip) > last || i == 0);
            last = Value(ip);
            QCOMPARE(lan[i]->thread(), QCoreApplication::instance()->thread());
        }
        // The table lists the same devices in the same order.
        CheckBoxTableModel* model = page_->ActiveModel();
        QCOMPARE(model->rowCount(), lan.size());
        for (int i = 0; i < lan.size(); ++i)
            QCOMPARE(model->GetDevice(model->GetProxyModel()->index(i, 0)), lan[i]);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(devsim::RaiseFileLimit(kDevices + 20));
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        farm_ = std::make_unique<testenv::SimFarm>(Net("0.1"));
        sim_ = &farm_->SearchHere().sim();
        devsim::DeviceSetup templ;
        templ.rebootMs = 200;
        templ.probeOnPort80 = false;
        ips_ = sim_->addDevices(kDevices, Net("1.1"), templ);
        QCOMPARE(int(ips_.size()), kDevices);
        InitDeviceLibraries(); // as the program's start-up does
        SetProfile(0, 1);
        page_ = std::make_unique<SearchFrame>(CurrentBrand());
        page_->SetReloadedPages(std::vector<ToolPage*>(13, &reloads_));
        page_->Form()->m_pEditUserName->setText("admin");
        page_->Form()->m_pEditPassword->setText("Admin123");
    }
    void cleanupTestCase()
    {
        page_.reset();
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReleaseDeviceLibraries();
        farm_.reset();
    }

    // Every channel finds all 300 devices, each once, sorted, in the table.
    void everyDeviceOnceSorted_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("view");
        QTest::newRow("native search") << 0 << 1 << 0;
        QTest::newRow("multi-device search") << 0 << 0 << 0;
        QTest::newRow("both channels (34)") << 34 << 1 << 0;
        QTest::newRow("ONVIF search") << 0 << 1 << 1;
    }
    void everyDeviceOnceSorted()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(int, view);
        SetProfile(company, protocol);
        if (view == 1) {
            // The view switch starts the search itself.
            const int target = reloads_.count + 26;
            page_->SetProtocolView(1);
            QTRY_VERIFY_WITH_TIMEOUT(reloads_.count == target, 20000);
        }
        const QList<DeviceInfo*> lan = view == 1 ? DeviceInfoMng::GetInstance()->lanDevices : Search();
        CheckListed(lan, std::set<std::string>(ips_.begin(), ips_.end()));
        if (company == 34)
            for (const DeviceInfo* d : lan)
                QCOMPARE(d->searchSource == 0, false); // the multi-device reply is kept
        if (view == 1) {
            for (const DeviceInfo* d : lan)
                QVERIFY(d->onvifDevice);
            page_->SetProtocolView(0);
        }
    }

    // The farm of `./dev demo`, made for a brand's searches (its search kind and the first
    // manufacturer of its filter, as the demo makes it), is found whole by that brand's LAN
    // search under the protocol the brand starts with, each device with its device id and
    // key where the search carries them.
    void demoFarmFoundByTheBrandsSearch_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol"); // -1: the brand's own
        for (int company : {0, 11, 20, 28, 33, 42, 43, 53, 56})
            QTest::addRow("company %d", company) << company << -1;
        QTest::newRow("company 0, native protocol") << 0 << 1;
    }
    void demoFarmFoundByTheBrandsSearch()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        const BrandProfile& brand = BrandProfileFor(company);
        SetProfile(company, protocol < 0 ? brand.settings.protocols.current : protocol);
        devsim::FarmSearch search;
        search.searchKind = brand.lanSearch.searchKind;
        if (!brand.lanSearch.manufacturers.isEmpty())
            search.manufacture = brand.lanSearch.manufacturers.first().toStdString();
        std::vector<std::string> farm;
        for (const devsim::DeviceSetup& s : devsim::MixedFarm(16, Net("30.1"), "Admin123", "Other999x", search))
            farm.push_back(sim_->addDevice(s));
        for (const std::string& ip : farm)
            QVERIFY(farm_->WaitUp(ip, 10000));
        const QList<DeviceInfo*> lan = Search();
        const bool multi = ChooseSearchChannels(company, ZQAppSetting::GetInstance()->curProtocol.load(), false).multi;
        for (const std::string& ip : farm) {
            const DeviceInfo* found = nullptr;
            for (const DeviceInfo* d : lan)
                if (d->GetIp() == QString::fromStdString(ip))
                    found = d;
            QVERIFY2(found, ip.c_str());
            if (multi)
                QVERIFY2(!found->GetDevId().isEmpty() && !found->GetDevEnc().isEmpty(), ip.c_str());
        }
        for (const std::string& ip : farm)
            sim_->removeDevice(ip);
    }

    // A device whose search answers announce more channels than a device of the family has
    // is listed, its count refused: it reads as 0 (no channel count), whichever channel heard it.
    void hugeChannelCountRefused_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("native search") << 1;
        QTest::newRow("multi-device search") << 0;
    }
    void hugeChannelCountRefused()
    {
        QFETCH(int, protocol);
        SetProfile(0, protocol);
        devsim::DeviceSetup setup;
        setup.ip = Net("40.1");
        setup.probeOnPort80 = false;
        QCOMPARE(sim_->addDevice(setup), setup.ip);
        QVERIFY(farm_->WaitUp(setup.ip, 10000));
        sim_->addFault(setup.ip, {devsim::Fault::HugeChannelCount, "discovery"});
        const DeviceInfo* found = nullptr;
        for (const DeviceInfo* d : Search())
            if (d->GetIp() == QString::fromStdString(setup.ip))
                found = d;
        QVERIFY(found);
        QCOMPARE(found->searchInfo.channelNum, std::numeric_limits<int>::max());
        QCOMPARE(found->GetChannelCount(), 0);
        sim_->removeDevice(setup.ip);
    }

    // Three checked devices, static mode, an address typed: they take it and the next two,
    // and the next search lists them there.
    void modifyThreeCheckedThenFindThemThere()
    {
        SetProfile(0, 1);
        QList<DeviceInfo*> lan = Search();
        QCOMPARE(lan.size(), kDevices);
        CheckBoxTableModel* model = page_->ActiveModel();
        auto* proxy = model->GetProxyModel();
        for (int row : {40, 41, 42})
            model->SetCheckState(proxy->index(row, 0), Qt::Checked);
        model->UpdateHeadCheckState();
        QVERIFY(QMetaObject::invokeMethod(page_.get(), "onHeadCheckChanged", Q_ARG(Qt::CheckState, Qt::PartiallyChecked)));
        QList<DeviceInfo*> checked;
        model->GetCheckedList(checked);
        QCOMPARE(checked.size(), 3);
        std::vector<std::string> before;
        for (DeviceInfo* d : checked)
            before.push_back(d->GetIp().toStdString());
        Ui_SearchFrame& u = *page_->Form();
        u.m_pComNetMode->setCurrentIndex(1);
        const std::vector<std::string> targets{Net("9.254"), Net("9.255"), Net("10.0")};
        u.m_pEditIP->setText(QString::fromStdString(targets[0]));
        u.m_pEditNetMask->setText("255.0.0.0");
        u.m_pEditGateway->setText("127.0.0.1");
        u.m_pEditPort->setText("9000");
        u.m_pEditWebPort->setText("80");
        u.m_pBtnModify->click();
        QVERIFY(!u.m_pBtnModify->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(u.m_pBtnModify->isEnabled(), 60000);
        for (std::size_t i = 0; i < 3; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(targets[i]), 15000);
            QVERIFY(!sim_->isUp(before[i]));
        }
        std::set<std::string> expected(ips_.begin(), ips_.end());
        for (std::size_t i = 0; i < 3; ++i) {
            expected.erase(before[i]);
            expected.insert(targets[i]);
        }
        lan = Search();
        CheckListed(lan, expected);
    }

    // One device's network changed from its row, the address typed key by key as a person
    // does (a loopback one: the program runs in its loopback-only mode) and new ports: the
    // row shows the new values as soon as the run ends, before any search, over either
    // protocol (the wrapper's update and the native call).
    void networkChangeShownAtOnce_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("row");
        QTest::newRow("wrapper") << 0 << 60;
        QTest::newRow("native") << 1 << 70;
    }
    void networkChangeShownAtOnce()
    {
        QFETCH(int, protocol);
        QFETCH(int, row);
        QVERIFY(LoopbackOnlyMode());
        SetProfile(0, protocol);
        const QList<DeviceInfo*> lan = Search();
        QCOMPARE(lan.size(), kDevices);
        CheckBoxTableModel* model = page_->ActiveModel();
        auto* proxy = model->GetProxyModel();
        QVERIFY(QMetaObject::invokeMethod(page_.get(), "onClickTableView", Q_ARG(QModelIndex, proxy->index(row, 1))));
        DeviceInfo* device = model->GetDevice(proxy->index(row, 0));
        QVERIFY(device);
        const std::string before = device->GetIp().toStdString();
        const QString target = QString::fromStdString(Net(protocol == 0 ? "11.60" : "11.70"));
        const int media = protocol == 0 ? 9160 : 9170;
        const int web = protocol == 0 ? 8160 : 8170;
        Ui_SearchFrame& u = *page_->Form();
        u.m_pComNetMode->setCurrentIndex(1);
        for (QLineEdit* edit : std::initializer_list<QLineEdit*>{u.m_pEditIP, u.m_pEditPort, u.m_pEditWebPort})
            edit->clear();
        QTest::keyClicks(u.m_pEditIP, target);
        QCOMPARE(u.m_pEditIP->text(), target);
        QTest::keyClicks(u.m_pEditPort, QString::number(media));
        QTest::keyClicks(u.m_pEditWebPort, QString::number(web));
        u.m_pBtnModify->click();
        QVERIFY(!u.m_pBtnModify->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(u.m_pBtnModify->isEnabled(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(target.toStdString()), 15000);
        QVERIFY(!sim_->isUp(before));
        // The row, before any search: the model's cells read the device's record.
        QCOMPARE(device->GetIp(), target);
        QCOMPARE(int(device->searchInfo.mediaPort), media);
        QCOMPARE(int(device->searchInfo.webPort), web);
        // The panel shows them too (it is filled again from the row when the run ends).
        QCOMPARE(u.m_pEditWebPort->text(), QString::number(web));
        QCOMPARE(u.m_pEditPort->text(), QString::number(media));
        // The device took them: the next search lists it there with those ports.
        bool found = false;
        for (DeviceInfo* d : Search()) {
            if (d->GetIp() == target) {
                found = true;
                QCOMPARE(int(d->searchInfo.mediaPort), media);
                QCOMPARE(int(d->searchInfo.webPort), web);
            }
        }
        QVERIFY(found);
    }
};

QTEST_MAIN(TestSearchSim)
#include "tst_searchsim.moc"
