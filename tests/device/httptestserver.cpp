/*
 * Accepts connections on a thread of its own, cuts the incoming bytes into requests, logs them and
 * writes back what the handler returns. Start creates the thread and the Impl that lives in it;
 * incomingConnection sets up a socket, and OnRead does the parsing and answering. The handler and
 * the request log are shared with the test's thread under one mutex, while the byte count is
 * atomic. SetHandler and the request queries need Start to have run, since they use the Impl it
 * creates.
 */
#include "httptestserver.h"

#include <QTimer>

#include "device/events.h"

#include <QMetaObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <mutex>

QByteArray TestHttpRequest::Header(const QByteArray& name) const
{
    // The colon is part of the prefix, so asking for "Content" does not match "Content-Length: 5".
    // An absent header and one with an empty value both give an empty result.
    const QByteArray prefix = name.toLower() + ':';
    for (const QByteArray& h : headers) {
        if (h.toLower().startsWith(prefix))
            return h.mid(prefix.size()).trimmed();
    }
    return QByteArray();
}

namespace {

const char* Reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Other codes go out with this filler word; the number before it carries the meaning.
    default: return "Status";
    }
}

} // namespace

struct TestHttpServer::Impl : QTcpServer {
    mutable std::mutex mutex; // a lock the race checker sees
    std::function<TestHttpReply(const TestHttpRequest&)> handler;
    QList<TestHttpRequest> requests;
    // Atomic so that a test can poll the count without the lock while a body is still arriving.
    std::atomic<qint64> bytes{0};
    int connections = 0;
    QSslCertificate cert;
    QSslKey key;

    struct Conn {
        int id;
        QByteArray buffer;
        qint64 counted = 0; // body bytes of the current request already counted
    };

    void incomingConnection(qintptr fd) override
    {
        QTcpSocket* socket = nullptr;
        // A null certificate selects plain HTTP.
        if (!cert.isNull()) {
            auto* ssl = new QSslSocket(this);
            if (!ssl->setSocketDescriptor(fd)) {
                delete ssl;
                return;
            }
            ssl->setLocalCertificate(cert);
            ssl->setPrivateKey(key);
            // The client is not asked for a certificate of its own.
            ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->startServerEncryption();
            socket = ssl;
        } else {
            socket = new QTcpSocket(this);
            if (!socket->setSocketDescriptor(fd)) {
                delete socket;
                return;
            }
        }
        // The readyRead connection holds this state, so the buffer lasts from one read to the next
        // and goes when the socket does.
        auto conn = std::make_shared<Conn>();
        // Touched on the server's thread alone, so it needs no lock; a socket that failed above
        // uses up no number.
        conn->id = ++connections;
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, conn] { OnRead(socket, conn); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    void OnRead(QTcpSocket* socket, const std::shared_ptr<Conn>& conn)
    {
        conn->buffer += socket->readAll();
        // One read may bring part of a request or several at once, so the loop runs until the
        // buffer holds no complete one. An incomplete request stays buffered and its head is
        // parsed again on the next read.
        for (;;) {
            const int end = conn->buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = conn->buffer.left(end).split('\n');
            TestHttpRequest req;
            req.connection = conn->id;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            req.method = first.value(0);
            req.target = first.value(1);
            qint64 length = 0;
            for (int i = 1; i < lines.size(); ++i) {
                QByteArray line = lines[i];
                // Splitting at the line feed leaves the carriage return on the line.
                if (line.endsWith('\r'))
                    line.chop(1);
                req.headers.append(line);
                // 15 is the length of "content-length:"; without this header the body is taken as
                // empty.
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            const qint64 have = conn->buffer.size() - (end + 4);
            // Bytes beyond the length belong to the next request. A 10-byte body arriving as 4 and
            // then 6 adds 4 on the first read and 10 - 4 = 6 on the second.
            const qint64 now = qMin(have, length);
            bytes += now - conn->counted;
            conn->counted = now;
            if (have < length)
                return;
            req.body = conn->buffer.mid(end + 4, int(length));
            // What remains begins the next request, whose body count starts from zero.
            conn->buffer.remove(0, end + 4 + int(length));
            conn->counted = 0;
            std::function<TestHttpReply(const TestHttpRequest&)> h;
            {
                // The request is logged before it is answered, so a client that has its reply
                // finds it in the log. The handler is called outside the lock, so it may use
                // Requests() or SetHandler() without a deadlock.
                std::lock_guard<std::mutex> lock(mutex);
                requests.append(req);
                h = handler;
            }
            const TestHttpReply reply = h ? h(req) : TestHttpReply();
            // The connection stays open, and later requests on it are still read.
            if (reply.hang)
                continue;
            // Checked before the status line is built, so the status of such a reply is not used.
            // Further requests in the buffer are dropped.
            if (reply.close) {
                socket->abort();
                return;
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + Reason(reply.status) + "\r\n";
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            for (const QByteArray& extra : reply.headers)
                out += extra + "\r\n";
            out += "\r\n" + reply.body;
            // Status line and headers drip too: 60 bytes in all at 10 ms take about 600 ms. The
            // timer is a child of the socket, so it ends with the connection.
            if (reply.dripMs > 0) {
                auto* drip = new QTimer(socket);
                auto left = std::make_shared<QByteArray>(out);
                connect(drip, &QTimer::timeout, socket, [socket, drip, left] {
                    socket->write(left->left(1));
                    left->remove(0, 1);
                    if (left->isEmpty())
                        drip->deleteLater();
                });
                drip->start(reply.dripMs);
                continue;
            }
            socket->write(out);
        }
    }
};

TestHttpServer::TestHttpServer() = default;

TestHttpServer::~TestHttpServer()
{
    // Start was not called, so there is no thread to stop.
    if (!impl_)
        return;
    QThread* thread = impl_->thread();
    Impl* impl = impl_.get();
    // Marked both ways for the race checker, which cannot see Qt's own hand-over.
    RunInThreadAndWait(thread, [impl] {
        impl->close();
        // Direct children only: a TLS socket owns a plain socket of its own.
        qDeleteAll(impl->findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly));
    });
    // The thread must have finished before the Impl is destroyed from here and before the thread
    // object itself is deleted.
    thread->quit();
    thread->wait();
    impl_.reset();
    delete thread;
}

bool TestHttpServer::Start(const QHostAddress& address, const QSslCertificate& cert, const QSslKey& key)
{
    auto* thread = new QThread;
    thread->start();
    impl_ = std::make_shared<Impl>();
    // Set before listening, so incomingConnection can read them without the lock.
    impl_->cert = cert;
    impl_->key = key;
    impl_->moveToThread(thread);
    bool ok = false;
    Impl* impl = impl_.get();
    // Listening starts on the server's own thread, so connections are handled there. The wait
    // makes the reference to ok valid and the port readable afterwards.
    RunInThreadAndWait(thread, [impl, address, &ok] { ok = impl->listen(address, 0); });
    // Stays 0 when listening failed; the destructor still stops the thread in that case.
    port_ = impl_->serverPort();
    tls_ = !cert.isNull();
    address_ = address;
    return ok;
}

QByteArray TestHttpServer::BaseUrl() const
{
    return (tls_ ? "https://" : "http://") + address_.toString().toLatin1() + ':' + QByteArray::number(port_);
}

void TestHttpServer::SetHandler(std::function<TestHttpReply(const TestHttpRequest&)> handler)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

QList<TestHttpRequest> TestHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

int TestHttpServer::RequestCount() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests.size();
}

qint64 TestHttpServer::BytesReceived() const { return impl_->bytes.load(); }
