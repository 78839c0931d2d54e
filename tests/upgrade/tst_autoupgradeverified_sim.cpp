// The push upgrade's chain against simulated devices, over the HTTP interface and over the
// native protocol: a device counts as upgraded (and is reset) only when it is found again
// running the pack's version; one that comes back with its old version, and one whose
// upload is refused or breaks, ends failed with its settings kept (no reset); an inactive
// device is activated first over either transport, and one that refuses the password to be
// activated with reads as not activated. The waits and search rounds are scaled down.

#include "core/appsetting.h"
#include "core/languagetable.h"
#include "core/textids.h"
#include "device/devicelibraries.h"
#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/timing.h"
#include "device/workthreadpool.h"
#include "devicefixture.h"
#include "devicetimeouts.h"
#include "devsim.h"
#include "firmwarepack.h"
#include "listeddevice.h"
#include "simfarm.h"
#include "suitenets.h"
#include "testenv.h"
#include "upgrade/upgradepackparser.h"
#include "upgradefixture.h"

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

using fixture::PageCall;
using fixture::Pages;

namespace {

constexpr char kOld[] = "V1.0.0.1";
constexpr char kNew[] = "V3.1.0.2";
// What a device runs that was listed with kOld and has been upgraded since.
constexpr char kRunning[] = "V2.0.0.0";
constexpr char kPassword[] = "Typed123x";
constexpr char kUpload[] = "/API/Maintenance/SystemUpgrade/Upgrade";
constexpr char kReset[] = "/API/Maintenance/Reset/Set";
// Searches for a device after its upload: the first and this many more.
constexpr int kRetries = 6;
// This suite's loopback range, one per program so both can run at once.
const std::string kNet = testnet::Net("tst_autoupgradeverified_sim", TQ_TEST_VARIANT, "");

// What the pack given to the chain is.
// Unstated: the pack's version field holds a byte that is not printable ASCII, so it states
// no version (the device takes it all the same).
// OtherModel: a pack for another model than the devices'.
enum class Pack { Sound, LyingLength, LyingDigest, Truncated, HeaderOnly, Unstated, OtherModel };

std::string MakePack(Pack kind)
{
    const std::string version = kind == Pack::Unstated ? std::string(kNew) + "\xE9" : std::string(kNew);
    const std::string model = kind == Pack::OtherModel ? "NVR-TQ808" : "*";
    std::string pack = testenv::BuildPack(model, version, testenv::PackBody(48 * 1024));
    switch (kind) {
    case Pack::Sound: break;
    case Pack::LyingLength: pack[72] = char(pack[72] + 1); break;   // the header claims a byte more
    case Pack::LyingDigest: pack.back() = char(~pack.back()); break; // the body is not the one it names
    case Pack::Truncated: pack.resize(pack.size() - 100); break;
    case Pack::HeaderOnly: pack.resize(testenv::kPackHeaderBytes); break;
    case Pack::Unstated: break;
    case Pack::OtherModel: break;
    }
    return pack;
}

int Count(const std::vector<devsim::LogEntry>& log, const std::string& path)
{
    return int(std::count_if(log.begin(), log.end(), [&](const devsim::LogEntry& e) { return e.path == path; }));
}

// The statuses a chain showed, each repeat once, and as text for a failure message.
QList<int> Statuses(const QList<PageCall>& calls)
{
    QList<int> seen;
    for (const PageCall& c : calls)
        if (seen.isEmpty() || seen.last() != c.status)
            seen << c.status;
    return seen;
}
QByteArray Why(const std::string& ip, const QList<int>& seen)
{
    QByteArray why = QByteArray::fromStdString(ip) + ":";
    for (int st : seen)
        why += " " + QByteArray::number(st);
    return why;
}

} // namespace

class TestAutoUpgradeVerifiedSim : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    QTemporaryDir dir_;
    std::unique_ptr<testenv::SimFarm> farm_;
    std::unique_ptr<testenv::FreshDevices> fresh_;
    int nextMoved_ = 1;

    // The device's chain as the page queues it, from its starter to its final report, with a
    // pack of this kind; `meanwhile` is called while it goes on, with the statuses shown so
    // far. False when it did not end.
    bool RunChain(DeviceInfo& d, Pack kind, bool inactive, QList<int>* seen,
                  const std::function<void(const QList<int>&)>& meanwhile = nullptr)
    {
        const QString path = dir_.filePath(QStringLiteral("pack%1.sw").arg(int(kind)));
        const std::string bytes = MakePack(kind);
        std::ofstream(path.toStdString(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        auto loaded = std::make_shared<UpgradePackParser>();
        loaded->load(path);
        Pages pages;
        pages.QueuedBy(&d, KindAutoUpgrade);
        d.SetTaskParam({QStringLiteral("admin"), QString::fromLatin1(kPassword)});
        d.upgradeUpload = UpgradeUpload{path, loaded, nullptr, nullptr};
        WorkThreadPool::GetInstance()->AddTask(
            inactive ? &DeviceInfo::StartActivateBeforeUpgrade : &DeviceInfo::StartAutoUpgrade, &d, 0);
        // The chain ends by itself once its searches are used up (a native search takes 3 s):
        // the bound outlasts them, with room for the uploads and device time-outs of a busy
        // machine, and only stops a hang.
        const Timing& t = GetTiming();
        const int searchesMs = (std::max(t.autoUpgradeSearchRetries, t.autoUpgradeNativeSearchRetries) + 1)
                               * (t.autoUpgradeSearchWaitMs + std::max(t.autoUpgradeSearchMs, 3000));
        const bool ended = testenv::WaitFor(
            [&] {
                if (meanwhile)
                    meanwhile(Statuses(pages.log.Calls()));
                return !pages.log.Calls().isEmpty() && pages.log.Calls().last().flag;
            },
            60000 + searchesMs);
        // Let go soon after; the bound only stops a hang, and outlasts a few of the suites'
        // device time-outs (up to 30 s each: a thread of the chain may still wait out one or
        // two on a busy machine).
        const bool letGo = testenv::WaitFor([&] { return !d.IsBusyForPage() && d.HoldCount() == 0; }, 120000);
        *seen = Statuses(pages.log.Calls());
        if (!ended || !letGo || seen->isEmpty()) {
            QStringList shown;
            for (int status : *seen)
                shown << QString::number(status);
            qWarning("chain: ended %d, let go %d (busy %d, holds %d), statuses %s", int(ended), int(letGo),
                     int(d.IsBusyForPage()), d.HoldCount(), qPrintable(shown.join(QLatin1Char(' '))));
        }
        return ended && letGo && !seen->isEmpty();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(dir_.isValid());
        // The test language: text n reads "T<n>".
        CreateLanguageTable(testenv::TestDataDir() + "/Language/TEST.xml");
        testenv::UseDeviceTestTimeouts();
        upgradefixture::ShortPushSearches(kRetries);
        farm_ = std::make_unique<testenv::SimFarm>(kNet + "0.1");
        farm_->SearchHere();
        fresh_ = std::make_unique<testenv::FreshDevices>(*farm_, kNet + "1.", [](devsim::DeviceSetup& s) {
            s.software = kOld;
            s.rebootMs = 500;
            s.users = {{"admin", kPassword}};
        });
        QVERIFY(InitDeviceLibraries());
        ZQAppSetting* s = ZQAppSetting::GetInstance();
        s->companyId = 1;
        s->defaultUser = QStringLiteral("admin");
        s->extraPassword.clear();
    }
    void cleanupTestCase()
    {
        ZQAppSetting::GetInstance()->curProtocol = 0;
        fresh_.reset();
        farm_.reset();
        ReleaseDeviceLibraries();
    }

    // One device's chain from the page's starter to its final report: the status it ends
    // with, the steps it took, the version its row shows and whether it was reset.
    void chain_data()
    {
        QTest::addColumn<int>("protocol"); // 0 the HTTP interface, 1 the native protocol
        QTest::addColumn<int>("pack");
        // "", "old version", "inactive", "behind the listing"; "inactive, rules": inactive, and the
        // typed password breaks its account rules; "unread": behind the listing, and
        // its version before the upgrade cannot be read (over HTTP its probe is not answered,
        // natively its device information is refused), "unread, old version" the same and
        // the pack does not take.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("upgraded");
        const auto P = [](Pack p) { return int(p); };
        const int succeeded = Status::Succeeded, same = Status::OldVersionRunning;
        for (int protocol : {0, 1}) {
            const char* t = protocol == 0 ? "http" : "native";
            // A pack the device refuses reads as its refusal (13) over either transport, as it
            // is announced (over HTTP it answers the token request without a token, and
            // nothing is uploaded) and once it is uploaded (its body not the one its header
            // names: over HTTP it answers the whole upload with 400 and the fault it found).
            const int refused = Status::UpgradeRejected;
            QTest::addRow("%s: upgraded", t) << protocol << P(Pack::Sound) << "" << succeeded << true;
            QTest::addRow("%s: back with the old version", t) << protocol << P(Pack::Sound) << "old version" << same
                                                              << false;
            QTest::addRow("%s: inactive, activated first", t) << protocol << P(Pack::Sound) << "inactive"
                                                              << succeeded << true;
            // It still waits for its first password, and its row says so, as every page does.
            QTest::addRow("%s: inactive, the password breaks its rules", t)
                << protocol << P(Pack::Sound) << "inactive, rules" << int(Status::NotActivated) << false;
            // The device has run another version since it was listed, and the pack does not
            // take: it comes back with the version it reported as its upload started.
            QTest::addRow("%s: newer than listed, the pack does not take", t)
                << protocol << P(Pack::Sound) << "behind the listing" << same << false;
            // Its version before not read: the pack's stated version alone tells; where the
            // pack states none, nothing tells, and the device is not reset.
            QTest::addRow("%s: version before not read, back on the pack's version", t)
                << protocol << P(Pack::Sound) << "unread" << succeeded << true;
            QTest::addRow("%s: version before not read, the pack states none and does not take", t)
                << protocol << P(Pack::Unstated) << "unread, old version" << int(Status::UpgradeFailed) << false;
            QTest::addRow("%s: the pack states no version and does not take", t)
                << protocol << P(Pack::Unstated) << "behind the listing" << same << false;
            QTest::addRow("%s: lying digest", t) << protocol << P(Pack::LyingDigest) << "" << refused << false;
            QTest::addRow("%s: header only", t) << protocol << P(Pack::HeaderOnly) << "" << refused << false;
            QTest::addRow("%s: another model's pack", t) << protocol << P(Pack::OtherModel) << "" << refused << false;
            if (protocol == 0) {
                QTest::addRow("%s: lying length", t) << protocol << P(Pack::LyingLength) << "" << refused << false;
                QTest::addRow("%s: truncated", t) << protocol << P(Pack::Truncated) << "" << refused << false;
            }
        }
    }
    void chain()
    {
        QFETCH(int, protocol);
        QFETCH(int, pack);
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(bool, upgraded);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        const bool rules = fault == QLatin1String("inactive, rules");
        const bool inactive = fault == QLatin1String("inactive") || rules;
        const std::string ip = fresh_->Add([&](devsim::DeviceSetup& s) {
            s.activated = !inactive;
            if (inactive)
                s.users = {{"admin", "Factory0x"}};
            if (rules)
                s.rules.minLength = int(std::strlen(kPassword)) + 1;
            devsim::FillIdentity(s); // the device id and key that its activation is sent with
        });
        QVERIFY(!ip.empty());
        const bool unread = fault.startsWith(QLatin1String("unread"));
        const bool behind = fault == QLatin1String("behind the listing") || unread;
        const bool comesBackOld = fault.endsWith(QLatin1String("old version")) || fault == QLatin1String("behind the listing");
        if (comesBackOld)
            farm_->sim().addFault(ip, {devsim::Fault::ComeBackOldVersion, protocol == 0 ? kUpload : "native/upgrade"});
        if (unread && protocol == 0)
            farm_->sim().addFault(ip, {devsim::Fault::SilentDiscovery, "", 1}); // the probe before the upload
        if (unread && protocol == 1)
            farm_->sim().addFault(ip, {devsim::Fault::RefuseCommand, "native/devinfo"});

        // The device as the search listed it, with the keys its activation needs.
        DeviceInfo d;
        testenv::ListFromSim(&d, farm_->sim().device(ip));
        if (behind)
            farm_->sim().update(ip, [](devsim::DeviceSetup& s) { s.software = kRunning; });
        QList<int> seen;
        QVERIFY(RunChain(d, Pack(pack), inactive, &seen));
        const QByteArray why = Why(ip, seen);
        QVERIFY2(seen.last() == status, why);
        QCOMPARE(d.GetStatus(), status);
        // Found again only with the new version; searched for only after an upload it took.
        QCOMPARE(seen.contains(Status::FoundAfterUpgrade), upgraded);
        QCOMPARE(seen.contains(Status::SearchingAfterUpgrade), upgraded || comesBackOld);

        const devsim::DeviceSetup now = farm_->sim().device(ip);
        const std::vector<devsim::LogEntry> log = farm_->sim().log(ip);
        const bool reset = protocol == 0 ? Count(log, kReset) > 0 : !now.lastResetFlags.empty();
        QVERIFY2(reset == upgraded, why);
        QCOMPARE(now.software, std::string(upgraded ? kNew : behind ? kRunning : kOld));
        // The row shows the version the device was found running, or still the one it had.
        QCOMPARE(d.GetSoftwareVersion(), QString::fromLatin1(upgraded ? kNew : kOld));
        if (inactive) {
            QCOMPARE(now.activated, !rules);
            QCOMPARE(now.users.front().password, std::string(rules ? "Factory0x" : kPassword));
            QCOMPARE(d.IsActivated(), !rules);
        }
        // Refused as it was announced, or never announced: nothing went up. Refused once it
        // was uploaded: all of it went up, and the device answered it.
        const bool refusedUploaded = status == Status::UpgradeRejected && Pack(pack) == Pack::LyingDigest;
        if (protocol == 1 || (status == Status::UpgradeRejected && !refusedUploaded) || rules)
            QCOMPARE(Count(log, kUpload), 0);
        if (protocol == 0 && status == Status::UpgradeRejected) {
            const int64_t sent = refusedUploaded ? int64_t(MakePack(Pack(pack)).size()) : 0;
            QCOMPARE(farm_->sim().uploadedBytes(ip), sent);
            QCOMPARE(Count(log, kUpload), refusedUploaded ? 1 : 0);
            for (const devsim::LogEntry& e : log)
                if (e.path == kUpload)
                    QCOMPARE(e.status, 400);
        }
        farm_->sim().removeDevice(ip);
    }

    // The device is the one that answers for itself. One that comes back at another
    // address is reset there, never at its old address (where another device may live now),
    // and its row takes the new address; an answer from a MAC twin (the same MAC, another
    // serial number) is no evidence for it, and its version never reaches the device's row.
    void identity_data()
    {
        QTest::addColumn<int>("protocol"); // 0 the HTTP interface, 1 the native protocol
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        for (int protocol : {0, 1}) {
            const char* t = protocol == 0 ? "http" : "native";
            QTest::addRow("%s: moved, a stranger at the old address", t) << protocol << "stranger" << int(Status::Succeeded);
            QTest::addRow("%s: moved, nobody at the old address", t) << protocol << "moved" << int(Status::Succeeded);
            QTest::addRow("%s: MAC twin on the new version, the device back old", t)
                << protocol << "twin new" << int(Status::OldVersionRunning);
            QTest::addRow("%s: MAC twin on another version, the device never back", t)
                << protocol << "twin other" << int(Status::NotFoundAfterUpgrade);
            // A twin that answers without a serial number or device id is not the device,
            // which is listed with both, whatever version it runs.
            QTest::addRow("%s: bare MAC twin on the new version, the device never back", t)
                << protocol << "bare twin new" << int(Status::NotFoundAfterUpgrade);
            QTest::addRow("%s: bare MAC twin on an older version, the device never back", t)
                << protocol << "bare twin older" << int(Status::NotFoundAfterUpgrade);
            // Listed by its MAC alone, and two devices answer under it: which is the device
            // cannot be told.
            QTest::addRow("%s: known by its MAC alone, two devices under it", t)
                << protocol << "mac only" << int(Status::UpgradeFailed);
            // Listed by its MAC alone, never back, and a twin elsewhere answers on the pack's
            // version: only an answer from where it is listed is its own. Not told, the row
            // stays, nobody is reset.
            QTest::addRow("%s: known by its MAC alone, a lone twin elsewhere", t)
                << protocol << "lone twin" << int(Status::UpgradeFailed);
            // Back at another address with its old version: its row takes that address.
            QTest::addRow("%s: moved, back with its old version, a stranger at the old address", t)
                << protocol << "moved old" << int(Status::OldVersionRunning);
        }
    }
    void identity()
    {
        QFETCH(int, protocol);
        QFETCH(QString, kind);
        QFETCH(int, status);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        devsim::Simulator& sim = farm_->sim();
        const bool movedOld = kind == QLatin1String("moved old");
        const bool moves = kind == QLatin1String("stranger") || kind == QLatin1String("moved") || movedOld;
        const bool macOnly = kind == QLatin1String("mac only");
        const bool loneTwin = kind == QLatin1String("lone twin");
        const bool bareTwin = kind.startsWith(QLatin1String("bare twin"));
        const std::string newIp = kNet + "2." + std::to_string(nextMoved_++);
        const std::string ip = fresh_->Add([&](devsim::DeviceSetup& s) {
            if (macOnly || loneTwin)
                s.blankSerial = true; // no serial number, no device id
            else
                devsim::FillIdentity(s);
            s.rebootMs = 50; // back at once when the case brings it back
            if (moves)
                s.rebootIp = newIp;
        });
        QVERIFY(!ip.empty());
        // Away after its upload until the case has set the scene (its old address is free
        // at once): a device that moves is then brought back running the new version; one
        // beside a twin on the new version is brought back with its old one once a search
        // has heard only the twin.
        // One that moves back with its old version comes back on its own, and keeps it.
        if (movedOld)
            sim.addFault(ip, {devsim::Fault::ComeBackOldVersion, protocol == 0 ? kUpload : "native/upgrade"});
        else
            sim.addFault(ip, {devsim::Fault::NeverComeBack, "", 1});
        const bool twinNew = kind == QLatin1String("twin new");
        std::string twin;
        // The same MAC, its own address and serial number (a bare twin: none, and no device
        // id either). Beside a device known by its MAC alone that comes back, it appears only
        // as the device does: a twin heard alone from elsewhere ends the chain at once.
        const auto addTwin = [&] {
            const std::string mac = sim.device(ip).mac;
            const std::string version = twinNew || loneTwin || kind == QLatin1String("bare twin new") ? kNew
                                        : kind == QLatin1String("bare twin older")       ? "V0.9.0.0"
                                        : macOnly                                         ? kOld
                                                                                          : "V7.7.7.7";
            twin = fresh_->Add([&](devsim::DeviceSetup& s) {
                s.mac = mac;
                s.software = version;
                s.blankSerial = bareTwin || macOnly || loneTwin;
            });
            QVERIFY(!twin.empty());
            if (macOnly || loneTwin)
                QVERIFY(sim.device(twin).serial.empty() && sim.device(ip).serial.empty() && sim.device(ip).devId.empty());
            else
                QVERIFY(sim.device(twin).serial != sim.device(ip).serial);
        };
        if (!moves && !macOnly)
            addTwin();
        // Searched for long enough that the scene is set before the device is given up, and
        // no longer than that where it ends given up (a native search takes 3 s).
        upgradefixture::ShortPushSearches(movedOld ? 3 : moves ? 40 : twinNew || macOnly ? 3 : 1);

        DeviceInfo d;
        testenv::ListFromSim(&d, sim.device(ip));
        std::string stranger;
        bool back = false;
        const auto setScene = [&](const QList<int>& shown) {
            if (back)
                return;
            if ((twinNew || macOnly) && shown.contains(Status::SearchingAgainAfterUpgrade)) {
                // Known by its MAC alone, it is back on the new version beside its twin.
                if (macOnly) {
                    addTwin();
                    sim.update(ip, [](devsim::DeviceSetup& s) { s.software = kNew; });
                }
                sim.reboot(ip);
                back = true;
            }
            if (!moves || sim.device(newIp).ip != newIp)
                return;
            if (kind == QLatin1String("stranger") || movedOld) {
                devsim::DeviceSetup s;
                s.ip = ip;
                s.mac = "02:00:5e:10:00:" + std::to_string(10 + protocol);
                s.serial = "STRANGER" + std::to_string(protocol);
                s.software = kOld;
                s.users = {{"admin", kPassword}};
                stranger = farm_->Add(s);
            }
            back = true;
            if (movedOld)
                return; // back on its own, with its old version
            sim.update(newIp, [](devsim::DeviceSetup& s) { s.software = kNew; });
            sim.reboot(newIp);
        };
        QList<int> seen;
        QVERIFY(RunChain(d, Pack::Sound, false, &seen, setScene));
        upgradefixture::ShortPushSearches(kRetries);
        const QByteArray why = Why(ip, seen);
        QVERIFY2(seen.last() == status, why);
        QCOMPARE(moves || twinNew || macOnly, back);
        if (kind == QLatin1String("stranger") || movedOld)
            QVERIFY(!stranger.empty());

        // Who was reset: over HTTP the reset requests each address was sent; over the
        // native protocol the reset block the device at that address took.
        const auto wasReset = [&](const std::string& at) {
            return protocol == 0 ? Count(sim.log(at), kReset) > 0 : !sim.device(at).lastResetFlags.empty();
        };
        // The device at its old address, whoever that is now, and a twin are never reset.
        QVERIFY2(!wasReset(ip), why);
        if (!twin.empty())
            QVERIFY2(!wasReset(twin), why);
        if (movedOld) {
            // Not reset anywhere; its row shows the address it answered from, with the version
            // it still runs.
            QVERIFY2(!wasReset(newIp), why);
            QCOMPARE(d.GetIp(), QString::fromStdString(newIp));
            QCOMPARE(d.GetSoftwareVersion(), QString::fromLatin1(kOld));
            QCOMPARE(sim.device(newIp).software, std::string(kOld));
        } else if (moves) {
            // Reset where it answered from, and its row shows that address and the version
            // it was found running.
            QVERIFY2(wasReset(newIp), why);
            QCOMPARE(d.GetIp(), QString::fromStdString(newIp));
            QCOMPARE(d.GetSoftwareVersion(), QString::fromLatin1(kNew));
        } else {
            QCOMPARE(d.GetIp(), QString::fromStdString(ip));
            QCOMPARE(d.GetSoftwareVersion(), QString::fromLatin1(kOld));
            QCOMPARE(sim.device(ip).software, std::string(macOnly ? kNew : kOld));
        }
        for (const std::string& at : {ip, newIp, twin})
            if (!at.empty())
                sim.removeDevice(at);
    }

    // Another host answers as the device: a clone (its MAC, serial number and device id) at an
    // address of its own, naming the device's address, answering before it. The searches hear
    // every answer with the address it came from, so the clone is told for what it is: the
    // device is neither found upgraded nor reset, and its row says it cannot be told from the
    // device answering as it. The device runs kRunning and its upload does not take.
    //  - at the version read (over HTTP): the clone answers the probe before the upload with
    //    V0.0.0.9 and is gone after it; the pack states no version, so only the version before
    //    could tell, and it is not known;
    //  - after the upload: the clone answers every search with the pack's version.
    void lookalikes_data()
    {
        QTest::addColumn<int>("protocol"); // 0 the HTTP interface, 1 the native protocol
        QTest::addColumn<bool>("atVersionRead");
        QTest::newRow("http: a clone at the version read") << 0 << true;
        QTest::newRow("http: a clone after the upload") << 0 << false;
        QTest::newRow("native: a clone after the upload") << 1 << false;
    }
    void lookalikes()
    {
        QFETCH(int, protocol);
        QFETCH(bool, atVersionRead);
        ZQAppSetting::GetInstance()->curProtocol = protocol;
        devsim::Simulator& sim = farm_->sim();
        const std::string ip = fresh_->Add([](devsim::DeviceSetup& s) {
            devsim::FillIdentity(s);
            s.software = kRunning;
        });
        QVERIFY(!ip.empty());
        sim.addFault(ip, {devsim::Fault::ComeBackOldVersion, protocol == 0 ? kUpload : "native/upgrade"});
        // The clone's answers come first.
        sim.addFault(ip, {devsim::Fault::Slow, "discovery", -1, 400});
        const devsim::DeviceSetup device = sim.device(ip);
        const auto addClone = [&](const char* version) {
            return fresh_->Add([&](devsim::DeviceSetup& s) {
                s.mac = device.mac;
                s.serial = device.serial;
                s.devId = device.devId;
                s.answersAs = ip;
                s.software = version;
            });
        };
        std::string clone = atVersionRead ? addClone("V0.0.0.9") : std::string();
        QVERIFY(!atVersionRead || !clone.empty());
        // Long enough searches for the device's own slow answer, and a wait before them that
        // lets the scene change as the upload goes.
        Timing t = GetTiming();
        t.autoUpgradeSearchWaitMs = 2000;
        t.autoUpgradeSearchMs = 1500;
        t.autoUpgradeSearchRetries = t.autoUpgradeNativeSearchRetries = 2;
        SetTimingForTesting(t);
        const auto restore = qScopeGuard([] { upgradefixture::ShortPushSearches(kRetries); });

        DeviceInfo d;
        testenv::ListFromSim(&d, device);
        bool uploading = false;
        const auto setScene = [&](const QList<int>& shown) {
            if (uploading || !(shown.contains(Status::AutoUploading) || shown.contains(Status::Uploaded)))
                return;
            uploading = true;
            if (atVersionRead) {
                sim.removeDevice(clone); // it answered the version read only
                clone.clear();
            } else {
                clone = addClone(kNew);
            }
        };
        QList<int> seen;
        QVERIFY(RunChain(d, atVersionRead ? Pack::Unstated : Pack::Sound, false, &seen, setScene));
        const QByteArray why = Why(ip, seen);
        QVERIFY2(uploading, why);
        QVERIFY2(atVersionRead || !clone.empty(), why);
        QVERIFY2(seen.last() == Status::NotToldFromLookalike, why);
        QVERIFY2(!seen.contains(Status::FoundAfterUpgrade), why);
        // Nobody was reset: the device keeps its settings, and still runs what it ran.
        const auto wasReset = [&](const std::string& at) {
            return protocol == 0 ? Count(sim.log(at), kReset) > 0 : !sim.device(at).lastResetFlags.empty();
        };
        QVERIFY2(!wasReset(ip), why);
        if (!clone.empty())
            QVERIFY2(!wasReset(clone), why);
        QCOMPARE(sim.device(ip).software, std::string(kRunning));
        QCOMPARE(d.GetSoftwareVersion(), QString::fromLatin1(kRunning));
        QCOMPARE(d.GetIp(), QString::fromStdString(ip));
        QCOMPARE(d.StatusText(d.GetStatus()), QStringLiteral("T%1").arg(TextId::CannotTellFromLookalike));
        for (const std::string& at : {ip, clone})
            if (!at.empty())
                sim.removeDevice(at);
    }
};

QTEST_MAIN(TestAutoUpgradeVerifiedSim)
#include "tst_autoupgradeverified_sim.moc"
