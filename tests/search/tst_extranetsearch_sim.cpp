// The IP-range search page end to end: the program's page against simulated devices over the
// SDK libraries on loopback. A range of 512 addresses with 200 devices (60 under the thread
// sanitizer) scattered in it lists exactly those devices, in address order, over the wrapper's
// JSON search and over the point-to-point search; a search started while an earlier one still
// answers lists only its own range's devices.
//
// A range search waits one window for its answers, and a simulator starved of CPU (a sanitizer
// build beside other work on the machine) may answer some devices after it: every search must
// list each device once, in order, and nothing else, and the range is searched again, within a
// bound, until one search lists them all.
#include <QtTest>

#include "core/brandprofile.h"
#include "device/devicelibraries.h"
#include "devsim.h"
#include "simfarm.h"
#include "suitenets.h"
#include "testenv.h"

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "search/extranetsearchframe.h"
#include "search/rangesearch.h"
#include "table/checkboxtablemodel.h"
#include "table/tableviewsortproxy.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

namespace {

constexpr int kRange = 512;
constexpr int kDevices = testenv::kThreadSanitizer ? 60 : 200;
// How long the searches of one case may take to list every device: a bound against a program
// that never does, well above what a busy machine takes.
constexpr int kWholeListBoundMs = 60000;

// Each build of the suite has its own loopback range.
std::string Net(int third, int fourth)
{
    return testnet::Net("tst_extranetsearch_sim", TQ_TEST_VARIANT, std::to_string(third) + "." + std::to_string(fourth));
}

// The address `offset` places after the range's first one (x.x.4.0).
std::string At(int offset) { return Net(4 + offset / 256, offset % 256); }

quint32 Value(const QString& ip)
{
    quint32 v = 0;
    for (const QString& p : ip.split('.'))
        v = v * 256 + p.toUInt();
    return v;
}

void SetProfile(int company, int protocol)
{
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = company;
    s->curProtocol = protocol;
}

} // namespace

class TestExtranetSearchSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;
    std::vector<std::string> scattered_; // the devices in the 512 addresses, by offset
    std::unique_ptr<ExtranetsearchFrame> page_;

    // Types the range, clicks the search button and waits for the page to publish.
    QList<DeviceInfo*> Search(const std::string& start, const std::string& stop)
    {
        QSignalSpy spy(page_->Engine(), &RangeSearch::published);
        page_->Form().m_pEditStaIP->setText(QString::fromStdString(start));
        page_->Form().m_pEditEndIP->setText(QString::fromStdString(stop));
        QTest::mouseClick(page_->Form().m_pBtnQuery, Qt::LeftButton);
        if (!spy.wait(20000))
            qWarning("the range search did not publish");
        return DeviceInfoMng::GetInstance()->extranetDevices;
    }
    // What one search lists: only expected devices, each once, in address order, on the GUI
    // thread, and the table the same.
    void CheckListedOnce(const QList<DeviceInfo*>& listed, const std::vector<std::string>& expected)
    {
        std::set<std::string> want(expected.begin(), expected.end());
        quint32 last = 0;
        for (int i = 0; i < listed.size(); ++i) {
            const QString ip = listed[i]->GetIp();
            QVERIFY2(want.erase(ip.toStdString()) == 1, qPrintable(ip));
            QVERIFY2(i == 0 || Value(ip) > last, qPrintable(ip));
            last = Value(ip);
            QCOMPARE(listed[i]->thread(), QCoreApplication::instance()->thread());
        }
        // The table lists the same devices in the same order.
        QCOMPARE(page_->Proxy()->rowCount(), listed.size());
        for (int i = 0; i < listed.size(); ++i)
            QCOMPARE(page_->Model()->GetDevice(page_->Proxy()->index(i, 0)), listed[i]);
        QVERIFY(page_->Form().m_pBtnQuery->isEnabled());
    }
    // And every expected device.
    void CheckListed(const QList<DeviceInfo*>& listed, const std::vector<std::string>& expected)
    {
        CheckListedOnce(listed, expected);
        QCOMPARE(listed.size(), int(std::set<std::string>(expected.begin(), expected.end()).size()));
    }
    // Runs `search` (one search, its list checked with CheckListedOnce) again until it lists
    // every expected device or a check fails; the last search's list.
    QList<DeviceInfo*> UntilAllListed(const std::function<QList<DeviceInfo*>()>& search,
                                      const std::vector<std::string>& expected)
    {
        QList<DeviceInfo*> listed;
        testenv::WaitFor(
            [&] {
                listed = search();
                CheckListedOnce(listed, expected);
                if (!QTest::currentTestFailed() && listed.size() < int(expected.size()))
                    qInfo("%d of %d devices listed: searching again", int(listed.size()), int(expected.size()));
                return QTest::currentTestFailed() || listed.size() == int(expected.size());
            },
            kWholeListBoundMs);
        return listed;
    }

    // Searches the first half of the range, and once its devices answer, the second half: the
    // page publishes once, the second search's list, and nothing more after.
    void SearchOverSearch()
    {
        QSignalSpy spy(page_->Engine(), &RangeSearch::published);
        page_->Form().m_pEditStaIP->setText(QString::fromStdString(At(0)));
        page_->Form().m_pEditEndIP->setText(QString::fromStdString(At(255)));
        QTest::mouseClick(page_->Form().m_pBtnQuery, Qt::LeftButton);
        // Wait until the first search's devices answer, then start the second over the rest.
        QVERIFY(testenv::WaitFor([&] { return !page_->Engine()->ResultList().isEmpty(); }, 20000));
        page_->Form().m_pEditStaIP->setText(QString::fromStdString(At(256)));
        page_->Form().m_pEditEndIP->setText(QString::fromStdString(At(kRange - 1)));
        page_->SearchExtranetDevice();
        QVERIFY(spy.wait(20000));
        QCOMPARE(spy.count(), 1);
        // The first search has long ended by now; it published nothing more.
        const QList<DeviceInfo*> published = DeviceInfoMng::GetInstance()->extranetDevices;
        QTest::qWait(500);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(DeviceInfoMng::GetInstance()->extranetDevices, published);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(devsim::RaiseFileLimit(kDevices + 20));
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        farm_ = std::make_unique<testenv::SimFarm>(Net(0, 1));
        farm_->SearchHere();
        // kDevices of the 512 addresses, scattered at random (a fixed seed, so a failure repeats).
        std::vector<int> offsets(kRange);
        for (int i = 0; i < kRange; ++i)
            offsets[std::size_t(i)] = i;
        std::mt19937 random(20261214);
        std::shuffle(offsets.begin(), offsets.end(), random);
        offsets.resize(kDevices);
        std::sort(offsets.begin(), offsets.end());
        for (int offset : offsets) {
            devsim::DeviceSetup setup;
            setup.ip = At(offset);
            setup.probeOnPort80 = false;
            setup.onvif = false;
            setup.name = "range-" + std::to_string(offset);
            const std::string ip = farm_->Add(setup);
            QCOMPARE(ip, setup.ip);
            scattered_.push_back(ip);
        }
        InitDeviceLibraries(); // as the program's start-up does
        page_ = std::make_unique<ExtranetsearchFrame>(DescribePage(PageExtranetSearch), CurrentBrand(), nullptr);
    }
    void cleanupTestCase()
    {
        page_.reset();
        DeviceInfoMng::GetInstance()->ReplaceExtranetDevices({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReleaseDeviceLibraries();
        farm_.reset();
    }

    // Exactly the scattered devices, each once, sorted, over either request.
    void scatteredDevicesFound_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("json");
        QTest::newRow("42, protocol 1: JSON") << 42 << 1 << true;
        QTest::newRow("43, protocol 1: JSON") << 43 << 1 << true;
        QTest::newRow("8, protocol 0: JSON") << 8 << 0 << true;
        QTest::newRow("8, protocol 1: point to point") << 8 << 1 << false;
        QTest::newRow("0, protocol 1: point to point") << 0 << 1 << false;
    }
    void scatteredDevicesFound()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, json);
        SetProfile(company, protocol);
        QCOMPARE(RangeSearchUsesJson(company, protocol), json);
        const QList<DeviceInfo*> listed = UntilAllListed([&] { return Search(At(0), At(kRange - 1)); }, scattered_);
        CheckListed(listed, scattered_);
        // What the device sent reached the row (name, web port).
        for (DeviceInfo* d : listed) {
            const QString ip = d->GetIp();
            QVERIFY(d->GetDevName().startsWith("range-"));
            QCOMPARE(d->searchInfo.webPort, 80);
            QVERIFY(!ip.isEmpty());
        }
    }

    // A search started while the one before still answers lists only its own devices; the
    // earlier one's late replies and end change nothing.
    void secondSearchListsOnlyItsOwn()
    {
        SetProfile(0, 1);
        std::vector<std::string> firstHalf, secondHalf;
        for (const std::string& ip : scattered_)
            (Value(QString::fromStdString(ip)) < Value(QString::fromStdString(At(256))) ? firstHalf : secondHalf)
                .push_back(ip);
        QVERIFY(!firstHalf.empty() && !secondHalf.empty());
        const QList<DeviceInfo*> listed = UntilAllListed(
            [&] {
                SearchOverSearch();
                return DeviceInfoMng::GetInstance()->extranetDevices;
            },
            secondHalf);
        CheckListed(listed, secondHalf);
    }

    // A range the library refuses (the page refuses what is not two addresses in order)
    // ends at once with an empty table.
    void refusedRangeEndsEmpty_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::newRow("too large, point to point") << 1 << "127.74.0.0" << "127.75.0.0";
        QTest::newRow("too large, JSON") << 0 << "127.74.0.0" << "127.75.0.0";
    }
    void refusedRangeEndsEmpty()
    {
        QFETCH(int, protocol);
        QFETCH(QString, start);
        QFETCH(QString, stop);
        SetProfile(0, protocol);
        const QList<DeviceInfo*> listed = Search(start.toStdString(), stop.toStdString());
        QVERIFY(listed.isEmpty());
        QCOMPARE(page_->Proxy()->rowCount(), 0);
        QVERIFY(page_->Form().m_pBtnQuery->isEnabled());
    }
};

QTEST_MAIN(TestExtranetSearchSim)
#include "tst_extranetsearch_sim.moc"
