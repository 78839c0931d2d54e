// The wrapper library: device objects with their HTTP(S) login, the multi-device search, the
// range search, and the multi-device activation and network update (sealed UDP commands).
#include "TQSDKWrapper.h"

#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <json/json.h>
#include <mutex>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>
#include <vector>
#include <set>

#include "cryptoutil.h"
#include "loginreply.h"
#include "safejson.h"
#include "udpcommand.h"
#include "library.h"
#include "trace.h"
#include "netpolicy.h"
#include "tlstrust.h"

using namespace tqsdk;

namespace {

// Built on first use and never deleted, so it still exists when g_finaliser runs at process exit
// and for worker threads that outlive other static objects.
Library& Lib()
{
    static Library* lib = new Library;
    return *lib;
}

// The state of one login attempt, shared by the device that started it and the thread that runs
// it. cancel makes OnProgress abort the current transfer, gate stands between the thread and the
// caller's callback, and finished tells tq_device_login_ex that another login may replace this
// one.
struct LoginRun {
    CallbackGate gate;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    void Abandon()
    {
        // The flag goes up before the gate closes, so a thread that has not reached its callback
        // yet sees the cancel and skips it.
        cancel = true;
        gate.Close();
    }
};

// m guards login alone. deviceType is atomic because the login thread writes it and
// tq_get_device_type reads it without the lock; it holds -1 until a login succeeds, and a logout
// leaves it as it was.
struct WrapperDevice {
    std::mutex m;
    std::shared_ptr<LoginRun> login;
    std::atomic<int64_t> deviceType{-1};
};

HandleTable<WrapperDevice>& Devices()
{
    static auto* table = new HandleTable<WrapperDevice>(kWrapperDeviceHandles);
    return *table;
}

HandleTable<SearchRun>& Searches()
{
    static auto* table = new HandleTable<SearchRun>(kWrapperSearchHandles);
    return *table;
}

// Declared ahead of their definitions because ReleaseAll needs them before MultiRun is complete;
// naming the struct inside the template argument also declares it in this namespace.
HandleTable<struct MultiRun>& Activations();
HandleTable<struct MultiRun>& Updates();
void StopMultiRuns();

// Reached from tq_wrapper_release and again from g_finaliser, so it must bear a second call.
// TakeAll empties each table, which leaves the later call nothing to stop except runs started in
// between. Every kind of run is told to stop before Shutdown is called.
void ReleaseAll()
{
    for (auto& r : Searches().TakeAll())
        r->Stop();
    StopMultiRuns();
    for (auto& d : Devices().TakeAll()) {
        std::lock_guard<std::mutex> lock(d->m);
        if (d->login)
            d->login->Abandon();
    }
    Lib().Shutdown();
}

// A static object whose destructor stops whatever the program left running when the library is
// unloaded or the process exits. The tables it uses are heap objects that are never deleted, so
// the order of static destruction does not matter to them.
struct Finaliser {
    ~Finaliser() { ReleaseAll(); }
} g_finaliser;

std::string Write(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// Caller texts and device replies alike are read without trusting their shape.
bool ParseObject(const std::string& text, Json::Value* out) { return json::ParseObject(text, out); }
std::string Text(const Json::Value& o, const char* key) { return json::StringOr(o, key); }
int64_t Int(const Json::Value& o, const char* key, int64_t fallback) { return json::Int64Or(o, key, fallback); }

// ---- the HTTP exchanges of the login -----------------------------------------------------

int RequestTimeoutMs()
{
    // atoi yields 0 for text that is not a number, so an unset, unreadable, zero or negative value
    // all give 10000, while "2500" gives 2500.
    const char* v = std::getenv("TQSDK_HTTP_TIMEOUT_MS");
    const int ms = v ? std::atoi(v) : 0;
    return ms > 0 ? ms : 10000;
}

// What one exchange collected. OnBody appends and OnHeader keeps the first cookie, so each Post
// needs a fresh Reply; RunLogin resets it between calls. A status of 0 means that no response line
// arrived.
struct Reply {
    long status = 0;
    std::string body;
    std::string location;
    std::string cookie; // "name=value" of the first Set-Cookie
};

size_t OnBody(char* data, size_t size, size_t count, void* out)
{
    auto* reply = static_cast<Reply*>(out);
    // The size is tested before the append, so the body can pass 1 MiB by one chunk and then grows
    // no further.
    if (reply->body.size() < (1 << 20))
        reply->body.append(data, size * count);
    // The full count is reported even when the chunk was dropped, because curl treats a smaller
    // number as a write error and aborts the transfer.
    return size * count;
}

// curl calls this once per header line, status lines included, with data that is not
// null-terminated; hence the copy into line.
size_t OnHeader(char* data, size_t size, size_t count, void* out)
{
    auto* reply = static_cast<Reply*>(out);
    std::string line(data, size * count);
    // Matches the header name without regard to case, as HTTP requires, and returns the rest
    // without the line end and surrounding spaces; nullopt means that this is another header.
    auto value = [&](const char* name) -> std::optional<std::string> {
        const size_t n = std::strlen(name);
        if (line.size() < n || strncasecmp(line.c_str(), name, n) != 0)
            return std::nullopt;
        std::string v = line.substr(n);
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
            v.pop_back();
        while (!v.empty() && v.front() == ' ')
            v.erase(0, 1);
        return v;
    };
    if (line.compare(0, 5, "HTTP/") == 0) { // a new response (after a redirect or 100)
        reply->location.clear();
        reply->cookie.clear();
    }
    if (auto v = value("location:"))
        reply->location = *v;
    // Keeps the pair and drops the attributes: "session=ab12; Path=/" becomes "session=ab12".
    // Without a semicolon find returns npos and substr takes the whole value.
    if (auto v = value("set-cookie:"); v && reply->cookie.empty())
        reply->cookie = v->substr(0, v->find(';'));
    return size * count;
}

// A non-zero return makes curl abort the transfer, so a cancelled login leaves Post with false
// instead of waiting for the time-out.
int OnProgress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

// Blocks until the exchange ends, times out or is cancelled. True means that the transfer
// completed, whatever the HTTP status: a 401 or a redirect also returns true, and the caller has
// to look at reply->status.
bool Post(const std::string& url, const std::string& body, const std::atomic<bool>& cancel, Reply* reply)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "X-Requested-With: XMLHttpRequest");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // curl keeps this pointer instead of copying the text, so body has to live until
    // curl_easy_perform returns; as the caller's argument it does.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    // Logins run on worker threads, where curl must not use signals for its time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, ""); // the device itself, never a proxy
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are left to RunLogin, which checks that the target is the same host before it
    // sends anything there.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Connecting gets at most 5 seconds of the whole allowance: the default 10000 gives 5000 here,
    // and a configured 3000 gives 3000 for both limits.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(RequestTimeoutMs(), 5000)));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(RequestTimeoutMs()));
    UseDeviceTrust(curl);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, reply);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, reply);
    // Progress reporting is off by default, and OnProgress would never be called without this
    // line, which would leave cancel without effect on a running transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    // The option takes a plain void pointer, so const has to be cast away; OnProgress only reads
    // the flag.
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel));
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply->status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK;
}

// Starts out as the failed result: each early return in RunLogin that sets no other status reports
// "close", which covers bad input, refused destinations, transport errors and unreadable replies
// alike.
struct LoginOutcome {
    std::string status = "close";
    std::string cookie, token;
    bool https = false;
    int port = 0;
    int64_t deviceType = -1;
};

// Runs the whole login on the calling thread: ask for a challenge, switch to HTTPS where that is
// called for, prove knowledge of the password, and sort the reply into a status. Cookie, token and
// device type are filled in on success only.
LoginOutcome RunLogin(const Json::Value& request, const std::atomic<bool>& cancel)
{
    LoginOutcome out;
    const std::string ip = Text(request, "ip or id");
    const std::string user = Text(request, "user");
    const std::string password = Text(request, "password");
    const std::string protocol = json::StringOr(request, "protocol", "auto");
    // A missing port becomes 0, which the range check below turns away, so there is no default
    // port.
    const int64_t port = Int(request, "port", 0);
    auto address = ParseIpv4(ip);
    if (!address || port < 1 || port > 65535)
        return out;
    if (!DestinationAllowed(*address)) {
        ReportRefused("login", *address);
        return out;
    }
    out.https = protocol == "https";
    out.port = int(port);
    auto base = [&] { return std::string(out.https ? "https://" : "http://") + ip + ":" + std::to_string(out.port); };

    Json::Value challengeBody;
    challengeBody["data"]["username"] = user;
    Reply reply;
    if (!Post(base() + "/API/Web/Login/Challenge", Write(challengeBody), cancel, &reply)) {
        // A port that speaks only TLS fails a plain request: try it once over HTTPS.
        if (protocol != "auto" || out.https || cancel)
            return out;
        out.https = true;
        // The failed attempt may have left part of a reply behind, and OnBody would append to it.
        reply = Reply();
        if (!Post(base() + "/API/Web/Login/Challenge", Write(challengeBody), cancel, &reply))
            return out;
    }
    if (reply.status >= 300 && reply.status < 400 && protocol == "auto" && !out.https) {
        // The device serves its interface over HTTPS only: follow it there, same host only.
        const std::string prefix = "https://" + ip + ":";
        // The redirect must name the same address with an explicit port. A host name, another
        // address or a missing port ends the login with "close".
        if (reply.location.compare(0, prefix.size(), prefix) != 0)
            return out;
        const std::string rest = reply.location.substr(prefix.size());
        const auto httpsPort = ParsePort(rest.substr(0, rest.find('/')));
        if (!httpsPort)
            return out;
        out.https = true;
        out.port = *httpsPort;
        reply = Reply();
        if (!Post(base() + "/API/Web/Login/Challenge", Write(challengeBody), cancel, &reply))
            return out;
    }
    const auto challenge = wrapper::ParseChallengeReply(reply.status, reply.body);
    if (!challenge)
        return out;

    Json::Value loginBody;
    // seq is sent back from the challenge, and the proof is computed from the password together
    // with that challenge's salt, iteration count and nonce. The password itself is not part of
    // the body.
    loginBody["data"]["username"] = user;
    loginBody["data"]["seq"] = Json::Int64(challenge->seq);
    loginBody["data"]["proof"] = LoginProof(password, challenge->salt, challenge->iterations, challenge->nonce);
    // Cleared so that a cookie set by the challenge reply cannot count as the session cookie of
    // the login reply.
    reply = Reply();
    if (!Post(base() + "/API/Web/Login", Write(loginBody), cancel, &reply))
        return out;
    const wrapper::LoginReply login = wrapper::ParseLoginReply(reply.status, reply.body, !reply.cookie.empty());
    if (login.kind == wrapper::LoginReply::Kind::Refused) {
        out.status = "login_failed_or_block";
        return out;
    }
    if (login.kind == wrapper::LoginReply::Kind::NotActivated) {
        out.status = "not_activated";
        return out;
    }
    if (login.kind != wrapper::LoginReply::Kind::Success)
        return out;
    out.status = "success";
    out.cookie = reply.cookie;
    out.token = login.token;
    out.deviceType = login.deviceType;
    return out;
}

// ---- multi-device activation and update ------------------------------------------------------

struct MultiRun {
    CallbackGate gate;
    std::atomic<bool> cancel{false};
    std::mutex m;
    std::condition_variable cv;
    bool returned = false; // the starting call has returned its handle
    // The wake-up is for a worker still in WaitReturned, whose condition also accepts cancel;
    // without it a stopped run could go on sleeping there.
    void Stop()
    {
        cancel = true;
        gate.Close();
        cv.notify_all();
    }
    // Holds the worker back until StartMulti calls MarkReturned or the run is stopped. The
    // condition is tested before sleeping, so a mark made before the worker gets here is not
    // missed.
    void WaitReturned()
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return returned || cancel.load(); });
    }
    void MarkReturned()
    {
        // returned changes under the lock so that the change cannot fall between the waiter's test
        // and its sleep.
        std::lock_guard<std::mutex> lock(m);
        returned = true;
        cv.notify_all();
    }
};

HandleTable<MultiRun>& Activations()
{
    static auto* table = new HandleTable<MultiRun>(kWrapperActivateHandles);
    return *table;
}
HandleTable<MultiRun>& Updates()
{
    static auto* table = new HandleTable<MultiRun>(kWrapperUpdateHandles);
    return *table;
}

// The one shape of every activation and update result, for example {"dev id":"A1","result":"no
// response"}.
std::string ResultText(const std::string& id, const std::string& result)
{
    Json::Value v(Json::objectValue);
    v["dev id"] = id;
    v["result"] = result;
    return Write(v);
}

// One device of a multi-device request: its command, or the result decided without sending.
struct Planned {
    std::string id;
    Json::Value payload;
    std::string early; // non-empty: the result, nothing is sent
};

// Parses {"data": "<inner>", "delay", "timeout"}; the inner text's "device" array.
bool ParseMultiRequest(const char* text, Json::Value* devices, int* timeoutMs)
{
    // The request is JSON within JSON: "data" is a string that has to be parsed a second time to
    // reach the device array. The array must hold 1 to 4096 entries. The time-out comes from the
    // outer object: 3000 when missing, and held to 100 to 60000, so 50 becomes 100.
    Json::Value outer, inner;
    if (!text || !ParseObject(text, &outer) || !json::Member(outer, "data").isString() ||
        !ParseObject(Text(outer, "data"), &inner))
        return false;
    *devices = json::Member(inner, "device");
    if (!devices->isArray() || devices->empty() || devices->size() > 4096)
        return false;
    *timeoutMs = int(std::clamp<int64_t>(Int(outer, "timeout", 3000), 100, 60000));
    return true;
}

std::string TextOf(const Json::Value& o, const char* key) { return json::StringOr(o, key); }

// One planned command per named device of a request; fill writes the command. A device
// without an id cannot be named, a repeated one is asked once. False when the request is
// malformed or names no device.
template <class Fill>
bool PlanDevices(const char* requestJson, int* timeoutMs, std::vector<Planned>* planned, Fill fill)
{
    // devices is a separate value filled from the request, so the entries handed to fill do not
    // depend on the caller's text.
    Json::Value devices;
    if (!ParseMultiRequest(requestJson, &devices, timeoutMs))
        return false;
    std::set<std::string> ids;
    for (const auto& d : devices) {
        const std::string id = TextOf(d, "id");
        // insert reports false for an id already seen, so the first entry with an id wins: the ids
        // A, "", B, A plan A and B.
        if (id.empty() || !ids.insert(id).second)
            continue;
        Planned p;
        p.id = id;
        fill(d, p);
        // Entries whose result fill has already decided are planned too, because their result is
        // delivered by the same worker as the others.
        planned->push_back(std::move(p));
    }
    return !planned->empty();
}

// Registers the run, starts its worker and returns the handle at once. Unless the run is stopped,
// each planned device gets a result: the early one, what RunCommands reports, or "no response".
// onResult and user are used from the worker, so they must stay valid until the run has ended or
// been stopped.
int32_t StartMulti(HandleTable<MultiRun>& table, std::vector<Planned> planned, int timeoutMs,
                   TQWrapperTextCallback onResult, void* user)
{
    auto run = std::make_shared<MultiRun>();
    const int32_t handle = table.Add(run);
    auto target = DiscoveryTarget(DiscoveryKind::Native);
    Lib().threads.Start([run, planned = std::move(planned), timeoutMs, onResult, user, target] {
        run->WaitReturned(); // no result before the caller holds the handle
        // Checks cancel first to spare the work, then goes through the gate, which is what keeps a
        // result from reaching the caller after Stop has closed it. The text lives only until the
        // callback returns.
        auto deliver = [&](const std::string& id, const std::string& result) {
            if (run->cancel)
                return;
            const std::string text = ResultText(id, result);
            run->gate.Call([&] { onResult(text.c_str(), user); });
        };
        std::vector<WantedDevice> wanted;
        // The ids sent for but not yet answered; what is left at the end becomes "no response".
        std::set<std::string> open;
        for (const auto& p : planned) {
            if (!p.early.empty()) {
                deliver(p.id, p.early);
                continue;
            }
            WantedDevice w;
            w.target = p.id;
            const std::string id = p.id;
            // The id is captured by value because the matcher is kept in wanted and used after
            // this loop iteration is over.
            w.matches = [id](const DeviceAnnouncement& a) { return a.devId == id; };
            w.payload = p.payload;
            wanted.push_back(std::move(w));
            open.insert(p.id);
        }
        // Without a discovery target nothing is sent and open stays full, so every device that had
        // no early result is reported as "no response".
        if (!wanted.empty() && target)
            RunCommands(*target, wanted, timeoutMs, run->cancel, [&](const std::string& id, const std::string& result) {
                open.erase(id);
                deliver(id, result);
            });
        for (const auto& id : open) // every device the run did not hear from
            deliver(id, "no response");
    });
    // Lets the worker past WaitReturned. It has to come on every path that started the thread, or
    // the worker would wait until the run is stopped.
    run->MarkReturned();
    return handle;
}

void StopMultiRuns()
{
    for (auto& r : Activations().TakeAll())
        r->Stop();
    for (auto& r : Updates().TakeAll())
        r->Stop();
}


// Takes the run out of the device under the lock but abandons it after the lock is released, so
// closing the gate never happens while m is held and a callback in progress can still use the
// device. The move leaves login null, so a new login may start at once, even while the old thread
// is winding down.
void StopLogin(WrapperDevice& device)
{
    std::shared_ptr<LoginRun> run;
    {
        std::lock_guard<std::mutex> lock(device.m);
        run = std::move(device.login);
    }
    if (run)
        run->Abandon();
}

} // namespace

extern "C" {

int32_t tq_create_device(void)
{
    TQ_TRACE_CALL();
    return Devices().Add(std::make_shared<WrapperDevice>());
}

// Returns 0 as soon as the login thread is started; the outcome comes later through onResult, or
// not at all if the login is abandoned. An argument error is returned directly and produces no
// callback.
int32_t tq_device_login_ex(const TQWrapperLoginRecord* record)
{
    TQ_TRACE_CALL();
    if (!record || !record->loginJson || !record->onResult)
        return TQ_ERR_BAD_ARGUMENT;
    auto device = Devices().Find(record->device);
    if (!device)
        return TQ_ERR_BAD_ARGUMENT;
    Json::Value request;
    if (!ParseObject(record->loginJson, &request))
        return TQ_ERR_BAD_ARGUMENT;
    // curl's global set-up has to be done before the worker threads create their handles, and once
    // per process is enough.
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_ALL); });
    auto run = std::make_shared<LoginRun>();
    {
        std::lock_guard<std::mutex> lock(device->m);
        // A finished run may stay in login; it does not block the next attempt and is simply
        // replaced.
        if (device->login && !device->login->finished)
            return TQ_ERR_BAD_ARGUMENT; // one login at a time
        device->login = run;
    }
    // The callback and user pointer are copied out and the request is already parsed, so the
    // caller may discard the record when this function returns.
    auto onResult = record->onResult;
    void* user = record->user;
    // The thread holds its own reference to the device, so the object survives tq_destroy_device
    // for as long as the login is running.
    Lib().threads.Start([device, run, request, onResult, user] {
        const LoginOutcome outcome = RunLogin(request, run->cancel);
        // Stored before the callback runs, so a caller that asks tq_get_device_type from inside
        // onResult already gets the new value.
        if (outcome.status == "success")
            device->deviceType = outcome.deviceType;
        Json::Value result(Json::objectValue);
        result["status"] = outcome.status;
        // On failure "info" is still present, as an empty object.
        Json::Value info(Json::objectValue);
        if (outcome.status == "success") {
            info["cookie"] = outcome.cookie;
            info["token"] = outcome.token;
            info["is_https"] = outcome.https;
            info["port"] = outcome.port;
        }
        result["info"] = info;
        const std::string text = Write(result);
        if (!run->cancel)
            run->gate.Call([&] { onResult(text.c_str(), user); });
        // Set after the callback has returned: while the device still holds this run, a login
        // started on it from inside onResult is refused.
        run->finished = true;
    });
    return 0;
}

// -1 stands both for an unknown handle and for a device that has not logged in successfully yet.
int64_t tq_get_device_type(int32_t device)
{
    TQ_TRACE_CALL();
    auto d = Devices().Find(device);
    return d ? d->deviceType.load() : -1;
}

// Abandons a login in progress and forgets a finished one. No request goes to the device, and the
// handle stays usable for another login.
int32_t tq_device_logout(int32_t device)
{
    TQ_TRACE_CALL();
    auto d = Devices().Find(device);
    if (!d)
        return TQ_FAIL;
    StopLogin(*d);
    return TQ_OK;
}

// Take removes the handle first, so later calls with it find nothing, and then a login in progress
// is abandoned.
int32_t tq_destroy_device(int32_t device)
{
    TQ_TRACE_CALL();
    auto d = Devices().Take(device);
    if (!d)
        return TQ_FAIL;
    StopLogin(*d);
    return TQ_OK;
}

namespace {

// Multi-device searches started close together with the same options share one discovery
// round: one probe from one socket, and every answer handed to each search of the round (each
// device once per search, or to a search that takes every answer each answer with the address
// it came from; then each search's own end mark). A round takes searches for a short gathering
// time after its first (TQSDK_SEARCH_GATHER_MS, default 50 ms), then sends. So a program that
// searches for many devices at once sends one probe, and each device answers it once, however
// many searches wait for it.
struct SearchMember {
    // One search within a round. The two entry points each pass one callback and null for the
    // other, so exactly one of onReply and onAnswer is set.
    std::shared_ptr<SearchRun> run;
    TQWrapperTextCallback onReply = nullptr;   // each device once
    TQWrapperAnswerCallback onAnswer = nullptr; // or every answer, with its address
    void* user = nullptr;
    int32_t handle = 0;
    // A null text is the end mark. It goes to whichever callback the search was started with.
    void End() const
    {
        if (onAnswer)
            onAnswer(nullptr, nullptr, user);
        else
            onReply(nullptr, user);
    }
};

struct SearchRound {
    std::vector<SearchMember> members; // guarded by RoundsMutex()
};

// One lock for both the map of open rounds and the member lists, so that joining a round and
// closing it cannot overlap.
std::mutex& RoundsMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

// The rounds still taking searches, by their options.
std::map<std::string, std::shared_ptr<SearchRound>>& OpenRounds()
{
    static auto* rounds = new std::map<std::string, std::shared_ptr<SearchRound>>;
    return *rounds;
}

// Zero is a valid setting here and means no gathering; text that is not a number also gives 0, and
// 9000 is cut to 5000.
int GatherMs()
{
    const char* v = std::getenv("TQSDK_SEARCH_GATHER_MS");
    return v ? std::clamp(std::atoi(v), 0, 5000) : 50;
}

// Called once per round, by the search that opened it. Its worker waits for others to join, closes
// the round, sends one probe, hands the answers out and then ends each member. probe and plan are
// copies because the worker still has to fill in the probe id and its encoding.
void RunSearchRound(const std::string& key, const std::shared_ptr<SearchRound>& round, Probe probe, UdpSearchPlan plan)
{
    // Stopped by a library release, like every run.
    auto roundRun = std::make_shared<SearchRun>();
    Lib().runs.Add(roundRun);
    Lib().threads.Start([key, round, roundRun, probe, plan]() mutable {
        const int gather = GatherMs();
        // Sleeps in short steps so that a release is noticed within about 10 ms. A gathering time
        // of 25 is slept as 10, 10 and 5.
        for (int waited = 0; waited < gather && !roundRun->cancel; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, gather - waited)));
        std::vector<SearchMember> members;
        {
            // Closing the round and copying its members happen under one lock: a search either
            // joins before the copy and gets answers, or finds no open round and opens a new one.
            // Without that, a late search could join a list nobody reads again. Only this round's
            // own map entry is erased.
            std::lock_guard<std::mutex> lock(RoundsMutex());
            auto it = OpenRounds().find(key);
            if (it != OpenRounds().end() && it->second == round)
                OpenRounds().erase(it);
            members = round->members;
        }
        // The id is assigned here and not before, because the key of a round contains the encoded
        // probe: an id per search would make every key different and no round would be shared.
        probe.id = NextProbeId();
        plan.probe = EncodeProbe(probe);
        // What a device list takes is each device once; the searches that take every answer
        // see repeats and answers from hosts that answer as another device too.
        std::set<SeenKey> seen;
        const bool takeEvery =
            std::any_of(members.begin(), members.end(), [](const SearchMember& m) { return m.onAnswer != nullptr; });
        if (!plan.targets.empty() && !roundRun->cancel) {
            // Answers that cannot be decoded or that carry another probe's id are dropped, so
            // replies meant for a different search on the network do not get in.
            RunUdpSearch(plan, roundRun->cancel, [&](uint32_t source, const char* data, size_t size) {
                auto a = DecodeAnnouncement(data, size);
                if (!a || a->first != probe.id)
                    return;
                // A device is known by its address and MAC together. If one device answers three
                // times, an onReply member hears of it once and an onAnswer member three times.
                const bool first = seen.insert(SeenKeyOf(a->second.ip, a->second.mac)).second;
                if (!first && !takeEvery)
                    return;
                const std::string text = MultiSearchReplyJson(a->second);
                const std::string from = takeEvery ? FormatIpv4(source) : std::string();
                for (SearchMember& m : members) {
                    if (m.onAnswer)
                        m.run->gate.Call([&] { m.onAnswer(text.c_str(), from.c_str(), m.user); });
                    else if (first)
                        m.run->gate.Call([&] { m.onReply(text.c_str(), m.user); });
                }
            });
        }
        // A stopped search gets no end mark, since its caller has already given it up, and after a
        // library release nobody gets one. The run leaves Lib().runs in either case.
        for (SearchMember& m : members) {
            if (!m.run->cancel && !roundRun->cancel) {
                // The handle is given up after the end mark, not before: a stop that comes
                // while the mark is being delivered still finds the run and waits at its gate,
                // so when the stop returns the mark is done with the caller's data.
                m.run->gate.Call([&] { m.End(); });
                Searches().Take(m.handle);
            }
            Lib().runs.Remove(m.run);
        }
        Lib().runs.Remove(roundRun);
    });
}

// Starts a multi-device search with either callback: the search joins the open round of its
// options, or opens one.
int32_t StartMultiSearch(const char* optionsJson, TQWrapperTextCallback onReply, TQWrapperAnswerCallback onAnswer,
                         void* user)
{
    // Returns 0 when the options do not parse or no callback is given; otherwise a handle that
    // tq_stop_multi_search accepts until the end mark has been delivered.
    Json::Value options;
    if (!optionsJson || (!onReply && !onAnswer) || !ParseObject(optionsJson, &options))
        return 0;
    auto run = std::make_shared<SearchRun>();
    // The handle is made before the search joins a round, because the round's worker needs it to
    // give the search up at the end.
    const int32_t handle = Searches().Add(run);
    Lib().runs.Add(run);
    Probe probe;
    probe.delayMs = int(std::clamp<int64_t>(Int(options, "delay", 200), 0, 5000));
    probe.mustUnderstand = json::BoolOr(options, "must understand", false);
    const Json::Value& manufactures = json::Member(options, "manufactures");
    // A value that is not an array adds no names, and entries that are not strings are passed
    // over, so bad filters do not fail the search.
    for (int i = 0; manufactures.isArray() && i < int(manufactures.size()); ++i) {
        std::string m;
        if (json::ReadString(json::Element(manufactures, i), &m))
            probe.manufactures.push_back(m);
    }
    UdpSearchPlan plan;
    plan.port = kDiscoveryPort;
    plan.collectMs = int(std::clamp<int64_t>(Int(options, "timeout", 3000), 100, 60000));
    plan.repeats = 3;
    // With no target the search still runs its course: the round sends nothing and goes straight
    // to the end marks.
    if (auto target = DiscoveryTarget(DiscoveryKind::Native))
        plan.targets.push_back(*target);
    // Searches of the same probe, time-out and destination share a round.
    std::string key = EncodeProbe(probe) + "/" + std::to_string(plan.collectMs);
    // Destinations belong to the key because the whole round uses the plan of its first search. A
    // key has the form of the encoded probe, then /3000, then one /target for each destination.
    for (uint32_t t : plan.targets)
        key += "/" + std::to_string(t);
    std::shared_ptr<SearchRound> round;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(RoundsMutex());
        // operator[] creates an empty slot for a new key, and open refers to that slot, so the
        // assignment below publishes the round to later searches. The lookup and the joining share
        // one lock, so two searches cannot both open a round for the same key.
        std::shared_ptr<SearchRound>& open = OpenRounds()[key];
        if (!open) {
            open = std::make_shared<SearchRound>();
            first = true;
        }
        round = open;
        round->members.push_back({run, onReply, onAnswer, user, handle});
    }
    // A search that joined an open round starts nothing itself; the worker of the first one serves
    // it.
    if (first)
        RunSearchRound(key, round, probe, plan);
    return handle;
}

} // namespace

int32_t tq_start_multi_search(const char* optionsJson, TQWrapperTextCallback onReply, void* user)
{
    TQ_TRACE_CALL();
    return onReply ? StartMultiSearch(optionsJson, onReply, nullptr, user) : 0;
}

int32_t tq_start_multi_search_answers(const char* optionsJson, TQWrapperAnswerCallback onAnswer, void* user)
{
    TQ_TRACE_CALL();
    return onAnswer ? StartMultiSearch(optionsJson, nullptr, onAnswer, user) : 0;
}

int32_t tq_stop_multi_search(int32_t run)
{
    TQ_TRACE_CALL();
    return Searches().TakeAndStop(run);
}

// Searches an address range and reports through onReply, ending with a null text. There is no
// handle, so a caller cannot stop one such search by itself; its run is registered with
// Lib().runs. Null arguments return an error without starting anything.
int32_t tq_search_device(const char* requestJson, TQWrapperTextCallback onReply, void* user)
{
    TQ_TRACE_CALL();
    Json::Value request;
    if (!requestJson || !onReply)
        return TQ_ERR_BAD_ARGUMENT;
    UdpSearchPlan plan;
    plan.port = kDiscoveryPort;
    plan.collectMs = kRangeWaitMs;
    plan.repeats = 2;
    Probe probe;
    probe.id = NextProbeId();
    plan.probe = EncodeProbe(probe);
    // Starts as an error so that a request that does not parse counts as refused without a branch
    // of its own.
    int refused = TQ_ERR_BAD_ARGUMENT;
    if (ParseObject(requestJson, &request))
        refused = RangeTargets(Text(request, "start ip"), Text(request, "stop ip"), &plan.targets);
    // A refused range may have filled in some targets already. They are dropped, yet the discovery
    // is still started with an empty list, and the error is returned as well.
    if (refused)
        plan.targets.clear();
    DiscoveryCallbacks cb;
    // The callbacks run after this function has returned, so they hold copies of onReply and user.
    // The reply text is a temporary that ends with the call, so a caller who needs it longer has
    // to copy it.
    cb.onDevice = [onReply, user](const DeviceAnnouncement& d) { onReply(RangeSearchReplyJson(d).c_str(), user); };
    cb.onEnd = [onReply, user] { onReply(nullptr, user); };
    StartDiscovery(Lib().threads, Lib().runs, std::make_shared<SearchRun>(), std::move(plan), probe.id, std::move(cb));
    return refused ? refused : TQ_OK;
}

int32_t tq_wrapper_release(void)
{
    TQ_TRACE_CALL();
    ReleaseAll();
    return TQ_OK;
}

int32_t tq_start_multi_activate(const char* requestJson, TQWrapperTextCallback onResult, void* user)
{
    TQ_TRACE_CALL();
    int timeoutMs = 3000;
    std::vector<Planned> planned;
    // Sets no early result, so each device planned for activation is sent its command.
    auto fill = [](const Json::Value& d, Planned& p) {
        p.payload["op"] = "activate";
        p.payload["key"] = TextOf(d, "key");
        p.payload["password"] = TextOf(d, "password");
        p.payload["is sync pwd"] = json::BoolOr(d, "is sync pwd", false);
        p.payload["conn ipc pwd"] = TextOf(d, "conn ipc pwd");
    };
    // 0 means that nothing was started: no callback, a malformed request or no device with an id.
    if (!onResult || !PlanDevices(requestJson, &timeoutMs, &planned, fill))
        return 0;
    return StartMulti(Activations(), std::move(planned), timeoutMs, onResult, user);
}

int32_t tq_stop_multi_activate(int32_t run)
{
    TQ_TRACE_CALL();
    return Activations().TakeAndStop(run);
}

int32_t tq_start_multi_update(const char* requestJson, TQWrapperTextCallback onResult, void* user)
{
    TQ_TRACE_CALL();
    int timeoutMs = 3000;
    std::vector<Planned> planned;
    auto fill = [](const Json::Value& d, Planned& p) {
        Json::Value info;
        if (!ParseObject(TextOf(d, "info"), &info)) {
            p.early = "check error";
        } else if (auto ip = ParseIpv4(TextOf(info, "wired ip")); ip && LoopbackOnly() && !IsLoopback(*ip)) {
            p.early = "update failed"; // the device would leave the loopback network
        }
        // Filled in even when early is set; StartMulti looks at early first and then never uses
        // the payload.
        p.payload["op"] = "update";
        p.payload["key"] = TextOf(d, "key");
        p.payload["username"] = TextOf(d, "username");
        p.payload["password"] = TextOf(d, "password");
        p.payload["info"] = info;
    };
    if (!onResult || !PlanDevices(requestJson, &timeoutMs, &planned, fill))
        return 0;
    return StartMulti(Updates(), std::move(planned), timeoutMs, onResult, user);
}

int32_t tq_stop_multi_update(int32_t run)
{
    TQ_TRACE_CALL();
    return Updates().TakeAndStop(run);
}

} // extern "C"
