/*
 * Relays HTTP requests between a test's client and a simulated device. Start puts a handler on the
 * embedded TestHttpServer; for a request the handler first asks the current rule, and when that
 * gives no reply PassOn forwards the request over a blocking socket and rebuilds the answer. The
 * rule sits in a mutex-guarded block shared with the handler, so it can be swapped while requests
 * are served. Start must succeed before Count is used.
 */
#include "devicerelay.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <memory>
#include <mutex>

namespace {

// Bounds the connect and then, counted anew, the wait for the answer.
constexpr int kAnswerMs = 30000;

// A line without a colon gives an empty name, which the callers use to skip it.
QByteArray HeaderName(const QByteArray& line) { return line.left(line.indexOf(':')).trimmed().toLower(); }

// Header lines that describe the connection or the body's framing, which each side writes
// for itself.
bool Framing(const QByteArray& name)
{
    return name == "connection" || name == "keep-alive" || name == "content-length" || name == "transfer-encoding";
}

} // namespace

TestHttpReply PassOn(const TestHttpRequest& request, const QString& ip, quint16 port)
{
    TestHttpReply unanswered;
    unanswered.close = true;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(ip), port);
    if (!socket.waitForConnected(kAnswerMs))
        return unanswered;
    QByteArray out = request.method + ' ' + request.target + " HTTP/1.1\r\n";
    for (const QByteArray& line : request.headers)
        if (!HeaderName(line).isEmpty() && HeaderName(line) != "connection" && HeaderName(line) != "keep-alive")
            out += line + "\r\n";
    out += "Connection: close\r\n\r\n" + request.body;
    socket.write(out);
    QByteArray in;
    QElapsedTimer clock;
    clock.start();
    int headEnd = -1;
    qint64 length = -1;
    while (clock.elapsed() < kAnswerMs) {
        in += socket.readAll();
        // The head is parsed once, when its blank line arrives; length stays -1 if it names no
        // Content-Length.
        if (headEnd < 0 && (headEnd = in.indexOf("\r\n\r\n")) >= 0) {
            for (const QByteArray& line : in.left(headEnd).split('\n'))
                if (HeaderName(line) == "content-length")
                    length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        // With headEnd 40 and length 5, the answer is whole at 49 bytes: 40 of head, 4 of
        // separator, 5 of body.
        if (headEnd >= 0 && length >= 0 && in.size() - (headEnd + 4) >= length)
            break;
        // Without a Content-Length, the device closing the connection marks the end of the body.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        // No event loop runs here, so this wait also sends the request written above.
        socket.waitForReadyRead(100);
    }
    if (headEnd < 0)
        return unanswered;
    const QList<QByteArray> lines = in.left(headEnd).split('\n');
    TestHttpReply reply;
    // "HTTP/1.1 404 Not Found" gives 404; a missing or non-numeric code gives 0 and is refused
    // below.
    reply.status = lines.value(0).trimmed().split(' ').value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (!HeaderName(line).isEmpty() && !Framing(HeaderName(line)))
            reply.headers.append(line);
    }
    reply.body = in.mid(headEnd + 4, length >= 0 ? int(length) : -1);
    if (reply.status <= 0 || (length >= 0 && reply.body.size() < length))
        return unanswered;
    return reply;
}

bool DeviceRelay::Start(const QString& ip, quint16 devicePort)
{
    if (!server_.Start(QHostAddress(ip)))
        return false;
    // The handler can be set only after the server has started, as that creates the object holding
    // it.
    server_.SetHandler([shared = shared_, ip, devicePort](const TestHttpRequest& request) {
        Rule rule;
        {
            // The rule is copied so that it runs unlocked and may itself call SetRule.
            std::lock_guard<std::mutex> lock(shared->mutex);
            rule = shared->rule;
        }
        if (rule)
            if (std::optional<TestHttpReply> own = rule(request))
                return *own;
        return PassOn(request, ip, devicePort);
    });
    return true;
}

void DeviceRelay::SetRule(Rule rule)
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->rule = std::move(rule);
}

int DeviceRelay::Count(const QByteArray& path) const
{
    int n = 0;
    // The whole target must match: "/a?x=1" does not count for "/a".
    for (const TestHttpRequest& r : server_.Requests())
        n += r.target == path;
    return n;
}

DeviceRelay::Rule DeviceRelay::AnswerAt(const QByteArray& pathPrefix, int status, const QByteArray& body)
{
    return [pathPrefix, status, body](const TestHttpRequest& request) -> std::optional<TestHttpReply> {
        if (!request.target.startsWith(pathPrefix))
            return std::nullopt;
        TestHttpReply reply;
        reply.status = status;
        reply.body = body;
        reply.close = status == 0;
        return reply;
    };
}
