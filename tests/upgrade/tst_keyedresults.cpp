// The second program's post-upgrade search results: the store that keeps one whole record
// per device and pass (by MAC and serial number, so that devices with one MAC stay apart;
// the later reply with a version winning, replies from several threads at once),
// the pass that fills it from the searches' callbacks, the matching of each record at most
// once per pass, and simulated devices found again by MAC after their upgrade, their table
// row showing the new version.

#include "app/pageregistry.h"
#include "core/appsetting.h"
#include "core/apppaths.h"
#include "core/languagetable.h"
#include "device/devicelibraries.h"
#include "device/deviceinfomng.h"
#include "listeddevice.h"
#include "pagefixture.h"
#include "scriptedsdk.h"
#include "search/searchrecord.h"
#include "simfarm.h"
#include "table/checkboxtablemodel.h"
#include "table/columnsets.h"
#include "upgrade/upgradeframe.h"
#include "upgrade/upgraderun.h"
#include "upgrade/upgraderecords.h"
#include "variant/quillet/keyedresults.h"
#include "verifierfixture.h"
#include "widgets/toolbarframe.h"
#include "suitenets.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace verifierfixture;

namespace {

constexpr int kSecondMs = 8; // one verification second of the scripted cases

// A reply as the tables write it: "source|mac|version[|serial[|device id]]", source 1
// multi-device, 0 ONVIF.
struct Reply {
    int source = 1;
    SearchDevRsp record;
};

SearchDevRsp MakeRecord(const QString& mac, const QString& version, const QString& serial = QString(),
                        const QString& devId = QStringLiteral("ID-FOUND"))
{
    SearchDevRsp r;
    std::memset(&r, 0, sizeof r);
    // The answer of the run's first device, from where it is listed.
    CopyLatin1(verifierfixture::DeviceAddress(0), r.ip, sizeof r.ip);
    CopyLatin1(mac, r.mac, sizeof r.mac);
    CopyLatin1(version, r.software, sizeof r.software);
    CopyLatin1(QStringLiteral("found"), r.devName, sizeof r.devName);
    CopyLatin1(QStringLiteral("P2P-FOUND"), r.p2pId, sizeof r.p2pId);
    CopyLatin1(serial, r.serialNumber, sizeof r.serialNumber);
    CopyLatin1(devId, r.devId, sizeof r.devId);
    CopyLatin1(QStringLiteral("ENC-FOUND"), r.devEnc, sizeof r.devEnc);
    CopyLatin1(QStringLiteral("fe80::2"), r.ipv6Text, sizeof r.ipv6Text);
    r.analogNum = 4;
    r.webPort = 8080;
    return r;
}

Reply ParseReply(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('|'));
    Reply reply;
    reply.source = parts.value(0).toInt();
    reply.record = MakeRecord(parts.value(1), parts.value(2), parts.value(3),
                              parts.size() > 4 ? parts.value(4) : QStringLiteral("ID-FOUND"));
    // An ONVIF record holds only the SDK's part, as its callback copies it.
    if (reply.source == 0)
        reply.record = *CopySdkSearchRecord(&reply.record);
    return reply;
}

// One answer, from the address it names (a device answering for itself).
void AddFromItself(KeyedResultStore& store, const SearchDevRsp& record, int source)
{
    store.Add(record, source, QString::fromLatin1(record.ip));
}

// The store's findings after the replies, and by device key the last reply that carried a
// version (or the last one, while none did).
SearchFindings Store(const QStringList& replies, QMap<QString, SearchDevRsp>* last = nullptr)
{
    KeyedResultStore store;
    for (const QString& text : replies) {
        const Reply r = ParseReply(text);
        AddFromItself(store, r.record, r.source);
        const QString key = FoundDeviceKey(r.record);
        if (last && (!SearchRecordVersion(r.record).isEmpty() || SearchRecordVersion(last->value(key)).isEmpty()))
            last->insert(key, r.record);
    }
    return store.Results();
}

bool SameBytes(const void* a, const void* b, std::size_t from, std::size_t to)
{
    return std::memcmp(static_cast<const char*>(a) + from, static_cast<const char*>(b) + from, to - from) == 0;
}

// The device's own search record beyond the version: what an ONVIF answer must not take.
void GiveOwnIdentity(DeviceInfo* d)
{
    d->searchInfo.mediaPort = 9000;
    CopyLatin1(QStringLiteral("ID-OWN"), d->searchInfo.devId, sizeof d->searchInfo.devId);
    CopyLatin1(QStringLiteral("ENC-OWN"), d->searchInfo.devEnc, sizeof d->searchInfo.devEnc);
    CopyLatin1(QStringLiteral("fe80::1"), d->searchInfo.ipv6Text, sizeof d->searchInfo.ipv6Text);
    d->searchInfo.analogNum = 2;
}

// This suite's loopback range.
std::string Net(const char* tail) { return testnet::Net("tst_keyedresults", TQ_TEST_VARIANT, tail); }

} // namespace

class TestKeyedResults : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<scripted::Sdk> sdk_;

    void Reach(Run& run, int i, int state)
    {
        const auto r = run.Record(i);
        if (state == CheckFailed)
            r->DeviceFailed(ReasonLoginFailed);
        else
            r->state = UpgradeCheckState(state);
        QCOMPARE(int(r->state), state);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(MatchesOncePerMac());
        qRegisterMetaType<DeviceInfo*>();
    }
    void init()
    {
        SetTimingForTesting(ScaledTiming(kSecondMs));
        TestClock::Run(kNoonMs, 1000 / kSecondMs);
        QDir(GetSettingDir().absolutePath() + QStringLiteral("/upgrade records")).removeRecursively();
        // No pass of the scripted cases reaches a network: their runs end only when told.
        sdk_ = std::make_unique<scripted::Sdk>();
        sdk_->Install();
    }
    void cleanup()
    {
        sdk_.reset();
        TestClock::System();
    }

    // One entry per device (its MAC without regard to case, and its serial number), the
    // later reply with a version winning whichever search sent it; a reply without a MAC is
    // nobody's. Devices with one MAC and two serial numbers are two entries; one entry that
    // heard two device ids says so.
    void store_data()
    {
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QStringList>("versions"); // "key|version" in key order
        QTest::addColumn<QStringList>("onvif");    // keys whose entry came from the ONVIF search
        QTest::addColumn<QStringList>("mixed");    // keys that heard more than one device id
        const QString mac = QStringLiteral("AA:BB:CC:00:00:10");
        // The device's replies carry its serial number (the multi-device ones a device id too).
        const QString sn = QStringLiteral("|SN-A");
        const QString key = mac.toLower() + QStringLiteral("/sn-a");
        const QString bare = mac.toLower() + QLatin1Char('/');
        const QStringList none;
        QTest::newRow("multi, then ONVIF") << QStringList{"1|" + mac + "|V2" + sn, "0|" + mac + "|V3" + sn}
                                           << QStringList{key + "|V3"} << QStringList{key} << none;
        QTest::newRow("ONVIF, then multi") << QStringList{"0|" + mac + "|V3" + sn, "1|" + mac + "|V2" + sn}
                                           << QStringList{key + "|V2"} << QStringList{} << none;
        QTest::newRow("three replies, the last wins")
            << QStringList{"1|" + mac + "|V2" + sn, "1|" + mac + "|V3" + sn, "1|" + mac + "|V4" + sn} << QStringList{key + "|V4"}
            << QStringList{} << none;
        QTest::newRow("other case, one key") << QStringList{"1|" + mac.toLower() + "|V2" + sn, "1|" + mac + "|V3" + sn}
                                             << QStringList{key + "|V3"} << QStringList{} << none;
        QTest::newRow("ONVIF without a version after multi")
            << QStringList{"1|" + mac + "|V2" + sn, "0|" + mac + "|" + sn} << QStringList{key + "|V2"} << QStringList{} << none;
        QTest::newRow("without a version, then with") << QStringList{"0|" + mac + "|" + sn, "1|" + mac + "|V2" + sn}
                                                      << QStringList{key + "|V2"} << QStringList{} << none;
        QTest::newRow("a space before, two keys")
            << QStringList{"0| " + mac + "|V2" + sn, "1|" + mac + "|V3" + sn} << QStringList{" " + key + "|V2", key + "|V3"}
            << QStringList{" " + key} << none;
        QTest::newRow("two devices") << QStringList{"1|" + mac + "|V2" + sn, "0|AA:BB:CC:00:00:11|V3"}
                                     << QStringList{key + "|V2", "aa:bb:cc:00:00:11/|V3"}
                                     << QStringList{"aa:bb:cc:00:00:11/"} << none;
        QTest::newRow("no MAC") << QStringList{"1||V2", "0||V3"} << QStringList{} << QStringList{} << none;
        QTest::newRow("MAC twins: two serial numbers, two entries")
            << QStringList{"1|" + mac + "|V2|SN-A", "0|" + mac + "|V3|sn-b", "1|" + mac + "|V4|SN-B"}
            << QStringList{bare + "sn-a|V2", bare + "sn-b|V4"} << none << none;
        QTest::newRow("one serial number, two device ids")
            << QStringList{"1|" + mac + "|V2|SN-A|ID-1", "0|" + mac + "|V3|SN-A", "1|" + mac + "|V4|SN-A|ID-2"}
            << QStringList{key + "|V4"} << none << QStringList{key};
        // Without a serial number, the device id keeps a device's replies apart from a twin's
        // and from those that carry none.
        QTest::newRow("no serial number: by device id")
            << QStringList{"1|" + mac + "|V2||ID-1", "0|" + mac + "|V3|", "1|" + mac + "|V4||ID-2", "1|" + mac + "|V5||"}
            << QStringList{bare + "|V5", bare + "/id-1|V2", bare + "/id-2|V4"} << none << none;
    }
    void store()
    {
        QFETCH(QStringList, replies);
        QFETCH(QStringList, versions);
        QFETCH(QStringList, onvif);
        QFETCH(QStringList, mixed);
        QMap<QString, SearchDevRsp> last;
        const SearchFindings found = Store(replies, &last);
        QStringList got, onvifKeys, mixedKeys;
        for (auto it = found.byDevice.cbegin(); it != found.byDevice.cend(); ++it) {
            got << it.key() + QLatin1Char('|') + QString::fromLatin1(it->record.software);
            // The whole record of the last reply is kept.
            QVERIFY(SameBytes(&it->record, &last[it.key()], 0, sizeof(SearchDevRsp)));
            if (it->onvif)
                onvifKeys << it.key();
            if (it->mixedIds)
                mixedKeys << it.key();
        }
        QCOMPARE(got, versions);
        QCOMPARE(onvifKeys, onvif);
        QCOMPARE(mixedKeys, mixed);
        QVERIFY(found.replies.isEmpty());
    }

    // A new pass starts empty, and what a pass handed over stays as it was.
    void clearAndIndependentCopies()
    {
        KeyedResultStore store;
        AddFromItself(store, MakeRecord(QStringLiteral("AA:BB:CC:00:00:10"), QStringLiteral("V2")), 0);
        const SearchFindings first = store.Results();
        store.Clear();
        QVERIFY(store.Results().byDevice.isEmpty());
        AddFromItself(store, MakeRecord(QStringLiteral("AA:BB:CC:00:00:10"), QStringLiteral("V3")), 1);
        QCOMPARE(first.byDevice.size(), 1);
        QCOMPARE(QString::fromLatin1(first.byDevice.first().record.software), QStringLiteral("V2"));
        QCOMPARE(first.byDevice.first().versions, QStringList{"V2"});
        QVERIFY(first.byDevice.first().onvif);
        QCOMPARE(QString::fromLatin1(store.Results().byDevice.first().record.software), QStringLiteral("V3"));
    }

    // A pass through the searches' callbacks: a reply that is not a JSON object and the
    // searches' end marks (null text, null record) add nothing.
    void passKeepsOnlyRecords()
    {
        SearchWorker worker(std::make_unique<KeyedResultStore>());
        QObject context;
        SearchFindings got;
        int passes = 0;
        worker.SetResultSink(&context, [&](const SearchFindings& f) {
            got = f;
            ++passes;
        });
        std::atomic<bool> delivered{false};
        std::thread sdkThread([&] {
            // The ONVIF run starts last in a pass.
            while (sdk_->Of(scripted::Kind::Onvif).empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (const auto& run : sdk_->Of(scripted::Kind::Multi)) {
                run->Text("not json");
                run->Text("[1, 2]");
                run->Text(scripted::MultiReply("127.124.200.1", "AA:BB:CC:00:00:10").c_str());
                run->End();
            }
            for (const auto& run : sdk_->Of(scripted::Kind::Onvif)) {
                const SearchDevRsp r = scripted::SdkRecord("127.124.200.2", "AA:BB:CC:00:00:11");
                run->Record(&r);
                run->End();
            }
            delivered = true;
        });
        worker.RunSearch();
        sdkThread.join();
        QVERIFY(delivered);
        QTRY_COMPARE(passes, 1);
        QCOMPARE(QStringList(got.byDevice.keys()), (QStringList{"aa:bb:cc:00:00:10/", "aa:bb:cc:00:00:11/"}));
        QVERIFY(!got.byDevice.first().onvif);
        QVERIFY(got.byDevice.last().onvif);
        QCOMPARE(QString::fromLatin1(got.byDevice.first().record.ip), QStringLiteral("127.124.200.1"));
    }

    // Replies from several threads at once while the pass empties and copies the store:
    // every copy is whole (each entry under its own MAC) and nothing is lost after the last
    // clear.
    void concurrentReplies()
    {
        KeyedResultStore store;
        constexpr int kThreads = 4;
        constexpr int kMacs = 50;
        constexpr int kRounds = 400;
        const auto macOf = [](int i) { return QStringLiteral("AA:BB:CC:00:01:%1").arg(i, 2, 10, QLatin1Char('0')); };
        std::atomic<int> running{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kRounds; ++i)
                    AddFromItself(store, MakeRecord(macOf(i % kMacs), QStringLiteral("V%1.%2").arg(t).arg(i)), (i + t) % 2);
                --running;
            });
        }
        bool whole = true;
        int copies = 0;
        while (running.load() > 0 || copies < 10) {
            const SearchFindings f = store.Results();
            for (auto it = f.byDevice.cbegin(); it != f.byDevice.cend(); ++it)
                whole = whole && FoundDeviceKey(it->record) == it.key() && !it->versions.isEmpty();
            whole = whole && f.byDevice.size() <= kMacs;
            if (++copies % 3 == 0)
                store.Clear();
        }
        for (auto& t : threads)
            t.join();
        QVERIFY(whole);
        store.Clear();
        for (int i = 0; i < kMacs; ++i)
            AddFromItself(store, MakeRecord(macOf(i), QStringLiteral("V9")), 1);
        QCOMPARE(store.Results().byDevice.size(), kMacs);
    }

    // What a pass's findings do to record 0 (record 1 stays Holding and keeps the run
    // going): the state it reaches, what its device row shows, its row refreshes, and what
    // of the found record the device takes.
    void matching_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<int>>("shown"); // the upgrade row's statuses, one refresh each
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("taken"); // 0 nothing, 1 the whole record, 2 its version and address
        const QString mac = QStringLiteral("AA:BB:CC:00:00:10");
        // Each answers with the serial number the device is listed with.
        const QString sn = "|SN-" + mac;
        const QString none;
        const QString same = GetUpgradeFailReasons(ReasonSameVersion);
        QTest::newRow("searching, new version") << int(CheckSearching) << QStringList{"1|" + mac + "|V2.0.0.1" + sn}
                                                << int(CheckSucceeded) << QList<int>{Status::UpgradeSucceeded} << 1 << none << 1;
        QTest::newRow("searching, new version from ONVIF")
            << int(CheckSearching) << QStringList{"0|" + mac + "|V2.0.0.1" + sn} << int(CheckSucceeded) << QList<int>{Status::UpgradeSucceeded}
            << 1 << none << 2;
        QTest::newRow("searching, same version") << int(CheckSearching) << QStringList{"1|" + mac + "|V1.0.0.1" + sn}
                                                 << int(CheckFailed) << QList<int>{Status::OldVersionRunning} << 1 << same << 0;
        QTest::newRow("searching, new then same: the last answer only")
            << int(CheckSearching) << QStringList{"1|" + mac + "|V2.0.0.1" + sn, "0|" + mac + "|V1.0.0.1" + sn}
            << int(CheckFailed) << QList<int>{Status::OldVersionRunning} << 1 << same << 0;
        QTest::newRow("searching, same then new: the old version fails")
            << int(CheckSearching) << QStringList{"0|" + mac + "|V1.0.0.1" + sn, "1|" + mac + "|V2.0.0.1" + sn}
            << int(CheckFailed) << QList<int>{Status::OldVersionRunning} << 1 << same << 0;
        QTest::newRow("searching, MAC in other case") << int(CheckSearching)
                                                      << QStringList{"1|aa:bb:cc:00:00:10|V2.0.0.1" + sn}
                                                      << int(CheckSucceeded) << QList<int>{Status::UpgradeSucceeded} << 1 << none << 1;
        QTest::newRow("searching, new, then ONVIF without a version")
            << int(CheckSearching) << QStringList{"1|" + mac + "|V2.0.0.1" + sn, "0|" + mac + "|" + sn} << int(CheckSucceeded)
            << QList<int>{Status::UpgradeSucceeded} << 1 << none << 1;
        QTest::newRow("searching, only without a version") << int(CheckSearching) << QStringList{"1|" + mac + "|" + sn}
                                                           << int(CheckSearching) << QList<int>{} << 0 << none << 0;
        QTest::newRow("searching, nothing answers") << int(CheckSearching) << QStringList{} << int(CheckSearching)
                                                    << QList<int>{} << 0 << none << 0;
        QTest::newRow("holding, answers") << int(CheckHolding) << QStringList{"1|" + mac + "|V2.0.0.1" + sn}
                                          << int(CheckHolding) << QList<int>{} << 0 << none << 0;
        QTest::newRow("rebooting, answers") << int(CheckRebooting) << QStringList{"1|" + mac + "|V2.0.0.1" + sn}
                                            << int(CheckRebooting) << QList<int>{} << 0 << none << 0;
    }
    void matching()
    {
        QFETCH(int, from);
        QFETCH(QStringList, replies);
        QFETCH(int, to);
        QFETCH(QList<int>, shown);
        QFETCH(int, refreshes);
        QFETCH(QString, reason);
        QFETCH(int, taken);

        Run run(2);
        DeviceInfo* d = run.devices[0].get();
        GiveOwnIdentity(d);
        const SearchDevRsp before = d->searchInfo;
        Reach(run, 0, from);
        const auto r = run.Record(0);
        QMap<QString, SearchDevRsp> last;
        run.verifier->OnSearched(Store(replies, &last));
        QCoreApplication::sendPostedEvents();

        QCOMPARE(int(r->state), to);
        QCOMPARE(run.Watch(0).shown, shown);
        QCOMPARE(run.Watch(0).events, 0);
        QCOMPARE(run.page.refreshed.count(d), refreshes);
        QCOMPARE(r->reason, reason);
        QCOMPARE(run.page.done, 0);
        // Record 1 is still waited for: the next pass comes.
        QVERIFY(run.verifier->IsSearching());
        QVERIFY(run.Watch(1).shown.isEmpty());
        const SearchDevRsp found = last.value(r->mac.toLower() + QLatin1Char('/') + r->sn.toLower());
        const SearchDevRsp& now = d->searchInfo;
        switch (taken) {
        case 0: QVERIFY(SameBytes(&now, &before, 0, sizeof now)); break;
        case 1: QVERIFY(SameBytes(&now, &found, 0, sizeof now)); break;
        case 2: {
            // An ONVIF answer says only what ONVIF says of a device: the device takes its
            // version and address and keeps the rest of its own record, its media port (its
            // native sessions need it; the answer's is 0), device id and key among them.
            SearchDevRsp expected = before;
            std::memcpy(expected.software, found.software, sizeof expected.software);
            std::memcpy(expected.ip, found.ip, sizeof expected.ip);
            QVERIFY(SameBytes(&now, &expected, 0, sizeof now));
            QCOMPARE(int(now.mediaPort), 9000);
            QCOMPARE(d->GetDevId(), QStringLiteral("ID-OWN"));
            QCOMPARE(d->GetDevEnc(), QStringLiteral("ENC-OWN"));
            break;
        }
        }
        if (to == CheckSucceeded) {
            QCOMPARE(r->result, QStringLiteral("Succeed"));
            QCOMPARE(r->newVersion, QStringLiteral("V2.0.0.1"));
            QCOMPARE(d->GetSoftwareVersion(), QStringLiteral("V2.0.0.1"));
            if (taken == 1)
                QCOMPARE(d->GetP2pId(), QStringLiteral("P2P-FOUND"));
        }
        if (!replies.isEmpty() && to == CheckFailed)
            QCOMPARE(r->newVersion, QStringLiteral("V1.0.0.1"));
    }

    // The record whose success finishes the run ends it inside the matching: the records
    // are saved and dropped at once, the rest of the pass's walk passes over them, and no
    // further pass starts.
    void lastSuccessEndsTheRun_data()
    {
        QTest::addColumn<QList<int>>("states"); // of the three records before the pass
        QTest::newRow("the last searched is first in the list")
            << QList<int>{int(CheckSearching), int(CheckFailed), int(CheckFailed)};
        QTest::newRow("the last searched is in the middle")
            << QList<int>{int(CheckSearching), int(CheckSearching), int(CheckFailed)};
        QTest::newRow("all searched") << QList<int>{int(CheckSearching), int(CheckSearching), int(CheckSearching)};
    }
    void lastSuccessEndsTheRun()
    {
        QFETCH(QList<int>, states);
        Run run(3);
        QStringList replies;
        for (int i = 0; i < 3; ++i) {
            Reach(run, i, states[i]);
            replies << "1|" + run.Record(i)->mac + "|V2.0.0.1|" + run.Record(i)->sn;
        }
        run.verifier->OnSearched(Store(replies));
        // The run ends once its records are saved.
        QTRY_COMPARE(run.page.done, 1);
        QVERIFY(run.verifier->Records().isEmpty());
        QVERIFY(!run.verifier->IsSearching());
        for (int i = 0; i < 3; ++i) {
            const auto r = run.Record(i);
            QVERIFY(r->IsDropped());
            QCOMPARE(int(r->state), states[i] == CheckSearching ? int(CheckSucceeded) : int(CheckFailed));
            QCOMPARE(run.Watch(i).shown, states[i] == CheckSearching ? QList<int>{Status::UpgradeSucceeded} : QList<int>{});
        }
        const SheetRead book = ReadWorkbook(run.verifier->LastRecordsPath());
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.rows.value(QString::fromLatin1(kUpgradeRecordsSheet)).size(), 4);
        QFile::remove(run.verifier->LastRecordsPath());
    }

    // Simulated devices upgraded (their version changed on the simulator) and rebooted are
    // found again by MAC through the real searches: the records succeed or fail by version
    // and the upgrade page's table shows the version each device runs now.
    void simulatedDevicesFoundByMac()
    {
        sdk_.reset(); // the real searches, against the simulator
        constexpr int kSimSecondMs = 50;
        SetTimingForTesting(ScaledTiming(kSimSecondMs));
        TestClock::Run(kNoonMs, 1000 / kSimSecondMs);
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        testenv::SimFarm farm(Net("0.1"));
        devsim::Simulator& sim = farm.SearchHere().sim();
        InitDeviceLibraries();
        ZQAppSetting::GetInstance()->companyId = 1;
        devsim::DeviceSetup templ;
        templ.software = "V1.0.0.1";
        const std::vector<std::string> ips = sim.addDevices(3, Net("1.1"), templ);
        QCOMPARE(int(ips.size()), 3);
        QList<DeviceInfo*> devices;
        for (const std::string& ip : ips) {
            const devsim::DeviceSetup s = sim.device(ip);
            // As the search listed it: its serial number and device id tell it from a device
            // with the same MAC.
            devices << testenv::FromSim(s);
        }
        DeviceInfoMng::GetInstance()->ReplaceLanDevices(devices);
        std::unique_ptr<ToolBarFrame> toolBar;
        std::unique_ptr<UpgradeFrame> page;
        pagefixture::BuildPage(PageUpgrade, toolBar, page);
        QCOMPARE(page->Model()->rowCount(), 3);
        const std::vector<int>& columns = page->Model()->ColumnTextIds();
        const auto versionColumn = int(std::find(columns.begin(), columns.end(), int(ColumnId::SoftwareVersion)) - columns.begin());
        QVERIFY(versionColumn < int(columns.size()));
        const auto rowText = [&](DeviceInfo* d) {
            CheckBoxTableModel* m = page->Model();
            return m->data(m->index(m->RowOf(d), versionColumn)).toString();
        };

        const std::shared_ptr<UpgradeResultChecker> verifier = page->Run().Verifier();
        SearchWorker::RecordList records;
        for (DeviceInfo* d : devices) {
            auto record = std::make_shared<SearchWorker::Record>(d);
            record->queuedSecs = ClockNowSecs();
            record->verifier = verifier;
            // What the device itself reported as its upload started.
            record->VersionAtStart(QStringLiteral("V1.0.0.1"));
            d->upgradeUpload.record = record;
            records << record;
        }
        verifier->Clear();
        verifier->SetRecords(records);
        // Two took the new firmware, the third came back with its old one.
        sim.update(ips[0], [](devsim::DeviceSetup& s) { s.software = "V2.3.0.9"; });
        sim.update(ips[1], [](devsim::DeviceSetup& s) { s.software = "V2.3.0.9"; });
        for (const auto& r : records)
            verifier->StartChecking(r);
        QTRY_VERIFY_WITH_TIMEOUT(verifier->Records().isEmpty(), 60000);

        QCOMPARE(records[0]->result, QStringLiteral("Succeed"));
        QCOMPARE(records[1]->result, QStringLiteral("Succeed"));
        QCOMPARE(records[2]->result, QStringLiteral("Failed"));
        QCOMPARE(records[2]->reason, GetUpgradeFailReasons(ReasonSameVersion));
        page->Model()->FlushRefreshes();
        for (int i = 0; i < 3; ++i) {
            const QString version = i < 2 ? QStringLiteral("V2.3.0.9") : QStringLiteral("V1.0.0.1");
            QCOMPARE(records[i]->newVersion, version);
            QCOMPARE(devices[i]->GetSoftwareVersion(), version);
            QCOMPARE(rowText(devices[i]), version);
            QCOMPARE(devices[i]->GetMac(), QString::fromStdString(sim.device(ips[std::size_t(i)]).mac));
        }
        QFile::remove(verifier->LastRecordsPath());

        for (DeviceInfo* d : devices) {
            d->upgradeUpload = UpgradeUpload();
        }
        records.clear();
        page.reset();
        toolBar.reset();
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReleaseDeviceLibraries();
    }

    // A device listed with a device id and no serial number, back with new firmware, beside a
    // MAC twin that answers with neither (and the device's old version) from its own
    // address: through the real searches, the twin's answers decide nothing for the device,
    // whose record and row take its own version and address.
    void twinWithoutDeviceIdDecidesNothing()
    {
        sdk_.reset(); // the real searches, against the simulator
        constexpr int kSimSecondMs = 50;
        SetTimingForTesting(ScaledTiming(kSimSecondMs));
        TestClock::Run(kNoonMs, 1000 / kSimSecondMs);
        testenv::SimFarm farm(Net("0.1"));
        devsim::Simulator& sim = farm.SearchHere().sim();
        InitDeviceLibraries();
        ZQAppSetting::GetInstance()->companyId = 1;
        ZQAppSetting::GetInstance()->SetExitFlag(false); // a page of an earlier case closed
        devsim::DeviceSetup own;
        own.ip = Net("2.1");
        own.blankSerial = true;
        devsim::FillIdentity(own); // a device id, no serial number
        const std::string ip = farm.Add(own);
        QVERIFY(!ip.empty());
        devsim::DeviceSetup bare;
        bare.ip = Net("2.2");
        bare.mac = sim.device(ip).mac;
        bare.blankSerial = true; // no serial number, no device id
        const std::string twin = farm.Add(bare);
        QVERIFY(!twin.empty());
        QVERIFY(sim.device(ip).serial.empty() && !sim.device(ip).devId.empty());
        QVERIFY(sim.device(twin).serial.empty() && sim.device(twin).devId.empty());

        auto run = std::make_unique<Run>(1);
        DeviceInfo* d = run->devices[0].get();
        testenv::ListFromSim(d, sim.device(ip));
        const auto r = run->Record(0);
        r->mac = d->GetMac();
        r->sn = d->GetSerialNumber();
        r->devId = d->GetDevId();
        r->ip = d->GetIp();
        r->oldVersion = d->GetSoftwareVersion();
        r->versionBefore = r->oldVersion;
        QVERIFY(r->sn.isEmpty() && !r->devId.isEmpty());
        sim.update(ip, [](devsim::DeviceSetup& s) { s.software = "V2.3.0.9"; });
        run->verifier->StartChecking(r);
        QTRY_VERIFY_WITH_TIMEOUT(r->IsFinished(), 60000);

        QVERIFY2(r->result == QLatin1String("Succeed"), qPrintable(r->reason + QLatin1Char(' ') + r->ip));
        QCOMPARE(r->newVersion, QStringLiteral("V2.3.0.9"));
        QCOMPARE(r->ip, QString::fromStdString(ip));
        QCOMPARE(d->GetIp(), QString::fromStdString(ip));
        QCOMPARE(d->GetSoftwareVersion(), QStringLiteral("V2.3.0.9"));
        QCOMPARE(d->GetDevId(), QString::fromStdString(own.devId));
        QTRY_COMPARE(run->page.done, 1);
        QFile::remove(run->verifier->LastRecordsPath());
        run.reset();
        ReleaseDeviceLibraries();
    }
};

QTEST_MAIN(TestKeyedResults)
#include "tst_keyedresults.moc"
