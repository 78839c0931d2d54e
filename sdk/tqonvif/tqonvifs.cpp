// The ONVIF library: WS-Discovery searches, and sessions and network settings over the device
// service (SOAP over HTTP with a WS-Security UsernameToken digest).
#include "TQOnvifs.h"

#include <cstring>
#include <ctime>
#include <algorithm>
#include <cctype>
#include <chrono>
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
// XAddrs of the same host in its order, for a session whose first one does not answer.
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
// that names no number takes the endpoint last found at its address and port.
//
// At most kMaxEntries endpoints and kMaxBytes of them (their paths counted). What the latest
// search found stays: an endpoint found again is kept as new, and room is made by letting the
// endpoints of earlier searches go, those found longest ago first; once only the latest
// search's are left, a new endpoint is refused (and not reported), so whatever arrives after
// a device cannot take its place.
class ServiceBook {
public:
    // A search begins: from now on its endpoints are the ones kept.
    uint64_t BeginSearch()
    {
        std::lock_guard<std::mutex> lock(m_);
        return ++generation_;
    }
    // The endpoint's number, 0 when the book has no room for it.
    uint32_t Remember(const EndpointKey& key, const FoundService& found, uint64_t generation)
    {
        std::lock_guard<std::mutex> lock(m_);
        const size_t cost = Cost(found);
        auto known = byKey_.find(key);
        if (known != byKey_.end()) {
            const uint32_t id = known->second;
            Entry& entry = byId_[id];
            Touch(id, entry, generation);
            // Where it serves now, when there is room for what that costs; else where it was.
            if (MakeRoom(0, cost > entry.bytes ? cost - entry.bytes : 0, id))
                Place(id, entry, found);
            return id;
        }
        if (!MakeRoom(1, cost))
            return 0;
        uint32_t id = ++last_;
        while (id == 0 || byId_.count(id)) // after four thousand million endpoints
            id = ++last_;
        byKey_[key] = id;
        Entry& entry = byId_[id];
        entry.key = key;
        Touch(id, entry, generation);
        Place(id, entry, found);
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
    // A device moved to another address: every endpoint of the host goes with it (a
    // recorder's channels, another device behind the address).
    void MovedHost(uint32_t from, uint32_t to)
    {
        std::lock_guard<std::mutex> lock(m_);
        for (auto& [id, entry] : byId_) {
            if (entry.found.ip != from)
                continue;
            FoundService now = entry.found;
            now.ip = to;
            Place(id, entry, now);
        }
    }
    // A device's web server of one scheme moved to another port: each XAddr of the host of that
    // scheme on the old port goes with it; those of the other scheme and on ports of their own
    // stay.
    void MovedPort(uint32_t ip, bool https, int from, int to)
    {
        std::lock_guard<std::mutex> lock(m_);
        for (auto& [id, entry] : byId_) {
            if (entry.found.ip != ip)
                continue;
            FoundService now = entry.found;
            bool moved = false;
            for (ServiceAddress& a : now.addresses)
                if (a.https == https && a.port == from) {
                    a.port = to;
                    moved = true;
                }
            if (moved)
                Place(id, entry, now);
        }
    }

private:
    using AddressKey = std::pair<uint32_t, int>;
    struct Entry {
        EndpointKey key{};
        FoundService found;
        AddressKey at{0, 0};     // where a session without a number finds it
        size_t bytes = 0;        // what it costs, as counted against kMaxBytes
        uint64_t generation = 0; // the latest search that found it
        uint64_t seen = 0;       // when it was last found, in the order of finds
    };
    // An entry's cost: the entry and its index nodes, each address and its path.
    static size_t Cost(const FoundService& found)
    {
        size_t n = 256;
        for (const ServiceAddress& a : found.addresses)
            n += sizeof a + a.path.size();
        return n;
    }
    void Touch(uint32_t id, Entry& e, uint64_t generation)
    {
        if (e.seen)
            bySeen_.erase(e.seen);
        e.seen = ++seen_;
        bySeen_[e.seen] = id;
        e.generation = std::max(e.generation, generation);
    }
    // Lets endpoints of earlier searches go, those found longest ago first, until `entries`
    // more and `bytes` more fit; false when they do not once only the latest search's are left
    // (or the next to go would be `keep`).
    bool MakeRoom(size_t entries, size_t bytes, uint32_t keep = 0)
    {
        while (byId_.size() + entries > kMaxEntries || bytes_ + bytes > kMaxBytes) {
            auto oldest = bySeen_.begin();
            if (oldest == bySeen_.end() || oldest->second == keep || byId_.at(oldest->second).generation >= generation_)
                return false;
            Forget(oldest->second);
        }
        return true;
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
        bySeen_.erase(it->second.seen);
        Unplace(id, it->second);
        bytes_ -= it->second.bytes;
        byId_.erase(it);
    }
    static constexpr size_t kMaxEntries = 65536;
    static constexpr size_t kMaxBytes = 32u << 20;
    mutable std::mutex m_;
    uint32_t last_ = 0;
    uint64_t generation_ = 0;
    uint64_t seen_ = 0;
    size_t bytes_ = 0;
    std::map<uint32_t, Entry> byId_;
    std::map<EndpointKey, uint32_t> byKey_;
    std::map<AddressKey, uint32_t> byAddress_;
    std::map<uint64_t, uint32_t> bySeen_;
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
    // from then on (in place of the UsernameToken), the uses of its nonce so far, and whether
    // the device has taken that nonce.
    std::optional<digest::Challenge> challenge;
    uint32_t nonceCount = 0;
    bool nonceTaken = false;
};

struct SoapReply {
    bool transport = false;      // an HTTP answer came
    bool couldNotConnect = false;
    bool tlsFailed = false;      // an https connection failed in its TLS handshake or its certificate
    bool connectionDropped = false; // the connection ended before any answer came
    bool secured = false;        // an https connection whose TLS handshake completed, the certificate taken
    long status = 0;
    bool envelope = false;       // the answer is a SOAP envelope (a result or a fault): a device service spoke
    bool notAuthorized = false;
    bool notActivated = false;   // the credentials held, but the device waits for its first password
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

// How long one request may take: its connection (TCP, and over TLS the handshake) within
// `connectMs`, the whole within `totalMs`.
struct TimeBounds {
    int connectMs = 0;
    int totalMs = 0;
};
TimeBounds Within(int ms) { return {ms, ms}; }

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

// Why a certificate was not taken: the TLS library's verify result and its words for it. A
// certificate that checks out but names another host fails curl's own name check after the
// handshake, which leaves the verify result as it was (1, "unspecified"): its message names it.
std::string VerifyReason(CURLcode rc, long verify, const char* message)
{
    const std::string said = message ? message : "";
    const bool otherHost = rc == CURLE_PEER_FAILED_VERIFICATION && (verify == X509_V_OK || verify == X509_V_ERR_UNSPECIFIED) &&
                           said.find("subject name") != std::string::npos && said.find("host name") != std::string::npos;
    if (otherHost)
        verify = X509_V_ERR_HOSTNAME_MISMATCH;
    std::string out = std::to_string(verify) + ": " + (otherHost ? "host name mismatch" : X509_verify_cert_error_string(verify));
    if (!said.empty())
        out += " (" + said + ")";
    return out;
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlFree>;

// One request. `curl` is the session's handle, so that its requests share one connection
// where the device keeps it open. An authenticated request carries the UsernameToken; once the
// device has asked for HTTP digest instead (a 401 with a Digest challenge), the session's
// requests answer that challenge. A fresh challenge (another nonce) to a request that answered
// one is answered once more where the device had taken the session's nonce before (it let that
// nonce go, stale or not) or calls the refused nonce stale; a second refusal is a refusal.
enum SoapRetry : unsigned { kRetriedDigest = 1, kRetriedFresh = 2 };
SoapReply Soap(CURL* curl, Target& t, const std::string& body, bool authenticate, const TimeBounds& bounds,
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
    const std::string nonceSent = byDigest ? t.challenge->nonce : std::string();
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
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(bounds.connectMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(bounds.totalMs));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnSoapBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnSoapHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answerHeaders);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnSoapProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel));
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    out.couldNotConnect = rc == CURLE_COULDNT_CONNECT;
    out.connectionDropped = rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR;
    out.tlsFailed = t.service.https && (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CONNECT_ERROR ||
                                        rc == CURLE_SSL_CERTPROBLEM || rc == CURLE_SSL_ISSUER_ERROR);
    // When the handshake ended, as the transfer timed it: set only once the certificate was taken.
    curl_off_t handshakeUs = 0;
    out.secured = t.service.https && !out.tlsFailed &&
                  curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &handshakeUs) == CURLE_OK && handshakeUs > 0;
    if (out.tlsFailed) {
        long verify = 0;
        curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
        std::fprintf(stderr, "TQSDK: ONVIF %s: TLS failed (%s): certificate verify result %s\n", url.c_str(),
                     curl_easy_strerror(rc), VerifyReason(rc, verify, error).c_str());
    }
    if (rc != CURLE_OK)
        return out;
    out.transport = true;
    if (byDigest && out.status != 401)
        t.nonceTaken = true;
    if (authenticate && out.status == 401) {
        const std::vector<digest::Challenge> offered = digest::DigestChallenges(answerHeaders.challenges);
        // The first digest challenge switches the session to digest; later, a fresh nonce is
        // worth one more try of the request where the device took ours before or calls it
        // stale. Anything else refuses the credentials.
        const bool fresh = byDigest && !offered.empty() && offered.front().nonce != nonceSent &&
                           (t.nonceTaken || offered.front().stale);
        const unsigned retry = offered.empty() ? 0u
                               : !byDigest     ? unsigned(kRetriedDigest)
                               : fresh         ? unsigned(kRetriedFresh)
                                               : 0u;
        if (retry != 0 && !(retried & retry)) {
            t.challenge = offered.front();
            t.nonceCount = 0;
            t.nonceTaken = false;
            return Soap(curl, t, body, authenticate, bounds, cancel, retried | retry);
        }
    }
    onvif::SoapAnswer answer = onvif::ReadSoapReply(out.status, reply);
    out.body = std::move(answer.body);
    out.envelope = answer.envelope;
    out.notAuthorized = answer.notAuthorized;
    out.notActivated = answer.notActivated;
    return out;
}

// The device's clock as a session asks it, plainly as ONVIF has it (`authenticate` false), or
// with the credentials. A clock that reads as a date sets the target's offset.
const char* kClockQuestion = "<tds:GetSystemDateAndTime/>";
SoapReply AskClock(CURL* curl, Target& t, bool authenticate, const TimeBounds& bounds, const std::atomic<bool>& cancel)
{
    SoapReply clock = Soap(curl, t, kClockQuestion, authenticate, bounds, cancel);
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
    int port = 0;               // the web server's port for the session's protocol
    int httpPort = 0, httpsPort = 0; // as GetNetworkProtocols names them; 0: it names none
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
    // first, then the others of that host; the one spoken to is target's.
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
        return Soap(curl.get(), target, body, authenticate, Within(timeoutMs), stop);
    }
    // The target of the i-th address, as a new session would speak to it (no challenge yet).
    Target TargetAt(size_t i) const
    {
        Target t = target;
        t.service = addresses[i];
        t.port = addresses[i].port;
        t.challenge.reset();
        t.nonceCount = 0;
        t.nonceTaken = false;
        return t;
    }
    // The device's web server of one scheme moved: the XAddrs of that scheme on its old port
    // go with it, here and for the sessions after this one; the others stay where they are.
    void MovedPort(bool https, int from, int to)
    {
        for (ServiceAddress& a : addresses)
            if (a.https == https && a.port == from)
                a.port = to;
        if (target.service.https == https && target.port == from) {
            target.port = to;
            target.service.port = to;
        }
        Services().MovedPort(ParseIpv4(target.host).value_or(0), https, from, to);
    }
    // The device took another address: the session follows it, and so do later sessions of
    // every endpoint of the host.
    void MovedHost(uint32_t to)
    {
        const uint32_t from = ParseIpv4(target.host).value_or(0);
        target.host = FormatIpv4(to);
        Services().MovedHost(from, to);
    }
};

// One question of the clock at one of a host's addresses, on a library thread of its own.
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

// How one address answered the plain question of the clock.
enum class Reached {
    Waiting,  // not asked yet, or no answer yet
    Failed,   // no HTTP answer: refused, dropped, timed out, or TLS that failed or stalled its handshake
    Silent,   // https whose handshake completed, but no HTTP answer came in its time
    Erred,    // an HTTP answer that is no SOAP envelope (an HTML error page, an empty 404, a redirect):
              // whatever answered is not the device service
    Faulted,  // the device service, with a fault that refuses nothing (whatever the HTTP status)
    Answered, // the device service: its answer, or a refusal asking for credentials (a 401 or a fault)
};
Reached HowReached(const std::shared_ptr<ClockAttempt>& a)
{
    if (!a || !a->done)
        return Reached::Waiting;
    if (!a->reply.transport)
        return a->reply.secured ? Reached::Silent : Reached::Failed;
    if (a->reply.body || a->reply.notAuthorized)
        return Reached::Answered;
    return a->reply.envelope ? Reached::Faulted : Reached::Erred;
}

// Which address is the session's, of the attempts so far (`final`: no more will be asked).
// An https address that answers is taken at once. One whose TLS handshake completed holds the
// session for itself however long its answer takes (its own bound ends it), and so does one
// whose device service answered with a fault that refuses nothing: the service speaks over
// TLS, so TLS works, and the fault is that request's outcome, not a reason to speak in clear
// text. Such an https address gives way only to another https one that answers; once no other
// https one may, it is the session's. A plain address is taken only once every https one has
// failed or stalled its handshake, had its certificate refused, or answered with something
// that is not the device service (no SOAP envelope), so that no credentials go in clear text
// while TLS works. An address that answered with no envelope, or a plain one with a fault,
// gives way to the others, and is taken only when none answers (https before plain).
std::shared_ptr<ClockAttempt> Chosen(const std::vector<std::shared_ptr<ClockAttempt>>& attempts,
                                     const std::vector<ServiceAddress>& addresses, bool final)
{
    std::shared_ptr<ClockAttempt> plain, httpsFaulted;
    bool httpsWaits = false, httpsSilent = false, running = false;
    for (size_t i = 0; i < addresses.size(); ++i) {
        const Reached how = HowReached(attempts[i]);
        // An address not asked yet holds nothing once none will be.
        const bool waiting = how == Reached::Waiting && (attempts[i] || !final);
        running = running || waiting;
        if (addresses[i].https) {
            if (how == Reached::Answered)
                return attempts[i];
            if (how == Reached::Faulted && !httpsFaulted)
                httpsFaulted = attempts[i];
            httpsWaits = httpsWaits || waiting;
            httpsSilent = httpsSilent || how == Reached::Silent;
        } else if (how == Reached::Answered && !plain) {
            plain = attempts[i];
        }
    }
    if (httpsWaits)
        return nullptr;
    if (httpsFaulted)
        return httpsFaulted;
    if (httpsSilent)
        return nullptr;
    if (plain)
        return plain;
    if (running)
        return nullptr;
    for (bool https : {true, false})
        for (size_t i = 0; i < addresses.size(); ++i) {
            const Reached how = HowReached(attempts[i]);
            if (addresses[i].https == https && (how == Reached::Erred || how == Reached::Faulted))
                return attempts[i];
        }
    return nullptr;
}

// Reaches the device at one of its host's addresses: the clock is asked plainly at the first
// address, then at the next one each time an attempt fails, or after a stagger while the
// earlier ones still wait, so that a working address is reached in time however slowly the
// others fail or stall; once a plain address has answered, the https ones not asked yet are
// asked at once, and once every address has failed, nothing more is waited for. Every
// connection (TLS's handshake included) is made within `connectMs` from the start; a plain
// address answers within it too, an https one whose handshake completed has `answerMs` more for
// its answer, so that it is never cut off at the connect time and has at least `answerMs` after
// its handshake. The address chosen (Chosen, above) is the session's from then on (its
// connection too); the other attempts are let go. A device that refused the plain question is
// then asked again there with the credentials, within one more `answerMs`. One that answered
// it with another fault is not: the fault is that question's outcome (the device's clock stays
// unknown and ours stands in for it), and what comes next goes there with the credentials, as
// to any device whose service answered.
// Returns the answer; an empty one when no address answered.
constexpr int kAttemptStaggerMs = 500;
SoapReply Reach(OnvifSession& s, int connectMs, int answerMs)
{
    using Clock = std::chrono::steady_clock;
    const size_t n = s.addresses.size();
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(connectMs);
    // Every attempt has ended by its own bounds by then; the second is room for a busy machine.
    const auto lastWait = deadline + std::chrono::milliseconds(answerMs + 1000);
    const auto stagger = std::chrono::milliseconds(std::min(kAttemptStaggerMs, connectMs / int(n + 1)));
    auto race = std::make_shared<ClockRace>();
    std::vector<std::shared_ptr<ClockAttempt>> attempts(n);
    std::shared_ptr<ClockAttempt> winner;
    auto nextStart = start;
    size_t started = 0, failed = 0;
    std::unique_lock<std::mutex> lock(race->m);
    auto ask = [&](size_t i, Clock::time_point now) {
        auto a = std::make_shared<ClockAttempt>();
        a->index = i;
        a->target = s.TargetAt(i);
        const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        const TimeBounds bounds = s.addresses[i].https ? TimeBounds{ms, ms + answerMs} : Within(ms);
        Lib().threads.Start([race, a, bounds] {
            SoapReply r = AskClock(a->curl.get(), a->target, false, bounds, a->cancel);
            std::lock_guard<std::mutex> done(race->m);
            a->reply = std::move(r);
            a->done = true;
            race->cv.notify_all();
        });
        attempts[i] = a;
        ++started;
    };
    while (!s.stop) {
        const auto now = Clock::now();
        // Past the connect time no address is asked any more; an https one that is still at it
        // has completed its handshake (its connect bound would have ended it), and is waited for.
        const bool asking = now < deadline;
        if (asking) {
            // The next address in turn when it is due; every https one at once while a plain
            // answer waits for them.
            bool plainAnswered = false;
            for (size_t i = 0; i < n; ++i)
                plainAnswered = plainAnswered || (!s.addresses[i].https && HowReached(attempts[i]) == Reached::Answered);
            if (plainAnswered) {
                for (size_t i = 0; i < n; ++i)
                    if (s.addresses[i].https && !attempts[i])
                        ask(i, now);
            } else if (started < n && now >= nextStart) {
                for (size_t i = 0; i < n; ++i)
                    if (!attempts[i]) {
                        ask(i, now);
                        break;
                    }
                nextStart = now + stagger;
                continue;
            }
        }
        winner = Chosen(attempts, s.addresses, !asking);
        if (winner || now >= lastWait)
            break;
        size_t failedNow = 0;
        bool running = false;
        for (const auto& a : attempts) {
            const Reached how = HowReached(a);
            const bool given = how == Reached::Failed || how == Reached::Silent || how == Reached::Erred || how == Reached::Faulted;
            failedNow += given ? 1 : 0;
            running = running || (a && !a->done);
        }
        if ((!asking && !running) || failedNow == n)
            break; // nothing more will come
        if (failedNow > failed) // a failure lets the next address start at once
            nextStart = now;
        failed = failedNow;
        // Woken by an attempt's end; the session's stop is looked at every 50 ms.
        auto wake = std::min(asking ? deadline : lastWait, now + std::chrono::milliseconds(50));
        if (asking && started < n)
            wake = std::min(wake, nextStart);
        race->cv.wait_until(lock, wake);
    }
    for (const auto& a : attempts)
        if (a && a != winner)
            a->cancel = true;
    if (!winner)
        return SoapReply();
    s.inUse = winner->index;
    s.target = winner->target;
    s.curl = std::move(winner->curl);
    SoapReply reply = std::move(winner->reply);
    lock.unlock();
    // The credentials go only where the session now speaks: over TLS, or in clear text where no
    // https address holds the session.
    if (reply.notAuthorized && !s.stop)
        reply = AskClock(s.curl.get(), s.target, true, Within(answerMs), s.stop);
    return reply;
}

HandleTable<OnvifSession>& Sessions()
{
    static auto* table = new HandleTable<OnvifSession>(kOnvifSessionHandles);
    return *table;
}

int ConnectMs() { return g_connectSeconds * 1000; }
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
    n->httpPort = onvif::ReadProtocolPort(*r.body, "HTTP").value_or(0);
    n->httpsPort = onvif::ReadProtocolPort(*r.body, "HTTPS").value_or(0);
    const int named = s.target.service.https ? n->httpsPort : n->httpPort;
    n->port = named ? named : s.target.port;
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
        // for the old address). Once the device service answers there, with its clock or with
        // a fault (one that refuses nothing is that question's outcome, as at a session start),
        // the settings are asked there; an answer that is not the device service's (a page of a
        // device still starting) is asked again later.
        SoapReply clock = Reach(s, ConnectMs(), RequestMs());
        if (clock.envelope && !s.stop) {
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
    // A search for the device list begins a round of the book: what it finds is what the book
    // keeps. A search that takes every answer lists nothing, so it starts no round: what it
    // finds is kept only where there is room beside the list's.
    const uint64_t generation = onAnswer ? 0 : Services().BeginSearch();
    Lib().runs.Add(run);
    Lib().threads.Start([run, handle, plan = std::move(plan), messageIds, onRecord, onAnswer, user, generation] {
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
                    // An endpoint the book has no room for is not reported: it could not be
                    // reached where it was found.
                    SearchDevRsp record = *r;
                    record.onvifService = Services().Remember(key, FoundAt(m, *service), generation);
                    if (onAnswer) {
                        // Evidence is every answer, kept in the book or not.
                        ++answered;
                        const std::string from = FormatIpv4(source);
                        run->gate.Call([&] { onAnswer(&record, from.c_str(), user); });
                    } else if (record.onvifService != 0) {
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
    // Where the search found the endpoint, as the sessions since have learnt it (a change that
    // moved the device, or its web server of one scheme); else the caller's address and port.
    ServiceAddress plain;
    plain.port = start->port;
    s->addresses = {plain};
    if (auto found = Services().Find(start->service, *address, start->port, &s->serviceId)) {
        s->addresses = found->addresses;
        if (found->ip != 0 && found->ip != *address) {
            if (!DestinationAllowed(found->ip)) {
                ReportRefused("ONVIF session", found->ip);
                return 0;
            }
            s->target.host = FormatIpv4(found->ip);
        }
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
            // The device's clock first, so that the token's creation time is the device's (a
            // clock that does not read as a date keeps ours), at the host's address that Reach
            // chooses; then the device's information with the credentials, in the request time.
            const SoapReply clock = Reach(*s, ConnectMs(), RequestMs());
            if (clock.transport && !s->stop) {
                SoapReply info = s->Request("<tds:GetDeviceInformation/>", true, RequestMs());
                if (info.body && info.body->name == "GetDeviceInformationResponse")
                    code = 101;
                else if (info.notActivated)
                    code = 125; // as the native library's login: the device waits for its first password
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
    b.webProtocol = s->target.service.https ? TQ_ONVIF_HTTPS : TQ_ONVIF_HTTP;
    b.httpPort = n.httpPort;
    b.httpsPort = n.httpsPort;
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
    if (b.webPort < 0 || b.webPort > 65535 || b.webProtocol > TQ_ONVIF_HTTPS)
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
    // The web server whose port is given: the one of the protocol named, else of the session's.
    const bool httpsPort = b.webProtocol == TQ_ONVIF_HTTPS || (b.webProtocol == TQ_ONVIF_SESSION_PROTOCOL && t.service.https);
    const int named = httpsPort ? now.httpsPort : now.httpPort;
    const int portNow = httpsPort == t.service.https ? now.port : named; // as the query showed it
    // A new port for a web server the device names none of is refused before anything is sent:
    // the other one is never moved in its place.
    if (b.webPort && b.webPort != portNow && named == 0)
        return TQ_FAIL;
    // Once a step is taken, a later refusal leaves the change in part: the caller is told so.
    bool taken = false;
    const auto refused = [&] { return taken ? int32_t(TQ_ONVIF_PARTLY_TAKEN) : int32_t(TQ_FAIL); };
    auto set = [&](const std::string& body) {
        const bool ok = s->Request(body, true, RequestMs()).body != nullptr;
        taken = taken || ok;
        return ok;
    };
    // Zero fields keep what the device has: a zero address is never written to a device.
    if (newGateway && newGateway != now.gateway &&
        !set("<tds:SetNetworkDefaultGateway><tds:IPv4Address>" + FormatIpv4(newGateway) +
             "</tds:IPv4Address></tds:SetNetworkDefaultGateway>"))
        return refused();
    if (newDns && newDns != now.dns &&
        !set("<tds:SetDNS><tds:FromDHCP>false</tds:FromDHCP><tds:DNSManual><tt:Type>IPv4</tt:Type>"
             "<tt:IPv4Address>" + FormatIpv4(newDns) + "</tt:IPv4Address></tds:DNSManual></tds:SetDNS>"))
        return refused();
    // The port only when it is another than the device has: a port sent unasked would move
    // the device's web server.
    if (b.webPort && b.webPort != portNow) {
        const char* protocol = httpsPort ? "HTTPS" : "HTTP";
        if (!set(std::string("<tds:SetNetworkProtocols><tds:NetworkProtocols><tt:Name>") + protocol +
                 "</tt:Name><tt:Enabled>true</tt:Enabled><tt:Port>" + std::to_string(b.webPort) +
                 "</tt:Port></tds:NetworkProtocols></tds:SetNetworkProtocols>"))
            return refused();
        // The device service on that port moves with it (this session's and the host's other
        // endpoints'); one on a port of its own, or of the other scheme, stays there. Taken
        // even when a later step fails: the device has it.
        s->MovedPort(httpsPort, portNow, b.webPort);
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
            return refused();
        const bool moves = !dhcp && ip != now.ip;
        // A device that needs a restart keeps its old settings (and address) until it is told
        // to restart: it is told at once, and a new address counts only once the device answers
        // there. A restart that cannot be asked for leaves the change undone.
        if (onvif::ReadRebootNeeded(*r.body).value_or(false)) {
            SoapReply reboot = s->Request("<tds:SystemReboot/>", true, RequestMs());
            if (!reboot.body || reboot.body->name != "SystemRebootResponse")
                return refused();
            if (moves) {
                const Target kept = t;
                const size_t keptInUse = s->inUse;
                t.host = FormatIpv4(ip);
                if (!AnswersAfterRestart(*s, now.mac)) {
                    t = kept; // the session stays with the address the row keeps
                    s->inUse = keptInUse;
                    return refused();
                }
                t.host = FormatIpv4(now.ip); // MovedHost below moves it from there
            }
        }
        if (moves)
            s->MovedHost(ip); // the session follows the device, and so do later sessions
    }
    return TQ_OK;
}

} // extern "C"
