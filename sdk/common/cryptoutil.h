#pragma once
// Small crypto helpers shared by the wrapper and the simulator (OpenSSL 3 EVP).
#include <string>

namespace tqsdk {

std::string Base64Encode(const std::string& bytes);
// Empty on malformed input.
std::string Base64Decode(const std::string& text, bool* ok = nullptr);
std::string Pbkdf2Sha256(const std::string& password, const std::string& salt, int iterations, size_t length);
std::string HmacSha256(const std::string& key, const std::string& message);
std::string RandomBytes(size_t n);
bool ConstantTimeEqual(const std::string& a, const std::string& b);

// The login proof of the wrapper's login: Base64(HMAC-SHA256(PBKDF2(password, salt, iter, 32), nonce)).
std::string LoginProof(const std::string& password, const std::string& salt, int iterations, const std::string& nonce);

} // namespace tqsdk

namespace tqsdk {

// X25519 key pair as raw 32-byte strings; empty strings when key generation failed.
struct X25519Pair {
    std::string privateKey, publicKey;
};
X25519Pair X25519Generate();
// Shared secret of our private key and the peer's public key; empty on failure.
std::string X25519Shared(const std::string& privateKey, const std::string& peerPublic);
// HKDF-SHA256 (extract and expand); empty on failure.
std::string HkdfSha256(const std::string& secret, const std::string& salt, const std::string& info, size_t length);
// AES-256-GCM: ciphertext followed by the 16-byte tag. Open returns false on a bad tag.
std::string AesGcmSeal(const std::string& key, const std::string& iv, const std::string& aad, const std::string& plain);
bool AesGcmOpen(const std::string& key, const std::string& iv, const std::string& aad, const std::string& sealed,
                std::string* plain);
std::string Sha1(const std::string& data);
std::string Sha256(const std::string& data);

} // namespace tqsdk
