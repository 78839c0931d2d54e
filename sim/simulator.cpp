// The simulator's event loop: listeners, HTTP(S) connections, discovery, reboots, the log.
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <random>
#include <sys/resource.h>
#include <thread>

#include "cryptoutil.h"
#include "discovery.h"
#include "internal.h"
#include "nativeproto.h"
#include "netpolicy.h"
#include "udpcommand.h"
#include "wsdiscovery.h"

namespace devsim {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using udp = net::ip::udp;

namespace {

constexpr size_t kLogLimit = 200000;
constexpr auto kIdle = std::chrono::seconds(120);
const char* kUploadPath = "/API/Maintenance/SystemUpgrade/Upgrade";

class ConnBase {
public:
    virtual ~ConnBase() = default;
    virtual void Close() = 0;
};

} // namespace

struct Device;

struct Simulator::Impl {
    Options options;
    net::io_context io;
    net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
    std::shared_ptr<TestCa> ca;
    std::string caPem;
    std::map<std::string, std::shared_ptr<Device>> devices;
    std::unique_ptr<udp::socket> hub, wsHub;
    char hubBuf[65536], wsHubBuf[65536];
    udp::endpoint hubFrom, wsHubFrom;
    mutable std::mutex logMutex;
    std::deque<LogEntry> log;
    std::mt19937 random{std::random_device{}()};

    template <class F>
    auto Invoke(F&& f) const -> decltype(f())
    {
        using R = decltype(f());
        std::packaged_task<R()> task(std::forward<F>(f));
        auto future = task.get_future();
        net::post(const_cast<net::io_context&>(io), [&task] { task(); });
        return future.get();
    }

    void Log(LogEntry entry)
    {
        std::lock_guard<std::mutex> lock(logMutex);
        log.push_back(std::move(entry));
        if (log.size() > kLogLimit)
            log.pop_front();
    }

    void StartHub();
    void ReadHub();
    void ReadWsHub();
    bool MoveDevice(std::shared_ptr<Device> device, const std::string& newIp);
};

// ---- one device -----------------------------------------------------------------------------

struct Device : std::enable_shared_from_this<Device> {
    Simulator::Impl& sim;
    DeviceState state;
    std::unique_ptr<ssl::context> tls;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::unique_ptr<udp::socket> disc, ws;
    char discBuf[65536], wsBuf[65536];
    udp::endpoint discFrom, wsFrom;
    std::map<ConnBase*, std::weak_ptr<ConnBase>> conns;
    std::vector<std::shared_ptr<ConnBase>> held; // requests taken and never answered
    bool port80 = false;
    uint64_t generation = 0;
    net::steady_timer rebootTimer;
    bool removed = false;
    std::deque<std::string> answered; // recent probe ids: a repeated probe is answered once

    // True the first time this probe id is seen.
    bool FirstTime(const std::string& id)
    {
        if (std::find(answered.begin(), answered.end(), id) != answered.end())
            return false;
        answered.push_back(id);
        if (answered.size() > 32)
            answered.pop_front();
        return true;
    }

    Device(Simulator::Impl& s, DeviceSetup setup) : sim(s), rebootTimer(s.io)
    {
        state.setup = std::move(setup);
    }

    const std::string& ip() const { return state.setup.ip; }

    bool Open(std::string* why);
    void OpenUdp();
    void CloseUdp();
    // Binds an acceptor on the device's address; null (and why) when the port is taken.
    tcp::acceptor* Listen(int port, std::string* why);
    void OpenListener(int port, bool https, bool probeOnly, std::string* why);
    void OpenNative(std::string* why);
    void AcceptNative(tcp::acceptor* acceptor);
    // Applies a network change after the reply that announced it has gone out.
    void ApplyNetwork(const Effects& fx);
    void OnCommand(const tqsdk::SealedCommand& command, const udp::endpoint& from);
    void Accept(tcp::acceptor* acceptor, bool https, bool probeOnly, int port);
    void CloseAll();
    void GoDown(int ms, const std::string& newVersion, bool comeBack);
    void ReadDiscovery();
    void ReadWs();
    void OnProbe(const tqsdk::Probe& probe, const udp::endpoint& from);
    void OnWsProbe(const std::string& messageId, const udp::endpoint& from);
    tqsdk::DeviceAnnouncement Announcement() const;
};

namespace {

std::string Lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One HTTP connection of a device, plain or TLS.
template <class Stream>
class Conn : public ConnBase, public std::enable_shared_from_this<Conn<Stream>> {
public:
    Conn(std::shared_ptr<Device> device, Stream stream, bool https, int port, bool probeOnly)
        : device_(std::move(device)), stream_(std::move(stream)), https_(https), port_(port), probeOnly_(probeOnly),
          delay_(device_->sim.io)
    {
    }

    void Start()
    {
        device_->conns[this] = this->shared_from_this();
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
            stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec)
                    return self->Close();
                self->ReadHeader();
            });
        } else {
            ReadHeader();
        }
    }

    void Close() override
    {
        if (closed_)
            return;
        closed_ = true;
        delay_.cancel();
        beast::error_code ec;
        beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(stream_).close();
        device_->conns.erase(this);
    }

private:
    void ReadHeader()
    {
        if (closed_)
            return;
        header_.emplace();
        header_->header_limit(64 * 1024);
        // The body's limit is set once the path is known (uploads have none); the header
        // parser must not refuse a large announced length before that.
        header_->body_limit(std::uint64_t(1) << 40);
        beast::get_lowest_layer(stream_).expires_after(kIdle);
        http::async_read_header(stream_, buffer_, *header_,
                                [self = this->shared_from_this()](beast::error_code ec, size_t) {
                                    if (ec)
                                        return self->Close();
                                    self->OnHeader();
                                });
    }

    void OnHeader()
    {
        const auto& h = header_->get();
        request_ = HttpRequest();
        request_.method = std::string(h.method_string());
        request_.target = std::string(h.target());
        request_.path = request_.target.substr(0, request_.target.find('?'));
        request_.https = https_;
        request_.port = port_;
        for (const auto& field : h)
            request_.headers[Lower(std::string(field.name_string()))] = std::string(field.value());
        keepAlive_ = h.keep_alive();
        entry_ = LogEntry();
        entry_.device = device_->ip();
        entry_.scheme = https_ ? "https" : "http";
        entry_.port = port_;
        entry_.method = request_.method;
        entry_.path = request_.path;
        for (const auto& kv : request_.headers)
            entry_.headers[kv.first] = MaskHeader(kv.first, kv.second);
        entry_.cookieSent = request_.headers.count("cookie") && request_.headers["cookie"].find("session=") != std::string::npos;
        entry_.tokenSent = request_.headers.count("x-csrftoken") && !request_.headers["x-csrftoken"].empty();

        DeviceState& s = device_->state;
        if (probeOnly_ && request_.path != "/new-cgi-bin/mediaport.cgi") {
            HttpResponse r = Simple(404, "{\"result\":\"not_found\"}");
            r.keepAlive = false;
            return Respond(r);
        }
        if (s.setup.https && !https_ && request_.path.compare(0, 5, "/API/") == 0) {
            HttpResponse r = Simple(308, "{\"result\":\"https_required\"}");
            r.headers.push_back({"Location", "https://" + device_->ip() + ":" + std::to_string(s.setup.httpsPort) + request_.target});
            r.keepAlive = false;
            return Respond(r);
        }
        if (auto fault = TakeFault(s, request_.path, {Fault::Timeout, Fault::Close})) {
            HttpResponse r;
            r.action = fault->kind == Fault::Close ? HttpResponse::Action::Close : HttpResponse::Action::Hold;
            return Finish(std::move(r));
        }
        if (request_.method == "POST" && request_.path == kUploadPath)
            return StartUpload();
        if (Lower(request_.headers["expect"]) == "100-continue")
            return SendContinue([self = this->shared_from_this()] { self->ReadBody(); });
        ReadBody();
    }

    // Clients that wait for a go-ahead before a large body get it at once.
    template <class Next>
    void SendContinue(Next next)
    {
        auto res = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
        http::async_write(stream_, *res, [self = this->shared_from_this(), res, next](beast::error_code ec, size_t) {
            if (ec)
                return self->Close();
            next();
        });
    }

    void ReadBody()
    {
        body_.emplace(std::move(*header_));
        body_->body_limit(8 * 1024 * 1024);
        http::async_read(stream_, buffer_, *body_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
            if (ec)
                return self->Close();
            self->OnBody();
        });
    }

    void OnBody()
    {
        request_.body = body_->get().body();
        entry_.body = MaskJson(request_.body);
        entry_.bodyBytes = int64_t(request_.body.size());
        DeviceState& s = device_->state;
        entry_.sessionValid = SessionValid();
        Effects fx;
        HttpResponse r = HandleRequest(s, request_, &fx);
        if (fx.reboot) {
            r.after = RebootAfter(fx.newVersion);
        } else if (!fx.moveTo.empty() || fx.reopen) {
            std::weak_ptr<Device> weak = device_;
            r.after = [weak, fx] {
                if (auto d = weak.lock())
                    d->ApplyNetwork(fx);
            };
        }
        Respond(std::move(r));
    }

    void StartUpload()
    {
        DeviceState& s = device_->state;
        entry_.sessionValid = SessionValid();
        if (auto refusal = BeginUpload(s, request_, &upgrade_)) {
            refusal->keepAlive = false;
            // A client that waits for the go-ahead sends no body: refuse at once. Any other
            // client is already sending; closing on unread data would reset the connection
            // and lose the answer, so the body is read and dropped first.
            if (Lower(request_.headers["expect"]) == "100-continue")
                return Respond(std::move(*refusal));
            refused_ = std::move(*refusal);
        }
        cut_ = -1;
        if (auto fault = refused_ ? std::nullopt : TakeFault(s, request_.path, {Fault::CloseMidUpload}))
            cut_ = fault->value;
        upload_.emplace(std::move(*header_));
        upload_->body_limit(boost::none);
        if (Lower(request_.headers["expect"]) == "100-continue")
            return SendContinue([self = this->shared_from_this()] { self->ReadChunk(); });
        ReadChunk();
    }

    void ReadChunk()
    {
        upload_->get().body().data = chunk_;
        upload_->get().body().size = sizeof chunk_;
        beast::get_lowest_layer(stream_).expires_after(kIdle);
        http::async_read_some(stream_, buffer_, *upload_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
            if (ec && ec != http::error::need_buffer)
                return self->Close();
            const int64_t got = int64_t(sizeof self->chunk_ - self->upload_->get().body().size);
            self->received_ += got;
            self->entry_.bodyBytes = self->received_;
            if (self->refused_) {
                if (self->upload_->is_done())
                    return self->Respond(std::move(*self->refused_));
                return self->ReadChunk();
            }
            self->device_->state.uploaded += got;
            if (self->cut_ >= 0 && self->received_ >= self->cut_) {
                self->device_->sim.Log(self->entry_);
                return self->Close();
            }
            if (self->upload_->is_done()) {
                Effects fx;
                HttpResponse r = FinishUpload(self->device_->state, self->upgrade_, self->received_, &fx);
                if (fx.reboot) {
                    const bool old = TakeFault(self->device_->state, kUploadPath, {Fault::ComeBackOldVersion}).has_value();
                    r.after = self->RebootAfter(old ? std::string() : fx.newVersion);
                }
                return self->Respond(std::move(r));
            }
            self->ReadChunk();
        });
    }

    bool SessionValid()
    {
        // Re-derives what HandleRequest checks, for the log only.
        const auto& s = device_->state;
        auto c = request_.headers.find("cookie");
        auto t = request_.headers.find("x-csrftoken");
        if (c == request_.headers.end() || t == request_.headers.end())
            return false;
        for (const auto& kv : s.sessions)
            if (c->second.find("session=" + kv.first) != std::string::npos && kv.second.token == t->second)
                return true;
        return false;
    }

    std::function<void()> RebootAfter(const std::string& version)
    {
        std::weak_ptr<Device> weak = device_;
        return [weak, version] {
            if (auto d = weak.lock()) {
                const bool never = TakeFault(d->state, "", {Fault::NeverComeBack}).has_value();
                d->GoDown(d->state.setup.rebootMs, version, !never);
            }
        };
    }

    static HttpResponse Simple(int status, std::string body)
    {
        HttpResponse r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }

    // Applies the reply faults, then writes.
    void Respond(HttpResponse r)
    {
        DeviceState& s = device_->state;
        if (auto fault = TakeFault(s, request_.path, {Fault::MalformedJson, Fault::Http500, Fault::WrongContentType, Fault::Slow})) {
            switch (fault->kind) {
            case Fault::MalformedJson:
                r.status = 200;
                r.contentType = "application/json";
                r.body = r.body.substr(0, r.body.size() / 2);
                if (r.body.empty())
                    r.body = "{\"result\":";
                break;
            case Fault::Http500:
                r.status = 500;
                r.contentType = "application/json";
                r.body = "{\"result\":\"internal_error\"}";
                break;
            case Fault::WrongContentType:
                r.status = 200;
                r.contentType = "text/html";
                r.body = "<html><body>Service unavailable</body></html>";
                break;
            default:
                r.delayMs = fault->value;
                break;
            }
        }
        Finish(std::move(r));
    }

    void Finish(HttpResponse r)
    {
        if (r.action == HttpResponse::Action::Close) {
            device_->sim.Log(entry_);
            return Close();
        }
        if (r.action == HttpResponse::Action::Hold) {
            device_->sim.Log(entry_);
            device_->held.push_back(this->shared_from_this());
            return;
        }
        entry_.status = r.status;
        entry_.reply = MaskJson(r.body);
        if (r.delayMs > 0) {
            delay_.expires_after(std::chrono::milliseconds(r.delayMs));
            delay_.async_wait([self = this->shared_from_this(), r = std::move(r)](beast::error_code ec) mutable {
                if (!ec)
                    self->Write(std::move(r));
            });
            return;
        }
        Write(std::move(r));
    }

    void Write(HttpResponse r)
    {
        if (closed_)
            return;
        device_->sim.Log(entry_);
        auto res = std::make_shared<http::response<http::string_body>>(http::status(r.status), 11);
        res->set(http::field::server, "TQ-Device");
        res->set(http::field::content_type, r.contentType);
        for (const auto& h : r.headers)
            res->insert(h.first, h.second);
        res->keep_alive(keepAlive_ && r.keepAlive && !r.after);
        res->body() = std::move(r.body);
        res->prepare_payload();
        auto after = std::move(r.after);
        http::async_write(stream_, *res, [self = this->shared_from_this(), res, after](beast::error_code ec, size_t) {
            const bool again = !ec && res->keep_alive();
            if (after)
                after();
            if (again)
                self->ReadHeader();
            else
                self->Close();
        });
    }

    std::shared_ptr<Device> device_;
    Stream stream_;
    bool https_;
    int port_;
    bool probeOnly_;
    bool closed_ = false;
    bool keepAlive_ = true;
    net::steady_timer delay_;
    beast::flat_buffer buffer_;
    boost::optional<http::request_parser<http::empty_body>> header_;
    boost::optional<http::request_parser<http::string_body>> body_;
    boost::optional<http::request_parser<http::buffer_body>> upload_;
    boost::optional<HttpResponse> refused_; // an upload refused before its body was read
    HttpRequest request_;
    LogEntry entry_;
    PendingUpgrade upgrade_;
    int64_t received_ = 0;
    int64_t cut_ = -1;
    char chunk_[64 * 1024];
};

// One native-protocol connection of a device.
class NativeSession : public ConnBase, public std::enable_shared_from_this<NativeSession> {
public:
    NativeSession(std::shared_ptr<Device> device, tcp::socket socket)
        : device_(std::move(device)), socket_(std::move(socket)), delay_(device_->sim.io)
    {
    }

    void Start()
    {
        device_->conns[this] = shared_from_this();
        if (TakeFault(device_->state, "native/connect", {Fault::RefuseStart})) {
            LogLine("connect", "", -1);
            beast::error_code ec;
            socket_.set_option(net::socket_base::linger(true, 0), ec); // a reset, as a refused connection
            return Close();
        }
        key_ = tqsdk::X25519Generate();
        conn_.nonce = tqsdk::RandomBytes(16);
        tqsdk::native::Message hello;
        hello.type = tqsdk::native::Type::Hello;
        hello.head["nonce"] = tqsdk::Base64Encode(conn_.nonce);
        hello.head["key"] = tqsdk::Base64Encode(key_.publicKey);
        hello.head["kind"] = device_->state.setup.searchKind;
        Send(channel_.Encode(hello));
        ReadHeader();
    }

    void Close() override
    {
        if (closed_)
            return;
        closed_ = true;
        delay_.cancel();
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        if (conn_.loggedIn)
            device_->state.nativeSessions.erase(conn_.token);
        device_->conns.erase(this);
    }

private:
    void ReadHeader()
    {
        if (closed_)
            return;
        net::async_read(socket_, net::buffer(header_), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec || self->closed_)
                return self->Close();
            auto len = tqsdk::native::Channel::BodyLength(self->header_);
            if (!len)
                return self->Close();
            self->body_.assign(*len, '\0');
            net::async_read(self->socket_, net::buffer(&self->body_[0], self->body_.size()),
                            [self](beast::error_code ec2, size_t) {
                                if (ec2 || self->closed_)
                                    return self->Close();
                                self->OnFrame();
                            });
        });
    }

    void OnFrame()
    {
        auto m = channel_.Decode(header_, body_);
        if (!m)
            return Close();
        using tqsdk::native::Type;
        if (m->type == Type::Start && !started_) {
            started_ = true;
            if (m->head["encrypt"].isBool() && m->head["encrypt"].asBool()) {
                bool ok = false;
                const std::string peer = tqsdk::Base64Decode(m->head["key"].asString(), &ok);
                const std::string shared = ok ? tqsdk::X25519Shared(key_.privateKey, peer) : std::string();
                if (shared.empty())
                    return Close();
                const auto keys = tqsdk::native::DeriveKeys(shared, conn_.nonce);
                channel_.SetKeys(keys.deviceToClient, keys.clientToDevice);
            }
            return ReadHeader();
        }
        if (!started_)
            return Close();
        if (m->type == Type::Data && upgrading_)
            return OnData(m->tail);
        if (m->type != Type::Request || upgrading_)
            return Close();
        DeviceState& s = device_->state;
        if (!s.up)
            return Close();
        Effects fx;
        NativeOutcome out = HandleNative(s, conn_, m->head, m->tail, &fx);
        const std::string op = m->head["op"].isString() ? m->head["op"].asString() : std::string();
        LogLine(op, MaskJson(tqsdk::native::WriteJson(m->head)), out.action == NativeOutcome::Action::Reply
                                                                     ? out.head["result"].asInt() : 0,
                int64_t(m->tail.size()));
        if (out.action == NativeOutcome::Action::Close)
            return Close();
        if (out.action == NativeOutcome::Action::Hold)
            return ReadHeader(); // taken, never answered
        if (out.startUpgrade) {
            upgrading_ = true;
            size_ = out.upgradeSize;
            if (auto f = TakeFault(s, "native/upgrade", {Fault::CloseMidUpload}))
                cut_ = f->value;
            // A slow link: every chunk of the pack is taken `value` ms late.
            if (auto f = TakeFault(s, "native/upgrade-data", {Fault::Slow}))
                chunkDelayMs_ = f->value;
        }
        tqsdk::native::Message reply;
        reply.type = Type::Reply;
        reply.seq = m->seq;
        reply.head = out.head;
        reply.tail = std::move(out.tail);
        std::string frame = channel_.Encode(reply);
        auto after = [self = shared_from_this(), fx] {
            if (fx.reboot) {
                const bool never = TakeFault(self->device_->state, "", {Fault::NeverComeBack}).has_value();
                self->device_->GoDown(self->device_->state.setup.rebootMs, std::string(), !never);
            }
        };
        if (out.delayMs > 0) {
            delay_.expires_after(std::chrono::milliseconds(out.delayMs));
            delay_.async_wait([self = shared_from_this(), frame = std::move(frame), after](beast::error_code ec) {
                if (ec || self->closed_)
                    return;
                self->Send(frame, after);
                self->ReadHeader();
            });
            return;
        }
        Send(std::move(frame), after);
        ReadHeader();
    }

    void OnData(const std::string& chunk)
    {
        DeviceState& s = device_->state;
        if (packHead_.size() < 1024)
            packHead_ += chunk.substr(0, 1024 - packHead_.size());
        received_ += int64_t(chunk.size());
        s.uploaded += int64_t(chunk.size());
        if (cut_ >= 0 && received_ >= cut_) {
            LogLine("upgrade-data", "", 0, received_);
            return Close();
        }
        if (received_ > size_)
            return Close();
        const int percent = int(received_ * 100 / size_);
        if (percent != lastPercent_ && received_ < size_) {
            lastPercent_ = percent;
            Notify(394, percent);
        }
        if (received_ < size_) {
            if (chunkDelayMs_ <= 0)
                return ReadHeader();
            delay_.expires_after(std::chrono::milliseconds(chunkDelayMs_));
            return delay_.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (!ec && !self->closed_)
                    self->ReadHeader();
            });
        }
        UpgradeEnd end = FinishNativeUpgrade(s, packHead_, size_);
        LogLine("upgrade-data", "", end.notices.empty() ? 0 : end.notices.back()["code"].asInt(), received_);
        for (size_t i = 0; i < end.notices.size(); ++i) {
            tqsdk::native::Message n;
            n.type = tqsdk::native::Type::Notify;
            n.head = end.notices[i];
            std::function<void()> after;
            if (i + 1 == end.notices.size() && end.reboot) {
                after = [self = shared_from_this(), version = end.newVersion] {
                    const bool never = TakeFault(self->device_->state, "", {Fault::NeverComeBack}).has_value();
                    self->device_->GoDown(self->device_->state.setup.rebootMs, version, !never);
                };
            }
            Send(channel_.Encode(n), after);
        }
        ReadHeader();
    }

    void Notify(int code, int value)
    {
        tqsdk::native::Message n;
        n.type = tqsdk::native::Type::Notify;
        n.head["code"] = code;
        n.head["value"] = value;
        Send(channel_.Encode(n));
    }

    void Send(std::string frame, std::function<void()> after = nullptr)
    {
        out_.push_back({std::move(frame), std::move(after)});
        if (!writing_)
            WriteNext();
    }

    void WriteNext()
    {
        if (out_.empty() || closed_) {
            writing_ = false;
            return;
        }
        writing_ = true;
        net::async_write(socket_, net::buffer(out_.front().first), [self = shared_from_this()](beast::error_code ec, size_t) {
            auto after = std::move(self->out_.front().second);
            self->out_.pop_front();
            if (ec) {
                self->writing_ = false;
                return self->Close();
            }
            if (after)
                after();
            self->WriteNext();
        });
    }

    void LogLine(const std::string& op, const std::string& body, int status, int64_t bytes = 0)
    {
        LogEntry e;
        e.device = device_->ip();
        e.scheme = "native";
        e.port = device_->state.setup.mediaPort;
        e.method = "NATIVE";
        e.path = "native/" + op;
        e.body = body;
        e.bodyBytes = bytes;
        e.sessionValid = conn_.loggedIn;
        e.status = status;
        device_->sim.Log(std::move(e));
    }

    std::shared_ptr<Device> device_;
    tcp::socket socket_;
    net::steady_timer delay_;
    tqsdk::native::Channel channel_;
    tqsdk::X25519Pair key_;
    NativeConn conn_;
    char header_[tqsdk::native::kHeaderSize];
    std::string body_;
    bool started_ = false, closed_ = false, writing_ = false;
    std::deque<std::pair<std::string, std::function<void()>>> out_;
    bool upgrading_ = false;
    int64_t size_ = 0, received_ = 0, cut_ = -1;
    int lastPercent_ = -1;
    int chunkDelayMs_ = 0; // per-chunk delay of a slow upgrade link
    std::string packHead_;
};

std::string MacFor(uint32_t ip)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "02:54:51:%02x:%02x:%02x", (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
    return buf;
}

} // namespace

// ---- device lifecycle -----------------------------------------------------------------------

bool Device::Open(std::string* why)
{
    const DeviceSetup& setup = state.setup;
    OpenListener(setup.webPort, false, false, why);
    if (setup.https) {
        if (!tls) {
            TlsIdentity id = IssueDeviceCert(*sim.ca, setup.ip);
            tls = std::make_unique<ssl::context>(ssl::context::tls_server);
            tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
            tls->use_certificate_chain(net::buffer(id.certPem));
            tls->use_private_key(net::buffer(id.keyPem), ssl::context::pem);
        }
        OpenListener(setup.httpsPort, true, false, why);
    }
    OpenNative(why);
    port80 = setup.webPort == 80 && !acceptors.empty();
    if (setup.probeOnPort80 && setup.webPort != 80 && !(setup.https && setup.httpsPort == 80)) {
        std::string ignored;
        const size_t before = acceptors.size();
        OpenListener(80, false, true, &ignored);
        port80 = acceptors.size() > before;
    }
    return why->empty();
}

tcp::acceptor* Device::Listen(int port, std::string* why)
{
    auto acceptor = std::make_unique<tcp::acceptor>(sim.io);
    beast::error_code ec;
    const tcp::endpoint ep(net::ip::make_address_v4(state.setup.ip), uint16_t(port));
    acceptor->open(ep.protocol(), ec);
    if (!ec)
        acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor->bind(ep, ec);
    if (!ec)
        acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        *why = "cannot listen on " + state.setup.ip + ":" + std::to_string(port) + ": " + ec.message();
        return nullptr;
    }
    acceptors.push_back(std::move(acceptor));
    return acceptors.back().get();
}

void Device::OpenListener(int port, bool https, bool probeOnly, std::string* why)
{
    if (tcp::acceptor* acceptor = Listen(port, why))
        Accept(acceptor, https, probeOnly, port);
}

void Device::OpenNative(std::string* why)
{
    if (tcp::acceptor* acceptor = Listen(state.setup.mediaPort, why))
        AcceptNative(acceptor);
}

void Device::AcceptNative(tcp::acceptor* acceptor)
{
    const uint64_t gen = generation;
    acceptor->async_accept([self = shared_from_this(), acceptor, gen](beast::error_code ec, tcp::socket socket) {
        if (ec || gen != self->generation || self->removed)
            return;
        std::make_shared<NativeSession>(self, std::move(socket))->Start();
        self->AcceptNative(acceptor);
    });
}

void Device::OpenUdp()
{
    beast::error_code ec;
    const auto addr = net::ip::make_address_v4(state.setup.ip);
    disc = std::make_unique<udp::socket>(sim.io);
    disc->open(udp::v4(), ec);
    disc->bind(udp::endpoint(addr, tqsdk::kDiscoveryPort), ec);
    if (!ec)
        ReadDiscovery();
    ws = std::make_unique<udp::socket>(sim.io);
    ws->open(udp::v4(), ec);
    ws->bind(udp::endpoint(addr, tqsdk::kWsDiscoveryPort), ec);
    if (!ec)
        ReadWs();
}

void Device::CloseUdp()
{
    beast::error_code ec;
    if (disc)
        disc->close(ec);
    if (ws)
        ws->close(ec);
}

void Device::ApplyNetwork(const Effects& fx)
{
    if (removed)
        return;
    if (!fx.moveTo.empty()) {
        sim.MoveDevice(shared_from_this(), fx.moveTo);
        return;
    }
    if (fx.reopen && state.up) {
        CloseAll();
        std::string why;
        if (!Open(&why))
            std::fprintf(stderr, "devsim: %s\n", why.c_str());
    }
}

void Device::OnCommand(const tqsdk::SealedCommand& command, const udp::endpoint& from)
{
    const DeviceSetup& s = state.setup;
    const bool byId = !s.devId.empty() && command.target == s.devId;
    if (!state.up || removed || (!byId && command.target != "mac:" + s.mac))
        return;
    const std::string key = std::to_string(command.id) + "/" + command.target;
    std::string result, op;
    Effects fx;
    auto cached = state.commandResults.find(key);
    if (cached != state.commandResults.end()) {
        op = cached->second.first; // a repeat of a command already carried out: answered alike
        result = cached->second.second;
    } else {
        auto payload = command.Open(state.exPrivate);
        op = payload && (*payload)["op"].isString() ? (*payload)["op"].asString() : std::string();
        if (TakeFault(state, "command/" + op, {Fault::SilentDiscovery}))
            return;
        result = payload ? HandleCommand(state, op, *payload, &fx) : std::string("check error");
        state.commandResults[key] = {op, result};
        while (state.commandResults.size() > 64)
            state.commandResults.erase(state.commandResults.begin());
        LogEntry e;
        e.device = s.ip;
        e.scheme = "udp";
        e.port = tqsdk::kDiscoveryPort;
        e.method = "COMMAND";
        e.path = "command/" + op;
        e.body = payload ? MaskJson(tqsdk::native::WriteJson(*payload)) : std::string();
        e.reply = result;
        e.status = result == "success" ? 200 : 400;
        sim.Log(std::move(e));
    }
    auto text = std::make_shared<std::string>(tqsdk::EncodeResult(command.id, command.target, result));
    int delay = 0;
    if (auto f = op.empty() ? std::nullopt : TakeFault(state, "command/" + op, {Fault::Slow}))
        delay = f->value;
    auto timer = std::make_shared<net::steady_timer>(sim.io, std::chrono::milliseconds(delay));
    timer->async_wait([self = shared_from_this(), timer, text, from, fx](beast::error_code ec) {
        if (ec || self->removed)
            return;
        if (self->disc) {
            beast::error_code sendError;
            self->disc->send_to(net::buffer(*text), from, 0, sendError);
        }
        if (!fx.moveTo.empty() || fx.reopen)
            self->ApplyNetwork(fx); // after the answer, from the old address
    });
}

void Device::Accept(tcp::acceptor* acceptor, bool https, bool probeOnly, int port)
{
    const uint64_t gen = generation;
    acceptor->async_accept([self = shared_from_this(), acceptor, https, probeOnly, port, gen](beast::error_code ec, tcp::socket socket) {
        if (ec || gen != self->generation || self->removed)
            return;
        if (https) {
            auto c = std::make_shared<Conn<beast::ssl_stream<beast::tcp_stream>>>(
                self, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *self->tls), true, port, false);
            c->Start();
        } else {
            auto c = std::make_shared<Conn<beast::tcp_stream>>(self, beast::tcp_stream(std::move(socket)), false, port, probeOnly);
            c->Start();
        }
        self->Accept(acceptor, https, probeOnly, port);
    });
}

void Device::CloseAll()
{
    ++generation;
    for (auto& a : acceptors) {
        beast::error_code ec;
        a->close(ec);
    }
    acceptors.clear();
    auto conns_ = conns;
    for (auto& kv : conns_)
        if (auto c = kv.second.lock())
            c->Close();
    conns.clear();
    for (auto& h : held)
        h->Close();
    held.clear();
}

void Device::GoDown(int ms, const std::string& newVersion, bool comeBack)
{
    CloseAll();
    state.up = false;
    state.sessions.clear();
    state.challenges.clear();
    state.upgrades.clear();
    state.nativeSessions.clear();
    if (!comeBack)
        return;
    rebootTimer.expires_after(std::chrono::milliseconds(std::max(ms, 0)));
    rebootTimer.async_wait([weak = std::weak_ptr<Device>(shared_from_this()), newVersion](beast::error_code ec) {
        auto d = weak.lock();
        if (ec || !d || d->removed)
            return;
        if (!newVersion.empty())
            d->state.setup.software = newVersion;
        std::string why;
        d->Open(&why);
        d->state.up = true;
    });
}

tqsdk::DeviceAnnouncement Device::Announcement() const
{
    const DeviceSetup& s = state.setup;
    tqsdk::DeviceAnnouncement a;
    a.ip = s.ip;
    a.mask = s.mask;
    a.gateway = s.gateway;
    a.dns1 = s.dns1;
    a.dns2 = s.dns2;
    a.mac = s.mac;
    a.netMode = s.netMode;
    a.mediaPort = s.mediaPort;
    a.webPort = s.webPort; // with HTTPS on, this port sends the interface on to the HTTPS port
    a.rtspPort = s.rtspPort;
    a.hostName = s.hostName;
    a.name = s.name;
    a.model = s.model;
    a.software = s.software;
    a.manufacture = s.manufacture;
    a.serial = s.serial;
    a.p2pId = s.p2pId;
    a.devId = s.devId;
    a.devEnc = s.devEnc;
    a.ipv6 = s.ipv6;
    a.exKey = tqsdk::Base64Encode(state.exPublic);
    a.typeCode = s.typeCode;
    a.productionDate = s.productionDate;
    a.activated = s.activated;
    a.channels = s.channels;
    a.sysChannels = s.sysChannels;
    a.analogChannels = s.analogChannels;
    return a;
}

void Device::OnProbe(const tqsdk::Probe& probe, const udp::endpoint& from)
{
    const DeviceSetup& s = state.setup;
    if (!state.up || removed)
        return;
    if (probe.kind != 0 && probe.kind != s.searchKind)
        return;
    if (!FirstTime(std::to_string(probe.id) + "@" + from.address().to_string() + ":" + std::to_string(from.port())))
        return;
    if (!probe.manufactures.empty()) {
        if (!s.knowsFilter) {
            if (probe.mustUnderstand)
                return;
        } else if (std::find(probe.manufactures.begin(), probe.manufactures.end(), s.manufacture) == probe.manufactures.end()) {
            return;
        }
    }
    auto fault = TakeFault(state, "", {Fault::SilentDiscovery, Fault::MalformedDiscovery});
    if (fault && fault->kind == Fault::SilentDiscovery)
        return;
    auto text = std::make_shared<std::string>(fault ? std::string("{\"tq\":\"announce\",\"id\":") : tqsdk::EncodeAnnouncement(probe.id, Announcement()));
    const int delay = probe.delayMs > 0 ? int(sim.random() % unsigned(probe.delayMs + 1)) : 0;
    auto timer = std::make_shared<net::steady_timer>(sim.io, std::chrono::milliseconds(delay));
    timer->async_wait([self = shared_from_this(), timer, text, from](beast::error_code ec) {
        if (ec || !self->disc || !self->state.up)
            return;
        beast::error_code sendError;
        self->disc->send_to(net::buffer(*text), from, 0, sendError);
    });
}

void Device::OnWsProbe(const std::string& messageId, const udp::endpoint& from)
{
    const DeviceSetup& s = state.setup;
    if (!state.up || removed || !s.onvif || !ws || !FirstTime(messageId))
        return;
    if (TakeFault(state, "", {Fault::SilentDiscovery}))
        return;
    tqsdk::WsProbeMatch m;
    m.endpoint = "urn:uuid:" + std::string("5f5a6c00-0000-4000-8000-") + [&] {
        std::string hex;
        for (char c : s.mac)
            if (c != ':')
                hex += c;
        return hex;
    }();
    m.scopes = {"onvif://www.onvif.org/type/video_encoder", "onvif://www.onvif.org/name/" + s.name,
                "onvif://www.onvif.org/hardware/" + s.model, "onvif://www.onvif.org/manufacturer/" + s.manufacture,
                "onvif://www.onvif.org/mac/" + s.mac, "onvif://www.onvif.org/firmware/" + s.software,
                "onvif://www.onvif.org/serial/" + s.serial};
    m.xaddrs = {"http://" + s.ip + ":" + std::to_string(s.webPort) + "/onvif/device_service"};
    auto text = std::make_shared<std::string>(tqsdk::WsProbeMatches(messageId, m));
    ws->async_send_to(net::buffer(*text), from, [text](beast::error_code, size_t) {});
}

void Device::ReadDiscovery()
{
    disc->async_receive_from(net::buffer(discBuf), discFrom, [self = shared_from_this()](beast::error_code ec, size_t n) {
        if (ec || self->removed)
            return;
        if (auto p = tqsdk::DecodeProbe(self->discBuf, n))
            self->OnProbe(*p, self->discFrom);
        else if (auto c = tqsdk::DecodeCommand(self->discBuf, n))
            self->OnCommand(*c, self->discFrom);
        self->ReadDiscovery();
    });
}

void Device::ReadWs()
{
    ws->async_receive_from(net::buffer(wsBuf), wsFrom, [self = shared_from_this()](beast::error_code ec, size_t n) {
        if (ec || self->removed)
            return;
        if (auto id = tqsdk::WsProbeMessageId(std::string(self->wsBuf, n)))
            self->OnWsProbe(*id, self->wsFrom);
        self->ReadWs();
    });
}

// ---- the hub: the broadcast domain of the discovery address --------------------------------

void Simulator::Impl::StartHub()
{
    const auto addr = net::ip::make_address_v4(options.discoveryAddress);
    beast::error_code ec;
    hub = std::make_unique<udp::socket>(io);
    hub->open(udp::v4(), ec);
    hub->set_option(net::socket_base::reuse_address(true), ec);
    hub->bind(udp::endpoint(addr, tqsdk::kDiscoveryPort), ec);
    if (ec) {
        std::fprintf(stderr, "devsim: discovery on %s:%u unavailable: %s\n", options.discoveryAddress.c_str(),
                     tqsdk::kDiscoveryPort, ec.message().c_str());
        hub.reset();
    } else {
        ReadHub();
    }
    wsHub = std::make_unique<udp::socket>(io);
    wsHub->open(udp::v4(), ec);
    wsHub->set_option(net::socket_base::reuse_address(true), ec);
    wsHub->bind(udp::endpoint(addr, tqsdk::kWsDiscoveryPort), ec);
    if (ec)
        wsHub.reset();
    else
        ReadWsHub();
}

void Simulator::Impl::ReadHub()
{
    hub->async_receive_from(net::buffer(hubBuf), hubFrom, [this](beast::error_code ec, size_t n) {
        if (ec)
            return;
        if (auto p = tqsdk::DecodeProbe(hubBuf, n)) {
            for (auto& kv : devices)
                kv.second->OnProbe(*p, hubFrom);
        } else if (auto c = tqsdk::DecodeCommand(hubBuf, n)) {
            auto all = devices; // a command may move its device
            for (auto& kv : all)
                kv.second->OnCommand(*c, hubFrom);
        }
        ReadHub();
    });
}

void Simulator::Impl::ReadWsHub()
{
    wsHub->async_receive_from(net::buffer(wsHubBuf), wsHubFrom, [this](beast::error_code ec, size_t n) {
        if (ec)
            return;
        if (auto id = tqsdk::WsProbeMessageId(std::string(wsHubBuf, n)))
            for (auto& kv : devices)
                kv.second->OnWsProbe(*id, wsHubFrom);
        ReadWsHub();
    });
}

// ---- the public API -------------------------------------------------------------------------

Simulator::Simulator(Options options) : d(new Impl)
{
    d->options = std::move(options);
    if (!tqsdk::ParseIpv4(d->options.discoveryAddress) || !tqsdk::IsLoopback(*tqsdk::ParseIpv4(d->options.discoveryAddress)))
        d->options.discoveryAddress = "127.0.0.1";
    d->ca = CreateTestCa();
    d->caPem = CaCertPem(*d->ca);
    if (!d->options.caFile.empty())
        writeCa(d->options.caFile);
    d->StartHub();
    d->thread = std::thread([this] { d->io.run(); });
}

Simulator::~Simulator()
{
    d->Invoke([this] {
        for (auto& kv : d->devices) {
            kv.second->removed = true;
            kv.second->CloseAll();
            kv.second->rebootTimer.cancel();
            beast::error_code ec;
            if (kv.second->disc)
                kv.second->disc->close(ec);
            if (kv.second->ws)
                kv.second->ws->close(ec);
        }
        d->devices.clear();
        beast::error_code ec;
        if (d->hub)
            d->hub->close(ec);
        if (d->wsHub)
            d->wsHub->close(ec);
        return 0;
    });
    d->work.reset();
    d->io.stop();
    d->thread.join();
}

std::string Simulator::addDevice(DeviceSetup setup)
{
    auto ip = tqsdk::ParseIpv4(setup.ip);
    if (!ip || !tqsdk::IsLoopback(*ip)) {
        std::fprintf(stderr, "devsim: %s is not a loopback address\n", setup.ip.c_str());
        return {};
    }
    if (setup.mac.empty())
        setup.mac = MacFor(*ip);
    if (setup.name.empty())
        setup.name = "Device " + setup.ip;
    return d->Invoke([&]() -> std::string {
        if (d->devices.count(setup.ip))
            return {};
        auto device = std::make_shared<Device>(*d, setup);
        std::string why;
        if (!device->Open(&why)) {
            std::fprintf(stderr, "devsim: %s\n", why.c_str());
            device->removed = true;
            device->CloseAll();
            return {};
        }
        const auto key = tqsdk::X25519Generate();
        device->state.exPrivate = key.privateKey;
        device->state.exPublic = key.publicKey;
        device->OpenUdp();
        d->devices[setup.ip] = device;
        return setup.ip;
    });
}

std::vector<std::string> Simulator::addDevices(int n, const std::string& baseIp, const DeviceSetup& templ)
{
    std::vector<std::string> out;
    auto base = tqsdk::ParseIpv4(baseIp);
    if (!base)
        return out;
    RaiseFileLimit(int(d->Invoke([this] { return d->devices.size(); })) + n);
    uint32_t ip = *base;
    for (int i = 0; i < n && tqsdk::IsLoopback(ip); ++ip) {
        if ((ip & 255) == 0 || (ip & 255) == 255)
            continue;
        DeviceSetup setup = templ;
        setup.ip = tqsdk::FormatIpv4(ip);
        setup.mac.clear();
        char buf[64];
        std::snprintf(buf, sizeof buf, "Device %05d", i + 1);
        setup.name = buf;
        std::snprintf(buf, sizeof buf, "SN%08X", ip);
        setup.serial = buf;
        std::snprintf(buf, sizeof buf, "TQ%08X", ip);
        if (templ.devId.empty())
            setup.devId = buf;
        if (templ.devEnc.empty())
            setup.devEnc = std::string("K") + (buf + 2);
        if (templ.p2pId.empty())
            setup.p2pId = std::string("P2P") + (buf + 2);
        auto added = addDevice(setup);
        if (!added.empty())
            out.push_back(added);
        ++i;
    }
    return out;
}

void Simulator::removeDevice(const std::string& ip)
{
    d->Invoke([&] {
        auto it = d->devices.find(ip);
        if (it == d->devices.end())
            return 0;
        it->second->removed = true;
        it->second->CloseAll();
        it->second->rebootTimer.cancel();
        beast::error_code ec;
        if (it->second->disc)
            it->second->disc->close(ec);
        if (it->second->ws)
            it->second->ws->close(ec);
        d->devices.erase(it);
        return 0;
    });
}

std::vector<std::string> Simulator::devices() const
{
    return d->Invoke([this] {
        std::vector<std::string> out;
        for (const auto& kv : d->devices)
            out.push_back(kv.first);
        return out;
    });
}

DeviceSetup Simulator::device(const std::string& ip) const
{
    return d->Invoke([&] {
        auto it = d->devices.find(ip);
        return it == d->devices.end() ? DeviceSetup() : it->second->state.setup;
    });
}

void Simulator::update(const std::string& ip, const std::function<void(DeviceSetup&)>& change)
{
    d->Invoke([&] {
        auto it = d->devices.find(ip);
        if (it == d->devices.end())
            return 0;
        Device& dev = *it->second;
        const DeviceSetup before = dev.state.setup;
        change(dev.state.setup);
        dev.state.setup.ip = before.ip; // moving a device is not a plain update
        const DeviceSetup& now = dev.state.setup;
        if (dev.state.up && (now.webPort != before.webPort || now.https != before.https ||
                             now.httpsPort != before.httpsPort || now.probeOnPort80 != before.probeOnPort80 ||
                             now.mediaPort != before.mediaPort)) {
            dev.CloseAll();
            std::string why;
            if (!dev.Open(&why))
                std::fprintf(stderr, "devsim: %s\n", why.c_str());
        }
        return 0;
    });
}

void Simulator::addFault(const std::string& ip, FaultRule rule)
{
    d->Invoke([&] {
        for (auto& kv : d->devices)
            if (ip.empty() || kv.first == ip)
                kv.second->state.faults.push_back(rule);
        return 0;
    });
}

void Simulator::clearFaults(const std::string& ip)
{
    d->Invoke([&] {
        for (auto& kv : d->devices)
            if (ip.empty() || kv.first == ip)
                kv.second->state.faults.clear();
        return 0;
    });
}

void Simulator::reboot(const std::string& ip)
{
    d->Invoke([&] {
        auto it = d->devices.find(ip);
        if (it != d->devices.end()) {
            const bool never = TakeFault(it->second->state, "", {Fault::NeverComeBack}).has_value();
            it->second->GoDown(it->second->state.setup.rebootMs, std::string(), !never);
        }
        return 0;
    });
}

bool Simulator::isUp(const std::string& ip) const
{
    return d->Invoke([&] {
        auto it = d->devices.find(ip);
        return it != d->devices.end() && it->second->state.up;
    });
}

int Simulator::sessionCount(const std::string& ip) const
{
    return d->Invoke([&] {
        auto it = d->devices.find(ip);
        return it == d->devices.end() ? 0 : int(it->second->state.sessions.size());
    });
}

bool Simulator::port80Bound(const std::string& ip) const
{
    return d->Invoke([&] {
        auto it = d->devices.find(ip);
        return it != d->devices.end() && it->second->port80;
    });
}

int64_t Simulator::uploadedBytes(const std::string& ip) const
{
    return d->Invoke([&] {
        auto it = d->devices.find(ip);
        return it == d->devices.end() ? int64_t(0) : it->second->state.uploaded;
    });
}

std::vector<LogEntry> Simulator::log(const std::string& ip) const
{
    std::lock_guard<std::mutex> lock(d->logMutex);
    std::vector<LogEntry> out;
    for (const auto& e : d->log)
        if (ip.empty() || e.device == ip)
            out.push_back(e);
    return out;
}

void Simulator::clearLog()
{
    std::lock_guard<std::mutex> lock(d->logMutex);
    d->log.clear();
}

std::string Simulator::caPem() const { return d->caPem; }

bool Simulator::writeCa(const std::string& path) const
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fwrite(d->caPem.data(), 1, d->caPem.size(), f) == d->caPem.size();
    return std::fclose(f) == 0 && ok;
}

std::string Simulator::discoveryAddress() const { return d->options.discoveryAddress; }

// The device is taken by value: the map entry erased below may hold the caller's only copy.
bool Simulator::Impl::MoveDevice(std::shared_ptr<Device> device, const std::string& newIp)
{
    auto parsed = tqsdk::ParseIpv4(newIp);
    if (!parsed || !tqsdk::IsLoopback(*parsed) || devices.count(newIp) || device->removed)
        return false;
    const std::string oldIp = device->ip();
    auto it = devices.find(oldIp);
    if (it == devices.end() || it->second != device)
        return false;
    device->CloseAll();
    device->CloseUdp();
    devices.erase(it);
    device->state.setup.ip = newIp;
    device->state.sessions.clear();
    device->state.nativeSessions.clear();
    device->tls.reset(); // a certificate for the new address
    devices[newIp] = device;
    std::string why;
    if (device->state.up && !device->Open(&why))
        std::fprintf(stderr, "devsim: %s\n", why.c_str());
    device->OpenUdp();
    return true;
}

int Simulator::nativeSessionCount(const std::string& ip) const
{
    return d->Invoke([&] {
        auto it = d->devices.find(ip);
        return it == d->devices.end() ? 0 : int(it->second->state.nativeSessions.size());
    });
}

bool Simulator::moveDevice(const std::string& ip, const std::string& newIp)
{
    return d->Invoke([&] {
        auto it = d->devices.find(ip);
        return it != d->devices.end() && d->MoveDevice(it->second, newIp);
    });
}

std::string MakeFirmwarePack(const std::string& model, const std::string& version, size_t payload)
{
    std::string pack(1024 + payload, '\0');
    std::memcpy(&pack[0], "TQFW", 4);
    pack[4] = 1;
    std::memcpy(&pack[8], model.data(), std::min<size_t>(model.size(), 31));
    std::memcpy(&pack[40], version.data(), std::min<size_t>(version.size(), 31));
    for (size_t i = 1024; i < pack.size(); ++i)
        pack[i] = char((i * 131) & 0xFF);
    return pack;
}

bool RaiseFileLimit(int devices)
{
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return false;
    const rlim_t want = rlim_t(devices) * 8 + 256;
    if (lim.rlim_cur >= want)
        return true;
    lim.rlim_cur = std::min(want, lim.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur >= want;
}

} // namespace devsim
