#pragma once
// An XAddr put in front of a simulated device's plain device service, for what the simulator
// does not do itself: TLS whose handshake is answered late and whose answers come later still
// or trickle in, a refusal in another wording in place of the device's answer, a digest nonce
// let go without calling it stale, a fault in any of the forms devices write (faultforms.h) at
// any status in place of the device's answer to a request without credentials or of its own
// refusal. Each request the relay takes is sent on to the device (one
// connection each, marked with kRelayedHeader, so that the device's log tells what came through
// the relay from what a client sent it in clear) and the device's answer goes back as the plan
// says, on a connection the client may keep for its next requests.
//
//   hostile::RelayPlan plan;
//   plan.certPem = pki.serverCertPem.toStdString();    // TLS; empty: plain HTTP
//   plan.keyPem = pki.serverKeyPem.toStdString();
//   plan.handshakeAfterMs = 1200;                       // the handshake answered late
//   plan.firstAnswerAtMs = 4500;                        // the first answer later still
//   hostile::SoapRelay relay(ip, 8441, ip, 8000, plan);
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/time.h>

#include <QFile>
#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <utility>

#include "devsim.h"
#include "faultforms.h"
#include "hostilepeers.h"
#include "httpdigest.h"
#include "testpki.h"

namespace hostile {

// The header the relay adds to every request it sends on (its name as the device logs it).
constexpr const char* kRelayedHeader = "x-test-relay";

// One HTTP request or answer: its first line, its header lines and its body.
struct HttpMessage {
    std::string start;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string Header(const std::string& name) const
    {
        for (const auto& h : headers)
            if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
                return h.second;
        return {};
    }
    void Remove(const std::string& name)
    {
        for (auto it = headers.begin(); it != headers.end();)
            it = strcasecmp(it->first.c_str(), name.c_str()) == 0 ? headers.erase(it) : it + 1;
    }
    void Set(const std::string& name, const std::string& value)
    {
        Remove(name);
        headers.emplace_back(name, value);
    }
    // The message as it goes on the wire, its length counted.
    std::string Text() const
    {
        std::string out = start + "\r\n";
        for (const auto& h : headers)
            if (strcasecmp(h.first.c_str(), "content-length") != 0 && strcasecmp(h.first.c_str(), "transfer-encoding") != 0)
                out += h.first + ": " + h.second + "\r\n";
        return out + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // An answer of this status and SOAP body.
    static HttpMessage Answer(int status, const std::string& body)
    {
        HttpMessage m;
        m.start = "HTTP/1.1 " + std::to_string(status) + " X";
        m.headers.emplace_back("Content-Type", "application/soap+xml; charset=utf-8");
        m.body = body;
        return m;
    }
};

struct RelayPlan {
    std::string certPem, keyPem;   // TLS with this certificate and key; empty: plain HTTP
    int handshakeAfterMs = 0;      // the TLS handshake is answered only this long after the connection came
    int firstAnswerAtMs = 0;       // the connection's first answer goes no sooner than this long after it came
    int answerAfterMs = 0;         // and every answer no sooner than this long after its request
    bool trickle = false;          // an answer that waits goes out bit by bit over its wait, the last at its end
    bool closeUnanswered = false;  // a request is taken and the connection closed without an answer
    // Sees each request before it goes on; an answer it returns goes back in its place.
    std::function<std::optional<HttpMessage>(const HttpMessage& request)> take;
    // Changes the device's answer before it goes back.
    std::function<void(HttpMessage& answer)> rewrite;
};

class SoapRelay {
public:
    SoapRelay(const std::string& ip, uint16_t port, std::string deviceIp, uint16_t devicePort, RelayPlan plan)
        : plan_(std::move(plan)), deviceIp_(std::move(deviceIp)), devicePort_(devicePort)
    {
        if (!plan_.certPem.empty()) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            BIO* cert = BIO_new_mem_buf(plan_.certPem.data(), int(plan_.certPem.size()));
            BIO* key = BIO_new_mem_buf(plan_.keyPem.data(), int(plan_.keyPem.size()));
            X509* x = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
            EVP_PKEY* k = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
            tlsReady_ = ctx_ && x && k && SSL_CTX_use_certificate(ctx_, x) == 1 && SSL_CTX_use_PrivateKey(ctx_, k) == 1;
            X509_free(x);
            EVP_PKEY_free(k);
            BIO_free(cert);
            BIO_free(key);
        }
        peer_ = std::make_unique<TcpPeer>(ip, port, [this](int fd, const std::atomic<bool>& stop) { Serve(fd, stop); });
    }
    ~SoapRelay()
    {
        peer_.reset(); // every connection has ended
        SSL_CTX_free(ctx_);
    }
    bool Bound() const { return peer_->Bound() && (plan_.certPem.empty() || tlsReady_); }
    int Connections() const { return peer_->Connections(); }
    int Handshakes() const { return handshakes_; }
    // The requests the relay took, in order of arrival.
    std::vector<HttpMessage> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return requests_;
    }
    // How many of them carried this text in their body.
    int Took(const std::string& text) const
    {
        int n = 0;
        for (const HttpMessage& r : Requests())
            n += r.body.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    using Clock = std::chrono::steady_clock;

    // One client connection, plain or TLS, read with an eye on the relay's stop.
    class Stream {
    public:
        Stream(int fd, SSL* ssl, const std::atomic<bool>& stop) : fd_(fd), ssl_(ssl), stop_(stop) {}
        // Appends what comes next; false when the connection ended or the relay stops.
        bool Read(std::string* into)
        {
            char buf[4096];
            for (;;) {
                if (stop_)
                    return false;
                if (!ssl_ || SSL_pending(ssl_) == 0) {
                    pollfd p{fd_, POLLIN, 0};
                    if (::poll(&p, 1, 50) <= 0)
                        continue;
                }
                if (!ssl_) {
                    const ssize_t k = ::recv(fd_, buf, sizeof buf, 0);
                    if (k <= 0)
                        return false;
                    into->append(buf, size_t(k));
                    return true;
                }
                const int k = SSL_read(ssl_, buf, sizeof buf);
                if (k > 0) {
                    into->append(buf, size_t(k));
                    return true;
                }
                if (SSL_get_error(ssl_, k) != SSL_ERROR_WANT_READ)
                    return false;
            }
        }
        bool Write(const std::string& data)
        {
            if (!ssl_) {
                WriteAll(fd_, data);
                return true;
            }
            return data.empty() || SSL_write(ssl_, data.data(), int(data.size())) == int(data.size());
        }

    private:
        int fd_;
        SSL* ssl_;
        const std::atomic<bool>& stop_;
    };

    // Reads one message (its head, then the body its length names); false when none came whole.
    // A client that waits to be asked for its body (Expect: 100-continue) is asked.
    template <typename ReadMore>
    static bool ReadMessage(std::string* in, HttpMessage* out, ReadMore more,
                            const std::function<void()>& askForBody = nullptr)
    {
        constexpr size_t kMaxMessage = 1 << 20;
        size_t headEnd;
        while ((headEnd = in->find("\r\n\r\n")) == std::string::npos)
            if (in->size() > kMaxMessage || !more(in))
                return false;
        *out = HttpMessage();
        const std::string head = in->substr(0, headEnd);
        size_t at = head.find("\r\n");
        out->start = head.substr(0, at);
        while (at != std::string::npos && at < head.size()) {
            const size_t next = std::min(head.find("\r\n", at + 2), head.size());
            const std::string line = head.substr(at + 2, next - at - 2);
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                const size_t value = line.find_first_not_of(' ', colon + 1);
                out->headers.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
            }
            at = next;
        }
        const size_t length = std::strtoul(out->Header("Content-Length").c_str(), nullptr, 10);
        if (length > kMaxMessage)
            return false;
        if (askForBody && in->size() < headEnd + 4 + length && strcasecmp(out->Header("Expect").c_str(), "100-continue") == 0)
            askForBody();
        out->Remove("Expect");
        while (in->size() < headEnd + 4 + length)
            if (!more(in))
                return false;
        out->body = in->substr(headEnd + 4, length);
        in->erase(0, headEnd + 4 + length);
        return true;
    }

    // Waits until `when` (or the relay stops); false when it stopped.
    static bool WaitUntil(Clock::time_point when, const std::atomic<bool>& stop)
    {
        while (!stop && Clock::now() < when)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !stop;
    }

    // The device's answer to a request; nothing when the device could not be reached.
    std::optional<HttpMessage> Forward(HttpMessage request, const std::atomic<bool>& stop) const
    {
        request.Set("Connection", "close");
        request.Set(kRelayedHeader, "1");
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = Address(deviceIp_, devicePort_);
        std::optional<HttpMessage> answer;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            WriteAll(fd, request.Text());
            std::string in;
            HttpMessage m;
            const auto more = [&](std::string* into) {
                char buf[4096];
                if (!WaitReadable(fd, 30000, stop))
                    return false;
                const ssize_t k = ::recv(fd, buf, sizeof buf, 0);
                if (k <= 0)
                    return false;
                into->append(buf, size_t(k));
                return true;
            };
            if (ReadMessage(&in, &m, more))
                answer = std::move(m);
        }
        ::close(fd);
        return answer;
    }

    void Serve(int fd, const std::atomic<bool>& stop)
    {
        // A client that has gone makes a write fail, not the process end.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const auto came = Clock::now();
        SSL* ssl = nullptr;
        if (ctx_) {
            // The handshake is read only this late; the client's hello waits in the socket.
            if (!WaitUntil(came + std::chrono::milliseconds(plan_.handshakeAfterMs), stop))
                return;
            timeval tick{0, 100000}; // a blocked TLS read comes back to look at the stop
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
            ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            int rc;
            while ((rc = SSL_accept(ssl)) != 1 && !stop && Clock::now() < came + std::chrono::seconds(60)) {
                const int e = SSL_get_error(ssl, rc);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                    break;
            }
            if (rc != 1) {
                SSL_free(ssl);
                return;
            }
            ++handshakes_;
        }
        Stream stream(fd, ssl, stop);
        std::string in;
        bool first = true;
        HttpMessage request;
        const auto more = [&](std::string* into) { return stream.Read(into); };
        const auto askForBody = [&] { stream.Write("HTTP/1.1 100 Continue\r\n\r\n"); };
        while (ReadMessage(&in, &request, more, askForBody)) {
            const auto asked = Clock::now();
            {
                std::lock_guard<std::mutex> lock(m_);
                requests_.push_back(request);
            }
            if (plan_.closeUnanswered)
                break;
            std::optional<HttpMessage> answer = plan_.take ? plan_.take(request) : std::nullopt;
            if (!answer)
                answer = Forward(request, stop);
            if (!answer)
                break; // the device is away: the client hears nothing
            if (plan_.rewrite)
                plan_.rewrite(*answer);
            answer->Remove("Connection");
            answer->Remove("Keep-Alive");
            auto due = asked + std::chrono::milliseconds(plan_.answerAfterMs);
            if (first)
                due = std::max(due, came + std::chrono::milliseconds(plan_.firstAnswerAtMs));
            first = false;
            const std::string text = answer->Text();
            // Trickling: a chunk every 100 ms until the wait is over, then the rest.
            size_t sent = 0;
            if (plan_.trickle) {
                const auto steps = std::max<int64_t>(
                    1, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count() / 100);
                const size_t chunk = std::max<size_t>(1, text.size() / size_t(steps + 1));
                for (auto at = Clock::now(); at < due && sent + chunk < text.size(); at += std::chrono::milliseconds(100)) {
                    if (!WaitUntil(at, stop) || !stream.Write(text.substr(sent, chunk)))
                        break;
                    sent += chunk;
                }
            }
            if (!WaitUntil(due, stop) || !stream.Write(text.substr(sent)))
                break;
        }
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
    }

    RelayPlan plan_;
    std::string deviceIp_;
    uint16_t devicePort_;
    SSL_CTX* ctx_ = nullptr;
    bool tlsReady_ = false;
    std::atomic<int> handshakes_{0};
    mutable std::mutex m_;
    std::vector<HttpMessage> requests_;
    std::unique_ptr<TcpPeer> peer_; // last: its threads use what is above
};

// Where the suites put a relay: at the device's address, on this port, at the device service's
// usual path; its XAddr is named before the device's own.
constexpr uint16_t kRelayPort = 8441;
inline std::string RelayXaddr(const std::string& ip, bool https)
{
    return std::string(https ? "https://" : "http://") + ip + ":" + std::to_string(kRelayPort) + "/onvif/device_service";
}

// A TLS relay's plan with the server certificate of `pki`.
inline RelayPlan TlsPlan(const TestPki& pki)
{
    RelayPlan plan;
    plan.certPem = pki.serverCertPem.toStdString();
    plan.keyPem = pki.serverKeyPem.toStdString();
    return plan;
}

// A plain relay's plan that makes the device behind it (one that takes HTTP digest) let the
// nonce of a request go with a plain 401 and a fresh nonce, no stale flag: a nonce used before
// (a nonce good for one request), or with `everyAfterFirst` every nonce once the device has
// taken one (the fresh one of a retry too).
inline RelayPlan NonceLetGoPlan(devsim::Simulator* sim, const std::string& ip, bool everyAfterFirst)
{
    struct Nonces {
        std::mutex m;
        std::map<std::string, int> uses;
    };
    auto nonces = std::make_shared<Nonces>();
    RelayPlan plan;
    plan.take = [=](const HttpMessage& request) -> std::optional<HttpMessage> {
        const auto items = tqsdk::digest::ParseAuthHeader(request.Header("Authorization"));
        if (items.size() != 1 || !items.front().params.count("nonce"))
            return std::nullopt;
        std::lock_guard<std::mutex> lock(nonces->m);
        const bool used = nonces->uses[items.front().params.at("nonce")]++ > 0;
        if (used || (everyAfterFirst && nonces->uses.size() > 1))
            sim->addFault(ip, {devsim::Fault::DigestStale, "/onvif/", 1}); // the device lets it go now
        return std::nullopt;
    };
    plan.rewrite = [](HttpMessage& answer) {
        for (auto& h : answer.headers)
            if (strcasecmp(h.first.c_str(), "WWW-Authenticate") == 0)
                for (size_t at; (at = h.second.find(", stale=true")) != std::string::npos;)
                    h.second.erase(at, 12);
    };
    return plan;
}

// Which of the device's answers a relay answers a fault form in place of.
enum class FaultFor {
    Unauthenticated, // the answer to each request without credentials (no UsernameToken, no digest)
    Refusals,        // each refusal of the device's own (its ter:NotAuthorized): a wrong password
                     // refused in that form
};

// `plan` with the relay answering `form` at `status` in place of the device's answers `which`
// names; the requests with credentials go on to the device as they came.
inline RelayPlan FaultPlan(RelayPlan plan, const faultforms::FaultForm& form, int status, FaultFor which)
{
    const HttpMessage fault = HttpMessage::Answer(status, form.text);
    if (which == FaultFor::Unauthenticated) {
        plan.take = [fault](const HttpMessage& request) -> std::optional<HttpMessage> {
            if (request.body.find("UsernameToken") != std::string::npos || !request.Header("Authorization").empty())
                return std::nullopt;
            return fault;
        };
    } else {
        plan.rewrite = [fault](HttpMessage& answer) {
            if (answer.body.find("ter:NotAuthorized") != std::string::npos)
                answer = fault;
        };
    }
    return plan;
}

// One relay of a table of fault forms x statuses, in front of its own device.
struct FaultCase {
    const faultforms::FaultForm* form = nullptr;
    int status = 0;
    std::string ip;
    std::unique_ptr<SoapRelay> relay;
    std::string Name() const { return std::string(form->name) + ", HTTP " + std::to_string(status); }
};

// The libraries trust the CA of `pki` (and no other) from now on: it is written to `path`.
inline bool TrustRelayCa(const TestPki& pki, const QString& path)
{
    QFile f(path);
    if (!pki.ok || !f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(pki.caPem) != pki.caPem.size())
        return false;
    f.close();
    return qputenv("TQSDK_CA_FILE", QFile::encodeName(path));
}

} // namespace hostile
