// Device lists read from a JSON text (the devsim program's --config), read like any outside
// input: depth-limited, every member of its kind.
#include <cstdio>
#include <limits>

#include "devsim.h"
#include "jsonread.h"
#include "netpolicy.h"

namespace devsim {

void FillIdentity(DeviceSetup& setup)
{
    auto ip = tqsdk::ParseIpv4(setup.ip);
    if (!ip)
        return;
    char buf[32];
    std::snprintf(buf, sizeof buf, "SN%08X", *ip);
    if (setup.serial.empty() && !setup.blankSerial)
        setup.serial = buf;
    std::snprintf(buf, sizeof buf, "TQ%08X", *ip);
    if (setup.devId.empty())
        setup.devId = buf;
    if (setup.devEnc.empty())
        setup.devEnc = std::string("K") + (buf + 2);
    if (setup.p2pId.empty())
        setup.p2pId = std::string("P2P") + (buf + 2);
}

std::optional<std::vector<DeviceSetup>> ReadDeviceList(const std::string& text, const DeviceSetup& templ,
                                                       std::string* error)
{
    Json::Value list;
    // A list of many thousand devices holds more values than a device's text may.
    if (!tqsdk::json::Parse(text, &list, json::kMaxDepth, std::numeric_limits<std::size_t>::max()) || !list.isArray()) {
        *error = "not a JSON array of devices";
        return std::nullopt;
    }
    std::vector<DeviceSetup> out;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& v = list[i];
        DeviceSetup s = templ;
        // An entry with only "password" keeps the template's first user name; one with only "user"
        // gets an empty password.
        std::string user = s.users.empty() ? "admin" : s.users.front().name, password;
        const bool account = json::Has(v, "user") || json::Has(v, "password");
        // The object test comes first, so the reads after it only run on an object. Only "ip" is
        // required, and here it need only be a string. Ports start at 1, so an entry cannot switch
        // off a template's second ONVIF port with 0. Errors count devices from 1.
        if (!v.isObject() || !json::ReadString(json::Member(v, "ip"), &s.ip) ||
            !json::OptString(v, "model", &s.model) || !json::OptString(v, "software", &s.software) ||
            !json::OptString(v, "name", &s.name) || !json::OptString(v, "manufacture", &s.manufacture) ||
            !json::OptString(v, "serial", &s.serial) || !json::OptBool(v, "activated", &s.activated) ||
            !json::OptBool(v, "https", &s.https) || !json::OptInt(v, "web_port", &s.webPort, 1, 65535) ||
            !json::OptInt(v, "media_port", &s.mediaPort, 1, 65535) || !json::OptBool(v, "onvif", &s.onvif) ||
            !json::OptString(v, "dev_id", &s.devId) || !json::OptString(v, "dev_enc", &s.devEnc) ||
            !json::OptInt(v, "search_kind", &s.searchKind, 0, 255) || !json::OptString(v, "user", &user) ||
            !json::OptString(v, "password", &password) || !json::OptInt(v, "https_port", &s.httpsPort, 1, 65535) ||
            !json::OptString(v, "onvif_path", &s.onvifPath) || !json::OptBool(v, "mac_scope", &s.macScope) ||
            !json::OptBool(v, "onvif_reboot_needed", &s.onvifRebootNeeded) ||
            !json::OptBool(v, "onvif_device_type_only", &s.onvifDeviceTypeOnly) ||
            !json::OptBool(v, "onvif_wifi_first", &s.onvifWifiFirst) || !json::OptString(v, "onvif_digest", &s.onvifDigest) ||
            !json::OptInt(v, "onvif_second_port", &s.onvifSecondPort, 1, 65535) ||
            !json::OptBool(v, "onvif_matches_together", &s.onvifMatchesTogether) ||
            !json::OptString(v, "onvif_second_path", &s.onvifSecondPath) ||
            !json::OptInt(v, "onvif_port", &s.onvifPort, 1, 65535) ||
            !json::OptBool(v, "onvif_digest_all", &s.onvifDigestAll) ||
            !json::OptBool(v, "onvif_untrusted_https", &s.onvifUntrustedHttps) ||
            !json::OptString(v, "onvif_endpoint_ref", &s.onvifEndpointRef)) {
            *error = "device " + std::to_string(i + 1) + ": a member is missing or of the wrong kind";
            return std::nullopt;
        }
        // Accepts "/onvif/device_service" but not "onvif" or "/a?b": a blank would break the HTTP
        // request line, and a query or fragment is not part of a path.
        auto isPath = [](const std::string& p) {
            return !p.empty() && p.front() == '/' && p.find_first_of(" \t\r\n?#") == std::string::npos;
        };
        if (!isPath(s.onvifPath)) {
            *error = "device " + std::to_string(i + 1) + ": \"onvif_path\" is not a path";
            return std::nullopt;
        }
        // Empty means no second path. One equal to the first would leave two services on one port
        // indistinguishable.
        if (!s.onvifSecondPath.empty() && (!isPath(s.onvifSecondPath) || s.onvifSecondPath == s.onvifPath)) {
            *error = "device " + std::to_string(i + 1) + ": \"onvif_second_path\" is not a path of its own";
            return std::nullopt;
        }
        // The match is exact, so "md5" is refused.
        if (!s.onvifDigest.empty() && s.onvifDigest != "MD5" && s.onvifDigest != "SHA-256") {
            *error = "device " + std::to_string(i + 1) + ": \"onvif_digest\" is neither \"MD5\" nor \"SHA-256\"";
            return std::nullopt;
        }
        // Replaces all the template's users with this one account; without either member they
        // stay.
        if (account)
            s.users = {{user, password}};
        // Must follow the reads, as it needs the entry's address and must see which identifiers
        // were given.
        FillIdentity(s);
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace devsim
