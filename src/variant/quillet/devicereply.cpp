/*
 * Runs one HTTP request over a socket of its own and presents the answer as a QNetworkReply. The
 * constructor queues Start, which builds the request bytes in body_ and connects; Send writes them
 * once the connection is ready, and OnReadyRead feeds what comes back to reader_, whose state
 * leads to Complete or Fail. The request ends only in Succeed or Fail, where ended_ lets the first
 * ending count and DropSocket closes the connection before finished is emitted. A slot may abort
 * the reply in the middle of a step, so ended_ is checked again after signals.
 */
#include "variant/quillet/devicereply.h"

#include <QSslConfiguration>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

// What a request may carry in a header: nothing that would end the line or the head early.
bool Sendable(const QByteArray& name, const QByteArray& value)
{
    if (name.isEmpty())
        return false;
    // A colon or a space in the name would shift where the name ends, and control characters could
    // break the line.
    for (char c : name)
        if (c <= ' ' || c == ':' || c == 0x7f)
            return false;
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

// An empty result, also for a custom operation without a verb, makes Start fail the request before
// a socket exists.
QByteArray Method(QNetworkAccessManager::Operation operation, const QNetworkRequest& request)
{
    switch (operation) {
    case QNetworkAccessManager::GetOperation: return "GET";
    case QNetworkAccessManager::PostOperation: return "POST";
    case QNetworkAccessManager::PutOperation: return "PUT";
    case QNetworkAccessManager::DeleteOperation: return "DELETE";
    case QNetworkAccessManager::CustomOperation:
        return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    default: return QByteArray(); // HEAD: an answer without a body is not what is read here
    }
}

// Called for statuses from 400 up. Those without a case fall back by class: 418 gives
// UnknownContentError, 502 gives UnknownServerError.
QNetworkReply::NetworkError ErrorOfStatus(int status)
{
    switch (status) {
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 500: return QNetworkReply::InternalServerError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default: return status < 500 ? QNetworkReply::UnknownContentError : QNetworkReply::UnknownServerError;
    }
}

QNetworkReply::NetworkError ErrorOfSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError: return QNetworkReply::SslHandshakeFailedError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

QString FailureText(HttpResponseReader::Failure failure)
{
    switch (failure) {
    case HttpResponseReader::Failure::HeadTooLarge: return QStringLiteral("answer head over its size limit");
    case HttpResponseReader::Failure::TooManyFields: return QStringLiteral("answer with too many header lines");
    case HttpResponseReader::Failure::BodyTooLarge: return QStringLiteral("answer body over its size limit");
    case HttpResponseReader::Failure::Truncated: return QStringLiteral("connection closed before the answer ended");
    default: return QStringLiteral("not an HTTP answer");
    }
}

} // namespace

DeviceReply::DeviceReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QByteArray body,
                         int deadlineMs, QObject* parent)
    : QNetworkReply(parent), body_(std::move(body))
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so readPos_ alone
    // tells how much of the body the caller has had.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this,
            [this] { Fail(TimeoutError, QStringLiteral("no complete answer within the request's deadline")); });
    // Runs from construction, so connecting and the TLS handshake count against the deadline too;
    // a negative value becomes 0 and expires as soon as the event loop runs.
    deadline_.start(std::max(0, deadlineMs));
    QMetaObject::invokeMethod(this, [this] { Start(); }, Qt::QueuedConnection);
}

// The socket is a child object, deleted by the QObject base only after reader_ and the other
// members are gone, so a late signal would run a slot on destroyed members.
DeviceReply::~DeviceReply()
{
    // The socket goes with the reply; nothing it says while it closes reaches a reply that is
    // being destroyed.
    if (socket_)
        socket_->disconnect(this);
}

void DeviceReply::Start()
{
    // An abort or the deadline may have ended the reply before this queued call ran.
    if (ended_)
        return;
    const QUrl target = url();
    const QString scheme = target.scheme().toLower();
    const bool https = scheme == QLatin1String("https");
    const QByteArray method = Method(operation(), request());
    if ((!https && scheme != QLatin1String("http")) || target.host().isEmpty() || method.isEmpty()) {
        Fail(ProtocolUnknownError, QStringLiteral("not a request this client makes"));
        return;
    }
    const int port = target.port(https ? 443 : 80);

    // The fully encoded form is plain ASCII, so toLatin1 loses nothing and no raw space can split
    // the request line.
    QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (target.hasQuery())
        path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
    QByteArray out = method + ' ' + path + " HTTP/1.1\r\n";
    // These remember whether the request brought its own Host or Content-Length, so that neither
    // is written twice.
    bool host = false;
    bool length = false;
    for (const QByteArray& name : request().rawHeaderList()) {
        const QByteArray value = request().rawHeader(name);
        if (!Sendable(name, value)) {
            Fail(ProtocolInvalidOperationError, QStringLiteral("a header that cannot be sent"));
            return;
        }
        out += name + ": " + value + "\r\n";
        const QByteArray lower = name.toLower();
        host = host || lower == "host";
        length = length || lower == "content-length";
    }
    if (!host)
        out += "Host: " + target.host(QUrl::FullyEncoded).toLatin1()
               + (target.port() > 0 ? ':' + QByteArray::number(port) : QByteArray()) + "\r\n";
    // The length of the body, after the request's own headers, as the network library has
    // always added it.
    if (!length && (!body_.isEmpty() || operation() == QNetworkAccessManager::PostOperation
                    || operation() == QNetworkAccessManager::PutOperation))
        out += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n";
    // The extra line end makes the empty line that closes the head; head and body then leave in a
    // single write.
    body_.prepend(out + "\r\n");

    if (https) {
        auto* tls = new QSslSocket(this);
        tls->setSslConfiguration(request().sslConfiguration());
        socket_ = tls;
        // Waits for encrypted, not connected: the request must not be written before the handshake
        // has succeeded.
        connect(tls, &QSslSocket::encrypted, this, &DeviceReply::Send);
    } else {
        socket_ = new QTcpSocket(this);
        connect(socket_, &QAbstractSocket::connected, this, &DeviceReply::Send);
    }
    // The device itself, never a proxy the environment names (the network library proxies
    // every host off loopback): the requests carry the session's cookie and password proofs.
    socket_->setProxy(QNetworkProxy::NoProxy);
    // A full buffer stops the socket from taking more off the network until OnReadyRead empties
    // it, which bounds memory against a fast sender.
    socket_->setReadBufferSize(kReadChunkBytes);
    connect(socket_, &QIODevice::readyRead, this, &DeviceReply::OnReadyRead);
    connect(socket_, &QAbstractSocket::errorOccurred, this, &DeviceReply::OnSocketError);
    // A close by the device can be reported by both errorOccurred and disconnected; whichever
    // comes first ends the reply, and DropSocket cuts off the other.
    connect(socket_, &QAbstractSocket::disconnected, this,
            [this] { OnSocketError(QAbstractSocket::RemoteHostClosedError); });
    if (https)
        static_cast<QSslSocket*>(socket_)->connectToHostEncrypted(target.host(), quint16(port));
    else
        socket_->connectToHost(target.host(), quint16(port));
}

void DeviceReply::Send()
{
    if (ended_ || !socket_)
        return;
    socket_->write(body_);
    body_.clear();
}

void DeviceReply::OnReadyRead()
{
    // Both conditions are tested on each pass because a slot of readyRead or downloadProgress may
    // abort the reply, which sets socket_ to null.
    while (!ended_ && socket_ && socket_->bytesAvailable() > 0) {
        const QByteArray chunk = socket_->read(kReadChunkBytes);
        if (chunk.isEmpty())
            return;
        const qint64 before = reader_.Body().size();
        const HttpResponseReader::State state = reader_.Feed(chunk.constData(), chunk.size());
        // The head is handled before a failed state, so a 500 whose body breaks a bound in the
        // same chunk is still reported as the device's error.
        if (!headSeen_ && reader_.HeadRead()) {
            OnHeadRead();
            if (ended_)
                return;
        }
        if (state == HttpResponseReader::State::Failed) {
            Fail(ProtocolFailure, FailureText(reader_.failure()));
            return;
        }
        if (reader_.Body().size() > before) {
            emit downloadProgress(reader_.Body().size(), -1);
            emit readyRead();
        }
        if (state == HttpResponseReader::State::Done) {
            Complete();
            return;
        }
    }
}

void DeviceReply::OnHeadRead()
{
    // Set before metaDataChanged is emitted, so the head is not processed a second time.
    headSeen_ = true;
    const int status = reader_.Status();
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reader_.Reason());
    for (const auto& field : reader_.Fields()) {
        // setRawHeader replaces an earlier value, so repeated fields are joined here: "a" followed
        // by "b" becomes "a, b".
        const QByteArray before = rawHeader(field.first);
        setRawHeader(field.first, before.isEmpty() ? field.second : before + ", " + field.second);
    }
    emit metaDataChanged();
    // An error status is the outcome; the body of the device's own failure (5xx) is not
    // waited for, that of a refusal (4xx) is, for what it says (Complete).
    if (!ended_ && status >= 500)
        Fail(ErrorOfStatus(status), QString::fromLatin1(reader_.Reason()));
}

void DeviceReply::OnSocketError(QAbstractSocket::SocketError error)
{
    if (ended_ || !socket_)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // What arrived before the close is read first; an answer that runs to the close ends
        // with it.
        OnReadyRead();
        if (ended_)
            return;
        const HttpResponseReader::State state = reader_.Close();
        if (state == HttpResponseReader::State::Done) {
            // The head may count as read only now. If OnHeadRead fails the reply for a 5xx status,
            // Complete returns without effect.
            if (!headSeen_ && reader_.HeadRead())
                OnHeadRead();
            Complete();
        } else {
            Fail(RemoteHostClosedError, FailureText(reader_.failure()));
        }
        return;
    }
    Fail(ErrorOfSocket(error), socket_->errorString());
}

// Often runs inside one of the socket's own signals, hence deleteLater rather than delete. The
// socket is disconnected before abort, which would otherwise report the close back to
// OnSocketError.
void DeviceReply::DropSocket()
{
    deadline_.stop();
    if (!socket_)
        return;
    QAbstractSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void DeviceReply::Complete()
{
    if (ended_)
        return;
    // Set before Fail emits finished, since the handler of that signal asks AnsweredWhole to tell
    // a 4xx read whole from a broken exchange.
    answeredWhole_ = true;
    const int status = reader_.Status();
    if (status >= 400)
        Fail(ErrorOfStatus(status), QString::fromLatin1(reader_.Reason()));
    else
        Succeed();
}

void DeviceReply::Succeed()
{
    if (ended_)
        return;
    // Set before any signal goes out, so an abort called from a slot finds the reply ended and
    // does nothing.
    ended_ = true;
    DropSocket();
    setFinished(true);
    emit readChannelFinished();
    emit finished();
}

// The first cause stands: a deadline or socket error that follows is ignored. The error and the
// finished state are set before the signals, so slots can read both. Body bytes already received
// stay in reader_.
void DeviceReply::Fail(NetworkError code, const QString& why)
{
    if (ended_)
        return;
    ended_ = true;
    DropSocket();
    setError(code, why);
    setFinished(true);
    emit errorOccurred(code);
    emit finished();
}

QByteArray DeviceReply::TakeBody()
{
    // Only the unread rest is returned: with 200 of 1000 bytes already read, the first 200 are
    // removed and 800 remain. If nothing was read, the array passes through untouched.
    QByteArray body = reader_.TakeBody();
    if (readPos_ > 0)
        body.remove(0, int(std::min<qint64>(readPos_, body.size())));
    readPos_ = 0;
    return body;
}

// Emits finished before it returns; on a reply that has already ended it does nothing.
void DeviceReply::abort() { Fail(OperationCanceledError, QStringLiteral("Operation canceled")); }

qint64 DeviceReply::bytesAvailable() const
{
    return reader_.Body().size() - readPos_ + QNetworkReply::bytesAvailable();
}

qint64 DeviceReply::readData(char* data, qint64 maxSize)
{
    const qint64 n = std::min(maxSize, qint64(reader_.Body().size()) - readPos_);
    // 0 means that more may still come, -1 that the reply has ended and nothing is left.
    if (n <= 0)
        return ended_ ? -1 : 0;
    std::memcpy(data, reader_.Body().constData() + readPos_, std::size_t(n));
    readPos_ += n;
    return n;
}
