#pragma once
// Where discovery may go: the discovery address from the environment and the loopback-only
// switch that keeps every test on 127.0.0.0/8.
#include <cstdint>
#include <optional>
#include <string>

namespace tqsdk {

// Port of the UDP discovery protocol of the native library and the wrapper.
constexpr uint16_t kDiscoveryPort = 37020;
// WS-Discovery port and multicast group.
constexpr uint16_t kWsDiscoveryPort = 3702;
constexpr uint32_t kWsDiscoveryGroup = 0xEFFFFFFAu; // 239.255.255.250

// Strict dotted quad, host byte order. No leading zeros, four parts of 0..255.
std::optional<uint32_t> ParseIpv4(const std::string& text);
std::string FormatIpv4(uint32_t address);
// Strict decimal: digits only (no sign, no blanks), a value within [min, max] (min >= 0).
std::optional<int> ParseDecimal(const std::string& text, int min, int max);
// A port number 1..65535 in strict decimal.
inline std::optional<int> ParsePort(const std::string& text) { return ParseDecimal(text, 1, 65535); }
inline bool IsLoopback(uint32_t address) { return (address >> 24) == 127; }

// TQSDK_LOOPBACK_ONLY=1: every destination outside 127.0.0.0/8 is refused.
bool LoopbackOnly();
// May a packet go to this address (host order)?
bool DestinationAllowed(uint32_t address);

enum class DiscoveryKind { Native, WsDiscovery };
// The address discovery probes go to: TQSDK_DISCOVERY_ADDR when set (an IPv4 text), else the
// LAN broadcast address or the WS-Discovery group. Empty when it is malformed or refused.
std::optional<uint32_t> DiscoveryTarget(DiscoveryKind kind);
// One line on stderr saying a destination was refused (never more than once per second).
void ReportRefused(const char* what, uint32_t address);

} // namespace tqsdk
