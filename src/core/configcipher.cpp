/*
 * Encrypts and decrypts byte arrays through OpenSSL with a key and initial vector fixed at
 * construction. Encrypt and Decrypt both go through Run, which reports every failure as an empty
 * array. GetInstance builds one shared object on first use and deletes it at process exit, so
 * callers must not delete it.
 */
#include "core/configcipher.h"

#include "core/shippeddefaults.h"

#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

ConfigCipher::ConfigCipher(const QByteArray& key, const QByteArray& iv)
{
    // AES-256 needs a 32-byte key and CBC a 16-byte vector. With any other size both members stay
    // empty, which Run takes as having no key.
    if (key.size() == 32 && iv.size() == 16) {
        key_ = key;
        iv_ = iv;
    }
}

namespace {
std::mutex g_cipherMutex;
std::atomic<ConfigCipher*> g_cipher{nullptr};
void DeleteConfigCipher() { delete g_cipher.exchange(nullptr); }
} // namespace

ConfigCipher* ConfigCipher::GetInstance()
{
    ConfigCipher* cipher = g_cipher.load(std::memory_order_acquire);
    if (cipher)
        return cipher;
    std::lock_guard<std::mutex> lock(g_cipherMutex);
    // Checked again under the lock, as another thread may have built the cipher since the first
    // load. The release store below pairs with the acquire load above, so whoever sees the pointer
    // sees a finished object.
    cipher = g_cipher.load(std::memory_order_relaxed);
    if (!cipher) {
        const ShippedDefaults& defaults = ShippedDefaults::Get();
        cipher = new ConfigCipher(defaults.cipherKey, defaults.cipherIv);
        g_cipher.store(cipher, std::memory_order_release);
        std::atexit(DeleteConfigCipher);
    }
    return cipher;
}

QByteArray ConfigCipher::Encrypt(const QByteArray& plain) const
{
    return Run(plain, true);
}

QByteArray ConfigCipher::Decrypt(const QByteArray& enciphered) const
{
    if (enciphered.isEmpty() || enciphered.size() % 16 != 0)
        return QByteArray();
    return Run(enciphered, false);
}

QByteArray ConfigCipher::Run(const QByteArray& input, bool encrypt) const
{
    if (key_.isEmpty())
        return QByteArray();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        return QByteArray();
    const auto* key = reinterpret_cast<const unsigned char*>(key_.constData());
    const auto* iv = reinterpret_cast<const unsigned char*>(iv_.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1)
        return QByteArray();

    // Padding adds 1 to 16 bytes when encrypting: 5 bytes become 16, and 16 become 32. The resize
    // below cuts the unused tail.
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx.get(), dst, &written, reinterpret_cast<const unsigned char*>(input.constData()),
                         input.size()) != 1
        || EVP_CipherFinal_ex(ctx.get(), dst + written, &last) != 1)
        return QByteArray();
    out.resize(written + last);
    return out;
}
