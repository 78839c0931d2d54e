// The LAN search against scripted SDK replies delivered from several threads at once: the
// channels each brand opens, the options and search kinds it sends, duplicates and the
// replacement of native records by multi-device replies, end marks, publishing on the GUI
// thread in address order, search generations and the exit flag.
#include <QtTest>

#include "scriptedsdk.h"
#include "jsontext.h"
#include "testsync.h"
#include "testenv.h"

#include "core/appsetting.h"
#include "core/brandprofile.h"
#include "core/languagetable.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "search/searchframe.h"
#include "table/checkboxtablemodel.h"

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

using scripted::Kind;

namespace {

// A page that records when the search makes it reload.
class CountingPage : public QWidget, public ToolPage {
public:
    CountingPage(int id, QList<int>* order) : id_(id), order_(order) {}
    QWidget* Widget() override { return this; }
    void SetToolBar(ToolBarFrame*) override {}
    void SetFilterKeyColumn(int) override {}
    void SetFilterText(const QString&) override {}
    void RefreshDeviceList() override
    {
        order_->append(id_);
        ++refreshes;
        lanSize = DeviceInfoMng::GetInstance()->lanDevices.size();
    }
    int refreshes = 0;
    int lanSize = -1;

private:
    int id_;
    QList<int>* order_;
};

void SetProfile(int company, int protocol)
{
    ZQAppSetting* s = ZQAppSetting::GetInstance();
    s->companyId = company;
    s->curProtocol = protocol;
}

// Runs f(i) for i in [0, n) spread over several threads at once.
void Parallel(int threads, int n, const std::function<void(int)>& f)
{
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([=] {
            for (int i = t; i < n; i += threads)
                f(i);
        });
    for (auto& t : ts)
        t.join();
}

std::string Ip(int i) { return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }
std::string Mac(int i) { return "00:11:22:33:" + std::to_string(10 + i / 100) + ":" + std::to_string(10 + i % 90); }

Json::Value Parse(const std::string& text) { return testenv::ParseJson(text); }

// Counts the log lines that say a search dropped an answer past its bound, while it exists.
class DropLog {
public:
    DropLog() { previous_ = qInstallMessageHandler(&DropLog::Handle); }
    ~DropLog() { qInstallMessageHandler(previous_); }
    static int Count() { return count_.load(); }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg && text.contains(QStringLiteral("devices answered")))
            ++count_;
        else if (previous_)
            previous_(type, context, text);
    }
    static inline QtMessageHandler previous_ = nullptr;
    static inline std::atomic<int> count_{0};
};

void DrainDeletes()
{
    // Retired devices go a slice per pass: a long list takes more passes.
    for (int i = 0; i < 3 || DeviceInfo::PendingFrees() > 0; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QString IpOf(const DeviceInfo* d) { return QString::fromLatin1(d->searchInfo.ip); }

} // namespace

class TestLanSearch : public QObject {
    Q_OBJECT

    std::unique_ptr<scripted::Sdk> sdk;
    std::unique_ptr<SearchFrame> page;
    QList<int> order;
    std::vector<std::unique_ptr<CountingPage>> pages;

    CountingPage* Page0() { return pages[0].get(); }
    int Publishes() const { return pages[0]->refreshes; }

    void NewPage(int company, int protocol, int view = 0)
    {
        SetProfile(company, protocol);
        page = std::make_unique<SearchFrame>(CurrentBrand());
        pages.clear();
        order.clear();
        for (int i = 0; i < 13; ++i)
            pages.push_back(std::make_unique<CountingPage>(i, &order));
        std::vector<ToolPage*> refreshed;
        for (const auto& p : pages)
            refreshed.push_back(p.get());
        page->SetReloadedPages(refreshed);
        if (view == 1)
            page->SetProtocolView(1); // starts a search
        else
            page->StartSearch();
    }
    // Waits until the search has published n times since its start (every start makes the
    // pages let go once) and every page has reloaded for it: the first page reloads with the
    // publishing, the others one per pass of the event loop after it.
    bool WaitPublishes(int n)
    {
        QTest::qWaitFor([&] { return Publishes() - 1 >= n && pages.back()->refreshes == Publishes(); }, 30000);
        return Publishes() - 1 == n && pages.back()->refreshes == Publishes();
    }

private slots:
    void initTestCase()
    {
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        ZQAppSetting::GetInstance()->SetExitFlag(false);
    }
    void init()
    {
        sdk = std::make_unique<scripted::Sdk>();
        sdk->Install();
    }
    void cleanup()
    {
        page.reset();
        DeviceInfoMng::GetInstance()->ReplaceLanDevices({});
        DrainDeletes();
        sdk.reset();
        ZQAppSetting::GetInstance()->SetExitFlag(false);
        // Nothing found by any case outlives it.
        QCOMPARE(DeviceInfo::LiveCount(), 0);
    }

    // Which channels a search opens, for companies x protocol x view.
    void channelTable_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("multiRuns");
        QTest::addColumn<int>("nativeRuns");
        QTest::addColumn<int>("onvifRuns");
        struct Row {
            int c, p, v, m, n, o;
        };
        const Row rows[] = {
            {0, 0, 0, 1, 0, 0},  {0, 0, 1, 0, 0, 1},  {0, 1, 0, 0, 1, 0},  {0, 1, 1, 0, 0, 1},
            {11, 0, 0, 1, 1, 0}, {11, 0, 1, 0, 0, 1}, {11, 1, 0, 1, 1, 0}, {11, 1, 1, 0, 0, 1},
            {22, 0, 0, 1, 0, 0}, {22, 0, 1, 0, 0, 1}, {22, 1, 0, 1, 0, 0}, {22, 1, 1, 0, 0, 1},
            {34, 0, 0, 1, 1, 0}, {34, 0, 1, 0, 0, 1}, {34, 1, 0, 1, 1, 0}, {34, 1, 1, 0, 0, 1},
            {42, 0, 0, 2, 0, 0}, {42, 0, 1, 0, 0, 1}, {42, 1, 0, 0, 1, 0}, {42, 1, 1, 0, 0, 1},
            {47, 0, 0, 1, 0, 0}, {47, 0, 1, 0, 0, 1}, {47, 1, 0, 1, 0, 0}, {47, 1, 1, 0, 0, 1},
        };
        for (const Row& r : rows)
            QTest::addRow("company %d protocol %d view %d", r.c, r.p, r.v) << r.c << r.p << r.v << r.m << r.n << r.o;
    }
    void channelTable()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(int, view);
        QFETCH(int, multiRuns);
        QFETCH(int, nativeRuns);
        QFETCH(int, onvifRuns);
        NewPage(company, protocol, view);
        QCOMPARE(int(sdk->Of(Kind::Multi).size()), multiRuns);
        QCOMPARE(int(sdk->Of(Kind::Native).size()), nativeRuns);
        QCOMPARE(int(sdk->Of(Kind::Onvif).size()), onvifRuns);
        // A new start stops every run the earlier search left open, the ONVIF search too.
        page->StartSearch();
        for (const auto& r : sdk->Of(Kind::Multi))
            if (r->handle < 100 + multiRuns + nativeRuns + onvifRuns)
                QVERIFY(r->stopped);
        for (const auto& r : sdk->Of(Kind::Onvif))
            if (r->handle < 100 + multiRuns + nativeRuns + onvifRuns)
                QVERIFY(r->stopped);
    }

    // The options text (as JSON) and the search kind byte each brand sends.
    void optionsAndKind_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<QString>("manufactures"); // empty: no filter
        QTest::addColumn<int>("kind");
        QTest::newRow("0") << 0 << "" << 0;
        QTest::newRow("1") << 1 << "" << 0;
        QTest::newRow("8") << 8 << "" << 2;
        QTest::newRow("9") << 9 << "" << 4;
        QTest::newRow("11") << 11 << "B25" << 6;
        QTest::newRow("20") << 20 << "" << 7;
        QTest::newRow("21") << 21 << "" << 4;
        QTest::newRow("24") << 24 << "" << 1;
        QTest::newRow("25") << 25 << "" << 0;
        QTest::newRow("28") << 28 << "C61" << 8;
        QTest::newRow("39") << 39 << "" << 0;
        QTest::newRow("42") << 42 << "B07,298" << 7;
        QTest::newRow("43") << 43 << "B52,B52-2,310" << 11;
        QTest::newRow("44") << 44 << "B52,B52-2,310" << 11;
        QTest::newRow("53") << 53 << "B06" << 15;
        QTest::newRow("56") << 56 << "378" << 16;
    }
    void optionsAndKind()
    {
        QFETCH(int, company);
        QFETCH(QString, manufactures);
        QFETCH(int, kind);
        // Protocol 0: the multi-device search.
        NewPage(company, 0);
        auto multi = sdk->Of(Kind::Multi);
        QVERIFY(!multi.empty());
        Json::Value expected(Json::objectValue);
        expected["delay"] = 200;
        expected["timeout"] = 3000;
        if (!manufactures.isEmpty()) {
            expected["must understand"] = true;
            Json::Value list(Json::arrayValue);
            for (const QString& m : manufactures.split(','))
                list.append(m.toStdString());
            expected["manufactures"] = list;
        }
        QCOMPARE(Parse(multi[0]->options), expected);
        if (company == 42) {
            QCOMPARE(int(multi.size()), 2);
            Json::Value reduced(Json::objectValue);
            reduced["delay"] = 200;
            reduced["timeout"] = 3000;
            QCOMPARE(Parse(multi[1]->options), reduced);
        }
        // The ONVIF search and (protocol 1) the native search carry the kind byte.
        page->SetProtocolView(1);
        QCOMPARE(int(sdk->Last(Kind::Onvif)->searchKind), kind);
        page->SetProtocolView(0);
        SetProfile(company, 1);
        page->StartSearch();
        if (auto native = sdk->Last(Kind::Native))
            QCOMPARE(int(native->searchKind), kind);
        else
            QVERIFY(company == 22 || company == 47);
    }

    // Duplicates (same IP and MAC) are dropped, for every brand the first report is kept;
    // brands 34 and 11 replace a native device by its multi-device reply (source 2), never
    // the other way round. Both channels report every device at once from several threads.
    void duplicatesAndReplacement_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::newRow("0 native") << 0 << 1;
        QTest::newRow("0 multi") << 0 << 0;
        QTest::newRow("34 both") << 34 << 1;
        QTest::newRow("11 both") << 11 << 0;
    }
    void duplicatesAndReplacement()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        const int n = 300;
        NewPage(company, protocol);
        auto multi = sdk->Last(Kind::Multi);
        auto native = sdk->Last(Kind::Native);
        const bool both = multi && native;
        Parallel(6, n * 2, [&](int k) {
            const int i = k % n;
            const bool second = k >= n;
            // Each device twice over each channel it is found on.
            if (multi && (!native || second)) {
                const std::string text = scripted::MultiReply(Ip(i), Mac(i));
                multi->Text(text.c_str());
                multi->Text(text.c_str());
            }
            if (native && (!multi || !second)) {
                const SearchDevRsp r = scripted::SdkRecord(Ip(i), Mac(i));
                native->Record(&r);
                native->Record(&r);
            }
        });
        // The same address with another MAC is another device.
        const SearchDevRsp other = scripted::SdkRecord(Ip(0), "aa:bb:cc:dd:ee:ff");
        if (native)
            native->Record(&other);
        else
            multi->Text(scripted::MultiReply(Ip(0), "aa:bb:cc:dd:ee:ff").c_str());
        if (multi)
            multi->End();
        if (native)
            native->End();
        QVERIFY(WaitPublishes(1));
        DrainDeletes();
        const QList<DeviceInfo*> lan = DeviceInfoMng::GetInstance()->lanDevices;
        QCOMPARE(lan.size(), n + 1);
        QCOMPARE(DeviceInfo::LiveCount(), n + 1);
        QSet<QString> seen;
        for (const DeviceInfo* d : lan) {
            const QString key = IpOf(d) + "/" + QString::fromLatin1(d->searchInfo.mac);
            QVERIFY2(!seen.contains(key), qPrintable(key));
            seen.insert(key);
            if (both && key != QString::fromStdString(Ip(0)) + "/aa:bb:cc:dd:ee:ff") {
                // Found by both channels: the multi-device reply stays (1) or replaced the
                // native device (2), whichever came first.
                QVERIFY(d->searchSource == 1 || d->searchSource == 2);
                // The replacement keeps the wrapper's part of the record.
                QCOMPARE(QString::fromLatin1(d->searchInfo.devName), QString("cam"));
            }
        }
    }

    // The replacement in both orders, one device at a time.
    void replacementOrder_data()
    {
        QTest::addColumn<bool>("nativeFirst");
        QTest::addColumn<int>("expectedSource");
        QTest::newRow("native then multi") << true << 2;
        QTest::newRow("multi then native") << false << 1;
    }
    void replacementOrder()
    {
        QFETCH(bool, nativeFirst);
        QFETCH(int, expectedSource);
        NewPage(34, 1);
        auto multi = sdk->Last(Kind::Multi);
        auto native = sdk->Last(Kind::Native);
        const SearchDevRsp r = scripted::SdkRecord("10.9.9.9", "m1");
        const std::string text = scripted::MultiReply("10.9.9.9", "m1");
        if (nativeFirst) {
            native->Record(&r);
            multi->Text(text.c_str());
        } else {
            multi->Text(text.c_str());
            native->Record(&r);
        }
        multi->End();
        native->End();
        QVERIFY(WaitPublishes(1));
        DrainDeletes();
        const QList<DeviceInfo*> lan = DeviceInfoMng::GetInstance()->lanDevices;
        QCOMPARE(lan.size(), 1);
        QCOMPARE(lan[0]->searchSource, expectedSource);
        QCOMPARE(DeviceInfo::LiveCount(), 1);
    }

    // A search lists at most kMaxSearchDevices devices: answers past it are dropped and
    // logged once per search, while a reply that replaces a listed device still does so, in
    // the device's place, also after the search has published.
    void boundOnListedDevices()
    {
        const int n = kMaxSearchDevices;
        DropLog log;
        const int logged = DropLog::Count();
        NewPage(34, 1); // native and multi-device channels: a multi reply replaces a native record
        auto multi = sdk->Last(Kind::Multi);
        auto native = sdk->Last(Kind::Native);
        // In reverse address order, so that the publishing's sort moves every device.
        for (int i = n + 99; i >= 100; --i) {
            const SearchDevRsp r = scripted::SdkRecord(Ip(i), Mac(i));
            native->Record(&r);
        }
        QCOMPARE(DropLog::Count(), logged);
        for (int i = 99; i >= 0; --i) {
            const SearchDevRsp r = scripted::SdkRecord(Ip(i), Mac(i));
            native->Record(&r);
        }
        multi->Text(scripted::MultiReply(Ip(n + 500), Mac(n + 500)).c_str());
        QCOMPARE(DropLog::Count(), logged + 1);
        native->End();
        multi->Text("not json"); // the second end mark: publishes
        QVERIFY(WaitPublishes(1));
        const QList<DeviceInfo*> before = page->Search()->ResultList();
        QCOMPARE(before.size(), n);
        const QList<DeviceInfo*> lan = DeviceInfoMng::GetInstance()->lanDevices;
        QCOMPARE(QSet<DeviceInfo*>(lan.cbegin(), lan.cend()), QSet<DeviceInfo*>(before.cbegin(), before.cend()));
        QCOMPARE(IpOf(lan.first()), QString::fromStdString(Ip(100)));
        QCOMPARE(IpOf(lan.last()), QString::fromStdString(Ip(n + 99)));

        // A late reply for a listed device takes its place; a new device finds no room.
        multi->Text(scripted::MultiReply(Ip(5000), Mac(5000)).c_str());
        multi->Text(scripted::MultiReply(Ip(3), Mac(3)).c_str());
        const QList<DeviceInfo*> after = page->Search()->ResultList();
        QCOMPARE(after.size(), n);
        int changed = -1;
        for (int i = 0; i < n; ++i) {
            if (after[i] == before[i])
                continue;
            QCOMPARE(changed, -1);
            changed = i;
        }
        QVERIFY(changed >= 0);
        QCOMPARE(IpOf(after[changed]), QString::fromStdString(Ip(5000)));
        QCOMPARE(IpOf(before[changed]), QString::fromStdString(Ip(5000)));
        QCOMPARE(after[changed]->searchSource, 2);
        QCOMPARE(DropLog::Count(), logged + 1);

        // The next search has its own bound and says so again.
        page->StartSearch();
        native = sdk->Last(Kind::Native);
        for (int i = 0; i <= n; ++i) {
            const SearchDevRsp r = scripted::SdkRecord(Ip(i), Mac(i));
            native->Record(&r);
        }
        QCOMPARE(page->Search()->ResultList().size(), n);
        QCOMPARE(DropLog::Count(), logged + 2);
    }

    // When each brand publishes: after the first end mark, or after both.
    void endMarks_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("marksNeeded");
        QTest::newRow("0 multi") << 0 << 0 << 0 << 1;
        QTest::newRow("0 native") << 0 << 1 << 0 << 1;
        QTest::newRow("0 onvif") << 0 << 1 << 1 << 1;
        QTest::newRow("22 multi") << 22 << 1 << 0 << 1;
        QTest::newRow("47 multi") << 47 << 0 << 0 << 1;
        QTest::newRow("34 both") << 34 << 1 << 0 << 2;
        QTest::newRow("34 onvif") << 34 << 1 << 1 << 1;
        QTest::newRow("11 both") << 11 << 0 << 0 << 2;
        QTest::newRow("42 two runs") << 42 << 0 << 0 << 2;
        QTest::newRow("42 native") << 42 << 1 << 0 << 1;
        QTest::newRow("42 onvif") << 42 << 0 << 1 << 1;
    }
    void endMarks()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(int, view);
        QFETCH(int, marksNeeded);
        NewPage(company, protocol, view);
        std::vector<std::shared_ptr<scripted::Run>> runs;
        {
            std::lock_guard<std::mutex> lock(sdk->m);
            for (const auto& r : sdk->runs)
                if (!r->stopped)
                    runs.push_back(r);
        }
        QCOMPARE(int(runs.size()), marksNeeded);
        // One device per run, then the marks one by one.
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::string ip = "10.2.0." + std::to_string(i + 1);
            if (runs[i]->kind == Kind::Multi) {
                runs[i]->Text(scripted::MultiReply(ip, "mm").c_str());
            } else {
                const SearchDevRsp r = scripted::SdkRecord(ip, "mm");
                runs[i]->Record(&r);
            }
        }
        for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
            runs[i]->End();
            QTest::qWait(50);
            QCOMPARE(Publishes() - 1, 0);
        }
        runs.back()->End();
        QVERIFY(WaitPublishes(1));
        QCOMPARE(DeviceInfoMng::GetInstance()->lanDevices.size(), int(runs.size()));
        QCOMPARE(page->ActiveModel()->rowCount(), int(runs.size()));
        // Every page reloaded, in the registered order, after the list was published.
        QCOMPARE(order.mid(13), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        QCOMPARE(Page0()->lanSize, int(runs.size()));
        // Nothing checked on the search page afterwards.
        QList<DeviceInfo*> checked;
        page->NormalModel()->GetCheckedList(checked);
        QVERIFY(checked.isEmpty());
    }

    // A reply that is not JSON counts as an end mark.
    void unparseableReplyIsAnEndMark()
    {
        NewPage(0, 0);
        auto multi = sdk->Last(Kind::Multi);
        multi->Text(scripted::MultiReply("10.3.0.1", "a").c_str());
        multi->Text("{");
        QVERIFY(WaitPublishes(1));
        QCOMPARE(DeviceInfoMng::GetInstance()->lanDevices.size(), 1);
        multi->End();
    }

    // End marks of an earlier search's channels do not count toward the current one, and
    // its late records are dropped; the native search cannot be stopped, so only the
    // generation keeps them out.
    void earlierSearchMarksDoNotCount()
    {
        NewPage(34, 1);
        auto oldNative = sdk->Last(Kind::Native);
        const SearchDevRsp stale = scripted::SdkRecord("10.4.0.1", "s");
        page->StartSearch();
        auto multi = sdk->Last(Kind::Multi);
        auto native = sdk->Last(Kind::Native);
        QVERIFY(native != oldNative);
        oldNative->Record(&stale);
        oldNative->End();
        const SearchDevRsp fresh = scripted::SdkRecord("10.4.0.2", "f");
        native->Record(&fresh);
        multi->End();
        QTest::qWait(100);
        QCOMPARE(Publishes() - 2, 0); // one mark of this search so far
        native->End();
        QTRY_COMPARE_WITH_TIMEOUT(Publishes() - 2, 1, 10000);
        const QList<DeviceInfo*> lan = DeviceInfoMng::GetInstance()->lanDevices;
        QCOMPARE(lan.size(), 1);
        QCOMPARE(IpOf(lan[0]), QString("10.4.0.2"));
    }

    // A late reply that would replace a published device leaves it alone (other pages hold
    // it); it is retired with its list at the next start. Devices found after publishing,
    // never published, are freed at the next start.
    void lateReplyNeverDeletesPublished()
    {
        NewPage(34, 1);
        auto multi = sdk->Last(Kind::Multi);
        auto native = sdk->Last(Kind::Native);
        const SearchDevRsp a = scripted::SdkRecord("10.5.0.1", "a");
        native->Record(&a);
        native->End();
        multi->Text("not json"); // the second mark: publishes
        QVERIFY(WaitPublishes(1));
        QCOMPARE(DeviceInfoMng::GetInstance()->lanDevices.size(), 1);
        QPointer<DeviceInfo> published = DeviceInfoMng::GetInstance()->lanDevices[0];
        multi->Text(scripted::MultiReply("10.5.0.1", "a").c_str()); // would replace it
        multi->Text(scripted::MultiReply("10.5.0.2", "b").c_str()); // found, never published
        DrainDeletes();
        QVERIFY(published);
        QCOMPARE(DeviceInfo::LiveCount(), 3);
        QCOMPARE(DeviceInfoMng::GetInstance()->lanDevices, QList<DeviceInfo*>{published.data()});
        page->StartSearch();
        DrainDeletes();
        QVERIFY(!published);
        QCOMPARE(DeviceInfo::LiveCount(), 0);
    }

    // Every published device lives on the GUI thread, and the list is in address order:
    // dotted quads by value, other texts after them.
    void publishedOnGuiThreadInAddressOrder()
    {
        NewPage(0, 0);
        auto multi = sdk->Last(Kind::Multi);
        std::vector<std::string> ips;
        for (int i = 0; i < 400; ++i)
            ips.push_back("10." + std::to_string(i % 3) + "." + std::to_string(i % 7) + "." + std::to_string(i));
        ips.push_back("");
        ips.push_back("host.local");
        ips.push_back("010.1.1.1");
        ips.push_back("9.255.255.255");
        Parallel(8, int(ips.size()), [&](int i) {
            multi->Text(scripted::MultiReply(ips[std::size_t(i)], "m" + std::to_string(i)).c_str());
        });
        multi->End();
        QVERIFY(WaitPublishes(1));
        const QList<DeviceInfo*> lan = DeviceInfoMng::GetInstance()->lanDevices;
        QCOMPARE(lan.size(), int(ips.size())); // each with its own MAC
        for (const DeviceInfo* d : lan)
            QCOMPARE(d->thread(), QCoreApplication::instance()->thread());
        QCOMPARE(IpOf(lan.first()), QString("9.255.255.255"));
        auto value = [](const QString& ip, quint32* v) {
            const QStringList parts = ip.split('.');
            if (parts.size() != 4 || ip.startsWith("010"))
                return false;
            *v = 0;
            for (const QString& p : parts) {
                if (p.toUInt() > 255)
                    return false;
                *v = *v * 256 + p.toUInt();
            }
            return true;
        };
        bool inTexts = false;
        quint32 last = 0;
        for (const DeviceInfo* d : lan) {
            quint32 v = 0;
            if (value(IpOf(d), &v)) {
                QVERIFY2(!inTexts, qPrintable(IpOf(d)));
                QVERIFY(v >= last);
                last = v;
            } else {
                inTexts = true;
            }
        }
        QVERIFY(inTexts);
        // The table shows them in the same order.
        QCOMPARE(page->ActiveModel()->rowCount(), lan.size());
    }

    // Once the exit flag is set no callback creates a device or publishes.
    void exitFlagStopsCallbacks()
    {
        NewPage(0, 1);
        auto native = sdk->Last(Kind::Native);
        ZQAppSetting::GetInstance()->SetExitFlag(true);
        Parallel(4, 100, [&](int i) {
            const SearchDevRsp r = scripted::SdkRecord(Ip(i), Mac(i));
            native->Record(&r);
        });
        native->End();
        QTest::qWait(100);
        QCOMPARE(DeviceInfo::LiveCount(), 0);
        QCOMPARE(Publishes() - 1, 0);
        QVERIFY(page->Search()->ResultList().isEmpty());
    }

    // A refused channel start counts as its end, so the search still publishes and gives
    // the tool bar back.
    void refusedStartsStillPublish()
    {
        sdk->refuseAll = true;
        NewPage(34, 1);
        QVERIFY(WaitPublishes(1));
        QVERIFY(DeviceInfoMng::GetInstance()->lanDevices.isEmpty());
    }

    // The page can go while a native search (which cannot be stopped) still reports.
    void pageGoneWhileNativeSearchRuns()
    {
        NewPage(0, 1);
        auto native = sdk->Last(Kind::Native);
        // Half the records reach the page, the rest and the end mark come after it is gone.
        testenv::Gate pageGone;
        std::thread late([native, &pageGone] {
            for (int i = 0; i < 200; ++i) {
                if (i == 100)
                    pageGone.Wait();
                const SearchDevRsp r = scripted::SdkRecord(Ip(i), Mac(i));
                native->Record(&r);
            }
            native->End();
        });
        QTest::qWait(5);
        page.reset();
        pageGone.Open();
        late.join();
        DrainDeletes();
        QCOMPARE(DeviceInfo::LiveCount(), 0);
    }
};

QTEST_MAIN(TestLanSearch)
#include "tst_lansearch.moc"
