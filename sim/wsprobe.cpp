// WS-Discovery as an ONVIF device answers it: a probe is SOAP 1.2 with the 2005/04 discovery
// namespace; the device answers only when every type the probe names is one it is (an ONVIF
// device, and, unless it announces that only, a network video transmitter) and every scope the
// probe names matches one of its own; its ProbeMatch names its types and scopes (among them,
// while it waits for activation, that it does). A second device behind the same address answers
// for itself. The Hello and Bye it multicasts carry the same.
#include <algorithm>
#include <cctype>
#include <sstream>

#include "internal.h"
#include "wsdiscovery.h"
#include "xmlreader.h"

namespace devsim {

namespace {

const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
const char* kDiscovery = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
const char* kProbeAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
const char* kNetworkNs = "http://www.onvif.org/ver10/network/wsdl";
const char* kDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
const char* kRfc3986 = "http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc3986";
const char* kStrcmp0 = "http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0";

using Scope = std::map<std::string, std::string>; // namespace prefixes in scope

// Steps down to a child that must have the given namespace, and lays the child's prefix
// declarations over those in scope, the inner one winning. A null parent gives null, so calls can
// be chained and checked once at the end; on failure the scope stays as it was.
const tqsdk::xml::Node* Enter(const tqsdk::xml::Node* parent, const char* local, const char* ns, Scope* scope)
{
    const tqsdk::xml::Node* n = parent ? parent->Child(local) : nullptr;
    if (!n || n->ns != ns)
        return nullptr;
    for (const auto& kv : n->namespaces)
        (*scope)[kv.first] = kv.second;
    return n;
}

// Splits at any run of white space, line breaks included; blank text gives an empty list.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

std::string Lower(std::string s)
{
    // The cast matters for bytes above 0x7F: std::tolower is undefined for negative values other
    // than EOF.
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A scope as it goes on the wire: blanks and percent signs percent-encoded.
std::string Encoded(const std::string& scope)
{
    std::string out;
    // The percent sign is encoded as well, so that a name holding a literal "%20" stays distinct
    // from one holding a blank: "a b" becomes "a%20b", "a%20b" becomes "a%2520b".
    for (char c : scope)
        out += c == ' ' ? "%20" : c == '%' ? "%25" : std::string(1, c);
    return out;
}

// RFC 3986 matching of WS-Discovery: the same scheme and authority (case-insensitive), and the
// probe's path a segment-wise prefix of the device's.
bool Rfc3986Match(const std::string& probe, const std::string& own)
{
    auto split = [](const std::string& uri, std::string* head, std::vector<std::string>* segments) {
        const size_t colon = uri.find("://");
        if (colon == std::string::npos)
            return false;
        // Searching from colon + 3 skips the two slashes after the scheme. Without a path this is
        // npos, and the whole URI becomes the head.
        const size_t slash = uri.find('/', colon + 3);
        *head = Lower(uri.substr(0, slash));
        std::string path = slash == std::string::npos ? std::string() : uri.substr(slash + 1);
        // Trailing slashes are dropped, so ".../type/" and ".../type" give the same segments.
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        std::string seg;
        std::istringstream in(path);
        while (std::getline(in, seg, '/'))
            segments->push_back(seg);
        return true;
    };
    std::string ph, oh;
    std::vector<std::string> ps, os;
    // The size check must come before std::equal, which reads as many segments of the device's
    // path as the probe has.
    if (!split(probe, &ph, &ps) || !split(own, &oh, &os) || ph != oh || ps.size() > os.size())
        return false;
    return std::equal(ps.begin(), ps.end(), os.begin());
}

} // namespace

std::string OnvifName(const DeviceSetup& s, OnvifEndpoint endpoint)
{
    return endpoint == OnvifEndpoint::Second ? s.name + " channel 2" : s.name;
}

std::string OnvifSerial(const DeviceSetup& s, OnvifEndpoint endpoint)
{
    return endpoint == OnvifEndpoint::Second ? s.serial + "-2" : s.serial;
}

// A configured reference applies to the device's own endpoint; the second one is derived from the
// MAC in any case. With the MAC 00:11:22:aa:bb:cc the results end in "8000-001122aabbcc" and
// "8001-001122aabbcc". The same setup gives the same reference each time, so a peer can tie a Bye
// to its earlier Hello.
std::string OnvifEndpointReference(const DeviceSetup& s, OnvifEndpoint endpoint)
{
    if (endpoint == OnvifEndpoint::Own && !s.onvifEndpointRef.empty())
        return s.onvifEndpointRef;
    std::string hex;
    for (char c : s.mac)
        if (c != ':')
            hex += c;
    return std::string("urn:uuid:5f5a6c00-0000-4000-") + (endpoint == OnvifEndpoint::Second ? "8001-" : "8000-") + hex;
}

std::vector<std::string> OnvifScopes(const DeviceSetup& s, OnvifEndpoint endpoint)
{
    std::vector<std::string> scopes{"onvif://www.onvif.org/type/video_encoder", "onvif://www.onvif.org/Profile/Streaming",
                                    "onvif://www.onvif.org/name/" + OnvifName(s, endpoint),
                                    "onvif://www.onvif.org/hardware/" + s.model,
                                    "onvif://www.onvif.org/manufacturer/" + s.manufacture};
    if (s.macScope)
        scopes.push_back("onvif://www.onvif.org/mac/" + s.mac);
    scopes.push_back("onvif://www.onvif.org/firmware/" + s.software);
    scopes.push_back("onvif://www.onvif.org/serial/" + OnvifSerial(s, endpoint));
    // As its other discovery answers carry its activation: a device waiting for its first
    // password says so (its device service lets no one in until then).
    if (!s.activated)
        scopes.push_back("onvif://www.onvif.org/activation/waiting");
    // Encoding comes last and covers the whole list, because Description joins the scopes with
    // blanks and a raw blank would split one in two. WsProbeReaches compares against this encoded
    // form, so a probe for the name "Front Door" has to ask for "Front%20Door".
    for (auto& scope : scopes)
        scope = Encoded(scope);
    return scopes;
}

// Gives nothing unless the datagram is a SOAP 1.2 envelope with a header, a Probe in its body, the
// probe action and a message ID.
std::optional<WsProbeRequest> ReadWsProbe(const std::string& datagram)
{
    auto doc = tqsdk::xml::Parse(datagram);
    if (!doc || doc->name != "Envelope" || doc->ns != kSoap12)
        return std::nullopt; // SOAP 1.2 only, as the devices speak it over UDP
    Scope scope = doc->namespaces;
    // The header works on a copy, so that prefixes declared on it do not leak into the scope used
    // to resolve the types in the body.
    Scope headerScope = scope;
    const tqsdk::xml::Node* header = Enter(doc.get(), "Header", kSoap12, &headerScope);
    const tqsdk::xml::Node* body = Enter(doc.get(), "Body", kSoap12, &scope);
    const tqsdk::xml::Node* probe = Enter(body, "Probe", kDiscovery, &scope);
    // A missing body needs no check of its own: Enter passes the null on, and the probe is null
    // too.
    if (!header || !probe || header->ChildText("Action") != kProbeAction)
        return std::nullopt;
    WsProbeRequest r;
    // The answers quote this ID in RelatesTo, so a probe without one cannot be answered.
    r.messageId = header->ChildText("MessageID");
    if (r.messageId.empty())
        return std::nullopt;
    if (const tqsdk::xml::Node* types = probe->Child("Types")) {
        // The Types element may declare prefixes itself; these override the ones from the elements
        // around it.
        Scope typeScope = scope;
        for (const auto& kv : types->namespaces)
            typeScope[kv.first] = kv.second;
        // Each qualified name becomes a pair of namespace and local name, so the sender's choice
        // of prefix does not matter: "x:Device" with x bound to the device namespace gives that
        // namespace and "Device". A name without a colon is looked up under the empty prefix.
        for (const std::string& qname : Words(types->text)) {
            const size_t colon = qname.find(':');
            const std::string prefix = colon == std::string::npos ? std::string() : qname.substr(0, colon);
            auto ns = typeScope.find(prefix);
            // A prefix that names no namespace makes the probe unreadable: it reaches no one.
            r.types.push_back({ns == typeScope.end() ? std::string("(undeclared prefix)") : ns->second,
                               colon == std::string::npos ? qname : qname.substr(colon + 1)});
        }
    }
    if (const tqsdk::xml::Node* scopes = probe->Child("Scopes")) {
        r.scopes = Words(scopes->text);
        auto by = scopes->attrs.find("MatchBy");
        // A Scopes element without MatchBy is matched by the RFC 3986 rule.
        r.matchBy = by == scopes->attrs.end() ? kRfc3986 : by->second;
    }
    return r;
}

// All conditions must hold together: each named type and each named scope has to fit this
// endpoint. A probe that names neither reaches every endpoint.
bool WsProbeReaches(const DeviceSetup& s, const WsProbeRequest& probe, OnvifEndpoint endpoint)
{
    for (const auto& t : probe.types) {
        const bool device = t.first == kDeviceNs && t.second == "Device";
        const bool transmitter = t.first == kNetworkNs && t.second == "NetworkVideoTransmitter";
        // Must agree with the types that Description announces: with onvifDeviceTypeOnly set, a
        // probe for the transmitter type gets no answer.
        if (!device && !(transmitter && !s.onvifDeviceTypeOnly))
            return false;
    }
    // Returns before MatchBy is looked at, so an unknown matching rule counts only when there are
    // scopes to match.
    if (probe.scopes.empty())
        return true;
    if (probe.matchBy != kRfc3986 && probe.matchBy != kStrcmp0)
        return false;
    const std::vector<std::string> own = OnvifScopes(s, endpoint);
    for (const auto& wanted : probe.scopes) {
        const bool found = std::any_of(own.begin(), own.end(), [&](const std::string& o) {
            // The strcmp0 rule takes the exact string, with case and trailing slashes counting.
            return probe.matchBy == kStrcmp0 ? wanted == o : Rfc3986Match(wanted, o);
        });
        if (!found)
            return false;
    }
    return true;
}

namespace {

// Declares the prefixes s, a, d, dn and tds that the pieces below use; a piece with another prefix
// needs it added here.
std::string EnvelopeOpen()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<s:Envelope xmlns:s=\"") + kSoap12 + "\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" xmlns:d=\"" + kDiscovery + "\" "
           "xmlns:dn=\"" + kNetworkNs + "\" xmlns:tds=\"" + kDeviceNs + "\">";
}

// Leaves the Header element open, so that WsHello and WsBye can add an AppSequence; the caller
// closes it. The text in more goes in as it is and must be escaped already. Each call makes a new
// message ID.
std::string Header(const std::string& action, const std::string& to, const std::string& more)
{
    return "<s:Header><a:MessageID>uuid:" + tqsdk::NewUuid() + "</a:MessageID>" + more + "<a:To>" + to + "</a:To>"
           "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/" + action + "</a:Action>";
}

std::string AppSequence(uint64_t instance, uint32_t number)
{
    return "<d:AppSequence InstanceId=\"" + std::to_string(instance) + "\" MessageNumber=\"" + std::to_string(number) +
           "\"/>";
}

// What a ProbeMatch and a Hello say of an endpoint: its reference, types, scopes, addresses.
std::string Description(const DeviceSetup& s, OnvifEndpoint endpoint)
{
    using tqsdk::xml::Escape;
    std::string scopes, xaddrs;
    for (const auto& scope : OnvifScopes(s, endpoint))
        scopes += (scopes.empty() ? "" : " ") + Escape(scope);
    // The order of this list is the order on the wire: web server, HTTPS, extra addresses, then
    // the service itself. The second endpoint lists its service URL alone, even where ownXaddr is
    // off.
    std::vector<std::string> urls;
    if (endpoint == OnvifEndpoint::Own && s.onvifWebXaddrFirst && s.onvifPort > 0)
        urls.push_back(OnvifWebServerUrl(s));
    if (endpoint == OnvifEndpoint::Own && OnvifHttpsBeside(s) && !s.https)
        urls.push_back(OnvifUntrustedUrl(s));
    if (endpoint == OnvifEndpoint::Own)
        urls.insert(urls.end(), s.extraXaddrs.begin(), s.extraXaddrs.end());
    if (s.ownXaddr || endpoint == OnvifEndpoint::Second)
        urls.push_back(OnvifServiceUrl(s, endpoint));
    for (const auto& url : urls)
        xaddrs += (xaddrs.empty() ? "" : " ") + Escape(url);
    return "<a:EndpointReference><a:Address>" + Escape(OnvifEndpointReference(s, endpoint)) +
           "</a:Address></a:EndpointReference><d:Types>" +
           (s.onvifDeviceTypeOnly ? "tds:Device" : "dn:NetworkVideoTransmitter tds:Device") + "</d:Types>"
           "<d:Scopes>" + scopes + "</d:Scopes><d:XAddrs>" + xaddrs + "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion>";
}

// The To address of a message: answers to a probe go to the anonymous role, the multicast Hello
// and Bye to the discovery URN.
const char* kAnonymous = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
const char* kDiscoveryUrn = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";

} // namespace

// Returns one complete envelope per datagram to send, and an empty list when no endpoint matches,
// so the device stays silent.
std::vector<std::string> WsProbeAnswers(const DeviceSetup& s, const WsProbeRequest& probe)
{
    std::vector<std::string> matches;
    for (OnvifEndpoint endpoint : OnvifEndpoints(s))
        if (WsProbeReaches(s, probe, endpoint))
            matches.push_back("<d:ProbeMatch>" + Description(s, endpoint) + "</d:ProbeMatch>");
    const std::string open = EnvelopeOpen() +
                             Header("ProbeMatches", kAnonymous, "<a:RelatesTo>" + tqsdk::xml::Escape(probe.messageId) + "</a:RelatesTo>") +
                             "</s:Header><s:Body><d:ProbeMatches>";
    const std::string close = "</d:ProbeMatches></s:Body></s:Envelope>";
    std::vector<std::string> out;
    // Both matches share one envelope here; otherwise each goes out in its own. The check for
    // emptiness prevents an envelope without any match.
    if (s.onvifMatchesTogether && !matches.empty()) {
        std::string all;
        for (const auto& m : matches)
            all += m;
        out.push_back(open + all + close);
    } else {
        for (const auto& m : matches)
            out.push_back(open + m + close);
    }
    return out;
}

// The caller counts the message number up for each message, and the instance up after a restart,
// which lets a receiver put the messages in order.
std::string WsHello(const DeviceSetup& s, OnvifEndpoint endpoint, uint64_t instance, uint32_t number)
{
    return EnvelopeOpen() + Header("Hello", kDiscoveryUrn, std::string()) + AppSequence(instance, number) +
           "</s:Header><s:Body><d:Hello>" + Description(s, endpoint) + "</d:Hello></s:Body></s:Envelope>";
}

// Carries the endpoint reference without types, scopes or addresses: it is the reference that
// tells a receiver which device leaves.
std::string WsBye(const DeviceSetup& s, OnvifEndpoint endpoint, uint64_t instance, uint32_t number)
{
    return EnvelopeOpen() + Header("Bye", kDiscoveryUrn, std::string()) + AppSequence(instance, number) +
           "</s:Header><s:Body><d:Bye><a:EndpointReference><a:Address>" +
           tqsdk::xml::Escape(OnvifEndpointReference(s, endpoint)) + "</a:Address></a:EndpointReference></d:Bye></s:Body></s:Envelope>";
}

} // namespace devsim
