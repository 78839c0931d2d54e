// The asynchronous client of the devices' HTTP interface: the manual upgrade's key-material
// and token requests and the logout go out through the process's one network manager, on
// the main thread, and their outcome reaches a member of the device later. The caller never
// waits, and the GUI thread never reads a body: each reply's bytes go to a reader thread,
// whose object comes back to the main thread and on to the device.
//
// Nothing here writes to the log: the requests carry the session's cookie and CSRF token,
// and their bodies carry the upgrade's secrets.

#include "device/deviceinfo.h"
#include "device/events.h"
#include "device/httpclient.h"
#include "device/ipv4.h"
#include "device/jsonaccess.h"
#include "device/keyexchange.h"
#include "device/timing.h"
#include "device/upgraderefusal.h"
#include "variant/quillet/asynchttp.h"
#include "variant/quillet/devicereply.h"
#include "variant/quillet/networkmanager.h"
#include "variant/quillet/quilletupgrade.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <json/reader.h>

#include <memory>
#include <mutex>

namespace {

// A device's JSON replies are small; a reply larger than the client's cap has failed before
// it is read (DeviceReply); this is the same cap, for what reaches the reader.
constexpr qint64 kMaxReplyBytes = kMaxDeviceReplyBytes;

// Reads bodies beside the GUI thread. Two threads: a reply of the largest size, read into
// JSON values twice (the strict check, then the object), can keep its reader busy for up to
// a second and hold well over a hundred MiB meanwhile; more readers at once would only add
// memory, and a small reply waits at most for the two ahead of it.
constexpr int kReaderThreads = 2;

// Main thread only.
QThreadPool* ReplyReaders()
{
    // Never destroyed, like the network manager it serves; when the program quits, what it
    // still reads is let finish (a second at most) before the application object goes, and
    // what waits is dropped.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kReaderThreads);
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, p, [p] {
                p->clear();
                p->waitForDone();
            });
        return p;
    }();
    return pool;
}

std::mutex g_probeMutex;
std::function<void(AsyncWork)>& Probe()
{
    static auto* probe = new std::function<void(AsyncWork)>;
    return *probe;
}

// The same trust as the blocking client: the system's authorities plus the device CA
// bundle in the settings folder. Main thread only.
QSslConfiguration DeviceTlsConfiguration()
{
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Read for every request, as the blocking client does: the bundle may change while the
    // program runs.
    tls.setCaCertificates(system + QSslCertificate::fromPath(HttpClient::CaBundlePath(), QSsl::Pem));
    return tls;
}

QNetworkRequest BuildRequest(const DeviceHttpRequest& request)
{
    const QString url = QStringLiteral("%1://%2:%3/%4")
                            .arg(QStringLiteral("http%1").arg(request.https ? QStringLiteral("s") : QString()),
                                 request.host, QString::number(request.webPort), request.path);
    QNetworkRequest r{QUrl(url)};
    // The blocking client's headers, in its order; the reply adds nothing to them.
    for (const auto& h :
         DeviceJsonHeaders(request.host.toLatin1(), request.body.size(), request.csrfToken, request.cookie))
        r.setRawHeader(h.first, h.second);
    // The request carries the device's session cookie alone: nothing from a cookie jar is
    // added, and nothing a device sets is kept for another request.
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (request.https)
        r.setSslConfiguration(DeviceTlsConfiguration());
    return r;
}

} // namespace

void SetAsyncWorkProbeForTesting(std::function<void(AsyncWork)> probe)
{
    std::lock_guard<std::mutex> lock(g_probeMutex);
    Probe() = std::move(probe);
}

void ProbeAsyncWork(AsyncWork work)
{
    std::function<void(AsyncWork)> probe;
    {
        std::lock_guard<std::mutex> lock(g_probeMutex);
        probe = Probe();
    }
    if (probe)
        probe(work);
}

namespace {

// A text of the reply as Qt's; false for bytes that are not UTF-8.
bool QtText(const char* begin, const char* end, QString* out)
{
    const QByteArray bytes = QByteArray::fromRawData(begin, int(end - begin));
    *out = QString::fromUtf8(bytes);
    return out->toUtf8() == bytes;
}

// The parsed reply as Qt's values (the handlers read those). The parse has bounded the
// depth, so the recursion is as shallow as the reply. False for a text that is not UTF-8.
bool QtValue(const Json::Value& v, QJsonValue* out)
{
    switch (v.type()) {
    case Json::nullValue: *out = QJsonValue(QJsonValue::Null); return true;
    case Json::booleanValue: *out = QJsonValue(v.asBool()); return true;
    case Json::intValue: *out = QJsonValue(qint64(v.asInt64())); return true;
    case Json::uintValue:
        *out = v.isInt64() ? QJsonValue(qint64(v.asInt64())) : QJsonValue(double(v.asUInt64()));
        return true;
    case Json::realValue: *out = QJsonValue(v.asDouble()); return true;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        QString text;
        if (v.getString(&begin, &end) && !QtText(begin, end, &text))
            return false;
        *out = QJsonValue(text);
        return true;
    }
    case Json::arrayValue: {
        QJsonArray array;
        for (const Json::Value& element : v) {
            QJsonValue item;
            if (!QtValue(element, &item))
                return false;
            array.append(item);
        }
        *out = QJsonValue(array);
        return true;
    }
    case Json::objectValue: {
        QJsonObject object;
        for (auto it = v.begin(); it != v.end(); ++it) {
            const char* end = nullptr;
            const char* name = it.memberName(&end);
            QString key;
            QJsonValue member;
            if (!name || !QtText(name, end, &key) || !QtValue(*it, &member))
                return false;
            object.insert(key, member);
        }
        *out = QJsonValue(object);
        return true;
    }
    }
    return false;
}

} // namespace

QJsonObject ReadReplyObject(const QByteArray& body)
{
    if (body.size() > kMaxReplyBytes)
        return QJsonObject();
    // Read once, by the safe reader: its bounds, no comment, nothing after the value, and no
    // key twice (Qt's own reader would not free every member of a key that repeats).
    Json::Value parsed;
    if (!tqsdk::json::ParseObject(body.constData(), std::size_t(body.size()), &parsed, kMaxJsonDepth))
        return QJsonObject();
    QJsonValue object;
    if (!QtValue(parsed, &object))
        return QJsonObject();
    return object.toObject();
}

// Carries one request's outcome from the main thread to its device: a signal with the device
// as the receiver's context, so it is delivered on the device's thread and never to a device
// that is gone. The answer crosses as a plain number: Qt copies the arguments of a queued
// signal inside its own library, where the thread checker sees its hand-over, only for the
// types it knows itself.
class HttpOutcome : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // status and result: of a whole answer that is no success (DeviceHttpRequest::answerStatus).
    void Decide(HttpAnswer answer, const QJsonObject& reply, int status = 0, const QString& result = QString())
    {
        emit decided(int(answer), reply, status, result);
    }
signals:
    void decided(int answer, const QJsonObject& reply, int status, const QString& result);
};

namespace {

// Runs a job on a reader thread, the hand-over marked once the job and all it carries are
// written (the pool's own locks are not seen by the thread checker).
void StartReader(std::function<void()> job)
{
    std::function<void()> run = [job = std::move(job)] {
        TakeHandOver();
        job();
    };
    MarkHandOver();
    ReplyReaders()->start(std::move(run));
}

// The body of a reply that ended without error, or of a refusal read whole (`refusing`: a
// 4xx status, the request's failure whatever the body says), read on a reader thread; the
// outcome then goes back to the main thread (to `home`, which lives as long as the process),
// where the reply is let go.
void ReadOffGuiThread(QByteArray body, HttpOutcome* outcome, QObject* home, int status, bool refusing)
{
    StartReader([body = std::move(body), guard = QPointer<HttpOutcome>(outcome), home, status, refusing]() mutable {
        ProbeAsyncWork(AsyncWork::ReadReply);
        QJsonObject object = ReadReplyObject(body);
        body = QByteArray();
        const QString result = object.value(QLatin1String("result")).toString();
        const HttpAnswer answer = refusing || object.isEmpty() ? HttpAnswer::None
                                  : result == QLatin1String("success") ? HttpAnswer::Success
                                                                       : HttpAnswer::Refused;
        // What a device that turned the request down said, for the failure handler.
        const bool said = refusing || answer == HttpAnswer::Refused;
        const int answerStatus = said ? status : 0;
        const QString answerResult = said ? BoundedResult(result) : QString();
        if (answer != HttpAnswer::Success)
            object = QJsonObject(); // freed here, not on the main thread
        QueueCall(
            home,
            [guard, answer, object, answerStatus, answerResult]() mutable {
                if (HttpOutcome* o = guard.data()) {
                    o->Decide(answer, object, answerStatus, answerResult);
                    o->parent()->deleteLater();
                }
                // A large object is freed on a reader thread too, unless its device keeps it.
                if (!object.isEmpty())
                    StartReader([last = std::move(object)] {});
            },
            Qt::QueuedConnection);
    });
}

} // namespace

void DeviceInfo::HttpPost(DeviceHttpRequest request)
{
    // Where it goes and the session it carries are taken now, on the caller's thread: a
    // logout asked for here closes this login, whatever the device holds by the time the
    // main thread sends it.
    const DeviceHttpTarget target = HttpTarget();
    request.host = target.ip;
    request.webPort = target.webPort;
    request.https = target.https;
    request.cookie = target.cookie;
    request.csrfToken = target.token;

    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return; // no event loop: nothing could be sent or answered
    if (QThread::currentThread() == app->thread()) {
        SendHttpRequest(this, request);
        return;
    }
    // The caller returns at once; a device gone by then gets no outcome, but the request
    // (a logout) still goes out.
    QueueCall(
        app, [device = QPointer<DeviceInfo>(this), request] { SendHttpRequest(device.data(), request); },
        Qt::QueuedConnection);
}

void DeviceInfo::SendHttpRequest(DeviceInfo* device, const DeviceHttpRequest& request)
{
    QNetworkAccessManager* manager = NetworkManager();
    if (!manager)
        return;
    // As the blocking client: nothing goes to a host that is not a dotted-quad address or
    // to a port outside 1 to 65535. The request fails later, as a refused connection would.
    if (!IsIpv4Address(request.host) || request.webPort < 1 || request.webPort > 65535) {
        if (device && request.onFailure)
            QMetaObject::invokeMethod(
                device, [device, request] { (device->*request.onFailure)(request); }, Qt::QueuedConnection);
        return;
    }
    QNetworkReply* reply = manager->post(BuildRequest(request), request.body);
    auto* outcome = new HttpOutcome(reply);
    // With the device as context: it hears the outcome on its own thread, and not once it is
    // gone. The handler holds its own copy of the request.
    if (device)
        QObject::connect(outcome, &HttpOutcome::decided, device,
                         [device, request](int answer, const QJsonObject& object, int status, const QString& result) {
                             TakeHandOver();
                             device->OnHttpReplyFinished(HttpAnswer(answer), object, request, status, result);
                         });
    // The reply fails (transport, an error status, its deadline, a head or body beyond the
    // client's bounds) or ends with a body, which is read off this thread, as is the body of
    // a refusal (4xx) read whole, for what it says. The reply goes once its outcome is out,
    // whether or not its device is still there.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, outcome, manager] {
        auto* own = qobject_cast<DeviceReply*>(reply);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool refusal = own && own->AnsweredWhole() && status >= 400 && status < 500;
        if (reply->error() != QNetworkReply::NoError && !refusal) {
            MarkHandOver();
            outcome->Decide(HttpAnswer::None, QJsonObject());
            reply->deleteLater();
            return;
        }
        // The body changes hands without a copy: the GUI thread never copies a device-sized
        // buffer.
        ReadOffGuiThread(own ? own->TakeBody() : reply->read(kMaxReplyBytes + 1), outcome, manager, status, refusal);
    });
}

void DeviceInfo::OnHttpReplyFinished(HttpAnswer answer, const QJsonObject& reply, const DeviceHttpRequest& request,
                                     int status, const QString& result)
{
    // The body decides, not the status: a reply the client took for success succeeds only
    // when the device says so.
    if (answer == HttpAnswer::Success) {
        if (request.onSuccess)
            (this->*request.onSuccess)(reply);
    } else if (request.onFailure) {
        DeviceHttpRequest failed = request;
        failed.answerStatus = status;
        failed.answerResult = result;
        (this->*request.onFailure)(failed);
    }
}

void DeviceInfo::PostRequestFailure(DeviceHttpRequest request)
{
    PostDeviceEvent(this, new QUpgradeEvent(request.eventType, request.failCode));
}

void QuilletUpgradeVariant::SendHttpLogout(DeviceInfo* device) const
{
    if (!device)
        return;
    // Sent and forgotten: the outcome of a logout changes nothing.
    DeviceHttpRequest logout;
    logout.path = QStringLiteral("API/Web/Logout");
    device->HttpPost(logout);
}

#include "asynchttp.moc"
