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
    bool envelope = false;           // the text is a SOAP envelope with a Body (a result or a fault, at
                                     // any status): a device service spoke; not so for a text that is
                                     // not well-formed, cut, an HTML page or empty
    bool notAuthorized = false;      // a 401 (whatever its body), or a Fault whose codes refuse credentials
                                     // (ONVIF's NotAuthorized, WS-Security's failed authentication,
                                     // invalid or unsupported token or algorithm, failed check, expired
                                     // message), by name whatever the prefix, namespace, SOAP version or
                                     // HTTP status
    bool notActivated = false;       // a Fault whose codes name the device's NotActivated: it waits for its
                                     // first password and lets no one in until then
};
SoapAnswer ReadSoapReply(long status, const std::string& text);

// The UTC clock of a GetSystemDateAndTime answer in seconds since 1970; nothing when it does
// not read as a date and time.
std::optional<int64_t> ReadDeviceClock(const xml::Node& answer);

struct InterfaceSettings {
    std::string token = "eth0";
    bool dhcp = false;
    uint32_t ip = 0;
    int prefix = 0;  // 0..32
    std::string mac; // "xx:xx:xx:xx:xx:xx" from the interface's HwAddress; empty when it names none
};
// A GetNetworkInterfaces answer: of the interfaces it lists (a disabled Wi-Fi one without IPv4
// may come first), an enabled one whose enabled IPv4 settings give an address and prefix; the
// one with the address `inUse` (the session's, host order) when there is a choice, else the
// first. Nothing when no interface has them. At most kMaxInterfaces are looked at.
constexpr size_t kMaxInterfaces = 64;
std::optional<InterfaceSettings> ReadNetworkInterfaces(const xml::Node& answer, uint32_t inUse = 0);
// The RebootNeeded of a SetNetworkInterfaces answer: nothing when it is no such answer or the
// flag is not a boolean.
std::optional<bool> ReadRebootNeeded(const xml::Node& answer);
// GetNetworkDefaultGateway and GetDNS answers: nothing when the answer lacks its element; the
// address is 0 when absent or not an IPv4 text.
std::optional<uint32_t> ReadGateway(const xml::Node& answer);
std::optional<uint32_t> ReadDns(const xml::Node& answer);
// The port of one protocol ("HTTP", "HTTPS") of a GetNetworkProtocols answer, nothing when it
// names none in 1..65535.
std::optional<int> ReadProtocolPort(const xml::Node& answer, const std::string& protocol);

// A device-service address: "http://host[:port][/path]" or https.
struct Xaddr {
    bool https = false;
    std::string host;             // as written: an IPv4 text, a bracketed IPv6 literal, a name
    std::optional<uint32_t> ipv4; // the host when it is an IPv4 literal
    int port = 80;
    std::string path = "/";
};
// Nothing for another scheme, user information, a port outside 1..65535, or a path of other
// than printable ASCII (at most 512 bytes).
std::optional<Xaddr> ParseXaddr(const std::string& url);
// Where a probe match's device service is: the first XAddr whose host is the address the
// answer came from (`source`, host order; 0 when unknown); else its first XAddr with an IPv4
// host; when none has one, the first usable XAddr's scheme, port and path at `source`. Nothing
// when no XAddr is usable.
std::optional<Xaddr> DeviceServiceOf(const WsProbeMatch& match, uint32_t source);
// The search record of a probe match: the device service's address and port (above), the
// scopes' name, hardware, manufacturer, MAC, firmware and serial, and whether the device says it
// waits for activation. Nothing when no XAddr is usable.
std::optional<SearchDevRsp> SearchRecordOf(const WsProbeMatch& match, uint32_t source);

} // namespace tqsdk::onvif
