// The XML reader the ONVIF library and the simulator parse SOAP with: namespaces and text as
// expected, and every kind of hostile document refused.
#include <QtTest>

#include "wsdiscovery.h"
#include "xmlreader.h"

// Feeds the XML reader one good SOAP document and a table of bad ones, then sends discovery
// messages through the writer and back through the parser. A refused document gives a result that
// tests false, and a discovery message the reader refuses gives an empty list. The limits come
// from the library's own constants, so the tests follow when these change.
class TestXmlReader : public QObject {
    Q_OBJECT

private slots:
    void readsSoap()
    {
        auto doc = tqsdk::xml::Parse(
            "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
            "xmlns:tt=\"urn:t\"><s:Body><tt:A k=\"v\"> x &amp; y <tt:B>1</tt:B><tt:B>2</tt:B></tt:A></s:Body></s:Envelope>");
        QVERIFY(doc);
        QCOMPARE(doc->name, std::string("Envelope"));
        QCOMPARE(doc->ns, std::string("http://www.w3.org/2003/05/soap-envelope"));
        // A lies below Body and not directly below Envelope, so Find has to search deeper than the
        // direct children.
        const auto* a = doc->Find("A");
        QVERIFY(a);
        QCOMPARE(a->ns, std::string("urn:t"));
        QCOMPARE(a->attrs.at("k"), std::string("v"));
        // The entity is decoded, the outer spaces are trimmed and the text of the B children is
        // left out: " x &amp; y " becomes "x & y".
        QCOMPARE(a->Text(), std::string("x & y"));
        QCOMPARE(a->Children("B").size(), size_t(2));
        QCOMPARE(a->ChildText("B"), std::string("1"));
        // A missing child reads as an empty string, just as an empty one would.
        QCOMPARE(a->ChildText("C"), std::string());
    }

    void refusesHostileDocuments_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("external entity") << QByteArray("<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>");
        QTest::newRow("entity expansion") << QByteArray("<!DOCTYPE a [<!ENTITY x \"xxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;\">]><a>&y;</a>");
        QTest::newRow("external DTD") << QByteArray("<!DOCTYPE a SYSTEM \"http://127.0.0.1/a.dtd\"><a/>");
        QTest::newRow("parameter entity") << QByteArray("<!DOCTYPE a [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><a/>");
        QTest::newRow("undefined entity") << QByteArray("<a>&nope;</a>");
        QTest::newRow("not well-formed") << QByteArray("<a><b></a>");
        QTest::newRow("two roots") << QByteArray("<a/><b/>");
        QTest::newRow("empty") << QByteArray();
        // Each tag is closed, so the document is well-formed and only its depth can get it
        // refused.
        QTest::newRow("too deep") << QByteArray(QByteArray("<a>").repeated(100) + QByteArray("</a>").repeated(100));
        // The text alone fills the limit; the 7 bytes of the two tags push the document over it.
        QTest::newRow("too large") << QByteArray("<a>" + QByteArray(int(tqsdk::xml::kMaxDocumentBytes), 'x') + "</a>");
        QTest::newRow("too many elements") << QByteArray("<a>" + QByteArray("<b/>").repeated(tqsdk::xml::kMaxElements + 1) + "</a>");
    }
    void refusesHostileDocuments()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!tqsdk::xml::Parse(text.toStdString()));
    }

    // A ProbeMatches message may carry several matches (a discovery proxy, a recorder with
    // several endpoints): each is read, in order, up to the bound.
    void probeMatchesRoundTrip()
    {
        tqsdk::WsProbeMatch m;
        m.endpoint = "urn:uuid:1";
        // The space, the ampersand and the angle brackets must survive both escaping on the way
        // out and decoding on the way back.
        m.scopes = {"onvif://www.onvif.org/name/Front door & gate", "onvif://www.onvif.org/hardware/IPC<1>"};
        m.xaddrs = {"http://127.0.0.9:80/onvif/device_service"};
        tqsdk::WsProbeMatch second = m;
        second.endpoint = "urn:uuid:2";
        second.xaddrs = {"http://127.0.0.9:8001/onvif/channel2"};
        const std::string id = "uuid:" + tqsdk::NewUuid();
        const auto back = tqsdk::ParseWsProbeMatches(tqsdk::WsProbeMatches(id, {m, second}));
        QCOMPARE(int(back.size()), 2);
        QCOMPARE(back[0].relatesTo, id);
        QCOMPARE(back[1].relatesTo, id);
        QCOMPARE(back[0].endpoint, m.endpoint);
        QCOMPARE(back[1].endpoint, second.endpoint);
        QCOMPARE(tqsdk::WsScopeValue(back[0], "name"), std::string("Front door & gate"));
        QCOMPARE(tqsdk::WsScopeValue(back[0], "hardware"), std::string("IPC<1>"));
        QCOMPARE(back[0].xaddrs, m.xaddrs);
        QCOMPARE(back[1].xaddrs, second.xaddrs);
        for (auto type : {tqsdk::WsType::NetworkVideoTransmitter, tqsdk::WsType::Device})
            QCOMPARE(tqsdk::WsProbeMessageId(tqsdk::WsProbe(id, type)).value_or(""), id);
        QVERIFY(!tqsdk::WsProbeMessageId(tqsdk::WsProbeMatches(id, m))); // a match is not a probe
        // The message after the DOCTYPE is valid by itself, so the empty list shows that the
        // declaration alone gets the whole text refused.
        QVERIFY(tqsdk::ParseWsProbeMatches("<!DOCTYPE a [<!ENTITY x \"y\">]>" + tqsdk::WsProbeMatches(id, m)).empty());
        // Ten matches too many are cut off at the limit; the message as a whole is still accepted.
        const std::vector<tqsdk::WsProbeMatch> many(tqsdk::kMaxProbeMatches + 10, m);
        QCOMPARE(tqsdk::ParseWsProbeMatches(tqsdk::WsProbeMatches(id, many)).size(), tqsdk::kMaxProbeMatches);
    }
};

QTEST_GUILESS_MAIN(TestXmlReader)
#include "tst_xmlreader.moc"
