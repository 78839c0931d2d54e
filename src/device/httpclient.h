#pragma once
// The blocking client of the devices' HTTP interface (JSON bodies under "/API/") and of
// the firmware upload, on libcurl. One client per task run, used by one thread at a time;
// every request runs to completion inside the call. Only the upload's progress leaves the
// calling thread, as events posted to a receiver.
//
// A request is named by one text, the request string: "http://" or "https://", the device
// address (a dotted-quad IPv4 text; anything else sends nothing), optionally ":" and a
// port, the path, and the JSON body glued directly behind the path.
//
// TLS peers are verified against the system's authorities plus the device CA bundle in
// the settings folder (CaBundlePath). Redirects are followed only to the same scheme and
// host. Cookies, tokens, passwords and ciphers never reach the log.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>

class QObject;
struct DeviceHttpTarget;

// The user agent that every request to a device names (also the asynchronous client's).
constexpr char kDeviceUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko";

// The headers of a JSON request to a device, name and value, in the order they go; both
// clients send these. The host goes without its port; the session's token and cookie are
// left out while empty (before a login).
QList<QPair<QByteArray, QByteArray>> DeviceJsonHeaders(const QByteArray& host, qint64 bodyBytes,
                                                      const QByteArray& token, const QByteArray& cookie);

// The most a reply body may hold once decoded (a compressed reply counts inflated). A
// device's replies are small; one that grows past this fails its request instead of
// filling the memory.
constexpr qint64 kMaxDeviceReplyBytes = 4 * 1024 * 1024;
// The most a reply's status and header lines may hold, all together (of every answer a
// request gets: a redirect, a digest challenge). A device's headers are a few hundred
// bytes; lines that go on past this fail the request as a body past its limit does.
constexpr qint64 kMaxDeviceHeaderBytes = 64 * 1024;

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void SetCookie(const QByteArray& cookie) { cookie_ = cookie; }
    void SetCsrfToken(const QByteArray& token) { token_ = token; }
    // Selects the scheme of the transfer address, the default port and TLS.
    void SetHttps(bool https) { https_ = https; }
    // Pins the client to one device: a request string naming another host sends nothing.
    void SetHost(const QString& ip) { pinnedHost_ = ip.toLatin1(); }
    // Cookie, CSRF token, scheme and pinned host of a device's open session.
    void SetTarget(const DeviceHttpTarget& target);
    // Replaces the port of every request string.
    void SetPort(int port)
    {
        portOverride_ = port;
        hasPortOverride_ = true;
    }
    // HTTP digest credentials; used when both are non-empty.
    void SetCredentials(const QByteArray& user, const QByteArray& password)
    {
        digestUser_ = user;
        digestPassword_ = password;
    }
    // Where upload progress events go (not owned; must outlive the upload). Null: none.
    void SetReceiver(QObject* receiver) { receiver_ = receiver; }
    // Upload progress events carry type 1024 (automatic upgrade) instead of 1001.
    void SetAutoUpgrade(bool on) { autoUpgrade_ = on; }
    // A flag that, once set (from any thread), ends a Get in progress (not owned; null: none).
    void SetCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }

    // How the last request ended.
    enum class Ending {
        Answered,  // a whole reply within the limits (any status)
        NoAnswer,  // no connection, or the connection ended before a whole reply
        TimedOut,  // the connect or transfer time-out passed
        OverLimit, // the body or the header lines went past their limit
        Cancelled, // the cancel flag was set
    };
    Ending LastEnding() const { return ending_; }

    // One JSON POST. True exactly when the reply's HTTP status is 200. The reply body (any
    // status) becomes the last response; a time-out leaves "Connection timed out" there. A
    // body longer than kMaxDeviceReplyBytes (decoded) fails the request: false, and the
    // last response is empty; the transfer stops as soon as the body passes the limit.
    bool PostJson(const QByteArray& request);
    // One GET of the request string's path (a body in it is not sent), read as PostJson reads
    // its reply: the same limits, time-outs and last response. Redirects are not followed, and
    // no proxy is used. True exactly when the reply's status is 200.
    bool Get(const QByteArray& request);
    // One binary POST of the first length bytes of content, the rate capped at
    // rateFactor x the rate unit of Timing per second, with progress events (code 394,
    // value = percent, only when the percentage changes). True exactly on status 200; the
    // reply body is limited as that of PostJson.
    bool Upload(const QByteArray& request, const QByteArray& upgradeToken, const QByteArray& content, qint64 length,
                int rateFactor);
    // Supplies an upload's body as the transfer asks for it: writes up to max bytes into
    // buffer and returns how many; 0 when it has nothing more, -1 when it failed.
    using UploadSource = std::function<qint64(char* buffer, qint64 max)>;
    // The same upload with the body read from a source as it goes out. Exactly length
    // bytes are sent: a source that ends early or fails aborts the transfer (false).
    bool Upload(const QByteArray& request, const QByteArray& upgradeToken, const UploadSource& source, qint64 length,
                int rateFactor);

    QByteArray GetResponse() const { return response_; }
    // HTTP status of the last request, 0 when no reply came.
    int GetStatus() const { return status_; }

    // Splits a request string. Returns false (host, port and path empty, body set) when it
    // names neither scheme. Without a port in the text the port is "443" or "80" by the
    // client's HTTPS flag, whatever scheme the text names.
    bool ParseUrl(const QByteArray& request, QByteArray* host, QByteArray* port, QByteArray* path,
                  QByteArray* body) const;

    // The device CA bundle (PEM) trusted besides the system's authorities.
    static QString CaBundlePath();
    // Points the device libraries (TQSDK_CA_FILE) at the same bundle, unless the
    // environment already names one. Start-up, before any library thread runs.
    static void ShareCaBundleWithLibraries();

    // A reply body as it arrives, up to kMaxDeviceReplyBytes, and the size of its header
    // lines, up to kMaxDeviceHeaderBytes.
    struct ReplyBuffer {
        QByteArray bytes;
        qint64 headerBytes = 0;
        bool overLimit = false; // more arrived than a limit; the transfer was stopped
        void Clear()
        {
            bytes.clear();
            headerBytes = 0;
            overLimit = false;
        }
    };
    // libcurl callbacks (plain functions with the library's conventions). OnWrite appends
    // to a ReplyBuffer and stops the transfer (returns 0) once the body would pass the limit;
    // OnHeader counts the header lines into one and stops the transfer past theirs.
    static size_t OnWrite(char* data, size_t size, size_t count, void* buffer);
    static size_t OnHeader(char* data, size_t size, size_t count, void* buffer);
    void OnUploadProgress(double now, double total);

private:
    struct Target;
    bool UploadBody(const QByteArray& request, const QByteArray& upgradeToken, const QByteArray* content,
                    const UploadSource* source, qint64 length, int rateFactor);
    bool Prepare(const QByteArray& request, Target* target);
    // Clears what the last request left and prepares the target; the kept handle with its
    // options reset, or null (nothing sent) when the request string names no device.
    void* BeginRequest(const QByteArray& request, Target* target);
    // Takes the finished transfer's reply as the last response; true exactly on status 200.
    bool TakeReply(int curlCode, long status);
    // The ending of a finished transfer from its result code and the reply buffer.
    Ending EndingOf(int curlCode) const;
    // What every request sets alike: a POST to the target, over HTTP or HTTPS only, checked
    // against the device authorities in `bundle` (which must outlive the transfer); its reply
    // capped and taken into receiveBuffer_ by OnWrite; redirects left to the caller.
    void SetCommonOptions(void* handle, const Target& t, const QByteArray& bundle);

    QByteArray response_;
    QByteArray token_;
    QByteArray cookie_;
    QByteArray digestUser_;
    QByteArray digestPassword_;
    QByteArray pinnedHost_;
    int portOverride_ = 0;
    bool hasPortOverride_ = false;
    bool https_ = false;
    ReplyBuffer receiveBuffer_;
    int status_ = 0;
    void* keptHandle_ = nullptr;
    QObject* receiver_ = nullptr;
    bool autoUpgrade_ = false;
    int lastPercent_ = -1;
    const std::atomic<bool>* cancel_ = nullptr;
    Ending ending_ = Ending::NoAnswer;
};
