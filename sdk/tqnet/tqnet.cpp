// The native-protocol library: discovery searches, sessions over the framed protocol with their
// parameter calls, remote upgrades, first-password saves and network changes without login.
#include "TQNet.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "cryptoutil.h"
#include "nativeconn.h"
#include "udpcommand.h"

#include "library.h"
#include "trace.h"
#include "netpolicy.h"
#include "nativereplies.h"

using namespace tqsdk;

namespace {

// Every caller must come through this function: the object is built on first use, so nothing
// depends on the order in which static objects are initialised, and it is deliberately not deleted
// at exit.
Library& Lib()
{
    static Library* lib = new Library; // outlives every detached thread
    return *lib;
}

void StopEverything();

// Its destructor runs when the program ends or the library is unloaded, so a caller that never
// called TQNetRelease still gets the same two steps in the same order. After a TQNetRelease both
// simply run a second time.
struct Finaliser {
    ~Finaliser()
    {
        StopEverything();
        Lib().Shutdown();
    }
} g_finaliser;

// Read at the moment a connection is started, so a change affects connections started later and
// leaves the open ones as they are.
std::atomic<int32_t> g_encryption{1}; // on unless a caller switches it off

using native::Connection;
using native::Message;

// The environment is read anew on each call. Unset, "abc", "0" and "-5" all give 8000; "1500"
// gives 1500.
int RequestTimeoutMs()
{
    const char* v = std::getenv("TQSDK_NATIVE_TIMEOUT_MS");
    const int ms = v ? std::atoi(v) : 0;
    return ms > 0 ? ms : 8000;
}
constexpr int kQuickStartMs = 500;   // how long a start call waits for the device itself
// Counted from the last keepalive, not from the last call, and tested about every 200 ms, so one
// goes out at the first idle pass after 3000 ms.
constexpr int kKeepaliveMs = 3000;

// Session codes this library reports (TQNet.h).
constexpr int32_t kLoggedIn = 101, kBadInput = 103, kNoAnswer = 3, kClosedDuringLogin = 2, kLost = 4;
// Goes to onMessage, just before kLost goes to onStatus, when an open session loses its
// connection.
constexpr int32_t kNetworkMessage = 113;

// Shared by the handle table, the session's own thread and any call in progress, each holding a
// shared_ptr, so taking it out of the table does not free it under the others. The plain fields
// are filled before the thread starts and then only read, except token, which Login writes before
// open becomes true.
struct Session {
    // Callbacks of the session go through this gate, those of synchronous queries included;
    // closing it is what ends them after a stop.
    CallbackGate gate;
    std::atomic<bool> stop{false};
    // True only between a successful login and the end of the watch loop. Exchange refuses calls
    // while it is false, which also keeps them off the connection during Login, since Login does
    // not take io.
    std::atomic<bool> open{false};
    std::mutex io;                       // one exchange at a time on the connection
    std::shared_ptr<Connection> conn;
    std::string token;
    uint32_t address = 0;
    int port = 0;
    std::string user, password;
    uint8_t kind = 0;
    void* userPtr = nullptr;
    TQNetMessageCallback onMessage = nullptr;
    TQStatusCallback onStatus = nullptr;
    std::mutex m;
    std::condition_variable cv;

    // The flag is set first so that loops and Report see it, then the gate is closed, then the
    // connection is shut down to break off an exchange still waiting on it. The thread is not
    // joined here; it ends by itself on its own reference.
    void Stop()
    {
        stop = true;
        gate.Close();
        if (auto c = conn)
            c->Shutdown();
        cv.notify_all();
    }
    // The flag is tested first, and the gate then decides for a stop that arrives between the test
    // and the callback.
    void Report(int32_t code)
    {
        if (!stop)
            gate.Call([&] { onStatus(code, userPtr); });
    }
};

// Holds a connection of its own, apart from the one of any session, so a long transfer does not
// block the session's calls.
struct Upgrade {
    CallbackGate gate;
    std::atomic<bool> stop{false};
    std::shared_ptr<Connection> conn;
    void Stop()
    {
        stop = true;
        gate.Close();
        if (auto c = conn)
            c->Shutdown();
    }
};

// Allocated once and not deleted, like the library object, so that threads still running and the
// finaliser can use the table while the program exits.
HandleTable<Session>& Sessions()
{
    static auto* t = new HandleTable<Session>(kNetSessionHandles);
    return *t;
}
HandleTable<Upgrade>& Upgrades()
{
    static auto* t = new HandleTable<Upgrade>(kNetUpgradeHandles);
    return *t;
}
HandleTable<Upgrade>& PasswordSaves() // same shape: a gate, a stop flag, a connection
{
    static auto* t = new HandleTable<Upgrade>(kNetPasswordSaveHandles);
    return *t;
}

// Taking the entries out makes their handles unknown before they are stopped. Searches are in none
// of these tables; they are registered with Lib().runs, which is why both callers go on to
// Lib().Shutdown().
void StopEverything()
{
    for (auto& s : Sessions().TakeAll())
        s->Stop();
    for (auto& u : Upgrades().TakeAll())
        u->Stop();
    for (auto& p : PasswordSaves().TakeAll())
        p->Stop();
}

// Stops at the first NUL or at width, so a field filled to its last byte without a NUL is read
// correctly. A byte from 0x80 up becomes two: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string Latin1ToUtf8(const char* field, size_t width)
{
    std::string out;
    for (size_t i = 0; i < width && field[i]; ++i) {
        // char may be signed; without the cast a byte such as 0xE9 would be negative, pass the
        // test for < 0x80 and be copied unconverted.
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Login on an established connection; the session code to report.
int32_t Login(Session& s)
{
    // The timeout applies to each wait separately, so a slow device can take up to one for its
    // HELLO and another for the login reply.
    const int timeout = RequestTimeoutMs();
    // The HELLO has to be in first because the login proof below is made from its nonce. A failed
    // wait is told apart by the connection's state: a broken one reports 2, a silent device 3.
    if (!s.conn->AwaitHello(timeout, s.stop))
        return s.conn->Broken() ? kClosedDuringLogin : kNoAnswer;
    if (!s.conn->Start(g_encryption != 0))
        return kClosedDuringLogin;
    Json::Value head(Json::objectValue);
    head["op"] = "login";
    head["user"] = s.user;
    head["kind"] = int(s.kind);
    // The HELLO nonce is inside the connection; the proof is computed there on our behalf.
    Message reply;
    // Only the proof goes into the request; the password itself is not put in the head.
    head["proof"] = Base64Encode(native::LoginProof(s.password, s.conn->Nonce(), s.user));
    if (!s.conn->Call(head, std::string(), &reply, timeout, s.stop))
        return s.conn->Broken() ? kClosedDuringLogin : kNoAnswer;
    // A reply without a result code counts as no answer (3). Any other code than 101 is passed on
    // to onStatus as the device gave it.
    const int32_t code = native::ResultCode(reply.head).value_or(kNoAnswer);
    if (code != kLoggedIn)
        return code;
    // A login the device calls good but without its token text cannot be used: no answer.
    auto token = native::SessionToken(reply.head);
    if (!token)
        return kNoAnswer;
    // TQNetStartRemoteUpgrade sends this token on its own connection to tie the upgrade to the
    // session.
    s.token = *token;
    return code;
}

// The session's thread: login, then watching the connection until the session stops.
void RunSession(const std::shared_ptr<Session>& s)
{
    // A failed login reports once and ends the thread. The session stays in the table with open
    // still false, so its handle remains valid for TQNetConnectionStop while calls on it fail.
    const int32_t code = Login(*s);
    if (code != kLoggedIn) {
        s->Report(code);
        return;
    }
    // Set before the report, so that the caller can make calls on the session from within the 101
    // callback.
    s->open = true;
    s->Report(kLoggedIn);
    auto lastKeepalive = std::chrono::steady_clock::now();
    bool lost = false;
    while (!s->stop && !lost) {
        {
            std::unique_lock<std::mutex> lock(s->m);
            // The 200 ms limit sets the pace of the checks below and also bounds how late a stop
            // is noticed if its notification comes just before the wait begins.
            s->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return s->stop.load(); });
        }
        if (s->stop)
            break;
        // Only tried, so this thread does not queue behind a long call. Once taken, the lock is
        // held to the end of the pass, and a synchronous call arriving during a keepalive waits
        // for that exchange.
        std::unique_lock<std::mutex> io(s->io, std::try_to_lock);
        if (!io.owns_lock())
            continue; // a call is using the connection: it is alive enough
        if (s->conn->Broken()) {
            lost = true;
        } else if (s->conn->Readable()) {
            Message ignored; // nothing is sent unasked on a session: only the end of the stream
            // A message that arrives whole is dropped and the session goes on; a closed stream, or
            // a message not complete within 1000 ms, counts as a loss.
            lost = !s->conn->Receive(&ignored, 1000, s->stop);
        } else if (std::chrono::steady_clock::now() - lastKeepalive > std::chrono::milliseconds(kKeepaliveMs)) {
            Json::Value head(Json::objectValue);
            head["op"] = "keepalive";
            Message reply;
            // The content of the reply does not matter, only that one came within the request
            // timeout.
            lost = !s->conn->Call(head, std::string(), &reply, RequestTimeoutMs(), s->stop);
            // Taken after the reply, so a slow answer does not shorten the pause before the next
            // keepalive.
            lastKeepalive = std::chrono::steady_clock::now();
        }
    }
    // Cleared before the callbacks, so that a call made from within them fails at once and does
    // not try the dead connection. A session being stopped reports no loss.
    s->open = false;
    if (lost && !s->stop) {
        if (s->onMessage)
            s->gate.Call([&] { s->onMessage(kNetworkMessage, 0, 0, s->userPtr); });
        s->Report(kLost);
    }
}

// Runs one exchange of a synchronous call on an open session. false when the session is not
// open, the exchange failed, or the session was stopped.
bool Exchange(int32_t handle, const Json::Value& head, const std::string& tail, Message* reply,
              std::shared_ptr<Session>* session = nullptr)
{
    // These tests only spare a wait for the lock. The connection may break while waiting, so
    // Broken is tested again under the lock, and the stop flag is passed into the call itself.
    auto s = Sessions().Find(handle);
    if (!s || !s->open || s->stop)
        return false;
    std::lock_guard<std::mutex> lock(s->io);
    if (s->conn->Broken() || !s->conn->Call(head, tail, reply, RequestTimeoutMs(), s->stop))
        return false;
    // Lets the caller run its callbacks through the session's gate after this function has
    // returned and io is free; a callback may therefore make another call on the same session
    // without blocking on itself.
    if (session)
        *session = s;
    return true;
}

int32_t ResultOf(const Message& reply)
{
    // A missing code reads as 0, so a caller testing for 1 fails and TQNetRemoteTest calls no
    // onReply.
    return native::ResultCode(reply.head).value_or(0);
}

// A negative command is left out of the head, as for "devinfo" or "export"; command 0 is sent.
Json::Value Op(const char* op, int command = -1)
{
    Json::Value head(Json::objectValue);
    head["op"] = op;
    if (command >= 0)
        head["command"] = command;
    return head;
}

// Bytes of one record of a record-list command.
size_t RecordSize(int command)
{
    // 0 means the command takes no record list, and TQNetSetParam then refuses the request before
    // sending anything.
    switch (command) {
    case 505: return sizeof(TQUserRecord);
    case 570: case 571: case 572: return sizeof(TQStreamRecord);
    case 573: return sizeof(TQOsdRecord);
    default: return 0;
    }
}

// Bytes of a single-block command: known sizes, else the block's own size word (bounded).
size_t BlockSize(int command, const void* block)
{
    // These two commands have a fixed size here, so the start of their block is not read as a size
    // word.
    if (command == 521)
        return sizeof(TQResetBlock);
    if (command == 524)
        return sizeof(TQTimeConfigBlock);
    // Copied with memcpy because the caller's block need not be aligned. The block must really
    // hold as many bytes as it says: 460 sends 460 bytes, while 3, -1 or 70000 give 0 and the call
    // is refused.
    int32_t size = 0;
    std::memcpy(&size, block, 4);
    return size >= 4 && size <= 65536 ? size_t(size) : 0;
}

// Starts a connection for a call that has no session (first password) or its own connection
// (upgrade): bounded, with the device's HELLO.
std::shared_ptr<Connection> Connect(uint32_t address, int port, const std::atomic<bool>& cancel)
{
    // Waits up to the full request timeout and needs the connection Ready, unlike the session
    // start, which gives up early only on a refusal and leaves the rest of the wait to its thread.
    auto c = std::make_shared<Connection>();
    if (c->Begin(address, port, RequestTimeoutMs(), cancel) != Connection::Begun::Ready || !c->Start(g_encryption != 0))
        return nullptr;
    return c;
}

// Each device once as a search record, then the end mark.
DiscoveryCallbacks RecordCallbacks(TQSearchRecordCallback onRecord, void* user)
{
    DiscoveryCallbacks cb;
    // The request's values are captured by copy, because the caller's structure may be gone when
    // an answer arrives. The record lives on the stack of this callback, so the pointer is valid
    // only during the call.
    cb.onDevice = [onRecord, user](const DeviceAnnouncement& d) {
        SearchDevRsp record;
        FillSearchRecord(d, &record);
        onRecord(&record, user);
    };
    cb.onEnd = [onRecord, user] { onRecord(nullptr, user); };
    return cb;
}

int32_t StartRecordSearch(TQSearchRecordCallback onRecord, void* user, UdpSearchPlan plan, uint32_t probeId)
{
    // The run is not handed back, so such a search has no handle to stop it by. The result is
    // TQ_OK even for a plan without targets; a caller that refused the range returns its own code.
    auto run = std::make_shared<SearchRun>();
    StartDiscovery(Lib().threads, Lib().runs, run, std::move(plan), probeId, RecordCallbacks(onRecord, user));
    return TQ_OK;
}

// A LAN search of one kind to the discovery address: TQ_OK, or TQ_ERR_NOT_LOOPBACK when the
// destination was refused (nothing is sent, the end mark still comes).
int32_t StartLanSearch(uint8_t kind, DiscoveryCallbacks cb)
{
    UdpSearchPlan plan;
    plan.port = kDiscoveryPort;
    plan.collectMs = 3000;
    plan.repeats = 3;
    Probe probe;
    // The same id goes into the encoded probe and, separately, into StartDiscovery, which gets the
    // plan only in encoded form; the two must not differ.
    probe.id = NextProbeId();
    probe.kind = kind;
    probe.delayMs = 200;
    plan.probe = EncodeProbe(probe);
    auto target = DiscoveryTarget(DiscoveryKind::Native);
    if (target)
        plan.targets.push_back(*target);
    // Started even without a target: the run then sends nothing but still reaches its end, which
    // is what delivers the end mark.
    StartDiscovery(Lib().threads, Lib().runs, std::make_shared<SearchRun>(), std::move(plan), probe.id, std::move(cb));
    return target ? TQ_OK : TQ_ERR_NOT_LOOPBACK;
}

} // namespace

extern "C" {

// Only sets the flag that searches, session starts, first-password saves and network changes test,
// so calling it again changes nothing.
int32_t TQNetInit(void)
{
    TQ_TRACE_CALL();
    Lib().initialised = true;
    return TQ_OK;
}

int32_t TQNetRelease(void)
{
    TQ_TRACE_CALL();
    // Cleared first, so that starts arriving during the shut-down are refused; then sessions,
    // upgrades and saves are stopped before the library's threads and runs are.
    Lib().initialised = false;
    StopEverything();
    Lib().Shutdown();
    return TQ_OK;
}

int32_t TQNetSetEncription(int32_t on)
{
    TQ_TRACE_CALL();
    g_encryption = on ? 1 : 0;
    return TQ_OK;
}

int32_t TQNetSearchDev(const TQSdkSearchRequest* request)
{
    TQ_TRACE_CALL();
    // A refusal here or for a missing initialisation calls nothing, not even the end mark; once
    // StartLanSearch is reached the end mark comes, even when the destination is refused.
    if (!request || !request->onRecord)
        return TQ_ERR_BAD_ARGUMENT;
    if (!Lib().initialised)
        return TQ_ERR_NOT_INITIALISED;
    return StartLanSearch(request->kind, RecordCallbacks(request->onRecord, request->user));
}

int32_t TQNetSearchDevAnswers(const TQSdkAnswerSearchRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !request->onAnswer)
        return TQ_ERR_BAD_ARGUMENT;
    if (!Lib().initialised)
        return TQ_ERR_NOT_INITIALISED;
    DiscoveryCallbacks cb;
    // Set in place of onDevice, so that the handler also gets the sender's address. Both the
    // record and the sender text are local and valid only during the call.
    cb.onAnswer = [onAnswer = request->onAnswer, user = request->user](const DeviceAnnouncement& d, uint32_t from) {
        SearchDevRsp record;
        FillSearchRecord(d, &record);
        const std::string sender = FormatIpv4(from);
        onAnswer(&record, sender.c_str(), user);
    };
    cb.onEnd = [onAnswer = request->onAnswer, user = request->user] { onAnswer(nullptr, nullptr, user); };
    return StartLanSearch(request->kind, std::move(cb));
}

int32_t TQNetSearchDevPoint2Point(const TQPointToPointSearchRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !request->onRecord)
        return TQ_ERR_BAD_ARGUMENT;
    if (!Lib().initialised)
        return TQ_ERR_NOT_INITIALISED;
    // One byte longer than the 16 copied, so the texts end with a NUL even when the request's
    // fields are filled completely.
    char start[17] = {}, stop[17] = {};
    std::memcpy(start, request->startIp, 16);
    std::memcpy(stop, request->stopIp, 16);
    UdpSearchPlan plan;
    plan.port = kDiscoveryPort;
    plan.collectMs = kRangeWaitMs;
    plan.repeats = 2;
    Probe probe;
    probe.id = NextProbeId(); // the range protocol reaches devices of every kind
    plan.probe = EncodeProbe(probe);
    // Only the range protocol's kind is a range search; any other kind sends nothing.
    int refused = request->kind == kRangeProtocolKind ? RangeTargets(start, stop, &plan.targets) : TQ_ERR_BAD_ARGUMENT;
    // Drops whatever RangeTargets may have listed before it refused, so that no part of a refused
    // range is probed. The search still starts, for its end mark.
    if (refused)
        plan.targets.clear();
    StartRecordSearch(request->onRecord, request->user, std::move(plan), probe.id);
    return refused ? refused : TQ_OK;
}

int32_t TQNetConnectionStartEx(const TQNetSessionStart* start)
{
    TQ_TRACE_CALL();
    // These refusals return 0 without any callback. Unusable input further down is treated
    // differently: it gets a handle, and onStatus receives 103 from the thread.
    if (!start || !start->onStatus || !Lib().initialised)
        return 0;
    auto s = std::make_shared<Session>();
    s->port = start->port;
    s->user = start->userName ? start->userName : "";
    s->password = start->password ? start->password : "";
    s->kind = start->protocolKind;
    s->userPtr = start->user;
    s->onMessage = start->onMessage;
    s->onStatus = start->onStatus;
    s->conn = std::make_shared<Connection>();
    auto address = start->ip ? ParseIpv4(start->ip) : std::nullopt;
    // The request's own password pointer is tested, not the copy: an empty password is accepted, a
    // null one is bad input, though both give an empty copy.
    const bool usable = address && start->port > 0 && start->port <= 65535 && !s->user.empty() && start->password;
    if (usable) {
        s->address = *address;
        if (!DestinationAllowed(*address)) {
            ReportRefused("session", *address);
            return 0;
        }
        // A device that refuses the connection refuses the start.
        if (s->conn->Begin(*address, start->port, kQuickStartMs, s->stop) == Connection::Begun::Refused)
            return 0;
    }
    // Added before the thread starts, so the handle is known when the first status arrives. That
    // status may come before this function has returned the handle to the caller.
    const int32_t handle = Sessions().Add(s);
    Lib().threads.Start([s, usable] {
        if (!usable)
            s->Report(kBadInput);
        else
            RunSession(s);
    });
    return handle;
}

int32_t TQNetConnectionStop(int32_t* handle)
{
    TQ_TRACE_CALL();
    return Sessions().TakeAndStop(handle);
}

int32_t TQNetGetDevInfo(int32_t handle, void* buffer, int32_t size)
{
    TQ_TRACE_CALL();
    // The size must match exactly, and the buffer is written only when the reply's data has that
    // same size; on failure it stays untouched.
    if (!buffer || size != int32_t(sizeof(TQDevInfoBlock)))
        return TQ_FAIL;
    Message reply;
    if (!Exchange(handle, Op("devinfo"), std::string(), &reply) || ResultOf(reply) != 1 ||
        reply.tail.size() != sizeof(TQDevInfoBlock))
        return TQ_FAIL;
    std::memcpy(buffer, reply.tail.data(), reply.tail.size());
    return TQ_OK;
}

int32_t TQNetQueryParam(int32_t handle, const TQParamQueryRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !request->onRecord || request->recordSize <= 0)
        return TQ_FAIL;
    std::string input;
    if (request->input) {
        // The input starts with its own size in bytes, the four bytes of that word included, hence
        // the lower bound of 4.
        int32_t size = 0;
        std::memcpy(&size, request->input, 4);
        if (size < 4 || size > 4096)
            return TQ_FAIL;
        input.assign(static_cast<const char*>(request->input), size_t(size));
    }
    Message reply;
    std::shared_ptr<Session> s;
    if (!Exchange(handle, Op("query", request->command), input, &reply, &s) || ResultOf(reply) != 1)
        return TQ_FAIL;
    // The caller's record size must be the device's: anything else cannot be handed over safely.
    const auto layout = native::ReadQueryLayout(reply.head, reply.tail.size(), request->recordSize, request->headerSize);
    if (!layout)
        return TQ_FAIL;
    const int headerSize = layout->headerSize, recordSize = layout->recordSize, count = layout->count;
    // Stays true for an empty list, so a query that finds nothing returns TQ_OK without calling
    // onRecord.
    bool delivered = true;
    // The header goes out before the records, and only when the device sent one and the caller
    // expects it.
    if (headerSize > 0 && request->headerSize > 0 && request->onHeader)
        delivered = s->gate.Call([&] { request->onHeader(reply.tail.data(), request->user); });
    // Ends as soon as the gate refuses a callback because the session was stopped. TQ_FAIL can
    // therefore follow records that were already delivered.
    for (int i = 0; i < count && delivered; ++i) {
        // Records lie back to back after the header: with a header of 16 bytes and records of 100,
        // record 2 starts at 216.
        const char* record = reply.tail.data() + headerSize + size_t(i) * size_t(recordSize);
        delivered = s->gate.Call([&] { request->onRecord(record, request->user); });
    }
    return delivered ? TQ_OK : TQ_FAIL;
}

int32_t TQNetQueryParamEx(int32_t handle, const TQParamQueryExRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !request->block || request->blockSize <= 0)
        return TQ_FAIL;
    Message reply;
    if (!Exchange(handle, Op("queryex", request->command), std::string(), &reply))
        return TQ_FAIL;
    const int32_t result = ResultOf(reply);
    // Kept apart from TQ_FAIL so that the caller can tell a device that refuses the command from a
    // failed exchange. The block is written only on result 1 with data of exactly its size.
    if (result == 2)
        return 2; // the device refused the command
    if (result != 1 || reply.tail.size() != size_t(request->blockSize))
        return TQ_FAIL;
    std::memcpy(request->block, reply.tail.data(), reply.tail.size());
    return TQ_OK;
}

int32_t TQNetSetParam(int32_t handle, const TQParamSetRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || (!request->block && !request->records))
        return TQ_FAIL;
    std::string data;
    int count = 1;
    // When both records and block are given, the records are used. The array must hold recordCount
    // entries of the size RecordSize tells for the command.
    if (request->records) {
        const size_t size = RecordSize(request->command);
        if (!size || request->recordCount < 1 || request->recordCount > 256)
            return TQ_FAIL;
        count = request->recordCount;
        data.assign(static_cast<const char*>(request->records), size * size_t(count));
    } else {
        const size_t size = BlockSize(request->command, request->block);
        if (!size)
            return TQ_FAIL;
        data.assign(static_cast<const char*>(request->block), size);
    }
    Json::Value head = Op("set", request->command);
    head["count"] = count;
    Message reply;
    if (!Exchange(handle, head, data, &reply))
        return TQ_FAIL;
    // The device's own result code is returned as it is, so values other than 1 reach the caller.
    return ResultOf(reply);
}

int32_t TQNetSetParamEx(int32_t handle, const TQParamSetExRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !request->block || request->blockSize <= 0 || request->blockSize > 65536)
        return TQ_FAIL;
    Json::Value head = Op("setex", request->command);
    head["parameter"] = request->parameter;
    Message reply;
    if (!Exchange(handle, head, std::string(static_cast<const char*>(request->block), size_t(request->blockSize)), &reply))
        return TQ_FAIL;
    return ResultOf(reply);
}

int32_t TQNetPTZControl(int32_t handle, int32_t command)
{
    TQ_TRACE_CALL();
    Message reply;
    return Exchange(handle, Op("ptz", command), std::string(), &reply) ? ResultOf(reply) : TQ_FAIL;
}

int32_t TQNetRemoteTest(int32_t handle, const TQRemoteTestRequest* request)
{
    TQ_TRACE_CALL();
    if (!request)
        return TQ_FAIL;
    Message reply;
    std::shared_ptr<Session> s;
    if (!Exchange(handle, Op("remotetest", request->command), std::string(), &reply, &s))
        return TQ_FAIL;
    const int32_t result = ResultOf(reply);
    // onReply runs before this function returns. If the session was stopped meanwhile the gate
    // drops the callback, but the result is still returned.
    if (result && request->onReply)
        s->gate.Call([&] { request->onReply(request->command, result, 0, request->user); });
    return result;
}

int32_t TQNetExportBackupNew(int32_t handle, const TQExportBackupRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !request->onData)
        return TQ_FAIL;
    Message reply;
    std::shared_ptr<Session> s;
    // The lower bound on the data must be tested before the subtraction: the sizes are unsigned,
    // and a shorter reply would wrap round to a huge payload.
    if (!Exchange(handle, Op("export"), std::string(), &reply, &s) || ResultOf(reply) != 1 ||
        reply.tail.size() < TQ_EXPORT_HEADER_SIZE ||
        reply.tail.size() - TQ_EXPORT_HEADER_SIZE > sizeof(TQConfigImportBlock::data))
        return TQ_FAIL;
    const int32_t payload = int32_t(reply.tail.size() - TQ_EXPORT_HEADER_SIZE);
    // The block's own size words must tell what it holds: a caller may go by them, and the
    // payload must fit an import block to be of any use.
    int32_t total = 0, length = 0;
    // With a payload of 1000 bytes the first word must be TQ_EXPORT_HEADER_SIZE + 1000 and the
    // second 1000.
    std::memcpy(&total, reply.tail.data(), 4);
    std::memcpy(&length, reply.tail.data() + 4, 4);
    if (size_t(uint32_t(total)) != reply.tail.size() || length != payload)
        return TQ_FAIL;
    // The pointer is to the start of the whole block, header included, while the length counts
    // only the payload behind the header.
    return s->gate.Call([&] { request->onData(reply.tail.data(), payload, request->user); }) ? TQ_OK : TQ_FAIL;
}

int32_t TQNetRemoteParamImportNew(int32_t handle, const TQConfigImportBlock* block)
{
    TQ_TRACE_CALL();
    // size must name the full structure even though less is sent: with dataLength 1000, the fields
    // before data and 1000 bytes of it travel.
    if (!block || block->size != int32_t(sizeof(TQConfigImportBlock)) || block->dataLength <= 0 ||
        size_t(block->dataLength) > sizeof block->data)
        return TQ_FAIL;
    // Only the used part of the 384 KiB block travels.
    const std::string data(reinterpret_cast<const char*>(block), offsetof(TQConfigImportBlock, data) + size_t(block->dataLength));
    Message reply;
    return Exchange(handle, Op("import"), data, &reply) && ResultOf(reply) == 1 ? TQ_OK : TQ_FAIL;
}

int32_t TQNetSetNewDevInfoEx(const TQNetworkRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !Lib().initialised)
        return TQ_FAIL;
    auto ip4 = [](const uint8_t* b) { return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]; };
    const uint32_t current = ip4(request->currentIp);
    const std::string mac(request->mac, strnlen(request->mac, sizeof request->mac));
    if (!current || mac.empty())
        return TQ_FAIL;
    if (!DestinationAllowed(current)) {
        ReportRefused("network change", current);
        return TQ_FAIL;
    }
    const uint32_t newIp = ip4(request->newIp);
    if (newIp && LoopbackOnly() && !IsLoopback(newIp))
        return TQ_FAIL; // a device moved off loopback could not be reached again
    Json::Value info(Json::objectValue);
    auto addr = [&](const char* key, const uint8_t* b) {
        if (ip4(b))
            info[key] = FormatIpv4(ip4(b));
    };
    addr("wired ip", request->newIp);
    addr("wired mask", request->newMask);
    addr("wired gateway", request->newGateway);
    addr("wired dns1", request->newDns1);
    addr("wired dns2", request->newDns2);
    if (request->mediaPort > 0 && request->mediaPort <= 65535)
        info["media port"] = request->mediaPort;
    if (request->webPort > 0 && request->webPort <= 65535)
        info["web port"] = request->webPort;
    info["dhcp"] = request->netMode == 0 ? "dhcp" : "static";
    WantedDevice w;
    w.target = "mac:" + mac;
    // Both the MAC and the current address must match, so a device announcing this MAC from
    // another address is not sent the change.
    w.matches = [mac, current](const DeviceAnnouncement& a) { return a.mac == mac && ParseIpv4(a.ip) == current; };
    w.payload["op"] = "netset";
    // The request's fields are Latin-1, while the command is JSON and needs UTF-8.
    w.payload["username"] = Latin1ToUtf8(request->userName, sizeof request->userName);
    w.payload["password"] = Latin1ToUtf8(request->password, sizeof request->password);
    w.payload["info"] = info;
    std::string result;
    const std::atomic<bool> never{false};
    // Synchronous, with nothing to cancel it: result is read straight afterwards and stays empty,
    // hence TQ_FAIL, when no outcome was reported. The wait is capped, so the default of 8000
    // becomes 4000 while a setting of 1500 stays 1500.
    RunCommands(current, {w}, std::min(RequestTimeoutMs(), 4000), never,
                [&](const std::string&, const std::string& r) { result = r; });
    return result == "success" ? TQ_OK : TQ_FAIL;
}

int32_t TQNetStartRemoteUpgrade(int32_t handle, const TQRemoteUpgradeRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !request->packPath || !request->onProgress)
        return 0;
    // The session only supplies address, port and token, so it must be logged in, but the transfer
    // does not use its connection.
    auto s = Sessions().Find(handle);
    if (!s || !s->open || s->stop)
        return 0;
    FILE* file = std::fopen(request->packPath, "rb");
    if (!file)
        return 0;
    struct stat st{};
    // Checked on the opened file and not on the path, so what was checked is what gets read. From
    // here each early return has to close the file; once the thread starts, the file belongs to
    // it.
    if (::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        std::fclose(file);
        return 0;
    }
    auto u = std::make_shared<Upgrade>();
    u->conn = Connect(s->address, s->port, u->stop);
    Json::Value head = Op("upgrade");
    head["token"] = s->token;
    head["size"] = Json::Int64(st.st_size);
    head["mode"] = request->mode;
    Message reply;
    // The device's consent is awaited within the start call, so a refusal returns 0 and onProgress
    // is not called at all.
    if (!u->conn || !u->conn->Call(head, std::string(), &reply, RequestTimeoutMs(), u->stop) || ResultOf(reply) != 1) {
        std::fclose(file);
        return 0; // the device refused the upgrade
    }
    const int32_t id = Upgrades().Add(u);
    auto onProgress = request->onProgress;
    void* user = request->user;
    const int64_t size = st.st_size;
    Lib().threads.Start([u, file, size, onProgress, user] {
        auto report = [&](int32_t code, void* param) {
            if (!u->stop)
                u->gate.Call([&] { onProgress(code, param, user); });
        };
        // Not a possible percentage, so a first notice of 0 is still reported; repeats of the same
        // value are then dropped.
        int lastPercent = -1;
        int32_t final = 0;
        // Handles one NOTIFY from the device; sets `final` at the outcome.
        auto notice = [&](const Message& m) {
            const native::UpgradeNotice n = native::ReadUpgradeNotice(m.head);
            switch (n.kind) {
            case native::UpgradeNotice::Kind::Progress:
                if (n.percent != lastPercent) {
                    lastPercent = n.percent;
                    // For progress the pointer parameter carries the percentage itself as an
                    // integer; for TQNET_UPGRADE_REPORT it points to a structure that is valid
                    // only during the call.
                    report(n.code, reinterpret_cast<void*>(intptr_t(n.percent)));
                }
                break;
            case native::UpgradeNotice::Kind::Report: {
                TQUpgradeReport r;
                std::memset(&r, 0, sizeof r);
                r.extra = n.extra;
                r.code = n.reportCode;
                r.value = n.reportValue;
                report(TQNET_UPGRADE_REPORT, &r);
                break;
            }
            case native::UpgradeNotice::Kind::Outcome:
                // Not reported here: setting it ends the loops, and the single report after them
                // makes the outcome the last callback.
                final = n.code;
                break;
            case native::UpgradeNotice::Kind::Ignored:
                break;
            }
        };
        std::string chunk(native::kUpgradeChunk, '\0');
        int64_t sent = 0;
        bool broken = false;
        // The device may give its outcome before the whole pack is sent, for instance on an early
        // failure, and sending then ends.
        while (!u->stop && sent < size && !final) {
            const size_t n = std::fread(&chunk[0], 1, chunk.size(), file);
            if (n == 0) {
                broken = true; // the pack shrank or became unreadable
                break;
            }
            Message data;
            data.type = native::Type::Data;
            data.tail.assign(chunk.data(), n);
            if (!u->conn->Send(data, RequestTimeoutMs(), u->stop)) {
                broken = true;
                break;
            }
            sent += int64_t(n);
            // Takes in the notices already waiting after each chunk, without waiting for more, so
            // progress is reported during the transfer and not only after it.
            while (u->conn->Readable()) {
                Message m;
                if (!u->conn->Receive(&m, RequestTimeoutMs(), u->stop)) {
                    broken = true;
                    break;
                }
                if (m.type == native::Type::Notify)
                    notice(m);
            }
            // The break above leaves only the inner loop; this one ends the sending.
            if (broken)
                break;
        }
        std::fclose(file);
        // After the last byte the device checks and writes the pack before it answers.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(RequestTimeoutMs() * 4);
        while (!u->stop && !broken && !final && std::chrono::steady_clock::now() < end) {
            Message m;
            bool timedOut = false;
            // Waits in slices of 200 ms so that a stop or the deadline is noticed soon. A slice
            // that merely timed out is not a broken connection, and the loop goes on.
            if (!u->conn->Receive(&m, 200, u->stop, &timedOut)) {
                broken = !timedOut;
                continue;
            }
            if (m.type == native::Type::Notify)
                notice(m);
        }
        // 390 is reported when no outcome came, whether the file could not be read, the connection
        // broke or the deadline passed. 391 carries 100, any other code 0. After a stop nothing is
        // reported. The handle stays in the table until TQNetStopRemoteUpgrade.
        report(final ? final : 390, reinterpret_cast<void*>(intptr_t(final == 391 ? 100 : 0)));
        u->conn->Shutdown();
    });
    return id;
}

int32_t TQNetStopRemoteUpgrade(int32_t* handle)
{
    TQ_TRACE_CALL();
    return Upgrades().TakeAndStop(handle);
}

int32_t TQNetStartSavePasword(const TQSavePasswordRequest* request)
{
    TQ_TRACE_CALL();
    // Both sizes have to be 516, the one in the request and the one in the block itself.
    if (!request || !request->ip || !request->onStatus || !request->block || request->blockSize != 516 ||
        request->block->size != 516 || !Lib().initialised)
        return 0;
    auto address = ParseIpv4(request->ip);
    if (!address || request->port < 1 || request->port > 65535)
        return 0;
    if (!DestinationAllowed(*address)) {
        ReportRefused("first password", *address);
        return 0;
    }
    auto run = std::make_shared<Upgrade>();
    run->conn = std::make_shared<Connection>();
    // A refused connection fails the start with 0 and no callback; a device that is merely slow is
    // waited for on the thread.
    if (run->conn->Begin(*address, int(request->port), kQuickStartMs, run->stop) == Connection::Begun::Refused)
        return 0;
    // Copied because the caller's block may be gone when the thread runs; strnlen allows for a
    // field filled without a NUL.
    const std::string password(request->block->password, strnlen(request->block->password, sizeof request->block->password));
    const int32_t handle = PasswordSaves().Add(run);
    auto onStatus = request->onStatus;
    void* receiver = request->receiver;
    Lib().threads.Start([run, password, onStatus, receiver, handle] {
        // Stays 108 when the HELLO, the start of the connection or the exchange fails. An answer
        // without a result code gives 0.
        int32_t code = 108; // the device did not answer
        const int timeout = RequestTimeoutMs();
        if (run->conn->AwaitHello(timeout, run->stop) && run->conn->Start(g_encryption != 0)) {
            Json::Value head = Op("savepwd");
            head["password"] = password;
            Message reply;
            if (run->conn->Call(head, std::string(), &reply, timeout, run->stop))
                code = ResultOf(reply);
        }
        if (!run->stop)
            run->gate.Call([&] { onStatus(code, receiver); });
        run->conn->Shutdown();
        // Comes after the callback, so the handle is still known while onStatus runs. Unlike
        // sessions and upgrades, a save removes itself.
        PasswordSaves().Take(handle); // an ended save is forgotten
    });
    return handle;
}
} // extern "C"
