// Remote upgrades over the native protocol against simulated devices: progress then the
// outcome, the device back in discovery with the pack's version; a drop mid-transfer, a refused
// pack, a failed write, refused starts and stops.
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <fstream>

#include "collect.h"
#include "devsim.h"
#include "simfarm.h"
#include "nativeclient.h"

namespace {

const char* kDiscovery = "127.62.0.1";

// Shared by the callback and the waiting test, which may be on different threads, so events and
// reports are touched only under m. Its address goes out as the callback's user pointer, so an
// instance has to outlive the upgrade it was started with.
struct Progress {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int32_t, intptr_t>> events; // (code, value)
    std::vector<TQUpgradeReport> reports;
    static void On(int32_t code, void* param, void* user)
    {
        auto* p = static_cast<Progress*>(user);
        std::lock_guard<std::mutex> lock(p->m);
        // For this code param points at a report struct, which is copied out while the callback is
        // still running. For the other codes the pointer value itself is the number, so the event
        // pushed below keeps it as an integer; in a report's event that integer is just an address
        // and must not be dereferenced.
        if (code == TQNET_UPGRADE_REPORT) {
            TQUpgradeReport r;
            std::memcpy(&r, param, sizeof r);
            p->reports.push_back(r);
        }
        p->events.push_back({code, reinterpret_cast<intptr_t>(param)});
        p->cv.notify_all();
    }
    // Waits for an outcome (any code but 394 and the report).
    int32_t WaitOutcome(int ms)
    {
        std::unique_lock<std::mutex> lock(m);
        int32_t out = 0;
        // The predicate rescans the whole list under the lock, so an outcome that arrived before
        // the wait began is found at once. Events 394, 394, report, 391 give 391; if the time runs
        // out without an outcome the result stays 0.
        cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            for (const auto& e : events)
                if (e.first != 394 && e.first != TQNET_UPGRADE_REPORT)
                    out = e.first;
            return out != 0;
        });
        return out;
    }
    // Returns a copy taken under the lock, so a test can index it while callbacks go on appending.
    std::vector<std::pair<int32_t, intptr_t>> Events()
    {
        std::lock_guard<std::mutex> lock(m);
        return events;
    }
};

} // namespace

// Each test adds its own simulated device, writes a pack into the temporary directory, opens a
// session, and starts the upgrade with a Progress as the callback's target. What the SDK reports
// is read from that Progress, and what really happened to the device is read from the simulator or
// by a search.
class TestRemoteUpgrade : public QObject {
    Q_OBJECT

    testenv::SimFarm farm{kDiscovery};
    // Members initialise in declaration order, so farm has to stay above both this pointer and
    // fresh, which use it.
    devsim::Simulator* sim = &farm.sim();
    QTemporaryDir dir;
    testenv::FreshDevices fresh{farm, "127.62.1.", [](devsim::DeviceSetup& s) {
                                    s.webPort = 8000;
                                    s.probeOnPort80 = false;
                                    // The failure and stop tests compare against this version to
                                    // show that the device was left as it was.
                                    s.software = "V1.0.0.1";
                                    s.rebootMs = 600;
                                }};

    std::string AddDevice(const std::function<void(devsim::DeviceSetup&)>& tweak = nullptr) { return fresh.Add(tweak); }

    std::string Pack(const std::string& name, const std::string& model, const std::string& version, size_t payload)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed on.
        std::ofstream(path, std::ios::binary) << devsim::MakeFirmwarePack(model, version, payload);
        return path;
    }

    // Returns the upgrade handle, or 0 when the start is refused. The request and the path's
    // characters are guaranteed to last only for the duration of this call, while p is used by
    // later callbacks.
    int32_t Start(int32_t session, const std::string& pack, Progress* p, int32_t mode = 7)
    {
        TQRemoteUpgradeRequest r{pack.c_str(), Progress::On, p, mode, 0};
        return TQNetStartRemoteUpgrade(session, &r);
    }

    // The version the device announces in a native search, empty when it does not answer.
    std::string SearchVersion(const std::string& ip)
    {
        Collector c;
        TQSdkSearchRequest req{Collector::OnRecord, &c, 0, {}};
        if (TQNetSearchDev(&req) != TQ_OK || !c.WaitEnd(8000))
            return {};
        std::lock_guard<std::mutex> lock(c.m);
        // The software field is read with a length bound, so a version that fills it without a
        // terminator does not run past its end.
        for (const auto& r : c.records)
            if (ip == r.ip)
                return std::string(r.software, strnlen(r.software, sizeof r.software));
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        farm.SearchHere();
        // Set ahead of TQNetInit so that the value is already in the environment when the SDK
        // starts up.
        qputenv("TQSDK_NATIVE_TIMEOUT_MS", "2000");
        QCOMPARE(TQNetInit(), TQ_OK);
    }
    void cleanupTestCase()
    {
        TQNetRelease();
    }

    void progressThenDoneAndBackWithNewVersion()
    {
        // Away long enough that the reboot is seen on a loaded machine: the check below
        // samples whether the device is up.
        const std::string ip = AddDevice([](devsim::DeviceSetup& s) {
            s.upgradeReportCode = 5;
            s.rebootMs = 3000;
        });
        const std::string pack = Pack("ok.sw", "IPC-TQ200", "V2.0.0.7", 3 * 1024 * 1024);
        StatusLog log;
        int32_t session = Open(log, ip);
        QVERIFY(session);
        Progress p;
        int32_t up = Start(session, pack, &p);
        QVERIFY(up);
        QCOMPARE(p.WaitOutcome(20000), 391);
        const auto events = p.Events();
        // Progress first, rising; then the report; the outcome last.
        QVERIFY(events.size() >= 4);
        int last = -1, progress = 0;
        // Stops two entries short of the end, leaving the report and the outcome to the checks
        // below. Writing i + 2 rather than size() - 2 also avoids unsigned wraparound. With 14
        // events, indices 0 to 11 must be progress, 12 the report and 13 the outcome.
        for (size_t i = 0; i + 2 < events.size(); ++i) {
            QCOMPARE(events[i].first, 394);
            // Strictly greater, starting from -1: a first value of 0 passes, a repeated value
            // fails.
            QVERIFY(int(events[i].second) > last);
            last = int(events[i].second);
            ++progress;
        }
        QVERIFY(progress >= 10);
        QVERIFY(last <= 99);
        QCOMPARE(events[events.size() - 2].first, TQNET_UPGRADE_REPORT);
        QCOMPARE(p.reports.size(), size_t(1));
        QCOMPARE(int(p.reports[0].code), 5);
        QCOMPARE(int(p.reports[0].value), 100);
        // The model and version are left empty because just the pack's length matters here. With
        // the total of 1024 + 3145728 bytes checked below, that makes 3146752 / 1024 = 3073.
        QCOMPARE(p.reports[0].extra, int32_t(devsim::MakeFirmwarePack("", "", 3 * 1024 * 1024).size() / 1024));
        QCOMPARE(events.back().first, 391);
        QCOMPARE(sim->uploadedBytes(ip), int64_t(1024 + 3 * 1024 * 1024));
        // The device reboots away, then answers the search with the pack's version.
        QTRY_VERIFY_WITH_TIMEOUT(!sim->isUp(ip), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(sim->isUp(ip), 30000);
        QCOMPARE(SearchVersion(ip), std::string("V2.0.0.7"));
        // A successful stop sets the handle to 0, which is why the same call right after it fails.
        QCOMPARE(TQNetStopRemoteUpgrade(&up), TQ_OK);
        QCOMPARE(up, 0);
        QCOMPARE(TQNetStopRemoteUpgrade(&up), TQ_FAIL);
        TQNetConnectionStop(&session);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("expected");
        QTest::newRow("drop mid-transfer") << "drop" << "IPC-TQ200" << 390;
        QTest::newRow("device holds the begin") << "hold" << "IPC-TQ200" << 390;
        QTest::newRow("pack for another model") << "" << "NVR-9" << 395;
        QTest::newRow("pack body not what its header says") << "corrupt" << "*" << 395;
        QTest::newRow("write fails") << "flash" << "*" << 396;
    }
    void failures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, model);
        QFETCH(int, expected);
        const std::string ip = AddDevice();
        if (fault == "drop")
            sim->addFault(ip, {devsim::Fault::CloseMidUpload, "native/upgrade", 1, 200000});
        if (fault == "flash")
            sim->addFault(ip, {devsim::Fault::FlashError, "native/upgrade", 1});
        const std::string pack = Pack("f.sw", model.toStdString(), "V9.9.9.9", fault == "hold" ? 1 : 600000);
        // Opening for both reading and writing keeps the existing content, where writing alone
        // would truncate it. One byte inside the 600000-byte payload is overwritten, so the length
        // and the header at the front stay as they were.
        if (fault == "corrupt") {
            std::fstream f(pack, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(300000);
            f.put('\x7f');
        }
        StatusLog log;
        int32_t session = Open(log, ip);
        QVERIFY(session);
        // Added after Open, so that the session is already established when the device starts
        // holding requests.
        if (fault == "hold")
            sim->addFault(ip, {devsim::Fault::Timeout, "native/upgrade"}); // only the begin is answered below
        Progress p;
        int32_t up = 0;
        if (fault == "hold") {
            // The begin itself is held: the start fails within its bounded wait.
            QElapsedTimer t;
            t.start();
            QCOMPARE(Start(session, pack, &p), 0);
            QVERIFY(t.elapsed() < 6000);
            TQNetConnectionStop(&session);
            return;
        }
        up = Start(session, pack, &p);
        QVERIFY(up);
        QCOMPARE(p.WaitOutcome(15000), expected);
        // The outcome must also be the last event, so a progress value or report arriving behind
        // it would fail here.
        QCOMPARE(p.Events().back().first, expected);
        // Longer than the 600 ms reboot configured in fresh. A device that had wrongly restarted
        // would be up again by now, but with the pack's version, which the software check below
        // would catch.
        std::this_thread::sleep_for(std::chrono::milliseconds(800)); // past a reboot, had there been one
        QVERIFY(sim->isUp(ip));
        QCOMPARE(sim->device(ip).software, std::string("V1.0.0.1")); // keeps its version
        TQNetStopRemoteUpgrade(&up);
        TQNetConnectionStop(&session);
    }

    void refusedStarts()
    {
        const std::string ip = AddDevice();
        const std::string pack = Pack("r.sw", "*", "V3", 1000);
        StatusLog log;
        int32_t session = Open(log, ip);
        QVERIFY(session);
        Progress p;
        sim->addFault(ip, {devsim::Fault::RefuseStart, "native/upgrade", 1});
        QCOMPARE(Start(session, pack, &p), 0);
        QCOMPARE(Start(session, dir.filePath("missing.sw").toStdString(), &p), 0);
        const std::string empty = dir.filePath("empty.sw").toStdString();
        // Opening and closing without writing leaves a file that exists but holds zero bytes,
        // unlike the missing one above.
        std::ofstream(empty).close();
        QCOMPARE(Start(session, empty, &p), 0);
        QCOMPARE(Start(987654, pack, &p), 0);
        // Built by hand because the Start helper always fills in Progress::On.
        TQRemoteUpgradeRequest noCallback{pack.c_str(), nullptr, &p, 3, 0};
        QCOMPARE(TQNetStartRemoteUpgrade(session, &noCallback), 0);
        // The refused starts share this one Progress, so an empty list shows that none of them
        // called back.
        QVERIFY(p.Events().empty());
        TQNetConnectionStop(&session);
    }

    void stopMidTransferIsSilent()
    {
        const std::string ip = AddDevice();
        const std::string pack = Pack("big.sw", "*", "V4", 8 * 1024 * 1024);
        // A slow link keeps the transfer going for longer than the stop can take to arrive,
        // however loaded the machine is.
        sim->addFault(ip, {devsim::Fault::Slow, "native/upgrade-data", 1, 50});
        StatusLog log;
        int32_t session = Open(log, ip);
        QVERIFY(session);
        Progress p;
        int32_t up = Start(session, pack, &p);
        QVERIFY(up);
        // Waiting for a first event makes sure the stop hits a transfer that is under way rather
        // than one still starting.
        QTRY_VERIFY_WITH_TIMEOUT(!p.Events().empty(), 10000);
        QCOMPARE(TQNetStopRemoteUpgrade(&up), TQ_OK);
        // Counted once the stop has returned. The same count 300 ms later shows that no callback
        // followed, and a last code of 394 shows that no outcome was delivered for the stopped
        // upgrade.
        const size_t atStop = p.Events().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QCOMPARE(p.Events().size(), atStop);
        QVERIFY(p.Events().back().first == 394);
        QCOMPARE(sim->device(ip).software, std::string("V1.0.0.1"));
        TQNetConnectionStop(&session);
    }
};

QTEST_GUILESS_MAIN(TestRemoteUpgrade)
#include "tst_remoteupgrade.moc"
