// The device side of the manual upgrade against simulated devices: the token request as it
// is written, the HTTP path (key material, token, upload of the page's pack, the session's
// end), its refusals (no login, no file name, no token, a device that drops the upload or
// refuses the pack it was sent; a device of the test's own in front of a simulated one that
// refuses a step by name, whose row and record say so), the native path with its upgrade
// mode, the SDK's reports as they are relayed, and the pack reader.

#include "core/languagetable.h"
#include "core/program.h"
#include "core/textids.h"
#include "device/deviceinfo.h"
#include "device/devicelibraries.h"
#include "device/deviceop.h"
#include "device/keyexchange.h"
#include "device/requests.h"
#include "device/timing.h"
#include "device/upgradeevidence.h"
#include "device/versionread.h"
#include "devicefixture.h"
#include "devicerelay.h"
#include "devicetimeouts.h"
#include "devsim.h"
#include "listeddevice.h"
#include "simfarm.h"
#include "suitenets.h"
#include "testenv.h"
#include "upgrade/upgradepackparser.h"
#include "upgrade/upgraderecords.h"
#include "upgrade/upgraderesultchecker.h"
#include "upgrade/upgraderunvariant.h"
#include "upgrade/upgradescheduler.h"

#include <QtTest>

#include <json/json.h>

#include <fstream>

#include <sys/stat.h>

using namespace fixture;

namespace {

// A loopback address of this suite, in its program's own network (tests/support/suitenets.h).
std::string Here(const char* tail)
{
    return testnet::Net("tst_upgradetask", TQ_TEST_VARIANT, tail);
}

const char* kUpload = "/API/Maintenance/SystemUpgrade/Upgrade";
const char* kToken = "/API/Maintenance/SystemUpgrade/Token";
const char* kKeys = "/API/Maintenance/TransKey/Get";

int Count(const std::vector<devsim::LogEntry>& log, const std::string& path)
{
    int n = 0;
    for (const auto& e : log)
        n += e.path == path;
    return n;
}

const devsim::LogEntry* Last(const std::vector<devsim::LogEntry>& log, const std::string& path)
{
    const devsim::LogEntry* last = nullptr;
    for (const auto& e : log)
        if (e.path == path)
            last = &e;
    return last;
}

// What the device's upload tells its run's record (GUI thread).
struct RecordCatcher : DeviceUpgradeRecord {
    void DeviceFailed(int) override {}
    void Uploaded() override { uploaded = true; }
    void VersionAtStart(const QString& version) override { before = version; }
    qint64 SecondsLeft() const override { return 0; }
    bool uploaded = false;
    QString before; // the version the device itself reported, where it could be read
};

} // namespace

class TestUpgradeTask : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    QTemporaryDir dir_;
    std::unique_ptr<testenv::SimFarm> farm_;
    std::unique_ptr<testenv::FreshDevices> fresh_;
    QString packPath_;
    std::shared_ptr<UpgradePackParser> pack_;
    // The program's pacing as the page sets it up: the devices here begin at their login.
    std::unique_ptr<UpgradeScheduler> scheduler_;

    // One device of the simulator and its object, the upgrade page registered.
    struct Target {
        std::string ip;
        DeviceInfo device;
        Pages pages;
    };
    std::unique_ptr<Target> Make(const testenv::FreshDevices::Tweak& tweak = nullptr)
    {
        auto t = std::make_unique<Target>();
        t->ip = fresh_->Add(tweak);
        if (t->ip.empty())
            return nullptr;
        testenv::ListFromSim(&t->device, farm_->sim().device(t->ip));
        t->pages.QueuedBy(&t->device, KindUpgrade);
        t->device.SetTaskParam({QStringLiteral("admin"), QStringLiteral("Admin123")});
        t->device.upgradeUpload = UpgradeUpload{packPath_, pack_, nullptr, nullptr};
        return t;
    }
    // A pack of these bytes, read as the page reads one.
    std::shared_ptr<UpgradePackParser> PackOf(const char* name, const std::string& bytes)
    {
        const QString path = dir_.filePath(QString::fromLatin1(name));
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
        auto pack = std::make_shared<UpgradePackParser>();
        pack->load(path);
        return pack;
    }
    // Runs operation 1 until the device reports an end of its upgrade.
    static int Upgrade(Target& t)
    {
        DeviceInfo::StartUpgrade(&t.device);
        const bool ended = testenv::WaitFor(
            [&] {
                const int s = t.device.GetStatus();
                return !t.device.busy.load() && s != Status::PleaseWait && s != Status::LoggedIn && s != -1;
            },
            60000);
        return ended ? t.device.GetStatus() : -2;
    }
    QList<int> Statuses(const Target& t) const
    {
        QList<int> out;
        for (const PageCall& c : t.pages.log.For(&t.device)) {
            const int s = c.status;
            if (out.isEmpty() || out.last() != s)
                out.append(s);
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(dir_.isValid());
        testenv::UseDeviceTestTimeouts();
        QVERIFY(InitDeviceLibraries());
        scheduler_ = ProgramPart<UpgradeRunVariant>()->MakeUpgradeScheduler();
        scheduler_->PageBuilt(0);
        farm_ = std::make_unique<testenv::SimFarm>(Here("0.1"));
        farm_->SearchHere();
        fresh_ = std::make_unique<testenv::FreshDevices>(*farm_, Here("1."), [](devsim::DeviceSetup& s) {
            s.software = "V1.0.0.1";
            s.rebootMs = 300;
        });
        packPath_ = dir_.filePath(QStringLiteral("cam_v2.sw"));
        std::ofstream(packPath_.toStdString(), std::ios::binary) << devsim::MakeFirmwarePack("*", "V2.0.0.7", 300000);
        pack_ = std::make_shared<UpgradePackParser>();
        pack_->load(packPath_);
        QCOMPARE(pack_->Content().size(), 1024 + 300000);
    }
    void cleanupTestCase()
    {
        fresh_.reset();
        farm_.reset();
        ReleaseDeviceLibraries();
    }
    void init() { SetProfile(0, 0); }

    // The token request: compact, keys in order, the header as 1024 numbers 0 to 255
    // (zeros after a shorter pack), the size of the whole pack.
    void tokenRequest()
    {
        QByteArray header(600, '\x01');
        header[0] = char(0xFF);
        const QByteArray body = BuildUpgradeTokenBody("c2VjcmV0", 7, QStringLiteral("cam_v2.sw"), 600, header);
        QVERIFY(body.startsWith("{\"data\":{\"base_secondary_authentication\":{\"cipher\":\"c2VjcmV0\",\"seq\":7},"
                                "\"file_name\":\"cam_v2.sw\",\"file_size\":600,\"upgrade_head\":[255,1,1,"));
        QVERIFY2(body.endsWith(",0,0]},\"version\":\"1.0\"}"), body.right(40).constData());
        Json::Value v;
        QVERIFY(ParseJsonString(body, &v));
        const Json::Value& head = v["data"]["upgrade_head"];
        QCOMPARE(int(head.size()), 1024);
        QCOMPARE(head[0].asInt(), 255);
        QCOMPARE(head[599].asInt(), 1);
        for (int i = 600; i < 1024; ++i)
            QCOMPARE(head[i].asInt(), 0);
        // A pack of 64 MiB announces its size as it is.
        const QByteArray big = BuildUpgradeTokenBody("x", 1, QStringLiteral("p"), 64LL * 1024 * 1024, header);
        QVERIFY(big.contains("\"file_size\":67108864,"));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::newRow("drive") << "C:/fw/cam_v2.sw" << true << "cam_v2.sw";
        QTest::newRow("absolute") << "/home/me/packs/cam.bin" << true << "cam.bin";
        QTest::newRow("no slash") << "cam.sw" << false << "";
        QTest::newRow("empty") << "" << false << "";
    }
    void fileNames()
    {
        QFETCH(QString, path);
        QFETCH(bool, ok);
        QFETCH(QString, name);
        QString got;
        QCOMPARE(PackFileName(path, &got), ok);
        QCOMPARE(got, name);
    }

    // Over HTTP: key material, the token request announcing the page's pack, the upload of
    // those same bytes, "uploaded", and the upgrade session closed.
    void overHttp()
    {
        auto t = Make([](devsim::DeviceSetup& s) { devsim::FillIdentity(s); });
        QVERIFY(t);
        // The device has run another version since it was listed: its run's record compares
        // with what the device itself reports as its upgrade starts.
        farm_->sim().update(t->ip, [](devsim::DeviceSetup& s) { s.software = "V1.5.0.0"; });
        auto record = std::make_shared<SearchWorker::Record>(&t->device);
        QCOMPARE(record->oldVersion, QString()); // not read yet, and not the listed one
        t->device.upgradeUpload.record = record;
        QCOMPARE(Upgrade(*t), int(Status::Uploaded));
        QVERIFY(testenv::WaitFor([&] { return record->oldVersion == QLatin1String("V1.5.0.0"); }, 10000));
        t->device.upgradeUpload.record.reset();
        record.reset();
        const auto log = farm_->sim().log(t->ip);
        const devsim::LogEntry* token = Last(log, kToken);
        QVERIFY(token);
        Json::Value body;
        QVERIFY(ParseJsonString(QByteArray::fromStdString(token->body), &body));
        QCOMPARE(body["data"]["file_name"].asString(), std::string("cam_v2.sw"));
        QCOMPARE(body["data"]["file_size"].asInt64(), Json::Int64(pack_->Content().size()));
        const devsim::LogEntry* upload = Last(log, kUpload);
        QVERIFY(upload);
        QCOMPARE(upload->status, 200);
        QCOMPARE(upload->bodyBytes, qint64(pack_->Content().size()));
        // Token issued, uploading, uploaded, each told to the upgrade page.
        const QList<int> statuses = Statuses(*t);
        QVERIFY(statuses.contains(Status::PreparingUpgrade));
        QVERIFY(statuses.contains(Status::Uploading));
        QCOMPARE(statuses.last(), int(Status::Uploaded));
        QVERIFY(!t->device.wrapperSession.load().IsOpen());
        QCOMPARE(t->device.uploadThread.load(), nullptr);
        QVERIFY(!t->device.busy.load());
        // The device reboots into the pack's version (at once: the logout finds it gone).
        QVERIFY(farm_->WaitUp(t->ip, 20000));
        QCOMPARE(farm_->sim().device(t->ip).software, std::string("V2.0.0.7"));
        QCOMPARE(t->device.HoldCount(), 0);
    }

    // The version read before an HTTP upgrade, through the run's one probe over loopback:
    // every answer of its round counts, each with the address it came from. An answer is the
    // device's version only when it is its own (its MAC, with the serial number and device id
    // it is listed with where it has them) and came from the address it is listed at, naming
    // it; answers from there that disagree, or one under its identity from another host
    // (naming its address), leave it unknown, as does no answer. Each scene is a device of
    // the one run (its own MAC), listed with serial number and device id or by its MAC alone,
    // beside what else answers as it.
    void versionRead()
    {
        enum Other { Nobody, TwinNamingIt, CloneNamingIt, TwinElsewhere };
        struct Scene {
            const char* name;
            bool macAlone;             // listed by its MAC alone, else with serial and device id
            std::string software;      // what the device answers with
            bool silent;               // the device does not answer
            std::string alsoAnswers;   // a second answer from its address, with this version
            Other other;               // another host answering under its MAC
            bool lowerMac;             // listed with its MAC in lower case
            QString want;              // what the read says it runs; empty: unknown
            std::string ip;
            VersionRead::Device listed;
        };
        const std::string v = "V1.5.0.0";
        const QString V = QString::fromStdString(v);
        std::vector<Scene> scenes = {
            {"its own answer", false, v, false, "", Nobody, false, V},
            {"MAC alone: its own answer", true, v, false, "", Nobody, false, V},
            {"its MAC listed in lower case", false, v, false, "", Nobody, true, V},
            {"silent", false, v, true, "", Nobody, false, ""},
            {"MAC alone: silent", true, v, true, "", Nobody, false, ""},
            {"its answer without a version", false, "", false, "", Nobody, false, ""},
            {"a version that fills the record's field", false, std::string(35, '7'), false, "", Nobody, false,
             QString(35, QLatin1Char('7'))},
            {"a version longer than the record's field", false, std::string(36, '7'), false, "", Nobody, false, ""},
            // One address answering twice: with one version it is that; with two, something
            // else answers as the device at its address.
            {"its address answers twice alike", false, v, false, v, Nobody, false, V},
            {"its address answers twice with two versions", false, v, false, "V0.9.0.0", Nobody, false, ""},
            {"MAC alone: its address answers twice with two versions", true, v, false, "V0.9.0.0", Nobody, false, ""},
            // A MAC twin (another serial number, or none) answers first from its own address,
            // naming the device's: not the device, which is still heard; known by its MAC alone
            // the device cannot be told from it.
            {"a twin naming its address answers first", false, v, false, "", TwinNamingIt, false, V},
            {"MAC alone: a twin naming its address answers first", true, v, false, "", TwinNamingIt, false, ""},
            // A clone (its MAC, serial number and device id; known by its MAC alone, a twin is
            // one) answers first, naming its address.
            {"a clone naming its address answers first", false, v, false, "", CloneNamingIt, false, ""},
            // The device is silent, another host names its address.
            {"silent, another host naming its address", false, v, true, "", CloneNamingIt, false, ""},
            {"MAC alone: silent, another host naming its address", true, v, true, "", CloneNamingIt, false, ""},
            // A twin at an address of its own, answering for itself.
            {"a twin at its own address", false, v, false, "", TwinElsewhere, false, V},
            {"MAC alone: a twin at its own address", true, v, false, "", TwinElsewhere, false, V},
        };
        devsim::Simulator& sim = farm_->sim();
        std::vector<std::string> added;
        QVector<VersionRead::Device> run;
        for (Scene& c : scenes) {
            c.ip = fresh_->Add([&](devsim::DeviceSetup& s) {
                s.software = c.software;
                s.alsoAnswers = c.alsoAnswers;
                if (c.macAlone)
                    s.blankSerial = true; // no serial number, no device id
                else
                    devsim::FillIdentity(s);
            });
            QVERIFY2(!c.ip.empty(), c.name);
            added.push_back(c.ip);
            const devsim::DeviceSetup device = sim.device(c.ip);
            if (c.silent)
                sim.addFault(c.ip, {devsim::Fault::SilentDiscovery});
            else if (c.other != Nobody)
                sim.addFault(c.ip, {devsim::Fault::Slow, "discovery", -1, 500}); // the other answers first
            if (c.other != Nobody) {
                const std::string other = fresh_->Add([&](devsim::DeviceSetup& s) {
                    s.mac = device.mac;
                    s.software = "V0.9.0.0";
                    if (c.other == CloneNamingIt) {
                        s.serial = device.serial;
                        s.blankSerial = device.serial.empty();
                        s.devId = device.devId;
                    } else {
                        s.blankSerial = c.macAlone;
                        s.serial = c.macAlone ? std::string() : "SN-TWIN-" + device.serial;
                    }
                    if (c.other != TwinElsewhere)
                        s.answersAs = c.ip;
                });
                QVERIFY2(!other.empty(), c.name);
                added.push_back(other);
            }
            const QString mac = QString::fromStdString(device.mac);
            c.listed.who = {c.lowerMac ? mac.toLower() : mac, QString::fromStdString(device.serial),
                            QString::fromStdString(device.devId)};
            QCOMPARE(c.listed.who.serial.isEmpty() && c.listed.who.devId.isEmpty(), c.macAlone);
            c.listed.ip = QString::fromStdString(c.ip);
            run.append(c.listed);
        }
        // One probe for the whole run, as a run sends it.
        const std::shared_ptr<VersionRead> read = VersionRead::Start(run);
        QStringList wrong;
        for (const Scene& c : scenes) {
            const QString got = read->VersionOf(c.listed.who, c.listed.ip);
            if (got != c.want)
                wrong << QStringLiteral("%1: '%2' (want '%3')").arg(QLatin1String(c.name), got, c.want);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        // Asked for at another device's address: nothing.
        QCOMPARE(read->VersionOf(scenes[0].listed.who, scenes[1].listed.ip), QString());
        for (const std::string& ip : added)
            sim.removeDevice(ip);
    }

    // The version before the upgrade is the device's own word or nothing: a device that does
    // not answer the probe for itself (over HTTP), or refuses its device information
    // (natively), has no version before, whatever it is listed with. A run's probe, sent for
    // all its devices, gives each its own.
    void versionBefore_data()
    {
        QTest::addColumn<int>("protocol"); // 0 the HTTP interface, 1 the native protocol
        QTest::addColumn<QString>("how");  // "own probe", "run's probe" or "refused"
        QTest::addColumn<QString>("before");
        for (int protocol : {0, 1}) {
            const char* t = protocol == 0 ? "http" : "native";
            QTest::addRow("%s: asked", t) << protocol << "own probe" << "V1.5.0.0";
            QTest::addRow("%s: not answered", t) << protocol << "refused" << "";
        }
        QTest::addRow("http: the run's probe") << 0 << "run's probe" << "V1.5.0.0";
    }
    void versionBefore()
    {
        QFETCH(int, protocol);
        QFETCH(QString, how);
        QFETCH(QString, before);
        SetProfile(0, protocol);
        auto t = Make([](devsim::DeviceSetup& s) { devsim::FillIdentity(s); });
        QVERIFY(t);
        // The device has run another version since it was listed.
        farm_->sim().update(t->ip, [](devsim::DeviceSetup& s) { s.software = "V1.5.0.0"; });
        if (how == QLatin1String("refused")) {
            if (protocol == 0)
                farm_->sim().addFault(t->ip, {devsim::Fault::SilentDiscovery, "", 1});
            else
                farm_->sim().addFault(t->ip, {devsim::Fault::RefuseCommand, "native/devinfo"});
        }
        if (how == QLatin1String("run's probe"))
            t->device.upgradeUpload.versionRead = StartVersionRead({&t->device});
        auto record = std::make_shared<RecordCatcher>();
        t->device.upgradeUpload.record = record;
        QCOMPARE(Upgrade(*t), int(Status::Uploaded));
        QVERIFY(testenv::WaitFor([&] { return record->uploaded; }, 10000));
        QCOMPARE(record->before, before);
        t->device.upgradeUpload = UpgradeUpload();
        record.reset();
        QVERIFY(farm_->WaitUp(t->ip, 20000));
        farm_->sim().removeDevice(t->ip);
    }

    // What stops the HTTP path, and how far it got before.
    void httpRefusals_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("tokens");
        QTest::addColumn<int>("uploads");
        QTest::newRow("no file name") << "nofilename" << int(Status::InvalidUpgradeFile) << 1 << 0 << 0;
        QTest::newRow("no pack") << "nopack" << int(Status::UploadFailed) << 1 << 0 << 0;
        // A 500 to the token request is the device failing, not its answer: the pack was not
        // handed over.
        QTest::newRow("token refused") << "tokenrefused" << int(Status::UploadFailed) << 1 << 1 << 0;
        // Answered 200 without an "upgrade_token": the device refused the pack it was
        // announced, and the row says so, as the native protocol's refusal does; the upload,
        // which the device would refuse without a token, is not sent. A pack for another
        // model, one whose header names another length than the file's. A success that
        // carries no token refuses nothing: the upgrade failed.
        QTest::newRow("no token in the reply") << "notoken" << int(Status::UpgradeRejected) << 1 << 1 << 0;
        QTest::newRow("header not of the pack's size") << "lyinglength" << int(Status::UpgradeRejected) << 1 << 1 << 0;
        QTest::newRow("success without a token") << "emptysuccess" << int(Status::UpgradeFailed) << 1 << 1 << 0;
        QTest::newRow("token not JSON") << "tokenmalformed" << int(Status::UploadFailed) << 1 << 1 << 0;
        QTest::newRow("keys not JSON") << "keysmalformed" << int(Status::UploadFailed) << 1 << 0 << 0;
        // A broken transfer is a failed upload; the device's answer to a whole upload that it
        // will not take the pack (its body not the one its header names: 400 and a result
        // that names the fault) is its refusal, as the native protocol's is. An answer of
        // another status says nothing of the pack.
        QTest::newRow("dropped mid-upload") << "dropped" << int(Status::UploadFailed) << 1 << 1 << 1;
        QTest::newRow("pack body not its header's") << "corrupt" << int(Status::UpgradeRejected) << 1 << 1 << 1;
        QTest::newRow("that pack answered with 500") << "corrupt500" << int(Status::UploadFailed) << 1 << 1 << 1;
        // Key material that asks for more PBKDF2 iterations than the bound: no proof is made,
        // so no token is asked for.
        QTest::newRow("1,000,001 iterations") << "iterationsabove" << int(Status::UploadFailed) << 1 << 0 << 0;
        QTest::newRow("the largest int of iterations") << "iterationsmax" << int(Status::UploadFailed) << 1 << 0 << 0;
    }
    void httpRefusals()
    {
        QFETCH(QString, what);
        QFETCH(int, status);
        QFETCH(int, keys);
        QFETCH(int, tokens);
        QFETCH(int, uploads);
        auto t = Make();
        QVERIFY(t);
        if (what == QLatin1String("nofilename"))
            t->device.upgradeUpload.packPath = QStringLiteral("cam_v2.sw");
        if (what == QLatin1String("nopack"))
            t->device.upgradeUpload.pack = std::make_shared<UpgradePackParser>();
        if (what == QLatin1String("tokenrefused"))
            farm_->sim().addFault(t->ip, {devsim::Fault::Http500, kToken});
        if (what == QLatin1String("notoken"))
            t->device.upgradeUpload.pack =
                PackOf("other_model.sw", devsim::MakeFirmwarePack("IPC-OTHER", "V2.0.0.7", 3000));
        if (what == QLatin1String("lyinglength")) {
            std::string bytes = devsim::MakeFirmwarePack("*", "V2.0.0.7", 3000);
            bytes[72] = char(bytes[72] + 1); // the header names a byte more than the body has
            t->device.upgradeUpload.pack = PackOf("lying_length.sw", bytes);
        }
        const bool corrupt = what.startsWith(QLatin1String("corrupt"));
        if (corrupt) {
            std::string bytes = devsim::MakeFirmwarePack("*", "V2.0.0.7", 3000);
            bytes.back() = char(bytes.back() ^ 0x5a); // the body no longer matches its digest
            t->device.upgradeUpload.pack = PackOf("corrupt.sw", bytes);
        }
        if (what == QLatin1String("corrupt500"))
            farm_->sim().addFault(t->ip, {devsim::Fault::Http500, kUpload, 1});
        if (what == QLatin1String("emptysuccess"))
            farm_->sim().addFault(t->ip, {devsim::Fault::EmptySuccess, kToken});
        if (what == QLatin1String("tokenmalformed"))
            farm_->sim().addFault(t->ip, {devsim::Fault::MalformedJson, kToken});
        if (what == QLatin1String("keysmalformed"))
            farm_->sim().addFault(t->ip, {devsim::Fault::MalformedJson, kKeys});
        if (what == QLatin1String("dropped"))
            farm_->sim().addFault(t->ip, {devsim::Fault::CloseMidUpload, kUpload, 1, 100000});
        if (what == QLatin1String("iterationsabove"))
            farm_->sim().addFault(t->ip, {devsim::Fault::HugeIterations, kKeys, 1, kMaxPbkdf2Iterations + 1});
        if (what == QLatin1String("iterationsmax"))
            farm_->sim().addFault(t->ip, {devsim::Fault::HugeIterations, kKeys, 1, 0});
        QCOMPARE(Upgrade(*t), status);
        const auto log = farm_->sim().log(t->ip);
        QCOMPARE(Count(log, kKeys), keys);
        QCOMPARE(Count(log, kToken), tokens);
        QCOMPARE(Count(log, kUpload), uploads);
        if (what == QLatin1String("notoken") || what == QLatin1String("lyinglength")) {
            const devsim::LogEntry* token = Last(log, kToken);
            QVERIFY(token && token->status == 200 && token->reply.find("upgrade_token") == std::string::npos);
        }
        if (corrupt) {
            // The whole pack went up, and the device answered it.
            const devsim::LogEntry* upload = Last(log, kUpload);
            QVERIFY(upload);
            QCOMPARE(upload->bodyBytes, int64_t(t->device.upgradeUpload.pack->Content().size()));
            QCOMPARE(upload->status, what == QLatin1String("corrupt") ? 400 : 500);
        }
        QVERIFY(!t->device.wrapperSession.load().IsOpen());
        QTRY_COMPARE_WITH_TIMEOUT(Count(farm_->sim().log(t->ip), "/API/Web/Logout"), 1, 20000);
        // Nothing reboots.
        QVERIFY(farm_->sim().isUp(t->ip));
        QCOMPARE(farm_->sim().device(t->ip).software, std::string("V1.0.0.1"));
    }

    // A device of the test's own in front of a simulated one answers a step of the upgrade
    // itself: a refusal it names reads as that refusal on the row (in the program's words
    // where they fit, else in the device's) and in the record's reason (in the device's
    // words); "does not match" only where it found fault with the pack; a success without a
    // token is a failed upgrade, not a refusal; a connection closed unanswered stays a failed
    // upload. Nothing goes on past the refused step, and the session is closed.
    void refusedByName_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("answer"); // HTTP status; 0: closed unanswered
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("row"); // in English
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("tokens"); // token requests that reached the device behind
        QTest::addColumn<int>("uploads"); // uploads that reached the relay
        const QByteArray keys(kKeys), token(kToken), upload(kUpload);
        const QString refused = QStringLiteral("Upgrade rejected by device: %1");
        const QString reason = QStringLiteral("Upgrade rejected by device: %1.");
        const QString mismatch = GetUpgradeFailReasons(ReasonFileMismatch);
        QTest::newRow("token: proof of the password refused")
            << token << 200 << QByteArray(R"({"result":"secondary_authentication_failed"})") << int(Status::UpgradeRejected)
            << refused.arg("Authentication failed") << reason.arg("secondary_authentication_failed") << 0 << 0;
        QTest::newRow("token: success without a token")
            << token << 200 << QByteArray(R"({"result":"success","data":{}})") << int(Status::UpgradeFailed)
            << "Upgrade failed" << "Device answered without an upgrade token." << 0 << 0;
        QTest::newRow("token: another model's pack")
            << token << 200 << QByteArray(R"({"result":"model_mismatch"})") << int(Status::UpgradeRejected)
            << "Upgrade rejected by device" << mismatch << 0 << 0;
        QTest::newRow("token: 401") << token << 401 << QByteArray(R"({"result":"unauthorized"})")
                                    << int(Status::UpgradeRejected) << refused.arg("Authentication required")
                                    << reason.arg("HTTP 401: unauthorized") << 0 << 0;
        QTest::newRow("token: 403") << token << 403 << QByteArray(R"({"result":"csrf_token_invalid"})")
                                    << int(Status::UpgradeRejected) << refused.arg("HTTP 403: csrf_token_invalid")
                                    << reason.arg("HTTP 403: csrf_token_invalid") << 0 << 0;
        QTest::newRow("token: 403 without a body") << token << 403 << QByteArray() << int(Status::UpgradeRejected)
                                                   << refused.arg("HTTP 403") << reason.arg("HTTP 403") << 0 << 0;
        QTest::newRow("key material: 403") << keys << 403 << QByteArray(R"({"result":"csrf_token_invalid"})")
                                           << int(Status::UpgradeRejected) << refused.arg("HTTP 403: csrf_token_invalid")
                                           << reason.arg("HTTP 403: csrf_token_invalid") << 0 << 0;
        QTest::newRow("upload: 413, taken whole")
            << upload << 413 << QByteArray(R"({"result":"file_too_large"})") << int(Status::UpgradeRejected)
            << refused.arg("HTTP 413: file_too_large") << reason.arg("HTTP 413: file_too_large") << 1 << 1;
        QTest::newRow("token: closed unanswered") << token << 0 << QByteArray() << int(Status::UploadFailed)
                                                  << "Upload failed" << GetUpgradeFailReasons(ReasonUploadDisconnected)
                                                  << 0 << 0;
    }
    void refusedByName()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, answer);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, row);
        QFETCH(QString, reason);
        QFETCH(int, tokens);
        QFETCH(int, uploads);
        QVERIFY(CreateLanguageTable(testenv::DistDir() + "/Language/ENU.xml"));
        const auto texts = qScopeGuard([] { FreeLanguageTable(); });
        auto t = Make();
        QVERIFY(t);
        DeviceRelay relay;
        QVERIFY(relay.Start(QString::fromStdString(t->ip), quint16(t->device.searchInfo.webPort)));
        relay.SetRule(DeviceRelay::AnswerAt(path, answer, body));
        t->device.searchInfo.webPort = relay.Port();
        auto record = std::make_shared<SearchWorker::Record>(&t->device);
        t->device.upgradeUpload.record = record;
        QCOMPARE(Upgrade(*t), status);
        QCOMPARE(t->device.StatusText(status), row);
        QVERIFY(testenv::WaitFor([&] { return record->state == CheckFailed; }, 10000));
        QCOMPARE(record->reason, reason);
        t->device.upgradeUpload.record.reset();
        const auto log = farm_->sim().log(t->ip);
        QCOMPARE(Count(log, kToken), tokens);
        QCOMPARE(Count(log, kUpload), 0);
        QCOMPARE(relay.Count(kUpload), uploads);
        QVERIFY(!t->device.wrapperSession.load().IsOpen());
        QTRY_COMPARE_WITH_TIMEOUT(Count(farm_->sim().log(t->ip), "/API/Web/Logout"), 1, 20000);
        QCOMPARE(farm_->sim().device(t->ip).software, std::string("V1.0.0.1"));
    }

    // A device that answers the upgrade's requests in a hostile way: a body a byte at a time
    // (the whole far beyond the deadline), headers without end, a body over the reply cap.
    // The upgrade fails with the upload's failure, sends nothing further, and its session
    // is closed.
    void hostileAnswers_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("deadlineMs"); // of every HTTP request of the case; 0: the suite's
        QTest::addColumn<int>("tokens");
        const QString keys = QString::fromLatin1(kKeys);
        const QString token = QString::fromLatin1(kToken);
        QTest::newRow("key material dripped") << int(devsim::Fault::Drip) << keys << 300 << 5000 << 0;
        QTest::newRow("token dripped") << int(devsim::Fault::Drip) << token << 300 << 5000 << 1;
        QTest::newRow("key material with endless headers") << int(devsim::Fault::EndlessHeaders) << keys << 0 << 0 << 0;
        QTest::newRow("key material over the reply cap")
            << int(devsim::Fault::LargeReply) << keys << 5 * 1024 * 1024 << 0 << 0;
    }
    void hostileAnswers()
    {
        QFETCH(int, fault);
        QFETCH(QString, path);
        QFETCH(int, value);
        QFETCH(int, deadlineMs);
        QFETCH(int, tokens);
        auto t = Make();
        QVERIFY(t);
        const Timing suite = GetTiming();
        if (deadlineMs > 0) {
            Timing shorter = suite;
            shorter.asyncHttpTimeoutMs = deadlineMs;
            shorter.httpTransferTimeoutMs = deadlineMs;
            SetTimingForTesting(shorter);
        }
        farm_->sim().addFault(t->ip, {devsim::Fault(fault), path.toStdString(), 1, value});
        const int status = Upgrade(*t);
        SetTimingForTesting(suite);
        QCOMPARE(status, int(Status::UploadFailed));
        const auto log = farm_->sim().log(t->ip);
        QCOMPARE(Count(log, kKeys), 1);
        QCOMPARE(Count(log, kToken), tokens);
        QCOMPARE(Count(log, kUpload), 0);
        QVERIFY(!t->device.wrapperSession.load().IsOpen());
        QTRY_COMPARE_WITH_TIMEOUT(Count(farm_->sim().log(t->ip), "/API/Web/Logout"), 1, 20000);
        QCOMPARE(farm_->sim().device(t->ip).software, std::string("V1.0.0.1"));
    }

    // Without a wrapper login the HTTP task sends nothing and fails at once.
    void httpWithoutLogin()
    {
        auto t = Make();
        QVERIFY(t);
        EventCatcher catcher(&t->device, {EventUpgradeProgress}, true);
        t->device.UpgradeTask();
        QCoreApplication::sendPostedEvents(&t->device);
        QCOMPARE(catcher.caught.size(), 1);
        QCOMPARE(catcher.caught[0].code, int(UpgradeFailed));
        QCOMPARE(int(farm_->sim().log(t->ip).size()), 0);
    }

    // Over the native protocol the SDK sends the pack at the device's path; the mode is 7
    // when the device has capability 40, else 3.
    void overNative_data()
    {
        QTest::addColumn<bool>("capable");
        QTest::addColumn<int>("mode");
        QTest::newRow("capability 40") << true << 7;
        QTest::newRow("without it") << false << 3;
    }
    void overNative()
    {
        QFETCH(bool, capable);
        QFETCH(int, mode);
        SetProfile(0, 1);
        auto t = Make([capable](devsim::DeviceSetup& s) {
            s.capabilities = capable ? std::vector<int>{3, 40} : std::vector<int>{3, 41};
        });
        QVERIFY(t);
        // The device has run another version since it was listed: its run's record compares
        // with what the device itself reports as its upgrade starts.
        farm_->sim().update(t->ip, [](devsim::DeviceSetup& s) { s.software = "V1.5.0.0"; });
        auto record = std::make_shared<SearchWorker::Record>(&t->device);
        QCOMPARE(record->oldVersion, QString()); // not read yet, and not the listed one
        t->device.upgradeUpload.record = record;
        QCOMPARE(Upgrade(*t), int(Status::Uploaded));
        QVERIFY(testenv::WaitFor([&] { return record->oldVersion == QLatin1String("V1.5.0.0"); }, 10000));
        t->device.upgradeUpload.record.reset();
        record.reset();
        const auto log = farm_->sim().log(t->ip);
        const devsim::LogEntry* start = Last(log, "native/upgrade");
        QVERIFY(start);
        Json::Value head;
        QVERIFY(ParseJsonString(QByteArray::fromStdString(start->body), &head));
        QCOMPARE(head["mode"].asInt(), mode);
        const devsim::LogEntry* data = Last(log, "native/upgrade-data");
        QVERIFY(data);
        QCOMPARE(data->bodyBytes, qint64(pack_->Content().size()));
        QCOMPARE(t->device.upgradeHandle.load(), 0);
        QVERIFY(!t->device.nativeSession.load().IsOpen());
        QVERIFY(Statuses(*t).contains(Status::Uploading));
        QVERIFY(farm_->WaitUp(t->ip, 20000));
        QCOMPARE(farm_->sim().device(t->ip).software, std::string("V2.0.0.7"));
    }

    // Native refusals: a start the device refuses fails the task at once; a pack for
    // another model is refused by the device (13); a failed write ends as 14. Each fails the
    // run's record, which keeps the version the device reported as its upgrade started.
    void nativeRefusals_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("status");
        QTest::newRow("start refused") << int(devsim::Fault::RefuseStart) << int(Status::UploadFailed);
        QTest::newRow("write failed") << int(devsim::Fault::FlashError) << int(Status::UpgradeInterrupted);
        QTest::newRow("dropped") << int(devsim::Fault::CloseMidUpload) << int(Status::UploadFailed);
    }
    void nativeRefusals()
    {
        QFETCH(int, fault);
        QFETCH(int, status);
        SetProfile(0, 1);
        auto t = Make();
        QVERIFY(t);
        // It has run another version since it was listed.
        farm_->sim().update(t->ip, [](devsim::DeviceSetup& s) { s.software = "V1.5.0.0"; });
        auto record = std::make_shared<SearchWorker::Record>(&t->device);
        t->device.upgradeUpload.record = record;
        farm_->sim().addFault(t->ip, {devsim::Fault(fault), "native/upgrade", 1, 100000});
        QCOMPARE(Upgrade(*t), status);
        QVERIFY(testenv::WaitFor([&] { return record->IsFinished(); }, 10000));
        QCOMPARE(record->result, QStringLiteral("Failed"));
        QCOMPARE(record->oldVersion, QStringLiteral("V1.5.0.0"));
        t->device.upgradeUpload.record.reset();
        record.reset();
        QCOMPARE(t->device.upgradeHandle.load(), 0);
        QCOMPARE(t->device.HoldCount(), 0);
        QCOMPARE(farm_->sim().device(t->ip).software, std::string("V1.5.0.0"));
    }

    // The SDK's reports reach the device as they come: a 402 record by its bytes.
    void sdkReportsRelayed()
    {
        DeviceInfo d;
        EventCatcher catcher(&d, {EventUpgradeProgress}, true);
        unsigned char record[12] = {};
        record[4] = 0x2A; // extra 42
        record[8] = 5;
        record[9] = 60;
        DeviceInfo::UpgradeProgressCallback(402, record, &d);
        DeviceInfo::UpgradeProgressCallback(394, reinterpret_cast<void*>(std::intptr_t(37)), &d);
        DeviceInfo::UpgradeProgressCallback(391, nullptr, nullptr); // no device: nothing
        QCoreApplication::sendPostedEvents(&d);
        QCOMPARE(catcher.caught.size(), 2);
        QCOMPARE(catcher.caught[0].code, 5);
        QCOMPARE(catcher.caught[0].value, 60);
        QCOMPARE(catcher.caught[1].code, 394);
        QCOMPARE(catcher.caught[1].value, 37);
    }

    // The pack reader: the whole file and its first 1024 bytes; nothing for what cannot be
    // read, and nothing of an earlier pack survives.
    void packReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("exactly 1024") << QByteArray(1024, 'a');
        QTest::newRow("shorter") << QByteArray(600, 'b');
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("zero bytes inside") << (QByteArray(2000, '\0') + QByteArray("tail"));
        QByteArray chunks(int(2 * UpgradePackParser::kReadChunkBytes + 3), '\0');
        for (int i = 0; i < chunks.size(); i += 4093)
            chunks[i] = char(i / 4093);
        QTest::newRow("several reads") << chunks;
    }
    void packReader()
    {
        QFETCH(QByteArray, bytes);
        const QString path = dir_.filePath(QStringLiteral("p.bin"));
        QVERIFY(testenv::WriteFile(path, bytes));
        UpgradePackParser parser;
        parser.load(packPath_);
        QVERIFY(!parser.IsEmpty());
        parser.load(path);
        QCOMPARE(parser.Path(), path);
        QCOMPARE(parser.Content(), bytes);
        QCOMPARE(parser.Header(), bytes.left(1024));
        QVERIFY(bytes.startsWith(parser.Header()));
    }
    // The version a pack states it brings, from its header: only a header of the format the
    // devices take, with a field that ends within its 32 bytes and holds printable text.
    void packStatedVersion_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("version");
        const QByteArray sound = QByteArray::fromStdString(devsim::MakeFirmwarePack("*", "V2.0.0.7", 100)).left(1024);
        QTest::newRow("sound") << sound << "V2.0.0.7";
        QByteArray magic = sound;
        magic[0] = 'X';
        QTest::newRow("another magic") << magic << "";
        QByteArray format = sound;
        format[4] = 2;
        QTest::newRow("another format") << format << "";
        QByteArray unended = sound;
        unended.replace(40, 32, QByteArray(32, 'V'));
        QTest::newRow("field not ended") << unended << "";
        QByteArray control = sound;
        control[41] = '\n';
        QTest::newRow("a control character") << control << "";
        QByteArray empty = sound;
        empty[40] = '\0';
        QTest::newRow("empty field") << empty << "";
        QTest::newRow("cut short") << sound.left(60) << "";
        QTest::newRow("no header") << QByteArray() << "";
    }
    void packStatedVersion()
    {
        QFETCH(QByteArray, header);
        QFETCH(QString, version);
        QCOMPARE(PackStatedVersion(header), version);
    }

    // What names no readable pack leaves the reader empty: no file, a folder, a pipe (never
    // opened in a way that waits), a file past the bound, a load called off.
    void packReaderRefuses()
    {
        UpgradePackParser parser;
        parser.load(packPath_);
        parser.load(dir_.filePath(QStringLiteral("missing.bin")));
        QVERIFY(parser.IsEmpty());
        QVERIFY(parser.Header().isEmpty());
        parser.load(packPath_);
        parser.load(dir_.path()); // a folder
        QVERIFY(parser.IsEmpty());
        // A pipe is not opened (that would wait for a writer).
        const QString fifo = dir_.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        parser.load(packPath_);
        parser.load(fifo);
        QVERIFY(parser.IsEmpty());
        // Past the bound (sparse: nothing of it is read), and a load called off.
        const QString large = dir_.filePath(QStringLiteral("large.bin"));
        {
            QFile f(large);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(UpgradePackParser::kMaxPackBytes + 1));
        }
        parser.load(packPath_);
        parser.load(large);
        QVERIFY(parser.IsEmpty());
        QFile::remove(large);
        const std::atomic<bool> calledOff{true};
        parser.load(packPath_, &calledOff);
        QVERIFY(parser.IsEmpty());
    }
};

QTEST_MAIN(TestUpgradeTask)
#include "tst_upgradetask.moc"
