/*
 * Parses and prints IPv4 addresses and decimal numbers, and decides which destinations may be
 * contacted. Two environment variables steer the policy and are read anew on each call.
 * DiscoveryTarget picks an address, passes it through DestinationAllowed and reports a refusal on
 * stderr.
 */
#include "netpolicy.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tqsdk {

std::optional<uint32_t> ParseIpv4(const std::string& text)
{
    uint32_t result = 0;
    int parts = 0;
    int value = -1; // -1: no digit in the current part yet
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // A further digit after a lone 0 is refused, so "0" passes but "01" and "00" do not.
            if (value == 0)
                return std::nullopt; // leading zero
            if (value < 0) {
                value = 0;
                if (++parts > 4)
                    return std::nullopt;
            }
            value = value * 10 + (c - '0');
            // Checking after each digit keeps value at 2559 or less, so it cannot overflow.
            if (value > 255)
                return std::nullopt;
        } else if (c == '.') {
            if (value < 0 || parts >= 4)
                return std::nullopt;
            result = (result << 8) | uint32_t(value);
            value = -1;
        } else {
            return std::nullopt;
        }
    }
    if (parts != 4 || value < 0)
        return std::nullopt;
    return (result << 8) | uint32_t(value);
}

std::optional<int> ParseDecimal(const std::string& text, int min, int max)
{
    // Ten digits always fit in the 64-bit value, so the range check below sees the true number.
    // Leading zeros are accepted here, but a sign is not.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max)
        return std::nullopt;
    return int(value);
}

std::string FormatIpv4(uint32_t a)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
    return buf;
}

bool LoopbackOnly()
{
    const char* v = std::getenv("TQSDK_LOOPBACK_ONLY");
    // Unset, empty and "0" switch the limit off; any other text, even "false", switches it on.
    return v && std::strcmp(v, "0") != 0 && *v;
}

bool DestinationAllowed(uint32_t address)
{
    return !LoopbackOnly() || IsLoopback(address);
}

std::optional<uint32_t> DiscoveryTarget(DiscoveryKind kind)
{
    std::optional<uint32_t> target;
    const char* v = std::getenv("TQSDK_DISCOVERY_ADDR");
    // An override that does not parse yields no target instead of falling back to the default.
    if (v && *v)
        target = ParseIpv4(v);
    else
        target = kind == DiscoveryKind::Native ? 0xFFFFFFFFu : kWsDiscoveryGroup;
    if (!target)
        return std::nullopt;
    // The check covers the override and the defaults alike.
    if (!DestinationAllowed(*target)) {
        ReportRefused("discovery", *target);
        return std::nullopt;
    }
    return target;
}

void ReportRefused(const char* what, uint32_t address)
{
    static std::atomic<int64_t> last{0};
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    // Prints at most once for each second of the clock. The exchange lets just one of several
    // threads see the old second, and other refusals within it go unreported, whatever their kind
    // or address.
    if (last.exchange(now) == now)
        return;
    std::fprintf(stderr, "TQSDK: %s to %s refused (TQSDK_LOOPBACK_ONLY=1)\n", what, FormatIpv4(address).c_str());
}

} // namespace tqsdk
