#pragma once
// Sealed commands over the UDP discovery protocol: what the wrapper's multi-device activation
// and update and the native library's network change send to devices that need not be logged
// in to. The sender first probes (as a search does) to learn each wanted device's public key,
// then sends each device its command sealed to that key (X25519, HKDF-SHA256, AES-256-GCM), so
// that passwords never cross the network in the clear; the device answers with a result word.
//   command: {"tq":"command","id":N,"target":T,"peer":B64,"iv":B64,"data":B64}
//   result:  {"tq":"result","id":N,"target":T,"result":R}
// T names the device: its "dev id", or "mac:<MAC>" for a command found by address and MAC.
#include <atomic>
#include <cstdint>
#include <functional>
#include <json/json.h>
#include <optional>
#include <string>
#include <vector>

#include "discovery.h"

namespace tqsdk {

std::string EncodeCommand(uint32_t id, const std::string& target, const std::string& devicePublicB64,
                          const Json::Value& payload);

struct SealedCommand {
    uint32_t id = 0;
    std::string target, peer, iv, data;
    // The payload, opened with the device's private key; nothing when it does not open.
    std::optional<Json::Value> Open(const std::string& devicePrivate) const;
};
std::optional<SealedCommand> DecodeCommand(const char* data, size_t size);

std::string EncodeResult(uint32_t id, const std::string& target, const std::string& result);
struct CommandResult {
    uint32_t id = 0;
    std::string target, result;
};
std::optional<CommandResult> DecodeResult(const char* data, size_t size);

struct WantedDevice {
    std::string target;                                      // as the command names it
    std::function<bool(const DeviceAnnouncement&)> matches;  // is this announcement the device?
    Json::Value payload;
};

// Runs the exchange with every wanted device through `address` (a discovery address, or one
// device's address), on the calling thread, until each has answered or stopped being asked,
// or `cancel` is set. A device is looked for (probes naming it, sent again under new ids)
// for timeoutMs; once its key is known its command is sent, and sent again, for timeoutMs
// more. onResult runs once per device that answered, on the calling thread. Returns false
// when nothing could be sent.
bool RunCommands(uint32_t address, const std::vector<WantedDevice>& wanted, int timeoutMs,
                 const std::atomic<bool>& cancel,
                 const std::function<void(const std::string& target, const std::string& result)>& onResult);

} // namespace tqsdk
