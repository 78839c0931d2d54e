// The ONVIF library: WS-Discovery searches, and sessions and network settings over the device
// service (SOAP over HTTP with a WS-Security UsernameToken digest).
#include "TQOnvifs.h"

#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <mutex>
#include <set>
#include <thread>

#include "cryptoutil.h"
#include "onvifreplies.h"
#include "xmlreader.h"

#include "library.h"
#include "trace.h"
#include "netpolicy.h"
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
    static auto* table = new HandleTable<SearchRun>;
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
    std::string user, password;
    int64_t clockOffset = 0; // device UTC minus ours, learnt at the session start
};

struct SoapReply {
    bool transport = false;      // an HTTP answer came
    bool couldNotConnect = false;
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

SoapReply Soap(const Target& t, const std::string& body, bool authenticate, int timeoutMs, const std::atomic<bool>& cancel)
{
    SoapReply out;
    auto address = ParseIpv4(t.host);
    if (!address)
        return out;
    if (!DestinationAllowed(*address)) {
        ReportRefused("ONVIF request", *address);
        return out;
    }
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_ALL); });
    const std::string envelope = std::string(kSoapOpen) + (authenticate ? SecurityHeader(t) : std::string()) +
                                 "<s:Body>" + body + "</s:Body></s:Envelope>";
    const std::string url = "http://" + t.host + ":" + std::to_string(t.port) + "/onvif/device_service";
    std::string reply;
    CURL* curl = curl_easy_init();
    if (!curl)
        return out;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/soap+xml; charset=utf-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(envelope.size()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnSoapBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnSoapProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancel));
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    out.couldNotConnect = rc == CURLE_COULDNT_CONNECT;
    if (rc != CURLE_OK)
        return out;
    out.transport = true;
    onvif::SoapAnswer answer = onvif::ReadSoapReply(out.status, reply);
    out.body = std::move(answer.body);
    out.notAuthorized = answer.notAuthorized;
    return out;
}

struct OnvifSession {
    CallbackGate gate;
    std::atomic<bool> stop{false};
    std::atomic<bool> open{false};
    std::mutex m; // one request sequence at a time; guards target
    Target target;
    void* user = nullptr;
    TQStatusCallback onStatus = nullptr;
    void Stop()
    {
        stop = true;
        gate.Close();
    }
};

HandleTable<OnvifSession>& Sessions()
{
    static auto* table = new HandleTable<OnvifSession>;
    return *table;
}

int RequestMs() { return g_requestSeconds * 1000; }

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
};

// A set that moves the device: its next answer may come only once it listens anew.
SoapReply SoapAfterMove(const Target& t, const std::string& body, const std::atomic<bool>& cancel)
{
    SoapReply r;
    for (int attempt = 0; attempt < 20 && !cancel; ++attempt) {
        r = Soap(t, body, true, RequestMs(), cancel);
        if (!r.couldNotConnect)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return r;
}

// Reads what command 511 covers; false when any request fails.
bool ReadNetwork(const Target& t, const std::atomic<bool>& cancel, NetworkState* n)
{
    SoapReply r = SoapAfterMove(t, "<tds:GetNetworkInterfaces/>", cancel); // the device may have just moved
    const auto settings = r.body ? onvif::ReadNetworkInterfaces(*r.body) : std::nullopt;
    if (!settings)
        return false;
    n->token = settings->token;
    n->dhcp = settings->dhcp;
    n->ip = settings->ip;
    const int prefix = settings->prefix;
    n->mask = prefix == 0 ? 0 : prefix == 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1);
    r = Soap(t, "<tds:GetNetworkDefaultGateway/>", true, RequestMs(), cancel);
    const auto gateway = r.body ? onvif::ReadGateway(*r.body) : std::nullopt;
    if (!gateway)
        return false;
    n->gateway = *gateway;
    r = Soap(t, "<tds:GetDNS/>", true, RequestMs(), cancel);
    const auto dns = r.body ? onvif::ReadDns(*r.body) : std::nullopt;
    if (!dns)
        return false;
    n->dns = *dns;
    r = Soap(t, "<tds:GetNetworkProtocols/>", true, RequestMs(), cancel);
    if (!r.body)
        return false;
    n->port = onvif::ReadHttpPort(*r.body).value_or(t.port);
    return true;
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

int32_t TQOnvifSearchDevStart(const TQSdkSearchRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !request->onRecord || !Lib().initialised)
        return 0;
    auto run = std::make_shared<SearchRun>();
    const int32_t handle = Searches().Add(run);
    const std::string messageId = "uuid:" + NewUuid();
    UdpSearchPlan plan;
    plan.port = kWsDiscoveryPort;
    plan.collectMs = g_searchSeconds * 1000;
    plan.repeats = 2;
    plan.probe = WsProbe(messageId);
    if (auto target = DiscoveryTarget(DiscoveryKind::WsDiscovery))
        plan.targets.push_back(*target);
    auto onRecord = request->onRecord;
    void* user = request->user;
    Lib().runs.Add(run);
    Lib().threads.Start([run, handle, plan = std::move(plan), messageId, onRecord, user] {
        std::set<std::string> seen;
        if (!plan.targets.empty()) {
            RunUdpSearch(plan, run->cancel, [&](uint32_t, const char* data, size_t size) {
                auto m = ParseWsProbeMatches(std::string(data, size));
                if (!m || m->relatesTo != messageId)
                    return;
                const auto r = onvif::SearchRecordOf(*m);
                if (!r || !seen.insert(m->endpoint.empty() ? std::string(r->ip) : m->endpoint).second)
                    return;
                run->gate.Call([&] { onRecord(&*r, user); });
            });
        }
        if (!run->cancel)
            run->gate.Call([&] { onRecord(nullptr, user); });
        Lib().runs.Remove(run);
        Searches().Take(handle); // an ended search's handle is unknown from now on
    });
    return handle;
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
            // The device's clock first, so that the token's creation time is the device's.
            SoapReply clock = Soap(s->target, "<tds:GetSystemDateAndTime/>", false, connectMs, s->stop);
            // A clock that does not read as a date keeps ours.
            if (const auto deviceNow = clock.body ? onvif::ReadDeviceClock(*clock.body) : std::nullopt)
                s->target.clockOffset = *deviceNow - int64_t(std::time(nullptr));
            if (!s->stop) {
                SoapReply info = Soap(s->target, "<tds:GetDeviceInformation/>", true, connectMs, s->stop);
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
        if (!ReadNetwork(s->target, s->stop, &n))
            return TQ_FAIL;
    }
    TQOnvifNetworkBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    Put4(b.ip, n.ip);
    Put4(b.mask, n.mask);
    Put4(b.gateway, n.gateway);
    Put4(b.dns, n.dns);
    b.webPort = n.port;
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
    NetworkState now;
    if (!ReadNetwork(t, s->stop, &now))
        return TQ_FAIL;
    // Zero fields keep what the device has: a zero address is never written to a device.
    if (newGateway && newGateway != now.gateway) {
        SoapReply r = Soap(t, "<tds:SetNetworkDefaultGateway><tds:IPv4Address>" + FormatIpv4(newGateway) +
                                  "</tds:IPv4Address></tds:SetNetworkDefaultGateway>", true, RequestMs(), s->stop);
        if (!r.body)
            return TQ_FAIL;
    }
    if (newDns && newDns != now.dns) {
        SoapReply r = Soap(t, "<tds:SetDNS><tds:FromDHCP>false</tds:FromDHCP><tds:DNSManual><tt:Type>IPv4</tt:Type>"
                              "<tt:IPv4Address>" + FormatIpv4(newDns) + "</tt:IPv4Address></tds:DNSManual></tds:SetDNS>",
                           true, RequestMs(), s->stop);
        if (!r.body)
            return TQ_FAIL;
    }
    if (b.webPort && b.webPort != now.port) {
        SoapReply r = Soap(t, "<tds:SetNetworkProtocols><tds:NetworkProtocols><tt:Name>HTTP</tt:Name><tt:Enabled>true"
                              "</tt:Enabled><tt:Port>" + std::to_string(b.webPort) + "</tt:Port></tds:NetworkProtocols>"
                              "</tds:SetNetworkProtocols>", true, RequestMs(), s->stop);
        if (!r.body)
            return TQ_FAIL;
        t.port = b.webPort;
    }
    const bool dhcp = b.netMode == 0;
    const uint32_t ip = newIp ? newIp : now.ip, mask = newMask ? newMask : now.mask;
    if (dhcp != now.dhcp || ip != now.ip || mask != now.mask) {
        std::string v4 = "<tt:IPv4><tt:Enabled>true</tt:Enabled>";
        if (!dhcp)
            v4 += "<tt:Manual><tt:Address>" + FormatIpv4(ip) + "</tt:Address><tt:PrefixLength>" +
                  std::to_string(PrefixOf(mask)) + "</tt:PrefixLength></tt:Manual>";
        v4 += std::string("<tt:DHCP>") + (dhcp ? "true" : "false") + "</tt:DHCP></tt:IPv4>";
        SoapReply r = SoapAfterMove(t, "<tds:SetNetworkInterfaces><tds:InterfaceToken>" + xml::Escape(now.token) +
                                           "</tds:InterfaceToken><tds:NetworkInterface><tt:Enabled>true</tt:Enabled>" + v4 +
                                           "</tds:NetworkInterface></tds:SetNetworkInterfaces>", s->stop);
        if (!r.body)
            return TQ_FAIL;
        if (!dhcp)
            t.host = FormatIpv4(ip); // the session follows the device
    }
    return TQ_OK;
}

} // extern "C"
