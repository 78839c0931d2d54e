// The firmware pack the simulated devices take (layout in pack.h).
#include "pack.h"

#include <algorithm>
#include <cstring>
#include <openssl/evp.h>

#include "cryptoutil.h"
#include "devsim.h"

namespace devsim {

namespace {

// The fields sit end to end (8 + 32 = 40, 40 + 32 = 72, 72 + 8 = 80), so widening one moves those
// after it.
constexpr size_t kModelAt = 8, kVersionAt = 40, kTextWidth = 32, kLengthAt = 72, kDigestAt = 80, kDigestSize = 32;

std::string Sha256(const char* bytes, size_t size)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes, size, md, &len, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(md), len);
}

} // namespace

std::optional<PackHeader> ReadPackHeader(const std::string& bytes)
{
    // The size test comes first because the fixed offsets below are read without further checks.
    // Bytes past the header are ignored.
    if (bytes.size() < kPackHeaderSize || bytes.compare(0, 4, "TQFW") != 0 || bytes[4] != 1)
        return std::nullopt;
    PackHeader h;
    // A field with no NUL in its 32 bytes comes out 32 long, which the width test below refuses.
    h.model.assign(bytes.c_str() + kModelAt, strnlen(bytes.c_str() + kModelAt, kTextWidth));
    h.version.assign(bytes.c_str() + kVersionAt, strnlen(bytes.c_str() + kVersionAt, kTextWidth));
    // Goes from the highest byte down; the cast stops bytes of 0x80 and up from sign-extending.
    // Bytes 00 04 then zeros give 0x0400 = 1024.
    for (int i = 7; i >= 0; --i)
        h.bodyLength = (h.bodyLength << 8) | static_cast<unsigned char>(bytes[kLengthAt + size_t(i)]);
    h.digest = bytes.substr(kDigestAt, kDigestSize);
    if (h.version.empty() || h.version.size() >= kTextWidth || h.model.size() >= kTextWidth)
        return std::nullopt;
    return h;
}

struct PackCheck::Hash {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Hash() { EVP_MD_CTX_free(ctx); }
};

PackCheck::PackCheck() : hash_(std::make_unique<Hash>())
{
    EVP_DigestInit_ex(hash_->ctx, EVP_sha256(), nullptr);
}

// Defaulted here, not in the header, because unique_ptr needs the complete Hash to delete it.
PackCheck::~PackCheck() = default;

void PackCheck::Take(const char* bytes, size_t size)
{
    // header_ never grows past kPackHeaderSize, so the subtraction cannot wrap. With 1000 bytes
    // held, a piece of 100 gives 24 to the header and 76 to the digest.
    const size_t toHeader = std::min(size, kPackHeaderSize - header_.size());
    header_.append(bytes, toHeader);
    if (size > toHeader) {
        EVP_DigestUpdate(hash_->ctx, bytes + toHeader, size - toHeader);
        body_ += size - toHeader;
    }
}

std::optional<PackHeader> PackCheck::Finish()
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // This closes the digest, so Finish is called once and no Take may follow.
    EVP_DigestFinal_ex(hash_->ctx, md, &len);
    auto h = ReadPackHeader(header_);
    if (!h || h->bodyLength != body_ ||
        !tqsdk::ConstantTimeEqual(h->digest, std::string(reinterpret_cast<char*>(md), len)))
        return std::nullopt;
    return h;
}

std::string MakeFirmwarePack(const std::string& model, const std::string& version, size_t payload)
{
    std::string pack(kPackHeaderSize + payload, '\0');
    std::memcpy(&pack[0], "TQFW", 4);
    pack[4] = 1;
    // Cutting at 31 bytes leaves the zero fill as terminator.
    std::memcpy(&pack[kModelAt], model.data(), std::min<size_t>(model.size(), kTextWidth - 1));
    std::memcpy(&pack[kVersionAt], version.data(), std::min<size_t>(version.size(), kTextWidth - 1));
    for (size_t i = kPackHeaderSize; i < pack.size(); ++i)
        pack[i] = char((i * 131) & 0xFF);
    for (int i = 0; i < 8; ++i)
        pack[kLengthAt + size_t(i)] = char((uint64_t(payload) >> (8 * i)) & 0xFF);
    // Taken after the body is filled, since it covers those bytes.
    const std::string digest = Sha256(pack.data() + kPackHeaderSize, payload);
    std::memcpy(&pack[kDigestAt], digest.data(), kDigestSize);
    return pack;
}

} // namespace devsim
