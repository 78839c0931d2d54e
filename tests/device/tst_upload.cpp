// The firmware upload thread against a simulated device: a 64 MiB pack arrives whole with
// its progress shown 0 to 100 once each; an automatic upgrade sends its own file (the one
// captured when the task was set, whatever happens to the path afterwards); short packs,
// a missing page fails without a short body; a pack whose body is not the one its header
// names is sent whole and refused by the device, as is one with a wrong upgrade token; a
// device that refuses a whole upload by name (413, 401, 403, ...) is heard in its own words.

#include "device/deviceinfo.h"
#include "device/deviceop.h"
#include "device/httprequest.h"
#include "device/timing.h"
#include "devicefixture.h"
#include "devsim.h"
#include "httptestserver.h"
#include "simfarm.h"
#include "simclient.h"
#include "testenv.h"

#include <QtTest>

#include <cstdio>

#include <unistd.h>

using namespace fixture;

namespace {

class MemoryPack : public DeviceFirmwarePack {
public:
    explicit MemoryPack(QByteArray bytes) : bytes_(std::move(bytes)) {}
    QByteArray Header() const override { return bytes_.left(1024); }
    QByteArray Content() const override { return bytes_; }

private:
    QByteArray bytes_;
};

const qint64 kBigPack = 64 * 1024 * 1024;

struct Target {
    simclient::Session session;
    std::string upgradeToken;
};

// Logs in to the device and asks for an upgrade token for a pack of this header and size.
bool Announce(const std::string& ip, const QByteArray& head, qint64 size, Target* t)
{
    t->session = simclient::Session();
    t->session.base = "http://" + ip + ":80";
    if (simclient::Login(t->session, "admin", "Admin123") != "success")
        return false;
    simclient::KeyMaterial k;
    if (!simclient::FetchKeys(t->session, true, false, &k))
        return false;
    Json::Value body;
    body["data"]["base_secondary_authentication"] = simclient::SecondaryAuth(k, "Admin123");
    body["data"]["file_name"] = "pack.bin";
    body["data"]["file_size"] = Json::Int64(size);
    for (int i = 0; i < 1024; ++i)
        body["data"]["upgrade_head"].append(i < head.size() ? int(static_cast<unsigned char>(head[i])) : 0);
    body["version"] = "1.0";
    const Json::Value reply =
        simclient::Post(t->session, "/API/Maintenance/SystemUpgrade/Token", simclient::Compact(body)).json();
    t->upgradeToken = reply["data"]["upgrade_token"].asString();
    return !t->upgradeToken.empty();
}

QByteArray UploadUrl(const std::string& ip)
{
    return QByteArray("http://") + QByteArray::fromStdString(ip) + ":80/API/Maintenance/SystemUpgrade/Upgrade";
}

struct Outcome {
    int manual = 0, automatic = 0;
    bool ok = false;
};

void Wire(httpRequest* r, Outcome* o)
{
    QObject::connect(r, &httpRequest::taskFinished, r, [o](bool ok) {
        TakeHandOver();
        ++o->manual;
        o->ok = ok;
    });
    QObject::connect(r, &httpRequest::taskAutoFinished, r, [o](bool ok) {
        TakeHandOver();
        ++o->automatic;
        o->ok = ok;
    });
}

const devsim::LogEntry* LastUpload(const std::vector<devsim::LogEntry>& log)
{
    const devsim::LogEntry* last = nullptr;
    for (const auto& e : log)
        if (e.path == "/API/Maintenance/SystemUpgrade/Upgrade")
            last = &e;
    return last;
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

class TestUpload : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    QTemporaryDir dir_;
    std::unique_ptr<testenv::SimFarm> farm_;
    devsim::Simulator* sim_ = nullptr;
    std::string ip_;
    QByteArray bigPack_;

    void WaitUp()
    {
        QTRY_VERIFY_WITH_TIMEOUT(sim_->isUp(ip_), 10000);
        sim_->clearLog();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        QVERIFY(dir_.isValid());
        Timing t;
        // The cap at factor 16 stays, at a rate that keeps the suite short.
        t.uploadRateUnitBytes = 16 * 1024 * 1024;
        SetTimingForTesting(t);
        farm_ = std::make_unique<testenv::SimFarm>(Net("30.0"));
        sim_ = &farm_->sim();
        devsim::DeviceSetup setup;
        setup.ip = Net("30.1");
        setup.rebootMs = 200;
        ip_ = sim_->addDevice(setup);
        QCOMPARE(ip_, setup.ip);
        bigPack_ = QByteArray::fromStdString(devsim::MakeFirmwarePack("*", "V2.0.0.1", size_t(kBigPack - 1024)));
        QCOMPARE(qint64(bigPack_.size()), kBigPack);
    }
    void cleanupTestCase() { farm_.reset(); }

    // The manual upgrade: the pack its run handed over, 64 MiB, progress rows 0..100.
    void manualUploadOf64MiB()
    {
        WaitUp();
        Target target;
        QVERIFY(Announce(ip_, bigPack_.left(1024), kBigPack, &target));
        Pages pages;
        DeviceInfo d;
        pages.QueuedBy(&d, KindUpgrade);
        d.currentOp = OpUpgrade;
        d.busy = true;
        const qint64 before = sim_->uploadedBytes(ip_);
        Outcome outcome;
        auto* upload = new httpRequest(&d);
        QCOMPARE(d.HoldCount(), 1);
        Wire(upload, &outcome);
        upload->SetClientParams(QByteArray::fromStdString(target.session.cookie),
                                QByteArray::fromStdString(target.session.token), QString::fromStdString(ip_), false, 80);
        upload->SetPack(std::make_shared<MemoryPack>(bigPack_));
        upload->SetTask(UploadUrl(ip_), QByteArray::fromStdString(target.upgradeToken), QString(), kBigPack, 16);
        upload->start();
        QTRY_COMPARE_WITH_TIMEOUT(outcome.manual, 1, 60000);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.automatic, 0);
        QCOMPARE(sim_->uploadedBytes(ip_) - before, kBigPack);
        const std::vector<devsim::LogEntry> log = sim_->log(ip_);
        const devsim::LogEntry* e = LastUpload(log);
        QVERIFY(e);
        QCOMPARE(e->bodyBytes, kBigPack);
        QCOMPARE(e->status, 200);
        QCoreApplication::sendPostedEvents(&d);
        QList<int> progress;
        for (const PageCall& c : pages.log.For(&d)) {
            QCOMPARE(c.kind, int(KindUpgrade));
            QCOMPARE(c.status, 12);
            QVERIFY(!c.flag);
            progress.append(c.progress);
        }
        QList<int> expected;
        for (int p = 0; p <= 100; ++p)
            expected.append(p);
        QCOMPARE(progress, expected);
        QVERIFY(d.busy.load()); // the session stays for the verification
        upload->wait();
        delete upload;
        QCOMPARE(d.HoldCount(), 0);
        d.busy = false;
    }

    // The automatic upgrade sends the file it announced, opened when the task was set,
    // with events of its own type, even when the path names another file by then.
    void automaticUploadSendsItsOwnFile()
    {
        WaitUp();
        const QByteArray pack = QByteArray::fromStdString(devsim::MakeFirmwarePack("*", "V3.0.0.1", 3 * 1024 * 1024));
        const QString path = dir_.filePath(QStringLiteral("auto.bin"));
        QVERIFY(WriteAll(path, pack));
        Target target;
        QVERIFY(Announce(ip_, pack.left(1024), pack.size(), &target));
        Pages pages;
        DeviceInfo d;
        pages.QueuedBy(&d, KindUpgrade);
        EventCatcher catcher(&d, {EventUpgradeProgress, EventAutoUpgrade}, true);
        const qint64 before = sim_->uploadedBytes(ip_);
        Outcome outcome;
        auto* upload = new httpRequest();
        Wire(upload, &outcome);
        upload->SetClientParams(QByteArray::fromStdString(target.session.cookie),
                                QByteArray::fromStdString(target.session.token), QString::fromStdString(ip_), false, 80);
        upload->SetTask(UploadUrl(ip_), QByteArray::fromStdString(target.upgradeToken), path, pack.size(), 16);
        upload->SetAutoUpgrade(true);
        upload->SetOwner(&d);
        QCOMPARE(d.HoldCount(), 1);
        // Another file takes the path's name before the upload runs.
        const QString other = dir_.filePath(QStringLiteral("other.bin"));
        QVERIFY(WriteAll(other, QByteArray(10, 'y')));
        QVERIFY(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        upload->start();
        QTRY_COMPARE_WITH_TIMEOUT(outcome.automatic, 1, 30000);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.manual, 0);
        QCOMPARE(sim_->uploadedBytes(ip_) - before, qint64(pack.size()));
        QCoreApplication::sendPostedEvents(&d);
        QVERIFY(!catcher.caught.isEmpty());
        for (const auto& c : catcher.caught) {
            QCOMPARE(c.type, int(EventAutoUpgrade));
            QCOMPARE(c.code, int(UpgradeUploadProgress));
        }
        QCOMPARE(catcher.caught.last().value, 100);
        delete upload;
        QCOMPARE(d.HoldCount(), 0);
    }

    // Failures: nothing but the whole announced pack is ever sent. The device's answer to a
    // whole upload that it will not take the pack (its body not the one its header names)
    // is its refusal of the pack; a wrong upgrade token is refused too (in the device's words,
    // not as the pack), and the rest are uploads that broke.
    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("refused");
        QTest::newRow("file shorter than announced") << "short file" << false;
        QTest::newRow("file cut while it is sent") << "truncated" << false;
        QTest::newRow("file missing") << "missing" << false;
        QTest::newRow("wrong upgrade token") << "token" << true;
        QTest::newRow("manual upgrade without a pack") << "no pack" << false;
        QTest::newRow("pack shorter than announced") << "short pack" << false;
        QTest::newRow("pack body not its header's") << "corrupt pack" << true;
        QTest::newRow("file body not its header's") << "corrupt file" << true;
    }
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(bool, refused);
        WaitUp();
        QByteArray pack = QByteArray::fromStdString(devsim::MakeFirmwarePack("*", "V4.0.0.1", 8 * 1024 * 1024));
        const bool corrupt = kind.startsWith(QLatin1String("corrupt"));
        if (corrupt)
            pack[pack.size() - 1] = char(pack[pack.size() - 1] ^ 0x5a); // the body no longer matches its digest
        const QString path = dir_.filePath(QStringLiteral("fail.bin"));
        QVERIFY(WriteAll(path, kind == QLatin1String("short file") ? pack.left(pack.size() - 1) : pack));
        Target target;
        QVERIFY(Announce(ip_, pack.left(1024), pack.size(), &target));
        Pages pages;
        DeviceInfo d;
        pages.QueuedBy(&d, KindUpgrade);
        EventCatcher catcher(&d, {EventUpgradeProgress, EventAutoUpgrade}, true);
        const bool automatic = kind == QLatin1String("short file") || kind == QLatin1String("truncated")
                               || kind == QLatin1String("missing") || kind == QLatin1String("corrupt file");
        const qint64 before = sim_->uploadedBytes(ip_);
        Outcome outcome;
        auto* upload = new httpRequest(&d);
        Wire(upload, &outcome);
        // The device hears the outcome as the upgrade tasks connect it.
        QObject::connect(upload, &httpRequest::taskFinished, &d, &DeviceInfo::checkUpgradeResult);
        QObject::connect(upload, &httpRequest::taskAutoFinished, &d, &DeviceInfo::checkAutoUpgradeResult);
        upload->SetClientParams(QByteArray::fromStdString(target.session.cookie),
                                QByteArray::fromStdString(target.session.token), QString::fromStdString(ip_), false, 80);
        const QByteArray token = kind == QLatin1String("token") ? QByteArray("0123") : QByteArray::fromStdString(target.upgradeToken);
        // The manual upgrade sends the pack its run handed over; the automatic one here its file.
        if (!automatic && kind != QLatin1String("no pack"))
            upload->SetPack(std::make_shared<MemoryPack>(kind == QLatin1String("short pack") ? pack.left(4096) : pack));
        upload->SetTask(UploadUrl(ip_), token, kind == QLatin1String("missing") ? path + "x" : path, pack.size(), 1);
        upload->SetAutoUpgrade(automatic);
        if (kind == QLatin1String("truncated")) {
            // Cut in place: the file that was opened shrinks before the transfer reads it.
            QVERIFY(::truncate(QFile::encodeName(path).constData(), 1024 * 1024) == 0);
        }
        upload->start();
        QTRY_COMPARE_WITH_TIMEOUT(outcome.manual + outcome.automatic, 1, 30000);
        QVERIFY(!outcome.ok);
        // The device's refusal of the pack (395) or a failed upload (390), after the progress.
        const auto ended = [&] {
            return !catcher.caught.isEmpty()
                   && (catcher.caught.last().code == UpgradeFailed || catcher.caught.last().code == UpgradePackRefused);
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 10000);
        QCOMPARE(catcher.caught.last().code, int(refused ? UpgradePackRefused : UpgradeFailed));
        // What the device said, noted with it for its row and record.
        const UpgradeRefusal said = d.UpgradeRefusalNoted();
        if (kind == QLatin1String("token")) {
            QCOMPARE(int(said.kind), int(UpgradeRefusal::Kind::Refused));
            QCOMPARE(said.Words(), QStringLiteral("HTTP 403: upgrade_token_invalid"));
        } else {
            QCOMPARE(int(said.kind), int(corrupt ? UpgradeRefusal::Kind::Pack : UpgradeRefusal::Kind::None));
        }
        const std::vector<devsim::LogEntry> log = sim_->log(ip_);
        const devsim::LogEntry* e = LastUpload(log);
        if (kind == QLatin1String("token")) {
            QVERIFY(e);
            QCOMPARE(e->status, 403);
        } else if (corrupt) {
            // All of it went up, and the device answered it.
            QVERIFY(e);
            QCOMPARE(e->bodyBytes, int64_t(pack.size()));
            QCOMPARE(e->status, 400);
        } else if (kind == QLatin1String("truncated")) {
            // Whatever left before the cut, the device never got a whole body.
            QVERIFY(!e || e->status != 200);
            QVERIFY(sim_->uploadedBytes(ip_) - before < qint64(pack.size()));
        } else {
            QVERIFY(!e); // nothing was sent
        }
        delete upload;
    }

    // A device of the test's own that takes every upload whole and answers it: a refusal it
    // names, by its result or by a refusing status (4xx), is its refusal, noted in its words
    // ("does not match" only for a fault of the pack); an answer of its own failure (5xx), one
    // that names nothing and a connection closed unanswered are uploads that failed. Manual
    // and automatic uploads alike.
    void answersToAWholeUpload_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<int>("kind"); // UpgradeRefusal::Kind noted
        QTest::addColumn<QString>("words");
        using K = UpgradeRefusal::Kind;
        const QByteArray tooLarge = R"({"result":"file_too_large"})";
        QTest::newRow("413, file too large") << 413 << tooLarge << false << false << int(K::Refused)
                                             << "HTTP 413: file_too_large";
        QTest::newRow("413, file too large, automatic") << 413 << tooLarge << false << true << int(K::Refused)
                                                        << "HTTP 413: file_too_large";
        QTest::newRow("413 without a body") << 413 << QByteArray() << false << false << int(K::Refused) << "HTTP 413";
        QTest::newRow("401, session gone") << 401 << QByteArray(R"({"result":"unauthorized"})") << false << false
                                           << int(K::Refused) << "HTTP 401: unauthorized";
        QTest::newRow("403, a control character in its words")
            << 403 << QByteArray("{\"result\":\"no\\u0007way\"}") << false << false << int(K::Refused)
            << "HTTP 403: no?way";
        QTest::newRow("400, checksum") << 400 << QByteArray(R"({"result":"file_checksum_error"})") << false << true
                                       << int(K::Pack) << "HTTP 400: file_checksum_error";
        QTest::newRow("403, model") << 403 << QByteArray(R"({"result":"model_mismatch"})") << false << false
                                    << int(K::Pack) << "HTTP 403: model_mismatch";
        QTest::newRow("500, the device's own failure") << 500 << tooLarge << false << false << int(K::None)
                                                       << "HTTP 500: file_too_large";
        QTest::newRow("closed unanswered") << 0 << QByteArray() << true << false << int(K::None) << "HTTP 0";
    }
    void answersToAWholeUpload()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, close);
        QFETCH(bool, automatic);
        QFETCH(int, kind);
        QFETCH(QString, words);
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([&](const TestHttpRequest&) {
            TestHttpReply reply;
            reply.status = status;
            reply.body = body;
            reply.close = close;
            return reply;
        });
        const QByteArray pack = QByteArray::fromStdString(devsim::MakeFirmwarePack("*", "V4.0.0.1", 64 * 1024));
        const QString path = dir_.filePath(QStringLiteral("answered.bin"));
        QVERIFY(WriteAll(path, pack));
        Pages pages;
        DeviceInfo d;
        pages.QueuedBy(&d, KindUpgrade);
        EventCatcher catcher(&d, {EventUpgradeProgress, EventAutoUpgrade}, true);
        Outcome outcome;
        bool refusedFlag = false;
        auto* upload = new httpRequest(&d);
        Wire(upload, &outcome);
        const auto refused = [&refusedFlag](bool, bool r) { refusedFlag = r; };
        QObject::connect(upload, &httpRequest::taskFinished, &d, refused);
        QObject::connect(upload, &httpRequest::taskAutoFinished, &d, refused);
        QObject::connect(upload, &httpRequest::taskFinished, &d, &DeviceInfo::checkUpgradeResult);
        QObject::connect(upload, &httpRequest::taskAutoFinished, &d, &DeviceInfo::checkAutoUpgradeResult);
        upload->SetClientParams("c", "t", QStringLiteral("127.0.0.1"), false, server.Port());
        if (!automatic)
            upload->SetPack(std::make_shared<MemoryPack>(pack));
        upload->SetTask(server.BaseUrl() + "/API/Maintenance/SystemUpgrade/Upgrade", "token", path, pack.size(), 0);
        upload->SetAutoUpgrade(automatic);
        upload->start();
        const auto ended = [&] {
            return !catcher.caught.isEmpty()
                   && (catcher.caught.last().code == UpgradeFailed || catcher.caught.last().code == UpgradePackRefused);
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
        QCOMPARE(outcome.manual + outcome.automatic, 1);
        QVERIFY(!outcome.ok);
        const bool isRefusal = kind != int(UpgradeRefusal::Kind::None);
        QCOMPARE(refusedFlag, isRefusal);
        QCOMPARE(catcher.caught.last().type, int(automatic ? EventAutoUpgrade : EventUpgradeProgress));
        QCOMPARE(catcher.caught.last().code, int(isRefusal ? UpgradePackRefused : UpgradeFailed));
        const UpgradeRefusal said = d.UpgradeRefusalNoted();
        QCOMPARE(int(said.kind), kind);
        if (isRefusal)
            QCOMPARE(said.Words(), words);
        // The device had the whole pack before it answered.
        QCOMPARE(server.Requests().size(), 1);
        QCOMPARE(server.Requests().first().body.size(), pack.size());
        delete upload;
    }
};

QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
