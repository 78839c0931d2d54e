// One HTTP(S) connection of a simulated device: reads a request, applies the faults set on its
// path, hands it to the route table (api.cpp) and writes the answer. Streamed requests (firmware
// uploads) go to their route's sink chunk by chunk and are never kept whole.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "loop.h"
#include "routes.h"

#include <zlib.h>

#include <mutex>
#include <sstream>

namespace devsim {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Deadline set anew before a header read, an upload chunk, a drip step and an endless write.
// ReadBody sets none of its own, so a body read whole shares the 120 seconds that began with its
// header.
constexpr auto kIdle = std::chrono::seconds(120);

// Used for live connections and for ParseHttpRequest alike. On a live connection a longer header
// ends the read with an error, and the client sees a close without an answer.
constexpr uint32_t kHeaderLimit = 64 * 1024;

// What an answer that never ends begins with: a chunked body's head, or the first header lines.
const char kEndlessBodyHead[] =
    "HTTP/1.1 200 OK\r\nServer: TQ-Device\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
// No blank line ends this head, so a client goes on reading header lines while FillerHeaders
// follows.
const char kEndlessHeadersHead[] = "HTTP/1.1 200 OK\r\nServer: TQ-Device\r\nContent-Type: text/plain\r\n";
// Stops inside a header value, before any line end, so the filler that follows makes this one line
// longer and longer.
const char kEndlessHeaderLineHead[] = "HTTP/1.1 200 OK\r\nServer: TQ-Device\r\nX-Filler: ";
constexpr uint64_t kBodyLimit = 8 * 1024 * 1024; // of a request read whole

// A gzip body that inflates to `blanks` spaces and then `tail`, without deflating all the
// spaces: once a flushed chunk of spaces comes out as the same bytes as the chunk before
// (the window holds nothing but spaces), that output stands for every further chunk.
std::string GzipBlanksThen(uint64_t blanks, const std::string& tail)
{
    // 1 MiB is far more than deflate's 32 KiB window, so after one chunk the window holds only
    // spaces.
    constexpr uint64_t kChunk = 1 << 20;
    const std::string chunk(kChunk, ' ');
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) // raw deflate
        return std::string();
    // The length must be given: the header contains zero bytes, and a string built from the bare
    // literal would end at the first of them. Raw deflate writes no gzip header or trailer, so
    // both are added by hand here and at the end.
    std::string out("\x1f\x8b\x08\0\0\0\0\0\x02\xff", 10);
    auto feed = [&](const char* data, size_t size, int flush) {
        std::string produced;
        char buf[64 * 1024];
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = uInt(size);
        // A full output buffer can mean that more output is waiting, so deflate is called again
        // until it leaves room in the buffer and has taken all the input.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            produced.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
        return produced;
    };
    const uint64_t chunks = blanks / kChunk;
    std::string previous;
    uint64_t done = 0;
    // The sync flush ends each chunk's output on a byte boundary, which is what allows the pieces
    // to be joined as plain bytes. On a repeat the loop stops before counting that chunk, so the
    // copy loop below starts with it and the total stays at `chunks`.
    for (; done < chunks; ++done) {
        std::string produced = feed(chunk.data(), chunk.size(), Z_SYNC_FLUSH);
        if (produced == previous)
            break;
        out += produced;
        previous = std::move(produced);
    }
    for (; done < chunks; ++done)
        out += previous;
    // The part below 1 MiB and the tail still go through the real compressor. Its window holds the
    // same spaces as after the copied chunks, so its back references stay valid. Z_FINISH marks
    // the last block.
    const std::string rest = std::string(size_t(blanks % kChunk), ' ') + tail;
    out += feed(rest.data(), rest.size(), Z_FINISH);
    deflateEnd(&z);
    // The checksum must cover the inflated bytes, including chunks that were never compressed. As
    // all chunks are equal, one CRC is computed and combined with itself by length, instead of
    // running over gigabytes of spaces.
    const uLong chunkCrc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()));
    uLong crc = 0;
    for (uint64_t i = 0; i < chunks; ++i)
        crc = crc32_combine(crc, chunkCrc, z_off_t(kChunk));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(rest.data()), uInt(rest.size()));
    // Length of the inflated data; the trailer keeps its low 32 bits, as gzip defines. For 2100
    // MiB and the 20-byte tail it is 2202009620, which still fits; past 4 GiB it wraps.
    const uint64_t total = blanks + tail.size();
    // CRC first, then length, each with its lowest byte first, as the gzip trailer demands.
    for (uint32_t v : {uint32_t(crc), uint32_t(total)})
        for (int b = 0; b < 4; ++b)
            out += char((v >> (8 * b)) & 0xff);
    return out;
}

// The body of a GzipBomb fault, made once per size.
const std::string& GzipBombBody(int mib)
{
    // Guards the map and also the building: a second caller waits rather than making the same body
    // again. The reference handed out stays valid after the lock is released, because map nodes do
    // not move and no entry is erased.
    static std::mutex m;
    static std::map<int, std::string> bodies;
    std::lock_guard<std::mutex> lock(m);
    auto it = bodies.find(mib);
    // The cast comes before the shift: 2100 << 20 is 2202009600, more than a 32-bit int can hold.
    if (it == bodies.end())
        it = bodies.emplace(mib, GzipBlanksThen(uint64_t(mib) << 20, "{\"result\":\"success\"}")).first;
    return it->second;
}

// The JSON object `body` with a "pad" member of small objects added, `bytes` long in all (or
// as near as whole objects allow). A body that is not an object is left as it is.
std::string Padded(const std::string& body, int bytes)
{
    // Zero or a negative size selects the default of 4193280 bytes, 1 KiB short of 4 MiB.
    const size_t want = bytes > 0 ? size_t(bytes) : size_t(4 * 1024 * 1024 - 1024);
    // The last brace is taken as the end of the object; whatever follows it is dropped.
    const size_t close = body.rfind('}');
    if (body.empty() || body[0] != '{' || close == std::string::npos)
        return body;
    const std::string head = body.substr(0, close);
    // Decides whether a comma is needed before the new member. The search starts after the opening
    // brace: {} becomes {"pad":[ while {"a":1} becomes {"a":1,"pad":[ and both stay valid JSON.
    const bool empty = head.find_first_not_of(" \t\r\n", 1) == std::string::npos;
    std::string out = head + (empty ? "\"pad\":[" : ",\"pad\":[");
    const std::string item = "{\"n\":0},";
    const size_t tail = 2; // "]}"
    // The check keeps the unsigned subtraction from wrapping when the body is already long enough.
    // Example: {} with 100 bytes wanted gives an 8-byte start, (100 - 8 - 2) / 8 = 11 items, and
    // 97 bytes in the end once the last comma is gone.
    if (out.size() + tail < want) {
        const size_t items = (want - out.size() - tail) / item.size();
        out.reserve(out.size() + items * item.size() + tail);
        for (size_t i = 0; i < items; ++i)
            out += item;
    }
    // Removes the comma after the last item. With no items the text ends in '[' and is left alone,
    // giving an empty array.
    if (out.back() == ',')
        out.pop_back();
    return out + "]}";
}

// Header lines of an EndlessHeaders fault, written again and again.
const std::string& FillerHeaders()
{
    // Built on first use, at least 16 KiB of whole lines. Each line ends in CRLF and none is
    // blank, so the block can be repeated without ending the header section.
    static const std::string lines = [] {
        std::string s;
        for (int i = 0; s.size() < 16 * 1024; ++i)
            s += "X-Filler-" + std::to_string(i) + ": " + std::string(48, 'f') + "\r\n";
        return s;
    }();
    return lines;
}

std::string Lower(std::string s)
{
    // The cast matters: tolower on a negative char, as bytes above 127 can be, is undefined.
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What the handlers see of a request's header.
template <class Fields>
HttpRequest RequestOf(const http::request_header<Fields>& h, bool https, int port)
{
    HttpRequest r;
    r.method = std::string(h.method_string());
    r.target = std::string(h.target());
    // Without a '?' the search gives npos and the whole target is the path. "/a?b=1" gives "/a",
    // while `target` keeps the query.
    r.path = r.target.substr(0, r.target.find('?'));
    r.https = https;
    r.port = port;
    // Names are stored in lower case, so later look-ups such as "cookie" or "expect" work however
    // the client wrote them. If a field is repeated, the last value read wins.
    for (const auto& field : h)
        r.headers[Lower(std::string(field.name_string()))] = std::string(field.value());
    return r;
}

// One HTTP connection of a device, plain or TLS.
template <class Stream>
class Conn : public ConnBase, public std::enable_shared_from_this<Conn<Stream>> {
public:
    // Only stores its arguments. Start does the rest, because shared_from_this works only once a
    // shared_ptr owns the object.
    Conn(std::shared_ptr<Device> device, Stream stream, bool https, int port, bool probeOnly)
        : device_(std::move(device)), stream_(std::move(stream)), https_(https), port_(port), probeOnly_(probeOnly),
          delay_(device_->sim.io)
    {
    }

    void Start()
    {
        // Lists the connection with its device; Close takes it off again.
        device_->conns[this] = this->shared_from_this();
        // Resolved at compile time, since a plain stream has no handshake to call. The 30 seconds
        // count from here, so a configured handshake delay uses up part of them.
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
            int lateMs = 0;
            {
                // The setting is copied under the hold, and the scope releases it before anything
                // waits.
                auto hold = device_->Hold();
                lateMs = device_->state.setup.tlsHandshakeDelayMs;
            }
            if (lateMs <= 0)
                return Handshake();
            // A device slow to start TLS: the connection is taken, the handshake answered later.
            delay_.expires_after(std::chrono::milliseconds(lateMs));
            // The handler's `self` keeps the connection alive during the wait. Close cancels the
            // timer, which brings the handler here with an error.
            delay_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
                if (ec || self->closed_)
                    return self->Close();
                self->Handshake();
            });
        } else {
            ReadHeader();
        }
    }

    // May be called repeatedly, and is: cancelling the timer and closing the socket make pending
    // handlers finish with an error, and most of those call Close again. Setting closed_ first
    // turns these later calls into no-ops. An error from shutdown is ignored, as the peer may
    // already be gone.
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
    void Handshake()
    {
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec)
                    return self->Close();
                self->ReadHeader();
            });
        }
    }

    // Start of each request, the first as well as those that follow on a kept-alive connection.
    // Write comes back here after a reply that leaves the connection open.
    void ReadHeader()
    {
        if (closed_)
            return;
        // A Beast parser handles a single message, so each request gets a new one. buffer_ is
        // kept, because it may already hold bytes that belong to the body or to the next request.
        header_.emplace();
        header_->header_limit(kHeaderLimit);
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

    // Decides what becomes of a request before its body is read. The order counts: the limits of a
    // probe-only port come first, then the move to HTTPS, then faults that give no answer, then
    // streamed routes, and only then the body read whole.
    void OnHeader()
    {
        const auto& h = header_->get();
        request_ = RequestOf(h, https_, port_);
        keepAlive_ = h.keep_alive();
        // The object serves several requests in turn, so the log entry starts afresh.
        entry_ = LogEntry();
        entry_.device = device_->ip();
        entry_.startMs = SteadyNowMs();
        entry_.scheme = https_ ? "https" : "http";
        entry_.port = port_;
        entry_.method = request_.method;
        entry_.path = request_.path;
        // Header values reach the log only through MaskHeader; request_ keeps them as sent for the
        // handlers.
        for (const auto& kv : request_.headers)
            entry_.headers[kv.first] = MaskHeader(kv.first, kv.second);
        // Records only that a session cookie was sent; whether it matches a session is found by
        // SessionValid.
        entry_.cookieSent = request_.headers.count("cookie") && request_.headers["cookie"].find("session=") != std::string::npos;
        entry_.tokenSent = request_.headers.count("x-csrftoken") && !request_.headers["x-csrftoken"].empty();

        // Covers the calls below, too. Respond takes the hold again while this one is in force, so
        // Hold has to allow nesting on one thread.
        auto hold = device_->Hold();
        DeviceState& s = device_->state;
        if (probeOnly_ && request_.path != "/new-cgi-bin/mediaport.cgi") {
            HttpResponse r = Simple(404, "{\"result\":\"not_found\"}");
            r.keepAlive = false;
            return Respond(r);
        }
        // Status 308 tells a client to repeat the same method and body at the new address.
        // Location uses the full target, so the query survives. The body has not been read, hence
        // no keep-alive.
        if (s.setup.https && !https_ && request_.path.compare(0, 5, "/API/") == 0) {
            HttpResponse r = Simple(308, "{\"result\":\"https_required\"}");
            r.headers.push_back({"Location", "https://" + device_->ip() + ":" + std::to_string(s.setup.httpsPort) + request_.target});
            r.keepAlive = false;
            return Respond(r);
        }
        // Goes straight to Finish, past Respond, so no reply fault is used up on a request that
        // gets no answer.
        if (auto fault = TakeFault(s, request_.path, {Fault::Timeout, Fault::Close})) {
            HttpResponse r;
            r.action = fault->kind == Fault::Close ? HttpResponse::Action::Close : HttpResponse::Action::Hold;
            return Finish(std::move(r));
        }
        // Has to be settled before ReadBody, which would collect the whole body in memory under
        // kBodyLimit.
        if (const Route* route = ApiRoutes().Find(request_.method, request_.path); route && route->stream)
            return StartUpload(*route);
        if (Lower(request_.headers["expect"]) == "100-continue")
            return SendContinue([self = this->shared_from_this()] { self->ReadBody(); });
        ReadBody();
    }

    // Clients that wait for a go-ahead before a large body get it at once.
    template <class Next>
    void SendContinue(Next next)
    {
        // The handler holds `res`, because the message must outlive the asynchronous write.
        // Reading goes on only after the go-ahead has been sent.
        auto res = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
        http::async_write(stream_, *res, [self = this->shared_from_this(), res, next](beast::error_code ec, size_t) {
            if (ec)
                return self->Close();
            next();
        });
    }

    void ReadBody()
    {
        // Moving the parser carries the parsed header over to one that stores a string body. Body
        // bytes that came with the header are still in buffer_, so the read must use that same
        // buffer.
        body_.emplace(std::move(*header_));
        body_->body_limit(kBodyLimit);
        http::async_read(stream_, buffer_, *body_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
            if (ec)
                return self->Close();
            self->OnBody();
        });
    }

    void OnBody()
    {
        request_.body = body_->get().body();
        // The log gets the masked text; the handlers get the body as sent.
        entry_.body = MaskJson(request_.body);
        entry_.bodyBytes = int64_t(request_.body.size());
        auto hold = device_->Hold();
        DeviceState& s = device_->state;
        // Taken before HandleRequest, which receives the state and may change it, so the log shows
        // the session as the request found it.
        entry_.sessionValid = SessionValid();
        Effects fx;
        HttpResponse r = HandleRequest(s, request_, &fx);
        // Reboots and network changes wait in `after` until the reply has been written; done at
        // once, they could cut off the answer. A reboot takes precedence when both are asked for.
        // A reply with `after` also closes its connection.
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

    // A streamed request: its body goes to the route's sink chunk by chunk.
    void StartUpload(const Route& route)
    {
        // Relies on the hold that OnHeader still has; it takes none itself.
        DeviceState& s = device_->state;
        entry_.sessionValid = SessionValid();
        // A refusal leaves the upload without a usable sink, so ReadChunk checks refused_ before
        // it touches sink_.
        if (auto refusal = BeginStream(s, request_, route, &sink_)) {
            refusal->keepAlive = false;
            // A client that waits for the go-ahead sends no body: refuse at once. Any other
            // client is already sending; closing on unread data would reset the connection
            // and lose the answer, so the body is read and dropped first.
            if (Lower(request_.headers["expect"]) == "100-continue")
                return Respond(std::move(*refusal));
            refused_ = std::move(*refusal);
        }
        // -1 means no cut. A refused upload does not look for the CloseMidUpload fault, so the
        // fault remains for a later one.
        cut_ = -1;
        if (auto fault = refused_ ? std::nullopt : TakeFault(s, request_.path, {Fault::CloseMidUpload}))
            cut_ = fault->value;
        // Takes over the parsed header, as in ReadBody, but with a body type that writes into a
        // buffer supplied for each read, and without a size limit.
        upload_.emplace(std::move(*header_));
        upload_->body_limit(boost::none);
        if (Lower(request_.headers["expect"]) == "100-continue")
            return SendContinue([self = this->shared_from_this()] { self->ReadChunk(); });
        ReadChunk();
    }

    void ReadChunk()
    {
        // Must be set again before each read: the parser fills chunk_ and lowers `size` to the
        // room left. With 61440 left of 65536, 4096 bytes have arrived.
        upload_->get().body().data = chunk_;
        upload_->get().body().size = sizeof chunk_;
        beast::get_lowest_layer(stream_).expires_after(kIdle);
        http::async_read_some(stream_, buffer_, *upload_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
            // need_buffer only says that chunk_ is full; the bytes in it are good and the next
            // call supplies the space again.
            if (ec && ec != http::error::need_buffer)
                return self->Close();
            const int64_t got = int64_t(sizeof self->chunk_ - self->upload_->get().body().size);
            self->received_ += got;
            self->entry_.bodyBytes = self->received_;
            // The refused body is counted and dropped, and the refusal goes out once the last byte
            // is in.
            if (self->refused_) {
                if (self->upload_->is_done())
                    return self->Respond(std::move(*self->refused_));
                return self->ReadChunk();
            }
            auto hold = self->device_->Hold();
            self->device_->state.uploaded += got;
            // Tested before the sink and before the end of the body, so the chunk that reaches the
            // limit is counted in `uploaded` but not passed on, and even a complete upload gets no
            // answer. With a cut of 100000 and full chunks, the first 65536 bytes reach the sink
            // and the second chunk, at 131072, closes the connection. The entry is logged here
            // because Finish is not reached.
            if (self->cut_ >= 0 && self->received_ >= self->cut_) {
                self->device_->sim.Log(self->entry_);
                return self->Close();
            }
            self->sink_->Take(self->chunk_, size_t(got));
            // The sink makes the reply from the total received. Of the effects only a reboot is
            // acted on for uploads.
            if (self->upload_->is_done()) {
                Effects fx;
                HttpResponse r = self->sink_->Finish(self->device_->state, self->received_, &fx);
                if (fx.reboot)
                    r.after = self->RebootAfter(fx.newVersion);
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
        // Both must fit the same session: its id has to appear in the cookie, and its token has to
        // equal the header exactly. The caller must have the hold, since the sessions are device
        // state.
        for (const auto& kv : s.sessions)
            if (c->second.find("session=" + kv.first) != std::string::npos && kv.second.token == t->second)
                return true;
        return false;
    }

    std::function<void()> RebootAfter(const std::string& version)
    {
        // A weak pointer, so the callback itself does not keep the device alive; if the device is
        // gone, nothing happens.
        std::weak_ptr<Device> weak = device_;
        return [weak, version] {
            if (auto d = weak.lock())
                d->RebootAfterReply(version);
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
        // Three separate look-ups, so LargeReply and Drip can each combine with one fault of the
        // last group. Padding comes first: MalformedJson then cuts the padded body in half, while
        // kinds that set their own body replace it.
        auto hold = device_->Hold();
        DeviceState& s = device_->state;
        if (auto fault = TakeFault(s, request_.path, {Fault::LargeReply}))
            r.body = Padded(r.body, fault->value);
        if (auto fault = TakeFault(s, request_.path, {Fault::Drip})) {
            r.dripMs = fault->value > 0 ? fault->value : 1000;
            r.dripBodyOnly = true;
        }
        if (auto fault = TakeFault(s, request_.path, {Fault::MalformedJson, Fault::Http500, Fault::WrongContentType,
                                                      Fault::Slow, Fault::GzipBomb, Fault::EmptySuccess, Fault::SlowDrip,
                                                      Fault::EndlessBody, Fault::EndlessHeaders,
                                                      Fault::EndlessHeaderLine})) {
            switch (fault->kind) {
            case Fault::MalformedJson:
                r.status = 200;
                r.contentType = "application/json";
                // {"result":"success"} has 20 characters and becomes {"result": which no parser
                // accepts. A body of one character or none would leave nothing, so a fixed
                // fragment stands in.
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
            case Fault::GzipBomb:
                r.status = 200;
                r.contentType = "application/json";
                r.headers.push_back({"Content-Encoding", "gzip"});
                // Without a positive value the body inflates to 2100 MiB of spaces followed by a
                // valid success object.
                r.body = GzipBombBody(fault->value > 0 ? fault->value : 2100);
                break;
            case Fault::EmptySuccess:
                r.status = 200;
                r.contentType = "application/json";
                r.body = "{\"result\":\"success\",\"data\":{}}";
                break;
            case Fault::SlowDrip:
                r.dripMs = fault->value > 0 ? fault->value : 1000;
                break;
            // Only status and action count here; Finish sends a fixed head and ignores the body
            // and headers of the reply.
            case Fault::EndlessBody:
            case Fault::EndlessHeaders:
            case Fault::EndlessHeaderLine:
                r.status = 200;
                r.action = fault->kind == Fault::EndlessBody      ? HttpResponse::Action::EndlessBody
                           : fault->kind == Fault::EndlessHeaders ? HttpResponse::Action::EndlessHeaders
                                                                  : HttpResponse::Action::EndlessHeaderLine;
                break;
            // Of the kinds asked for above, only Slow has no case of its own and lands here.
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
        // No read, write or timer is started, so the client is left waiting on an open connection.
        if (r.action == HttpResponse::Action::Hold) {
            device_->sim.Log(entry_);
            device_->held.push_back(this->shared_from_this());
            return;
        }
        if (r.action == HttpResponse::Action::EndlessBody || r.action == HttpResponse::Action::EndlessHeaders
            || r.action == HttpResponse::Action::EndlessHeaderLine) {
            // Logged before the write, as this answer has no end after which it could be logged.
            entry_.status = r.status;
            device_->sim.Log(entry_);
            const std::string head = r.action == HttpResponse::Action::EndlessBody      ? kEndlessBodyHead
                                     : r.action == HttpResponse::Action::EndlessHeaders ? kEndlessHeadersHead
                                                                                        : kEndlessHeaderLineHead;
            return WriteForever(std::make_shared<const std::string>(head), r.action);
        }
        entry_.status = r.status;
        entry_.reply = MaskJson(r.body);
        if (r.delayMs > 0) {
            delay_.expires_after(std::chrono::milliseconds(r.delayMs));
            // The reply moves into the handler, which is `mutable` so that it can pass it on.
            // Write does the logging, so a delayed reply enters the log when it is sent; if Close
            // cancels the wait, it is not logged.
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
        // The connection may have been closed while a delay was running.
        if (closed_)
            return;
        device_->sim.Log(entry_);
        auto res = std::make_shared<http::response<http::string_body>>(http::status(r.status), 11);
        res->set(http::field::server, "TQ-Device");
        res->set(http::field::content_type, r.contentType);
        for (const auto& h : r.headers)
            res->insert(h.first, h.second);
        // Stays open only if the client wants it, the reply allows it, nothing is to run
        // afterwards and the answer is not dripped.
        res->keep_alive(keepAlive_ && r.keepAlive && !r.after && r.dripMs == 0);
        res->body() = std::move(r.body);
        // Sets Content-Length from the body, so it must follow the assignment of the body. The
        // drip path needs it too, since it serialises this header itself.
        res->prepare_payload();
        if (r.dripMs > 0) {
            // The whole answer byte by byte, or (Drip) the head at once, as a device that has
            // begun to answer, and then the body.
            std::ostringstream head;
            head << res->base();
            // With a 150-byte head and dripBodyOnly, `at` is 150: the first write sends bytes 0 to
            // 149 and single bytes follow from 150. Otherwise it is 0 and the head is dripped as
            // well.
            const size_t at = r.dripBodyOnly ? head.str().size() : 0;
            return Drip(std::make_shared<const std::string>(head.str() + res->body()), at, r.dripMs, std::move(r.after),
                        r.dripBodyOnly);
        }
        auto after = std::move(r.after);
        // `res` is captured to keep the message alive during the write. `after` runs even if the
        // write failed, so a reboot that was accepted still takes place when the client has left.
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

    // Writes the bytes before `at` at once (head: true), then one byte at a time, `ms` apart;
    // the connection closes after the last.
    void Drip(std::shared_ptr<const std::string> bytes, size_t at, int ms, std::function<void()> after,
              bool head = false)
    {
        if (closed_)
            return;
        // The test of `head` matters for an empty body: `at` then equals the size, but the head
        // has yet to be sent.
        if (at >= bytes->size() && !head) {
            if (after)
                after();
            return Close();
        }
        const size_t from = head ? 0 : at;
        const size_t count = head ? at : 1;
        beast::get_lowest_layer(stream_).expires_after(kIdle); // the time-out is the idle one, per byte
        net::async_write(stream_, net::buffer(bytes->data() + from, count),
                         [self = this->shared_from_this(), bytes, at, ms, after, head](beast::error_code ec, size_t) {
                             if (ec)
                                 return self->Close();
                             // After the head the next byte is the one at `at`; after a single
                             // byte it is the one behind it. The pause also follows the last byte,
                             // so a 20-byte body at 1000 ms closes about 20 seconds after its
                             // head.
                             const size_t next = head ? at : at + 1;
                             self->delay_.expires_after(std::chrono::milliseconds(ms));
                             self->delay_.async_wait([self, bytes, next, ms, after](beast::error_code wait) {
                                 if (!wait)
                                     self->Drip(bytes, next, ms, after);
                             });
                         });
    }

    // A piece of an answer that never ends, then the same filler again and again, each as
    // soon as the client has taken the one before (or until it closes, or stops reading for
    // the idle time), so nothing piles up here.
    void WriteForever(std::shared_ptr<const std::string> piece, HttpResponse::Action action)
    {
        if (closed_)
            return;
        beast::get_lowest_layer(stream_).expires_after(kIdle);
        net::async_write(stream_, net::buffer(*piece), [self = this->shared_from_this(), piece, action](beast::error_code ec, size_t) {
            if (ec)
                return self->Close();
            // 10000 is hexadecimal for the 65536 spaces that follow, and no zero-length chunk is
            // ever sent to end the body. The fillers are built once and shared by pointer, so a
            // round copies no text.
            static const auto bodyChunk = std::make_shared<const std::string>(
                "10000\r\n" + std::string(0x10000, ' ') + "\r\n");
            static const auto headerLines = std::make_shared<const std::string>(FillerHeaders());
            static const auto lineTail = std::make_shared<const std::string>(std::string(0x4000, 'f'));
            self->WriteForever(action == HttpResponse::Action::EndlessBody      ? bodyChunk
                               : action == HttpResponse::Action::EndlessHeaders ? headerLines
                                                                                : lineTail,
                               action);
        });
    }

    std::shared_ptr<Device> device_;
    Stream stream_;
    bool https_;
    int port_;
    bool probeOnly_;
    bool closed_ = false;
    bool keepAlive_ = true;
    // One timer for the handshake delay, the Slow fault and the drip pauses, which come one after
    // another on a connection.
    net::steady_timer delay_;
    // Shared by the three parsers, so that bytes read ahead by one are there for the next.
    beast::flat_buffer buffer_;
    // Each request starts in header_, whose parser is then moved into body_ or upload_.
    boost::optional<http::request_parser<http::empty_body>> header_;
    boost::optional<http::request_parser<http::string_body>> body_;
    boost::optional<http::request_parser<http::buffer_body>> upload_;
    boost::optional<HttpResponse> refused_; // an upload refused before its body was read
    HttpRequest request_;
    LogEntry entry_;
    std::unique_ptr<BodySink> sink_;
    int64_t received_ = 0;
    int64_t cut_ = -1;
    // Pending reads write into this, so it belongs to the connection and not to a function's
    // stack.
    char chunk_[64 * 1024];
};

} // namespace

std::optional<HttpRequest> ParseHttpRequest(const std::string& raw)
{
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kBodyLimit);
    // Lets a single put go on from the header into the body instead of stopping between them.
    parser.eager(true);
    beast::error_code ec;
    size_t used = 0;
    // put may take only part of the input, so it is called again with the rest. Taking nothing
    // means it needs more than there is, which ends the loop. Bytes after a complete request are
    // ignored.
    while (used < raw.size() && !parser.is_done()) {
        const size_t n = parser.put(net::buffer(raw.data() + used, raw.size() - used), ec);
        if (ec || n == 0)
            break;
        used += n;
    }
    // Malformed, oversized and cut-off requests all end here.
    if (!parser.is_done())
        return std::nullopt;
    HttpRequest r = RequestOf(parser.get().base(), false, 80);
    r.body = parser.get().body();
    return r;
}

void StartHttpConnection(const std::shared_ptr<Device>& device, tcp::socket socket, bool https, int port, bool probeOnly)
{
    // device->tls must be set before an HTTPS connection is started, as it is dereferenced here.
    // probeOnly is not passed on for TLS.
    if (https) {
        auto c = std::make_shared<Conn<beast::ssl_stream<beast::tcp_stream>>>(
            device, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *device->tls), true, port,
            false);
        // `c` goes out of scope on return; the handlers started by Start hold their own
        // references.
        c->Start();
    } else {
        auto c = std::make_shared<Conn<beast::tcp_stream>>(device, beast::tcp_stream(std::move(socket)), false, port,
                                                           probeOnly);
        c->Start();
    }
}

} // namespace devsim
