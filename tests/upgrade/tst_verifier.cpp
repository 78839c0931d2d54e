// The post-upgrade verifier with scaled verification seconds and a test clock, its search
// passes against scripted SDK searches: every row of a record's state table (state, event,
// reason text, device event, signals), the 185-second search window, passes that wait for
// their runs' end marks, what one pass's answers prove, early ends and the records it saves.

#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/events.h"
#include "firmwarepack.h"
#include "scriptedsdk.h"
#include "simfarm.h"
#include "core/apppaths.h"
#include "testenv.h"
#include "upgrade/upgraderecords.h"
#include "upgrade/upgraderesultchecker.h"
#include "upgradefixture.h"
#include "verifierfixture.h"

#include <QtTest>

#include "search/foundlist.h"

#include <atomic>
#include <cstdio>

#include <memory>

using namespace upgradefixture;
using namespace verifierfixture;

namespace {

constexpr int kSecondMs = 8; // one verification second

// The serial number the run's fixture lists each device with ("SN-" and its MAC): a device
// answers with the serial number it is listed with.
constexpr char kListedSerial[] = "listed";

// One device found by a pass.
struct Answer {
    std::string ip, mac, version;
    bool multi = true;                // else an ONVIF record
    std::string serial = kListedSerial; // none when empty
    std::string from;                 // where it came from; empty: the address it names
};

std::string SerialOf(const Answer& a) { return a.serial == kListedSerial ? "SN-" + a.mac : a.serial; }

std::string MultiText(const Answer& a)
{
    const std::string serial = SerialOf(a).empty() ? std::string() : ",\"serial number\":\"" + SerialOf(a) + "\"";
    return "{\"wired ip\":\"" + a.ip + "\",\"mac\":\"" + a.mac + "\",\"software\":\"" + a.version
           + "\",\"dev name\":\"cam\",\"activated\":true,\"web port\":80,\"media port\":9000" + serial + "}";
}

// "multi|ip|mac|serial|version" or "onvif|ip|mac|serial|version"; an ip written
// "named@from" names one address and came from another.
Answer ParseAnswer(const QString& text)
{
    const QStringList f = text.split(QLatin1Char('|'));
    const QStringList at = f.value(1).split(QLatin1Char('@'));
    Answer a{at.value(0).toStdString(), f.value(2).toStdString(), f.value(4).toStdString(),
             f.value(0) == QLatin1String("multi"), f.value(3).toStdString(), at.value(1).toStdString()};
    return a;
}

// Answers the passes' runs: each new run gets the answers of its kind, then its end mark
// (after endDelayMs). Runs on the test's thread, polled by a timer.
class Responder : public QObject {
public:
    explicit Responder(scripted::Sdk* sdk) : sdk_(sdk)
    {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start();
    }
    QList<Answer> answers;
    int endDelayMs = 0;
    bool endMarks = true;
    int passes = 0;

private:
    void Poll()
    {
        for (const auto& run : sdk_->Of(scripted::Kind::Multi))
            Serve(run);
        for (const auto& run : sdk_->Of(scripted::Kind::Onvif))
            Serve(run);
    }
    void Serve(const std::shared_ptr<scripted::Run>& run)
    {
        if (done_.contains(run.get()))
            return;
        if (!seen_.contains(run.get())) {
            seen_.insert(run.get(), QDateTime::currentMSecsSinceEpoch());
            if (run->kind == scripted::Kind::Multi)
                ++passes;
            for (const Answer& a : answers) {
                const char* from = a.from.empty() ? nullptr : a.from.c_str();
                if (a.multi && run->kind == scripted::Kind::Multi) {
                    const std::string text = MultiText(a);
                    run->Text(text.c_str(), from);
                } else if (!a.multi && run->kind == scripted::Kind::Onvif) {
                    SearchDevRsp r = scripted::SdkRecord(a.ip, a.mac);
                    std::strncpy(r.software, a.version.c_str(), sizeof r.software - 1);
                    std::strncpy(r.serialNumber, SerialOf(a).c_str(), sizeof r.serialNumber - 1);
                    run->Record(&r, from);
                }
            }
        }
        if (endMarks && QDateTime::currentMSecsSinceEpoch() - seen_.value(run.get()) >= endDelayMs) {
            run->End();
            done_.insert(run.get());
        }
    }
    scripted::Sdk* sdk_;
    QTimer timer_;
    QHash<void*, qint64> seen_;
    QSet<void*> done_;
};

// A firmware pack whose header states the version it brings.
struct StatedPack : DeviceFirmwarePack {
    explicit StatedPack(const QString& version)
        : bytes(QByteArray::fromStdString(testenv::BuildPack("*", version.toStdString(), testenv::PackBody(4096))))
    {
    }
    QByteArray Header() const override { return bytes.left(int(testenv::kPackHeaderBytes)); }
    QByteArray Content() const override { return bytes; }
    QByteArray bytes;
};

enum class Event { Uploaded, DeviceFailure, HoldEnds, FoundNew, FoundSame, BudgetEnds, StopAll };

} // namespace

class TestVerifier : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<scripted::Sdk> sdk_;
    std::unique_ptr<Responder> responder_;

    // Brings record 0 of the run to a state.
    void Reach(Run& run, int state)
    {
        const auto r = run.Record(0);
        if (state == CheckHolding)
            return;
        if (state == CheckFailed) {
            r->DeviceFailed(ReasonLoginFailed);
            QCOMPARE(int(r->state), int(CheckFailed));
            return;
        }
        run.verifier->StartChecking(r);
        QCOMPARE(int(r->state), int(CheckRebooting));
        if (state == CheckSearching)
            QVERIFY(WaitState(r, CheckSearching));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        SetTimingForTesting(ScaledTiming(kSecondMs));
        qRegisterMetaType<DeviceInfo*>();
    }
    void init()
    {
        TestClock::Run(kNoonMs, 1000 / kSecondMs);
        QDir(GetSettingDir().absolutePath() + QStringLiteral("/upgrade records")).removeRecursively();
        sdk_ = std::make_unique<scripted::Sdk>();
        sdk_->Install();
        responder_ = std::make_unique<Responder>(sdk_.get());
    }
    void cleanup()
    {
        responder_.reset();
        sdk_.reset();
        TestClock::System();
    }

    // Every row of the record's state table: the state it reaches, its result and reason,
    // what its device row shows and the signals the device emits, and whether the run ends.
    void stateTable_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("alone"); // the record is the run's only one
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QList<int>>("shown"); // the upgrade row's statuses, one refresh each
        QTest::addColumn<int>("uploadFinished");
        QTest::addColumn<int>("upgradeFinished");
        QTest::addColumn<bool>("runEnds");
        const QString none;
        const QString failed = QStringLiteral("Failed");
        const QList<int> nothingShown;
        const auto E = [](Event e) { return int(e); };
        QTest::newRow("holding, uploaded") << int(CheckHolding) << E(Event::Uploaded) << 0 << int(CheckRebooting)
                                           << none << none << nothingShown << 1 << 0 << false;
        QTest::newRow("holding, upload failed")
            << int(CheckHolding) << E(Event::DeviceFailure) << 0 << int(CheckFailed) << failed
            << QString::fromUtf8("Upload disconnected\xEF\xBC\x8Cmaybe file is incompatible to the device.") << nothingShown
            << 1 << 1 << false;
        QTest::newRow("holding, left") << int(CheckHolding) << E(Event::StopAll) << 0 << int(CheckFailed) << failed
                                       << "Upgrade stopped manually while holding." << nothingShown << 1 << 1 << true;
        QTest::newRow("rebooting, hold over") << int(CheckRebooting) << E(Event::HoldEnds) << 0
                                              << int(CheckSearching) << none << none << nothingShown << 1 << 1 << false;
        QTest::newRow("rebooting, left")
            << int(CheckRebooting) << E(Event::StopAll) << 0 << int(CheckFailed) << failed
            << "Upgrade stopped manually while rebooting, result is not corrected yet." << nothingShown << 2 << 1 << true;
        QTest::newRow("rebooting, late device failure") << int(CheckRebooting) << E(Event::DeviceFailure) << 0
                                                        << int(CheckRebooting) << none << none << nothingShown << 1 << 0
                                                        << false;
        QTest::newRow("searching, new version") << int(CheckSearching) << E(Event::FoundNew) << 0
                                                << int(CheckSucceeded) << "Succeed" << none << QList<int>{Status::UpgradeSucceeded} << 1
                                                << 1 << false;
        QTest::newRow("searching, new version, last record")
            << int(CheckSearching) << E(Event::FoundNew) << 1 << int(CheckSucceeded) << "Succeed" << none
            << QList<int>{Status::UpgradeSucceeded} << 1 << 1 << true;
        QTest::newRow("searching, same version")
            << int(CheckSearching) << E(Event::FoundSame) << 0 << int(CheckFailed) << failed
            << "Unexcepted device version (same as version before upgrate)." << QList<int>{Status::OldVersionRunning} << 2 << 2 << false;
        QTest::newRow("searching, not found in time")
            << int(CheckSearching) << E(Event::BudgetEnds) << 0 << int(CheckFailed) << failed
            << "Search failed after 300 seconds." << QList<int>{Status::NotBackAfterUpgrade} << 2 << 2 << false;
        QTest::newRow("searching, left") << int(CheckSearching) << E(Event::StopAll) << 0 << int(CheckFailed)
                                         << failed << "Upgrade stopped manually while searching." << nothingShown << 2
                                         << 2 << true;
        // Saved and let go: a late report of the upload changes nothing and tells nobody.
        QTest::newRow("failed and saved, uploaded after all")
            << int(CheckFailed) << E(Event::Uploaded) << 1 << int(CheckFailed) << failed << "Login failed."
            << nothingShown << 1 << 1 << true;
    }
    void stateTable()
    {
        QFETCH(int, from);
        QFETCH(int, event);
        QFETCH(int, alone);
        QFETCH(int, to);
        QFETCH(QString, result);
        QFETCH(QString, reason);
        QFETCH(QList<int>, shown);
        QFETCH(int, uploadFinished);
        QFETCH(int, upgradeFinished);
        QFETCH(bool, runEnds);

        Run run(alone ? 1 : 2); // record 1 stays Holding and keeps the run going
        responder_->answers = {};
        Reach(run, from);
        const auto r = run.Record(0);
        DeviceWatch& w = run.Watch(0);
        const int donesBefore = run.page.done;
        switch (Event(event)) {
        case Event::Uploaded: run.verifier->StartChecking(r); break;
        case Event::DeviceFailure: r->DeviceFailed(ReasonUploadDisconnected); break;
        case Event::HoldEnds: QVERIFY(WaitState(r, CheckSearching)); break;
        case Event::FoundNew:
            responder_->answers = {{"127.80.0.1", "AA:BB:CC:00:00:10", "V2.0.0.1"}};
            QVERIFY(WaitState(r, CheckSucceeded));
            break;
        case Event::FoundSame:
            responder_->answers = {{"127.80.0.1", "AA:BB:CC:00:00:10", "V1.0.0.1"}};
            QVERIFY(WaitState(r, CheckFailed));
            break;
        case Event::BudgetEnds: QVERIFY(WaitState(r, CheckFailed)); break;
        case Event::StopAll: run.verifier->StopAll(); break;
        }
        // Whatever else was going to happen has had its time.
        QTest::qWait(3 * kSecondMs);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(int(r->state), to);
        QCOMPARE(r->result, result);
        QCOMPARE(r->reason, reason);
        QCOMPARE(w.shown, shown);
        QCOMPARE(w.events, 0);
        QCOMPARE(w.uploadFinished, uploadFinished);
        QCOMPARE(w.upgradeFinished, upgradeFinished);
        // A run that ends does so once its records are saved.
        if (runEnds)
            QTRY_VERIFY(run.page.done > donesBefore || (from == CheckFailed && run.page.done == 1));
        else
            QVERIFY(run.page.done == donesBefore && !(from == CheckFailed && run.page.done == 1));
        if (to == CheckRebooting || to == CheckSearching) {
            // The device's status ticks while it is waited for.
            QTRY_VERIFY(w.ticks > 0);
            QCOMPARE(run.page.StatusOf(run.devices[0].get()), int(Status::WaitingForDevice));
        }
        if (r->IsFinished())
            QVERIFY(r->finishSecs >= r->queuedSecs);
        if (to == CheckSucceeded) {
            QCOMPARE(r->newVersion, QStringLiteral("V2.0.0.1"));
            // The device shows the version it runs now.
            QCOMPARE(run.devices[0]->GetSoftwareVersion(), QStringLiteral("V2.0.0.1"));
            QCOMPARE(run.page.StatusOf(run.devices[0].get()), int(Status::UpgradeSucceeded));
        }
    }

    // While it reboots and is searched for, the device's status counts the budget down.
    void secondsLeftCountsDown()
    {
        TestClock::Fix(kNoonMs);
        Run run(2);
        const auto r = run.Record(0);
        run.verifier->StartChecking(r);
        QCOMPARE(r->rebootStartSecs, kNoonMs / 1000);
        QCOMPARE(r->SecondsLeft(), qint64(300));
        TestClock::Advance(7000);
        QCOMPARE(r->SecondsLeft(), qint64(293));
        QTRY_COMPARE(run.page.StatusOf(run.devices[0].get()), int(Status::WaitingForDevice));
        TestClock::Advance(400000);
        QCOMPARE(r->SecondsLeft(), qint64(0));
    }

    // The search window of a device is 185 s: from the end of its hold to the end of its
    // budget, 300 s after its upload.
    void searchWindowIs185Seconds()
    {
        Run run(2);
        const auto r = run.Record(0);
        const qint64 uploadedMs = ClockNowMs();
        run.verifier->StartChecking(r);
        QVERIFY(WaitState(r, CheckFailed));
        DeviceWatch& w = run.Watch(0);
        const double hold = (w.upgradeFinishedAtMs - uploadedMs) / 1000.0;
        const double window = (w.notBackAtMs - w.upgradeFinishedAtMs) / 1000.0;
        QVERIFY2(hold >= 115 && hold < 130, qPrintable(QString::number(hold)));
        QVERIFY2(window > 170 && window < 200, qPrintable(QString::number(window)));
        QVERIFY(responder_->passes >= 2);
    }

    // A device found before its hold has ended is not matched in that pass, only later.
    void notMatchedWhileRebooting()
    {
        Run run(3);
        const auto first = run.Record(0);
        const auto second = run.Record(1);
        run.verifier->StartChecking(first);
        QVERIFY(WaitState(first, CheckSearching));
        run.verifier->StartChecking(second);
        responder_->answers = {{"127.80.0.1", "AA:BB:CC:00:00:10", "V2.0.0.1"},
                               {"127.80.0.2", "AA:BB:CC:00:00:11", "V2.0.0.1"}};
        QVERIFY(WaitState(first, CheckSucceeded));
        QCOMPARE(int(second->state), int(CheckRebooting));
        QVERIFY(run.Watch(1).shown.isEmpty());
        QVERIFY(WaitState(second, CheckSucceeded));
    }

    // What one pass's answers prove, the same in both programs: each record is decided at
    // most once per pass from every answer for its MAC (without regard to case). An empty
    // version, an empty old version or an empty MAC is no evidence: the record is searched
    // for until its budget ends, and then ends as not judged. The old version in any answer
    // of the pass fails the record, whatever the other answers carry.
    void onePassEvidence_data()
    {
        QTest::addColumn<QString>("mac");     // of the records searched for
        QTest::addColumn<QString>("before");  // their old version
        QTest::addColumn<QStringList>("answers"); // "multi|mac|version" or "onvif|mac|version", in order
        QTest::addColumn<bool>("both");        // records 0 and 1 are searched for, else record 0
        QTest::addColumn<int>("state");
        QTest::addColumn<QList<int>>("shown"); // the upgrade row's statuses, one refresh each
        QTest::addColumn<QString>("newVersion");
        const QString mac = QStringLiteral("AA:BB:CC:00:00:10");
        const QString old = QStringLiteral("V1.0.0.1");
        const QList<int> succeeded{Status::UpgradeSucceeded}, same{Status::OldVersionRunning},
            notJudged{Status::UpgradeFailed};
        const int ok = CheckSucceeded, failed = CheckFailed;
        QTest::newRow("new, then ONVIF without a version")
            << mac << old << QStringList{"multi|" + mac + "|V2.0.0.1", "onvif|" + mac + "|"} << false << ok
            << succeeded << "V2.0.0.1";
        QTest::newRow("only an empty version") << mac << old << QStringList{"multi|" + mac + "|"} << false << failed
                                               << notJudged << "";
        QTest::newRow("empty old version") << mac << "" << QStringList{"multi|" + mac + "|V2.0.0.1"} << false
                                           << failed << notJudged << "";
        QTest::newRow("new, then old") << mac << old << QStringList{"multi|" + mac + "|V2.0.0.1", "onvif|" + mac + "|" + old}
                                       << false << failed << same << old;
        QTest::newRow("old, then new") << mac << old << QStringList{"multi|" + mac + "|" + old, "onvif|" + mac + "|V2.0.0.1"}
                                       << false << failed << same << old;
        QTest::newRow("new twice: one success")
            << mac << old << QStringList{"multi|" + mac + "|V2.0.0.1", "onvif|" + mac + "|V2.0.0.1"} << false << ok
            << succeeded << "V2.0.0.1";
        QTest::newRow("MAC in lower case") << mac << old << QStringList{"multi|" + mac.toLower() + "|V2.0.0.1"}
                                           << false << ok << succeeded << "V2.0.0.1";
        QTest::newRow("no MAC, answer without MAC") << "" << old << QStringList{"multi||V2.0.0.1"} << false << failed
                                                    << notJudged << "";
        QTest::newRow("two devices without MAC")
            << "" << old << QStringList{"multi||V2.0.0.1", "onvif||V3.0.0.1"} << true << failed << notJudged << "";
    }
    void onePassEvidence()
    {
        QFETCH(QString, mac);
        QFETCH(QString, before);
        QFETCH(QStringList, answers);
        QFETCH(bool, both);
        QFETCH(int, state);
        QFETCH(QList<int>, shown);
        QFETCH(QString, newVersion);
        // Both searches' answers reach the pass before it ends, in the table's order (the
        // multi-device run is served first).
        responder_->endDelayMs = 30;
        Run run(3); // record 2 stays Holding and keeps the run going
        const int searched = both ? 2 : 1;
        for (int i = 0; i < searched; ++i) {
            const auto r = run.Record(i);
            r->mac = mac;
            // The version the device itself reported as its upload started (empty: not read).
            r->versionBefore.clear();
            r->VersionAtStart(before);
            run.verifier->StartChecking(r);
        }
        for (int i = 0; i < searched; ++i)
            QVERIFY(WaitState(run.Record(i), CheckSearching));
        QList<Answer> list;
        for (const QString& a : answers) {
            const QStringList f = a.split(QLatin1Char('|'));
            list.append({"127.80.0.1", f[1].toStdString(), f[2].toStdString(), f[0] == QLatin1String("multi")});
        }
        responder_->answers = list;
        for (int i = 0; i < searched; ++i) {
            const auto r = run.Record(i);
            QVERIFY(WaitState(r, UpgradeCheckState(state)));
            // Nothing more comes of it.
            QTest::qWait(3 * kSecondMs);
            QCoreApplication::sendPostedEvents();
            QCOMPARE(int(r->state), state);
            QCOMPARE(run.Watch(i).shown, shown);
            QCOMPARE(run.Watch(i).events, 0);
            QCOMPARE(r->newVersion, newVersion);
            // The row shows the version the device runs now, or still the one it had.
            QCOMPARE(run.devices[std::size_t(i)]->GetSoftwareVersion(),
                     state == CheckSucceeded ? newVersion : QStringLiteral("V1.0.0.1"));
        }
    }

    // An answer decides only for the device it comes from: the same MAC and, where both
    // carry one, the same serial number. Records of one run that nothing tells apart end
    // failed as soon as they are heard; an answer that may be either of two records decides
    // neither; a MAC twin outside the run is nobody's evidence. A device heard but never
    // judged ends at its budget with a reason that says why; each record keeps the address
    // its device answered from.
    void identity_data()
    {
        QTest::addColumn<QStringList>("records"); // searched for: "mac|serial|version read before[|the pack's version]"
        QTest::addColumn<QStringList>("answers"); // "multi|ip|mac|serial|version" or "onvif|..."
        QTest::addColumn<QStringList>("ends");    // per record: "result|reason|new version|ip|row status"
        const QString m = QStringLiteral("AA:BB:CC:00:00:10");
        const QString twin = QStringLiteral("Failed|Device could not be told from another device with the same MAC.||");
        const QString notBack = QStringLiteral("Failed|Search failed after 300 seconds.||");
        const QString judged = QStringLiteral("result could not be judged.||");
        const auto st = [](int status) { return QStringLiteral("|%1").arg(status); };
        QTest::newRow("twins in one run, no serial numbers")
            << QStringList{m + "||V1.0.0.1", m + "||V1.0.0.1"} << QStringList{"multi|127.80.0.7|" + m + "||V2.0.0.1"}
            << QStringList{twin + "127.80.0.1" + st(Status::UpgradeFailed), twin + "127.80.0.2" + st(Status::UpgradeFailed)};
        QTest::newRow("twins in one run, told apart by serial number")
            << QStringList{m + "|SN-A|V1.0.0.1", m + "|SN-B|V1.0.0.1"}
            << QStringList{"multi|127.80.0.7|" + m + "|SN-A|V2.0.0.1", "onvif|127.80.0.8|" + m + "|sn-b|V1.0.0.1"}
            << QStringList{"Succeed||V2.0.0.1|127.80.0.7" + st(Status::UpgradeSucceeded),
                           "Failed|Unexcepted device version (same as version before upgrate).|V1.0.0.1|127.80.0.8"
                               + st(Status::OldVersionRunning)};
        // An answer without the serial number its device is listed with is neither's.
        QTest::newRow("twins in one run, an answer without a serial number")
            << QStringList{m + "|SN-A|V1.0.0.1", m + "|SN-B|V1.0.0.1"} << QStringList{"multi|127.80.0.7|" + m + "||V2.0.0.1"}
            << QStringList{notBack + "127.80.0.1" + st(Status::NotBackAfterUpgrade),
                           notBack + "127.80.0.2" + st(Status::NotBackAfterUpgrade)};
        QTest::newRow("bare twin on another version, the device never back")
            << QStringList{m + "|SN-A|V1.0.0.1"} << QStringList{"multi|127.80.0.9|" + m + "||V0.9.0.0"}
            << QStringList{notBack + "127.80.0.1" + st(Status::NotBackAfterUpgrade)};
        QTest::newRow("bare twin on the pack's version, the device never back")
            << QStringList{m + "|SN-A|V1.0.0.1|V3.1.0.2"} << QStringList{"onvif|127.80.0.9|" + m + "||V3.1.0.2"}
            << QStringList{notBack + "127.80.0.1" + st(Status::NotBackAfterUpgrade)};
        // Listed by its MAC alone: one device answering under it is taken for it, two are not.
        QTest::newRow("known by its MAC alone, two devices under it")
            << QStringList{m + "||V1.0.0.1"}
            << QStringList{"multi|127.80.0.50|" + m + "||V2.0.0.1", "multi|127.80.0.9|" + m + "||V0.9.0.0"}
            << QStringList{twin + "127.80.0.1" + st(Status::UpgradeFailed)};
        QTest::newRow("known by its MAC alone, one device under it")
            << QStringList{m + "||V1.0.0.1"}
            << QStringList{"multi|127.80.0.1|" + m + "||V2.0.0.1", "onvif|127.80.0.1|" + m + "||V2.0.0.1"}
            << QStringList{"Succeed||V2.0.0.1|127.80.0.1" + st(Status::UpgradeSucceeded)};
        // Known by its MAC alone, it is judged only by an answer from where it is listed: one
        // from elsewhere is the device moved or a twin, nothing tells which. Not told, and
        // the row stays where it was.
        QTest::newRow("known by its MAC alone, a lone answer from elsewhere")
            << QStringList{m + "||V1.0.0.1"} << QStringList{"multi|127.80.0.50|" + m + "||V2.0.0.1"}
            << QStringList{twin + "127.80.0.1" + st(Status::UpgradeFailed)};
        QTest::newRow("known by its MAC alone, a lone answer from elsewhere on the pack's version")
            << QStringList{m + "||V1.0.0.1|V3.1.0.2"} << QStringList{"onvif|127.80.0.50|" + m + "||V3.1.0.2"}
            << QStringList{twin + "127.80.0.1" + st(Status::UpgradeFailed)};
        // Where the pack states its version, only that version is new; the row and the
        // record take the address the device answered from, whatever the outcome.
        const QString unexpected = QStringLiteral("Failed|Unexpected device version (not the version of the upgrade file).|");
        QTest::newRow("back on the pack's version")
            << QStringList{m + "|SN-A|V1.0.0.1|V3.1.0.2"} << QStringList{"multi|127.80.0.50|" + m + "|SN-A|V3.1.0.2"}
            << QStringList{"Succeed||V3.1.0.2|127.80.0.50" + st(Status::UpgradeSucceeded)};
        QTest::newRow("back on neither its old version nor the pack's")
            << QStringList{m + "|SN-A|V1.0.0.1|V3.1.0.2"} << QStringList{"multi|127.80.0.50|" + m + "|SN-A|V2.0.0.0"}
            << QStringList{unexpected + "V2.0.0.0|127.80.0.50" + st(Status::UpgradeFailed)};
        QTest::newRow("back on an older version")
            << QStringList{m + "|SN-A|V1.0.0.1|V3.1.0.2"} << QStringList{"onvif|127.80.0.50|" + m + "|SN-A|V0.9.0.0"}
            << QStringList{unexpected + "V0.9.0.0|127.80.0.50" + st(Status::UpgradeFailed)};
        QTest::newRow("back at another address with its old version")
            << QStringList{m + "|SN-A|V1.0.0.1"} << QStringList{"multi|127.80.0.50|" + m + "|SN-A|V1.0.0.1"}
            << QStringList{"Failed|Unexcepted device version (same as version before upgrate).|V1.0.0.1|127.80.0.50"
                           + st(Status::OldVersionRunning)};
        QTest::newRow("bystander twin on a foreign version, the device never back")
            << QStringList{m + "|SN-A|V1.0.0.1"} << QStringList{"multi|127.80.0.9|" + m + "|SN-Z|V9.9.9.9"}
            << QStringList{notBack + "127.80.0.1" + st(Status::NotBackAfterUpgrade)};
        QTest::newRow("back at another address")
            << QStringList{m + "|SN-A|V1.0.0.1"} << QStringList{"multi|127.80.0.50|" + m + "|SN-A|V2.0.0.1"}
            << QStringList{"Succeed||V2.0.0.1|127.80.0.50" + st(Status::UpgradeSucceeded)};
        QTest::newRow("answered without a version")
            << QStringList{m + "|SN-A|V1.0.0.1"} << QStringList{"multi|127.80.0.50|" + m + "|SN-A|"}
            << QStringList{"Failed|Device answered without version, " + judged + "127.80.0.50" + st(Status::UpgradeFailed)};
        // The device's own version before its upgrade could not be read: the version it is
        // listed with proves nothing. Without a version the pack states, nothing is told;
        // with one, the pack's version is new and any other is not.
        QTest::newRow("version before not read, the pack states none")
            << QStringList{m + "|SN-A|"} << QStringList{"onvif|127.80.0.50|" + m + "|SN-A|V2.0.0.0"}
            << QStringList{"Failed|Device listed without version, " + judged + "127.80.0.50" + st(Status::UpgradeFailed)};
        QTest::newRow("version before not read, back on the pack's version")
            << QStringList{m + "|SN-A||V3.1.0.2"} << QStringList{"multi|127.80.0.50|" + m + "|SN-A|V3.1.0.2"}
            << QStringList{"Succeed||V3.1.0.2|127.80.0.50" + st(Status::UpgradeSucceeded)};
        QTest::newRow("version before not read, back on the listed version, the pack states another")
            << QStringList{m + "|SN-A||V3.1.0.2"} << QStringList{"multi|127.80.0.50|" + m + "|SN-A|V1.0.0.1"}
            << QStringList{unexpected + "V1.0.0.1|127.80.0.50" + st(Status::UpgradeFailed)};
        // Another host answers as the device: an answer under its identity that names its
        // address but came from elsewhere (a relay, a clone), or its identity heard from two
        // addresses in one pass. Which answer is its own cannot be told, whatever the versions
        // say; its row says so and stays where it was.
        const QString lookalike = QStringLiteral("Failed|Device could not be told from another device answering as it.||");
        QTest::newRow("a clone naming its address from elsewhere, on the pack's version, the device back old")
            << QStringList{m + "|SN-A|V1.0.0.1|V3.1.0.2"}
            << QStringList{"multi|127.80.0.1@127.80.0.9|" + m + "|SN-A|V3.1.0.2", "multi|127.80.0.1|" + m + "|SN-A|V1.0.0.1"}
            << QStringList{lookalike + "127.80.0.1" + st(Status::NotToldFromLookalike)};
        QTest::newRow("an ONVIF answer naming its address from elsewhere, the device never back")
            << QStringList{m + "|SN-A|V1.0.0.1"} << QStringList{"onvif|127.80.0.1@127.80.0.9|" + m + "|SN-A|V2.0.0.1"}
            << QStringList{lookalike + "127.80.0.1" + st(Status::NotToldFromLookalike)};
        QTest::newRow("known by its MAC alone, an answer naming its address from elsewhere")
            << QStringList{m + "||V1.0.0.1"} << QStringList{"multi|127.80.0.1@127.80.0.9|" + m + "||V2.0.0.1"}
            << QStringList{lookalike + "127.80.0.1" + st(Status::NotToldFromLookalike)};
        QTest::newRow("heard from two addresses, each naming its own")
            << QStringList{m + "|SN-A|V1.0.0.1"}
            << QStringList{"multi|127.80.0.50|" + m + "|SN-A|V2.0.0.1", "multi|127.80.0.51|" + m + "|SN-A|V2.0.0.1"}
            << QStringList{lookalike + "127.80.0.1" + st(Status::NotToldFromLookalike)};
        QTest::newRow("listed without a MAC")
            << QStringList{"|SN-A|V1.0.0.1"} << QStringList{"multi|127.80.0.50||SN-A|V2.0.0.1"}
            << QStringList{"Failed|Device listed without MAC, " + judged + "127.80.0.1" + st(Status::UpgradeFailed)};
    }
    void identity()
    {
        QFETCH(QStringList, records);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, ends);
        responder_->endDelayMs = 30;
        const int n = records.size();
        Run run(n + 1); // the last record stays Holding and keeps the run going
        for (int i = 0; i < n; ++i) {
            const QStringList f = records[i].split(QLatin1Char('|'));
            const auto r = run.Record(i);
            r->mac = f[0];
            r->sn = f[1];
            // The version the device itself reported as its upload started (empty: not read;
            // the device stays listed with V1.0.0.1).
            r->versionBefore.clear();
            r->VersionAtStart(f[2]);
            // The run's pack states its version, or states none: the run's record carries what
            // it states.
            if (f.size() > 3)
                r->packVersion = PackStatedVersion(StatedPack(f[3]).Header());
            run.verifier->StartChecking(r);
        }
        for (int i = 0; i < n; ++i)
            QVERIFY(WaitState(run.Record(i), CheckSearching));
        QList<Answer> list;
        for (const QString& a : answers)
            list.append(ParseAnswer(a));
        responder_->answers = list;
        for (int i = 0; i < n; ++i)
            QVERIFY(testenv::WaitFor([&] { return run.Record(i)->IsFinished(); }, 10000));
        QCoreApplication::sendPostedEvents();
        for (int i = 0; i < n; ++i) {
            const auto r = run.Record(i);
            const QStringList e = ends[i].split(QLatin1Char('|'));
            const QString tag = QStringLiteral("record %1").arg(i);
            QVERIFY2(r->result == e[0], qPrintable(tag + ": " + r->result + " / " + r->reason));
            QCOMPARE(r->reason, e[1]);
            QCOMPARE(r->newVersion, e[2]);
            QCOMPARE(r->ip, e[3]);
            QCOMPARE(run.Watch(i).shown, QList<int>{e[4].toInt()});
            // The device's row takes the version its own answer proves new, and the address
            // of its own answer whatever the outcome.
            DeviceInfo* d = run.devices[std::size_t(i)].get();
            const bool took = r->result == QLatin1String("Succeed");
            QCOMPARE(d->GetSoftwareVersion(), took ? e[2] : QStringLiteral("V1.0.0.1"));
            QCOMPARE(d->GetIp(), e[3]);
        }
    }

    // A pass waits for its runs' end marks: an answer that comes late is still matched; a
    // pass whose runs never end is cut off and its runs stopped.
    void passWaitsForEndMarks()
    {
        responder_->endDelayMs = 400;
        Run run(2);
        const auto r = run.Record(0);
        run.verifier->StartChecking(r);
        QVERIFY(WaitState(r, CheckSearching));
        const int passesBefore = responder_->passes;
        // Replies arrive only once the pass has started.
        responder_->answers = {{"127.80.0.1", "AA:BB:CC:00:00:10", "V2.0.0.1"}};
        QVERIFY(WaitState(r, CheckSucceeded));
        QVERIFY(responder_->passes - passesBefore <= 2);

        responder_->endMarks = false;
        Run silent(2);
        silent.verifier->StartChecking(silent.Record(0));
        QVERIFY(WaitState(silent.Record(0), CheckSearching));
        const auto runs = sdk_->Of(scripted::Kind::Multi);
        QVERIFY(testenv::WaitFor([&] { return sdk_->MultiStops() >= 1 && sdk_->OnvifStops() >= 1; },
                                 SearchWorker::PassWaitMs() + 5000));
    }

    // A run whose devices all fail before uploading ends without a search pass; the
    // records are saved and the page gets event 1029.
    void allFailBeforeUpload()
    {
        Run run(3);
        for (int i = 0; i < 3; ++i)
            run.Record(i)->DeviceFailed(ReasonLoginFailed);
        QTRY_COMPARE(run.page.done, 1);
        QTest::qWait(20 * kSecondMs);
        QVERIFY(sdk_->Of(scripted::Kind::Multi).empty());
        const SheetRead book = ReadWorkbook(run.verifier->LastRecordsPath());
        QVERIFY2(book.ok, qPrintable(book.error));
        const QList<QStringList> rows = book.rows.value(QStringLiteral("Search Result"));
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.last().value(9), QStringLiteral("Failed"));
        QCOMPARE(rows.last().value(10), QStringLiteral("Login failed."));
        QFile::remove(run.verifier->LastRecordsPath());
    }

    // Leaving the page with records in every state: each unfinished one fails with its
    // reason, finished ones keep theirs, one save, one event 1029.
    void leavingThePage()
    {
        Run run(4);
        run.verifier->StartChecking(run.Record(2));
        QVERIFY(WaitState(run.Record(2), CheckSearching));
        responder_->answers = {{"127.80.0.3", "AA:BB:CC:00:00:12", "V2.0.0.1"}};
        run.verifier->StartChecking(run.Record(3));
        QVERIFY(WaitState(run.Record(3), CheckSearching));
        QVERIFY(WaitState(run.Record(2), CheckSucceeded));
        responder_->answers = {};
        run.verifier->StartChecking(run.Record(1));
        run.verifier->StopAll();
        QCOMPARE(run.Record(0)->reason, GetUpgradeFailReasons(ReasonStoppedHolding));
        QCOMPARE(run.Record(1)->reason, GetUpgradeFailReasons(ReasonStoppedRebooting));
        QCOMPARE(run.Record(2)->result, QStringLiteral("Succeed"));
        QCOMPARE(run.Record(3)->reason, GetUpgradeFailReasons(ReasonStoppedSearching));
        // The run ends once its records are saved; nothing is searched for meanwhile.
        QVERIFY(!run.verifier->IsSearching());
        QTRY_COMPARE(run.page.done, 1);
        QVERIFY(run.verifier->Records().isEmpty());
        const SheetRead book = ReadWorkbook(run.verifier->LastRecordsPath());
        QVERIFY2(book.ok, qPrintable(book.error));
        QCOMPARE(book.rows.value(QStringLiteral("Search Result")).size(), 5);
        QFile::remove(run.verifier->LastRecordsPath());
        // Nothing is left to stop.
        run.verifier->StopAll();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(run.page.done, 1);
    }

    // Starting afresh never drops a run's records unsaved: a run still going ends as it does
    // when the page is left (records failed and saved, event 1029).
    void clearSavesFirst()
    {
        Run run(2);
        run.Record(0)->DeviceFailed(ReasonLoginFailed);
        run.verifier->Clear();
        QVERIFY(run.verifier->Records().isEmpty());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(run.page.done, 1);
        const SheetRead book = ReadWorkbook(run.verifier->LastRecordsPath());
        QVERIFY2(book.ok, qPrintable(book.error));
        const QList<QStringList> rows = book.rows.value(QStringLiteral("Search Result"));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].value(10), GetUpgradeFailReasons(ReasonLoginFailed));
        QCOMPARE(rows[2].value(10), GetUpgradeFailReasons(ReasonStoppedHolding));
        QFile::remove(run.verifier->LastRecordsPath());
    }

    // Going away with a run under way fails and saves its records before the search thread
    // stops.
    void shutdownSaves()
    {
        QString path;
        {
            Run run(2);
            run.verifier->StartChecking(run.Record(0));
            path = UpgradeRecordsPath(GetSettingDir().absolutePath(), ClockNowLocal());
            QFile::remove(path);
        }
        const SheetRead book = ReadWorkbook(path);
        QVERIFY2(book.ok, qPrintable(book.error));
        const QList<QStringList> rows = book.rows.value(QStringLiteral("Search Result"));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].value(10), GetUpgradeFailReasons(ReasonStoppedRebooting));
        QCOMPARE(rows[2].value(10), GetUpgradeFailReasons(ReasonStoppedHolding));
        QFile::remove(path);
    }

    // On success only the version and the address of the answer are taken: what the answer
    // left empty keeps the device's own value. Where a pass keeps whole records, the answer's
    // whole record is taken.
    void successTakesTheAnswer()
    {
        const bool whole = MatchesOncePerMac();
        Run run(2);
        DeviceInfo* d = run.devices[0].get();
        CopyLatin1(QStringLiteral("P2P-KEEP"), d->searchInfo.p2pId, sizeof d->searchInfo.p2pId);
        d->searchInfo.rtspPort = 8554;
        const auto r = run.Record(0);
        run.verifier->StartChecking(r);
        QVERIFY(WaitState(r, CheckSearching));
        responder_->answers = {{"127.80.0.1", "AA:BB:CC:00:00:10", "V2.0.0.1"}};
        QVERIFY(WaitState(r, CheckSucceeded));
        QCOMPARE(d->GetSoftwareVersion(), QStringLiteral("V2.0.0.1"));
        QCOMPARE(d->GetIp(), QStringLiteral("127.80.0.1"));
        QCOMPARE(d->GetP2pId(), whole ? QString() : QStringLiteral("P2P-KEEP"));
        QCOMPARE(d->GetDevName(), QStringLiteral("cam"));
        QCOMPARE(int(d->searchInfo.rtspPort), whole ? 0 : 8554);
    }

    // A pass heard by a flood of answers of other devices: the device's own answer still
    // decides its record; the pass keeps at most as many answers as a search lists and says
    // once that it dropped the rest.
    void floodOfOtherAnswers()
    {
        // The responder hands the whole flood over on this thread, one answer at a time; on a
        // loaded machine, in a sanitizer build most of all, that can outlast both a pass's
        // wait for its runs' end marks and the suite's scaled time for the device to come
        // back. Both are long here, so each pass hears the whole flood and the case waits for
        // the device's own answer, not for the machine.
        Timing timing = ScaledTiming(kSecondMs);
        // Within the suite's own time-out, which only stops a hang.
        timing.upgradeBudgetSecs = 240000 / kSecondMs;
        timing.upgradeSearchGraceMs = 240000;
        SetTimingForTesting(timing);
        const auto restore = qScopeGuard([] { SetTimingForTesting(ScaledTiming(kSecondMs)); });
        static std::atomic<int> dropped{0};
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (text.contains(QStringLiteral("answers in one search pass")))
                ++dropped;
            else if (previous)
                previous(type, context, text);
        });
        dropped = 0;
        Run run(2);
        const auto r = run.Record(0);
        run.verifier->StartChecking(r);
        QVERIFY(WaitState(r, CheckSearching));
        QList<Answer> answers{{"127.80.0.1", "AA:BB:CC:00:00:10", "V2.0.0.1"}};
        for (int i = 0; i < kMaxSearchDevices + 100; ++i) {
            char mac[32];
            std::snprintf(mac, sizeof mac, "02:fd:00:00:%02x:%02x", (i >> 8) & 0xff, i & 0xff);
            answers.append({"127.82." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), mac, "V9.0.0.1"});
        }
        responder_->answers = answers;
        const bool decided = testenv::WaitFor([&] { return r->state >= CheckSucceeded; }, 240000);
        qInstallMessageHandler(previous);
        QVERIFY(decided);
        QCOMPARE(int(r->state), int(CheckSucceeded));
        QCOMPARE(r->newVersion, QStringLiteral("V2.0.0.1"));
        QVERIFY(dropped.load() >= 1); // once a pass
        QVERIFY(dropped.load() <= responder_->passes);
    }
};

QTEST_MAIN(TestVerifier)
#include "tst_verifier.moc"
