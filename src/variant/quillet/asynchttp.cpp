// The asynchronous client of the devices' HTTP interface: the manual upgrade's key-material
// and token requests and the logout go out through the process's one network manager, on
// the main thread, and their outcome reaches a member of the device later. The caller never
// waits.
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
#include "variant/quillet/networkmanager.h"
#include "variant/quillet/quilletupgrade.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QUrl>

#include <json/reader.h>

#include <memory>

namespace {

// A device's JSON replies are small; a reply that keeps growing past this is cut off and
// fails instead of filling the memory.
constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;

// A header the request carries even when it is empty (the device expects to see it).
QByteArray Present(const QByteArray& value) { return value.isNull() ? QByteArray("") : value; }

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
    // In this order, the names as the devices' web interface has always received them
    // ("Accpet", "Content-Lentgh"); the network library adds its own length header too.
    r.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kDeviceUserAgent));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    r.setRawHeader("Accpet", "application/json");
    r.setRawHeader("Host", request.host.toLatin1());
    r.setRawHeader("Content-Lentgh", QByteArray::number(request.body.size()));
    r.setRawHeader("Connection", "Keep-Alive");
    r.setRawHeader("Cache-Control", "no-cache");
    r.setRawHeader("X-Requested-With", "XMLHttpRequest");
    r.setRawHeader("X-csrftoken", Present(request.csrfToken));
    r.setRawHeader("Cookie", Present(request.cookie));
    // The request carries the device's session cookie alone: nothing from a cookie jar is
    // added, and nothing a device sets is kept for another request.
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setTransferTimeout(GetTiming().asyncHttpTimeoutMs);
    if (request.https)
        r.setSslConfiguration(DeviceTlsConfiguration());
    return r;
}

// The reply's body as an object: anything else (not JSON, not an object, nested deeper than
// any device reply, too long) is an empty object.
QJsonObject ReplyObject(const QByteArray& body)
{
    if (body.size() > kMaxReplyBytes)
        return QJsonObject();
    if (jsonread::FirstValueDepth(body.constData(), std::size_t(body.size())) > kMaxJsonDepth)
        return QJsonObject();
    // Qt's reader does not free every member of a key that repeats: a device could make the
    // process grow with each reply. A body with a repeated key is no answer.
    Json::CharReaderBuilder strict;
    Json::CharReaderBuilder::strictMode(&strict.settings_);
    strict["failIfExtra"] = false;
    Json::Value checked;
    if (!ParseJsonString(strict, std::string(body.constData(), std::size_t(body.size())), &checked, nullptr))
        return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QJsonObject();
    return doc.object();
}

} // namespace

// What the handlers of one request share: taken from the reply on its own thread when it
// ends, read on the device's thread.
struct HttpReplyState {
    bool failed = false;   // the library reported the reply as failed
    QByteArray body;       // the reply's body, when it did not fail (at most one byte over the limit)
    bool answered = false; // the request has had its outcome (device's thread only)
};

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
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > kMaxReplyBytes)
            reply->abort();
    });
    auto state = std::make_shared<HttpReplyState>();
    // On the reply's thread, first: what the handlers need is taken from the reply, which
    // then goes, whether or not its device is still there.
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [] { MarkHandOver(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state] {
        state->failed = reply->error() != QNetworkReply::NoError;
        if (!state->failed)
            state->body = reply->read(kMaxReplyBytes + 1);
        MarkHandOver();
        reply->deleteLater();
    });
    MarkHandOver();
    if (!device)
        return;
    // With the device as context: none of them runs once the device is gone. Each holds
    // its own copy of the request.
    QObject::connect(reply, &QNetworkReply::errorOccurred, device,
                     [device, state, request](QNetworkReply::NetworkError) {
                         TakeHandOver();
                         device->OnHttpReplyError(*state, request);
                     });
    QObject::connect(reply, &QNetworkReply::finished, device, [device, state, request] {
        TakeHandOver();
        device->OnHttpReplyFinished(*state, request);
    });
}

void DeviceInfo::OnHttpReplyError(HttpReplyState& state, const DeviceHttpRequest& request)
{
    // A transport failure, a time-out or an HTTP error status: the request has had its
    // outcome, whatever the reply still reports.
    if (state.answered)
        return;
    state.answered = true;
    if (request.onFailure)
        (this->*request.onFailure)(request);
}

void DeviceInfo::OnHttpReplyFinished(HttpReplyState& state, const DeviceHttpRequest& request)
{
    // A failed reply has had its outcome from the error handler.
    if (state.answered || state.failed)
        return;
    state.answered = true;
    // The body decides, not the status: a reply the library took for success succeeds only
    // when the device says so.
    const QJsonObject object = ReplyObject(state.body);
    if (object.value(QStringLiteral("result")).toString() == QLatin1String("success")) {
        if (request.onSuccess)
            (this->*request.onSuccess)(object);
    } else if (request.onFailure) {
        (this->*request.onFailure)(request);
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
