#include "onvifreplies.h"

#include <cstring>
#include <ctime>
#include <map>

#include "netpolicy.h"

namespace tqsdk::onvif {
namespace {

void CopyText(char* field, size_t width, const std::string& text)
{
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Six hexadecimal pairs apart by ':' or '-' (one kind throughout), written with ':'; empty for
// anything else.
std::string MacText(const std::string& text)
{
    if (text.size() != 17 || (text[2] != ':' && text[2] != '-'))
        return {};
    std::string out = text;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i % 3 == 2) {
            if (text[i] != text[2])
                return {};
            out[i] = ':';
        } else if (!IsHex(text[i])) {
            return {};
        }
    }
    return out;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

constexpr size_t kMaxPath = 512;

// Namespace prefixes in scope at an element: those of its ancestors, then its own.
using Scope = std::map<std::string, std::string>;
Scope Within(Scope scope, const xml::Node& n)
{
    for (const auto& kv : n.namespaces)
        scope[kv.first] = kv.second;
    return scope;
}

// The names a device gives a refusal of a request's credentials: ONVIF's NotAuthorized, and
// WS-Security's failures of the security header and its token (a wrong password, no token, a
// token of a kind or algorithm the device does not take, one created too long ago).
const char* const kRefusalNames[] = {
    "NotAuthorized",           "FailedAuthentication",     "InvalidSecurity", "InvalidSecurityToken",
    "UnsupportedSecurityToken", "SecurityTokenUnavailable", "UnsupportedAlgorithm", "FailedCheck",
    "MessageExpired",
};

// Whether a fault code refuses a request's credentials: it names one of the names above,
// whatever its prefix, its namespace or its form. Devices write these names prefixed or
// unprefixed under a default namespace (the envelope's), in ONVIF's error namespace, the
// OASIS WS-Security one or the older drafts' (2002/04, 2002/07, 2003/06 secext), with a
// prefix they never declared, and as a SOAP 1.1 dotted code ("Client.FailedAuthentication"):
// the name is what the device means, so it is looked for in the code as written. Only the
// codes count; the reason's words do not.
bool RefusesCredentials(const std::string& qname, const Scope&)
{
    for (const char* name : kRefusalNames)
        if (qname.find(name) != std::string::npos)
            return true;
    return false;
}

// The device's own code under NotAuthorized for a device that waits for its first password:
// it took the credentials, but lets no one in until then.
const char* kDeviceErrorNs = "urn:tq:device:error";
bool NamesNotActivated(const std::string& qname, const Scope& scope)
{
    const size_t colon = qname.find(':');
    const std::string prefix = colon == std::string::npos ? std::string() : qname.substr(0, colon);
    const auto declared = scope.find(prefix);
    return (colon == std::string::npos ? qname : qname.substr(colon + 1)) == "NotActivated" &&
           (declared == scope.end() || declared->second == kDeviceErrorNs);
}

// Whether any of a Fault's codes (a qualified name, read in the scope of the element that
// holds it) is one `names` looks for: a SOAP 1.2 fault's Value and each Subcode's, or a
// SOAP 1.1 fault's faultcode.
bool AnyFaultCode(const xml::Node& fault, const Scope& scope, bool (*names)(const std::string&, const Scope&))
{
    if (const xml::Node* code = fault.Child("faultcode"))
        if (names(code->Text(), Within(scope, *code)))
            return true;
    Scope at = scope;
    for (const xml::Node* level = fault.Child("Code"); level; level = level->Child("Subcode")) {
        at = Within(at, *level);
        const xml::Node* value = level->Child("Value");
        if (value && names(value->Text(), Within(at, *value)))
            return true;
    }
    return false;
}

} // namespace

SoapAnswer ReadSoapReply(long status, const std::string& text)
{
    SoapAnswer out;
    // Credentials refused at the HTTP level: whatever the body says (a fault without the
    // NotAuthorized subcode, an HTML page, nothing), the answer is "not authorised".
    out.notAuthorized = status == 401;
    std::unique_ptr<xml::Node> doc = xml::Parse(text);
    xml::Node* body = doc && doc->name == "Envelope" ? const_cast<xml::Node*>(doc->Child("Body")) : nullptr;
    out.envelope = body != nullptr;
    if (!body || body->children.empty())
        return out;
    std::unique_ptr<xml::Node>& first = body->children.front();
    if (first->name == "Fault") {
        // A refusal of credentials whatever the HTTP status: a device may answer an
        // unauthenticated request with a WS-Security fault and 200, 400 or 500.
        const Scope scope = Within(Within(Within({}, *doc), *body), *first);
        out.notAuthorized = out.notAuthorized || AnyFaultCode(*first, scope, RefusesCredentials);
        out.notActivated = AnyFaultCode(*first, scope, NamesNotActivated);
        return out;
    }
    if (status == 200)
        out.body = std::move(first); // the answer element outlives its document
    return out;
}

std::optional<int64_t> ReadDeviceClock(const xml::Node& answer)
{
    const xml::Node* utc = answer.Find("UTCDateTime");
    const xml::Node* t = utc ? utc->Child("Time") : nullptr;
    const xml::Node* d = utc ? utc->Child("Date") : nullptr;
    if (!t || !d)
        return std::nullopt;
    const auto year = ParseDecimal(d->ChildText("Year"), 1970, 9999);
    const auto month = ParseDecimal(d->ChildText("Month"), 1, 12);
    const auto day = ParseDecimal(d->ChildText("Day"), 1, 31);
    const auto hour = ParseDecimal(t->ChildText("Hour"), 0, 23);
    const auto minute = ParseDecimal(t->ChildText("Minute"), 0, 59);
    const auto second = ParseDecimal(t->ChildText("Second"), 0, 60);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    return int64_t(timegm(&tm));
}

std::optional<InterfaceSettings> ReadNetworkInterfaces(const xml::Node& answer, uint32_t inUse)
{
    // Enabled flags the device may leave out count as on; only a flag saying off turns one off.
    auto off = [](const xml::Node& n) {
        const std::string e = n.ChildText("Enabled");
        return e == "false" || e == "0";
    };
    std::optional<InterfaceSettings> first;
    size_t looked = 0;
    for (const xml::Node* ni : answer.Children("NetworkInterfaces")) {
        if (++looked > kMaxInterfaces)
            break;
        const xml::Node* v4 = ni->Child("IPv4");
        const xml::Node* config = v4 ? v4->Child("Config") : nullptr;
        if (off(*ni) || !config || off(*v4))
            continue;
        InterfaceSettings n;
        if (auto token = ni->attrs.find("token"); token != ni->attrs.end())
            n.token = token->second;
        n.dhcp = config->ChildText("DHCP") == "true";
        const xml::Node* addr = n.dhcp && config->Child("FromDHCP") ? config->Child("FromDHCP") : config->Child("Manual");
        if (!addr)
            continue;
        const auto ip = ParseIpv4(addr->ChildText("Address"));
        const auto prefix = ParseDecimal(addr->ChildText("PrefixLength"), 0, 32);
        if (!ip || !prefix)
            continue;
        n.ip = *ip;
        n.prefix = *prefix;
        if (const xml::Node* info = ni->Child("Info"))
            n.mac = MacText(info->ChildText("HwAddress"));
        if (inUse != 0 && n.ip == inUse)
            return n;
        if (!first)
            first = n;
    }
    return first;
}

std::optional<bool> ReadRebootNeeded(const xml::Node& answer)
{
    if (answer.name != "SetNetworkInterfacesResponse")
        return std::nullopt;
    const xml::Node* flag = answer.Child("RebootNeeded");
    if (!flag)
        return std::nullopt;
    const std::string v = flag->Text();
    if (v == "true" || v == "1")
        return true;
    if (v == "false" || v == "0")
        return false;
    return std::nullopt;
}

std::optional<uint32_t> ReadGateway(const xml::Node& answer)
{
    const xml::Node* gw = answer.Child("NetworkGateway");
    if (!gw)
        return std::nullopt;
    return ParseIpv4(gw->ChildText("IPv4Address")).value_or(0);
}

std::optional<uint32_t> ReadDns(const xml::Node& answer)
{
    const xml::Node* dns = answer.Child("DNSInformation");
    if (!dns)
        return std::nullopt;
    const xml::Node* first = dns->Child("DNSManual") ? dns->Child("DNSManual") : dns->Child("DNSFromDHCP");
    return first ? ParseIpv4(first->ChildText("IPv4Address")).value_or(0) : 0;
}

std::optional<int> ReadProtocolPort(const xml::Node& answer, const std::string& protocol)
{
    std::optional<int> port;
    for (const xml::Node* p : answer.Children("NetworkProtocols"))
        if (p->ChildText("Name") == protocol)
            if (auto given = ParsePort(p->ChildText("Port")))
                port = given;
    return port;
}

std::optional<Xaddr> ParseXaddr(const std::string& url)
{
    const size_t sep = url.find("://");
    if (sep == std::string::npos)
        return std::nullopt;
    Xaddr x;
    const std::string scheme = Lower(url.substr(0, sep));
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    x.https = scheme == "https";
    x.port = x.https ? 443 : 80;
    const std::string rest = url.substr(sep + 3);
    const size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    if (authority.find('@') != std::string::npos)
        return std::nullopt; // user information has no place in a service address
    std::string portText;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        x.host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return std::nullopt;
            portText = authority.substr(close + 2);
            if (portText.empty())
                return std::nullopt;
        }
    } else {
        const size_t colon = authority.find(':');
        x.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty())
                return std::nullopt;
        }
    }
    if (x.host.empty())
        return std::nullopt;
    if (!portText.empty()) {
        const auto port = ParsePort(portText);
        if (!port)
            return std::nullopt;
        x.port = *port;
    }
    if (slash != std::string::npos) {
        x.path = rest.substr(slash);
        x.path = x.path.substr(0, x.path.find('#'));
    }
    if (x.path.size() > kMaxPath)
        return std::nullopt;
    for (char c : x.path)
        if (c < 0x21 || c > 0x7e)
            return std::nullopt;
    x.ipv4 = ParseIpv4(x.host);
    return x;
}

std::optional<Xaddr> DeviceServiceOf(const WsProbeMatch& m, uint32_t source)
{
    // An address announced first may be one the answer did not come from (a link-local one,
    // a second interface's): the one the device answered from reaches it.
    std::optional<Xaddr> firstIpv4, fallback;
    for (const std::string& url : m.xaddrs) {
        auto x = ParseXaddr(url);
        if (!x)
            continue;
        if (x->ipv4 && source != 0 && *x->ipv4 == source)
            return x;
        if (x->ipv4 && !firstIpv4)
            firstIpv4 = x;
        if (!fallback)
            fallback = x;
    }
    if (firstIpv4)
        return firstIpv4;
    if (!fallback || source == 0)
        return std::nullopt;
    fallback->host = FormatIpv4(source);
    fallback->ipv4 = source;
    return fallback;
}

std::optional<SearchDevRsp> SearchRecordOf(const WsProbeMatch& m, uint32_t source)
{
    const auto service = DeviceServiceOf(m, source);
    if (!service)
        return std::nullopt;
    SearchDevRsp r;
    std::memset(&r, 0, sizeof r);
    CopyText(r.ip, sizeof r.ip, service->host);
    r.webPort = service->port;
    r.netMode = 5;
    CopyText(r.devName, sizeof r.devName, WsScopeValue(m, "name"));
    CopyText(r.devType, sizeof r.devType, WsScopeValue(m, "hardware"));
    CopyText(r.manufacture, sizeof r.manufacture, WsScopeValue(m, "manufacturer"));
    CopyText(r.mac, sizeof r.mac, WsScopeValue(m, "mac"));
    CopyText(r.software, sizeof r.software, WsScopeValue(m, "firmware"));
    CopyText(r.serialNumber, sizeof r.serialNumber, WsScopeValue(m, "serial"));
    r.firstLogin = WsScopeValue(m, "activation") == "waiting" ? 1 : 0;
    return r;
}

} // namespace tqsdk::onvif
