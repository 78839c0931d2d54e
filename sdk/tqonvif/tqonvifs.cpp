// The ONVIF library: WS-Discovery searches, and sessions and network settings over the device
// service (SOAP over HTTP with a WS-Security UsernameToken digest).
#include "TQOnvifs.h"

#include <cstring>
#include <ctime>
#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <curl/curl.h>
#include <map>
#include <openssl/x509.h>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "cryptoutil.h"
#include "httpdigest.h"
#include "onvifreplies.h"
#include "xmlreader.h"

#include "library.h"
#include "trace.h"
#include "netpolicy.h"
#include "tlstrust.h"
#include "wsdiscovery.h"

using namespace tqsdk;

namespace {

Library& Lib()
{
    static Library* lib = new Library;
    return *lib;
}

HandleTable<SearchRun>& Searches()
{
    static auto* table = new HandleTable<SearchRun>(kOnvifSearchHandles);
    return *table;
}

std::atomic<int32_t> g_searchSeconds{2}, g_connectSeconds{2}, g_requestSeconds{2};

void StopSessions();

struct Finaliser {
    ~Finaliser()
    {
        for (auto& r : Searches().TakeAll())
            r->Stop();
        StopSessions();
        Lib().Shutdown();
    }
} g_finaliser;

// ---- where found devices serve their device service -------------------------------------------

const char* kDefaultServicePath = "/onvif/device_service";
// The XAddrs of one host kept for an endpoint.
constexpr size_t kMaxXaddrsKept = 8;

struct ServiceAddress {
    bool https = false;
    int port = 80;
    std::string path = kDefaultServicePath;
};

// An endpoint a search found: where it serves (the XAddr chosen), then the match's other
// XAddrs of the same host in its order, for a session whose TLS connection fails.
struct FoundService {
    uint32_t ip = 0;
    std::vector<ServiceAddress> addresses; // never empty
};

// An endpoint as the searches tell them apart: its reference at one service address, kept as
// a digest of both, so that what a key costs does not grow with what a device sent.
using EndpointKey = SeenKey;

// What the searches learnt: each endpoint found (its reference and service address) under a
// number of its own, which its search record carries, so that two endpoints behind one
// address and port (two paths) and two devices of one cloned reference stay apart. A session
// that names no number takes the endpoint last found at its address and port. At most
// kMaxEntries endpoints and kMaxBytes of them (their paths counted); the oldest go first.
class ServiceBook {
public:
    uint32_t Remember(const EndpointKey& key, const FoundService& found)
    {
        std::lock_guard<std::mutex> lock(m_);
        uint32_t id = 0;
        auto known = byKey_.find(key);
        if (known != byKey_.end()) {
            id = known->second;
        } else {
            if (byId_.size() >= kMaxEntries)
                Forget(byId_.begin()->first); // the oldest
            id = ++last_;
            if (id == 0) // after four thousand million endpoints
                id = ++last_;
            byKey_[key] = id;
        }
        Entry& entry = byId_[id];
        entry.key = key;
        Place(id, entry, found);
        while (bytes_ > kMaxBytes && byId_.size() > 1 && byId_.begin()->first != id)
            Forget(byId_.begin()->first);
        return id;
    }
    // The endpoint of this number, else the one last found at this address and port; its
    // number goes to *found.
    std::optional<FoundService> Find(uint32_t id, uint32_t ip, int port, uint32_t* found) const
    {
        std::lock_guard<std::mutex> lock(m_);
        auto it = id ? byId_.find(id) : byId_.end();
        if (it == byId_.end()) {
            auto at = byAddress_.find(std::make_pair(ip, port));
            it = at == byAddress_.end() ? byId_.end() : byId_.find(at->second);
        }
        if (it == byId_.end())
            return std::nullopt;
        *found = it->first;
        return it->second.found;
    }
    // A session followed its endpoint (to a new address, or its first XAddr to a new port).
    void Moved(uint32_t id, const FoundService& now)
    {
        std::lock_guard<std::mutex> lock(m_);
        auto it = byId_.find(id);
        if (it != byId_.end() && !now.addresses.empty())
            Place(id, it->second, now);
    }

private:
    using AddressKey = std::pair<uint32_t, int>;
    struct Entry {
        EndpointKey key{};
        FoundService found;
        AddressKey at{0, 0}; // where a session without a number finds it
        size_t bytes = 0;    // what it costs, as counted against kMaxBytes
    };
    // An entry's cost: the entry and its index nodes, each address and its path.
    static size_t Cost(const FoundService& found)
    {
        size_t n = 256;
        for (const ServiceAddress& a : found.addresses)
            n += sizeof a + a.path.size();
        return n;
    }
    void Unplace(uint32_t id, const Entry& e)
    {
        auto a = byAddress_.find(e.at);
        if (a != byAddress_.end() && a->second == id)
            byAddress_.erase(a);
    }
    void Place(uint32_t id, Entry& e, const FoundService& found)
    {
        Unplace(id, e);
        bytes_ -= e.bytes;
        e.bytes = Cost(found);
        bytes_ += e.bytes;
        e.found = found;
        e.at = std::make_pair(found.ip, found.addresses.front().port);
        byAddress_[e.at] = id;
    }
    void Forget(uint32_t id)
    {
        auto it = byId_.find(id);
        if (it == byId_.end())
            return;
        byKey_.erase(it->second.key);
        Unplace(id, it->second);
        bytes_ -= it->second.bytes;
        byId_.erase(it);
    }
    static constexpr size_t kMaxEntries = 65536;
    static constexpr size_t kMaxBytes = 32u << 20;
    mutable std::mutex m_;
    uint32_t last_ = 0;
    size_t bytes_ = 0;
    std::map<uint32_t, Entry> byId_;
    std::map<EndpointKey, uint32_t> byKey_;
    std::map<AddressKey, uint32_t> byAddress_;
};

ServiceBook& Services()
{
    static auto* book = new ServiceBook;
    return *book;
}

// Where a match's endpoint serves: the XAddr chosen, then its other XAddrs of that host.
FoundService FoundAt(const WsProbeMatch& m, const onvif::Xaddr& chosen)
{
    FoundService f;
    f.ip = chosen.ipv4.value_or(0);
    auto address = [](const onvif::Xaddr& x) {
        ServiceAddress a;
        a.https = x.https;
        a.port = x.port;
        a.path = x.path;
        return a;
    };
    f.addresses.push_back(address(chosen));
    for (const std::string& url : m.xaddrs) {
        const auto x = onvif::ParseXaddr(url);
        if (!x || !x->ipv4 || *x->ipv4 != f.ip || (x->https == chosen.https && x->port == chosen.port && x->path == chosen.path))
            continue;
        if (f.addresses.size() >= kMaxXaddrsKept)
            break;
        f.addresses.push_back(address(*x));
    }
    return f;
}

// The devices one search reports at most.
constexpr size_t kMaxFound = 65536;

// ---- the device service ------------------------------------------------------------------------

const char* kSoapOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
    "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
    "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">";
constexpr size_t kMaxReply = 512 * 1024;

struct Target {
    std::string host;
    int port = 80;
    ServiceAddress service; // its scheme and path (the port is `port`)
    std::string user, password;
    int64_t clockOffset = 0; // device UTC minus ours, learnt at the session start
    // A device that asked for HTTP digest authentication: the challenge its requests answer
    // from then on (in place of the UsernameToken), and the uses of its nonce so far.
    std::optional<digest::Challenge> challenge;
    uint32_t nonceCount = 0;
};

struct SoapReply {
    bool transport = false;      // an HTTP answer came
    bool couldNotConnect = false;
    bool tlsFailed = false;      // an https connection failed in its TLS handshake or its certificate
    bool connectionDropped = false; // the connection ended before any answer came
    long status = 0;
    bool notAuthorized = false;
    std::unique_ptr<xml::Node> body; // the Body element's first child, for a successful answer
};

size_t OnSoapBody(char* data, size_t size, size_t count, void* out)
{
    auto* s = static_cast<std::string*>(out);
    if (s->size() + size * count > kMaxReply)
        return 0; // too large: the transfer fails
    s->append(data, size * count);
    return size * count;
}

// The WWW-Authenticate values of an answer; header lines beyond kMaxHeaderBytes in all fail the
// transfer.
struct AnswerHeaders {
    size_t bytes = 0;
    std::vector<std::string> challenges;
};

size_t OnSoapHeader(char* data, size_t size, size_t count, void* out)
{
    auto* h = static_cast<AnswerHeaders*>(out);
    const size_t n = size * count;
    h->bytes += n;
    if (h->bytes > 4 * digest::kMaxHeaderBytes)
        return 0;
    const std::string line(data, n);
    if (line.compare(0, 5, "HTTP/") == 0)
        h->challenges.clear(); // a new answer (after a 100 Continue)
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return n;
    std::string name = line.substr(0, colon);
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name == "www-authenticate" && h->challenges.size() < digest::kMaxChallenges) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
            value.pop_back();
        h->challenges.push_back(value);
    }
    return n;
}

int OnSoapProgress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

std::string UtcText(int64_t seconds)
{
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The WS-Security header with a UsernameToken password digest.
std::string SecurityHeader(const Target& t)
{
    const std::string nonce = RandomBytes(16);
    const std::string created = UtcText(int64_t(std::time(nullptr)) + t.clockOffset);
    const std::string digest = Base64Encode(Sha1(nonce + created + t.password));
    return "<s:Header><wsse:Security s:mustUnderstand=\"1\"><wsse:UsernameToken><wsse:Username>" + xml::Escape(t.user) +
           "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" + digest +
           "</wsse:Password><wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" + Base64Encode(nonce) +
           "</wsse:Nonce><wsu:Created>" + created + "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>";
}

std::string HexOf(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlFree>;

// One request. `curl` is the session's handle, so that its requests share one connection
// where the device keeps it open. An authenticated request carries the UsernameToken; once the
// device has asked for HTTP digest instead (a 401 with a Digest challenge), the session's
// requests answer that challenge, and a stale nonce is answered once more with the new one.
enum SoapRetry : unsigned { kRetriedDigest = 1, kRetriedStale = 2 };
SoapReply Soap(CURL* curl, Target& t, const std::string& body, bool authenticate, int timeoutMs,
               const std::atomic<bool>& cancel, unsigned retried = 0)
{
    SoapReply out;
    auto address = ParseIpv4(t.host);
    if (!address || !curl)
        return out;
    if (!DestinationAllowed(*address)) {
        ReportRefused("ONVIF request", *address);
        return out;
    }
    const bool byDigest = authenticate && t.challenge;
    const std::string envelope = std::string(kSoapOpen) + (authenticate && !byDigest ? SecurityHeader(t) : std::string()) +
                                 "<s:Body>" + body + "</s:Body></s:Envelope>";
    const std::string url = std::string(t.service.https ? "https://" : "http://") + t.host + ":" + std::to_string(t.port) +
                            t.service.path;
    std::string reply;
    AnswerHeaders answerHeaders;
    curl_easy_reset(curl); // options only: the connection stays for the next request
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/soap+xml; charset=utf-8");
    if (byDigest) {
        const std::string authorization = digest::Authorization(*t.challenge, t.user, t.password, "POST", t.service.path,
                                                                ++t.nonceCount, HexOf(RandomBytes(16)));
        if (authorization.empty()) {
            curl_slist_free_all(headers);
            out.notAuthorized = true; // no answer can be made to this challenge with these credentials
            return out;
        }
        headers = curl_slist_append(headers, ("Authorization: " + authorization).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(envelope.size()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, ""); // the device itself, never a proxy
    // A device that announced https is spoken to over TLS or not at all.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, t.service.https ? "https" : "http");
    if (t.service.https)
        UseDeviceTrust(curl);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnSoapBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnSoapHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answerHeaders);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnSoapProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel));
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    out.couldNotConnect = rc == CURLE_COULDNT_CONNECT;
    out.connectionDropped = rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR;
    out.tlsFailed = t.service.https && (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CONNECT_ERROR ||
                                        rc == CURLE_SSL_CERTPROBLEM || rc == CURLE_SSL_ISSUER_ERROR);
    if (out.tlsFailed) {
        // Why the certificate was not taken, in the TLS library's own words (0: it was, and the
        // handshake failed otherwise).
        long verify = 0;
        curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
        std::fprintf(stderr, "TQSDK: ONVIF %s: TLS failed (%s): certificate verify result %ld: %s\n", url.c_str(),
                     curl_easy_strerror(rc), verify, X509_verify_cert_error_string(verify));
    }
    if (rc != CURLE_OK)
        return out;
    out.transport = true;
    if (authenticate && out.status == 401) {
        const std::vector<digest::Challenge> offered = digest::DigestChallenges(answerHeaders.challenges);
        // The first digest challenge switches the session to digest; later, only a stale nonce
        // is worth another try (once per request). Anything else refuses the credentials.
        const unsigned retry = offered.empty() ? 0u
                               : !byDigest     ? unsigned(kRetriedDigest)
                               : offered.front().stale ? unsigned(kRetriedStale)
                                                       : 0u;
        if (retry != 0 && !(retried & retry)) {
            t.challenge = offered.front();
            t.nonceCount = 0;
            return Soap(curl, t, body, authenticate, timeoutMs, cancel, retried | retry);
        }
    }
    onvif::SoapAnswer answer = onvif::ReadSoapReply(out.status, reply);
    out.body = std::move(answer.body);
    out.notAuthorized = answer.notAuthorized;
    return out;
}

// The device's clock as a session asks it: plainly, as ONVIF has it, and with the credentials
// when the device refuses that (a 401, or a NotAuthorized fault: a device that wants HTTP
// digest or the UsernameToken on every request). A clock that reads as a date sets the
// target's offset.
SoapReply AskClock(CURL* curl, Target& t, int timeoutMs, const std::atomic<bool>& cancel)
{
    const std::string body = "<tds:GetSystemDateAndTime/>";
    SoapReply clock = Soap(curl, t, body, false, timeoutMs, cancel);
    if (clock.transport && clock.notAuthorized && !cancel)
        clock = Soap(curl, t, body, true, timeoutMs, cancel);
    if (const auto deviceNow = clock.body ? onvif::ReadDeviceClock(*clock.body) : std::nullopt)
        t.clockOffset = *deviceNow - int64_t(std::time(nullptr));
    return clock;
}

CurlHandle NewCurl()
{
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_ALL); });
    return CurlHandle(curl_easy_init());
}

int PrefixOf(uint32_t mask)
{
    int n = 0;
    for (uint32_t v = mask; v & 0x80000000u; v <<= 1)
        ++n;
    return n;
}

uint32_t Bytes4(const uint8_t* b) { return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]; }
void Put4(uint8_t* b, uint32_t v)
{
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}

struct NetworkState {
    std::string token = "eth0";
    uint32_t ip = 0, mask = 0, gateway = 0, dns = 0;
    int port = 0;
    bool dhcp = false;
    std::string mac;
};

struct OnvifSession {
    CallbackGate gate;
    std::atomic<bool> stop{false};
    std::atomic<bool> open{false};
    std::mutex m; // one request sequence at a time; guards what follows
    Target target;
    CurlHandle curl = NewCurl();
    // The endpoint the search found (0: none), and where its host serves it: the XAddr found
    // first, then the others of that host, taken in turn when a TLS connection fails; the one
    // spoken to is target's.
    uint32_t serviceId = 0;
    std::vector<ServiceAddress> addresses;
    size_t inUse = 0;
    // The settings the last query read, for the write that follows it; cleared by a write.
    std::optional<NetworkState> lastRead;
    void* user = nullptr;
    TQStatusCallback onStatus = nullptr;
    void Stop()
    {
        stop = true;
        gate.Close();
    }
    SoapReply Request(const std::string& body, bool authenticate, int timeoutMs)
    {
        return Soap(curl.get(), target, body, authenticate, timeoutMs, stop);
    }
    // The target of the i-th address, as a new session would speak to it (no challenge yet).
    Target TargetAt(size_t i) const
    {
        Target t = target;
        t.service = addresses[i];
        t.port = addresses[i].port;
        t.challenge.reset();
        t.nonceCount = 0;
        return t;
    }
    // Tells the book where the endpoint now is, for the sessions after this one.
    void RememberWhere()
    {
        if (serviceId == 0 || inUse >= addresses.size())
            return;
        addresses[inUse].port = target.port;
        FoundService now;
        now.ip = ParseIpv4(target.host).value_or(0);
        now.addresses = addresses;
        Services().Moved(serviceId, now);
    }
};

// One try of the clock at one of a host's addresses, on a library thread of its own.
struct ClockAttempt {
    size_t index = 0;
    Target target;
    CurlHandle curl = NewCurl();
    std::atomic<bool> cancel{false};
    // Guarded by the race's mutex:
    bool done = false;
    SoapReply reply;
};
struct ClockRace {
    std::mutex m;
    std::condition_variable cv;
};

// Reaches the device at one of its host's addresses within one deadline: the clock is asked
// at the first address, then at the next one each time an attempt fails, or after a stagger
// while the earlier ones still wait, so that a working address is reached in time however
// slowly the others fail or stall. The first address that gives an HTTP answer is the
// session's from then on (its connection too); the other attempts are let go. Returns that
// answer; with none, the first address's failure.
constexpr int kAttemptStaggerMs = 500;
SoapReply Reach(OnvifSession& s, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const size_t n = s.addresses.size();
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    const auto stagger = std::chrono::milliseconds(std::min(kAttemptStaggerMs, timeoutMs / int(n + 1)));
    auto race = std::make_shared<ClockRace>();
    std::vector<std::shared_ptr<ClockAttempt>> attempts;
    std::shared_ptr<ClockAttempt> winner;
    auto nextStart = start;
    size_t failed = 0;
    std::unique_lock<std::mutex> lock(race->m);
    while (!s.stop) {
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        if (attempts.size() < n && now >= nextStart) {
            auto a = std::make_shared<ClockAttempt>();
            a->index = attempts.size();
            a->target = s.TargetAt(a->index);
            const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
            Lib().threads.Start([race, a, ms] {
                SoapReply r = AskClock(a->curl.get(), a->target, ms, a->cancel);
                std::lock_guard<std::mutex> done(race->m);
                a->reply = std::move(r);
                a->done = true;
                race->cv.notify_all();
            });
            attempts.push_back(a);
            nextStart = now + stagger;
            continue;
        }
        size_t failedNow = 0;
        for (const auto& a : attempts) {
            if (a->done && a->reply.transport && !winner)
                winner = a;
            failedNow += a->done && !a->reply.transport ? 1 : 0;
        }
        if (winner || failedNow == n)
            break;
        if (failedNow > failed) // a failure lets the next address start at once
            nextStart = now;
        failed = failedNow;
        // Woken by an attempt's end; the session's stop is looked at every 50 ms.
        auto wake = std::min(deadline, now + std::chrono::milliseconds(50));
        if (attempts.size() < n)
            wake = std::min(wake, nextStart);
        race->cv.wait_until(lock, wake);
    }
    for (const auto& a : attempts)
        if (a != winner)
            a->cancel = true;
    if (!winner)
        return attempts.empty() || !attempts.front()->done ? SoapReply() : std::move(attempts.front()->reply);
    s.inUse = winner->index;
    s.target = winner->target;
    s.curl = std::move(winner->curl);
    return std::move(winner->reply);
}

HandleTable<OnvifSession>& Sessions()
{
    static auto* table = new HandleTable<OnvifSession>(kOnvifSessionHandles);
    return *table;
}

int RequestMs() { return g_requestSeconds * 1000; }

// A set that moves the device (its address, or its web server's port): its next answer may
// come only once it listens anew, and a connection it took while it was closing its listeners
// ends without an answer.
SoapReply SoapAfterMove(OnvifSession& s, const std::string& body)
{
    SoapReply r;
    for (int attempt = 0; attempt < 20 && !s.stop; ++attempt) {
        r = s.Request(body, true, RequestMs());
        if (!r.couldNotConnect && !r.connectionDropped)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return r;
}

// Reads what command 511 covers; false when any request fails.
bool ReadNetwork(OnvifSession& s, NetworkState* n)
{
    SoapReply r = SoapAfterMove(s, "<tds:GetNetworkInterfaces/>"); // the device may have just moved
    // Of several interfaces, the one this session speaks to.
    const uint32_t inUse = ParseIpv4(s.target.host).value_or(0);
    const auto settings = r.body ? onvif::ReadNetworkInterfaces(*r.body, inUse) : std::nullopt;
    if (!settings)
        return false;
    n->token = settings->token;
    n->dhcp = settings->dhcp;
    n->ip = settings->ip;
    n->mac = settings->mac;
    const int prefix = settings->prefix;
    n->mask = prefix == 0 ? 0 : prefix == 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1);
    r = s.Request("<tds:GetNetworkDefaultGateway/>", true, RequestMs());
    const auto gateway = r.body ? onvif::ReadGateway(*r.body) : std::nullopt;
    if (!gateway)
        return false;
    n->gateway = *gateway;
    r = s.Request("<tds:GetDNS/>", true, RequestMs());
    const auto dns = r.body ? onvif::ReadDns(*r.body) : std::nullopt;
    if (!dns)
        return false;
    n->dns = *dns;
    r = s.Request("<tds:GetNetworkProtocols/>", true, RequestMs());
    if (!r.body)
        return false;
    n->port = onvif::ReadProtocolPort(*r.body, s.target.service.https ? "HTTPS" : "HTTP").value_or(s.target.port);
    return true;
}

// Waits (at most 180 s) for a device told to restart to answer at the session's
// address, and checks that it is that device (its interface's MAC, where it named one) and
// holds that address there: true once it does. A device still starting its services, or
// another device at that address, is asked again until the time is up.
// TQSDK_ONVIF_RESTART_MS shortens (or lengthens, up to an hour) the wait for tests.
int RestartWaitMs()
{
    const char* v = std::getenv("TQSDK_ONVIF_RESTART_MS");
    const long ms = v ? std::strtol(v, nullptr, 10) : 0;
    return ms > 0 && ms <= 3600000 ? int(ms) : 180000;
}
bool AnswersAfterRestart(OnvifSession& s, const std::string& mac)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(RestartWaitMs());
    const uint32_t expected = ParseIpv4(s.target.host).value_or(0);
    while (!s.stop && Clock::now() < deadline) {
        // Each try as a new session would ask: a restarted device knows no nonce it handed out
        // before, and its clock may differ. The clock first (with the credentials when the
        // device refuses it without), at each of the host's addresses as a session start
        // tries them: the one spoken to before may no longer serve there (a certificate made
        // for the old address).
        SoapReply clock = Reach(s, RequestMs());
        if (clock.body && onvif::ReadDeviceClock(*clock.body)) {
            SoapReply r = s.Request("<tds:GetNetworkInterfaces/>", true, RequestMs());
            const auto settings = r.body ? onvif::ReadNetworkInterfaces(*r.body, expected) : std::nullopt;
            const auto sameMac = [&](const std::string& other) {
                return std::equal(mac.begin(), mac.end(), other.begin(), other.end(), [](char x, char y) {
                    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
                });
            };
            if (settings && settings->ip == expected && (mac.empty() || sameMac(settings->mac)))
                return true;
        }
        for (int i = 0; i < 10 && !s.stop; ++i) // half a second between tries
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void StopSessions()
{
    for (auto& s : Sessions().TakeAll())
        s->Stop();
}

} // namespace

extern "C" {

int32_t TQOnvifInit(void)
{
    TQ_TRACE_CALL();
    Lib().initialised = true;
    return TQ_OK;
}

int32_t TQOnvifRelease(void)
{
    TQ_TRACE_CALL();
    Lib().initialised = false;
    for (auto& r : Searches().TakeAll())
        r->Stop();
    StopSessions();
    Lib().Shutdown();
    return TQ_OK;
}

int32_t TQOnvifSetSearchTimeout(int32_t searchSeconds, int32_t connectSeconds, int32_t requestSeconds)
{
    TQ_TRACE_CALL();
    for (int32_t s : {searchSeconds, connectSeconds, requestSeconds})
        if (s < 1 || s > 60)
            return TQ_FAIL;
    g_searchSeconds = searchSeconds;
    g_connectSeconds = connectSeconds;
    g_requestSeconds = requestSeconds;
    return TQ_OK;
}

} // extern "C"

namespace {

// Starts a WS-Discovery search: each endpoint at each service address once to onRecord, or,
// for a caller that decides an outcome by what it heard, every match with the address it came
// from to onAnswer; then the end mark.
int32_t StartWsSearch(TQSearchRecordCallback onRecord, TQSearchAnswerCallback onAnswer, void* user)
{
    auto run = std::make_shared<SearchRun>();
    const int32_t handle = Searches().Add(run);
    // A probe for each type a device may announce: every ONVIF device carries tds:Device,
    // older ones dn:NetworkVideoTransmitter only. A device of both answers both probes.
    const std::vector<std::string> messageIds{"uuid:" + NewUuid(), "uuid:" + NewUuid()};
    UdpSearchPlan plan;
    plan.port = kWsDiscoveryPort;
    plan.collectMs = g_searchSeconds * 1000;
    plan.repeats = 2;
    plan.probe = WsProbe(messageIds[0], WsType::Device);
    plan.moreProbes.push_back(WsProbe(messageIds[1], WsType::NetworkVideoTransmitter));
    if (auto target = DiscoveryTarget(DiscoveryKind::WsDiscovery))
        plan.targets.push_back(*target);
    Lib().runs.Add(run);
    Lib().threads.Start([run, handle, plan = std::move(plan), messageIds, onRecord, onAnswer, user] {
        // One record per endpoint reference at each service address (every match, counted, to
        // a caller that takes every answer).
        std::set<EndpointKey> seen;
        size_t answered = 0;
        if (!plan.targets.empty()) {
            RunUdpSearch(plan, run->cancel, [&](uint32_t source, const char* data, size_t size) {
                for (const WsProbeMatch& m : ParseWsProbeMatches(std::string(data, size))) {
                    if (m.relatesTo != messageIds[0] && m.relatesTo != messageIds[1])
                        continue;
                    const auto service = onvif::DeviceServiceOf(m, source);
                    const auto r = onvif::SearchRecordOf(m, source);
                    if (!service || !r || std::max(seen.size(), answered) >= kMaxFound)
                        continue;
                    // An endpoint at each service address is a device of its own: a recorder's
                    // channels behind one port, a cloned reference at two addresses.
                    const std::string where = std::string(service->https ? "https://" : "http://") + r->ip + ":" +
                                              std::to_string(r->webPort) + service->path;
                    const EndpointKey key = SeenKeyOf(m.endpoint, where);
                    if (!seen.insert(key).second && !onAnswer)
                        continue;
                    SearchDevRsp record = *r;
                    record.onvifService = Services().Remember(key, FoundAt(m, *service));
                    if (onAnswer) {
                        ++answered;
                        const std::string from = FormatIpv4(source);
                        run->gate.Call([&] { onAnswer(&record, from.c_str(), user); });
                    } else {
                        run->gate.Call([&] { onRecord(&record, user); });
                    }
                }
            });
        }
        if (!run->cancel)
            run->gate.Call([&] { onAnswer ? onAnswer(nullptr, nullptr, user) : onRecord(nullptr, user); });
        Lib().runs.Remove(run);
        Searches().Take(handle); // an ended search's handle is unknown from now on
    });
    return handle;
}

} // namespace

extern "C" {

int32_t TQOnvifSearchDevStart(const TQSdkSearchRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !request->onRecord || !Lib().initialised)
        return 0;
    return StartWsSearch(request->onRecord, nullptr, request->user);
}

int32_t TQOnvifSearchDevAnswers(const TQSdkAnswerSearchRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !request->onAnswer || !Lib().initialised)
        return 0;
    return StartWsSearch(nullptr, request->onAnswer, request->user);
}

int32_t TQOnvifSearchDevStop(int32_t* handle)
{
    TQ_TRACE_CALL();
    return Searches().TakeAndStop(handle);
}

int32_t TQOnvifConnectionStart(const TQOnvifSessionStart* start)
{
    TQ_TRACE_CALL();
    if (!start || !start->onStatus || !start->ip || !Lib().initialised)
        return 0;
    auto address = ParseIpv4(start->ip);
    if (!address || start->port < 1 || start->port > 65535)
        return 0;
    if (!DestinationAllowed(*address)) {
        ReportRefused("ONVIF session", *address);
        return 0;
    }
    auto s = std::make_shared<OnvifSession>();
    s->target.host = start->ip;
    s->target.port = start->port;
    // Where the search found the endpoint; the port is the caller's (the one the search
    // reported, or where a network change moved it).
    ServiceAddress plain;
    plain.port = start->port;
    s->addresses = {plain};
    if (auto found = Services().Find(start->service, *address, start->port, &s->serviceId)) {
        s->addresses = found->addresses;
        s->addresses.front().port = start->port;
    }
    s->target.service = s->addresses.front();
    s->target.port = s->addresses.front().port;
    s->target.user = start->userName ? start->userName : "";
    s->target.password = start->password ? start->password : "";
    s->user = start->user;
    s->onStatus = start->onStatus;
    const int32_t handle = Sessions().Add(s);
    Lib().threads.Start([s] {
        int32_t code = 3; // the device did not answer
        {
            std::lock_guard<std::mutex> lock(s->m);
            const int connectMs = g_connectSeconds * 1000;
            // The device's clock first, so that the token's creation time is the device's (a
            // clock that does not read as a date keeps ours), at the first of the host's
            // addresses that answers within the connect time.
            const SoapReply clock = Reach(*s, connectMs);
            if (clock.transport && !s->stop) {
                SoapReply info = s->Request("<tds:GetDeviceInformation/>", true, connectMs);
                if (info.body && info.body->name == "GetDeviceInformationResponse")
                    code = 101;
                else if (info.notAuthorized)
                    code = 105;
            }
        }
        s->open = code == 101;
        if (!s->stop)
            s->gate.Call([&] { s->onStatus(code, s->user); });
    });
    return handle;
}

int32_t TQOnvifConnectionStop(int32_t* handle)
{
    TQ_TRACE_CALL();
    return Sessions().TakeAndStop(handle);
}

int32_t TQOnvifSessionPort(int32_t handle)
{
    TQ_TRACE_CALL();
    auto s = Sessions().Find(handle);
    if (!s)
        return 0;
    std::lock_guard<std::mutex> lock(s->m);
    return s->target.port;
}

int32_t TQOnvifQueryParamEx(int32_t handle, const TQParamQueryExRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || request->command != 511 || !request->block || request->blockSize != int32_t(sizeof(TQOnvifNetworkBlock)))
        return TQ_FAIL;
    auto s = Sessions().Find(handle);
    if (!s || !s->open)
        return TQ_FAIL;
    NetworkState n;
    {
        std::lock_guard<std::mutex> lock(s->m);
        s->lastRead.reset();
        if (!ReadNetwork(*s, &n))
            return TQ_FAIL;
        s->lastRead = n;
    }
    TQOnvifNetworkBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    Put4(b.ip, n.ip);
    Put4(b.mask, n.mask);
    Put4(b.gateway, n.gateway);
    Put4(b.dns, n.dns);
    b.webPort = n.port;
    std::memcpy(b.mac, n.mac.data(), std::min(n.mac.size(), sizeof b.mac - 1));
    b.netMode = n.dhcp ? 0 : 2;
    std::memcpy(request->block, &b, sizeof b);
    return TQ_OK;
}

int32_t TQOnvifSetParam(int32_t handle, const TQParamSetRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || request->command != 511 || !request->block)
        return TQ_FAIL;
    TQOnvifNetworkBlock b;
    std::memcpy(&b, request->block, sizeof b);
    if (b.size != int32_t(sizeof b))
        return TQ_FAIL;
    auto s = Sessions().Find(handle);
    if (!s || !s->open)
        return TQ_FAIL;
    const uint32_t newIp = Bytes4(b.ip), newMask = Bytes4(b.mask), newGateway = Bytes4(b.gateway), newDns = Bytes4(b.dns);
    if (newIp && LoopbackOnly() && !IsLoopback(newIp))
        return TQ_FAIL; // the device would leave the loopback network
    if (b.webPort < 0 || b.webPort > 65535)
        return TQ_FAIL;
    std::lock_guard<std::mutex> lock(s->m);
    Target& t = s->target;
    // The query just before on this session read the settings; one read serves both.
    NetworkState now;
    if (s->lastRead)
        now = *s->lastRead;
    else if (!ReadNetwork(*s, &now))
        return TQ_FAIL;
    s->lastRead.reset(); // whatever happens next, the device's settings may have changed
    auto set = [&](const std::string& body) { return s->Request(body, true, RequestMs()).body != nullptr; };
    // Zero fields keep what the device has: a zero address is never written to a device.
    if (newGateway && newGateway != now.gateway &&
        !set("<tds:SetNetworkDefaultGateway><tds:IPv4Address>" + FormatIpv4(newGateway) +
             "</tds:IPv4Address></tds:SetNetworkDefaultGateway>"))
        return TQ_FAIL;
    if (newDns && newDns != now.dns &&
        !set("<tds:SetDNS><tds:FromDHCP>false</tds:FromDHCP><tds:DNSManual><tt:Type>IPv4</tt:Type>"
             "<tt:IPv4Address>" + FormatIpv4(newDns) + "</tt:IPv4Address></tds:DNSManual></tds:SetDNS>"))
        return TQ_FAIL;
    // The port of the protocol this session speaks, only when it is another than the device
    // has: a port sent unasked would move the device's web server.
    if (b.webPort && b.webPort != now.port) {
        const char* protocol = t.service.https ? "HTTPS" : "HTTP";
        if (!set(std::string("<tds:SetNetworkProtocols><tds:NetworkProtocols><tt:Name>") + protocol +
                 "</tt:Name><tt:Enabled>true</tt:Enabled><tt:Port>" + std::to_string(b.webPort) +
                 "</tt:Port></tds:NetworkProtocols></tds:SetNetworkProtocols>"))
            return TQ_FAIL;
        // A device service on that port moves with it; one on a port of its own stays there.
        if (t.port == now.port) {
            t.port = b.webPort;
            s->RememberWhere(); // later sessions find it there
        }
    }
    const bool dhcp = b.netMode == 0;
    const uint32_t ip = newIp ? newIp : now.ip, mask = newMask ? newMask : now.mask;
    if (dhcp != now.dhcp || ip != now.ip || mask != now.mask) {
        std::string v4 = "<tt:IPv4><tt:Enabled>true</tt:Enabled>";
        if (!dhcp)
            v4 += "<tt:Manual><tt:Address>" + FormatIpv4(ip) + "</tt:Address><tt:PrefixLength>" +
                  std::to_string(PrefixOf(mask)) + "</tt:PrefixLength></tt:Manual>";
        v4 += std::string("<tt:DHCP>") + (dhcp ? "true" : "false") + "</tt:DHCP></tt:IPv4>";
        SoapReply r = SoapAfterMove(*s, "<tds:SetNetworkInterfaces><tds:InterfaceToken>" + xml::Escape(now.token) +
                                            "</tds:InterfaceToken><tds:NetworkInterface><tt:Enabled>true</tt:Enabled>" + v4 +
                                            "</tds:NetworkInterface></tds:SetNetworkInterfaces>");
        if (!r.body || r.body->name != "SetNetworkInterfacesResponse")
            return TQ_FAIL;
        const bool moves = !dhcp && ip != now.ip;
        // A device that needs a restart keeps its old settings (and address) until it is told
        // to restart: it is told at once, and a new address counts only once the device answers
        // there. A restart that cannot be asked for leaves the change undone.
        if (onvif::ReadRebootNeeded(*r.body).value_or(false)) {
            SoapReply reboot = s->Request("<tds:SystemReboot/>", true, RequestMs());
            if (!reboot.body || reboot.body->name != "SystemRebootResponse")
                return TQ_FAIL;
            if (moves) {
                const Target kept = t;
                const size_t keptInUse = s->inUse;
                t.host = FormatIpv4(ip);
                if (!AnswersAfterRestart(*s, now.mac)) {
                    t = kept; // the session stays with the address the row keeps
                    s->inUse = keptInUse;
                    return TQ_FAIL;
                }
            }
        }
        if (moves) {
            t.host = FormatIpv4(ip); // the session follows the device, and so do later sessions
            s->RememberWhere();
        }
    }
    return TQ_OK;
}

} // extern "C"
