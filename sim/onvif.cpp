// The ONVIF device service of a simulated device: SOAP 1.2 over the web port (over HTTPS only
// when the device serves HTTPS), at the path its XAddr names. Every element a request is read
// by (the envelope, its header and body, the WS-Security token, the operation and its
// arguments) is matched by namespace and local name. Operations keep the access classes of
// ONVIF Core: the pre-authentication ones answer without a token, the others want a
// WS-Security UsernameToken (password digest), or HTTP digest on a device that takes only that,
// and an account: a device waiting for activation refuses them all.
// A device may serve a second ONVIF device behind its address, on a port of its own.
#include <cstring>
#include <ctime>
#include <map>

#include "cryptoutil.h"
#include "internal.h"
#include "netpolicy.h"
#include "xmlreader.h"

namespace devsim {

namespace {

using tqsdk::xml::Escape;
using tqsdk::xml::Node;

const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
const char* kDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
const char* kSchemaNs = "http://www.onvif.org/ver10/schema";
const char* kWsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const char* kWsu = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

const char* kEnvelope =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
    "xmlns:ter=\"http://www.onvif.org/ver10/error\" xmlns:tqe=\"urn:tq:device:error\">";
const char* kEnvelopeEnd = "</s:Envelope>";
constexpr int64_t kClockSkewSeconds = 600;

// The first child element with this namespace and local name, or null.
const Node* ChildIn(const Node* parent, const char* ns, const char* local)
{
    if (!parent)
        return nullptr;
    for (const auto& c : parent->children)
        if (c->ns == ns && c->name == local)
            return c.get();
    return nullptr;
}
std::vector<const Node*> ChildrenIn(const Node& parent, const char* ns, const char* local)
{
    std::vector<const Node*> out;
    for (const auto& c : parent.children)
        if (c->ns == ns && c->name == local)
            out.push_back(c.get());
    return out;
}
std::string TextIn(const Node* parent, const char* ns, const char* local)
{
    const Node* n = ChildIn(parent, ns, local);
    return n ? n->Text() : std::string();
}
// An operation's own argument (device namespace) and a field of a schema type.
std::string Arg(const Node& op, const char* local) { return TextIn(&op, kDeviceNs, local); }
std::string Field(const Node* n, const char* local) { return TextIn(n, kSchemaNs, local); }

HttpResponse Soap(const std::string& body, int status = 200, const std::string& header = std::string())
{
    HttpResponse r;
    r.status = status;
    r.contentType = "application/soap+xml; charset=utf-8";
    r.body = kEnvelope + header + "<s:Body>" + body + "</s:Body>" + kEnvelopeEnd;
    return r;
}

// SOAP 1.2 faults over HTTP: a Sender fault is the client's (400), a Receiver or version fault
// the device's (500). `subcode` and the `detail` below it are ONVIF error codes ("ter:...").
enum class FaultCode { Sender, Receiver, VersionMismatch };

HttpResponse SoapFault(FaultCode code, const std::string& subcode, const std::string& reason,
                       const std::string& detail = std::string())
{
    const char* value = code == FaultCode::Sender ? "s:Sender" : code == FaultCode::Receiver ? "s:Receiver" : "s:VersionMismatch";
    std::string sub;
    if (!subcode.empty()) {
        const std::string inner = detail.empty() ? std::string() : "<s:Subcode><s:Value>" + detail + "</s:Value></s:Subcode>";
        sub = "<s:Subcode><s:Value>" + subcode + "</s:Value>" + inner + "</s:Subcode>";
    }
    // A peer that spoke another envelope is told which one this device speaks.
    const std::string header = code == FaultCode::VersionMismatch
                                   ? "<s:Header><s:Upgrade><s:SupportedEnvelope qname=\"s:Envelope\"/></s:Upgrade></s:Header>"
                                   : std::string();
    return Soap(std::string("<s:Fault><s:Code><s:Value>") + value + "</s:Value>" + sub + "</s:Code><s:Reason><s:Text xml:lang=\"en\">" +
                    Escape(reason) + "</s:Text></s:Reason></s:Fault>",
                code == FaultCode::Sender ? 400 : 500, header);
}

HttpResponse NotSupported(const std::string& what, const std::string& detail = std::string())
{
    return SoapFault(FaultCode::Receiver, "ter:ActionNotSupported", what, detail);
}
HttpResponse InvalidArg(const std::string& what, const std::string& detail = std::string())
{
    return SoapFault(FaultCode::Sender, "ter:InvalidArgVal", what, detail);
}

// Credentials refused, the way this device refuses them.
HttpResponse NotAuthorized(const DeviceSetup& s)
{
    switch (s.onvifRefusal) {
    case OnvifRefusal::Http401Fault: {
        HttpResponse r = SoapFault(FaultCode::Sender, std::string(), "unauthorized");
        r.status = 401;
        return r;
    }
    case OnvifRefusal::Http401Bare: {
        HttpResponse r;
        r.status = 401;
        r.contentType = "text/html";
        r.body = "<html><body><h1>401 Unauthorized</h1></body></html>";
        r.headers.push_back({"WWW-Authenticate", "Digest realm=\"device\", qop=\"auth\", nonce=\"" +
                                                     tqsdk::Base64Encode(tqsdk::RandomBytes(12)) + "\""});
        return r;
    }
    case OnvifRefusal::Fault:
        break;
    }
    return SoapFault(FaultCode::Sender, "ter:NotAuthorized", "sender not authorized");
}

// Credentials that hold, to a device waiting for activation: it has no account to let them in
// yet (its native and HTTP logins are refused alike). An ONVIF client reads the NotAuthorized
// subcode; the device's own code below it says why.
HttpResponse NotActivated()
{
    return SoapFault(FaultCode::Sender, "ter:NotAuthorized", "not activated: the device waits for its first password",
                     "tqe:NotActivated");
}

// The HTTP digest a device of DeviceSetup::onvifDigest asks for.
DigestScheme OnvifDigest(const DeviceSetup& s)
{
    return DigestScheme{"ONVIF Device", s.onvifDigest == "SHA-256" ? tqsdk::digest::Algorithm::Sha256
                                                                   : tqsdk::digest::Algorithm::Md5};
}

// A request without a digest that holds: 401 with a fresh challenge (stale when only its nonce
// failed).
HttpResponse DigestRefusal(DeviceState& s, bool stale)
{
    HttpResponse r = SoapFault(FaultCode::Sender, "ter:NotAuthorized", "HTTP digest authentication wanted");
    r.status = 401;
    r.headers.push_back({"WWW-Authenticate", DigestChallengeValue(s, OnvifDigest(s.setup), stale)});
    return r;
}

const char* kSecondPath = "/onvif/channel2";

// The second device behind the address serves on a port of its own (else at a path of its own
// on the device's service port).
bool SecondHasOwnPort(const DeviceSetup& s) { return s.onvifSecondPort > 0; }
const char* kWiredToken = "eth0";
const char* kWifiToken = "wlan0";

int PrefixOf(const std::string& mask)
{
    auto m = tqsdk::ParseIpv4(mask);
    if (!m)
        return 8;
    int n = 0;
    for (uint32_t v = *m; v & 0x80000000u; v <<= 1)
        ++n;
    return n;
}

std::string MaskOf(int prefix)
{
    const uint32_t m = prefix <= 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1);
    return tqsdk::FormatIpv4(m);
}

int64_t DeviceTime(const DeviceSetup& s) { return int64_t(std::time(nullptr)) + s.clock.offsetSeconds; }

// An xs:dateTime of a UsernameToken, "2024-01-15T10:20:30Z" or "2024-01-15T15:20:30.25+05:00":
// the instant it names in seconds since 1970 (the offset taken off), or -1 when it is not one. A
// time without a zone names no instant and is refused.
int64_t ParseCreated(const std::string& text)
{
    auto digits = [&](size_t at, size_t n, int* out) {
        if (at + n > text.size())
            return false;
        int v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            v = v * 10 + (text[i] - '0');
        }
        *out = v;
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    if (!digits(0, 4, &y) || text.size() < 20 || text[4] != '-' || !digits(5, 2, &mo) || text[7] != '-' ||
        !digits(8, 2, &d) || text[10] != 'T' || !digits(11, 2, &h) || text[13] != ':' || !digits(14, 2, &mi) ||
        text[16] != ':' || !digits(17, 2, &se) || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60)
        return -1;
    size_t at = 19;
    if (text[at] == '.') { // fractions of a second
        const size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == start)
            return -1;
    }
    int offset = 0;
    if (at + 1 == text.size() && text[at] == 'Z') {
        offset = 0;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
        int oh = 0, om = 0;
        if (!digits(at + 1, 2, &oh) || !digits(at + 4, 2, &om) || oh > 14 || om > 59)
            return -1;
        offset = (text[at] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    } else {
        return -1;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    return int64_t(timegm(&tm)) - offset;
}

// WS-Security UsernameToken with a password digest: Base64(SHA-1(nonce + created + password)).
bool Authorised(DeviceState& s, const Node* header)
{
    const Node* security = ChildIn(header, kWsse, "Security");
    const Node* token = ChildIn(security, kWsse, "UsernameToken");
    const Node* password = ChildIn(token, kWsse, "Password");
    if (!password)
        return false;
    auto type = password->attrs.find("Type");
    if (type == password->attrs.end() || type->second.find("#PasswordDigest") == std::string::npos)
        return false; // a clear-text password is not accepted
    const std::string user = TextIn(token, kWsse, "Username"), created = TextIn(token, kWsu, "Created");
    bool ok = false;
    const std::string nonce = tqsdk::Base64Decode(TextIn(token, kWsse, "Nonce"), &ok);
    const int64_t when = ParseCreated(created);
    if (!ok || nonce.empty() || when < 0 || std::llabs(when - DeviceTime(s.setup)) > kClockSkewSeconds)
        return false;
    const User* u = nullptr;
    for (const auto& x : s.setup.users)
        if (x.name == user)
            u = &x;
    if (!u)
        return false;
    const std::string expect = tqsdk::Base64Encode(tqsdk::Sha1(nonce + created + u->password));
    if (!tqsdk::ConstantTimeEqual(expect, password->Text()))
        return false;
    // A token seen before is a replay. (Clients may reuse a nonce with a new creation time:
    // that is a new digest an eavesdropper could not have made.)
    if (!s.onvifNonces.insert(nonce + "|" + created).second)
        return false;
    if (s.onvifNonces.size() > 512)
        s.onvifNonces.erase(s.onvifNonces.begin());
    return true;
}

std::string Bool(bool b) { return b ? "true" : "false"; }

// ---- the operations ---------------------------------------------------------------------------

struct Call {
    DeviceState& state;
    DeviceSetup& setup;
    const Node& op;
    Effects* fx;
    OnvifEndpoint endpoint;
};

HttpResponse SystemDateAndTime(Call& c)
{
    const std::time_t now = std::time_t(DeviceTime(c.setup));
    std::tm tm{};
    gmtime_r(&now, &tm);
    char utc[512];
    std::snprintf(utc, sizeof utc,
                  "<tt:UTCDateTime><tt:Time><tt:Hour>%d</tt:Hour><tt:Minute>%d</tt:Minute><tt:Second>%d</tt:Second>"
                  "</tt:Time><tt:Date><tt:Year>%d</tt:Year><tt:Month>%d</tt:Month><tt:Day>%d</tt:Day></tt:Date>"
                  "</tt:UTCDateTime>",
                  tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return Soap(std::string("<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>") +
                (c.setup.clock.ntp ? "NTP" : "Manual") +
                "</tt:DateTimeType><tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC</tt:TZ>"
                "</tt:TimeZone>" + utc + "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
}

// What the device service offers, as GetServiceCapabilities and GetServices tell it.
std::string ServiceCapabilities(const DeviceSetup& s)
{
    return "<tds:Capabilities>"
           "<tds:Network IPFilter=\"false\" ZeroConfiguration=\"false\" IPVersion6=\"false\" DynDNS=\"false\" "
           "Dot11Configuration=\"false\" HostnameFromDHCP=\"false\" NTP=\"0\"/>"
           "<tds:Security TLS1.0=\"false\" TLS1.1=\"false\" TLS1.2=\"" + Bool(s.https) + "\" OnboardKeyGeneration=\"false\" "
           "AccessPolicyConfig=\"false\" DefaultAccessPolicy=\"false\" Dot1X=\"false\" RemoteUserHandling=\"false\" "
           "X.509Token=\"false\" SAMLToken=\"false\" KerberosToken=\"false\" UsernameToken=\"" + Bool(s.onvifDigest.empty()) +
           "\" HttpDigest=\"" + Bool(!s.onvifDigest.empty()) + "\" "
           "RELToken=\"false\"/>"
           "<tds:System DiscoveryResolve=\"false\" DiscoveryBye=\"false\" RemoteDiscovery=\"false\" SystemBackup=\"false\" "
           "SystemLogging=\"false\" FirmwareUpgrade=\"false\"/>"
           "</tds:Capabilities>";
}

std::optional<bool> ReadBool(const std::string& text)
{
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return std::nullopt;
}

HttpResponse Services(Call& c)
{
    const std::string given = Arg(c.op, "IncludeCapability");
    const auto include = given.empty() ? std::optional<bool>(false) : ReadBool(given);
    if (!include)
        return InvalidArg("IncludeCapability is not a boolean");
    return Soap("<tds:GetServicesResponse><tds:Service><tds:Namespace>" + std::string(kDeviceNs) +
                "</tds:Namespace><tds:XAddr>" + Escape(OnvifServiceUrl(c.setup, c.endpoint)) + "</tds:XAddr>" +
                (*include ? "<tds:Capabilities>" + ServiceCapabilities(c.setup) + "</tds:Capabilities>" : std::string()) +
                "<tds:Version><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tds:Version></tds:Service>"
                "</tds:GetServicesResponse>");
}

HttpResponse ServiceCapabilitiesOp(Call& c)
{
    return Soap("<tds:GetServiceCapabilitiesResponse>" + ServiceCapabilities(c.setup) + "</tds:GetServiceCapabilitiesResponse>");
}

HttpResponse Capabilities(Call& c)
{
    // The device service is the only one: asking for another category names a service it lacks.
    for (const Node* category : ChildrenIn(c.op, kDeviceNs, "Category"))
        if (category->Text() != "All" && category->Text() != "Device")
            return NotSupported("no such service: " + category->Text(), "ter:NoSuchService");
    return Soap("<tds:GetCapabilitiesResponse><tds:Capabilities>"
                "<tt:Device><tt:XAddr>" + Escape(OnvifServiceUrl(c.setup, c.endpoint)) + "</tt:XAddr>"
                "<tt:Network><tt:IPFilter>false</tt:IPFilter><tt:ZeroConfiguration>false</tt:ZeroConfiguration>"
                "<tt:IPVersion6>false</tt:IPVersion6><tt:DynDNS>false</tt:DynDNS></tt:Network>"
                "<tt:System><tt:DiscoveryResolve>false</tt:DiscoveryResolve><tt:DiscoveryBye>false</tt:DiscoveryBye>"
                "<tt:RemoteDiscovery>false</tt:RemoteDiscovery><tt:SystemBackup>false</tt:SystemBackup>"
                "<tt:SystemLogging>false</tt:SystemLogging><tt:FirmwareUpgrade>false</tt:FirmwareUpgrade>"
                "<tt:SupportedVersions><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tt:SupportedVersions></tt:System>"
                "<tt:Security><tt:TLS1.1>false</tt:TLS1.1><tt:TLS1.2>" + Bool(c.setup.https) + "</tt:TLS1.2>"
                "<tt:OnboardKeyGeneration>false</tt:OnboardKeyGeneration><tt:AccessPolicyConfig>false</tt:AccessPolicyConfig>"
                "<tt:X.509Token>false</tt:X.509Token><tt:SAMLToken>false</tt:SAMLToken><tt:KerberosToken>false</tt:KerberosToken>"
                "<tt:RELToken>false</tt:RELToken></tt:Security>"
                "</tt:Device></tds:Capabilities></tds:GetCapabilitiesResponse>");
}

HttpResponse Hostname(Call& c)
{
    return Soap("<tds:GetHostnameResponse><tds:HostnameInformation><tt:FromDHCP>false</tt:FromDHCP><tt:Name>" +
                Escape(c.setup.hostName.empty() ? c.setup.name : c.setup.hostName) +
                "</tt:Name></tds:HostnameInformation></tds:GetHostnameResponse>");
}

HttpResponse DeviceInformation(Call& c)
{
    const DeviceSetup& s = c.setup;
    return Soap("<tds:GetDeviceInformationResponse><tds:Manufacturer>" + Escape(s.manufacture) + "</tds:Manufacturer><tds:Model>" +
                Escape(s.model) + "</tds:Model><tds:FirmwareVersion>" + Escape(s.software) +
                "</tds:FirmwareVersion><tds:SerialNumber>" + Escape(OnvifSerial(s, c.endpoint)) + "</tds:SerialNumber><tds:HardwareId>" +
                Escape(s.mainBoard) + "</tds:HardwareId></tds:GetDeviceInformationResponse>");
}

HttpResponse Scopes(Call& c)
{
    std::string items;
    for (const auto& scope : OnvifScopes(c.setup, c.endpoint)) {
        // The name is the user's to change; the rest is what the device is.
        const bool configurable = scope.compare(0, 27, "onvif://www.onvif.org/name/") == 0;
        items += std::string("<tds:Scopes><tt:ScopeDef>") + (configurable ? "Configurable" : "Fixed") +
                 "</tt:ScopeDef><tt:ScopeItem>" + Escape(scope) + "</tt:ScopeItem></tds:Scopes>";
    }
    return Soap("<tds:GetScopesResponse>" + items + "</tds:GetScopesResponse>");
}

HttpResponse NetworkInterfaces(Call& c)
{
    const DeviceSetup& s = c.setup;
    const bool dhcp = s.netMode == "dhcp";
    const std::string prefix = std::to_string(PrefixOf(s.mask));
    // A Wi-Fi interface, switched off and without IPv4 settings: valid by the schema, and
    // listed first by some devices.
    const std::string wifi = s.onvifWifiFirst ? std::string("<tds:NetworkInterfaces token=\"") + kWifiToken +
                                                    "\"><tt:Enabled>false</tt:Enabled><tt:Info><tt:Name>" + kWifiToken +
                                                    "</tt:Name><tt:HwAddress>" + Escape("06" + s.mac.substr(std::min<size_t>(2, s.mac.size()))) +
                                                    "</tt:HwAddress><tt:MTU>1500</tt:MTU></tt:Info></tds:NetworkInterfaces>"
                                              : std::string();
    return Soap("<tds:GetNetworkInterfacesResponse>" + wifi + "<tds:NetworkInterfaces token=\"" + kWiredToken +
                "\"><tt:Enabled>true</tt:Enabled>"
                "<tt:Info><tt:Name>eth0</tt:Name><tt:HwAddress>" + Escape(s.mac) + "</tt:HwAddress><tt:MTU>1500</tt:MTU></tt:Info>"
                "<tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config>"
                "<tt:Manual><tt:Address>" + Escape(s.ip) + "</tt:Address><tt:PrefixLength>" + prefix +
                "</tt:PrefixLength></tt:Manual>" +
                (dhcp ? "<tt:FromDHCP><tt:Address>" + Escape(s.ip) + "</tt:Address><tt:PrefixLength>" + prefix +
                            "</tt:PrefixLength></tt:FromDHCP>"
                      : std::string()) +
                "<tt:DHCP>" + Bool(dhcp) + "</tt:DHCP></tt:Config></tt:IPv4>"
                "</tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>");
}

HttpResponse DefaultGateway(Call& c)
{
    return Soap("<tds:GetNetworkDefaultGatewayResponse><tds:NetworkGateway><tt:IPv4Address>" + Escape(c.setup.gateway) +
                "</tt:IPv4Address></tds:NetworkGateway></tds:GetNetworkDefaultGatewayResponse>");
}

HttpResponse Dns(Call& c)
{
    std::string manual;
    for (const auto* d : {&c.setup.dns1, &c.setup.dns2})
        if (!d->empty())
            manual += "<tt:DNSManual><tt:Type>IPv4</tt:Type><tt:IPv4Address>" + Escape(*d) + "</tt:IPv4Address></tt:DNSManual>";
    return Soap("<tds:GetDNSResponse><tds:DNSInformation><tt:FromDHCP>false</tt:FromDHCP>" + manual +
                "</tds:DNSInformation></tds:GetDNSResponse>");
}

std::string Protocol(const char* name, int port)
{
    return std::string("<tds:NetworkProtocols><tt:Name>") + name + "</tt:Name><tt:Enabled>true</tt:Enabled><tt:Port>" +
           std::to_string(port) + "</tt:Port></tds:NetworkProtocols>";
}

HttpResponse NetworkProtocols(Call& c)
{
    const DeviceSetup& s = c.setup;
    if (c.endpoint == OnvifEndpoint::Second && SecondHasOwnPort(s)) // plain HTTP on its own port
        return Soap("<tds:GetNetworkProtocolsResponse>" + Protocol("HTTP", s.onvifSecondPort) + Protocol("RTSP", s.rtspPort) +
                    "</tds:GetNetworkProtocolsResponse>");
    return Soap("<tds:GetNetworkProtocolsResponse>" + Protocol("HTTP", s.webPort) +
                (s.https ? Protocol("HTTPS", s.httpsPort) : std::string()) + Protocol("RTSP", s.rtspPort) +
                "</tds:GetNetworkProtocolsResponse>");
}

HttpResponse SetDefaultGateway(Call& c)
{
    const std::string gw = Arg(c.op, "IPv4Address");
    if (!tqsdk::ParseIpv4(gw))
        return InvalidArg("bad gateway");
    c.setup.gateway = gw;
    return Soap("<tds:SetNetworkDefaultGatewayResponse/>");
}

HttpResponse SetDns(Call& c)
{
    std::vector<std::string> servers;
    for (const Node* m : ChildrenIn(c.op, kDeviceNs, "DNSManual")) {
        const std::string a = Field(m, "IPv4Address");
        if (!tqsdk::ParseIpv4(a))
            return InvalidArg("bad DNS address");
        servers.push_back(a);
    }
    c.setup.dns1 = servers.size() > 0 ? servers[0] : std::string();
    c.setup.dns2 = servers.size() > 1 ? servers[1] : std::string();
    return Soap("<tds:SetDNSResponse/>");
}

HttpResponse SetProtocols(Call& c)
{
    DeviceSetup& s = c.setup;
    if (c.endpoint == OnvifEndpoint::Second && SecondHasOwnPort(s)) {
        int port = s.onvifSecondPort;
        for (const Node* p : ChildrenIn(c.op, kDeviceNs, "NetworkProtocols")) {
            const std::string name = Field(p, "Name");
            const auto given = tqsdk::ParsePort(Field(p, "Port"));
            if (name == "HTTPS")
                return InvalidArg("the device serves no HTTPS");
            if (name != "HTTP")
                continue;
            if (!given || *given == s.webPort || *given == s.mediaPort || (s.https && *given == s.httpsPort) ||
                *given == s.onvifPort)
                return InvalidArg("bad port");
            port = *given;
        }
        if (port != s.onvifSecondPort) {
            s.onvifSecondPort = port;
            c.fx->reopen = true;
        }
        return Soap("<tds:SetNetworkProtocolsResponse/>");
    }
    int web = s.webPort, https = s.httpsPort;
    for (const Node* p : ChildrenIn(c.op, kDeviceNs, "NetworkProtocols")) {
        const std::string name = Field(p, "Name");
        if (name != "HTTP" && name != "HTTPS")
            continue;
        const auto port = tqsdk::ParsePort(Field(p, "Port"));
        // The device service's own port is not the web server's to take.
        if (!port || *port == s.onvifPort)
            return InvalidArg("bad port");
        if (name == "HTTPS" && !s.https)
            return InvalidArg("the device serves no HTTPS");
        (name == "HTTP" ? web : https) = *port;
    }
    if (s.https && web == https)
        return InvalidArg("HTTP and HTTPS on one port");
    if (web != s.webPort || https != s.httpsPort) {
        s.webPort = web;
        s.httpsPort = https;
        c.fx->reopen = true;
    }
    return Soap("<tds:SetNetworkProtocolsResponse/>");
}

HttpResponse SetInterfaces(Call& c)
{
    DeviceSetup& setup = c.setup;
    const std::string token = Arg(c.op, "InterfaceToken");
    const bool wifi = setup.onvifWifiFirst && token == kWifiToken;
    if (token != kWiredToken && !wifi)
        return InvalidArg("no such network interface: " + token, "ter:InvalidNetworkInterface");
    const Node* ni = ChildIn(&c.op, kDeviceNs, "NetworkInterface");
    const Node* v4 = ChildIn(ni, kSchemaNs, "IPv4");
    if (!v4)
        return InvalidArg("no IPv4 settings");
    const bool dhcp = Field(v4, "DHCP") == "true";
    std::string ip = setup.ip, mask = setup.mask;
    if (const Node* manual = ChildIn(v4, kSchemaNs, "Manual")) {
        ip = Field(manual, "Address");
        const auto prefix = tqsdk::ParseDecimal(Field(manual, "PrefixLength"), 1, 32);
        if (!tqsdk::ParseIpv4(ip) || !prefix)
            return InvalidArg("bad address");
        mask = MaskOf(*prefix);
        // An address the device cannot take: off loopback, the host's own, the discovery
        // address, one another device holds, the subnet's network or broadcast address.
        if (ip != setup.ip && !wifi) {
            const std::string why = AddressRefusal(c.state, ip, mask);
            if (!why.empty())
                return InvalidArg("address refused: " + why, "ter:InvalidIPv4Address");
        }
    }
    auto answer = [](bool rebootNeeded) {
        return Soap("<tds:SetNetworkInterfacesResponse><tds:RebootNeeded>" + Bool(rebootNeeded) +
                    "</tds:RebootNeeded></tds:SetNetworkInterfacesResponse>");
    };
    // The Wi-Fi interface is off: what it is given waits there, and the device stays where its
    // wired interface is.
    if (wifi)
        return answer(false);
    const std::string mode = dhcp ? "dhcp" : "static";
    // A device that needs a restart keeps its settings, and its address, until then.
    if (setup.onvifRebootNeeded) {
        c.state.pendingInterface = DeviceState::PendingInterface{ip, mask, mode};
        return answer(true);
    }
    setup.netMode = mode;
    setup.mask = mask;
    if (ip != setup.ip)
        c.fx->moveTo = ip;
    return answer(false);
}

HttpResponse SystemReboot(Call& c)
{
    c.fx->reboot = true;
    return Soap("<tds:SystemRebootResponse><tds:Message>Restarting in " + std::to_string(c.setup.rebootMs / 1000 + 1) +
                " seconds</tds:Message></tds:SystemRebootResponse>");
}

HttpResponse Users(Call& c)
{
    // Never a password: the user names and their levels only.
    std::string users;
    for (size_t i = 0; i < c.setup.users.size(); ++i)
        users += "<tds:User><tt:Username>" + Escape(c.setup.users[i].name) + "</tt:Username><tt:UserLevel>" +
                 (i == 0 ? "Administrator" : "User") + "</tt:UserLevel></tds:User>";
    return Soap("<tds:GetUsersResponse>" + users + "</tds:GetUsersResponse>");
}

HttpResponse WsdlUrl(Call&)
{
    return Soap("<tds:GetWsdlUrlResponse><tds:WsdlUrl>http://www.onvif.org/ver10/device/wsdl/devicemgmt.wsdl"
                "</tds:WsdlUrl></tds:GetWsdlUrlResponse>");
}

HttpResponse EndpointReference(Call& c)
{
    return Soap("<tds:GetEndpointReferenceResponse><tds:GUID>" + Escape(OnvifEndpointReference(c.setup, c.endpoint)) +
                "</tds:GUID></tds:GetEndpointReferenceResponse>");
}

// Access classes of ONVIF Core: PRE_AUTH answers anyone; READ_SYSTEM and WRITE_SYSTEM want a
// token (every user of the simulated devices may read and write).
enum class Access { PreAuth, ReadSystem, WriteSystem };

struct Operation {
    Access access;
    HttpResponse (*run)(Call&);
};

const std::map<std::string, Operation>& Operations()
{
    static const std::map<std::string, Operation> table{
        {"GetSystemDateAndTime", {Access::PreAuth, SystemDateAndTime}},
        {"GetServices", {Access::PreAuth, Services}},
        {"GetServiceCapabilities", {Access::PreAuth, ServiceCapabilitiesOp}},
        {"GetCapabilities", {Access::PreAuth, Capabilities}},
        {"GetHostname", {Access::PreAuth, Hostname}},
        {"GetDeviceInformation", {Access::ReadSystem, DeviceInformation}},
        {"GetScopes", {Access::ReadSystem, Scopes}},
        {"GetNetworkInterfaces", {Access::ReadSystem, NetworkInterfaces}},
        {"GetNetworkDefaultGateway", {Access::ReadSystem, DefaultGateway}},
        {"GetDNS", {Access::ReadSystem, Dns}},
        {"GetNetworkProtocols", {Access::ReadSystem, NetworkProtocols}},
        {"SetNetworkDefaultGateway", {Access::WriteSystem, SetDefaultGateway}},
        {"SetDNS", {Access::WriteSystem, SetDns}},
        {"SetNetworkProtocols", {Access::WriteSystem, SetProtocols}},
        {"SetNetworkInterfaces", {Access::WriteSystem, SetInterfaces}},
        {"SystemReboot", {Access::WriteSystem, SystemReboot}},
        {"GetUsers", {Access::ReadSystem, Users}},
        {"GetWsdlUrl", {Access::PreAuth, WsdlUrl}},
        {"GetEndpointReference", {Access::PreAuth, EndpointReference}},
    };
    return table;
}

HttpResponse HandleOnvif(DeviceState& s, const HttpRequest& req, Effects* fx, OnvifEndpoint endpoint)
{
    DeviceSetup& setup = s.setup;
    if (!setup.onvif)
        return SoapFault(FaultCode::Receiver, "ter:ActionNotSupported", "no ONVIF service");
    if ((endpoint == OnvifEndpoint::Own || !SecondHasOwnPort(setup)) && setup.https && !req.https) {
        // The service is announced over HTTPS only; plain HTTP is sent there.
        HttpResponse r;
        r.status = 308;
        r.contentType = "text/plain";
        r.body = "https only";
        r.headers.push_back({"Location", OnvifServiceUrl(setup, endpoint)});
        r.keepAlive = false;
        return r;
    }
    if (req.method != "POST")
        return SoapFault(FaultCode::Sender, "ter:InvalidArgVal", "POST a SOAP envelope");
    auto doc = tqsdk::xml::Parse(req.body);
    // The operation asked for: null while the request is no SOAP 1.2 envelope holding one.
    const Node* body = doc && doc->ns == kSoap12 && doc->name == "Envelope" ? ChildIn(doc.get(), kSoap12, "Body") : nullptr;
    const Node* op = body && !body->children.empty() ? body->children.front().get() : nullptr;
    const auto& ops = Operations();
    auto found = op && op->ns == kDeviceNs ? ops.find(op->name) : ops.end();
    const bool preAuth = found != ops.end() && found->second.access == Access::PreAuth;
    // A device may want HTTP digest on every request, the pre-authentication ones too.
    const bool digestAll = setup.onvifDigestAll && !setup.onvifDigest.empty();
    const bool byDigest = !setup.onvifDigest.empty() && (!preAuth || digestAll);
    if (byDigest) {
        // HTTP digest only: the credentials are checked before anything the body asks, so a
        // request without them is challenged whatever it carries (an HTTP client's first,
        // bodiless POST among them). A UsernameToken the body may carry is not looked at.
        const bool refused = TakeFault(s, req.path, {Fault::RefuseLogin}).has_value();
        const DigestVerdict verdict = CheckDigest(s, req, OnvifDigest(setup));
        if (refused || !verdict.ok)
            return DigestRefusal(s, verdict.stale && !refused);
    }
    if (!doc)
        return SoapFault(FaultCode::Sender, "ter:WellFormed", "not a well-formed document");
    // Anything but a SOAP 1.2 envelope is a message of another version.
    if (doc->ns != kSoap12 || doc->name != "Envelope")
        return SoapFault(FaultCode::VersionMismatch, std::string(), "not a SOAP 1.2 envelope");
    if (!op)
        return SoapFault(FaultCode::Sender, "ter:WellFormed", "no operation in the SOAP body");
    if (found == ops.end())
        return NotSupported("operation not supported: {" + op->ns + "}" + op->name);
    const bool byToken = setup.onvifDigest.empty() && (!preAuth || setup.onvifTokenAll);
    if (byToken) {
        const bool refused = TakeFault(s, req.path, {Fault::RefuseLogin}).has_value();
        if (refused || !Authorised(s, ChildIn(doc.get(), kSoap12, "Header")))
            return NotAuthorized(setup);
    }
    // Whatever wants credentials wants an account, and a device waiting for activation has none.
    if ((byToken || byDigest) && !setup.activated)
        return NotActivated();
    if (TakeFault(s, "onvif/" + op->name, {Fault::RefuseCommand}))
        return SoapFault(FaultCode::Receiver, "ter:Action", op->name + " refused");
    Call call{s, setup, *op, fx, endpoint};
    return found->second.run(call);
}

} // namespace

std::vector<OnvifEndpoint> OnvifEndpoints(const DeviceSetup& s)
{
    if (s.onvifSecondPort > 0 || !s.onvifSecondPath.empty())
        return {OnvifEndpoint::Own, OnvifEndpoint::Second};
    return {OnvifEndpoint::Own};
}

std::string OnvifServiceUrl(const DeviceSetup& s, OnvifEndpoint endpoint)
{
    if (endpoint == OnvifEndpoint::Second && SecondHasOwnPort(s))
        return "http://" + s.ip + ":" + std::to_string(s.onvifSecondPort) + kSecondPath;
    const std::string path = endpoint == OnvifEndpoint::Second ? s.onvifSecondPath : s.onvifPath;
    if (s.onvifPort > 0)
        return "http://" + s.ip + ":" + std::to_string(s.onvifPort) + path;
    return (s.https ? "https://" : "http://") + s.ip + ":" + std::to_string(s.https ? s.httpsPort : s.webPort) + path;
}

bool OnvifHttpsBeside(const DeviceSetup& s) { return s.onvifUntrustedHttps || s.onvifIssuedHttps; }

std::string OnvifUntrustedUrl(const DeviceSetup& s)
{
    return "https://" + s.ip + ":" + std::to_string(s.httpsPort) + s.onvifPath;
}

std::string OnvifWebServerUrl(const DeviceSetup& s)
{
    return "http://" + s.ip + ":" + std::to_string(s.webPort) + s.onvifPath;
}

std::optional<HttpResponse> RouteOnvif(DeviceState& s, const HttpRequest& req, Effects* fx)
{
    const DeviceSetup& setup = s.setup;
    if (setup.onvifWebXaddrFirst && setup.onvifPort > 0 && req.port == setup.webPort && !req.https &&
        req.path == setup.onvifPath) {
        // The web server named first knows nothing of the device service.
        HttpResponse r;
        r.status = 501;
        r.contentType = "text/html";
        r.body = "<html><body><h1>501 Not Implemented</h1></body></html>";
        return r;
    }
    if (setup.onvifSecondPort > 0 && req.port == setup.onvifSecondPort) {
        // The second device's port serves its device service only.
        if (req.path == kSecondPath)
            return HandleOnvif(s, req, fx, OnvifEndpoint::Second);
        HttpResponse r;
        r.status = 404;
        r.contentType = "text/plain";
        r.body = "not found";
        return r;
    }
    if (setup.onvifPort > 0) {
        // The device service has a port of its own (and the untrusted HTTPS one, when served):
        // the web server knows nothing of it, and that port serves nothing else.
        const bool servicePort = req.port == setup.onvifPort || (OnvifHttpsBeside(setup) && req.https);
        if (!servicePort)
            return std::nullopt;
        if (req.path != setup.onvifPath && req.path != setup.onvifSecondPath) {
            HttpResponse r;
            r.status = 404;
            r.contentType = "text/plain";
            r.body = "not found";
            return r;
        }
    }
    if (req.path == setup.onvifPath)
        return HandleOnvif(s, req, fx, OnvifEndpoint::Own);
    if (!SecondHasOwnPort(setup) && !setup.onvifSecondPath.empty() && req.path == setup.onvifSecondPath)
        return HandleOnvif(s, req, fx, OnvifEndpoint::Second);
    return std::nullopt;
}

std::string ApplyPendingInterface(DeviceState& s)
{
    if (!s.pendingInterface)
        return {};
    const DeviceState::PendingInterface p = *s.pendingInterface;
    s.pendingInterface.reset();
    s.setup.mask = p.mask;
    s.setup.netMode = p.netMode;
    return p.ip != s.setup.ip ? p.ip : std::string();
}

} // namespace devsim
