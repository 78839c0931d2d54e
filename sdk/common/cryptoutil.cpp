/*
 * Wraps OpenSSL calls behind functions that take and return raw bytes in std::string, so keys,
 * salts, tags and digests may hold zero bytes and are not text until Base64Encode makes them so.
 * Most functions stand alone; LoginProof chains key derivation, HMAC and Base64. The building
 * blocks of an encrypted exchange are here too: a key pair, a shared secret, HKDF to turn that
 * secret into a key, and AES-GCM to seal and open with it. Nothing is kept between calls.
 */
#include "cryptoutil.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <memory>

namespace tqsdk {

std::string Base64Encode(const std::string& bytes)
{
    // Every started group of three bytes becomes four characters, and EVP_EncodeBlock also writes
    // a terminating zero, hence the extra byte. For 32 input bytes this is 4 * 11 + 1 = 45, and
    // the resize to the returned 44 drops the zero again.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

std::string Base64Decode(const std::string& text, bool* ok)
{
    // The flag starts as false so that every early return reports failure. A caller that passes ok
    // can tell malformed text from text that decodes to nothing, as both give an empty string.
    if (ok)
        *ok = false;
    if (text.size() % 4 != 0)
        return {};
    std::string out(text.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0)
        return {};
    // EVP_DecodeBlock counts the padding as decoded zero bytes, so its result is a multiple of
    // three. One byte is taken off for each trailing '='; 44 characters ending in a single '='
    // decode to 33 and are cut to 32.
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
    // Zero length and iteration counts below 1 are refused before OpenSSL is called; the result is
    // then empty, the same as when the derivation itself fails.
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
    // The digest is built with its explicit length because it may contain zero bytes; for SHA-256
    // it is 32 bytes, not hex.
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
    // The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both buffers.
    // Its running time does not depend on where the contents differ, unlike that of ==, though a
    // difference in length still returns early.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string LoginProof(const std::string& password, const std::string& salt, int iterations, const std::string& nonce)
{
    // The password is stretched to a 32-byte key, which then signs the nonce. The 32-byte HMAC
    // becomes 44 Base64 characters. Both sides must use the same salt, iteration count and nonce
    // to get the same text.
    return Base64Encode(HmacSha256(Pbkdf2Sha256(password, salt, iterations, 32), nonce));
}

} // namespace tqsdk

namespace tqsdk {
namespace {

// Deleter that lets Pkey release an OpenSSL key on every return path, including the early ones.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

} // namespace

X25519Pair X25519Generate()
{
    X25519Pair out;
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    if (!key)
        return out;
    std::string priv(32, '\0'), pub(32, '\0');
    // These lengths go in as the buffer sizes and come back as the bytes written, which is why
    // they are checked against 32 afterwards.
    size_t a = 32, b = 32;
    if (EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(&priv[0]), &a) != 1 ||
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(&pub[0]), &b) != 1 || a != 32 || b != 32)
        return out;
    // The pair is filled only after both halves were read, so a caller sees either two 32-byte
    // strings or two empty ones.
    out.privateKey = priv;
    out.publicKey = pub;
    return out;
}

std::string X25519Shared(const std::string& privateKey, const std::string& peerPublic)
{
    // The raw-key calls below are told to read 32 bytes, so shorter strings must be turned away
    // first.
    if (privateKey.size() != 32 || peerPublic.size() != 32)
        return {};
    Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, U(privateKey), 32));
    Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, U(peerPublic), 32));
    if (!own || !peer)
        return {};
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own.get(), nullptr);
    std::string shared(32, '\0');
    size_t len = 32;
    // The steps run in the order OpenSSL requires and stop at the first failure. The context is
    // freed after the chain, whichever step ended it; freeing a null context does nothing.
    const bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer.get()) == 1 &&
                    EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(&shared[0]), &len) == 1 && len == 32;
    EVP_PKEY_CTX_free(ctx);
    return ok ? shared : std::string();
}

std::string HkdfSha256(const std::string& secret, const std::string& salt, const std::string& info, size_t length)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    std::string out(length, '\0');
    size_t len = length;
    // The derivation must be initialised before its digest, salt, key and info can be set. The
    // mode is left at OpenSSL's default, which extracts and then expands. The same secret with a
    // different info gives an unrelated output.
    const bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 &&
                    EVP_PKEY_CTX_set1_hkdf_salt(ctx, U(salt), int(salt.size())) == 1 &&
                    EVP_PKEY_CTX_set1_hkdf_key(ctx, U(secret), int(secret.size())) == 1 &&
                    EVP_PKEY_CTX_add1_hkdf_info(ctx, U(info), int(info.size())) == 1 &&
                    EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(&out[0]), &len) == 1 && len == length;
    EVP_PKEY_CTX_free(ctx);
    return ok ? out : std::string();
}

// Returns the ciphertext, as long as the plaintext, with the tag behind it. Even an empty
// plaintext seals to 16 bytes, so an empty result can only mean failure. The caller supplies the
// iv and must never use the same one twice with one key.
std::string AesGcmSeal(const std::string& key, const std::string& iv, const std::string& aad, const std::string& plain)
{
    if (key.size() != 32 || iv.size() != 12)
        return {};
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    std::string out(plain.size() + 16, '\0');
    int n = 0, fin = 0;
    // The cipher is chosen first without key and iv, so that the iv length is set before the iv is
    // read. The aad goes in with a null output: it is authenticated but not returned. The tag can
    // be fetched only after the final step.
    bool ok = c && EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_EncryptInit_ex(c, nullptr, nullptr, U(key), U(iv)) == 1 &&
              (aad.empty() || EVP_EncryptUpdate(c, nullptr, &n, U(aad), int(aad.size())) == 1) &&
              EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(&out[0]), &n, U(plain), int(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char*>(&out[0]) + n, &fin) == 1 &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, &out[plain.size()]) == 1;
    EVP_CIPHER_CTX_free(c);
    return ok ? out : std::string();
}

bool AesGcmOpen(const std::string& key, const std::string& iv, const std::string& aad, const std::string& sealed,
                std::string* plain)
{
    if (key.size() != 32 || iv.size() != 12 || sealed.size() < 16)
        return false;
    // Splits off the last 16 bytes as the tag: 20 sealed bytes are 4 of ciphertext and 16 of tag.
    // The size check above keeps this subtraction from wrapping.
    const size_t n = sealed.size() - 16;
    std::string out(n, '\0'), tag = sealed.substr(n);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int len = 0, fin = 0;
    // The decrypting update yields bytes before they are verified; only the final step compares
    // the tag, which must be set before it. Hence the text stays in a local string and *plain is
    // left untouched on failure.
    const bool ok = c && EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
                    EVP_DecryptInit_ex(c, nullptr, nullptr, U(key), U(iv)) == 1 &&
                    (aad.empty() || EVP_DecryptUpdate(c, nullptr, &len, U(aad), int(aad.size())) == 1) &&
                    EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(&out[0]), &len, U(sealed), int(n)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, &tag[0]) == 1 &&
                    EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(&out[0]) + len, &fin) == 1;
    EVP_CIPHER_CTX_free(c);
    if (!ok)
        return false;
    *plain = std::move(out);
    return true;
}

// Gives the raw 20-byte digest, not hex.
std::string Sha1(const std::string& data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<char*>(md), len);
}

std::string Sha256(const std::string& data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(md), len);
}

} // namespace tqsdk
