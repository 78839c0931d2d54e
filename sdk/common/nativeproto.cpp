/*
 * Turns messages into frames and back, and derives the keys and the login proof. A reader passes
 * the header to BodyLength, reads that many bytes and gives both to Decode. SetKeys switches both
 * directions to sealed bodies. From then on each direction counts its own frames, so they must be
 * encoded in the order they are sent and decoded in the order they arrive.
 */
#include "nativeproto.h"

#include <cstring>
#include <memory>

#include "cryptoutil.h"
#include "safejson.h"

namespace tqsdk::native {
namespace {

void Put16(char* p, uint16_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}
void Put32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}
// The casts through uint8_t matter: where char is signed, a byte such as 0xFF would otherwise
// spread its sign over the higher bits.
uint16_t Get16(const char* p) { return uint16_t(uint8_t(p[0]) | (uint8_t(p[1]) << 8)); }
uint32_t Get32(const char* p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(p[i])) << (8 * i);
    return v;
}

// The first four bytes stay zero and the counter follows in little-endian order: 258 gives 02 01
// in bytes 4 and 5.
std::string Nonce(uint64_t counter)
{
    std::string iv(12, '\0');
    for (int i = 0; i < 8; ++i)
        iv[4 + i] = char((counter >> (8 * i)) & 0xFF);
    return iv;
}

} // namespace

std::string WriteJson(const Json::Value& value)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, value);
}

bool ReadJson(const std::string& text, Json::Value* out)
{
    return json::ParseObject(text, out);
}

std::optional<uint32_t> Channel::BodyLength(const char* header)
{
    if (std::memcmp(header, "TQNP", 4) != 0)
        return std::nullopt;
    const uint32_t len = Get32(header + 12);
    // Checked before a caller allocates the body. The minimum is the head's length field, and the
    // 64 above kMaxBody leaves room for the 16-byte seal tag.
    if (len < 4 || len > kMaxBody + 64)
        return std::nullopt;
    return len;
}

std::string Channel::Encode(const Message& m)
{
    const std::string head = WriteJson(m.head);
    std::string body(4, '\0');
    Put32(&body[0], uint32_t(head.size()));
    body += head;
    body += m.tail;
    std::string frame(kHeaderSize, '\0');
    std::memcpy(&frame[0], "TQNP", 4);
    Put16(&frame[4], uint16_t(m.type));
    Put16(&frame[6], Sealed() ? 1 : 0);
    Put32(&frame[8], m.seq);
    if (Sealed()) {
        // The length must be final before sealing, since the header is authenticated with the
        // body. An empty head "{}" without a tail makes a 6-byte body and a length of 22.
        Put32(&frame[12], uint32_t(body.size() + 16));
        frame += AesGcmSeal(sendKey_, Nonce(sent_++), frame.substr(0, kHeaderSize), body);
    } else {
        Put32(&frame[12], uint32_t(body.size()));
        frame += body;
    }
    return frame;
}

std::optional<Message> Channel::Decode(const char* header, const std::string& raw)
{
    const bool sealed = (Get16(header + 6) & 1) != 0;
    if (sealed != Sealed())
        return std::nullopt; // a plain frame on a sealed channel is never accepted
    std::string body;
    if (sealed) {
        // The counter is not in the frame, so a repeated, dropped or reordered frame fails to
        // open.
        if (!AesGcmOpen(receiveKey_, Nonce(received_++), std::string(header, kHeaderSize), raw, &body))
            return std::nullopt;
    } else {
        body = raw;
    }
    if (body.size() < 4)
        return std::nullopt;
    const uint32_t headLen = Get32(body.data());
    // The size check above keeps this subtraction from wrapping; a 10-byte body allows a head of
    // at most 6.
    if (headLen > body.size() - 4)
        return std::nullopt;
    Message m;
    m.type = Type(Get16(header + 4));
    m.seq = Get32(header + 8);
    if (!ReadJson(body.substr(4, headLen), &m.head))
        return std::nullopt;
    m.tail = body.substr(4 + headLen);
    return m;
}

void Channel::SetKeys(const std::string& sendKey, const std::string& receiveKey)
{
    sendKey_ = sendKey;
    receiveKey_ = receiveKey;
    // Restarting the counters requires fresh keys, because AES-GCM must not use a nonce twice
    // under one key.
    sent_ = received_ = 0;
}

Keys DeriveKeys(const std::string& shared, const std::string& nonce)
{
    Keys k;
    // The differing labels give each direction its own key, so equal counter values on both sides
    // never share a key and nonce pair.
    k.clientToDevice = HkdfSha256(shared, nonce, "tq native client to device", 32);
    k.deviceToClient = HkdfSha256(shared, nonce, "tq native device to client", 32);
    return k;
}

std::string LoginProof(const std::string& password, const std::string& nonce, const std::string& user)
{
    // The password is the HMAC key and is not part of the text; a proof made for one nonce does
    // not fit another.
    return HmacSha256(password, "tq native login\n" + nonce + "\n" + user);
}

} // namespace tqsdk::native
