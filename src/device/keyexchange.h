#pragma once
// Key exchange and protected values of the device HTTP interface, as free functions with
// every input explicit, so that the device object, the login page's panel and the tests
// call the same code:
// - the secondary authentication (PBKDF2-HMAC-SHA256 proof of the login password),
// - the encrypted password (X25519, HKDF-SHA256 expand, AES-256-GCM),
// - the account-rule check of a new password,
// - Base64 without line breaks.
// The replies are read with ParseJsonString and the accessors of jsonaccess.h.
// All of them are re-entrant; several worker threads run them at once.

#include "device/jsonaccess.h"

#include <json/value.h>

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

// ---- Base64 (RFC 4648 alphabet, "=" padding, one line) ----

QByteArray Base64Encode(const void* data, qsizetype length);
QByteArray Base64Encode(const QByteArray& bytes);
// Decodes the first length characters. Anything but well-formed padded Base64 (a stray
// character, a line break, wrong padding, a length that is not a multiple of 4) gives
// empty bytes and *ok false.
QByteArray Base64Decode(const char* text, qsizetype length, bool* ok = nullptr);
QByteArray Base64Decode(const QByteArray& text, bool* ok = nullptr);

// ---- Key material ----

// Bodies of "/API/Maintenance/TransKey/Get".
extern const char kKeyRequestSalt[];       // {"data":{"type":["base_salt"]}}
extern const char kKeyRequestPublic[];     // {"data":{"type":["base_x_public"]}}
extern const char kKeyRequestSaltPublic[]; // {"data":{"type":["base_salt","base_x_public"]}}

struct KeyEntry {
    QByteArray key; // salt: Base64 text; public key: a marker character, then Base64 text
    int iter = 0;   // salt: the PBKDF2 iteration count
    int seq = 0;    // echoed back in the protected object built from this entry
};
// Reads "data"."Key_lists" of a key-material reply; false unless the reply is a success
// with at least `wanted` entries that each carry a text "key" and an integer "seq".
bool ReadKeyList(const Json::Value& reply, int wanted, std::vector<KeyEntry>* entries);

// ---- Protected values ----

// Limits of the inputs.
constexpr int kMaxSaltBytes = 33;
// The most PBKDF2 iterations a key-material reply may ask for: the bound the wrapper's own
// login puts on its challenge's count. A device sets the count, and it sizes the derivation
// (a second or so at the bound; minutes of a core at the largest int), so a count beyond
// it is refused, never cut: a cut count would only make a proof the device refuses.
constexpr int kMaxPbkdf2Iterations = 1000000;
constexpr int kMaxDeviceKeyText = 127;
constexpr int kMaxPasswordBytes = 127;

// The password as the device sees it: Latin-1 ("?" for anything else), cut at the first NUL.
QByteArray DevicePasswordBytes(const QString& password);

// Base64 of PBKDF2-HMAC-SHA256(password, salt, iterations), as many bytes as the salt.
// False (and *result empty) when the salt text is not Base64, decodes to nothing or to
// more than kMaxSaltBytes, or the iteration count is below 1 or above kMaxPbkdf2Iterations.
// Every key exchange's proof is made here, so the bound holds on each of them.
bool MakeSecondaryAuth(const QString& password, const QByteArray& saltText, int iterations, QByteArray* result);

// Encrypts password for the device whose raw X25519 public key deviceKeyText holds in
// Base64 (marker already removed). ownPrivateKey is our raw 32-byte private key; empty
// means a fresh key pair for this call. On success *ownKeyText is Base64 of our public
// key and *cipherText Base64 of ciphertext || 12-byte IV || 16-byte tag (both without the
// "0" marker the request puts in front). False, with both outputs empty, when the device
// key is not 32 bytes, the shared secret is all zero, the password (Latin-1) is longer
// than kMaxPasswordBytes, or any step fails.
bool EncryptPassword(const QString& password, const QByteArray& deviceKeyText, const QByteArray& ownPrivateKey,
                     QByteArray* ownKeyText, QByteArray* cipherText);

// ---- Account rules ----

// Language text numbers of the account-rule check.
enum AccountRuleResult {
    RulePasswordOk = 79,
    RuleNotFetched = 202,
    RuleSameAsUser = 250,
    RuleTooShort = 251,
    RuleTooLong = 252,
    RuleLowerNotAllowed = 253,
    RuleUpperNotAllowed = 254,
    RuleDigitNotAllowed = 255,
    RuleSpecialNotAllowed = 256,
    RuleSpecialNotListed = 257,
    RuleTooFewKinds = 258,
};

struct AccountRules {
    int minLength = 8;
    int maxLength = 16;
    bool notSameUsername = false;
    int combinationsNum = 2;
    bool allowLower = false;
    bool allowUpper = false;
    bool allowDigit = false;
    bool allowSpecial = false;
    QByteArray special; // Latin-1
};

// "data"."password" of an account-rule reply; a member that is absent, null or of the
// wrong type keeps its default.
AccountRules ReadAccountRules(const Json::Value& reply);
// Checks a new password; returns one of AccountRuleResult.
int CheckAccountRules(const AccountRules& rules, const QString& user, const QString& newPassword);

// Where and how a device's HTTP interface is reached.
struct DeviceHttpTarget {
    QByteArray cookie;
    QByteArray token;
    bool https = false;
    QString ip;
    int webPort = 0;
};
// "http://" or "https://", the IP text, ":" and the port.
QByteArray DeviceBaseUrl(const DeviceHttpTarget& target);
// Closes the target's HTTP session ("/API/Web/Logout"), waiting for the answer; true when the
// device took it.
bool PostLogout(const DeviceHttpTarget& target);

// Fetches "/API/AccountRules/Get" and checks newPassword. Companies other than 43 and 44
// have no account rules: RulePasswordOk without a request.
int GetAccountRules(int companyId, const DeviceHttpTarget& target, const QString& user, const QString& newPassword);
