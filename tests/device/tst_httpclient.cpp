// The blocking HTTP client against a real loopback server that records the exact
// request: header lists and their order, bodies, status handling, time-outs, keep-alive,
// redirects, TLS trust, upload progress and rate cap, and what reaches the log.

#include "device/events.h"
#include "device/httpclient.h"
#include "device/timing.h"
#include "httptestserver.h"
#include "logcapture.h"
#include "testenv.h"
#include "testpki.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <atomic>

namespace {

// Picks the expected log format in diagnostics(). The variant is a string macro fixed at build
// time, so one test binary checks one of the two formats.
bool IsQuillet() { return QByteArray(TQ_TEST_VARIANT) == "quillet"; }

// The whole header line, name included, because the header tests compare complete lines.
// getRequest() looks at the value alone and so uses kDeviceUserAgent instead.
const QByteArray kAgent = "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko";

// Collects the progress events the client posts, in order of delivery. Posted events wait in the
// queue, so a test has to call sendPostedEvents() on this object before it reads the list.
struct ProgressReceiver : QObject {
    QList<QPair<int, int>> events; // type, value
    void customEvent(QEvent* e) override
    {
        // The cast is unchecked, so nothing but QUpgradeEvent may be posted to this object. A
        // failing QCOMPARE below returns from this handler only: the event is then missing from
        // the list, and the test function runs on although it is already marked as failed.
        auto* u = static_cast<QUpgradeEvent*>(e);
        QCOMPARE(u->code, 394);
        QCOMPARE(u->extra, -1);
        events.append({int(e->type()), u->value});
    }
};

} // namespace

// Each test builds its own server and client, so request counts and indexes start from zero in
// every function and data row. What outlives a row is process-wide: the sandbox, the timing
// values, the environment and the CA bundle file. Tests that change the last two put them back or
// remove them themselves.
class TestHttpClient : public QObject {
    Q_OBJECT

    testenv::Sandbox sandbox_;

private slots:
    // A failure here makes Qt Test skip every test function, so none runs without a valid sandbox.
    void initTestCase() { QVERIFY(sandbox_.isValid()); }
    // Runs before every test function and every data row, so a time-out or rate shortened by one
    // test never carries over to the next.
    void init() { SetTimingForTesting(Timing()); }

    void parseUrl_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("https");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        // The path ends at the first opening brace and everything from there is the body. The
        // inner closing braces must not end it: stopping at the first one would give
        // {"data":{"a":{"b":1}. The line feed after the last brace is dropped.
        QTest::newRow("port, path, nested body, trailing line feed")
            << QByteArray("http://10.1.2.3:8080/API/Test/Set{\"data\":{\"a\":{\"b\":1}},\"version\":\"1.0\"}\n") << false
            << true << QByteArray("10.1.2.3") << QByteArray("8080") << QByteArray("/API/Test/Set")
            << QByteArray("{\"data\":{\"a\":{\"b\":1}},\"version\":\"1.0\"}");
        QTest::newRow("no body") << QByteArray("http://10.1.2.3:80/API/Web/Logout") << false << true
                                 << QByteArray("10.1.2.3") << QByteArray("80") << QByteArray("/API/Web/Logout")
                                 << QByteArray();
        QTest::newRow("no port, HTTPS flag set") << QByteArray("http://10.1.2.3/x") << true << true
                                                 << QByteArray("10.1.2.3") << QByteArray("443") << QByteArray("/x")
                                                 << QByteArray();
        QTest::newRow("no port, HTTPS flag clear") << QByteArray("https://10.1.2.3/x") << false << true
                                                   << QByteArray("10.1.2.3") << QByteArray("80") << QByteArray("/x")
                                                   << QByteArray();
        // A brace also ends the port, and a missing path becomes "/", so the request line still
        // has a valid target.
        QTest::newRow("body right after the address") << QByteArray("http://10.1.2.3:81{\"a\":1}") << false << true
                                                      << QByteArray("10.1.2.3") << QByteArray("81") << QByteArray("/")
                                                      << QByteArray("{\"a\":1}");
        // With no closing brace to cut at, the rest of the text is kept as the body unchanged.
        QTest::newRow("body without a closing brace") << QByteArray("http://10.1.2.3/p{\"a\":") << false << true
                                                      << QByteArray("10.1.2.3") << QByteArray("80") << QByteArray("/p")
                                                      << QByteArray("{\"a\":");
        // The body is split off even when the address is rejected, while host, port and path stay
        // empty. A caller must therefore go by the return value and not by a filled body.
        QTest::newRow("no scheme") << QByteArray("10.1.2.3/p{\"a\":1}") << false << false << QByteArray()
                                   << QByteArray() << QByteArray() << QByteArray("{\"a\":1}");
        QTest::newRow("other scheme") << QByteArray("ftp://10.1.2.3/p") << false << false << QByteArray()
                                      << QByteArray() << QByteArray() << QByteArray();
    }
    void parseUrl()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, https);
        QFETCH(bool, ok);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, port);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        HttpClient c;
        c.SetHttps(https);
        // The outputs start empty, so the rejected rows also prove that a failed parse leaves no
        // partial host, port or path behind.
        QByteArray h, p, pa, b;
        QCOMPARE(c.ParseUrl(request, &h, &p, &pa, &b), ok);
        QCOMPARE(h, host);
        QCOMPARE(p, port);
        QCOMPARE(pa, path);
        QCOMPARE(b, body);
    }

    // The exact header list in its order; empty values leave their header out.
    void jsonRequestHeaders_data()
    {
        // The four rows cover each combination of the two values being present or absent, which
        // shows that each header depends on its own value alone.
        QTest::addColumn<QByteArray>("cookie");
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("before login") << QByteArray() << QByteArray();
        QTest::newRow("session") << QByteArray("session=abc123") << QByteArray("tok-9");
        QTest::newRow("token only") << QByteArray() << QByteArray("tok-9");
        QTest::newRow("cookie only") << QByteArray("session=abc123") << QByteArray();
    }
    void jsonRequestHeaders()
    {
        QFETCH(QByteArray, cookie);
        QFETCH(QByteArray, token);
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([](const TestHttpRequest&) {
            TestHttpReply r;
            r.body = "{\"result\":\"success\"}";
            return r;
        });
        HttpClient c;
        c.SetCookie(cookie);
        c.SetCsrfToken(token);
        const QByteArray body = "{\"data\":{\"a\":{\"b\":1}},\"version\":\"1.0\"}";
        // The line feed is added to the request but must not be sent: the body is 38 bytes, and
        // both Content-Length and the recorded body are compared without the 39th.
        QVERIFY(c.PostJson(server.BaseUrl() + "/API/Test/Set" + body + "\n"));
        QCOMPARE(c.GetResponse(), QByteArray("{\"result\":\"success\"}"));
        QCOMPARE(c.GetStatus(), 200);

        const QList<TestHttpRequest> reqs = server.Requests();
        // QCOMPARE leaves the function on a mismatch, so the index below is reached only when
        // there is exactly one request.
        QCOMPARE(reqs.size(), 1);
        const TestHttpRequest& r = reqs[0];
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, QByteArray("/API/Test/Set"));
        QCOMPARE(r.body, body);
        QList<QByteArray> expected = {"Accept: */*", kAgent, "Host: 127.0.0.1",
                                      "Content-Length: " + QByteArray::number(body.size()), "Connection: Keep-Alive",
                                      "Cache-Control: no-cache", "Content-Type: application/json",
                                      "X-Requested-With: XMLHttpRequest"};
        // The order matters as well as the presence: the token header comes before the cookie
        // header, and the lists are compared element by element.
        if (!token.isEmpty())
            expected << "X-csrftoken: " + token;
        if (!cookie.isEmpty())
            expected << "Cookie: " + cookie;
        // On the wire libcurl puts Host right after the request line and adds only its
        // announcement of compressed replies; the rest is the client's list in order.
        expected.removeOne("Host: 127.0.0.1");
        QList<QByteArray> headers = r.headers;
        // Guards the two takeFirst() calls below, which must not run on an empty list.
        QVERIFY(headers.size() >= 2);
        QCOMPARE(headers.takeFirst(), QByteArray("Host: 127.0.0.1"));
        QVERIFY(headers.takeFirst().startsWith("Accept-Encoding: "));
        QCOMPARE(headers, expected);
    }

    void logoutSendsAnEmptyBody()
    {
        TestHttpServer server;
        QVERIFY(server.Start());
        HttpClient c;
        // An address without a brace has no body. It still has to go out as a POST with an
        // explicit Content-Length of 0, not with the header left out.
        QVERIFY(c.PostJson(server.BaseUrl() + "/API/Web/Logout"));
        // value(0) yields a default-constructed request if none arrived, so the comparisons fail
        // in an orderly way where an index would be out of range.
        const TestHttpRequest r = server.Requests().value(0);
        QCOMPARE(r.target, QByteArray("/API/Web/Logout"));
        QCOMPARE(r.Header("Content-Length"), QByteArray("0"));
        QVERIFY(r.body.isEmpty());
    }

    // Devices are spoken to directly: a proxy the environment names never sees a request
    // (it would see the session's cookie and password proofs).
    void noProxy()
    {
        TestHttpServer device, proxy;
        QVERIFY(device.Start() && proxy.Start());
        const char* names[] = {"http_proxy", "no_proxy", "NO_PROXY"};
        QList<QByteArray> kept;
        for (const char* name : names) {
            // A null array marks a variable that was not set, so that it is unset again afterwards
            // and not left behind as an empty one.
            kept << (qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
            qunsetenv(name);
        }
        qputenv("http_proxy", proxy.BaseUrl());
        HttpClient c;
        const bool posted = c.PostJson(device.BaseUrl() + "/API/x{\"a\":1}");
        const bool got = c.Get(device.BaseUrl() + "/new-cgi-bin/mediaport.cgi");
        // The environment is restored before any QVERIFY, because a failing check returns at once
        // and would leave the proxy set for the tests that follow. For the same reason the two
        // results are only stored above and checked below.
        for (int i = 0; i < 3; ++i) {
            if (kept[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], kept[i]);
        }
        QVERIFY(posted && got);
        QCOMPARE(device.Requests().size(), 2);
        QVERIFY(proxy.Requests().isEmpty());
    }

    // A GET (the first-login probe's) sends no body and reads the reply as a POST does: the
    // body of any status kept, true on 200 only.
    void getRequest_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("404") << 404;
    }
    void getRequest()
    {
        QFETCH(int, status);
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([status](const TestHttpRequest&) {
            TestHttpReply r;
            r.status = status;
            r.body = "MediaPort=9000\r\nFirstLoginFlag=1\r\n";
            return r;
        });
        HttpClient c;
        // The return value covers the status alone. For 404 it is false, yet the ending is still
        // Answered and the body is available, so a caller can tell a refusal by the device from a
        // transfer that failed.
        QCOMPARE(c.Get(server.BaseUrl() + "/new-cgi-bin/mediaport.cgi"), status == 200);
        QCOMPARE(c.GetStatus(), status);
        QCOMPARE(c.GetResponse(), QByteArray("MediaPort=9000\r\nFirstLoginFlag=1\r\n"));
        QVERIFY(c.LastEnding() == HttpClient::Ending::Answered);
        const TestHttpRequest r = server.Requests().value(0);
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.target, QByteArray("/new-cgi-bin/mediaport.cgi"));
        QCOMPARE(r.Header("User-Agent"), QByteArray(kDeviceUserAgent));
        QVERIFY(r.body.isEmpty());
        // A cancelled GET ends as such, whatever the device would have said.
        std::atomic<bool> cancel{true};
        // The flag is already set when the call starts. The client keeps the pointer, so the flag
        // has to stay alive as long as requests are made with it.
        c.SetCancel(&cancel);
        QVERIFY(!c.Get(server.BaseUrl() + "/new-cgi-bin/mediaport.cgi"));
        QVERIFY(c.LastEnding() == HttpClient::Ending::Cancelled);
    }

    // Header lines count against their own limit, all of a reply's together: a reply whose
    // lines pass it fails like a body past the reply limit, and the next request works.
    void headerLimit_data()
    {
        QTest::addColumn<int>("lines"); // of 1,000 bytes each
        QTest::addColumn<bool>("ok");
        QTest::newRow("60 KB of header lines") << 60 << true;
        QTest::newRow("70 KB of header lines") << 70 << false;
    }
    void headerLimit()
    {
        QFETCH(int, lines);
        QFETCH(bool, ok);
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([lines](const TestHttpRequest& request) {
            TestHttpReply r;
            r.body = "{\"result\":\"success\"}";
            // Only this one target gets the long header, so the last request of the test can show
            // that the client recovers after a failure.
            if (request.target == "/API/long")
                for (int i = 0; i < lines; ++i)
                    r.headers << "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(1000 - 14, 'a');
            return r;
        });
        HttpClient c;
        QCOMPARE(c.PostJson(server.BaseUrl() + "/API/long{\"a\":1}"), ok);
        // The ending tells this failure from a time-out or a refused connection. The body itself
        // is short, so OverLimit can only come from the header lines.
        QVERIFY(c.LastEnding() == (ok ? HttpClient::Ending::Answered : HttpClient::Ending::OverLimit));
        QCOMPARE(c.GetResponse().isEmpty(), !ok);
        QCOMPARE(c.Get(server.BaseUrl() + "/API/long"), ok);
        QVERIFY(c.PostJson(server.BaseUrl() + "/API/short{\"a\":1}"));
    }

    void uploadHeaders()
    {
        TestHttpServer server;
        QVERIFY(server.Start());
        HttpClient c;
        c.SetCookie("session=abc123");
        c.SetCsrfToken("tok-9");
        // Since 31 is odd, i * 31 runs through all 256 byte values before it repeats, and the very
        // first byte is zero. Code that treated the content as text would cut it off or alter it,
        // and the comparison would show that.
        QByteArray pack(5000, '\0');
        for (int i = 0; i < pack.size(); ++i)
            pack[i] = char(i * 31);
        // The content is 5,000 bytes but the length passed is 4,000, so the length argument
        // decides what is sent, not the size of the array. The last argument is the factor for the
        // rate cap.
        QVERIFY(c.Upload(server.BaseUrl() + "/API/Maintenance/SystemUpgrade/Upgrade", "up-77", pack, 4000, 16));
        const TestHttpRequest r = server.Requests().value(0);
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, QByteArray("/API/Maintenance/SystemUpgrade/Upgrade"));
        QCOMPARE(r.body, pack.left(4000)); // exactly length bytes, binary as is
        // The Referer names the host without the port, although the server listens on another port
        // than the default. The upgrade token comes last, after the session's own headers.
        const QList<QByteArray> expected = {"Accept: application/json,text/plain,*/*", kAgent, "Host: 127.0.0.1",
                                            "Content-Length: 4000", "Referer: http://127.0.0.1/",
                                            "Connection: Keep-Alive", "Cache-Control: no-cache", "X-csrftoken: tok-9",
                                            "Cookie: session=abc123", "X-Upgrade-Token: up-77"};
        // Host first (libcurl's place for it), then the list in order, then the transport's
        // default content type for a plain body; nothing else.
        QList<QByteArray> wire = expected;
        wire.removeOne("Host: 127.0.0.1");
        wire.prepend("Host: 127.0.0.1");
        wire.append("Content-Type: application/x-www-form-urlencoded");
        QCOMPARE(r.headers, wire);

        // No token, no cookie: those headers stay out.
        HttpClient bare;
        QVERIFY(bare.Upload(server.BaseUrl() + "/up", QByteArray(), pack, 10, 16));
        const TestHttpRequest r2 = server.Requests().value(1);
        QVERIFY(r2.Header("X-csrftoken").isNull());
        QVERIFY(r2.Header("Cookie").isNull());
        QVERIFY(r2.Header("X-Upgrade-Token").isNull());
        // A length beyond the content sends nothing.
        QVERIFY(!bare.Upload(server.BaseUrl() + "/up", "t", pack, pack.size() + 1, 16));
        QCOMPARE(server.RequestCount(), 2);
    }

    void onlyStatus200Succeeds_data()
    {
        QTest::addColumn<int>("status");
        // In HTTP 201 and 204 are successes too, but the client counts them as failures: its
        // callers get true for 200 and nothing else.
        QTest::newRow("200") << 200;
        QTest::newRow("201") << 201;
        QTest::newRow("204") << 204;
        QTest::newRow("401") << 401;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    void onlyStatus200Succeeds()
    {
        QFETCH(int, status);
        TestHttpServer server;
        QVERIFY(server.Start());
        // A 204 reply has no body by the HTTP standard, so the text expected for it is empty.
        const QByteArray body = status == 204 ? QByteArray() : "{\"result\":\"x\",\"status\":" + QByteArray::number(status) + "}";
        server.SetHandler([&](const TestHttpRequest&) {
            TestHttpReply r;
            r.status = status;
            r.body = body;
            return r;
        });
        HttpClient c;
        QCOMPARE(c.PostJson(server.BaseUrl() + "/API/x{\"a\":1}"), status == 200);
        QCOMPARE(c.GetResponse(), body); // kept whatever the status
        QCOMPARE(c.GetStatus(), status);
        // An upload judges the status and keeps the body by the same rule as a JSON request, so
        // both calls are checked on the one client.
        QCOMPARE(c.Upload(server.BaseUrl() + "/API/up", "t", QByteArray(100, 'x'), 100, 16), status == 200);
        QCOMPARE(c.GetResponse(), body);
    }

    void timeOut()
    {
        // Requests and uploads have separate time-outs. Both are shortened, otherwise one half of
        // the test would wait for its full default.
        Timing t;
        t.httpTransferTimeoutMs = 300;
        t.uploadTransferTimeoutMs = 300;
        SetTimingForTesting(t);
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([](const TestHttpRequest&) {
            TestHttpReply r;
            r.hang = true;
            return r;
        });
        HttpClient c;
        QVERIFY(!c.PostJson(server.BaseUrl() + "/API/slow{\"a\":1}"));
        // A JSON request that times out puts this fixed text where the reply would be, so a
        // non-empty response does not prove that the device answered. The status stays 0 because
        // no status line arrived.
        QCOMPARE(c.GetResponse(), QByteArray("Connection timed out"));
        QCOMPARE(c.GetStatus(), 0);
        QVERIFY(!c.Upload(server.BaseUrl() + "/API/up", "t", QByteArray(64, 'x'), 64, 16));
        // An upload leaves the response empty on a time-out. As the same client held the text from
        // the request before, this also shows that an old response does not survive into the next
        // call.
        QVERIFY(c.GetResponse().isEmpty());
    }

    void refusedConnection()
    {
        // The system hands out a free port to a server that is gone again at the end of the block,
        // so the number is valid but nothing listens there. The port has to be read before the
        // server is destroyed.
        quint16 port = 0;
        {
            TestHttpServer gone;
            QVERIFY(gone.Start());
            port = gone.Port();
        }
        HttpClient c;
        QVERIFY(!c.PostJson("http://127.0.0.1:" + QByteArray::number(port) + "/API/x"));
        QCOMPARE(c.GetStatus(), 0);
        // Unlike a time-out, a refused connection leaves no text in the response.
        QVERIFY(c.GetResponse().isEmpty());
    }

    void oneConnectionPerClient()
    {
        TestHttpServer server;
        QVERIFY(server.Start());
        {
            // The block ends the first client's life before the second one starts. The connection
            // belongs to the client object, so the third request has to arrive on a new one.
            HttpClient c;
            QVERIFY(c.PostJson(server.BaseUrl() + "/API/TransKey/Get{\"a\":1}"));
            QVERIFY(c.PostJson(server.BaseUrl() + "/API/Op/Set{\"b\":2}"));
        }
        HttpClient other;
        QVERIFY(other.PostJson(server.BaseUrl() + "/API/Op/Set"));
        const QList<TestHttpRequest> reqs = server.Requests();
        QCOMPARE(reqs.size(), 3);
        QCOMPARE(reqs[0].connection, reqs[1].connection); // kept open across the task's requests
        QVERIFY(reqs[2].connection != reqs[0].connection);
    }

    // Only a dotted-quad device address goes into a transfer address.
    void onlyDeviceAddresses_data()
    {
        QTest::addColumn<QByteArray>("address");
        // A resolver would turn this name into the loopback address, so a client that let it
        // through could reach the server. That is what makes the count of zero below meaningful.
        QTest::newRow("host name") << QByteArray("localhost");
        QTest::newRow("trailing text") << QByteArray("127.0.0.1.example");
        QTest::newRow("user info") << QByteArray("user@127.0.0.1");
        // Some address parsers read a leading zero as octal, so one text can mean different hosts
        // to different code. The client accepts just one spelling of an address.
        QTest::newRow("leading zero") << QByteArray("127.0.0.01");
        QTest::newRow("IPv6") << QByteArray("[::1]");
        QTest::newRow("empty") << QByteArray();
    }
    void onlyDeviceAddresses()
    {
        QFETCH(QByteArray, address);
        TestHttpServer server;
        QVERIFY(server.Start());
        HttpClient c;
        QVERIFY(!c.PostJson("http://" + address + ':' + QByteArray::number(server.Port()) + "/API/x{\"a\":1}"));
        QVERIFY(!c.Upload("http://" + address + ':' + QByteArray::number(server.Port()) + "/API/up", "t", "abc", 3, 1));
        // Gives a connection that was opened after all the time to arrive and be counted, since
        // the check is for something that must not happen.
        QTest::qWait(50);
        QCOMPARE(server.RequestCount(), 0);
    }

    void pinnedHost()
    {
        TestHttpServer server;
        QVERIFY(server.Start());
        HttpClient c;
        // Once a host is set, an address naming any other is refused before anything is sent, even
        // though that address is well formed and a server is listening there. Setting the host
        // again takes effect on the same client.
        c.SetHost(QStringLiteral("127.0.0.2"));
        QVERIFY(!c.PostJson(server.BaseUrl() + "/API/x"));
        QCOMPARE(server.RequestCount(), 0);
        c.SetHost(QStringLiteral("127.0.0.1"));
        QVERIFY(c.PostJson(server.BaseUrl() + "/API/x"));
        QCOMPARE(server.RequestCount(), 1);
    }

    void redirects()
    {
        TestHttpServer other;
        // A second loopback address makes this a different host to the client, while the test
        // stays on the one machine.
        QVERIFY(other.Start(QHostAddress(QStringLiteral("127.0.0.2"))));
        TestHttpServer server;
        QVERIFY(server.Start());
        const QByteArray otherUrl = other.BaseUrl();
        // Same host and same port, with only the scheme changed, so the refusal below can be due
        // to nothing but the change from HTTP to HTTPS.
        const QByteArray tlsSameHost = "https://127.0.0.1:" + QByteArray::number(server.Port());
        server.SetHandler([&](const TestHttpRequest& req) {
            TestHttpReply r;
            if (req.target == "/same") {
                r.status = 302;
                r.headers << "Location: /final";
            } else if (req.target == "/away") {
                r.status = 302;
                r.headers << "Location: " + otherUrl + "/final";
            } else if (req.target == "/tls") {
                r.status = 307;
                r.headers << "Location: " + tlsSameHost + "/final";
            } else if (req.target == "/loop") {
                r.status = 302;
                r.headers << "Location: /loop";
            } else {
                r.body = "{\"result\":\"success\"}";
            }
            return r;
        });
        HttpClient c;
        QVERIFY(c.PostJson(server.BaseUrl() + "/same{\"a\":1}"));
        QCOMPARE(c.GetResponse(), QByteArray("{\"result\":\"success\"}"));
        QList<TestHttpRequest> reqs = server.Requests();
        QCOMPARE(reqs.size(), 2);
        QCOMPARE(reqs[1].target, QByteArray("/final"));
        // By default libcurl turns a POST into a GET without a body after a 302. The devices need
        // the JSON again at the new target, so the body must be repeated.
        QCOMPARE(reqs[1].body, QByteArray("{\"a\":1}"));

        QVERIFY(!c.PostJson(server.BaseUrl() + "/away"));
        // A redirect that is not followed ends the request with the redirect's own status, and the
        // call returns false like any status other than 200.
        QCOMPARE(c.GetStatus(), 302);
        QVERIFY(!c.PostJson(server.BaseUrl() + "/tls"));
        QCOMPARE(c.GetStatus(), 307);
        QVERIFY(!c.PostJson(server.BaseUrl() + "/loop")); // bounded
        // The followed redirect made 2 requests, the two refused ones 1 each, and the loop its
        // first request plus the permitted number of redirects. Timing() is the right source for
        // that number because init() has just restored the defaults.
        QCOMPARE(server.RequestCount(), 2 + 1 + 1 + 1 + Timing().httpMaxRedirects);
        QCOMPARE(other.RequestCount(), 0);
    }

    // Redirects share the request's one deadline: a chain of redirects to the same host,
    // each answer dripping in well within the transfer time-out, ends timed out once the
    // time-out has passed in all, not after every redirect's own time-out.
    void redirectsShareTheDeadline()
    {
        Timing timing;
        timing.httpTransferTimeoutMs = 1500;
        timing.httpMaxRedirects = 5;
        SetTimingForTesting(timing);
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([](const TestHttpRequest& req) {
            TestHttpReply r;
            r.status = 302;
            // The target grows by one letter each time, from /loop to /loopx and /loopxx, so every
            // redirect leads to a new address and the chain does not end by itself.
            r.headers << "Location: " + req.target + "x";
            r.dripMs = 8; // some 60 bytes: half a second an answer
            return r;
        });
        HttpClient c;
        QVERIFY(!c.PostJson(server.BaseUrl() + "/loop"));
        QVERIFY(c.LastEnding() == HttpClient::Ending::TimedOut);
        QCOMPARE(c.GetResponse(), QByteArray("Connection timed out"));
        // Six answers would take twice the deadline.
        QVERIFY(server.RequestCount() < 1 + timing.httpMaxRedirects);
    }

    void digestCredentials()
    {
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([](const TestHttpRequest& req) {
            TestHttpReply r;
            if (!req.Header("Authorization").startsWith("Digest ")) {
                r.status = 401;
                r.headers << "WWW-Authenticate: Digest realm=\"dev\", nonce=\"abc123\", qop=\"auth\"";
            }
            return r;
        });
        HttpClient c;
        c.SetCredentials("admin", "secret");
        // The call succeeds in two steps: the first request is answered with 401 and the
        // challenge, and the client repeats it with the computed proof. The caller sees the final
        // 200 alone.
        QVERIFY(c.PostJson(server.BaseUrl() + "/API/id{\"a\":1}"));
        const TestHttpRequest second = server.Requests().value(1);
        QVERIFY(second.Header("Authorization").startsWith("Digest username=\"admin\""));
        // Digest sends a hash made from the password and the nonce, so the password itself must
        // not appear in the header.
        QVERIFY(!second.Header("Authorization").contains("secret"));
        HttpClient without;
        // Without credentials there is nothing to answer the challenge with, and the 401 is the
        // final status.
        QVERIFY(!without.PostJson(server.BaseUrl() + "/API/id"));
        QCOMPARE(without.GetStatus(), 401);
    }

    void httpsTrust()
    {
        const TestPki pki = MakeTestPki({"127.0.0.1"});
        QVERIFY(pki.ok);
        TestHttpServer server;
        QVERIFY(server.Start(QHostAddress(QStringLiteral("127.0.0.1")), QSslCertificate(pki.serverCertPem),
                             QSslKey(pki.serverKeyPem, QSsl::Ec)));
        const QString bundle = HttpClient::CaBundlePath();
        // A bundle left over from earlier would let the first client succeed, so the test begins
        // without one.
        QFile::remove(bundle);

        // Without the device CA the peer is refused and no request is made.
        HttpClient refused;
        refused.SetHttps(true);
        QVERIFY(!refused.PostJson(server.BaseUrl() + "/API/x{\"a\":1}"));
        QCOMPARE(refused.GetStatus(), 0);
        // The handshake fails before any HTTP is sent, so the cookie and the body stay with the
        // client.
        QCOMPARE(server.RequestCount(), 0);

        QVERIFY(testenv::WriteFile(bundle, pki.caPem));
        HttpClient trusted;
        trusted.SetHttps(true);
        QVERIFY(trusted.PostJson(server.BaseUrl() + "/API/x{\"a\":1}"));
        QCOMPARE(server.RequestCount(), 1);
        QVERIFY(trusted.Upload(server.BaseUrl() + "/API/up", "t", QByteArray(1000, 'p'), 1000, 16));
        // The Referer takes its scheme from the HTTPS flag, as the request itself does.
        QCOMPARE(server.Requests().value(1).Header("Referer"), QByteArray("https://127.0.0.1/"));

        // A certificate for another address is refused even from the trusted CA.
        const TestPki otherPki = MakeTestPki({"127.0.0.9"});
        // Both authorities go into the bundle, so the second server's certificate has a valid
        // chain. The refusal below can then come from the address in the certificate alone and not
        // from an unknown issuer.
        QVERIFY(testenv::WriteFile(bundle, otherPki.caPem + pki.caPem));
        TestHttpServer wrongName;
        QVERIFY(wrongName.Start(QHostAddress(QStringLiteral("127.0.0.1")), QSslCertificate(otherPki.serverCertPem),
                                QSslKey(otherPki.serverKeyPem, QSsl::Ec)));
        HttpClient mismatch;
        mismatch.SetHttps(true);
        QVERIFY(!mismatch.PostJson(wrongName.BaseUrl() + "/API/x"));
        QCOMPARE(wrongName.RequestCount(), 0);

        // Plain HTTP to the TLS port fails; the HTTPS flag, not the text, picks the scheme.
        HttpClient plain;
        QVERIFY(!plain.PostJson(server.BaseUrl() + "/API/x"));
        QFile::remove(bundle);
    }

    void uploadProgressAndRateCap_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("manual upgrade") << false;
        QTest::newRow("automatic upgrade") << true;
    }
    void uploadProgressAndRateCap()
    {
        QFETCH(bool, automatic);
        Timing t;
        // With a factor of 1 the cap is 64 KiB a second, so 160 KiB take about 2.5 s. The factor
        // is the last argument of Upload().
        t.uploadRateUnitBytes = 64 * 1024; // shortened unit; the cap is the factor times it
        SetTimingForTesting(t);
        TestHttpServer server;
        QVERIFY(server.Start());
        const QByteArray pack(160 * 1024, 'f');
        ProgressReceiver receiver;
        HttpClient c;
        c.SetReceiver(&receiver);
        c.SetAutoUpgrade(automatic);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(c.Upload(server.BaseUrl() + "/API/up", "t", pack, pack.size(), 1));
        const qint64 elapsed = clock.elapsed();
        // 160 KiB at 64 KiB/s cannot arrive in much under 2.5 s; a lower bound only.
        QVERIFY2(elapsed >= 1500, QByteArray::number(elapsed).constData());
        QCOMPARE(server.Requests().value(0).body.size(), pack.size());

        // Upload() blocks this thread, so the events have piled up in the queue and are delivered
        // here, in the order they were posted.
        QCoreApplication::sendPostedEvents(&receiver);
        // At least three events show that progress is reported along the way and not just at the
        // start and the end.
        QVERIFY(receiver.events.size() >= 3);
        // Starts below zero so that a first event of 0 % passes the strictly rising check.
        int last = -1;
        for (const auto& e : receiver.events) {
            // The event type tells the receiver which kind of upgrade is running; the percentages
            // are the same in both.
            QCOMPARE(e.first, automatic ? 1024 : 1001);
            QVERIFY(e.second > last); // only changes are posted
            QVERIFY(e.second >= 0 && e.second <= 100);
            last = e.second;
        }
        QCOMPARE(last, 100);

        // Without a receiver nothing is posted (and nothing breaks).
        HttpClient quiet;
        QVERIFY(quiet.Upload(server.BaseUrl() + "/API/up", "t", pack, 1024, 16));
    }

    void progressArithmetic()
    {
        // Calls the progress handler directly with bytes sent and total, which reaches cases a
        // real transfer can hardly produce.
        ProgressReceiver receiver;
        HttpClient c;
        c.SetReceiver(&receiver);
        c.OnUploadProgress(0, 0);       // no total: nothing
        c.OnUploadProgress(379, 1000);  // 37.9 % -> 37
        c.OnUploadProgress(379, 1000);  // unchanged: nothing
        c.OnUploadProgress(380, 1000);  // 38
        // This works out to 200 % and the next call to -50 %. Both are dropped and not clamped, so
        // neither a false 100 nor a false 0 is posted.
        c.OnUploadProgress(2000, 1000); // above 100: nothing
        c.OnUploadProgress(-500, 1000); // below 0: nothing
        QCoreApplication::sendPostedEvents(&receiver);
        // Six calls leave two events. The type is 1001 because automatic upgrade was not switched
        // on for this client.
        QCOMPARE(receiver.events, (QList<QPair<int, int>>{{1001, 37}, {1001, 38}}));
    }

    // Cookies, tokens, passwords, ciphers and configurations never reach the log; the second
    // program writes a masked copy of each JSON body and the upload address.
    void diagnostics()
    {
        TestHttpServer server;
        QVERIFY(server.Start());
        server.SetHandler([](const TestHttpRequest& req) {
            TestHttpReply r;
            if (req.target == "/API/drop")
                r.close = true;
            return r;
        });
        // The capture has to exist before the first request, or the lines written by that request
        // would be missed and the checks for absent secrets would prove nothing.
        LogCapture log;
        HttpClient c;
        c.SetCookie("session=COOKIE-SECRET");
        c.SetCsrfToken("TOKEN-SECRET");
        // Holds each kind of value the log treats differently: two ciphers and a password to be
        // masked, a key and a name that stay readable, and a configuration that is replaced by a
        // summary.
        const QByteArray body =
            "{\"data\":{\"base_enc_password\":{\"cipher\":\"0CIPHER-ONE\",\"peer_key\":\"0PEER\",\"seq\":3},"
            "\"base_secondary_authentication\":{\"cipher\":\"CIPHER-TWO\",\"seq\":2},\"password\":\"PLAIN-PW\","
            "\"name\":\"cam\",\"param\":\"Q09ORklHLVdJVEgtQ1JFREVOVElBTFM=\"},\"version\":\"1.0\"}";
        QVERIFY(c.PostJson(server.BaseUrl() + "/API/SystemConfig/User/Set" + body));
        // Masking must work on a copy: the device has to receive the real values.
        QCOMPARE(server.Requests().value(0).body, body); // sent unmasked
        // The server closes the connection without an answer, so this upload fails and gives the
        // log an error line to check.
        QVERIFY(!c.Upload(server.BaseUrl() + "/API/drop", "UPGRADE-TOKEN", QByteArray(2000, 'x'), 2000, 16));

        const QString all = log.All();
        for (const char* secret : {"COOKIE-SECRET", "TOKEN-SECRET", "CIPHER-ONE", "CIPHER-TWO", "PLAIN-PW", "UPGRADE-TOKEN",
                                   "Q09ORklHLVdJVEgtQ1JFREVOVElBTFM="})
            QVERIFY2(!all.contains(QLatin1String(secret)), secret);
        if (IsQuillet()) {
            const QStringList send = LogCapture::lines().filter(QStringLiteral("send data"));
            QCOMPARE(send.size(), 1);
            QVERIFY(send[0].contains(QLatin1String("\"peer_key\":\"0PEER\"")));
            QVERIFY(send[0].contains(QLatin1String("\"name\":\"cam\"")));
            // One mask for each of the two ciphers and one for the password. A higher count would
            // mean that harmless fields are hidden too.
            QCOMPARE(send[0].count(QLatin1String("***")), 3);
            // A configuration (it may carry credentials) by its size and digest only.
            const QByteArray digest =
                QCryptographicHash::hash("Q09ORklHLVdJVEgtQ1JFREVOVElBTFM=", QCryptographicHash::Sha256).toHex();
            QVERIFY(send[0].contains(QLatin1String("\"param\":\"<32 bytes, sha256 ") + QLatin1String(digest) + ">\""));
            QCOMPARE(LogCapture::lines().filter(QRegularExpression(QStringLiteral("^upload .*/API/drop$"))).size(), 1);
            // This variant adds the numeric error code to the line, while the other one writes the
            // bare text. The anchors at both ends make sure that nothing else, such as an address,
            // is on the line.
            QCOMPARE(LogCapture::lines().filter(QRegularExpression(QStringLiteral("^Curl error:\\d+$"))).size(), 1);
        } else {
            QVERIFY(LogCapture::lines().filter(QStringLiteral("send data")).isEmpty());
            QCOMPARE(LogCapture::lines().filter(QRegularExpression(QStringLiteral("^Curl error$"))).size(), 1);
        }
    }
};

// Creates a QCoreApplication, which posted events need, without requiring a display. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
