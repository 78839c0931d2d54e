#include "wsdiscovery.h"

#include <cstdio>
#include <openssl/rand.h>
#include <sstream>

namespace tqsdk {
namespace {

const char* kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
    "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
    "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">";

// Text of the first element with this local name (any prefix), or nothing.
std::optional<std::string> Element(const std::string& xml, const std::string& local, size_t from = 0)
{
    size_t pos = from;
    while ((pos = xml.find('<', pos)) != std::string::npos) {
        size_t nameEnd = xml.find_first_of(" \t\r\n/>", pos + 1);
        if (nameEnd == std::string::npos)
            return std::nullopt;
        std::string name = xml.substr(pos + 1, nameEnd - pos - 1);
        size_t colon = name.find(':');
        std::string bare = colon == std::string::npos ? name : name.substr(colon + 1);
        if (!name.empty() && name[0] != '/' && bare == local) {
            size_t open = xml.find('>', nameEnd);
            if (open == std::string::npos)
                return std::nullopt;
            if (xml[open - 1] == '/')
                return std::string();
            size_t close = xml.find("</" + name, open);
            if (close == std::string::npos)
                return std::nullopt;
            return xml.substr(open + 1, close - open - 1);
        }
        pos = nameEnd;
    }
    return std::nullopt;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

std::string PercentDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned v;
        if (s[i] == '%' && i + 2 < s.size() && std::sscanf(s.c_str() + i + 1, "%2x", &v) == 1) {
            out += char(v);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            size_t semi = s.find(';', i);
            if (semi != std::string::npos) {
                std::string e = s.substr(i + 1, semi - i - 1);
                char c = e == "amp" ? '&' : e == "lt" ? '<' : e == "gt" ? '>' : e == "quot" ? '"' : e == "apos" ? '\'' : 0;
                if (c) {
                    out += c;
                    i = semi;
                    continue;
                }
            }
        }
        out += s[i];
    }
    return out;
}

} // namespace

std::string NewUuid()
{
    unsigned char b[16];
    RAND_bytes(b, sizeof b);
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string WsProbe(const std::string& messageId)
{
    return std::string(kEnvelopeOpen) +
           "<s:Header><a:MessageID>" + Escape(messageId) + "</a:MessageID>"
           "<a:To s:mustUnderstand=\"true\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
           "<a:Action s:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>"
           "</s:Header><s:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></s:Body></s:Envelope>";
}

std::optional<std::string> WsProbeMessageId(const std::string& xml)
{
    auto action = Element(xml, "Action");
    if (!action || action->find("/discovery/Probe") == std::string::npos ||
        action->find("ProbeMatches") != std::string::npos || !Element(xml, "Probe"))
        return std::nullopt;
    auto id = Element(xml, "MessageID");
    if (!id)
        return std::nullopt;
    return Unescape(*id);
}

std::string WsProbeMatches(const std::string& relatesTo, const WsProbeMatch& m)
{
    std::string scopes, xaddrs;
    for (const auto& s : m.scopes) {
        std::string enc;
        for (char c : s)
            enc += (c == ' ' || c == '%') ? (c == ' ' ? "%20" : "%25") : std::string(1, c);
        scopes += (scopes.empty() ? "" : " ") + Escape(enc);
    }
    for (const auto& x : m.xaddrs)
        xaddrs += (xaddrs.empty() ? "" : " ") + Escape(x);
    return std::string(kEnvelopeOpen) +
           "<s:Header><a:MessageID>uuid:" + NewUuid() + "</a:MessageID>"
           "<a:RelatesTo>" + Escape(relatesTo) + "</a:RelatesTo>"
           "<a:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:To>"
           "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action>"
           "</s:Header><s:Body><d:ProbeMatches><d:ProbeMatch>"
           "<a:EndpointReference><a:Address>" + Escape(m.endpoint) + "</a:Address></a:EndpointReference>"
           "<d:Types>dn:NetworkVideoTransmitter</d:Types>"
           "<d:Scopes>" + scopes + "</d:Scopes><d:XAddrs>" + xaddrs + "</d:XAddrs>"
           "<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>";
}

std::optional<WsProbeMatch> ParseWsProbeMatches(const std::string& xml)
{
    auto action = Element(xml, "Action");
    if (!action || action->find("ProbeMatches") == std::string::npos)
        return std::nullopt;
    auto match = Element(xml, "ProbeMatch");
    if (!match)
        return std::nullopt;
    WsProbeMatch m;
    m.relatesTo = Unescape(Element(xml, "RelatesTo").value_or(""));
    m.endpoint = Unescape(Element(*match, "Address").value_or(""));
    for (const auto& s : Words(Unescape(Element(*match, "Scopes").value_or(""))))
        m.scopes.push_back(PercentDecode(s));
    m.xaddrs = Words(Unescape(Element(*match, "XAddrs").value_or("")));
    return m;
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
