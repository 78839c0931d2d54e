// The second program's asynchronous device HTTP client over real loopback sockets: the
// request exactly as it leaves (header order and names, the session it carries, the
// scheme and the trust of HTTPS), one outcome per request whatever the device answers or
// fails to answer, nothing for a device that is gone, the hand-over from a worker thread
// with the session of the moment it was asked for, hostile bodies, and the logout that the
// end of a session sends through it (against the simulator).

#include "core/apppaths.h"
#include "core/program.h"
#include "device/deviceinfo.h"
#include "device/events.h"
#include "device/deviceop.h"
#include "device/devicelibraries.h"
#include "device/httpclient.h"
#include "device/timing.h"
#include "device/upgradevariant.h"
#include "devicefixture.h"
#include "devicetimeouts.h"
#include "devsim.h"
#include "httptestserver.h"
#include "simfarm.h"
#include "testenv.h"
#include "testpki.h"
#include "testsync.h"
#include "variant/quillet/asynchttp.h"
#include "variant/quillet/networkmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace fixture;

namespace {

// Every handler call of every test device, also of one already destroyed (main thread).
int g_handlerCalls = 0;

bool OnMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// A device whose two handlers record what they are given and on which thread.
class TestDevice : public DeviceInfo {
public:
    QList<QJsonObject> successes;
    QList<DeviceHttpRequest> failures;
    bool allOnMainThread = true;
    bool allOnOwnThread = true;
    // Outcomes so far, readable from any thread.
    std::atomic<int> outcomes{0};

    void RecordSuccess(QJsonObject reply)
    {
        Record();
        successes.append(reply);
        ++outcomes;
    }
    void RecordFailure(DeviceHttpRequest request)
    {
        Record();
        failures.append(request);
        ++outcomes;
    }
    void Record()
    {
        if (OnMainThread())
            ++g_handlerCalls;
        allOnMainThread = allOnMainThread && OnMainThread();
        allOnOwnThread = allOnOwnThread && QThread::currentThread() == thread();
    }

    static DeviceHttpRequest Request(const QString& path, const QByteArray& body = QByteArray(), bool success = true,
                                     bool failure = true)
    {
        DeviceHttpRequest r;
        r.path = path;
        r.body = body;
        if (success)
            r.onSuccess = static_cast<DeviceHttpRequest::SuccessHandler>(&TestDevice::RecordSuccess);
        if (failure)
            r.onFailure = static_cast<DeviceHttpRequest::FailureHandler>(&TestDevice::RecordFailure);
        return r;
    }
    int Outcomes() const { return successes.size() + failures.size(); }
};

// Points a device at a loopback server, with a session (or none).
void Aim(DeviceInfo* d, const QString& ip, int port, const QByteArray& cookie = QByteArray(),
         const QByteArray& token = QByteArray(), bool https = false)
{
    SetAddress(d, ip, port);
    d->cookie = cookie;
    d->token = token;
    d->https = https;
}

// No reply of the network manager is left: every request has ended and its reply is
// deleted, so no handler can run any more.
bool NoReplies()
{
    QNetworkAccessManager* m = NetworkManager();
    return !m || m->findChildren<QNetworkReply*>().isEmpty();
}

// A port on 127.0.0.1 where nothing listens.
quint16 ClosedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Sees (and keeps from the device) the upgrade events posted to it.
class UpgradeEventCatcher : public QObject {
public:
    explicit UpgradeEventCatcher(QObject* target) { target->installEventFilter(this); }
    struct Caught {
        int type, code, value, extra;
    };
    QList<Caught> caught;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        TakeHandOver();
        if (e->type() != QEvent::Type(EventUpgradeProgress))
            return false;
        auto* u = static_cast<QUpgradeEvent*>(e);
        caught.append({int(e->type()), u->code, u->value, u->extra});
        return true;
    }
};

TestHttpReply Reply(int status, const QByteArray& body)
{
    TestHttpReply r;
    r.status = status;
    r.body = body;
    return r;
}

const QString kLocal = QStringLiteral("127.0.0.1");
const QByteArray kAgent = "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko";

// Simulated devices of this suite.
const std::string kPlainIp = "127.163.10.10";

const QString kKeyPath = QStringLiteral("API/Maintenance/TransKey/Get");
const QByteArray kSaltRequest = "{\"data\":{\"type\":[\"base_salt\"]}}";

// The device of the simulator logged in through the wrapper, as an upgrade logs in; its
// operation does nothing, so the session stays open until the case is over.
class SimLogin {
public:
    explicit SimLogin(DeviceInfo* d) : d_(d), old_(SetDeviceOpBodyForTesting(OpUpgrade, [](DeviceInfo*) {})) {}
    ~SimLogin()
    {
        d_->Disconnect();
        SetDeviceOpBodyForTesting(OpUpgrade, old_);
    }
    bool Open()
    {
        SetAddress(d_, QString::fromStdString(kPlainIp), 80, 9000);
        d_->user = QStringLiteral("admin");
        d_->password = QStringLiteral("Admin123");
        d_->currentOp = OpUpgrade;
        d_->Connect();
        return testenv::WaitFor([this] { return !d_->sessionPending.load() && !d_->loginPending.load(); }, 30000)
               && d_->wrapperSession.load().IsOpen();
    }

private:
    DeviceInfo* d_;
    DeviceOpBody old_;
};

// The work the client did beside the GUI thread, and whether any of it ran on the main thread.
class WorkProbe {
public:
    WorkProbe()
    {
        SetAsyncWorkProbeForTesting([this](AsyncWork w) {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.append(w);
            onMain_ = onMain_ || OnMainThread();
        });
    }
    ~WorkProbe() { SetAsyncWorkProbeForTesting(nullptr); }
    int Count(AsyncWork w) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(seen_.count(w));
    }
    bool AnyOnMainThread() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return onMain_;
    }

private:
    mutable std::mutex mutex_;
    QList<AsyncWork> seen_;
    bool onMain_ = false;
};

// A pack as the upgrade page hands it over: bytes with their first 1024 as the head.
class TestPack : public DeviceFirmwarePack {
public:
    explicit TestPack(QByteArray content) : content_(std::move(content)) {}
    QByteArray Header() const override { return content_.left(1024); }
    QByteArray Content() const override { return content_; }

private:
    QByteArray content_;
};

} // namespace

Q_DECLARE_METATYPE(TestHttpReply)

class TestAsyncHttp : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;
    std::unique_ptr<testenv::SimFarm> farm_;

    // The time-out of asynchronous requests for one case.
    static void SetAsyncTimeout(int ms)
    {
        Timing t = GetTiming();
        t.asyncHttpTimeoutMs = ms;
        SetTimingForTesting(t);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sandbox_.isValid());
        testenv::UseDeviceTestTimeouts();
        QDir().mkpath(GetSettingDir().path());
        HttpClient::ShareCaBundleWithLibraries();
        farm_ = std::make_unique<testenv::SimFarm>("127.163.0.1");
        QCOMPARE(farm_->WriteCa(HttpClient::CaBundlePath().toStdString()), HttpClient::CaBundlePath().toStdString());
        InitDeviceLibraries();
        devsim::DeviceSetup plain;
        plain.ip = kPlainIp;
        QCOMPARE(farm_->sim().addDevice(plain), kPlainIp);
    }
    void cleanupTestCase()
    {
        ReleaseDeviceLibraries();
        farm_.reset();
    }
    void init()
    {
        SetProfile(1, 0);
        SetAsyncTimeout(Timing().asyncHttpTimeoutMs);
        g_handlerCalls = 0;
        farm_->sim().clearLog();
    }
    void cleanup() { QTRY_VERIFY_WITH_TIMEOUT(NoReplies(), 30000); }

    // The request as it arrives: the blocking client's headers in its order (the devices see
    // one set from both programs), the session headers left out while empty, the host
    // without its port, the length once.
    void headersAsSent_data()
    {
        QTest::addColumn<QByteArray>("cookie");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no session, empty body") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("session, JSON body") << QByteArray("session=abc") << QByteArray("tok123")
                                            << QByteArray("{\"data\":{\"type\":[\"base_salt\"]}}");
    }
    void headersAsSent()
    {
        QFETCH(QByteArray, cookie);
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, body);
        TestHttpServer server;
        QVERIFY(server.Start());
        TestDevice d;
        Aim(&d, kLocal, server.Port(), cookie, token);
        d.HttpPost(TestDevice::Request(QStringLiteral("API/Maintenance/TransKey/Get"), body));
        QTRY_COMPARE(d.Outcomes(), 1);
        QCOMPARE(server.RequestCount(), 1);
        const TestHttpRequest r = server.Requests()[0];
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, QByteArray("/API/Maintenance/TransKey/Get"));
        QList<QByteArray> expected = {
            "Accept: */*",
            "User-Agent: " + kAgent,
            "Host: 127.0.0.1",
            "Content-Length: " + QByteArray::number(body.size()),
            "Connection: Keep-Alive",
            "Cache-Control: no-cache",
            "Content-Type: application/json",
            "X-Requested-With: XMLHttpRequest",
        };
        if (!token.isEmpty())
            expected << "X-csrftoken: " + token;
        if (!cookie.isEmpty())
            expected << "Cookie: " + cookie;
        QCOMPARE(r.headers.mid(0, expected.size()), expected);
        QCOMPARE(r.body, body);
        // Each of ours once, whatever the library adds.
        for (const char* name : {"Host", "Content-Length", "User-Agent", "Connection", "Accept"}) {
            int n = 0;
            for (const QByteArray& h : r.headers)
                n += h.toLower().startsWith(QByteArray(name).toLower() + ':') ? 1 : 0;
            QCOMPARE(n, 1);
        }
    }

    // The HTTPS flag picks the scheme; the peer is trusted through the device CA bundle in
    // the settings folder as by the blocking client, and refused without it.
    void schemeAndTrust_data()
    {
        QTest::addColumn<bool>("tlsServer");
        QTest::addColumn<bool>("httpsFlag");
        QTest::addColumn<QString>("bundle"); // "ours", "none", "other name"
        QTest::addColumn<bool>("arrives");
        QTest::newRow("http") << false << false << "ours" << true;
        QTest::newRow("https, CA in the bundle") << true << true << "ours" << true;
        QTest::newRow("https, no bundle") << true << true << "none" << false;
        QTest::newRow("https, certificate for another address") << true << true << "other name" << false;
        QTest::newRow("http to a TLS port") << true << false << "ours" << false;
    }
    void schemeAndTrust()
    {
        QFETCH(bool, tlsServer);
        QFETCH(bool, httpsFlag);
        QFETCH(QString, bundle);
        QFETCH(bool, arrives);
        const QString path = HttpClient::CaBundlePath();
        const QByteArray simCa = testenv::ReadFile(path);
        const TestPki pki = MakeTestPki({"127.0.0.1"});
        const TestPki other = MakeTestPki({"127.0.0.9"});
        QVERIFY(pki.ok && other.ok);
        const TestPki& served = bundle == QLatin1String("other name") ? other : pki;
        TestHttpServer server;
        if (tlsServer)
            QVERIFY(server.Start(QHostAddress(kLocal), QSslCertificate(served.serverCertPem),
                                 QSslKey(served.serverKeyPem, QSsl::Ec)));
        else
            QVERIFY(server.Start());
        server.SetHandler([](const TestHttpRequest&) { return Reply(200, "{\"result\":\"success\"}"); });
        QFile::remove(path);
        if (bundle != QLatin1String("none"))
            QVERIFY(testenv::WriteFile(path, other.caPem + pki.caPem));

        TestDevice d;
        Aim(&d, kLocal, server.Port(), "c", "t", httpsFlag);
        d.HttpPost(TestDevice::Request(QStringLiteral("API/x")));
        QTRY_COMPARE_WITH_TIMEOUT(d.Outcomes(), 1, 30000);
        QVERIFY(testenv::WriteFile(path, simCa));
        QTRY_VERIFY_WITH_TIMEOUT(NoReplies(), 30000);
        QCOMPARE(d.successes.size(), arrives ? 1 : 0);
        QCOMPARE(d.failures.size(), arrives ? 0 : 1);
        if (tlsServer && httpsFlag)
            QCOMPARE(server.RequestCount(), arrives ? 1 : 0);
        if (arrives)
            QCOMPARE(server.Requests()[0].target, QByteArray("/API/x"));
    }

    // The body decides, not the status; an HTTP error status, a transport failure or a
    // time-out fail; each request ends in exactly one outcome, none where that handler is
    // null. A failure hands on what a whole answer that turned the request down said (a
    // result other than success, or a refusing status, 4xx, read whole): its status and its
    // result; the others say nothing.
    void outcomes_data()
    {
        QTest::addColumn<TestHttpReply>("reply");
        QTest::addColumn<QString>("where"); // "server", "refused", "no address", "port 0"
        QTest::addColumn<bool>("withSuccess");
        QTest::addColumn<bool>("withFailure");
        QTest::addColumn<int>("successes");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("answerStatus");
        QTest::addColumn<QString>("answerResult");
        const QByteArray ok = "{\"result\":\"success\",\"data\":{\"n\":7}}";
        const QString s = QStringLiteral("server");
        const QString none;
        QTest::newRow("200, success") << Reply(200, ok) << s << true << true << 1 << 0 << 0 << none;
        QTest::newRow("200, success, no onSuccess") << Reply(200, ok) << s << false << true << 0 << 0 << 0 << none;
        QTest::newRow("200, error result")
            << Reply(200, "{\"result\":\"error\"}") << s << true << true << 0 << 1 << 200 << "error";
        QTest::newRow("200, result not text") << Reply(200, "{\"result\":1}") << s << true << true << 0 << 1 << 200 << none;
        QTest::newRow("200, no result") << Reply(200, "{\"data\":{}}") << s << true << true << 0 << 1 << 200 << none;
        QTest::newRow("200, not JSON") << Reply(200, "<html>ok</html>") << s << true << true << 0 << 1 << 0 << none;
        QTest::newRow("200, empty body") << Reply(200, "") << s << true << true << 0 << 1 << 0 << none;
        QTest::newRow("200, array") << Reply(200, "[{\"result\":\"success\"}]") << s << true << true << 0 << 1 << 0 << none;
        QTest::newRow("200, text after the object") << Reply(200, ok + "x") << s << true << true << 0 << 1 << 0 << none;
        QTest::newRow("200, error result, no onFailure")
            << Reply(200, "{\"result\":\"error\"}") << s << true << false << 0 << 0 << 0 << none;
        QTest::newRow("500 with a success body") << Reply(500, ok) << s << true << true << 0 << 1 << 0 << none;
        QTest::newRow("401 with a success body") << Reply(401, ok) << s << true << true << 0 << 1 << 401 << "success";
        QTest::newRow("413 naming why") << Reply(413, "{\"result\":\"file_too_large\"}") << s << true << true << 0 << 1
                                        << 413 << "file_too_large";
        QTest::newRow("403, not JSON") << Reply(403, "<html>no</html>") << s << true << true << 0 << 1 << 403 << none;
        QTest::newRow("500, no onFailure") << Reply(500, ok) << s << true << false << 0 << 0 << 0 << none;
        TestHttpReply redirect = Reply(302, "");
        redirect.headers = {"Location: /API/elsewhere"};
        QTest::newRow("redirect, not followed") << redirect << s << true << true << 0 << 1 << 0 << none;
        TestHttpReply closed;
        closed.close = true;
        QTest::newRow("closed without an answer") << closed << s << true << true << 0 << 1 << 0 << none;
        QTest::newRow("refused connection") << TestHttpReply() << "refused" << true << true << 0 << 1 << 0 << none;
        QTest::newRow("refused, no onFailure") << TestHttpReply() << "refused" << true << false << 0 << 0 << 0 << none;
        QTest::newRow("address not a dotted quad") << TestHttpReply() << "no address" << true << true << 0 << 1 << 0 << none;
        QTest::newRow("port 0") << TestHttpReply() << "port 0" << true << true << 0 << 1 << 0 << none;
    }
    void outcomes()
    {
        QFETCH(TestHttpReply, reply);
        QFETCH(QString, where);
        QFETCH(bool, withSuccess);
        QFETCH(bool, withFailure);
        QFETCH(int, successes);
        QFETCH(int, failures);
        QFETCH(int, answerStatus);
        QFETCH(QString, answerResult);
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([reply](const TestHttpRequest&) { return reply; });
        TestDevice d;
        if (where == QLatin1String("server"))
            Aim(&d, kLocal, server.Port());
        else if (where == QLatin1String("refused"))
            Aim(&d, kLocal, ClosedPort());
        else if (where == QLatin1String("no address"))
            Aim(&d, QStringLiteral("localhost"), server.Port());
        else
            Aim(&d, kLocal, 0);
        const QByteArray body = "{\"data\":{}}";
        d.HttpPost(TestDevice::Request(QStringLiteral("API/step"), body, withSuccess, withFailure));
        // Nothing before the event loop runs: the caller never waits.
        QCOMPARE(d.Outcomes(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(d.Outcomes() >= successes + failures && NoReplies(), 30000);
        QCoreApplication::processEvents();
        QCOMPARE(d.successes.size(), successes);
        QCOMPARE(d.failures.size(), failures);
        QVERIFY(d.allOnMainThread);
        if (successes)
            QCOMPARE(d.successes[0].value("data").toObject().value("n").toInt(), 7);
        if (failures) {
            // The handler gets the request back, with the session it carried.
            QCOMPARE(d.failures[0].path, QStringLiteral("API/step"));
            QCOMPARE(d.failures[0].body, body);
            QCOMPARE(d.failures[0].answerStatus, answerStatus);
            QCOMPARE(d.failures[0].answerResult, answerResult);
        }
        if (where != QLatin1String("server"))
            QCOMPARE(server.RequestCount(), 0);
        else if (!reply.close)
            QCOMPARE(server.RequestCount(), 1);
        else // the network library sends once more on a connection closed without an answer
            QVERIFY(server.RequestCount() >= 1);
    }

    // A device that takes the request and never answers: the shortened time-out ends it in
    // one failure, and a device gone while its request waits hears nothing, whether the
    // request then times out or is answered; the replies go all the same.
    void silentAndGoneDevices_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::addColumn<bool>("answerLater");
        QTest::newRow("time-out") << false << false;
        QTest::newRow("device gone, then time-out") << true << false;
        QTest::newRow("device gone, then answered") << true << true;
    }
    void silentAndGoneDevices()
    {
        QFETCH(bool, destroy);
        QFETCH(bool, answerLater);
        SetAsyncTimeout(answerLater ? 60000 : 300);
        auto gate = std::make_shared<testenv::Gate>();
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([gate, answerLater](const TestHttpRequest&) {
            TestHttpReply r = Reply(200, "{\"result\":\"success\"}");
            if (answerLater)
                gate->Wait();
            else
                r.hang = true;
            return r;
        });
        auto d = std::make_unique<TestDevice>();
        Aim(d.get(), kLocal, server.Port());
        d->HttpPost(TestDevice::Request(QStringLiteral("API/slow")));
        QTRY_COMPARE_WITH_TIMEOUT(server.RequestCount(), 1, 30000);
        if (destroy)
            d.reset();
        gate->Open();
        QTRY_VERIFY_WITH_TIMEOUT(NoReplies(), 30000);
        QCoreApplication::processEvents();
        QCOMPARE(g_handlerCalls, destroy ? 0 : 1);
        if (!destroy)
            QCOMPARE(d->failures.size(), 1);
    }

    // A device that lives on another thread hears its outcome there, once, from what the
    // main thread took from the reply (which is gone by then).
    void deviceOnAnotherThread_data()
    {
        QTest::addColumn<TestHttpReply>("reply");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("success") << Reply(200, "{\"result\":\"success\"}") << true;
        QTest::newRow("error result") << Reply(200, "{\"result\":\"error\"}") << false;
        QTest::newRow("HTTP error") << Reply(500, "{\"result\":\"success\"}") << false;
    }
    void deviceOnAnotherThread()
    {
        QFETCH(TestHttpReply, reply);
        QFETCH(bool, succeeds);
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([reply](const TestHttpRequest&) { return reply; });
        QThread owner;
        owner.start();
        auto d = std::make_unique<TestDevice>();
        Aim(d.get(), kLocal, server.Port());
        d->moveToThread(&owner);
        d->HttpPost(TestDevice::Request(QStringLiteral("API/x")));
        QTRY_VERIFY_WITH_TIMEOUT(d->outcomes.load() == 1 && NoReplies(), 30000);
        // Whatever was posted to the device before runs first; then it comes back here to be
        // read and freed.
        QThread* main = QThread::currentThread();
        TestDevice* device = d.get();
        RunInThreadAndWait(&owner, [device, main] { device->moveToThread(main); });
        owner.quit();
        owner.wait();
        QCOMPARE(d->successes.size(), succeeds ? 1 : 0);
        QCOMPARE(d->failures.size(), succeeds ? 0 : 1);
        QVERIFY(d->allOnOwnThread);
        QVERIFY(!d->allOnMainThread);
    }

    // The standard failure handler posts the request's event: its type and code, value 0,
    // extra -1.
    void postRequestFailure()
    {
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([](const TestHttpRequest&) { return Reply(500, "{}"); });
        DeviceInfo d;
        UpgradeEventCatcher catcher(&d);
        Aim(&d, kLocal, server.Port());
        DeviceHttpRequest r;
        r.path = QStringLiteral("API/Maintenance/TransKey/Get");
        r.eventType = EventUpgradeProgress;
        r.failCode = UpgradeFailed;
        r.onFailure = &DeviceInfo::PostRequestFailure;
        d.HttpPost(r);
        QTRY_COMPARE(catcher.caught.size(), 1);
        QTRY_VERIFY(NoReplies());
        QCoreApplication::processEvents();
        QCOMPARE(catcher.caught.size(), 1);
        const auto c = catcher.caught[0];
        QCOMPARE(c.type, int(EventUpgradeProgress));
        QCOMPARE(c.code, int(UpgradeFailed));
        QCOMPARE(c.value, 0);
        QCOMPARE(c.extra, -1);
    }

    // Asked for on a worker thread: the caller returns before anything is sent (the
    // device holds the request's answer back until then), the request leaves from the main
    // thread with the session of the moment it was asked for, and the outcome arrives on
    // the main thread. The logout of the session seam goes the same way.
    void fromWorkerThread_data()
    {
        QTest::addColumn<bool>("logout");
        QTest::newRow("request") << false;
        QTest::newRow("logout") << true;
    }
    void fromWorkerThread()
    {
        QFETCH(bool, logout);
        auto gate = std::make_shared<testenv::Gate>();
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([gate](const TestHttpRequest&) {
            gate->Wait();
            return Reply(200, "{\"result\":\"success\"}");
        });
        TestDevice d;
        Aim(&d, kLocal, server.Port(), "session=A", "token-A");
        std::thread worker([&] {
            if (logout)
                ProgramPart<UpgradeVariant>()->SendHttpLogout(&d);
            else
                d.HttpPost(TestDevice::Request(QStringLiteral("API/Maintenance/SystemUpgrade/Token"), "{}"));
        });
        worker.join(); // returns although the device has not answered
        // The device has logged in again meanwhile; the request still carries the first login.
        d.cookie = "session=B";
        d.token = "token-B";
        QCOMPARE(server.RequestCount(), 0); // only the main thread sends
        QTRY_COMPARE_WITH_TIMEOUT(server.RequestCount(), 1, 30000);
        gate->Open();
        const TestHttpRequest r = server.Requests()[0];
        QCOMPARE(r.Header("Cookie"), QByteArray("session=A"));
        QCOMPARE(r.Header("X-csrftoken"), QByteArray("token-A"));
        QTRY_VERIFY_WITH_TIMEOUT(NoReplies(), 30000);
        QCoreApplication::processEvents();
        if (logout) {
            QCOMPARE(r.target, QByteArray("/API/Web/Logout"));
            QVERIFY(r.body.isEmpty());
            QCOMPARE(r.Header("Content-Length"), QByteArray("0"));
            QCOMPARE(d.Outcomes(), 0); // sent and forgotten
        } else {
            QCOMPARE(d.successes.size(), 1);
            QVERIFY(d.allOnMainThread);
        }
    }

    // A reply is read once and handed on as Qt's values: the same object Qt's own reader
    // makes of it, for every kind of value a device sends.
    void replyValues_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("kinds") << QByteArray("{\"result\":\"success\",\"n\":-7,\"big\":4294967296,"
                                             "\"u\":18446744073709551615,\"r\":2.5,\"t\":true,\"f\":false,"
                                             "\"z\":null,\"s\":\"caf\\u00e9 \\\"q\\\"\",\"e\":\"\","
                                             "\"a\":[1,\"x\",[],{}],\"o\":{\"p\":{\"q\":[0.125]}}}");
        QTest::newRow("UTF-8 keys and texts") << QByteArray("{\"cl\xc3\xa9\":\"\xe2\x82\xac\",\"\":1}");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("white space around") << QByteArray(" \r\n{\"a\" : [ 1 , 2 ] }\n");
    }
    void replyValues()
    {
        QFETCH(QByteArray, body);
        QJsonParseError error{};
        const QJsonDocument reference = QJsonDocument::fromJson(body, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(ReadReplyObject(body), reference.object());
    }

    // Whatever a device sends back, nothing crashes and the request fails once (or, for a
    // large but well-formed success, succeeds once).
    void hostileBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("succeeds");
        const QByteArray success = "\"result\":\"success\"";
        QTest::newRow("deep arrays") << QByteArray(200000, '[') << false;
        QTest::newRow("deep objects") << QByteArray("{\"a\":").repeated(100000) << false;
        QTest::newRow("success beside deep nesting")
            << "{" + success + ",\"x\":" + QByteArray(100, '[') + QByteArray(100, ']') + "}" << false;
        QTest::newRow("success at depth 64")
            << "{" + success + ",\"x\":" + QByteArray(62, '[') + QByteArray(62, ']') + "}" << true;
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3) + "{" + success + "}" + QByteArray("\x00\x80", 2)
                                << false;
        QTest::newRow("NUL inside the text") << "{\"result\":\"succ" + QByteArray(1, '\0') + "ess\"}" << false;
        QTest::newRow("invalid UTF-8") << QByteArray("{\"result\":\"success\xc3\"}") << false;
        QTest::newRow("unterminated") << "{" + success + ",\"a\":\"" << false;
        QTest::newRow("huge but well formed")
            << "{" + success + ",\"pad\":\"" + QByteArray(3 * 1024 * 1024, 'x') + "\"}" << true;
        QTest::newRow("over the size limit")
            << "{" + success + ",\"pad\":\"" + QByteArray(6 * 1024 * 1024, 'x') + "\"}" << false;
        // Five values to a member (its separator, the array, two separators, the object):
        // 15,000 members are many, 50,000 more values than a reply may hold (kMaxJsonValues).
        QByteArray members;
        for (int i = 0; i < 50000; ++i)
            members += ",\"k" + QByteArray::number(i) + "\":[1,2,{}]";
        const int many = members.indexOf(",\"k15000\"");
        QTest::newRow("many members") << "{" + success + members.left(many) + "}" << true;
        QTest::newRow("more values than a reply may hold") << "{" + success + members + "}" << false;
        // A key that repeats is no answer (Qt's reader would not free the repeats).
        QTest::newRow("repeated keys") << "{" + success + QByteArray(",\"k\":[1,2,{}]").repeated(50000) + "}" << false;
        QTest::newRow("repeated result") << "{\"result\":\"failed\"," + success + "}" << false;
    }
    void hostileBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, succeeds);
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([body](const TestHttpRequest&) { return Reply(200, body); });
        TestDevice d;
        Aim(&d, kLocal, server.Port());
        d.HttpPost(TestDevice::Request(QStringLiteral("API/x")));
        QTRY_VERIFY_WITH_TIMEOUT(d.Outcomes() >= 1 && NoReplies(), 30000);
        QCoreApplication::processEvents();
        QCOMPARE(d.successes.size(), succeeds ? 1 : 0);
        QCOMPARE(d.failures.size(), succeeds ? 0 : 1);
    }

    // Whatever a device does with its answer, the request ends by its deadline or at a bound
    // of the client: an answer written a byte at a time (each byte well within the time a
    // silent device is given, the whole far beyond it) fails by the deadline; headers
    // without end fail at the head's cap, long before the deadline; the same request
    // otherwise succeeds.
    void hostileAnswers_data()
    {
        QTest::addColumn<int>("fault"); // -1: none
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("healthy") << -1 << 0 << 60000 << true;
        QTest::newRow("a body byte every 200 ms, deadline 3 s") << int(devsim::Fault::Drip) << 200 << 3000 << false;
        // A deadline the case outwaits: the end comes from the cap.
        QTest::newRow("endless headers, deadline 10 min") << int(devsim::Fault::EndlessHeaders) << 0 << 600000 << false;
        QTest::newRow("answer over the size limit")
            << int(devsim::Fault::LargeReply) << 5 * 1024 * 1024 << 60000 << false;
    }
    void hostileAnswers()
    {
        QFETCH(int, fault);
        QFETCH(int, value);
        QFETCH(int, deadlineMs);
        QFETCH(bool, succeeds);
        TestDevice d;
        SimLogin login(&d);
        QVERIFY(login.Open());
        SetAsyncTimeout(deadlineMs);
        if (fault >= 0)
            farm_->sim().addFault(kPlainIp, {devsim::Fault(fault), "/" + kKeyPath.toStdString(), 1, value});
        d.HttpPost(TestDevice::Request(kKeyPath, kSaltRequest));
        QTRY_COMPARE_WITH_TIMEOUT(d.Outcomes(), 1, 30000);
        QCOMPARE(d.successes.size(), succeeds ? 1 : 0);
        if (succeeds)
            QVERIFY(d.successes[0].value("data").toObject().value("Key_lists").toArray().size() == 1);
        QTRY_VERIFY_WITH_TIMEOUT(NoReplies(), 30000);
        QCoreApplication::processEvents();
        QCOMPARE(d.Outcomes(), 1);
        SetAsyncTimeout(Timing().asyncHttpTimeoutMs);
    }

    // The GUI thread only moves a reply's bytes: its body is read on a reader thread, large
    // or small, and the device hears the outcome on its own thread all the same.
    void repliesReadOffGuiThread_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("small success") << QByteArray("{\"result\":\"success\"}") << true;
        QTest::newRow("3 MiB success")
            << "{\"result\":\"success\",\"pad\":\"" + QByteArray(3 * 1024 * 1024, 'p') + "\"}" << true;
        // Past the replies' bound on values: counted and refused off the GUI thread too.
        QTest::newRow("3 MiB of small values")
            << "{\"result\":\"success\",\"pad\":[" + QByteArray("{\"n\":0},").repeated(390000) + "{}]}" << false;
        QTest::newRow("3 MiB, not JSON") << QByteArray(3 * 1024 * 1024, '[') << false;
    }
    void repliesReadOffGuiThread()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, succeeds);
        WorkProbe probe;
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([body](const TestHttpRequest&) { return Reply(200, body); });
        TestDevice d;
        Aim(&d, kLocal, server.Port());
        d.HttpPost(TestDevice::Request(QStringLiteral("API/x")));
        QTRY_VERIFY_WITH_TIMEOUT(d.Outcomes() == 1 && NoReplies(), 30000);
        QCOMPARE(d.successes.size(), succeeds ? 1 : 0);
        QCOMPARE(probe.Count(AsyncWork::ReadReply), 1);
        QVERIFY(!probe.AnyOnMainThread());
        QVERIFY(d.allOnMainThread);
    }

    // The manual upgrade's proof of the key material is derived on a worker thread, whatever
    // the iteration count the device names; the token request made with it then leaves from
    // the main thread, and its failure reaches the device as the upgrade's failure.
    void upgradeKeyDerivedOffGuiThread()
    {
        farm_->sim().update(kPlainIp, [](devsim::DeviceSetup& s) { s.pbkdf2Iterations = 200000; });
        WorkProbe probe;
        TestDevice d;
        SimLogin login(&d);
        QVERIFY(login.Open());
        const QString packPath = QDir(GetSettingDir().path()).filePath(QStringLiteral("cam_v2.sw"));
        d.upgradeUpload = UpgradeUpload{packPath, std::make_shared<TestPack>(QByteArray(4096, 'p')), nullptr, nullptr};
        const std::string tokenPath = "/API/Maintenance/SystemUpgrade/Token";
        farm_->sim().addFault(kPlainIp, {devsim::Fault::Http500, tokenPath, 1});
        UpgradeEventCatcher catcher(&d);
        d.UpgradeTaskAsync();
        QTRY_VERIFY_WITH_TIMEOUT(!catcher.caught.isEmpty(), 30000);
        QCOMPARE(catcher.caught[0].code, int(UpgradeFailed));
        QCOMPARE(farm_->LogCount(kPlainIp, tokenPath), 1);
        QCOMPARE(probe.Count(AsyncWork::DeriveKey), 1);
        QVERIFY(probe.Count(AsyncWork::ReadReply) >= 1);
        QVERIFY(!probe.AnyOnMainThread());
        farm_->sim().update(kPlainIp, [](devsim::DeviceSetup& s) { s.pbkdf2Iterations = 1000; });
    }

    // The end of a session logs out the wrapper login's HTTP session through this client:
    // the login is closed at once on the thread that ends it, the logout leaves from the
    // main thread with that login's session. Over the native protocol no HTTP logout goes.
    void disconnectLogout_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("searchPage");
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("onWorker");
        QTest::addColumn<int>("logouts");
        QTest::newRow("protocol 0, wrapper login") << 1 << 0 << false << 0 << false << 1;
        QTest::newRow("43, wrapper login, worker thread") << 43 << 1 << false << 0 << true << 1;
        QTest::newRow("protocol 0, wrapper login, worker thread") << 1 << 0 << false << 0 << true << 1;
        QTest::newRow("protocol 1, native session") << 1 << 1 << false << 0 << false << 0;
        QTest::newRow("20, protocol 1, native session, worker thread") << 20 << 1 << false << 0 << true << 0;
        // The session is ended by its handles: a wrapper login opened under protocol 1 (the
        // search-source rule) is logged out as well, so that no session stays open on the
        // device.
        QTest::newRow("34, protocol 1, wrapper login by search source") << 34 << 1 << true << 1 << false << 1;
    }
    void disconnectLogout()
    {
        QFETCH(int, company);
        QFETCH(int, protocol);
        QFETCH(bool, searchPage);
        QFETCH(int, source);
        QFETCH(bool, onWorker);
        QFETCH(int, logouts);
        SetProfile(company, protocol, searchPage);
        // The operation keeps its session open until the case ends it.
        const DeviceOpBody old = SetDeviceOpBodyForTesting(OpUpgrade, [](DeviceInfo*) {});
        DeviceInfo d;
        SetAddress(&d, QString::fromStdString(kPlainIp), 80, 9000);
        d.user = QStringLiteral("admin");
        d.password = QStringLiteral("Admin123");
        d.searchSource = source;
        d.currentOp = OpUpgrade;
        d.Connect();
        QTRY_VERIFY_WITH_TIMEOUT(!d.sessionPending.load() && !d.loginPending.load(), 30000);
        const bool wrapper = d.wrapperSession.load().IsOpen();
        QCOMPARE(wrapper, logouts == 1);
        QVERIFY(wrapper || d.nativeSession.load().IsOpen());
        const QByteArray cookie = d.cookie;
        if (onWorker) {
            std::thread worker([&] { d.Disconnect(); });
            worker.join();
        } else {
            d.Disconnect();
        }
        QVERIFY(!d.wrapperSession.load().IsOpen() && !d.nativeSession.load().IsOpen());
        QVERIFY(!d.busy.load());
        if (onWorker)
            QCOMPARE(farm_->LogCount(kPlainIp, "/API/Web/Logout"), 0); // not before the main thread runs
        else
            QCOMPARE(!NoReplies(), logouts == 1); // sent at once, or never
        QTRY_COMPARE_WITH_TIMEOUT(farm_->LogCount(kPlainIp, "/API/Web/Logout"), logouts, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(NoReplies(), 30000);
        QCoreApplication::processEvents();
        QCOMPARE(farm_->LogCount(kPlainIp, "/API/Web/Logout"), logouts);
        for (const devsim::LogEntry& e : farm_->sim().log(kPlainIp)) {
            if (e.path == "/API/Web/Logout") {
                QVERIFY(e.sessionValid); // the session of the login just closed
                QCOMPARE(e.status, 200);
                QCOMPARE(e.method, std::string("POST"));
            }
        }
        QCOMPARE(farm_->sim().sessionCount(kPlainIp), 0);
        // The device keeps the session it logged out.
        QCOMPARE(d.cookie, cookie);
        SetDeviceOpBodyForTesting(OpUpgrade, old);
    }
};

QTEST_MAIN(TestAsyncHttp)
#include "tst_asynchttp.moc"
