#include "onvifreplies.h"

#include <cstring>
#include <ctime>

#include "netpolicy.h"

namespace tqsdk::onvif {
namespace {

void CopyText(char* field, size_t width, const std::string& text)
{
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

} // namespace

SoapAnswer ReadSoapReply(long status, const std::string& text)
{
    SoapAnswer out;
    std::unique_ptr<xml::Node> doc = xml::Parse(text);
    xml::Node* body = doc && doc->name == "Envelope" ? const_cast<xml::Node*>(doc->Child("Body")) : nullptr;
    if (!body || body->children.empty())
        return out;
    std::unique_ptr<xml::Node>& first = body->children.front();
    if (first->name == "Fault") {
        std::string codes;
        if (const xml::Node* code = first->Child("Code"))
            for (const xml::Node* n = code; n; n = n->Child("Subcode"))
                codes += n->ChildText("Value") + " ";
        out.notAuthorized = codes.find("NotAuthorized") != std::string::npos;
        return out;
    }
    out.notAuthorized = status == 401;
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

std::optional<InterfaceSettings> ReadNetworkInterfaces(const xml::Node& answer)
{
    const xml::Node* ni = answer.Child("NetworkInterfaces");
    if (!ni)
        return std::nullopt;
    InterfaceSettings n;
    if (auto token = ni->attrs.find("token"); token != ni->attrs.end())
        n.token = token->second;
    const xml::Node* v4 = ni->Child("IPv4");
    const xml::Node* config = v4 ? v4->Child("Config") : nullptr;
    if (!config)
        return std::nullopt;
    n.dhcp = config->ChildText("DHCP") == "true";
    const xml::Node* addr = n.dhcp && config->Child("FromDHCP") ? config->Child("FromDHCP") : config->Child("Manual");
    if (!addr)
        return std::nullopt;
    const auto ip = ParseIpv4(addr->ChildText("Address"));
    const auto prefix = ParseDecimal(addr->ChildText("PrefixLength"), 0, 32);
    if (!ip || !prefix)
        return std::nullopt;
    n.ip = *ip;
    n.prefix = *prefix;
    return n;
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

std::optional<int> ReadHttpPort(const xml::Node& answer)
{
    std::optional<int> port;
    for (const xml::Node* p : answer.Children("NetworkProtocols"))
        if (p->ChildText("Name") == "HTTP")
            if (auto given = ParsePort(p->ChildText("Port")))
                port = given;
    return port;
}

bool SplitXaddr(const std::string& url, std::string* host, int* port)
{
    const std::string scheme = url.compare(0, 8, "https://") == 0 ? "https://" : "http://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return false;
    std::string rest = url.substr(scheme.size());
    rest = rest.substr(0, rest.find('/'));
    const size_t colon = rest.find(':');
    *host = rest.substr(0, colon);
    if (colon == std::string::npos) {
        *port = scheme == "https://" ? 443 : 80;
    } else {
        const auto given = ParsePort(rest.substr(colon + 1));
        if (!given)
            return false;
        *port = *given;
    }
    return ParseIpv4(*host).has_value();
}

std::optional<SearchDevRsp> SearchRecordOf(const WsProbeMatch& m)
{
    std::string host;
    int port = 0;
    if (m.xaddrs.empty() || !SplitXaddr(m.xaddrs.front(), &host, &port))
        return std::nullopt;
    SearchDevRsp r;
    std::memset(&r, 0, sizeof r);
    CopyText(r.ip, sizeof r.ip, host);
    r.webPort = port;
    r.netMode = 5;
    CopyText(r.devName, sizeof r.devName, WsScopeValue(m, "name"));
    CopyText(r.devType, sizeof r.devType, WsScopeValue(m, "hardware"));
    CopyText(r.manufacture, sizeof r.manufacture, WsScopeValue(m, "manufacturer"));
    CopyText(r.mac, sizeof r.mac, WsScopeValue(m, "mac"));
    CopyText(r.software, sizeof r.software, WsScopeValue(m, "firmware"));
    CopyText(r.serialNumber, sizeof r.serialNumber, WsScopeValue(m, "serial"));
    return r;
}

} // namespace tqsdk::onvif
