#include "cryptoutil.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace tqsdk {

std::string Base64Encode(const std::string& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

std::string Base64Decode(const std::string& text, bool* ok)
{
    if (ok)
        *ok = false;
    if (text.size() % 4 != 0)
        return {};
    std::string out(text.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0)
        return {};
    size_t len = size_t(n);
    if (!text.empty() && text.back() == '=')
        --len;
    if (text.size() > 1 && text[text.size() - 2] == '=')
        --len;
    out.resize(len);
    if (ok)
        *ok = true;
    return out;
}

std::string Pbkdf2Sha256(const std::string& password, const std::string& salt, int iterations, size_t length)
{
    std::string out(length, '\0');
    if (length == 0 || iterations < 1 ||
        !PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                           int(salt.size()), iterations, EVP_sha256(), int(length),
                           reinterpret_cast<unsigned char*>(&out[0])))
        return {};
    return out;
}

std::string HmacSha256(const std::string& key, const std::string& message)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), md, &len);
    return std::string(reinterpret_cast<char*>(md), len);
}

std::string RandomBytes(size_t n)
{
    std::string out(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(&out[0]), int(n));
    return out;
}

bool ConstantTimeEqual(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string LoginProof(const std::string& password, const std::string& salt, int iterations, const std::string& nonce)
{
    return Base64Encode(HmacSha256(Pbkdf2Sha256(password, salt, iterations, 32), nonce));
}

} // namespace tqsdk
