// The ONVIF device service of a simulated device: SOAP 1.2 over the web port, WS-Security
// UsernameToken (password digest) on every operation but the pre-authentication ones.
#include <cstring>
#include <ctime>

#include "cryptoutil.h"
#include "internal.h"
#include "netpolicy.h"
#include "xmlreader.h"

namespace devsim {

namespace {

using tqsdk::xml::Escape;
using tqsdk::xml::Node;

const char* kEnvelope =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
    "xmlns:ter=\"http://www.onvif.org/ver10/error\"><s:Body>";
const char* kEnvelopeEnd = "</s:Body></s:Envelope>";
constexpr int64_t kClockSkewSeconds = 600;

HttpResponse Soap(const std::string& body, int status = 200)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "application/soap+xml; charset=utf-8";
    r.body = kEnvelope + body + kEnvelopeEnd;
    return r;
}

// A fault with its subcode, and a second subcode below it when `detail` is given.
HttpResponse SoapFault(const std::string& code, const std::string& subcode, const std::string& reason, int status = 400,
                       const std::string& detail = std::string())
{
    const std::string inner = detail.empty() ? std::string() : "<s:Subcode><s:Value>" + detail + "</s:Value></s:Subcode>";
    return Soap("<s:Fault><s:Code><s:Value>s:" + code + "</s:Value><s:Subcode><s:Value>" + subcode + "</s:Value>" +
                    inner + "</s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"en\">" + Escape(reason) +
                    "</s:Text></s:Reason></s:Fault>",
                status);
}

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
    const Node* security = header ? header->Child("Security") : nullptr;
    const Node* token = security ? security->Child("UsernameToken") : nullptr;
    if (!token)
        return false;
    const Node* password = token->Child("Password");
    if (!password)
        return false;
    auto type = password->attrs.find("Type");
    if (type == password->attrs.end() || type->second.find("#PasswordDigest") == std::string::npos)
        return false; // a clear-text password is not accepted
    const std::string user = token->ChildText("Username"), created = token->ChildText("Created");
    bool ok = false;
    const std::string nonce = tqsdk::Base64Decode(token->ChildText("Nonce"), &ok);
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

std::string Interfaces(const DeviceSetup& s)
{
    const bool dhcp = s.netMode == "dhcp";
    return "<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token=\"eth0\"><tt:Enabled>true</tt:Enabled>"
           "<tt:Info><tt:Name>eth0</tt:Name><tt:HwAddress>" + Escape(s.mac) + "</tt:HwAddress><tt:MTU>1500</tt:MTU></tt:Info>"
           "<tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config>"
           "<tt:Manual><tt:Address>" + Escape(s.ip) + "</tt:Address><tt:PrefixLength>" + std::to_string(PrefixOf(s.mask)) +
           "</tt:PrefixLength></tt:Manual>" +
           (dhcp ? "<tt:FromDHCP><tt:Address>" + Escape(s.ip) + "</tt:Address><tt:PrefixLength>" +
                       std::to_string(PrefixOf(s.mask)) + "</tt:PrefixLength></tt:FromDHCP>"
                 : std::string()) +
           "<tt:DHCP>" + (dhcp ? "true" : "false") + "</tt:DHCP></tt:Config></tt:IPv4>"
           "</tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>";
}

std::string Capabilities(const DeviceSetup& s)
{
    const std::string base = "http://" + s.ip + ":" + std::to_string(s.webPort) + "/onvif/";
    return "<tds:GetCapabilitiesResponse><tds:Capabilities>"
           "<tt:Device><tt:XAddr>" + base + "device_service</tt:XAddr>"
           "<tt:Network><tt:IPFilter>false</tt:IPFilter><tt:ZeroConfiguration>false</tt:ZeroConfiguration>"
           "<tt:IPVersion6>false</tt:IPVersion6><tt:DynDNS>false</tt:DynDNS></tt:Network>"
           "<tt:System><tt:DiscoveryResolve>false</tt:DiscoveryResolve><tt:DiscoveryBye>false</tt:DiscoveryBye>"
           "<tt:RemoteDiscovery>false</tt:RemoteDiscovery><tt:SystemBackup>false</tt:SystemBackup>"
           "<tt:SystemLogging>false</tt:SystemLogging><tt:FirmwareUpgrade>false</tt:FirmwareUpgrade>"
           "<tt:SupportedVersions><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tt:SupportedVersions></tt:System>"
           "</tt:Device></tds:Capabilities></tds:GetCapabilitiesResponse>";
}

} // namespace

HttpResponse HandleOnvif(DeviceState& s, const HttpRequest& req, Effects* fx)
{
    DeviceSetup& setup = s.setup;
    if (!setup.onvif)
        return SoapFault("Receiver", "ter:ActionNotSupported", "no ONVIF service", 404);
    if (req.method != "POST")
        return SoapFault("Sender", "ter:InvalidArgVal", "POST a SOAP envelope", 405);
    auto doc = tqsdk::xml::Parse(req.body);
    const Node* body = doc && doc->name == "Envelope" ? doc->Child("Body") : nullptr;
    if (!body || body->children.empty())
        return SoapFault("Sender", "ter:WellFormed", "not a SOAP envelope");
    const Node& op = *body->children.front();
    const std::string name = op.name;

    if (name == "GetSystemDateAndTime") {
        const std::time_t now = std::time_t(DeviceTime(setup));
        std::tm tm{};
        gmtime_r(&now, &tm);
        char utc[512];
        std::snprintf(utc, sizeof utc,
                      "<tt:UTCDateTime><tt:Time><tt:Hour>%d</tt:Hour><tt:Minute>%d</tt:Minute><tt:Second>%d</tt:Second>"
                      "</tt:Time><tt:Date><tt:Year>%d</tt:Year><tt:Month>%d</tt:Month><tt:Day>%d</tt:Day></tt:Date>"
                      "</tt:UTCDateTime>",
                      tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        return Soap(std::string("<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>") +
                    (setup.clock.ntp ? "NTP" : "Manual") +
                    "</tt:DateTimeType><tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC</tt:TZ>"
                    "</tt:TimeZone>" + utc + "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
    }
    if (name == "GetServices") {
        const std::string xaddr = "http://" + setup.ip + ":" + std::to_string(setup.webPort) + "/onvif/device_service";
        return Soap("<tds:GetServicesResponse><tds:Service><tds:Namespace>http://www.onvif.org/ver10/device/wsdl"
                    "</tds:Namespace><tds:XAddr>" + xaddr + "</tds:XAddr><tds:Version><tt:Major>2</tt:Major>"
                    "<tt:Minor>0</tt:Minor></tds:Version></tds:Service></tds:GetServicesResponse>");
    }

    const bool refused = TakeFault(s, req.path, {Fault::RefuseLogin}).has_value();
    if (refused || !Authorised(s, doc->Child("Header")))
        return SoapFault("Sender", "ter:NotAuthorized", "sender not authorized");

    if (name == "GetDeviceInformation")
        return Soap("<tds:GetDeviceInformationResponse><tds:Manufacturer>" + Escape(setup.manufacture) +
                    "</tds:Manufacturer><tds:Model>" + Escape(setup.model) + "</tds:Model><tds:FirmwareVersion>" +
                    Escape(setup.software) + "</tds:FirmwareVersion><tds:SerialNumber>" + Escape(setup.serial) +
                    "</tds:SerialNumber><tds:HardwareId>" + Escape(setup.mainBoard) +
                    "</tds:HardwareId></tds:GetDeviceInformationResponse>");
    if (name == "GetCapabilities")
        return Soap(Capabilities(setup));
    if (name == "GetHostname")
        return Soap("<tds:GetHostnameResponse><tds:HostnameInformation><tt:FromDHCP>false</tt:FromDHCP><tt:Name>" +
                    Escape(setup.hostName.empty() ? setup.name : setup.hostName) +
                    "</tt:Name></tds:HostnameInformation></tds:GetHostnameResponse>");
    if (name == "GetNetworkInterfaces")
        return Soap(Interfaces(setup));
    if (name == "GetNetworkDefaultGateway")
        return Soap("<tds:GetNetworkDefaultGatewayResponse><tds:NetworkGateway><tt:IPv4Address>" + Escape(setup.gateway) +
                    "</tt:IPv4Address></tds:NetworkGateway></tds:GetNetworkDefaultGatewayResponse>");
    if (name == "GetDNS") {
        std::string manual;
        for (const auto* d : {&setup.dns1, &setup.dns2})
            if (!d->empty())
                manual += "<tt:DNSManual><tt:Type>IPv4</tt:Type><tt:IPv4Address>" + Escape(*d) +
                          "</tt:IPv4Address></tt:DNSManual>";
        return Soap("<tds:GetDNSResponse><tds:DNSInformation><tt:FromDHCP>false</tt:FromDHCP>" + manual +
                    "</tds:DNSInformation></tds:GetDNSResponse>");
    }
    if (name == "GetNetworkProtocols")
        return Soap("<tds:GetNetworkProtocolsResponse><tds:NetworkProtocols><tt:Name>HTTP</tt:Name><tt:Enabled>true"
                    "</tt:Enabled><tt:Port>" + std::to_string(setup.webPort) + "</tt:Port></tds:NetworkProtocols>"
                    "<tds:NetworkProtocols><tt:Name>RTSP</tt:Name><tt:Enabled>true</tt:Enabled><tt:Port>" +
                    std::to_string(setup.rtspPort) + "</tt:Port></tds:NetworkProtocols></tds:GetNetworkProtocolsResponse>");
    if (name == "SetNetworkDefaultGateway") {
        const std::string gw = op.ChildText("IPv4Address");
        if (!tqsdk::ParseIpv4(gw))
            return SoapFault("Sender", "ter:InvalidArgVal", "bad gateway");
        setup.gateway = gw;
        return Soap("<tds:SetNetworkDefaultGatewayResponse/>");
    }
    if (name == "SetDNS") {
        std::vector<std::string> servers;
        for (const Node* m : op.Children("DNSManual")) {
            const std::string a = m->ChildText("IPv4Address");
            if (!tqsdk::ParseIpv4(a))
                return SoapFault("Sender", "ter:InvalidArgVal", "bad DNS address");
            servers.push_back(a);
        }
        setup.dns1 = servers.size() > 0 ? servers[0] : std::string();
        setup.dns2 = servers.size() > 1 ? servers[1] : std::string();
        return Soap("<tds:SetDNSResponse/>");
    }
    if (name == "SetNetworkProtocols") {
        for (const Node* p : op.Children("NetworkProtocols")) {
            if (p->ChildText("Name") != "HTTP")
                continue;
            const int port = std::atoi(p->ChildText("Port").c_str());
            if (port < 1 || port > 65535)
                return SoapFault("Sender", "ter:InvalidArgVal", "bad port");
            if (port != setup.webPort) {
                setup.webPort = port;
                fx->reopen = true;
            }
        }
        return Soap("<tds:SetNetworkProtocolsResponse/>");
    }
    if (name == "SetNetworkInterfaces") {
        const Node* ni = op.Child("NetworkInterface");
        const Node* v4 = ni ? ni->Child("IPv4") : nullptr;
        if (!v4)
            return SoapFault("Sender", "ter:InvalidArgVal", "no IPv4 settings");
        const bool dhcp = v4->ChildText("DHCP") == "true";
        std::string ip = setup.ip, mask = setup.mask;
        if (const Node* manual = v4->Child("Manual")) {
            ip = manual->ChildText("Address");
            const int prefix = std::atoi(manual->ChildText("PrefixLength").c_str());
            auto parsed = tqsdk::ParseIpv4(ip);
            if (!parsed || prefix < 1 || prefix > 32)
                return SoapFault("Sender", "ter:InvalidArgVal", "bad address");
            mask = MaskOf(prefix);
            // An address the device cannot take: off loopback, the host's own, the discovery
            // address, one another device holds, the subnet's network or broadcast address.
            if (ip != setup.ip) {
                const std::string why = AddressRefusal(s, ip, mask);
                if (!why.empty())
                    return SoapFault("Sender", "ter:InvalidArgVal", "address refused: " + why, 400, "ter:InvalidIPv4Address");
            }
        }
        setup.netMode = dhcp ? "dhcp" : "static";
        setup.mask = mask;
        if (ip != setup.ip)
            fx->moveTo = ip;
        return Soap("<tds:SetNetworkInterfacesResponse><tds:RebootNeeded>false</tds:RebootNeeded>"
                    "</tds:SetNetworkInterfacesResponse>");
    }
    return SoapFault("Receiver", "ter:ActionNotSupported", "operation not supported: " + name);
}

} // namespace devsim
