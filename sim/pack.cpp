// The firmware pack the simulated devices take.
#include "pack.h"

#include <algorithm>
#include <cstring>

#include <openssl/evp.h>

#include "devsim.h"

namespace devsim {

std::optional<PackHeader> ReadPackHeader(const std::string& bytes)
{
    if (bytes.size() < kPackHeaderSize || bytes.compare(0, 4, "TQFW") != 0)
        return std::nullopt;
    PackHeader h;
    h.model.assign(bytes.c_str() + 8, strnlen(bytes.c_str() + 8, 32));
    h.version.assign(bytes.c_str() + 40, strnlen(bytes.c_str() + 40, 32));
    if (h.version.empty())
        return std::nullopt;
    h.digest = bytes.substr(kPackDigestOffset, kPackDigestSize);
    return h;
}

namespace {

std::string Sha256(const char* bytes, size_t size)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes, size, out, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(out), length);
}

} // namespace

struct PackReader::Digest {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Digest() { EVP_MD_CTX_free(ctx); }
};

PackReader::PackReader() : digest_(std::make_unique<Digest>())
{
    EVP_DigestInit_ex(digest_->ctx, EVP_sha256(), nullptr);
}

PackReader::~PackReader() = default;

void PackReader::Take(const char* bytes, size_t size)
{
    if (head_.size() < kPackHeaderSize) {
        const size_t n = std::min(size, kPackHeaderSize - head_.size());
        head_.append(bytes, n);
        bytes += n;
        size -= n;
    }
    if (size > 0)
        EVP_DigestUpdate(digest_->ctx, bytes, size);
}

bool PackReader::Whole() const
{
    const auto header = ReadPackHeader(head_);
    if (!header)
        return false;
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = EVP_MD_CTX_copy_ex(copy, digest_->ctx) && EVP_DigestFinal_ex(copy, out, &length);
    EVP_MD_CTX_free(copy);
    return done && header->digest == std::string(reinterpret_cast<const char*>(out), length);
}

std::string MakeFirmwarePack(const std::string& model, const std::string& version, size_t payload)
{
    std::string pack(kPackHeaderSize + payload, '\0');
    std::memcpy(&pack[0], "TQFW", 4);
    pack[4] = 1;
    std::memcpy(&pack[8], model.data(), std::min<size_t>(model.size(), 31));
    std::memcpy(&pack[40], version.data(), std::min<size_t>(version.size(), 31));
    for (size_t i = kPackHeaderSize; i < pack.size(); ++i)
        pack[i] = char((i * 131) & 0xFF);
    const std::string digest = Sha256(pack.data() + kPackHeaderSize, payload);
    std::memcpy(&pack[kPackDigestOffset], digest.data(), kPackDigestSize);
    return pack;
}

} // namespace devsim
