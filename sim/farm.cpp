// A farm of devices of several kinds, as a site would have them: what `./dev demo` and the
// demo screenshot tool start.
#include <cstdio>

#include "devsim.h"
#include "netpolicy.h"

namespace devsim {

namespace {

struct Kind {
    const char* model;
    const char* software;
    const char* name;
    int channels;
    int deviceType;
    bool onvif;
    bool factoryTypes; // resets to a factory-default type (the others reset setting groups)
};

const Kind kKinds[] = {
    {"IPC-TQ200", "V1.0.0.1", "Camera", 1, 0, true, true},  {"IPC-TQ420", "V2.1.3.0", "Dome", 1, 0, true, false},
    {"IPC-TQ200", "V1.0.0.1", "Camera", 1, 0, true, true},  {"PTZ-TQ530", "V1.4.0.2", "PTZ", 1, 0, true, true},
    {"IPC-TQ420", "V2.1.3.0", "Dome", 1, 0, true, false},   {"NVR-TQ808", "V3.0.2.1", "Recorder", 8, 1, false, false},
    {"IPC-TQ200", "V1.0.1.4", "Camera", 1, 0, true, true},  {"NVR-TQ1616", "V3.0.2.1", "Recorder", 16, 1, false, false},
};

} // namespace

std::vector<DeviceSetup> MixedFarm(int n, const std::string& baseIp, const std::string& password,
                                   const std::string& otherPassword, const FarmSearch& search)
{
    std::vector<DeviceSetup> out;
    auto base = tqsdk::ParseIpv4(baseIp);
    if (!base)
        return out;
    uint32_t ip = *base;
    for (int i = 0; i < n && tqsdk::IsLoopback(ip); ++ip) {
        if ((ip & 255) == 0 || (ip & 255) == 255)
            continue;
        const Kind& k = kKinds[size_t(i) % (sizeof kKinds / sizeof kKinds[0])];
        DeviceSetup s;
        s.ip = tqsdk::FormatIpv4(ip);
        // Unprivileged ports, so that the farm runs without root.
        s.webPort = 8000;
        s.httpsPort = 8443;
        s.probeOnPort80 = false;
        s.model = k.model;
        s.software = k.software;
        s.channels = s.sysChannels = k.channels;
        s.deviceType = k.deviceType;
        s.onvif = k.onvif;
        char name[48];
        std::snprintf(name, sizeof name, "%s %03d", k.name, i + 1);
        s.name = name;
        if (std::string(k.model) == "IPC-TQ420")
            for (auto& caps : s.streamCaps)
                caps.resolutions.insert(caps.resolutions.begin(), "2560*1440");
        s.activated = i % 10 != 7;       // some still wait for their first password
        // Some take another password, only among the activated ones: every device that waits
        // for its first password answers a login with `password` that it waits for one.
        s.users = {{"admin", i % 12 == 5 && s.activated ? otherPassword : password}};
        s.https = i % 16 == 3;           // a few serve their interface over HTTPS only
        s.netMode = i % 9 == 4 ? "dhcp" : "static";
        if (k.factoryTypes)
            s.factoryTypes = {"restore_to_inactive", "restore_defaults", "factory_defaults"};
        s.searchKind = search.searchKind;
        if (!search.manufacture.empty())
            s.manufacture = search.manufacture;
        FillIdentity(s); // serial number, device id and key, P2P id
        out.push_back(std::move(s));
        ++i;
    }
    return out;
}

} // namespace devsim
