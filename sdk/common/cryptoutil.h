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
