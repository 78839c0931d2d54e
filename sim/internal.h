#pragma once
// Inside the simulator: a device's state and what its handlers take and give, without sockets:
// the HTTP exchange (api.cpp and the route files), the native protocol (native.cpp), sealed
// commands and the ONVIF device service. A handler runs on the event loop thread or, for
// sealed commands, on the discovery thread, always with the device's lock held (loop.h holds
// the side that owns the sockets and the threads). The device's address is the exception to
// the lock: the event loop thread reads it without, so a handler never writes setup.ip; a
// move goes out as Effects::moveTo.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>

#include "devsim.h"
#include "discovery.h"
#include "httpdigest.h"
#include "nativeproto.h"
#include "udpcommand.h"

namespace devsim {

using Clock = std::chrono::steady_clock;

// Milliseconds of the steady clock, for the log's start and end marks.
int64_t SteadyNowMs();

struct EvpKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpKeyFree>;

// One key material entry handed out by "/API/Maintenance/TransKey/Get"; used once.
struct KeyEntry {
    bool isSalt = true;
    std::string salt;
    int iterations = 0;
    EvpKey key; // X25519 private key of a public-key entry
    Clock::time_point expires;
};

struct Session {
    std::string user;
    std::string token;
    Clock::time_point lastUse;
    std::map<int, KeyEntry> keys;
};

struct Challenge {
    std::string user, salt, nonce;
    int iterations = 0;
    Clock::time_point expires;
};

// An upgrade a token was issued for: the pack's announced size and header.
struct PendingUpgrade {
    int64_t size = 0;
    std::string header; // the 1024 bytes announced
};

struct HttpRequest {
    std::string method, target, path, body;
    std::map<std::string, std::string> headers; // lower-case names
    bool https = false;
    int port = 0;
};

struct HttpResponse {
    // Endless...: status line, then a body (or header lines) that never ends.
    enum class Action { Reply, Hold, Close, EndlessBody, EndlessHeaders, EndlessHeaderLine } action = Action::Reply;
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0;
    int dripMs = 0;              // > 0: the answer goes out one byte every dripMs
    bool dripBodyOnly = false;   // with dripMs: the head at once, then the body byte by byte
    bool keepAlive = true;
    std::function<void()> after; // runs once the reply has been written
};

// The handlers' view of a device: its setup plus what a running device keeps.
struct DeviceState {
    DeviceSetup setup;
    bool up = true;
    int downs = 0; // times it went down (reboot, reset, upgrade) since it was added
    std::map<std::string, Session> sessions; // by cookie value
    std::map<int, Challenge> challenges;
    std::map<std::string, int> failures;     // failed logins per user
    std::map<std::string, Clock::time_point> lockedUntil;
    std::map<std::string, PendingUpgrade> upgrades; // by upgrade token
    struct DigestNonce {
        uint64_t issued = 0;    // order of handing out: the smallest is the oldest
        uint32_t lastCount = 0; // the last nonce count taken (0: none yet)
    };
    std::map<std::string, DigestNonce> digestNonces; // by nonce handed out
    uint64_t digestNoncesIssued = 0;
    std::vector<FaultRule> faults;
    int nextSeq = 1;
    int64_t uploaded = 0;
    std::map<std::string, std::string> nativeSessions; // session token -> user
    std::string exPrivate, exPublic;                   // X25519 key of sealed UDP commands
    std::map<std::string, std::pair<std::string, std::string>> commandResults; // "id/target" -> op, result
    std::set<std::string> onvifNonces;                 // UsernameTokens seen: nonce and creation time (replay guard)
    // The simulator's say on an address this device would move to: why not, empty when free.
    std::function<std::string(const std::string& ip)> addressRefusal;
    // ONVIF interface settings taken while the device needs a restart for them
    // (DeviceSetup::onvifRebootNeeded): they apply when it comes back (ApplyPendingInterface).
    struct PendingInterface {
        std::string ip, mask, netMode;
    };
    std::optional<PendingInterface> pendingInterface;
};

// Takes the first matching fault rule for this path (and uses one of its counts).
std::optional<FaultRule> TakeFault(DeviceState& state, const std::string& path, std::initializer_list<Fault> kinds);

// What a request leaves the device to do once its answer has gone out. `reboot` asks the
// device to go away for a while; `newVersion` then is the version it comes back with (empty:
// unchanged).
struct Effects {
    bool reboot = false;
    std::string newVersion;
    std::string moveTo;   // a network change: the device moves to this address after the reply
                          // (on the event loop thread, which alone changes the address)
    bool reopen = false;  // its ports changed: listeners open anew after the reply
};
// One whole HTTP request read from raw bytes, as a connection builds it from the wire
// (httpconn.cpp); nothing when the bytes are not one complete request.
std::optional<HttpRequest> ParseHttpRequest(const std::string& raw);
// What the device answers to one HTTP request whose body has been read in full (api.cpp).
HttpResponse HandleRequest(DeviceState& state, const HttpRequest& request, Effects* effects);


// ---- the native protocol ------------------------------------------------------------------------
struct NativeConn {
    std::string nonce;    // of this connection's HELLO
    std::string user, token;
    bool loggedIn = false;
};
struct NativeOutcome {
    enum class Action { Reply, Hold, Close } action = Action::Reply;
    Json::Value head{Json::objectValue};
    std::string tail;
    int delayMs = 0;
    bool startUpgrade = false; // the connection now takes firmware data frames
    int64_t upgradeSize = 0;
};
// One frame of a native connection, read without trusting it: nothing when it does not decode
// (or its decoder throws at it).
std::optional<tqsdk::native::Message> ReadFrame(tqsdk::native::Channel& channel, const char* header,
                                                const std::string& body);
NativeOutcome HandleNative(DeviceState& state, NativeConn& conn, const Json::Value& head, const std::string& tail,
                           Effects* effects);
// The end of a native upgrade of `size` bytes: the codes the device reports (a 402 report first
// when configured, then 391, 395 or 396). `pack` is the pack's header when the pack checked
// out whole (PackCheck of pack.h), nothing when it did not.
struct UpgradeEnd {
    std::vector<Json::Value> notices;
    bool reboot = false;
    std::string newVersion;
};
struct PackHeader;
UpgradeEnd FinishNativeUpgrade(DeviceState& state, const std::optional<PackHeader>& pack, int64_t size);

// Marks a socket close-on-exec: programs the process starts do not inherit it.
void KeepFromChildren(int fd);

// Why a device may not take the address ip (with the subnet mask it would then have): empty
// when it may (commands.cpp). The simulator's own refusals (the discovery address, addresses
// other devices hold) come from DeviceState::addressRefusal.
std::string AddressRefusal(const DeviceState& state, const std::string& ip, const std::string& mask);
// A sealed UDP command for this device (already opened), on the discovery thread; the result
// word to answer with (commands.cpp). A network change takes its other settings at once and
// leaves the move to a new address to the event loop, after the answer (effects->moveTo).
std::string HandleCommand(DeviceState& state, const std::string& op, const Json::Value& payload, Effects* effects);

// ---- discovery, without sockets (discovery.cpp) ---------------------------------------------------
// What one datagram on the discovery port is, read without trusting it: a probe, a sealed
// command, or nothing (too deep, malformed, or anything a decoder throws at).
struct Datagram {
    std::optional<tqsdk::Probe> probe;
    std::optional<tqsdk::SealedCommand> command;
};
Datagram ReadDatagram(const char* data, size_t size);
// A sealed command opened with the device's key; nothing when it does not open.
std::optional<Json::Value> OpenCommand(const tqsdk::SealedCommand& command, const std::string& devicePrivate);
// Whether a probe reaches this device (its kind and manufacturer filter).
bool ProbeReaches(const DeviceSetup& setup, const tqsdk::Probe& probe);
// ---- WS-Discovery, without sockets (wsprobe.cpp) ----------------------------------------------------
struct WsProbeRequest {
    std::string messageId;
    std::vector<std::pair<std::string, std::string>> types; // (namespace, local name)
    std::vector<std::string> scopes;
    std::string matchBy;
};
// A WS-Discovery probe as an ONVIF device reads it (SOAP 1.2, the 2005/04 discovery
// namespace); nothing when the datagram is not one.
std::optional<WsProbeRequest> ReadWsProbe(const std::string& datagram);
// An ONVIF device a simulated device serves: its own, or the second one behind its address
// (DeviceSetup::onvifSecondPort, or onvifSecondPath on its own port).
enum class OnvifEndpoint { Own, Second };
// The endpoints the device serves, its own first.
std::vector<OnvifEndpoint> OnvifEndpoints(const DeviceSetup& setup);
// Whether the probe's types and scopes are all this endpoint's.
bool WsProbeReaches(const DeviceSetup& setup, const WsProbeRequest& probe, OnvifEndpoint endpoint = OnvifEndpoint::Own);
// The ProbeMatches messages a device answers a probe with: one per endpoint the probe reaches,
// or one holding them all (DeviceSetup::onvifMatchesTogether); none when it reaches none.
std::vector<std::string> WsProbeAnswers(const DeviceSetup& setup, const WsProbeRequest& probe);
// The Hello and Bye an endpoint multicasts (`instance` and `number`: its AppSequence).
std::string WsHello(const DeviceSetup& setup, OnvifEndpoint endpoint, uint64_t instance, uint32_t number);
std::string WsBye(const DeviceSetup& setup, OnvifEndpoint endpoint, uint64_t instance, uint32_t number);
// An endpoint's scopes as discovery and GetScopes carry them (percent-encoded).
std::vector<std::string> OnvifScopes(const DeviceSetup& setup, OnvifEndpoint endpoint = OnvifEndpoint::Own);
// An endpoint's reference address ("urn:uuid:..."), as discovery and GetEndpointReference name
// it; its name and serial number (the second device's are the device's own, marked as its).
std::string OnvifEndpointReference(const DeviceSetup& setup, OnvifEndpoint endpoint);
std::string OnvifName(const DeviceSetup& setup, OnvifEndpoint endpoint);
std::string OnvifSerial(const DeviceSetup& setup, OnvifEndpoint endpoint);

// The ONVIF device service (SOAP over the web port, or the HTTPS port when the device serves
// HTTPS) at setup.onvifPath, and the second device's on its own port; nothing for a request
// that is not theirs.
std::optional<HttpResponse> RouteOnvif(DeviceState& state, const HttpRequest& request, Effects* effects);
std::string OnvifServiceUrl(const DeviceSetup& setup, OnvifEndpoint endpoint = OnvifEndpoint::Own);
// The https XAddr of a device that serves its device service over HTTPS with a certificate of its
// own making as well (DeviceSetup::onvifUntrustedHttps).
std::string OnvifUntrustedUrl(const DeviceSetup& setup);
// Whether the device service is also served over HTTPS, named first (onvifUntrustedHttps,
// onvifIssuedHttps).
bool OnvifHttpsBeside(const DeviceSetup& setup);
// The web server's address a probe match names first (DeviceSetup::onvifWebXaddrFirst).
std::string OnvifWebServerUrl(const DeviceSetup& setup);
// A device coming back from a restart takes the interface settings it was waiting with: the
// address it must move to, empty when it stays.
std::string ApplyPendingInterface(DeviceState& state);

// ---- HTTP digest as a device checks it (digestauth.cpp) --------------------------------------------
struct DigestScheme {
    std::string realm;
    tqsdk::digest::Algorithm algorithm = tqsdk::digest::Algorithm::Md5;
};
// A 401's WWW-Authenticate value: a fresh nonce (remembered), qop "auth", stale=true when asked.
std::string DigestChallengeValue(DeviceState& state, const DigestScheme& scheme, bool stale);
struct DigestVerdict {
    bool ok = false;    // the request proves the password with a nonce the device handed out
    bool stale = false; // the digest is right but its nonce is not (any longer) the device's
};
// Whether the request's Authorization answers a challenge of this scheme: the response computed
// from the user's password, qop "auth", the request's own URI and method, a nonce count above the
// last one taken for that nonce.
DigestVerdict CheckDigest(DeviceState& state, const HttpRequest& request, const DigestScheme& scheme);

// Secrets masked in a logged body or header.
std::string MaskJson(const std::string& body);
std::string MaskHeader(const std::string& name, const std::string& value);

// TLS material.
struct TlsIdentity {
    std::string certPem, keyPem;
};
struct TestCa;
std::shared_ptr<TestCa> CreateTestCa();
std::string CaCertPem(const TestCa& ca);
TlsIdentity IssueDeviceCert(const TestCa& ca, const std::string& ip);
// A certificate the device signed itself, that no CA vouches for.
TlsIdentity SelfSignedDeviceCert(const std::string& ip);

std::string Utf8ToLatin1(const std::string& text);

// The key exchange as the device runs it (exposed for the known-answer tests).
std::string HkdfExpand(const std::string& prk, const std::string& info, size_t length);
std::optional<std::string> DecryptPassword(EVP_PKEY* deviceKey, const std::string& peerRaw, const std::string& blob);

} // namespace devsim
