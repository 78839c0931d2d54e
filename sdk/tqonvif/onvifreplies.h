#pragma once
// What the ONVIF library reads from a device's answers: the SOAP envelope of a device-service
// reply, the clock, the network settings, and a WS-Discovery match as a search record. Every
// number is read strictly (digits within range); anything else reads as missing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "SearchDevRsp.h"
#include "wsdiscovery.h"
#include "xmlreader.h"

namespace tqsdk::onvif {

struct SoapAnswer {
    std::unique_ptr<xml::Node> body; // the Body's first element, for a 200 answer that is no Fault
    bool notAuthorized = false;      // a Fault whose codes name NotAuthorized, or a 401
};
SoapAnswer ReadSoapReply(long status, const std::string& text);

// The UTC clock of a GetSystemDateAndTime answer in seconds since 1970; nothing when it does
// not read as a date and time.
std::optional<int64_t> ReadDeviceClock(const xml::Node& answer);

struct InterfaceSettings {
    std::string token = "eth0";
    bool dhcp = false;
    uint32_t ip = 0;
    int prefix = 0; // 0..32
};
// A GetNetworkInterfaces answer; nothing without a usable IPv4 address and prefix.
std::optional<InterfaceSettings> ReadNetworkInterfaces(const xml::Node& answer);
// GetNetworkDefaultGateway and GetDNS answers: nothing when the answer lacks its element; the
// address is 0 when absent or not an IPv4 text.
std::optional<uint32_t> ReadGateway(const xml::Node& answer);
std::optional<uint32_t> ReadDns(const xml::Node& answer);
// The HTTP port of a GetNetworkProtocols answer, nothing when it names none in 1..65535.
std::optional<int> ReadHttpPort(const xml::Node& answer);

// "http://host[:port][/path]" (or https) with an IPv4 host and a port 1..65535.
bool SplitXaddr(const std::string& url, std::string* host, int* port);
// The search record of a probe match: its first XAddr's address and port, the scopes' name,
// hardware, manufacturer, MAC, firmware and serial. Nothing when the XAddr is not usable.
std::optional<SearchDevRsp> SearchRecordOf(const WsProbeMatch& match);

} // namespace tqsdk::onvif
