#pragma once
// The framed binary protocol of the native library, spoken over TCP to a device's media port.
//
// Every frame: a 16-byte header ("TQNP", 16-bit type, 16-bit flags, 32-bit sequence number,
// 32-bit body length; little-endian) and a body: a 32-bit length, a compact JSON object (the
// message head) and raw bytes (the tail: records, blocks, firmware). Once both sides have
// agreed on encryption every body is AES-256-GCM sealed (flag 1), with per-direction keys from
// an X25519 exchange and a per-direction frame counter as nonce; the header is authenticated.
//
// A connection: device HELLO {"nonce","key","kind"} -> client START {"encrypt", "key"} -> client
// REQUEST {"op", ...} / device REPLY {"result", ...} pairs with matching sequence numbers. An
// upgrade connection sends DATA frames after its "upgrade" request and the device answers with
// NOTIFY frames {"code", "value"} (progress, outcome).
#include <cstdint>
#include <json/json.h>
#include <optional>
#include <string>

namespace tqsdk::native {

enum class Type : uint16_t { Hello = 1, Start = 2, Request = 3, Reply = 4, Notify = 5, Data = 6 };

constexpr size_t kHeaderSize = 16;
constexpr uint32_t kMaxBody = 2u << 20; // an import block and a firmware chunk fit easily
constexpr size_t kUpgradeChunk = 64 * 1024;

struct Message {
    Type type = Type::Request;
    uint32_t seq = 0;
    Json::Value head{Json::objectValue};
    std::string tail;
};

class Channel {
public:
    // Body length announced by a header; nothing when the header is not one of ours or the
    // body would be too large.
    static std::optional<uint32_t> BodyLength(const char* header);
    std::string Encode(const Message& message);
    std::optional<Message> Decode(const char* header, const std::string& body);
    // From now on frames are sealed in both directions.
    void SetKeys(const std::string& sendKey, const std::string& receiveKey);
    bool Sealed() const { return !sendKey_.empty(); }

private:
    std::string sendKey_, receiveKey_;
    uint64_t sent_ = 0, received_ = 0;
};

struct Keys {
    std::string clientToDevice, deviceToClient;
};
// Both directions' keys from the X25519 shared secret and the device's HELLO nonce.
Keys DeriveKeys(const std::string& shared, const std::string& nonce);

// What the client proves at login instead of sending its password.
std::string LoginProof(const std::string& password, const std::string& nonce, const std::string& user);

std::string WriteJson(const Json::Value& value);
// One JSON object read safely (bounded depth, never throws); false for anything else.
bool ReadJson(const std::string& text, Json::Value* out);

} // namespace tqsdk::native
