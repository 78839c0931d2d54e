// What the ONVIF library reads and answers apart from any device: HTTP digest (the request
// digests of RFC 2617 and RFC 7616, checked against their published examples and against
// Python's hashlib, the challenges a WWW-Authenticate header offers, the Authorization header
// made from one), the interface a GetNetworkInterfaces answer yields, the XAddr a probe match
// is spoken to at, the bounds on what a probe match carries, a SetNetworkInterfaces answer's
// RebootNeeded, which faults refuse a request's credentials, and which answers are a device
// service's at all.
#include <QtTest>

#include "faultforms.h"
#include "httpdigest.h"
#include "onvifreplies.h"
#include "wsdiscovery.h"
#include "netpolicy.h"
#include "xmlreader.h"

using namespace tqsdk;
using digest::Algorithm;

namespace {

// Leaves both the Envelope and the Body open, so whoever uses it must append the two closing tags
// after the content. Only the s, tds and tt prefixes are declared here; content with another
// prefix needs its own declaration or its own envelope, as faultRefusesCredentials builds.
const char* kSoapOpen = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                        "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
                        "<s:Body>";

// The answer element of a SOAP text.
std::unique_ptr<xml::Node> Answer(const std::string& body)
{
    // The status is fixed at 200 and only the body element is handed on, so envelope and
    // notAuthorized are lost to the caller. The result can be null, which is why callers test it
    // before dereferencing.
    return onvif::ReadSoapReply(200, std::string(kSoapOpen) + body + "</s:Body></s:Envelope>").body;
}

// Writes one interface entry whose token also serves as its name. There are two separate switches:
// enabled is the interface's own, v4Enabled the one inside its IPv4 settings. The arguments go
// into the XML unescaped, so they must not hold markup characters.
std::string Interface(const std::string& token, bool enabled, const std::string& ip, bool v4Enabled = true)
{
    std::string out = "<tds:NetworkInterfaces token=\"" + token + "\"><tt:Enabled>" + (enabled ? "true" : "false") +
                      "</tt:Enabled><tt:Info><tt:Name>" + token + "</tt:Name></tt:Info>";
    // An empty ip leaves the whole IPv4 element out, which is a different case from v4Enabled
    // false, where the address is still present but switched off.
    if (!ip.empty())
        out += std::string("<tt:IPv4><tt:Enabled>") + (v4Enabled ? "true" : "false") +
               "</tt:Enabled><tt:Config><tt:Manual><tt:Address>" + ip +
               "</tt:Address><tt:PrefixLength>16</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP></tt:Config></tt:IPv4>";
    return out + "</tds:NetworkInterfaces>";
}

} // namespace

// Qt Test pairs each slot with the slot of the same name plus _data, and runs it once per row made
// there. Values are streamed in the order of the addColumn calls and fetched by column name and
// type, so a new column means touching every row and the matching QFETCH.
class TestOnvifReplies : public QObject {
    Q_OBJECT

private slots:
    void digestResponses_data()
    {
        QTest::addColumn<int>("algorithm"); // 0 MD5, 1 SHA-256
        QTest::addColumn<bool>("session");
        QTest::addColumn<QString>("qop");
        QTest::addColumn<QString>("realm");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("nonce");
        QTest::addColumn<QString>("cnonce");
        QTest::addColumn<QString>("expected");
        // Shared by the three rows that use them, so those rows differ only in algorithm and
        // session and a wrong digest points at one of the two.
        const QString rfc7616Nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
        const QString rfc7616Cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
        // The examples the RFCs give.
        QTest::newRow("RFC 2617, MD5") << 0 << false << "auth" << "testrealm@host.com" << "Circle Of Life"
                                       << "dcd98b7102dd2f0e8b11d0f600bfb0c093" << "0a4f113b"
                                       << "6629fae49393a05397450978507c4ef1";
        // The password differs from the row above in the case of one letter ("of" against "Of").
        // It is part of the hashed text, so making the two rows alike would break one of them.
        QTest::newRow("RFC 7616, MD5") << 0 << false << "auth" << "http-auth@example.org" << "Circle of Life"
                                       << rfc7616Nonce << rfc7616Cnonce << "8ca523f5e9506fed4657c9700eebdbec";
        QTest::newRow("RFC 7616, SHA-256") << 1 << false << "auth" << "http-auth@example.org" << "Circle of Life"
                                           << rfc7616Nonce << rfc7616Cnonce
                                           << "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1";
        // Computed with Python's hashlib from the RFCs' formulas.
        QTest::newRow("SHA-256-sess") << 1 << true << "auth" << "http-auth@example.org" << "Circle of Life" << rfc7616Nonce
                                      << rfc7616Cnonce << "2fd51b3a77ad75bad6afad6003e818d767133c46d9e2749e7f5232ae1ea3efd7";
        // Without qop the digest covers only the first hash, the nonce and the second hash. The
        // counter that digestResponses still passes must therefore have no effect, and the cnonce
        // is empty.
        QTest::newRow("MD5 without qop") << 0 << false << "" << "testrealm@host.com" << "Circle Of Life"
                                         << "dcd98b7102dd2f0e8b11d0f600bfb0c093" << "" << "670fd8c2df070c60b045671b8b24ff02";
    }
    void digestResponses()
    {
        QFETCH(int, algorithm);
        QFETCH(bool, session);
        QFETCH(QString, qop);
        QFETCH(QString, realm);
        QFETCH(QString, password);
        QFETCH(QString, nonce);
        QFETCH(QString, cnonce);
        QFETCH(QString, expected);
        // User, method, path and counter are the same for all rows and belong to the expected
        // digests. The counter is hashed as text, so its eight digits matter: "1" in place of
        // "00000001" would give another digest.
        const std::string got = digest::Response(algorithm ? Algorithm::Sha256 : Algorithm::Md5, session, "Mufasa",
                                                 realm.toStdString(), password.toStdString(), "GET", "/dir/index.html",
                                                 nonce.toStdString(), "00000001", cnonce.toStdString(), qop.toStdString());
        QCOMPARE(QString::fromStdString(got), expected);
    }

    // The challenges a client can answer, best first; what it cannot answer is left out.
    void digestChallenges_data()
    {
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<int>("count");
        // A dash stands for "not stale" or "no auth qop". Rows with a count of 0 leave this empty,
        // and digestChallenges returns before comparing it.
        QTest::addColumn<QString>("first"); // algorithm name of the first, realm, stale, qop
        // A challenge that names no algorithm counts as MD5, and one without qop is still
        // answerable.
        QTest::newRow("MD5, no qop") << QStringList{"Digest realm=\"cam\", nonce=\"n1\""} << 1 << "MD5 cam - -";
        // The realms tell the two apart: "b" in the result shows that the second challenge was
        // moved to the front, while the count of 2 shows that the MD5 one was kept behind it.
        QTest::newRow("SHA-256 named after MD5 goes first")
            << QStringList{"Digest realm=\"a\", qop=\"auth\", nonce=\"n1\", algorithm=MD5",
                           "Digest realm=\"b\", qop=\"auth\", nonce=\"n2\", algorithm=SHA-256"}
            << 2 << "SHA-256 b - auth";
        // The adjacent literals join into one header value, in which commas separate schemes as
        // well as parameters. The row also covers a scheme with a bare token, escaped quotes
        // inside the realm, auth as the second entry of a qop list, and a stale flag in capitals.
        QTest::newRow("beside other schemes, in one value")
            << QStringList{"Basic realm=\"x\", Negotiate abc==, Digest realm=\"ONVIF \\\"Device\\\"\", "
                           "qop=\"auth-int, auth\", nonce=\"n\", stale=TRUE"}
            << 1 << "MD5 ONVIF \"Device\" stale auth";
        // A qop list without auth drops the challenge; it must not be mistaken for a challenge
        // with no qop at all, which the first row accepts.
        QTest::newRow("auth-int only") << QStringList{"Digest realm=\"a\", qop=\"auth-int\", nonce=\"n\""} << 0 << "";
        QTest::newRow("an algorithm not answered") << QStringList{"Digest realm=\"a\", nonce=\"n\", algorithm=SHA-512-256"}
                                                   << 0 << "";
        QTest::newRow("no nonce") << QStringList{"Digest realm=\"a\", qop=\"auth\""} << 0 << "";
        // The realm's quote closes at the one before n, so the third quote opens a string that
        // never ends. Nothing read up to that point is kept.
        QTest::newRow("a quote that does not end") << QStringList{"Digest realm=\"a, nonce=\"n\"x"} << 0 << "";
        // The realm alone is as long as the bound, so the scheme and the other parameters push the
        // whole value past it.
        QTest::newRow("longer than a header may be")
            << QStringList{"Digest realm=\"" + QString(int(digest::kMaxHeaderBytes), 'r') + "\", nonce=\"n\""} << 0 << "";
        QStringList many;
        // Twenty values with one challenge each. The expected count is the constant itself, so the
        // row shows a cut only while kMaxChallenges is below 20, and fails if it is raised above
        // that.
        for (int i = 0; i < 20; ++i)
            many << "Digest realm=\"a\", nonce=\"n" + QString::number(i) + "\"";
        QTest::newRow("more than the bound") << many << int(digest::kMaxChallenges) << "MD5 a - -";
    }
    void digestChallenges()
    {
        QFETCH(QStringList, headers);
        QFETCH(int, count);
        QFETCH(QString, first);
        std::vector<std::string> values;
        for (const QString& h : headers)
            values.push_back(h.toStdString());
        const std::vector<digest::Challenge> got = digest::DigestChallenges(values);
        // A failed QCOMPARE returns from the slot, so a wrong count ends the test here. The check
        // for an empty list then keeps front() from being called on the rows that expect no
        // challenge.
        QCOMPARE(int(got.size()), count);
        if (got.empty())
            return;
        const digest::Challenge& c = got.front();
        const QString seen = QString::fromStdString(digest::AlgorithmName(c.algorithm, c.session) + " " + c.realm + " " +
                                                    (c.stale ? "stale" : "-") + " " + (c.qopAuth ? "auth" : "-"));
        QCOMPARE(seen, first);
    }

    // The header made from a challenge reads back as the credentials it proves.
    void authorizationHeader()
    {
        // Realm, nonce, cnonce, user, password and path repeat the RFC 7616 SHA-256 row of
        // digestResponses, so the response checked below must be that row's digest.
        digest::Challenge c;
        c.realm = "http-auth@example.org";
        c.nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
        c.opaque = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";
        c.algorithm = Algorithm::Sha256;
        c.qopAuth = true;
        const std::string cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
        // Writing and parsing are tested together, so the comparisons do not depend on the order
        // or spacing of the parameters in the header.
        const auto items = digest::ParseAuthHeader(
            digest::Authorization(c, "Mufasa", "Circle of Life", "GET", "/dir/index.html", 1, cnonce));
        QCOMPARE(int(items.size()), 1);
        // A copy that can be changed, because items is const and the lookups by [] may insert. A
        // parameter missing from the header then reads as an empty string and fails its
        // comparison.
        auto p = items.front().params;
        QCOMPARE(items.front().scheme, std::string("Digest"));
        QCOMPARE(p["username"], std::string("Mufasa"));
        QCOMPARE(p["uri"], std::string("/dir/index.html"));
        QCOMPARE(p["algorithm"], std::string("SHA-256"));
        QCOMPARE(p["qop"], std::string("auth"));
        // The counter was passed as the number 1 and must appear as eight digits, the same text
        // that went into the digest.
        QCOMPARE(p["nc"], std::string("00000001"));
        QCOMPARE(p["cnonce"], cnonce);
        QCOMPARE(p["opaque"], c.opaque);
        QCOMPARE(p["response"], std::string("753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"));
        // A user name of quotes reads back whole; a line break never goes into a header.
        const auto quoted = digest::ParseAuthHeader(digest::Authorization(c, "a\"b\\c", "p", "POST", "/x", 2, "c"));
        // The name is a"b\c, holding the two characters that a quoted string has to escape;
        // leaving either unescaped would end the value early or lose a character.
        QCOMPARE(quoted.front().params.at("username"), std::string("a\"b\\c"));
        // An empty string is how Authorization refuses: the whole header is withheld instead of
        // being sent with the line break removed.
        QCOMPARE(digest::Authorization(c, "admin\r\nX-Evil: 1", "p", "POST", "/x", 1, "c"), std::string());
        // The same rule for a value that came from the challenge. The user name is plain this
        // time, so only the nonce can cause the empty result. It changes c for good, so checks
        // that need a usable challenge belong above.
        c.nonce = "n\r\nX-Evil: 1";
        QCOMPARE(digest::Authorization(c, "admin", "p", "POST", "/x", 1, "c"), std::string());
    }

    // Of several interfaces, an enabled one with enabled IPv4 settings; the session's when
    // there is a choice.
    void interfaceChosen_data()
    {
        QTest::addColumn<QString>("interfaces");
        // The address the session runs over. It only settles a choice between usable interfaces
        // and never makes an unusable one eligible.
        QTest::addColumn<QString>("inUse");
        QTest::addColumn<QString>("token"); // empty: none
        QTest::newRow("a disabled Wi-Fi one without IPv4 first")
            << QString::fromStdString(Interface("wlan0", false, "") + Interface("eth0", true, "127.0.0.5")) << "127.0.0.5"
            << "eth0";
        QTest::newRow("two enabled, the session's second")
            << QString::fromStdString(Interface("eth0", true, "127.0.0.5") + Interface("eth1", true, "127.0.1.5"))
            << "127.0.1.5" << "eth1";
        QTest::newRow("two enabled, the session's not among them")
            << QString::fromStdString(Interface("eth0", true, "127.0.0.5") + Interface("eth1", true, "127.0.1.5"))
            << "127.0.2.5" << "eth0";
        // The address matches eth0, but that interface is disabled, so the match counts for
        // nothing and eth1 is chosen.
        QTest::newRow("the session's address on a disabled one")
            << QString::fromStdString(Interface("eth0", false, "127.0.0.5") + Interface("eth1", true, "127.0.1.5"))
            << "127.0.0.5" << "eth1";
        // The address matches and the interface is enabled; only the switch inside the IPv4
        // settings is off, and that alone is enough to leave no result.
        QTest::newRow("IPv4 switched off") << QString::fromStdString(Interface("eth0", true, "127.0.0.5", false))
                                           << "127.0.0.5" << "";
        QTest::newRow("none with IPv4") << QString::fromStdString(Interface("wlan0", false, "")) << "127.0.0.5" << "";
    }
    void interfaceChosen()
    {
        QFETCH(QString, interfaces);
        QFETCH(QString, inUse);
        QFETCH(QString, token);
        auto answer = Answer("<tds:GetNetworkInterfacesResponse>" + interfaces.toStdString() + "</tds:GetNetworkInterfacesResponse>");
        QVERIFY(answer);
        // An address that does not parse is passed on as 0 rather than stopping the test.
        const auto got = onvif::ReadNetworkInterfaces(*answer, ParseIpv4(inUse.toStdString()).value_or(0));
        // No interface is turned into an empty token, the form the table uses for "none"; an
        // interface whose own token was empty would look the same here.
        QCOMPARE(QString::fromStdString(got ? got->token : std::string()), token);
    }

    // The XAddr whose host answered; else the first IPv4 one; else the answering address.
    void xaddrChosen_data()
    {
        QTest::addColumn<QStringList>("xaddrs");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected"); // host:port/path
        QTest::newRow("a second interface's address first")
            << QStringList{"http://127.0.9.9:8000/onvif/device_service", "http://127.0.0.5:8000/onvif/device_service"}
            << "127.0.0.5" << "127.0.0.5:8000/onvif/device_service";
        // The first XAddr names no port and is passed over, so the expected port 8080 and path
        // /onvif/b must both come from the second.
        QTest::newRow("a link-local address first")
            << QStringList{"http://169.254.1.5/onvif/a", "http://127.0.0.5:8080/onvif/b"} << "127.0.0.5"
            << "127.0.0.5:8080/onvif/b";
        // camera.local is a name, not an IPv4 address, so it is skipped. Of the two addresses
        // left, the earlier one wins, with its own port 81 and path.
        QTest::newRow("none from the answering address: the first IPv4 one")
            << QStringList{"http://camera.local/x", "http://127.0.9.9:81/y", "http://127.0.9.8:82/z"} << "127.0.0.5"
            << "127.0.9.9:81/y";
        // Only the host is replaced by the answering address; port 8000 and the path still come
        // from the XAddr.
        QTest::newRow("no IPv4 host: the answering address")
            << QStringList{"http://[fe80::5]:8000/onvif/s"} << "127.0.0.5" << "127.0.0.5:8000/onvif/s";
    }
    void xaddrChosen()
    {
        QFETCH(QStringList, xaddrs);
        QFETCH(QString, source);
        QFETCH(QString, expected);
        WsProbeMatch m;
        for (const QString& x : xaddrs)
            m.xaddrs.push_back(x.toStdString());
        // The parsed source is dereferenced without a check, so each row has to give a valid IPv4
        // address.
        const auto got = onvif::DeviceServiceOf(m, *ParseIpv4(source.toStdString()));
        QVERIFY(got);
        QCOMPARE(QString::fromStdString(got->host + ":" + std::to_string(got->port) + got->path), expected);
    }

    // What a probe match carries is bounded before it is kept: a reference past its bound
    // leaves the match out, the XAddrs past the count are not read, an XAddr past its length
    // is left out while the others stay.
    void probeMatchBounds_data()
    {
        // The length of the whole endpoint, including its "urn:uuid:" prefix of nine characters.
        // It must be at least 9, or the unsigned subtraction in probeMatchBounds wraps to a huge
        // size.
        QTest::addColumn<int>("referenceLength");
        QTest::addColumn<int>("xaddrCount");
        QTest::addColumn<int>("longXaddrLength"); // 0: none; else the first XAddr is this long
        QTest::addColumn<int>("keptXaddrs");      // -1: the match is left out
        const int reference = int(kMaxEndpointReference), count = int(kMaxXaddrsPerMatch), length = int(kMaxXaddrLength);
        // This row and the next sit on either side of the limit: the exact length is kept, one
        // character more loses the match.
        QTest::newRow("reference at the bound") << reference << 2 << 0 << 2;
        QTest::newRow("reference one over the bound") << reference + 1 << 2 << 0 << -1;
        QTest::newRow("a reference of 60,000") << 60000 << 2 << 0 << -1;
        // 45 is the length of an ordinary reference: nine characters of prefix and 36 of UUID. It
        // keeps the reference out of play while the XAddrs are tested.
        QTest::newRow("XAddrs at the bound") << 45 << count << 0 << count;
        QTest::newRow("XAddrs over the bound") << 45 << 300 << 0 << count;
        QTest::newRow("an XAddr at the bound") << 45 << 3 << length << 3;
        // Of three XAddrs the first is too long, so two remain and the match itself survives.
        QTest::newRow("an XAddr one over the bound") << 45 << 3 << length + 1 << 2;
    }
    void probeMatchBounds()
    {
        QFETCH(int, referenceLength);
        QFETCH(int, xaddrCount);
        QFETCH(int, longXaddrLength);
        QFETCH(int, keptXaddrs);
        WsProbeMatch bad, good;
        bad.endpoint = "urn:uuid:" + std::string(size_t(referenceLength) - 9, 'b');
        // The last octet stays between 1 and 250: i = 249 gives 250, and i = 250 starts again at
        // 1. The row of 300 therefore repeats its first 50 addresses.
        for (int i = 0; i < xaddrCount; ++i)
            bad.xaddrs.push_back("http://127.0.0." + std::to_string(i % 250 + 1) + ":8000/onvif/device_service");
        if (longXaddrLength > 0) {
            // The padding goes into the path, so the XAddr remains a well-formed URL and only its
            // length can rule it out. The head has 22 characters, the least that longXaddrLength
            // may be when it is not 0.
            const std::string head = "http://127.0.0.1:8000/";
            bad.xaddrs.front() = head + std::string(size_t(longXaddrLength) - head.size(), 'p');
        }
        // An ordinary match placed after the tested one, to show that leaving a match out does not
        // stop the reading of those behind it.
        good.endpoint = "urn:uuid:0b5e55ed-0000-4000-8000-000000000001";
        good.xaddrs = {"http://127.0.0.9/onvif/device_service"};
        const auto matches = ParseWsProbeMatches(WsProbeMatches("uuid:probe", {bad, good}));
        QCOMPARE(int(matches.size()), keptXaddrs < 0 ? 1 : 2);
        // The good match is last whether or not the other was kept, so this holds in both cases;
        // when the other was left out there is nothing further to compare.
        QCOMPARE(matches.back().endpoint, good.endpoint);
        if (keptXaddrs < 0)
            return;
        QCOMPARE(matches.front().endpoint, bad.endpoint);
        QCOMPARE(int(matches.front().xaddrs.size()), keptXaddrs);
        for (const std::string& x : matches.front().xaddrs)
            QVERIFY(x.size() <= kMaxXaddrLength);
    }

    // A fault refuses the request's credentials by its codes, whatever the HTTP status: ONVIF's
    // NotAuthorized and WS-Security's failures do, by name, whatever the namespace the device
    // put them in (ONVIF's, WS-Security's or its drafts', a vendor's, none); another code, or a
    // word of the reason, does not.
    void faultRefusesCredentials_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("fault"); // the Fault's content
        QTest::addColumn<bool>("refuses");
        // The outer code is s:Sender in each use, so a row's outcome turns on the subcode put in
        // place of %1.
        const QString subcode = "<s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>%1</s:Value></s:Subcode></s:Code>";
        QTest::newRow("ter:NotAuthorized, 400") << 400 << subcode.arg("ter:NotAuthorized") << true;
        QTest::newRow("wsse:FailedAuthentication, 400") << 400 << subcode.arg("wsse:FailedAuthentication") << true;
        QTest::newRow("wsse:InvalidSecurityToken, 500") << 500 << subcode.arg("wsse:InvalidSecurityToken") << true;
        // A fault sent with a success status still refuses, so the status must not be consulted
        // before the codes.
        QTest::newRow("wsse:FailedAuthentication, 200") << 200 << subcode.arg("wsse:FailedAuthentication") << true;
        QTest::newRow("a prefix of its own on the value")
            << 400 << "<s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value xmlns:sec=\"http://docs.oasis-open.org/wss/2004/"
                      "01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">sec:FailedAuthentication</s:Value></s:Subcode></s:Code>"
            << true;
        // The outer subcode, ter:InvalidArgVal, refuses nothing by itself, as a later row shows,
        // so the nested one has to be read as well.
        QTest::newRow("in a second subcode")
            << 400 << "<s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>ter:InvalidArgVal</s:Value><s:Subcode>"
                      "<s:Value>wsse:InvalidSecurity</s:Value></s:Subcode></s:Subcode></s:Code>" << true;
        // The older form, with the code directly under the Fault, is placed in a SOAP 1.2
        // envelope, so the reader may not choose the form by the envelope's namespace.
        QTest::newRow("a SOAP 1.1 faultcode") << 500 << "<faultcode>wsse:FailedAuthentication</faultcode>" << true;
        // The prefix stands in text, not in a tag, so the document is still well-formed although
        // nothing declares sec; the code must be judged without resolving it.
        QTest::newRow("a prefix not declared") << 400 << subcode.arg("sec:FailedAuthentication") << true;
        QTest::newRow("FailedAuthentication of another namespace")
            << 400 << "<s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value xmlns:x=\"urn:other\">x:FailedAuthentication"
                      "</s:Value></s:Subcode></s:Code>" << true;
        QTest::newRow("NotAuthorized of another namespace")
            << 400 << subcode.arg("tt:NotAuthorized") << true;
        QTest::newRow("ter:FailedAuthentication") << 400 << subcode.arg("ter:FailedAuthentication") << true;
        QTest::newRow("unprefixed under a default namespace of its own")
            << 500 << "<s:Code><s:Value>s:Sender</s:Value><s:Subcode xmlns=\"http://www.onvif.org/ver10/error\"><s:Value>"
                      "NotAuthorized</s:Value></s:Subcode></s:Code>" << true;
        // Here the name is preceded by a dot instead of a colon, so taking what follows the prefix
        // would give "Client.FailedAuthentication" and miss it.
        QTest::newRow("a SOAP 1.1 dotted faultcode") << 500 << "<faultcode>s:Client.FailedAuthentication</faultcode>" << true;
        for (const char* name : {"UnsupportedSecurityToken", "UnsupportedAlgorithm", "FailedCheck",
                                 "SecurityTokenUnavailable", "MessageExpired"})
            QTest::newRow(qPrintable(QString("wsse:%1").arg(name))) << 400 << subcode.arg(QString("wsse:") + name) << true;
        QTest::newRow("another code") << 400 << subcode.arg("ter:InvalidArgVal") << false;
        // Both refusing names appear, but only in the human-readable text. A plain search through
        // the reply would get this row wrong.
        QTest::newRow("named in the reason only")
            << 500 << "<s:Code><s:Value>s:Receiver</s:Value></s:Code><s:Reason><s:Text xml:lang=\"en\">"
                      "wsse:FailedAuthentication ter:NotAuthorized</s:Text></s:Reason>" << false;
        // The same code as in "another code", which does not refuse at 400; here the status
        // decides alone.
        QTest::newRow("401, any fault") << 401 << subcode.arg("ter:InvalidArgVal") << true;
    }
    void faultRefusesCredentials()
    {
        QFETCH(int, status);
        QFETCH(QString, fault);
        QFETCH(bool, refuses);
        // A separate envelope from kSoapOpen because the rows use the ter and wsse prefixes, which
        // that one does not declare.
        const std::string text = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                                 "xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:ter=\"http://www.onvif.org/ver10/error\" "
                                 "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
                                 "<s:Body><s:Fault>" + fault.toStdString() + "</s:Fault></s:Body></s:Envelope>";
        const onvif::SoapAnswer a = onvif::ReadSoapReply(status, text);
        QCOMPARE(a.notAuthorized, refuses);
        // A fault is never handed over as an answer element, not even in the row with status 200.
        QVERIFY(!a.body);
    }

    // Every form of the relays' table (faultforms.h) at each status: a refusal refuses, any
    // other fault does not, and both are a device service's answer; a text that is no SOAP
    // envelope (a fault cut short, one that is not well-formed, an HTML page) is not, and
    // refuses nothing, whatever it carries. Nor is an envelope without a Body, or nothing.
    void faultForms_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("envelope");
        QTest::addColumn<bool>("refuses");
        // Every form is crossed with every status, and the expected values depend on the form
        // alone. A status that refuses by itself, as 401 does in faultRefusesCredentials, would
        // not fit the forms that are some other fault.
        for (const faultforms::FaultForm& form : faultforms::Forms())
            for (int status : faultforms::Statuses())
                QTest::newRow(qPrintable(QString("%1, %2").arg(form.name).arg(status)))
                    << status << QByteArray::fromStdString(form.text) << (form.meaning != faultforms::Meaning::NotAnEnvelope)
                    << (form.meaning == faultforms::Meaning::Refusal);
        QTest::newRow("an envelope without a Body")
            << 500 << QByteArray("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header/></s:Envelope>")
            << false << false;
        QTest::newRow("nothing") << 404 << QByteArray() << false << false;
        // An empty result element is enough: it counts as an answer and gives a body.
        QTest::newRow("a result") << 200 << QByteArray(kSoapOpen) + "<tds:GetSystemDateAndTimeResponse/></s:Body></s:Envelope>"
                                  << true << false;
    }
    void faultForms()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, text);
        QFETCH(bool, envelope);
        QFETCH(bool, refuses);
        const onvif::SoapAnswer a = onvif::ReadSoapReply(status, text.toStdString());
        QCOMPARE(a.envelope, envelope);
        QCOMPARE(a.notAuthorized, refuses);
        // A body is expected only at 200 and when the text contains the word "Response". That is a
        // plain substring test, so a fault form containing the word would wrongly be expected to
        // have a body at 200.
        QCOMPARE(bool(a.body), status == 200 && text.contains("Response"));
    }

    void rebootNeeded()
    {
        // Folds the optional into one number: 1 for true, 0 for false, -1 for no value. An answer
        // that could not be read at all also gives -1. The node stays owned by the lambda until
        // the value has been taken from it.
        auto read = [](const std::string& answer) {
            auto node = Answer(answer);
            const auto v = node ? onvif::ReadRebootNeeded(*node) : std::nullopt;
            return v ? (*v ? 1 : 0) : -1;
        };
        QCOMPARE(read("<tds:SetNetworkInterfacesResponse><tds:RebootNeeded>true</tds:RebootNeeded></tds:SetNetworkInterfacesResponse>"), 1);
        // XML Schema booleans may be written as 1 and 0 as well as true and false, so "0" is a
        // real "no" and not a missing value.
        QCOMPARE(read("<tds:SetNetworkInterfacesResponse><tds:RebootNeeded>0</tds:RebootNeeded></tds:SetNetworkInterfacesResponse>"), 0);
        // A word that is no boolean gives no value, kept apart from false so that an unreadable
        // answer does not pass for "no reboot".
        QCOMPARE(read("<tds:SetNetworkInterfacesResponse><tds:RebootNeeded>yes</tds:RebootNeeded></tds:SetNetworkInterfacesResponse>"), -1);
        // The element is right but the response around it belongs to another operation, so its
        // value is not used.
        QCOMPARE(read("<tds:SetDNSResponse><tds:RebootNeeded>true</tds:RebootNeeded></tds:SetDNSResponse>"), -1);
    }
};

// Runs the slots under a QCoreApplication, without a display. The .moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOnvifReplies)
#include "tst_onvifreplies.moc"
