/*
 * Prepares passwords for transmission to a device and checks new ones against the rules the device
 * reports. MakeSecondaryAuth stretches a password with the given salt through PBKDF2, while
 * EncryptPassword agrees on a secret by X25519, expands it by HKDF and seals the password with
 * AES-GCM. Both take their password bytes from DevicePasswordBytes, exchange binary values as
 * Base64 and clear their results first, so a failure leaves them empty. For the rules,
 * GetAccountRules posts the request, parses the reply and passes it through ReadAccountRules to
 * CheckAccountRules.
 */
#include "device/keyexchange.h"

#include "core/brandprofile.h"
#include "device/httpclient.h"
#include "device/jsonaccess.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <QDebug>

#include <array>
#include <limits>
#include <memory>

// ---- Base64 ----

QByteArray Base64Encode(const void* data, qsizetype length)
{
    // A null pointer is an error when a length comes with it. Null with length 0 falls through to
    // the plain empty result.
    if (!data && length > 0) {
        qWarning("Wrong buffer");
        return QByteArray();
    }
    if (length <= 0)
        return QByteArray();
    // fromRawData wraps the caller's memory without copying it, and toBase64 builds a new array,
    // so the result does not depend on data staying alive.
    return QByteArray::fromRawData(static_cast<const char*>(data), int(length)).toBase64();
}

QByteArray Base64Encode(const QByteArray& bytes) { return bytes.toBase64(); }

QByteArray Base64Decode(const char* text, qsizetype length, bool* ok)
{
    // Cleared up front so that each early return reports failure. The flag matters because an
    // empty result is ambiguous: an empty text decodes successfully to no bytes.
    if (ok)
        *ok = false;
    if (!text) {
        qWarning("Wrong src");
        return QByteArray();
    }
    // Qt's strict decoder refuses stray characters and misplaced padding, but takes a text
    // without its padding: the length settles that.
    if (length < 0 || length % 4 != 0 || length > std::numeric_limits<int>::max())
        return QByteArray();
    // With the length test passed, "QUI=" decodes to two bytes, while the unpadded "QUI" was
    // already refused. The same test keeps the length within int, so the cast loses nothing.
    const QByteArray::FromBase64Result r = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(text, int(length)), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (r.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return QByteArray();
    if (ok)
        *ok = true;
    return r.decoded;
}

QByteArray Base64Decode(const QByteArray& text, bool* ok) { return Base64Decode(text.constData(), text.size(), ok); }

// ---- Key material ----

const char kKeyRequestSalt[] = R"({"data":{"type":["base_salt"]}})";
const char kKeyRequestPublic[] = R"({"data":{"type":["base_x_public"]}})";
const char kKeyRequestSaltPublic[] = R"({"data":{"type":["base_salt","base_x_public"]}})";

bool ReadKeyList(const Json::Value& reply, int wanted, std::vector<KeyEntry>* entries)
{
    // Entries are added as they are read, so a failure at the third item returns false with the
    // first two still in the list. Callers must go by the return value, not by the size.
    entries->clear();
    if (!jsonread::IsSuccess(reply))
        return false;
    const Json::Value& list = jsonread::Path(reply, {"data", "Key_lists"});
    for (int i = 0; i < wanted; ++i) {
        // A list shorter than wanted fails at its first absent item, because key and seq are both
        // required. Items beyond wanted are not looked at.
        const Json::Value& item = jsonread::Element(list, i);
        KeyEntry e;
        std::string key;
        if (!jsonread::ReadString(jsonread::Member(item, "key"), &key)
            || !jsonread::ReadInt(jsonread::Member(item, "seq"), &e.seq))
            return false;
        e.key = QByteArray(key.data(), int(key.size()));
        // The iteration count is optional. The 0 used in its place is below the minimum that
        // MakeSecondaryAuth accepts.
        e.iter = jsonread::IntOr(item, "iter", 0);
        entries->push_back(e);
    }
    return true;
}

// ---- Protected values ----

QByteArray DevicePasswordBytes(const QString& password)
{
    // The password ends at its first NUL, as a C string would: "ab", NUL, "cd" becomes "ab".
    // Characters outside Latin-1 have no byte of their own here, so they do not survive the
    // conversion.
    QByteArray bytes = password.toLatin1();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

namespace {

// This and the following deleters let unique_ptr call the matching OpenSSL free function, so the
// many early returns below release their handles without cleanup code.
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
struct KdfFree {
    void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};

// Erases a buffer holding key material when it goes out of scope.
struct Wipe {
    // The buffer is borrowed, so a Wipe must be declared after it: locals are destroyed in reverse
    // order and the bytes must still exist. OPENSSL_cleanse is used because a plain memset before
    // the end of a lifetime may be optimized away.
    void* p;
    std::size_t n;
    ~Wipe() { OPENSSL_cleanse(p, n); }
};

std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> NewKdf(const char* name)
{
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, name, nullptr));
    if (!kdf)
        return nullptr;
    // The context takes its own reference to the KDF, so releasing the fetched handle on return is
    // fine. The context may be null, which callers test.
    return std::unique_ptr<EVP_KDF_CTX, KdfCtxFree>(EVP_KDF_CTX_new(kdf.get()));
}

bool Pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, unsigned char* out,
                  std::size_t outLen)
{
    auto ctx = NewKdf(OSSL_KDF_NAME_PBKDF2);
    if (!ctx)
        return false;
    char digest[] = "SHA256";
    uint64_t iter = uint64_t(iterations);
    // The device decides salt length and iteration count; the SP 800-132 minimums of
    // the checked mode do not apply to this protocol.
    int pkcs5 = 1;
    // The parameters hold pointers to the locals above and to the caller's byte arrays, not
    // copies, so all of these must stay alive and unchanged until the derive call returns.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(password.constData()),
                                          std::size_t(password.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.constData()),
                                          std::size_t(salt.size())),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iter),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
        OSSL_PARAM_construct_end(),
    };
    return EVP_KDF_derive(ctx.get(), out, outLen, params) == 1;
}

// HKDF-Expand(prk, info, outLen) with SHA-256; a fresh context per call, the info given
// whole in one parameter.
bool HkdfExpandSha256(const unsigned char* prk, std::size_t prkLen, const QByteArray& info, unsigned char* out,
                      std::size_t outLen)
{
    auto ctx = NewKdf(OSSL_KDF_NAME_HKDF);
    if (!ctx)
        return false;
    char digest[] = "SHA256";
    // Expand-only mode skips the extract step and takes prk as the pseudorandom key directly.
    // EncryptPassword passes the raw X25519 secret here, and switching to the full mode would give
    // different keys on the two sides.
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(prk), prkLen),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.constData()),
                                          std::size_t(info.size())),
        OSSL_PARAM_construct_end(),
    };
    return EVP_KDF_derive(ctx.get(), out, outLen, params) == 1;
}

bool AesGcmSeal(const unsigned char key[32], const unsigned char iv[12], const QByteArray& plain, QByteArray* sealed)
{
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx)
        return false;
    std::size_t ivLen = 12;
    OSSL_PARAM ivParams[] = {
        OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_AEAD_IVLEN, &ivLen),
        OSSL_PARAM_construct_end(),
    };
    // Key, IV and IV length are set in a single call, with the length as a parameter so that it is
    // in force when the IV is read.
    if (EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key, iv, ivParams) != 1)
        return false;
    // GCM ciphertext is as long as the plaintext. The 16 extra bytes are slack for the cipher
    // calls and are cut off before the IV and tag are appended.
    QByteArray out(plain.size() + 16, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int n = 0;
    int total = 0;
    // An empty password skips the update and still yields a valid message: no ciphertext, 12 bytes
    // of IV and 16 of tag, 28 bytes in all.
    if (!plain.isEmpty()) {
        if (EVP_EncryptUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(plain.constData()),
                              plain.size())
            != 1)
            return false;
        total = n;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), o + total, &n) != 1)
        return false;
    total += n;
    if (total != plain.size())
        return false;
    unsigned char tag[16];
    OSSL_PARAM tagParams[] = {
        OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag, sizeof tag),
        OSSL_PARAM_construct_end(),
    };
    // The tag covers the whole message, so it can be read only after the final call has succeeded.
    if (EVP_CIPHER_CTX_get_params(ctx.get(), tagParams) != 1)
        return false;
    // ciphertext || IV || tag
    out.truncate(total);
    // The receiver has to split from the end: the last 16 bytes are the tag, the 12 before them
    // the IV. An 8-byte password gives 8 + 12 + 16 = 36 bytes.
    out.append(reinterpret_cast<const char*>(iv), 12);
    out.append(reinterpret_cast<const char*>(tag), 16);
    *sealed = out;
    return true;
}

} // namespace

bool MakeSecondaryAuth(const QString& password, const QByteArray& saltText, int iterations, QByteArray* result)
{
    result->clear();
    // The count sets how long the derivation runs, so it is bounded before any work is done.
    if (iterations > kMaxPbkdf2Iterations) {
        qWarning("key material asks for %d PBKDF2 iterations, more than %d: refused", iterations, kMaxPbkdf2Iterations);
        return false;
    }
    if (iterations < 1)
        return false;
    bool ok = false;
    const QByteArray salt = Base64Decode(saltText, &ok);
    // The salt's size is also the size of the derived value, so this upper bound is what keeps the
    // write inside derived. An empty salt would leave nothing to derive.
    if (!ok || salt.isEmpty() || salt.size() > kMaxSaltBytes)
        return false;
    QByteArray pass = DevicePasswordBytes(password);
    unsigned char derived[kMaxSaltBytes];
    Wipe wipeDerived{derived, sizeof derived};
    // The output is as long as the salt: a 16-byte salt gives 16 derived bytes, sent as 24 Base64
    // characters.
    const bool done = Pbkdf2Sha256(pass, salt, iterations, derived, std::size_t(salt.size()));
    // Wiped before the result is tested, so the password copy is erased on failure too.
    OPENSSL_cleanse(pass.data(), std::size_t(pass.size()));
    if (!done)
        return false;
    *result = Base64Encode(derived, salt.size());
    return true;
}

bool EncryptPassword(const QString& password, const QByteArray& deviceKeyText, const QByteArray& ownPrivateKey,
                     QByteArray* ownKeyText, QByteArray* cipherText)
{
    // Both outputs stay empty until the last step has succeeded, so a caller never gets a public
    // key without its ciphertext.
    ownKeyText->clear();
    cipherText->clear();
    // Tested on the text, before any decoding or key generation is spent on it.
    if (deviceKeyText.size() > kMaxDeviceKeyText)
        return false;
    QByteArray plain = DevicePasswordBytes(password);
    struct PlainWipe {
        // Holds the array itself and asks for its data at destruction, so the erasure reaches the
        // buffer plain owns at that time. It covers each return below, including the one for an
        // overlong password.
        QByteArray& b;
        ~PlainWipe() { OPENSSL_cleanse(b.data(), std::size_t(b.size())); }
    } wipePlain{plain};
    if (plain.size() > kMaxPasswordBytes)
        return false;

    // Our key pair: the injected private key, or a fresh one for this call only.
    std::unique_ptr<EVP_PKEY, PkeyFree> own;
    // An empty argument means a fresh pair and 32 bytes mean an injected key. With another length
    // own stays null and the next test fails, so a malformed key is not silently replaced by a
    // random one.
    if (ownPrivateKey.isEmpty()) {
        own.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    } else if (ownPrivateKey.size() == 32) {
        own.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(ownPrivateKey.constData()), 32));
    }
    if (!own)
        return false;
    unsigned char ownPublic[32];
    std::size_t ownPublicLen = sizeof ownPublic;
    if (EVP_PKEY_get_raw_public_key(own.get(), ownPublic, &ownPublicLen) != 1 || ownPublicLen != 32)
        return false;

    bool ok = false;
    const QByteArray deviceKey = Base64Decode(deviceKeyText, &ok);
    // An X25519 public key is exactly 32 bytes, which is 44 characters of padded Base64.
    if (!ok || deviceKey.size() != 32)
        return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> peer(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(deviceKey.constData()), 32));
    if (!peer)
        return false;

    unsigned char shared[32];
    Wipe wipeShared{shared, sizeof shared};
    std::size_t sharedLen = sizeof shared;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> derive(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    // The order is fixed: initialize, set the peer, then derive. sharedLen goes in as the buffer's
    // capacity and comes back as the length written.
    if (!derive || EVP_PKEY_derive_init(derive.get()) != 1 || EVP_PKEY_derive_set_peer(derive.get(), peer.get()) != 1
        || EVP_PKEY_derive(derive.get(), shared, &sharedLen) != 1 || sharedLen != 32)
        return false;
    // The OR of all bytes is zero only if each byte is zero, and the loop reads the whole secret
    // without stopping early.
    unsigned char any = 0;
    for (unsigned char b : shared)
        any |= b;
    if (any == 0)
        return false; // a low-order device key: no secret at all

    // Key and IV both come from the one shared secret and differ through their info texts. The
    // device must use the same texts and lengths, 32 and 12 bytes, to arrive at the same values.
    unsigned char key[32];
    unsigned char iv[12];
    Wipe wipeKey{key, sizeof key};
    Wipe wipeIv{iv, sizeof iv};
    // The IV's info is the key's info with "expand iv" appended (19 bytes).
    if (!HkdfExpandSha256(shared, sizeof shared, QByteArrayLiteral("expand key"), key, sizeof key)
        || !HkdfExpandSha256(shared, sizeof shared, QByteArrayLiteral("expand keyexpand iv"), iv, sizeof iv))
        return false;

    // The device needs both results: it combines ownKeyText with its private key to reach the same
    // secret, then opens cipherText.
    QByteArray sealed;
    if (!AesGcmSeal(key, iv, plain, &sealed))
        return false;
    *ownKeyText = Base64Encode(ownPublic, 32);
    *cipherText = Base64Encode(sealed);
    return true;
}

// ---- Account rules ----

AccountRules ReadAccountRules(const Json::Value& reply)
{
    // Starts from the struct's defaults, and each read passes the current value as its fallback,
    // so a missing or mistyped member leaves that rule at its default.
    AccountRules rules;
    const Json::Value& p = jsonread::Path(reply, {"data", "password"});
    rules.minLength = jsonread::IntOr(p, "min_length", rules.minLength);
    rules.maxLength = jsonread::IntOr(p, "max_length", rules.maxLength);
    rules.notSameUsername = jsonread::BoolOr(p, "not_same_username", rules.notSameUsername);
    rules.combinationsNum = jsonread::IntOr(p, "character_combinations_num", rules.combinationsNum);
    const Json::Value& kinds = jsonread::Member(p, "character_combinations");
    if (kinds.isArray()) {
        for (Json::ArrayIndex i = 0; i < kinds.size(); ++i) {
            std::string kind;
            // Entries that are not strings are skipped, and names other than the four below have
            // no effect. The names are case-sensitive: "ALPHA" permits capitals, "alpha" small
            // letters.
            if (!jsonread::ReadString(kinds[i], &kind))
                continue;
            if (kind == "ALPHA")
                rules.allowUpper = true;
            else if (kind == "alpha")
                rules.allowLower = true;
            else if (kind == "digit")
                rules.allowDigit = true;
            else if (kind == "special")
                rules.allowSpecial = true;
        }
    }
    // The list of permitted special characters is read only when the kind itself is permitted.
    // CheckAccountRules asks in the same order.
    if (rules.allowSpecial)
        rules.special = jsonread::TextOr(p, "special").toLatin1();
    return rules;
}

int CheckAccountRules(const AccountRules& rules, const QString& user, const QString& newPassword)
{
    // The first broken rule decides the code returned, so the order of the tests matters: a
    // password that equals the user name and is also too short is reported as RuleSameAsUser.
    if (rules.notSameUsername && newPassword == user)
        return RuleSameAsUser;
    // Both bounds are inclusive and count UTF-16 units of the QString, not the Latin-1 bytes
    // examined below.
    if (newPassword.size() < rules.minLength)
        return RuleTooShort;
    if (newPassword.size() > rules.maxLength)
        return RuleTooLong;
    bool lower = false, upper = false, digit = false, special = false;
    const QByteArray bytes = newPassword.toLatin1();
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z') {
            if (!rules.allowLower)
                return RuleLowerNotAllowed;
            lower = true;
        } else if (c >= 'A' && c <= 'Z') {
            if (!rules.allowUpper)
                return RuleUpperNotAllowed;
            upper = true;
        } else if (c >= '0' && c <= '9') {
            if (!rules.allowDigit)
                return RuleDigitNotAllowed;
            digit = true;
        } else {
            // Whatever is not an ASCII letter or digit counts as special, blanks and accented
            // letters included. It must also appear in the device's list, so an empty list admits
            // none.
            if (!rules.allowSpecial)
                return RuleSpecialNotAllowed;
            if (rules.special.isEmpty() || !rules.special.contains(ch))
                return RuleSpecialNotListed;
            special = true;
        }
    }
    // Counts the kinds that occur, not the characters: "abc123" has two kinds, so it passes when
    // combinationsNum is 2 and gives RuleTooFewKinds when it is 3.
    const int kinds = int(lower) + int(upper) + int(digit) + int(special);
    return kinds < rules.combinationsNum ? RuleTooFewKinds : RulePasswordOk;
}

QByteArray DeviceBaseUrl(const DeviceHttpTarget& target)
{
    // There is no slash at the end, so callers append a path that starts with one. The port is
    // written even when it is the scheme's usual one.
    return (target.https ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) + target.ip.toLatin1() + ':'
           + QByteArray::number(target.webPort);
}

bool PostLogout(const DeviceHttpTarget& target)
{
    HttpClient client;
    client.SetTarget(target);
    // The result is that of the POST call. The reply's content is not examined here.
    return client.PostJson(DeviceBaseUrl(target) + "/API/Web/Logout");
}

int GetAccountRules(int companyId, const DeviceHttpTarget& target, const QString& user, const QString& newPassword)
{
    // For a brand whose profile lacks this feature, no request is sent and the password passes
    // without any local check.
    if (!BrandProfileFor(companyId).device.accountRules)
        return RulePasswordOk;
    HttpClient client;
    client.SetCookie(target.cookie);
    client.SetCsrfToken(target.token);
    client.SetHttps(target.https);
    // A failed request and a reply that is not JSON give the same code, which keeps "rules
    // unknown" apart from a password that breaks a rule.
    if (!client.PostJson(DeviceBaseUrl(target) + "/API/AccountRules/Get"))
        return RuleNotFetched;
    Json::Value reply;
    if (!ParseJsonString(client.GetResponse(), &reply))
        return RuleNotFetched;
    return CheckAccountRules(ReadAccountRules(reply), user, newPassword);
}
