#pragma once
// The WS-Discovery messages the ONVIF library sends and the simulator answers.
#include <optional>
#include <string>
#include <vector>

namespace tqsdk {

std::string NewUuid();
std::string WsProbe(const std::string& messageId);
// The MessageID of a Probe, or nothing when the text is not a Probe.
std::optional<std::string> WsProbeMessageId(const std::string& xml);

struct WsProbeMatch {
    std::string relatesTo;
    std::string endpoint;               // urn:uuid:...
    std::vector<std::string> scopes;    // as sent, percent-decoded
    std::vector<std::string> xaddrs;
};
std::string WsProbeMatches(const std::string& relatesTo, const WsProbeMatch& match);
std::optional<WsProbeMatch> ParseWsProbeMatches(const std::string& xml);

// The value of a scope "onvif://www.onvif.org/<key>/<value>", empty when absent.
std::string WsScopeValue(const WsProbeMatch& match, const std::string& key);

} // namespace tqsdk
