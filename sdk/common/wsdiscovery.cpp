/*
 * Builds and reads the SOAP texts of a WS-Discovery search: the probe, and the answer listing the
 * devices found. Writing is string assembly on a shared opening tag, with the callers' values
 * escaped on the way in; reading goes through xml::Parse and picks elements by local name, so the
 * sender's choice of prefixes does not matter. The id given to WsProbe comes out of
 * WsProbeMessageId, goes into WsProbeMatches as relatesTo and returns in each parsed match, which
 * ties an answer to its probe.
 */
#include "wsdiscovery.h"

#include "xmlreader.h"

#include <cstdint>
#include <cstdio>
#include <openssl/rand.h>
#include <sstream>

namespace tqsdk {
namespace {

// Leaves the Envelope element open, so each message built on it must end with the closing tag. The
// prefixes dn and tds have to be declared here because the Types texts use them in qualified
// names.
const char* kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
    "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
    "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">";

// The blank-separated words of a text, the first `most` of them.
std::vector<std::string> Words(const std::string& text, size_t most = SIZE_MAX)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (out.size() < most && in >> w)
        out.push_back(w);
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%XX" (two hex digits) decoded; a '%' not followed by two hex digits stays as it is.
std::string PercentDecode(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // The bound keeps both digits inside the text: in "50%2" the last two characters are
        // copied as they stand. Decoded output is not scanned again, so "%2541" gives "%41" and
        // not "A".
        const int hi = s[i] == '%' && i + 2 < s.size() ? HexValue(s[i + 1]) : -1;
        const int lo = hi >= 0 ? HexValue(s[i + 2]) : -1;
        if (lo >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string Escape(const std::string& s)
{
    return xml::Escape(s);
}

} // namespace

std::string NewUuid()
{
    unsigned char b[16];
    RAND_bytes(b, sizeof b);
    // Version 4 goes in the high half of byte 6 and the variant bits 10 at the top of byte 8: 0xAB
    // becomes 0x4B, 0xFF becomes 0xBF.
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    // 32 hex digits, 4 hyphens and the closing zero.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string WsProbe(const std::string& messageId, WsType type)
{
    const char* types = type == WsType::Device ? "tds:Device" : "dn:NetworkVideoTransmitter";
    return std::string(kEnvelopeOpen) +
           "<s:Header><a:MessageID>" + Escape(messageId) + "</a:MessageID>"
           "<a:To s:mustUnderstand=\"true\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
           "<a:Action s:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>"
           "</s:Header><s:Body><d:Probe><d:Types>" + types + "</d:Types></d:Probe></s:Body></s:Envelope>";
}

std::optional<std::string> WsProbeMessageId(const std::string& text)
{
    auto doc = xml::Parse(text);
    if (!doc || doc->name != "Envelope")
        return std::nullopt;
    const xml::Node* header = doc->Child("Header");
    const xml::Node* body = doc->Child("Body");
    if (!header || !body || !body->Child("Probe"))
        return std::nullopt;
    const std::string action = header->ChildText("Action");
    // The action of an answer, ending in "/discovery/ProbeMatches", also contains
    // "/discovery/Probe", so it has to be ruled out separately.
    if (action.find("/discovery/Probe") == std::string::npos || action.find("ProbeMatches") != std::string::npos)
        return std::nullopt;
    const xml::Node* id = header->Child("MessageID");
    if (!id)
        return std::nullopt;
    return id->Text();
}

std::string WsProbeMatches(const std::string& relatesTo, const WsProbeMatch& m)
{
    return WsProbeMatches(relatesTo, std::vector<WsProbeMatch>{m});
}

std::string WsProbeMatches(const std::string& relatesTo, const std::vector<WsProbeMatch>& matches)
{
    std::string body;
    for (const WsProbeMatch& m : matches) {
        std::string scopes, xaddrs;
        for (const auto& s : m.scopes) {
            std::string enc;
            // Blanks separate the scopes in the list, so one inside a scope goes out as %20, and %
            // itself as %25 so that decoding restores it: "Door 50%" becomes "Door%2050%25".
            for (char c : s)
                enc += (c == ' ' || c == '%') ? (c == ' ' ? "%20" : "%25") : std::string(1, c);
            scopes += (scopes.empty() ? "" : " ") + Escape(enc);
        }
        for (const auto& x : m.xaddrs)
            xaddrs += (xaddrs.empty() ? "" : " ") + Escape(x);
        body += "<d:ProbeMatch><a:EndpointReference><a:Address>" + Escape(m.endpoint) +
                "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types>"
                "<d:Scopes>" + scopes + "</d:Scopes><d:XAddrs>" + xaddrs +
                "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>";
    }
    return std::string(kEnvelopeOpen) +
           "<s:Header><a:MessageID>uuid:" + NewUuid() + "</a:MessageID>"
           "<a:RelatesTo>" + Escape(relatesTo) + "</a:RelatesTo>"
           "<a:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:To>"
           "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action>"
           "</s:Header><s:Body><d:ProbeMatches>" + body + "</d:ProbeMatches></s:Body></s:Envelope>";
}

std::vector<WsProbeMatch> ParseWsProbeMatches(const std::string& text)
{
    std::vector<WsProbeMatch> out;
    auto doc = xml::Parse(text);
    if (!doc || doc->name != "Envelope")
        return out;
    const xml::Node* header = doc->Child("Header");
    const xml::Node* body = doc->Child("Body");
    if (!header || !body || header->ChildText("Action").find("ProbeMatches") == std::string::npos)
        return out;
    const xml::Node* matches = body->Child("ProbeMatches");
    if (!matches)
        return out;
    const std::string relatesTo = header->ChildText("RelatesTo");
    for (const xml::Node* match : matches->Children("ProbeMatch")) {
        // Counts the matches kept, so those skipped below do not use up the limit.
        if (out.size() >= kMaxProbeMatches)
            break;
        WsProbeMatch m;
        m.relatesTo = relatesTo;
        if (const xml::Node* epr = match->Child("EndpointReference"))
            m.endpoint = epr->ChildText("Address");
        // A match without an endpoint reference passes here with an empty endpoint.
        if (m.endpoint.size() > kMaxEndpointReference)
            continue;
        // Split first, decode after: the other way round, a %20 inside a scope would cut it in
        // two.
        for (const auto& s : Words(match->ChildText("Scopes")))
            m.scopes.push_back(PercentDecode(s));
        // The count limit applies before the length check, so an overlong address among the first
        // 16 uses up a place and later ones do not move up.
        for (std::string& x : Words(match->ChildText("XAddrs"), kMaxXaddrsPerMatch))
            if (x.size() <= kMaxXaddrLength)
                m.xaddrs.push_back(std::move(x));
        out.push_back(std::move(m));
    }
    return out;
}

std::string WsScopeValue(const WsProbeMatch& m, const std::string& key)
{
    const std::string prefix = "onvif://www.onvif.org/" + key + "/";
    for (const auto& s : m.scopes)
        if (s.compare(0, prefix.size(), prefix) == 0)
            return s.substr(prefix.size());
    return {};
}

} // namespace tqsdk
