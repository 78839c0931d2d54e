#pragma once
// A small HTTP/1.1 server on a loopback address for testing the device HTTP client. It
// runs on its own thread, keeps connections alive, records every request exactly as it
// arrived (request line, header lines in order, body) and answers through a handler that
// the test sets. With a certificate and key it speaks TLS.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QSslCertificate>
#include <QSslKey>

#include <functional>
#include <memory>

struct TestHttpRequest {
    int connection = 0;          // connections are numbered from 1 in order of arrival
    QByteArray method;
    QByteArray target;
    QList<QByteArray> headers;   // "Name: value", as sent
    QByteArray body;

    QByteArray Header(const QByteArray& name) const; // value of the first such header
};

struct TestHttpReply {
    int status = 200;
    QByteArray body;
    QList<QByteArray> headers;   // extra "Name: value" lines
    bool hang = false;           // never answer
    bool close = false;          // close the connection without an answer
    int dripMs = 0;              // > 0: the answer goes out one byte every dripMs ms
};

class TestHttpServer {
public:
    TestHttpServer();
    ~TestHttpServer();

    // Listens on address (port chosen by the system); TLS when a certificate is given.
    bool Start(const QHostAddress& address = QHostAddress(QStringLiteral("127.0.0.1")),
               const QSslCertificate& cert = QSslCertificate(), const QSslKey& key = QSslKey());
    quint16 Port() const { return port_; }
    QByteArray BaseUrl() const; // "http://127.0.0.1:<port>" or "https://..."

    // Called on the server thread for each request; default: 200 with an empty body.
    void SetHandler(std::function<TestHttpReply(const TestHttpRequest&)> handler);
    QList<TestHttpRequest> Requests() const;
    int RequestCount() const;
    // Body bytes received so far, including those of requests still arriving.
    qint64 BytesReceived() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
    quint16 port_ = 0;
    bool tls_ = false;
    QHostAddress address_;
};
