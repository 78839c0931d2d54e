// One native-protocol connection of a simulated device: the HELLO with the device's nonce and
// key, the optional sealing of the channel, requests handed to HandleNative (native.cpp) and the
// firmware data frames of a native upgrade.
#include <boost/beast/core/error.hpp>

#include "cryptoutil.h"
#include "loop.h"
#include "jsonread.h"
#include "nativeproto.h"
#include "pack.h"

namespace devsim {

namespace beast = boost::beast;

namespace {

// One native-protocol connection of a device.
class NativeSession : public ConnBase, public std::enable_shared_from_this<NativeSession> {
public:
    // The timer must use device_, because the parameter has already been moved from. This works
    // only while device_ is declared before delay_, as members are initialised in the order of
    // their declaration.
    NativeSession(std::shared_ptr<Device> device, tcp::socket socket)
        : device_(std::move(device)), socket_(std::move(socket)), delay_(device_->sim.io)
    {
    }

    // Kept apart from the constructor because shared_from_this needs a shared_ptr that already
    // owns the object. The entry in conns then keeps the session alive until Close removes it.
    void Start()
    {
        device_->conns[this] = shared_from_this();
        auto hold = device_->Hold();
        if (TakeFault(device_->state, "native/connect", {Fault::RefuseStart})) {
            LogLine("connect", "", -1);
            beast::error_code ec;
            socket_.set_option(net::socket_base::linger(true, 0), ec); // a reset, as a refused connection
            return Close();
        }
        key_ = tqsdk::X25519Generate();
        // The nonce is made anew for each connection and serves twice: in the login proof and in
        // the derivation of the channel keys.
        conn_.nonce = tqsdk::RandomBytes(16);
        tqsdk::native::Message hello;
        hello.type = tqsdk::native::Type::Hello;
        hello.head["nonce"] = tqsdk::Base64Encode(conn_.nonce);
        hello.head["key"] = tqsdk::Base64Encode(key_.publicKey);
        hello.head["kind"] = device_->state.setup.searchKind;
        std::string greeting = channel_.Encode(hello);
        // A device slow to greet: its greeting comes `value` ms after the connection.
        if (auto slow = TakeFault(device_->state, "native/connect", {Fault::Slow})) {
            // Reading starts only after the greeting has been queued, so whatever the client sends
            // earlier waits in the socket.
            delay_.expires_after(std::chrono::milliseconds(slow->value));
            delay_.async_wait([self = shared_from_this(), greeting = std::move(greeting)](beast::error_code ec) {
                if (ec || self->closed_)
                    return;
                self->Send(greeting);
                self->ReadHeader();
            });
            return;
        }
        Send(std::move(greeting));
        ReadHeader();
    }

    // May be called repeatedly; only the first call acts. closed_ is set before anything is
    // cancelled, so handlers that finish later see it and stop. OnFrame and OnData call this while
    // they have a Hold, so Hold must bear being taken again within the same call chain.
    void Close() override
    {
        if (closed_)
            return;
        closed_ = true;
        delay_.cancel();
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        // Frees the place in the session limit that the login took.
        if (conn_.loggedIn) {
            auto hold = device_->Hold();
            device_->state.nativeSessions.erase(conn_.token);
        }
        // Last on purpose: this may drop the reference that keeps the session alive, so nothing
        // may use a member after it unless the caller holds its own reference.
        device_->conns.erase(this);
    }

private:
    // Reads one frame: the fixed header, then as many bytes as it announces. Only one read may be
    // pending, since header_ and body_ are shared by all frames. Each path through OnFrame
    // therefore asks for the next frame once at most, or closes.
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

    // Enforces the order of frames: one Start, then requests, and only data once an upgrade has
    // been accepted. Anything else, a second Start included, closes the connection.
    void OnFrame()
    {
        auto hold = device_->Hold();
        auto m = ReadFrame(channel_, header_, body_);
        if (!m)
            return Close();
        using tqsdk::native::Type;
        if (m->type == Type::Start && !started_) {
            started_ = true;
            if (json::BoolOr(m->head, "encrypt", false)) {
                bool ok = false;
                const std::string peer = tqsdk::Base64Decode(json::StringOr(m->head, "key"), &ok);
                const std::string shared = ok ? tqsdk::X25519Shared(key_.privateKey, peer) : std::string();
                // Covers both a key that does not decode and an exchange that yields nothing. The
                // client asked for encryption, so the session does not go on without it.
                if (shared.empty())
                    return Close();
                const auto keys = tqsdk::native::DeriveKeys(shared, conn_.nonce);
                // Set only after the Start frame has been decoded, so the new keys apply from the
                // next frame on.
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
        const std::string op = json::StringOr(m->head, "op");
        // Logged after the request was handled, so a successful login already shows a valid
        // session. Held and dropped requests have no result and are logged with 0.
        LogLine(op, MaskJson(tqsdk::native::WriteJson(m->head)), out.action == NativeOutcome::Action::Reply
                                                                     ? out.head["result"].asInt() : 0,
                int64_t(m->tail.size()));
        if (out.action == NativeOutcome::Action::Close)
            return Close();
        if (out.action == NativeOutcome::Action::Hold)
            return ReadHeader(); // taken, never answered
        if (out.startUpgrade) {
            // From here on only data frames are accepted. HandleNative has made sure that the size
            // is positive.
            upgrading_ = true;
            upgradeStartMs_ = SteadyNowMs();
            size_ = out.upgradeSize;
            if (auto f = TakeFault(s, "native/upgrade", {Fault::CloseMidUpload}))
                cut_ = f->value;
            // A slow link: every chunk of the pack is taken `value` ms late.
            if (auto f = TakeFault(s, "native/upgrade-data", {Fault::Slow}))
                chunkDelayMs_ = f->value;
        }
        tqsdk::native::Message reply;
        reply.type = Type::Reply;
        // The request's number is sent back so that the client can match the reply to it.
        reply.seq = m->seq;
        reply.head = out.head;
        reply.tail = std::move(out.tail);
        std::string frame = channel_.Encode(reply);
        // Runs when the reply has been written, which keeps a reboot from cutting off its own
        // answer.
        auto after = [self = shared_from_this(), fx] {
            if (fx.reboot)
                self->device_->RebootAfterReply(std::string());
        };
        if (out.delayMs > 0) {
            delay_.expires_after(std::chrono::milliseconds(out.delayMs));
            // The next request is not read during the delay, so a later reply cannot overtake this
            // one.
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

    // Feeds one chunk to the pack check and decides by the byte count whether to read on, close or
    // finish. The announced size alone marks the end; there is no closing frame.
    void OnData(const std::string& chunk)
    {
        auto hold = device_->Hold();
        DeviceState& s = device_->state;
        pack_.Take(chunk.data(), chunk.size());
        received_ += int64_t(chunk.size());
        s.uploaded += int64_t(chunk.size());
        // A planned cut closes the connection as soon as the count reaches its limit. -1 means no
        // cut, so a value of 0 cuts at the first chunk.
        if (cut_ >= 0 && received_ >= cut_) {
            LogLine("upgrade-data", "", 0, received_, upgradeStartMs_);
            return Close();
        }
        if (received_ > size_)
            return Close();
        // Whole percent, rounded down: 345 of 1000 bytes give 34. A notice goes out only when the
        // figure changes, and the last chunk sends none, because the final notices follow.
        const int percent = int(received_ * 100 / size_);
        if (percent != lastPercent_ && received_ < size_) {
            lastPercent_ = percent;
            Notify(394, percent);
        }
        if (received_ < size_) {
            if (chunkDelayMs_ <= 0)
                return ReadHeader();
            // Leaving the next frame unread during the wait holds the client back once the socket
            // buffers are full.
            delay_.expires_after(std::chrono::milliseconds(chunkDelayMs_));
            return delay_.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (!ec && !self->closed_)
                    self->ReadHeader();
            });
        }
        UpgradeEnd end = FinishNativeUpgrade(s, pack_.Finish(), size_);
        LogLine("upgrade-data", "", end.notices.empty() ? 0 : end.notices.back()["code"].asInt(), received_,
                upgradeStartMs_);
        for (size_t i = 0; i < end.notices.size(); ++i) {
            tqsdk::native::Message n;
            n.type = tqsdk::native::Type::Notify;
            n.head = end.notices[i];
            std::function<void()> after;
            // The reboot hangs on the last notice. Since frames are written in order, all earlier
            // notices have been written by then.
            if (i + 1 == end.notices.size() && end.reboot) {
                after = [self = shared_from_this(), version = end.newVersion] {
                    self->device_->RebootAfterReply(version);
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

    // Queues a frame and starts writing if no write is running. Overlapping writes on one socket
    // could mix the bytes of two frames. after runs once this frame has been written, and is
    // dropped if the write fails.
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
        // The buffer refers to the string at the front of the queue, so the entry must stay there
        // until the write ends. Adding frames at the back of a deque does not move it.
        net::async_write(socket_, net::buffer(out_.front().first), [self = shared_from_this()](beast::error_code ec, size_t) {
            // Taken out before pop_front destroys the entry, and called only after the error
            // check.
            auto after = std::move(self->out_.front().second);
            self->out_.pop_front();
            if (ec) {
                self->writing_ = false;
                return self->Close();
            }
            if (after)
                after();
            // after may have closed the session; WriteNext then sees closed_ and leaves the
            // remaining frames unsent.
            self->WriteNext();
        });
    }

    void LogLine(const std::string& op, const std::string& body, int status, int64_t bytes = 0, int64_t startMs = 0)
    {
        LogEntry e;
        e.startMs = startMs;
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
    PackCheck pack_; // the pack of an upgrade, checked as it streams in
    int64_t upgradeStartMs_ = 0;
};

} // namespace

// The temporary pointer lasts only for this call. Afterwards the entry in conns and the pending
// handlers keep the session alive.
void StartNativeSession(const std::shared_ptr<Device>& device, tcp::socket socket)
{
    std::make_shared<NativeSession>(device, std::move(socket))->Start();
}

} // namespace devsim
