#pragma once
// A throw-away certificate authority and a server certificate signed by it, made fresh
// for each test run, for the HTTPS tests on loopback.

#include <QByteArray>
#include <QList>

struct TestPki {
    QByteArray caPem;
    QByteArray serverCertPem;
    QByteArray serverKeyPem;
    bool ok = false;
};

// The server certificate names the given IP addresses (subject alternative names).
TestPki MakeTestPki(const QList<QByteArray>& ipAddresses);
