#pragma once
// One request of the asynchronous client to a device's HTTP interface, as the process's
// network manager hands it out: HTTP/1.1 over a TCP or TLS socket of its own, the request
// exactly as built (headers in their order, then the length of the body), and the answer
// read by HttpResponseReader within its bounds. The request has a total deadline from the
// moment it is made: a device that answers a byte at a time, or sends headers without end,
// holds it no longer than a silent one. One connection per request, closed at its end.
//
// It lives on the manager's thread (the main thread) and does little there: the sockets'
// reads, and the head and body as they come, never more than the socket's read buffer at a
// time. What the body means is read elsewhere. An answer of an error status fails the reply:
// at once for the device's own failure (5xx), once read whole for a refusal (4xx), whose body
// may say why (AnsweredWhole, TakeBody).

#include "variant/quillet/httpresponsereader.h"

#include <QAbstractSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

class DeviceReply : public QNetworkReply {
    Q_OBJECT
public:
    // Starts the request (once the event loop runs: nothing is reported before the caller
    // has connected to the reply). deadlineMs: the most the whole request may take.
    DeviceReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QByteArray body,
                int deadlineMs, QObject* parent);
    ~DeviceReply() override;

    // The whole body of a finished reply, handed over without a copy (what was not read of
    // it yet); the reply then has nothing more to read.
    QByteArray TakeBody();
    // The answer came whole, within the reply's bounds and deadline (whatever its status).
    bool AnsweredWhole() const { return answeredWhole_; }

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

    // Bytes the socket may hold before they are read: what one pass of the event loop takes.
    static constexpr qint64 kReadChunkBytes = 256 * 1024;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void Start();
    void Send();
    void OnReadyRead();
    void OnSocketError(QAbstractSocket::SocketError error);
    void OnHeadRead();
    // The end of the request: the answer read whole (a success, or an error status's
    // failure), finished with no error, or with one.
    void Complete();
    void Succeed();
    void Fail(NetworkError code, const QString& why);
    void DropSocket();

    QByteArray body_;
    QAbstractSocket* socket_ = nullptr;
    QTimer deadline_;
    HttpResponseReader reader_;
    bool headSeen_ = false;
    bool ended_ = false;
    bool answeredWhole_ = false;
    qint64 readPos_ = 0;
};
