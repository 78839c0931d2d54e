#pragma once
// The WS-Discovery messages the ONVIF library sends and the simulator answers.
#include <optional>
#include <string>
#include <vector>

namespace tqsdk {

std::string NewUuid();
// The two types an ONVIF device announces: the device service every device carries
// (tds:Device), and the older network video transmitter that many, not all, still add. A probe
// names one; a device answers only a probe whose types are all its own.
enum class WsType { NetworkVideoTransmitter, Device };
std::string WsProbe(const std::string& messageId, WsType type = WsType::NetworkVideoTransmitter);
// The MessageID of a Probe, or nothing when the text is not a Probe.
std::optional<std::string> WsProbeMessageId(const std::string& xml);

struct WsProbeMatch {
    std::string relatesTo;
    std::string endpoint;               // urn:uuid:...
    std::vector<std::string> scopes;    // as sent, percent-decoded
    std::vector<std::string> xaddrs;
};
// A ProbeMatches message carrying one match, or several (a discovery proxy, a recorder with
// several endpoints).
std::string WsProbeMatches(const std::string& relatesTo, const WsProbeMatch& match);
std::string WsProbeMatches(const std::string& relatesTo, const std::vector<WsProbeMatch>& matches);
// Every ProbeMatch of a ProbeMatches message, in order, each with the message's RelatesTo; at
// most kMaxProbeMatches. Empty when the text is not a ProbeMatches message. What a match
// carries is bounded before it is kept: a match whose endpoint reference is longer than
// kMaxEndpointReference is left out; of its XAddrs the first kMaxXaddrsPerMatch are read, and
// one longer than kMaxXaddrLength is left out.
constexpr size_t kMaxProbeMatches = 256;
constexpr size_t kMaxEndpointReference = 256;
constexpr size_t kMaxXaddrsPerMatch = 16;
constexpr size_t kMaxXaddrLength = 1024;
std::vector<WsProbeMatch> ParseWsProbeMatches(const std::string& xml);

// The value of a scope "onvif://www.onvif.org/<key>/<value>", empty when absent.
std::string WsScopeValue(const WsProbeMatch& match, const std::string& key);

} // namespace tqsdk
