// The account-rule check of a new password, fetched from a device over HTTP: each
// refusal in the order the checks run, the fetch failures, and no request at all for
// brands without account rules.

#include "device/deviceinfo.h"
#include "device/timing.h"
#include "httptestserver.h"
#include "core/appsetting.h"

#include <QtTest>

#include <cstring>

// One local HTTP server answers for all the tests. Its handler reads reply_ and status_ when a
// request arrives, so a test sets them before it calls GetAccountRules.
class TestAccountRules : public QObject {
    Q_OBJECT

    TestHttpServer server_;
    QByteArray reply_;
    int status_ = 200;

    // Makes d look like a logged-in device at the local server. The cookie and token are the
    // values rules() expects back as request headers, and the user name is the one the 250 row
    // repeats as password.
    void Point(DeviceInfo& d) const
    {
        std::strcpy(d.searchInfo.ip, "127.0.0.1");
        d.searchInfo.webPort = server_.Port();
        d.cookie = "session=s1";
        d.token = "csrf-1";
        d.user = QStringLiteral("admin");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server_.Start());
        server_.SetHandler([this](const TestHttpRequest&) {
            TestHttpReply r;
            r.status = status_;
            r.body = reply_;
            return r;
        });
    }
    // Runs before every test and every data row, so a status of 500 or a brand number left by one
    // does not reach the next; 43 is a brand whose rules are fetched. reply_ is not reset, so a
    // test that fetches sets its own.
    void init()
    {
        ZQAppSetting::GetInstance()->companyId = 43;
        status_ = 200;
    }

    void rules_data()
    {
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expected");
        // strict allows all four kinds, so its refusals come from the user name, the length, the
        // listed special characters or the number of kinds. "admin" is also shorter than 8, yet
        // 250 is expected, which fixes the user name check before the length check.
        const QByteArray strict =
            R"({"min_length":8,"max_length":12,"not_same_username":true,"character_combinations_num":3,)"
            R"("character_combinations":["alpha","ALPHA","digit","special"],"special":"#!"})";
        const QByteArray noUpper = R"({"character_combinations":["alpha","digit","special"],"special":"#"})";
        // In the order the checks run; each password passes every earlier check.
        QTest::newRow("250 same as the user name") << strict << "admin" << 250;
        QTest::newRow("251 shorter than min_length") << strict << "aB1#" << 251;
        // Thirteen characters against a maximum of 12.
        QTest::newRow("252 longer than max_length") << strict << "aB1#aB1#aB1#a" << 252;
        QTest::newRow("253 lower case not allowed")
            << QByteArray(R"({"character_combinations":["ALPHA","digit"]})") << "ABCD1234a" << 253;
        QTest::newRow("254 upper case not allowed") << noUpper << "abcd123A" << 254;
        QTest::newRow("255 digit not allowed")
            << QByteArray(R"({"character_combinations":["alpha","ALPHA"]})") << "abcdEFG1" << 255;
        QTest::newRow("256 special not allowed")
            << QByteArray(R"({"character_combinations":["alpha","digit"]})") << "abcd123!" << 256;
        // Eight characters of four kinds get this far, but $ is not among the listed # and !.
        QTest::newRow("257 special not listed") << strict << "aB1$aB1$" << 257;
        // Length 8 is just enough, but lower case and digits are two kinds where three are asked
        // for.
        QTest::newRow("258 too few kinds") << strict << "abcd1234" << 258;
        QTest::newRow("79 passes") << strict << "aB1#aB1!" << 79;
        QTest::newRow("79 defaults with two kinds")
            << QByteArray(R"({"character_combinations":["alpha","digit"]})") << "abcd1234" << 79;
    }
    void rules()
    {
        QFETCH(QByteArray, rules);
        QFETCH(QString, password);
        QFETCH(int, expected);
        reply_ = R"({"result":"success","data":{"password":)" + rules + "}}";
        DeviceInfo d;
        Point(d);
        d.newPassword = password;
        // The server's count runs on across tests, so the check is for exactly one request more
        // than before.
        const int before = server_.RequestCount();
        QCOMPARE(d.GetAccountRules(), expected);
        QCOMPARE(server_.RequestCount(), before + 1);
        const TestHttpRequest r = server_.Requests().constLast();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.target, QByteArray("/API/AccountRules/Get"));
        QCOMPARE(r.Header("Content-Length"), QByteArray("0"));
        QCOMPARE(r.Header("Cookie"), QByteArray("session=s1"));
        QCOMPARE(r.Header("X-csrftoken"), QByteArray("csrf-1"));
    }

    void notFetched_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The body is readable JSON, so the status alone must lead to 202.
        QTest::newRow("status 500") << 500 << QByteArray(R"({"data":{"password":{}}})");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>");
        QTest::newRow("empty body") << 200 << QByteArray();
        // The brackets balance, so it is the depth of the 100 arrays that makes the reply
        // unreadable.
        QTest::newRow("nested deeper than the limit")
            << 200 << QByteArray(R"({"data":{"password":{"x":)") + QByteArray(100, '[') + QByteArray(100, ']') + "}}}";
    }
    void notFetched()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        status_ = status;
        reply_ = body;
        DeviceInfo d;
        Point(d);
        d.newPassword = QStringLiteral("abcd1234");
        QCOMPARE(d.GetAccountRules(), 202);
    }

    // The reply is read as the devices write it: what follows the first value (a proxy's
    // trailer, a second line) and comments do not make it unreadable.
    void replyReadLikeTheDevicesWriteIt_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray rules = R"({"data":{"password":{"character_combinations":["alpha","digit"]}}})";
        QTest::newRow("text after the reply") << rules + "\r\n<!-- cached -->";
        QTest::newRow("a second reply after it") << rules + R"({"data":{}})";
        QTest::newRow("comment") << QByteArray("/* rules */ ") + rules;
    }
    void replyReadLikeTheDevicesWriteIt()
    {
        QFETCH(QByteArray, body);
        reply_ = body;
        DeviceInfo d;
        Point(d);
        d.newPassword = QStringLiteral("abcd1234");
        QCOMPARE(d.GetAccountRules(), 79);
        // A second password shows that the rules were really read: the upper case A gives 254
        // because the list lacks ALPHA.
        d.newPassword = QStringLiteral("abcd123A");
        QCOMPARE(d.GetAccountRules(), 254);
    }

    void resultIsNotExamined()
    {
        reply_ = R"({"result":"fail","data":{"password":{"character_combinations":["alpha","digit"]}}})";
        DeviceInfo d;
        Point(d);
        d.newPassword = QStringLiteral("abcd1234");
        QCOMPARE(d.GetAccountRules(), 79);
    }

    void noRequestWithoutAccountRules()
    {
        const int before = server_.RequestCount();
        for (int company : {0, 11, 34, 42, 45}) {
            ZQAppSetting::GetInstance()->companyId = company;
            DeviceInfo d;
            Point(d);
            d.newPassword = QStringLiteral("x");
            QCOMPARE(d.GetAccountRules(), 79);
        }
        // Lets the event loop run for 20 ms, so that a request sent late would be counted too.
        QTest::qWait(20);
        QCOMPARE(server_.RequestCount(), before);
        ZQAppSetting::GetInstance()->companyId = 44;
        // Brand 44 does fetch. With no kinds listed, lower case is not allowed, so the password
        // gives 253. The loop above sent nothing, so before still serves as the base for this one
        // request.
        reply_ = R"({"data":{"password":{}}})";
        DeviceInfo d;
        Point(d);
        d.newPassword = QStringLiteral("abcdefgh");
        QCOMPARE(d.GetAccountRules(), 253);
        QCOMPARE(server_.RequestCount(), before + 1);
    }
};

QTEST_GUILESS_MAIN(TestAccountRules)
#include "tst_accountrules.moc"
