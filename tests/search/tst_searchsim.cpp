// The LAN search end to end: the program's search page against 300 simulated devices (100
// under the thread sanitizer) over the SDK libraries on loopback. Every device is listed once,
// in address order, in the table; a modify of three checked devices in static mode moves them
// to consecutive addresses, and a new search finds them there; one device's network changed
// from its row shows the new values at once.
//
// A search waits its window for the answers, and a simulator starved of CPU (a sanitizer build
// beside other work on the machine) may answer some devices after it: every search must list
// each device once, in order, and nothing else, and the case searches again, within a bound,
// until one search lists every device it expects.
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
#include "search/searchrecord.h"
#include "search/searchframe_ui.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <set>

namespace {

constexpr int kDevices = testenv::kThreadSanitizer ? 100 : 300;
// How long the searches of one case may take to list every device: a bound against a program
// that never does, well above what a busy machine takes.
constexpr int kWholeListBoundMs = 90000;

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

// The addresses of the multi-device replies the library handed the page since the last Clear:
// the page starts its multi-device searches through Start (its table of SDK calls).
class MultiHeard {
public:
    static MultiHeard& Instance()
    {
        static MultiHeard heard;
        return heard;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ips_.clear();
    }
    bool Heard(const QString& ip)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ips_.count(ip.toStdString()) != 0;
    }
    static std::int32_t Start(const char* options, TQWrapperTextCallback onReply, void* user)
    {
        // Kept while the suite runs: a stopped run calls back no more, so no end frees it.
        std::list<Relay>& relays = Instance().relays_;
        relays.push_back({onReply, user});
        return tq_start_multi_search(options, &MultiHeard::OnReply, &relays.back());
    }

private:
    struct Relay {
        TQWrapperTextCallback onReply;
        void* user;
    };
    static void OnReply(const char* text, void* user)
    {
        const std::optional<SearchDevRsp> record = text ? ParseMultiSearchReply(text) : std::nullopt;
        if (record) {
            std::lock_guard<std::mutex> lock(Instance().mutex_);
            Instance().ips_.insert(std::string(record->ip, strnlen(record->ip, sizeof record->ip)));
        }
        const Relay* r = static_cast<const Relay*>(user);
        r->onReply(text, r->user);
    }

    std::mutex mutex_;
    std::set<std::string> ips_;
    std::list<Relay> relays_; // GUI thread
};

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
        MultiHeard::Instance().Clear();
        page_->StartSearch();
        QElapsedTimer t;
        t.start();
        while (reloads_.count < target && t.elapsed() < 20000)
            QTest::qWait(20);
        if (reloads_.count != target)
            qWarning("the search did not publish");
        return DeviceInfoMng::GetInstance()->lanDevices;
    }
    // What one search lists: only expected devices, each once, in address order, on the GUI
    // thread, and the table the same. Where both channels run, a device whose multi-device
    // reply reached the page is kept from that reply, whichever channel answered first.
    void CheckListedOnce(const QList<DeviceInfo*>& lan, const std::set<std::string>& expected)
    {
        std::set<std::string> seen;
        quint32 last = 0;
        for (int i = 0; i < lan.size(); ++i) {
            const QString ip = lan[i]->GetIp();
            QVERIFY2(seen.insert(ip.toStdString()).second, qPrintable(ip));
            QVERIFY2(expected.count(ip.toStdString()), qPrintable(ip));
            QVERIFY(Value(ip) > last || i == 0);
            last = Value(ip);
            QCOMPARE(lan[i]->thread(), QCoreApplication::instance()->thread());
            if (BothChannels())
                QVERIFY2(lan[i]->searchSource != 0 || !MultiHeard::Instance().Heard(ip),
                         qPrintable(ip + " kept from the native reply, its multi-device reply heard"));
        }
        // The table lists the same devices in the same order.
        CheckBoxTableModel* model = page_->ActiveModel();
        QCOMPARE(model->rowCount(), lan.size());
        for (int i = 0; i < lan.size(); ++i)
            QCOMPARE(model->GetDevice(model->GetProxyModel()->index(i, 0)), lan[i]);
    }
    // And every expected device.
    void CheckListed(const QList<DeviceInfo*>& lan, const std::set<std::string>& expected)
    {
        CheckListedOnce(lan, expected);
        QCOMPARE(lan.size(), int(expected.size()));
    }
    static bool BothChannels()
    {
        const ZQAppSetting* s = ZQAppSetting::GetInstance();
        return BrandProfileFor(s->companyId).lanSearch.bothChannels
               && ChooseSearchChannels(s->companyId, s->curProtocol.load(), false).multi;
    }
    // Searches again until `done` holds for what one search lists, or a check fails; the last
    // search's list.
    QList<DeviceInfo*> SearchUntil(const std::function<bool(const QList<DeviceInfo*>&)>& done)
    {
        QList<DeviceInfo*> lan;
        testenv::WaitFor(
            [&] {
                lan = Search();
                if (done(lan) || QTest::currentTestFailed())
                    return true;
                qInfo("%d devices listed, not every one expected: searching again", int(lan.size()));
                return false;
            },
            kWholeListBoundMs);
        return lan;
    }
    // Until one search lists every expected device (and `whole` holds for its list, when
    // given), each search checked with CheckListedOnce.
    QList<DeviceInfo*> SearchAll(const std::set<std::string>& expected,
                                 const std::function<bool(const QList<DeviceInfo*>&)>& whole = nullptr)
    {
        return SearchUntil([&](const QList<DeviceInfo*>& lan) {
            CheckListedOnce(lan, expected);
            return lan.size() == int(expected.size()) && (!whole || whole(lan));
        });
    }
    // The devices the farm has now.
    std::set<std::string> FarmDevices() const
    {
        const std::vector<std::string> ips = sim_->devices();
        return std::set<std::string>(ips.begin(), ips.end());
    }
    static DeviceInfo* Listed(const QList<DeviceInfo*>& lan, const std::string& ip)
    {
        for (DeviceInfo* d : lan)
            if (d->GetIp() == QString::fromStdString(ip))
                return d;
        return nullptr;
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
        SearchSdkCalls().startMultiSearch = &MultiHeard::Start;
        SetProfile(0, 1);
        page_ = std::make_unique<SearchFrame>(CurrentBrand());
        page_->SetReloadedPages(std::vector<ToolPage*>(13, &reloads_));
        page_->Form()->m_pEditUserName->setText("admin");
        page_->Form()->m_pEditPassword->setText("Admin123");
    }
    void cleanupTestCase()
    {
        page_.reset();
        ResetSearchSdk();
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReleaseDeviceLibraries();
        farm_.reset();
    }

    // Every channel finds all the devices, each once, sorted, in the table.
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
        QCOMPARE(BothChannels(), company == 34);
        if (view == 1) {
            // The view switch starts the search itself.
            const int target = reloads_.count + 26;
            MultiHeard::Instance().Clear();
            page_->SetProtocolView(1);
            QTRY_VERIFY_WITH_TIMEOUT(reloads_.count == target, 20000);
        }
        // Every device's multi-device reply is kept where both channels run.
        const auto allFromMulti = [company](const QList<DeviceInfo*>& lan) {
            return company != 34
                   || std::none_of(lan.begin(), lan.end(), [](const DeviceInfo* d) { return d->searchSource == 0; });
        };
        const std::set<std::string> expected(ips_.begin(), ips_.end());
        QList<DeviceInfo*> lan;
        if (view == 1) {
            lan = DeviceInfoMng::GetInstance()->lanDevices;
            CheckListedOnce(lan, expected);
            if (QTest::currentTestFailed())
                return;
        }
        if (lan.size() != kDevices)
            lan = SearchAll(expected, allFromMulti);
        CheckListed(lan, expected);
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
        const QList<DeviceInfo*> lan = SearchUntil([&](const QList<DeviceInfo*>& listed) {
            return std::all_of(farm.begin(), farm.end(), [&](const std::string& ip) { return Listed(listed, ip); });
        });
        const bool multi = ChooseSearchChannels(company, ZQAppSetting::GetInstance()->curProtocol.load(), false).multi;
        for (const std::string& ip : farm) {
            const DeviceInfo* found = Listed(lan, ip);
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
        const DeviceInfo* found =
            Listed(SearchUntil([&](const QList<DeviceInfo*>& lan) { return Listed(lan, setup.ip); }), setup.ip);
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
        QList<DeviceInfo*> lan = SearchAll(FarmDevices());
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
        QVERIFY(FarmDevices() == expected);
        lan = SearchAll(expected);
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
        const QList<DeviceInfo*> lan = SearchAll(FarmDevices());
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
        const DeviceInfo* found = Listed(SearchAll(FarmDevices()), target.toStdString());
        QVERIFY(found);
        QCOMPARE(int(found->searchInfo.mediaPort), media);
        QCOMPARE(int(found->searchInfo.webPort), web);
    }
};

QTEST_MAIN(TestSearchSim)
#include "tst_searchsim.moc"
