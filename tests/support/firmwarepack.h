#pragma once
// Firmware packs for tests, built here from the layout the simulated devices check, apart from
// the simulator's own builder (devsim::MakeFirmwarePack), so that a device drifting from the
// layout fails a test. Integers little-endian, texts NUL-padded:
//
//   offset  size  content
//        0     4  magic "TQFW"
//        4     1  format, 1
//        8    32  model the pack is for ("*": every model), at most 31 bytes
//       40    32  version the device comes back with, at most 31 bytes, not empty
//       72     8  body length: the bytes after the 1024-byte header
//       80    32  SHA-256 of the body
//      112   912  zero
//     1024     -  body
//
// A device announces nothing but takes a pack whole: the upgrade token request sends the header
// ("upgrade_head", 1024 numbers) and "file_size" = 1024 + body length; the upload must then be
// that header and a body of that length and digest, or the device refuses it and keeps its
// version.
#include <json/json.h>
#include <openssl/sha.h>
#include <string>

namespace testenv {

constexpr size_t kPackHeaderBytes = 1024;

// A pack for `model` (or "*") coming back as `version`, with `body` after the header.
inline std::string BuildPack(const std::string& model, const std::string& version, const std::string& body)
{
    std::string pack(kPackHeaderBytes, '\0');
    pack.replace(0, 4, "TQFW");
    pack[4] = 1;
    pack.replace(8, std::min<size_t>(model.size(), 31), model.substr(0, 31));
    pack.replace(40, std::min<size_t>(version.size(), 31), version.substr(0, 31));
    const uint64_t length = body.size();
    for (int i = 0; i < 8; ++i)
        pack[72 + size_t(i)] = char((length >> (8 * i)) & 0xFF);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
    pack.replace(80, SHA256_DIGEST_LENGTH, reinterpret_cast<const char*>(digest), SHA256_DIGEST_LENGTH);
    return pack + body;
}

// `n` bytes of a body that is not all one value.
inline std::string PackBody(size_t n)
{
    std::string body(n, '\0');
    for (size_t i = 0; i < n; ++i)
        body[i] = char((i * 7 + i / 251) & 0xFF);
    return body;
}

// The header as the upgrade token request carries it.
inline Json::Value UpgradeHead(const std::string& pack)
{
    Json::Value head(Json::arrayValue);
    for (size_t i = 0; i < kPackHeaderBytes; ++i)
        head.append(i < pack.size() ? int(static_cast<unsigned char>(pack[i])) : 0);
    return head;
}

} // namespace testenv
