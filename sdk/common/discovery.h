#pragma once
// The UDP discovery protocol shared by the native library, the wrapper and the simulator.
//
// One JSON object per datagram. A searcher sends a probe to the discovery address (every
// device listening there answers) or to one device address (range search); each device that
// takes the probe answers the probe's source with one announcement:
//   probe:    {"tq":"probe","id":N,"kind":K,"delay":MS,"manufactures":[...],"must_understand":B,
//              "targets":[...]}
//   announce: {"tq":"announce","id":N,"device":{...DeviceAnnouncement...}}
// "kind" 0 reaches every device, another kind only devices of that kind; "delay" asks devices
// to spread their answers over that many milliseconds; "manufactures" limits the answer to
// devices of one of those manufacturers, and with "must_understand" devices that cannot apply
// the filter stay silent. "targets", when present and not empty, names the devices the sender
// looks for (a "dev id", or "mac:<MAC>" as a sealed command names a device): only those
// answer, so that looking for a few devices among thousands does not bring every
// announcement of the network to the sender's socket.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SearchDevRsp.h"

namespace tqsdk {

struct DeviceAnnouncement {
    std::string ip, mask, gateway, dns1, dns2, mac;
    std::string netMode = "static"; // "static", "dhcp", "pppoe", "3g", "wifi"
    int32_t mediaPort = 0, webPort = 0, rtspPort = 0;
    std::string hostName, name, model, software, manufacture, serial, p2pId, devId, devEnc, ipv6;
    std::string exKey; // the device's X25519 public key (Base64) for sealed commands
    uint64_t typeCode = 0;
    std::string productionDate; // "Y-M-D"
    bool activated = true;
    int32_t channels = 0, sysChannels = 0, analogChannels = 0, deviceNumber = 0, netSetTag = 0;
    int32_t inputPins = 0, outputPins = 0, twoWayTalk = 0, netInterface = 0, version = 0;
};

struct Probe {
    uint32_t id = 0;
    int kind = 0;
    int delayMs = 0;
    std::vector<std::string> manufactures;
    bool mustUnderstand = false;
    std::vector<std::string> targets; // empty: every device
};

// Most names one probe carries; a sender looking for more sends several probes.
constexpr size_t kMaxProbeTargets = 64;

std::string EncodeProbe(const Probe& probe);
std::optional<Probe> DecodeProbe(const char* data, size_t size);
std::string EncodeAnnouncement(uint32_t probeId, const DeviceAnnouncement& device);
// The probe id and the device, or nothing when the datagram is not an announcement.
std::optional<std::pair<uint32_t, DeviceAnnouncement>> DecodeAnnouncement(const char* data, size_t size);

// The three forms the libraries hand to their callers.
void FillSearchRecord(const DeviceAnnouncement& device, SearchDevRsp* record); // 452-byte part
std::string MultiSearchReplyJson(const DeviceAnnouncement& device);
std::string RangeSearchReplyJson(const DeviceAnnouncement& device);

int NetModeNumber(const std::string& word); // "static" 2, "dhcp" 0, "pppoe" 1, "3g" 3, "wifi" 4, else 5

} // namespace tqsdk
