/*
 * Sends the blocking HTTP requests to a device over libcurl: JSON posts, plain GETs and upgrade
 * uploads. A request string is split into host, path and body, checked against the address rules
 * and turned into a Target, from which the transfer options are set. Replies collect in the
 * client's one receive buffer under fixed limits, then become the response text, the status and an
 * Ending that tells how the transfer closed. PostJson and Get share a kept handle, so the
 * connection can be reused, while an upload drops that handle and works on its own. The client's
 * buffer, handle and result fields belong to one request at a time, so requests on the same client
 * must not overlap.
 */
#include "device/httpclient.h"

#include "core/apppaths.h"
#include "core/program.h"
#include "device/events.h"
#include "device/ipv4.h"
#include "device/jsonaccess.h"
#include "device/keyexchange.h"
#include "device/timing.h"

#include <QCryptographicHash>

#include <curl/curl.h>
#include <json/writer.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace {

// libcurl's code for a header line past its own limit, from 8.6 (older ones say out of memory).
constexpr int kCurlTooLarge = 100;

// Read size of a streamed upload body.
constexpr long kUploadBufferBytes = 512 * 1024;

const QByteArray kUserAgent = QByteArrayLiteral("User-Agent: ") + kDeviceUserAgent;

// Each client's constructor comes through here, so libcurl is set up before the first handle
// exists. The once flag keeps clients built at the same moment on different threads from running
// the set-up twice.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// A header list that leaves out headers without a value.
class HeaderList {
public:
    // libcurl keeps only a pointer to the list, so a HeaderList must outlive the transfer that
    // uses it. A kept handle must have its CURLOPT_HTTPHEADER cleared before the list goes.
    ~HeaderList() { curl_slist_free_all(list_); }
    void Add(const char* name, const QByteArray& value)
    {
        // An absent token or cookie leaves no trace in the request, rather than a header with
        // nothing after the colon.
        if (value.isEmpty())
            return;
        AddLine(QByteArray(name) + value);
    }
    void AddLine(const QByteArray& line)
    {
        // curl_slist_append copies the line, so a temporary may be passed. On failure it returns
        // null and leaves the old list intact; assigning that null would lose and leak the headers
        // added so far.
        if (curl_slist* l = curl_slist_append(list_, line.constData()))
            list_ = l;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

} // namespace

// The byte count goes out as Content-Length exactly as given, so it must equal the body size
// handed to libcurl; otherwise the device waits for missing bytes or stops reading early. The
// token and the cookie are appended only when they are not empty.
QList<QPair<QByteArray, QByteArray>> DeviceJsonHeaders(const QByteArray& host, qint64 bodyBytes,
                                                      const QByteArray& token, const QByteArray& cookie)
{
    QList<QPair<QByteArray, QByteArray>> headers{
        {"Accept", "*/*"},
        {"User-Agent", kDeviceUserAgent},
        {"Host", host},
        {"Content-Length", QByteArray::number(bodyBytes)},
        {"Connection", "Keep-Alive"},
        {"Cache-Control", "no-cache"},
        {"Content-Type", "application/json"},
        {"X-Requested-With", "XMLHttpRequest"},
    };
    if (!token.isEmpty())
        headers.append({"X-csrftoken", token});
    if (!cookie.isEmpty())
        headers.append({"Cookie", cookie});
    return headers;
}

namespace {

// The match ignores case and mostly looks inside the name: "newPassword" and "X-csrftoken" both
// count. Only "cipher" must be the whole name, so "cipherSuite" stays readable.
bool IsSecretName(const std::string& name)
{
    QByteArray n = QByteArray::fromStdString(name).toLower();
    return n == "cipher" || n.contains("password") || n.contains("pwd") || n.contains("token")
           || n.contains("cookie") || n.contains("secret");
}

// A configuration a device hands out or takes ("param" of the configuration export and
// import) can carry the device's credentials: the log shows its size and digest only.
std::string ContentSummary(const std::string& text)
{
    // Equal texts give equal digests, so two log entries can be compared without showing the
    // content.
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256);
    return "<" + std::to_string(text.size()) + " bytes, sha256 " + digest.toHex().toStdString() + ">";
}

// Walks the tree and changes it in place, so it must be given a copy parsed for the log and not
// the request itself. For example {"password":"abc","param":"x=1"} becomes "***" for the first
// value and "<3 bytes, sha256 ...>" for the second.
void MaskSecrets(Json::Value& v)
{
    if (v.isObject()) {
        for (const std::string& name : v.getMemberNames()) {
            Json::Value& member = v[name];
            // An object or array under such a name is not replaced as a whole: the walk goes into
            // it and judges the names inside.
            if (IsSecretName(name) && !member.isObject() && !member.isArray())
                member = "***";
            else if (name == "param" && member.isString())
                member = ContentSummary(member.asString());
            else
                MaskSecrets(member);
        }
    } else if (v.isArray()) {
        for (Json::ArrayIndex i = 0; i < v.size(); ++i)
            MaskSecrets(v[i]);
    }
}

// The request body as the diagnostics may show it: every credential value masked.
QByteArray MaskedBody(const QByteArray& body)
{
    if (body.isEmpty())
        return body;
    Json::Value root;
    // Text that does not parse cannot be masked by name, so only its size is shown.
    if (!ParseJsonString(body, &root))
        return "<" + QByteArray::number(body.size()) + " bytes, not JSON>";
    MaskSecrets(root);
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return QByteArray::fromStdString(Json::writeString(w, root));
}

// libcurl calls this for a new TLS context before the handshake, with the pointer set as
// CURLOPT_SSL_CTX_DATA. A bundle that is missing or does not load does not end the transfer here:
// the certificate check then runs with the authorities that did load.
CURLcode AddDeviceAuthorities(CURL*, void* sslCtx, void* bundlePath)
{
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
    if (!store)
        return CURLE_SSL_CERTPROBLEM;
    // The system's authorities stay trusted; the bundle adds the devices' own.
    X509_STORE_set_default_paths(store);
    const auto* path = static_cast<const QByteArray*>(bundlePath);
    if (path && !path->isEmpty() && QFile::exists(QString::fromLocal8Bit(*path)))
        X509_STORE_load_file(store, path->constData());
    // A failed load leaves entries in OpenSSL's error queue for this thread. Later TLS calls
    // consult that queue, and a stale entry could make a good read or write look like a failure.
    ERR_clear_error();
    return CURLE_OK;
}

// An upload body read from a source: never more than the announced length, and a source
// that ends early aborts the transfer instead of sending fewer bytes.
struct SourceReader {
    const HttpClient::UploadSource* source = nullptr;
    // Bytes of the announced length not yet handed to libcurl; it starts at the full length and
    // only falls.
    qint64 remaining = 0;
    bool failed = false;
};

// Gives libcurl the next piece of the body, and 0 once the announced length is out. With 100 bytes
// remaining and a 64-byte buffer it asks the source for 64, then 36, then reports the end.
size_t ReadFromSource(char* buffer, size_t size, size_t count, void* reader)
{
    auto* r = static_cast<SourceReader*>(reader);
    if (r->remaining <= 0)
        return 0;
    const qint64 want = std::min<qint64>(qint64(size * count), r->remaining);
    const qint64 got = (*r->source)(buffer, want);
    // A count above the request would mean the source wrote past the buffer, so it counts as a
    // failure like an early end. The abort reaches EndingOf as CURLE_ABORTED_BY_CALLBACK, so a
    // failed source shows as Ending::Cancelled.
    if (got <= 0 || got > want) {
        r->failed = true;
        return CURL_READFUNC_ABORT;
    }
    r->remaining -= got;
    return size_t(got);
}

// Ends a transfer (a non-zero answer) once its cancel flag is set.
int CancelCheck(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

// The zero answer lets the transfer go on, so an upload cannot be stopped from here. Calls made
// before anything is to be sent carry a total of 0, which OnUploadProgress ignores.
int ProgressCallback(void* client, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow)
{
    if (client)
        static_cast<HttpClient*>(client)->OnUploadProgress(double(ulNow), double(ulTotal));
    return 0;
}

bool IsRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Scheme and host of an absolute URL, lower case.
bool SchemeAndHost(const char* url, QByteArray* scheme, QByteArray* host)
{
    CURLU* u = curl_url();
    if (!u)
        return false;
    bool ok = false;
    if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK) {
        char* s = nullptr;
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK) {
            *scheme = QByteArray(s).toLower();
            *host = QByteArray(h).toLower();
            ok = true;
        }
        // These strings are libcurl's allocations. One may be set while the other failed, and
        // curl_free accepts null, so both are released on either path.
        curl_free(s);
        curl_free(h);
    }
    curl_url_cleanup(u);
    return ok;
}

} // namespace

// A checked request, ready for the transfer. The host carries no port and the url leaves it out
// too; port 0 lets libcurl use the scheme's default.
struct HttpClient::Target {
    QByteArray host;
    QByteArray path;
    QByteArray body;
    QByteArray url;
    long port = 0;
};

HttpClient::HttpClient() { GlobalInit(); }

// No port is taken from the target here: Prepare gets it from the request string or from the port
// override.
void HttpClient::SetTarget(const DeviceHttpTarget& target)
{
    SetCookie(target.cookie);
    SetCsrfToken(target.token);
    SetHttps(target.https);
    SetHost(target.ip);
}

HttpClient::~HttpClient()
{
    if (keptHandle_)
        curl_easy_cleanup(static_cast<CURL*>(keptHandle_));
}

QString HttpClient::CaBundlePath() { return GetSettingDir().filePath(QStringLiteral("device-ca.pem")); }

// A value already in the environment wins, so the libraries can be pointed at another bundle from
// outside.
void HttpClient::ShareCaBundleWithLibraries()
{
    if (qEnvironmentVariableIsEmpty("TQSDK_CA_FILE"))
        qputenv("TQSDK_CA_FILE", QFile::encodeName(CaBundlePath()));
}

size_t HttpClient::OnWrite(char* data, size_t size, size_t count, void* buffer)
{
    auto* reply = static_cast<ReplyBuffer*>(buffer);
    if (!reply)
        return 0;
    const size_t n = size * count;
    // The stored bytes never pass the limit, so the subtraction cannot go below zero before the
    // cast to an unsigned type. The flag is tested first, so once a reply is over the limit no
    // later, smaller piece is taken.
    if (reply->overLimit || n > size_t(kMaxDeviceReplyBytes - reply->bytes.size())) {
        // Returning less than was handed over ends the transfer with a write error.
        reply->overLimit = true;
        return 0;
    }
    reply->bytes.append(data, int(n));
    return n;
}

// Header lines are counted and not stored. Without this bound a device could send header lines
// without end and never reach the body limit.
size_t HttpClient::OnHeader(char*, size_t size, size_t count, void* buffer)
{
    auto* reply = static_cast<ReplyBuffer*>(buffer);
    if (!reply)
        return 0;
    const size_t n = size * count;
    if (reply->overLimit || n > size_t(kMaxDeviceHeaderBytes - reply->headerBytes)) {
        reply->overLimit = true;
        return 0;
    }
    reply->headerBytes += qint64(n);
    return n;
}

// Posts whole percents and skips repeats: 1500 of 4000 bytes is 37.5, posted as 37, and further
// calls below 38 post nothing. UploadBody sets the last percent to -1 first, so 0 is reported as
// well.
void HttpClient::OnUploadProgress(double now, double total)
{
    // Written as a negated comparison so that a total that is not a number is turned away along
    // with zero and negative ones.
    if (!receiver_ || !(total > 0))
        return;
    const double p = std::trunc(now / total * 100.0);
    if (!(p >= 0.0 && p <= 100.0))
        return;
    const int percent = int(p);
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    PostDeviceEvent(receiver_, new QUpgradeEvent(autoUpgrade_ ? EventAutoUpgrade : EventUpgradeProgress,
                                                 UpgradeUploadProgress, percent, -1));
}

bool HttpClient::ParseUrl(const QByteArray& request, QByteArray* host, QByteArray* port, QByteArray* path,
                          QByteArray* body) const
{
    host->clear();
    port->clear();
    path->clear();
    body->clear();
    QByteArray rest = request;
    // The body is cut off before the address is searched, because JSON text may hold slashes and
    // colons of its own. A path therefore cannot contain an opening brace. Text after the last
    // closing brace is dropped; without a closing brace the body runs to the end.
    const int open = rest.indexOf('{');
    if (open >= 0) {
        const int close = rest.lastIndexOf('}');
        *body = close >= open ? rest.mid(open, close - open + 1) : rest.mid(open);
        rest.truncate(open);
    }
    if (rest.startsWith("http://"))
        rest.remove(0, 7);
    else if (rest.startsWith("https://"))
        rest.remove(0, 8);
    else
        return false;
    const int slash = rest.indexOf('/');
    QByteArray hostPart = slash >= 0 ? rest.left(slash) : rest;
    *path = slash >= 0 ? rest.mid(slash) : QByteArray("/");
    const int colon = hostPart.indexOf(':');
    if (colon >= 0) {
        *port = hostPart.mid(colon + 1);
        hostPart.truncate(colon);
    } else {
        *port = https_ ? "443" : "80";
    }
    *host = hostPart;
    return true;
}

bool HttpClient::Prepare(const QByteArray& request, Target* t)
{
    QByteArray port;
    if (!ParseUrl(request, &t->host, &port, &t->path, &t->body))
        return false;
    // Only a device address goes into the transfer address.
    if (!IsIpv4Address(t->host))
        return false;
    // With no pinned host, any IPv4 address passes; otherwise the request must name exactly the
    // pinned one.
    if (!pinnedHost_.isEmpty() && t->host != pinnedHost_)
        return false;
    bool ok = false;
    const int portNumber = port.toInt(&ok);
    // The override beats the request's port. A port in the request that is no number from 1 to
    // 65535, such as "99999", becomes 0 and so the scheme's default, while an override outside 0
    // to 65535 fails the request.
    t->port = hasPortOverride_ ? portOverride_ : (ok && portNumber > 0 && portNumber <= 65535 ? portNumber : 0);
    if (t->port < 0 || t->port > 65535)
        return false;
    t->url = (https_ ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) + t->host + t->path;
    return true;
}

// Sets what the three kinds of request share. The bundle is passed on by address, so the caller's
// array must live until the transfer is over and, on a kept handle, the pointer has been cleared.
void HttpClient::SetCommonOptions(void* handle, const Target& t, const QByteArray& bundle)
{
    CURL* h = static_cast<CURL*>(handle);
    // Keeps libcurl from using signals for its time-outs, which would not be sound in a program
    // with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_URL, t.url.constData());
    // The url holds no port, so this option alone selects one for the first transfer.
    curl_easy_setopt(h, CURLOPT_PORT, t.port);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The device itself answers, never a proxy the environment names: the requests carry
    // the session's cookie and password proofs.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // A body announced longer than the limit is refused before it comes; one that grows
    // past it (inflated, or without a length) is cut off by OnWrite.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxDeviceReplyBytes));
    // libcurl must not follow redirects by itself: PostJson checks each next address first, and
    // for Get and Upload a 3xx answer is simply not a 200.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpClient::OnWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &receiveBuffer_);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HttpClient::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &receiveBuffer_);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &bundle);
    // The certificate must chain to an authority in the store, and by the next option it must also
    // name the IPv4 address used in the url.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // The device bundle is added to each connection's store; a cached store would keep
    // it past a change of the file.
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &AddDeviceAuthorities);
}

// Clears the last request's results and returns the kept handle, or null when the request is
// refused or no handle can be made. Callers must set every option again afterwards, since the
// reset removes them all.
void* HttpClient::BeginRequest(const QByteArray& request, Target* t)
{
    receiveBuffer_.Clear();
    status_ = 0;
    ending_ = Ending::NoAnswer;
    if (!Prepare(request, t)) {
        response_.clear();
        return nullptr;
    }
    if (!keptHandle_)
        keptHandle_ = curl_easy_init();
    if (!keptHandle_) {
        qWarning("Failed to init curl ");
        return nullptr;
    }
    // Options start afresh for every request; the connection to the device stays open.
    curl_easy_reset(static_cast<CURL*>(keptHandle_));
    return keptHandle_;
}

HttpClient::Ending HttpClient::EndingOf(int curlCode) const
{
    // OnWrite and OnHeader stop a transfer with a plain write error, which would otherwise fall to
    // NoAnswer. Their flag is therefore looked at before the code.
    if (curlCode == CURLE_FILESIZE_EXCEEDED || receiveBuffer_.overLimit)
        return Ending::OverLimit;
    // A header line that never ends reaches libcurl's own limit on one line (100 KiB) before
    // OnHeader sees it: libcurl ends the transfer as out of memory (CURLE_TOO_LARGE from 8.6).
    // That answer went past a bound too; it is not a reply that never came.
    if (curlCode == CURLE_OUT_OF_MEMORY || curlCode == kCurlTooLarge)
        return Ending::OverLimit;
    switch (curlCode) {
    case CURLE_OK: return Ending::Answered;
    case CURLE_OPERATION_TIMEDOUT: return Ending::TimedOut;
    case CURLE_ABORTED_BY_CALLBACK: return Ending::Cancelled;
    default: return Ending::NoAnswer;
    }
}

// Turns the end of a PostJson or Get transfer into the client's result. An over-limit reply leaves
// an empty response and fails whatever its status; a time-out replaces any partial body with a
// fixed text.
bool HttpClient::TakeReply(int curlCode, long status)
{
    status_ = int(status);
    ending_ = EndingOf(curlCode);
    if (ending_ == Ending::OverLimit) {
        qWarning("device reply over %lld bytes (or %lld of header lines): request failed",
                 static_cast<long long>(kMaxDeviceReplyBytes), static_cast<long long>(kMaxDeviceHeaderBytes));
        receiveBuffer_.Clear();
        response_.clear();
        return false;
    }
    if (ending_ == Ending::TimedOut)
        receiveBuffer_.bytes = "Connection timed out";
    response_ = receiveBuffer_.bytes;
    return status == 200;
}

// Posts the request's JSON body and follows redirects itself, within one deadline and on the same
// scheme and host.
bool HttpClient::PostJson(const QByteArray& request)
{
    Target t;
    CURL* h = static_cast<CURL*>(BeginRequest(request, &t));
    if (!h)
        return false;

    HeaderList headers;
    for (const auto& h : DeviceJsonHeaders(t.host, t.body.size(), token_, cookie_))
        headers.AddLine(h.first + ": " + h.second);
    // To libcurl, a header name with nothing after the colon means that its own header of that
    // name is left out.
    headers.AddLine("Expect:"); // no "100-continue" round trip; sends nothing

    const Timing& timing = GetTiming();
    const QByteArray bundle = CaBundlePath().toLocal8Bit();
    SetCommonOptions(h, t, bundle); // redirects are followed below, same scheme and host only
    // libcurl does not copy the body, so the Target must stay unchanged until the loop below has
    // finished, redirects included.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, t.body.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(timing.httpConnectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(timing.httpTransferTimeoutMs));
    // The empty string offers every encoding this libcurl can decode. The body is decoded before
    // OnWrite sees it, so the reply limit counts decoded bytes.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Digest login needs both a user and a password. libcurl answers the device's 401 challenge
    // inside one curl_easy_perform, so the loop below sees only the final status, while OnHeader
    // counts the header lines of both answers.
    if (!digestUser_.isEmpty() && !digestPassword_.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
        curl_easy_setopt(h, CURLOPT_USERNAME, digestUser_.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, digestPassword_.constData());
    }

    if (CurrentProgram().traits.httpDiagnostics)
        qDebug().noquote() << "send data" << QString::fromUtf8(MaskedBody(t.body));

    const QByteArray scheme = https_ ? "https" : "http";
    CURLcode rc = CURLE_OK;
    long status = 0;
    QByteArray location;
    // One deadline for the whole request: each redirect's transfer gets only what is left.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timing.httpTransferTimeoutMs);
    // With httpMaxRedirects at 2, up to three transfers run, and a third redirect answer is
    // returned as it stands.
    for (int redirects = 0;; ++redirects) {
        // Drops the body of the redirect answer, so that it does not stand in front of the next
        // reply.
        receiveBuffer_.Clear();
        const long leftMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        // libcurl takes a time-out of 0 as no limit at all, so spent time must end the loop here.
        // With 10000 ms in total and 7000 used by the first transfer, the second gets 3000. The
        // status then still holds the redirect's code.
        if (leftMs <= 0) {
            rc = CURLE_OPERATION_TIMEDOUT; // the last redirect's answer came with no time left
            break;
        }
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, leftMs);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(long(timing.httpConnectTimeoutMs), leftMs));
        rc = curl_easy_perform(h);
        status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (rc != CURLE_OK || !IsRedirect(status) || redirects >= timing.httpMaxRedirects)
            break;
        char* next = nullptr;
        // A redirect answer without a Location header gives no next address and is returned as the
        // reply.
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next)
            break;
        QByteArray nextScheme, nextHost;
        // The same headers, with the cookie, the token and the Host line, go out again after a
        // redirect, so they may only go to the host they were made for.
        if (!SchemeAndHost(next, &nextScheme, &nextHost) || nextScheme != scheme || nextHost != t.host)
            break; // another scheme or host: not followed, the 3xx reply stands
        // The address belongs to the handle and may vanish with the next transfer, so a copy is
        // kept. The other options stay as they are: the next transfer is again a POST with the
        // full body, after a 303 too.
        location = next;
        curl_easy_setopt(h, CURLOPT_URL, location.constData());
    }
    // The handle outlives this call, while the header list, the body and the bundle path do not.
    // Clearing the options leaves no dangling pointers in it and also removes the digest login.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, nullptr);
    curl_easy_setopt(h, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(h, CURLOPT_PASSWORD, nullptr);

    return TakeReply(rc, status);
}

// Fetches one answer with the shared handle. Neither the cookie, the token nor a body in the
// request string is sent, and redirects are not followed.
bool HttpClient::Get(const QByteArray& request)
{
    Target t;
    CURL* h = static_cast<CURL*>(BeginRequest(request, &t));
    if (!h)
        return false;
    HeaderList headers;
    headers.AddLine("Accept: */*");
    headers.AddLine(kUserAgent);
    headers.AddLine("Connection: Keep-Alive");

    const Timing& timing = GetTiming();
    const QByteArray bundle = CaBundlePath().toLocal8Bit();
    SetCommonOptions(h, t, bundle);
    // Must come after SetCommonOptions, which selects POST; this switches the handle back to GET.
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(timing.httpConnectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(timing.httpTransferTimeoutMs));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (cancel_) {
        // libcurl calls the check only while its progress meter is on. The flag is read during the
        // transfer, so it must outlive this call; once set, the request ends as Ending::Cancelled.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CancelCheck);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel_));
    }
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, nullptr);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    return TakeReply(rc, status);
}

bool HttpClient::Upload(const QByteArray& request, const QByteArray& upgradeToken, const QByteArray& content,
                        qint64 length, int rateFactor)
{
    return UploadBody(request, upgradeToken, &content, nullptr, length, rateFactor);
}

// An empty source function is passed on as null, which UploadBody refuses before any connection is
// made.
bool HttpClient::Upload(const QByteArray& request, const QByteArray& upgradeToken, const UploadSource& source,
                        qint64 length, int rateFactor)
{
    return UploadBody(request, upgradeToken, nullptr, source ? &source : nullptr, length, rateFactor);
}

// Sends either the first length bytes of content or length bytes drawn from source; the two Upload
// forms pass exactly one of them. It runs on a handle of its own and reports progress to the
// receiver on the way.
bool HttpClient::UploadBody(const QByteArray& request, const QByteArray& upgradeToken, const QByteArray* content,
                            const UploadSource* source, qint64 length, int rateFactor)
{
    receiveBuffer_.Clear();
    status_ = 0;
    ending_ = Ending::NoAnswer;
    lastPercent_ = -1;
    Target t;
    // A length beyond the content would make libcurl read past the array. A source cannot be
    // measured ahead, so ReadFromSource checks it as it goes.
    const bool bodyOk = content ? length <= content->size() : source != nullptr;
    if (length < 0 || !bodyOk || !Prepare(request, &t)) {
        response_.clear();
        return false;
    }
    const bool diagnostics = CurrentProgram().traits.httpDiagnostics;
    if (diagnostics)
        qDebug().noquote() << "upload" << QString::fromLatin1(t.url);

    // A fresh handle for the upload; the client keeps none afterwards.
    if (keptHandle_) {
        curl_easy_cleanup(static_cast<CURL*>(keptHandle_));
        keptHandle_ = nullptr;
    }
    CURL* h = curl_easy_init();
    if (!h) {
        qWarning("Failed to init curl ");
        return false;
    }

    HeaderList headers;
    headers.AddLine("Accept: application/json,text/plain,*/*");
    headers.AddLine(kUserAgent);
    headers.Add("Host: ", t.host);
    headers.Add("Content-Length: ", QByteArray::number(length));
    headers.Add("Referer: ", (https_ ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) + t.host + '/');
    headers.AddLine("Connection: Keep-Alive");
    headers.AddLine("Cache-Control: no-cache");
    headers.Add("X-csrftoken: ", token_);
    headers.Add("Cookie: ", cookie_);
    headers.Add("X-Upgrade-Token: ", upgradeToken);
    headers.AddLine("Expect:");

    const Timing& timing = GetTiming();
    const QByteArray bundle = CaBundlePath().toLocal8Bit();
    SetCommonOptions(h, t, bundle);
    SourceReader reader;
    if (content) {
        // The content is not copied: the caller's array is read directly during the transfer.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, content->constData());
    } else {
        // Without CURLOPT_POSTFIELDS libcurl draws the POST body from the read function. The
        // reader is a local object, which is enough because the transfer ends before this method
        // returns.
        reader.source = source;
        reader.remaining = length;
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadFromSource);
        curl_easy_setopt(h, CURLOPT_READDATA, &reader);
        curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, long(kUploadBufferBytes));
    }
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(length));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // A factor of 0 or less sets no speed limit. Otherwise the limit is factor times unit in bytes
    // per second, widened before the multiplication so that large values do not overflow an int.
    if (rateFactor > 0)
        curl_easy_setopt(h, CURLOPT_MAX_SEND_SPEED_LARGE, curl_off_t(rateFactor) * timing.uploadRateUnitBytes);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, long(timing.uploadKeepAliveIdleSec));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, long(timing.uploadKeepAliveIntervalSec));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(timing.uploadConnectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(timing.uploadTransferTimeoutMs));

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t sent = 0;
    curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
    curl_easy_cleanup(h);
    // The last progress report may come before the last bytes have left.
    if (rc == CURLE_OK && sent == length && length > 0)
        OnUploadProgress(double(length), double(length));

    status_ = int(status);
    // The result is set here and not through TakeReply, so a timed-out upload keeps whatever part
    // of the reply arrived instead of the fixed time-out text.
    ending_ = EndingOf(rc);
    const bool overLimit = ending_ == Ending::OverLimit;
    response_ = overLimit ? QByteArray() : receiveBuffer_.bytes;
    receiveBuffer_.Clear();
    if (overLimit)
        return false;
    if (rc != CURLE_OK && diagnostics)
        qDebug().noquote() << QStringLiteral("Curl error:") + QString::number(int(rc));
    // A status of 200 may already have come when the time ran out; an unfinished upload must still
    // not count as done.
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return false;
    if (rc != CURLE_OK && !diagnostics)
        qDebug("Curl error");
    return status == 200;
}
