// Routes of the session: the login and its challenge, the logout, the key material of the
// protected values, the account rules and the users. Also the key exchange as the device runs
// it (decrypting a new password, checking a secondary authentication).
#include <algorithm>
#include <limits>
#include <json/json.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "cryptoutil.h"
#include "accounts.h"
#include "routes.h"

namespace devsim {

using tqsdk::Base64Decode;
using tqsdk::Base64Encode;

namespace {

// TransKey stamps every entry with this lifetime, and TakeKey refuses an entry once the clock has
// passed it.
constexpr auto kKeyLife = std::chrono::minutes(2);
constexpr size_t kKeysPerSession = 32;

// Returns the 32 raw bytes, or an empty string when OpenSSL fails or reports another length.
std::string RawPublicKey(EVP_PKEY* key)
{
    unsigned char raw[32];
    // len goes in as the buffer's capacity and comes back as the number of bytes written.
    size_t len = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != 32)
        return {};
    return std::string(reinterpret_cast<char*>(raw), len);
}

// Hands out a key entry once. A match leaves the session before any proof is checked, so a failed
// proof also costs the key and the client must ask TransKey for another. A missing or unknown seq,
// the wrong kind or an expired entry gives nothing and leaves the map as it was.
std::optional<KeyEntry> TakeKey(Session& session, const Json::Value& object, bool salt)
{
    auto seq = Number(object, "seq");
    if (!seq)
        return std::nullopt;
    auto it = session.keys.find(int(*seq));
    if (it == session.keys.end() || it->second.isSalt != salt || Clock::now() > it->second.expires)
        return std::nullopt;
    // Moved out before the erase, which destroys the element that the iterator refers to.
    KeyEntry entry = std::move(it->second);
    session.keys.erase(it);
    return entry;
}

} // namespace

// Runs only the expand half of HKDF, so prk is used as it stands, without a salt or an extract
// step. A failed derivation gives an empty string, which DecryptPassword notices by its length.
std::string HkdfExpand(const std::string& prk, const std::string& info, size_t length)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can be released at once.
    EVP_KDF_free(kdf);
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    char digest[] = "SHA256";
    // The parameters point at the caller's buffers and at mode and digest rather than copying
    // them, so all of these must live until the derive call. A size of 0 lets OpenSSL measure the
    // digest name itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(prk.data()), prk.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
        OSSL_PARAM_construct_end()};
    std::string out(length, '\0');
    const bool ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(&out[0]), length, params) == 1;
    EVP_KDF_CTX_free(ctx);
    return ok ? out : std::string();
}

// The new password inside a "base_enc_password" object: X25519 with the device key of the
// entry, HKDF-SHA256 expand ("expand key" for the key, "expand key" + "expand iv" for the IV),
// AES-256-GCM of ciphertext || IV || tag.
std::optional<std::string> DecryptPassword(EVP_PKEY* deviceKey, const std::string& peerRaw, const std::string& blob)
{
    // 28 is the 12-byte IV plus the 16-byte tag. A blob of exactly 28 bytes passes with an empty
    // ciphertext.
    if (peerRaw.size() != 32 || blob.size() < 28)
        return std::nullopt;
    EvpKey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(peerRaw.data()), 32));
    if (!peer)
        return std::nullopt;
    EVP_PKEY_CTX* dctx = EVP_PKEY_CTX_new(deviceKey, nullptr);
    std::string shared(32, '\0');
    size_t len = 32;
    const bool derived = dctx && EVP_PKEY_derive_init(dctx) == 1 && EVP_PKEY_derive_set_peer(dctx, peer.get()) == 1 &&
                         EVP_PKEY_derive(dctx, reinterpret_cast<unsigned char*>(&shared[0]), &len) == 1 && len == 32;
    // Freed before the result is looked at, so success and failure both release it; a null context
    // is accepted.
    EVP_PKEY_CTX_free(dctx);
    if (!derived)
        return std::nullopt;
    // The raw shared secret serves directly as the HKDF key for both values, and only the info
    // text tells them apart.
    const std::string key = HkdfExpand(shared, "expand key", 32);
    const std::string iv = HkdfExpand(shared, "expand keyexpand iv", 12);
    // With a blob of 36 bytes n is 8: the ciphertext is bytes 0 to 7, the IV 8 to 19 and the tag
    // 20 to 35.
    const size_t n = blob.size() - 28;
    // The IV sent must equal the derived one, so a peer that reached another shared secret is
    // refused before any decryption. The size checks catch an HkdfExpand that failed.
    if (key.size() != 32 || iv.size() != 12 || blob.compare(n, 12, iv) != 0)
        return std::nullopt;
    std::string tag = blob.substr(n + 12, 16);
    std::string plain(n, '\0');
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int out = 0, fin = 0;
    // The order matters: the cipher is chosen first, then the IV length, then key and IV. The tag
    // has to be set before the final call, because that call verifies it; until then the bytes in
    // plain are unauthenticated and must not be returned.
    bool ok = EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_DecryptInit_ex(c, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                 reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
              EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(&plain[0]), &out,
                                reinterpret_cast<const unsigned char*>(blob.data()), int(n)) == 1 &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, &tag[0]) == 1 &&
              EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(&plain[0]) + out, &fin) == 1;
    EVP_CIPHER_CTX_free(c);
    if (!ok)
        return std::nullopt;
    return plain;
}

// Proof that the caller knows the session user's password.
bool CheckSecondaryAuth(DeviceState& s, Session& session, const Json::Value& data)
{
    const Json::Value& auth = json::Member(data, "base_secondary_authentication");
    // Takes a salt entry, never an X25519 one, and spends it even if the user turns out not to
    // exist.
    auto entry = TakeKey(session, auth, true);
    User* user = FindUser(s.setup, session.user);
    if (!entry || !user)
        return false;
    // The derived value is as long as the salt, and the comparison is made on Base64 text. A
    // 16-byte salt, for example, gives 16 derived bytes and so a text of 24 characters.
    const std::string expect = Base64Encode(
        tqsdk::Pbkdf2Sha256(Utf8ToLatin1(user->password), entry->salt, entry->iterations, entry->salt.size()));
    return tqsdk::ConstantTimeEqual(expect, Text(auth, "cipher"));
}

// Opens an object of "seq", "cipher" and "peer_key" with the X25519 key that TransKey issued under
// that seq. The key is spent before the two texts are checked, so a malformed request uses it up
// too.
std::optional<std::string> DecryptEncPassword(Session& session, const Json::Value& enc)
{
    auto entry = TakeKey(session, enc, false);
    const std::string cipher = Text(enc, "cipher"), peer = Text(enc, "peer_key");
    if (!entry || cipher.size() < 2 || peer.size() < 2)
        return std::nullopt;
    bool okBlob = false, okPeer = false;
    // The first character of each text is a prefix, dropped without being examined; the length
    // check above leaves at least one character to decode.
    const std::string blob = Base64Decode(cipher.substr(1), &okBlob);
    const std::string peerRaw = Base64Decode(peer.substr(1), &okPeer);
    if (!okBlob || !okPeer)
        return std::nullopt;
    return DecryptPassword(entry->key.get(), peerRaw, blob);
}

// Either proof form: the secondary authentication, or the login password sent encrypted.
bool CheckAnyProof(DeviceState& s, Session& session, const Json::Value& data)
{
    const Json::Value& enc = json::Member(data, "base_enc_password");
    // An object here settles which form is used: if it fails, the secondary authentication is not
    // tried instead.
    if (enc.isObject()) {
        auto plain = DecryptEncPassword(session, enc);
        User* user = FindUser(s.setup, session.user);
        // The stored password is converted first because the decrypted bytes are compared as
        // Latin-1: "é" is two bytes in UTF-8 but one in Latin-1.
        return plain && user && *plain == Utf8ToLatin1(user->password);
    }
    return CheckSecondaryAuth(s, session, data);
}

namespace {

// Makes one entry for each type asked for. The session keeps the entry under a new seq and the
// client gets its public part; CheckSecondaryAuth and DecryptEncPassword later redeem it by that
// seq.
HttpResponse TransKey(DeviceState& s, Session& session, const Json::Value& body)
{
    const Json::Value& types = json::Path(body, {"data", "type"});
    if (!types.isArray() || types.empty())
        return Result("invalid_param");
    Json::Value list(Json::arrayValue);
    for (const auto& t : types) {
        std::string type;
        json::ReadString(t, &type);
        KeyEntry entry;
        entry.expires = Clock::now() + kKeyLife;
        Json::Value item(Json::objectValue);
        item["type"] = type;
        if (type == "base_salt") {
            // The configured size is held between 1 and 33 bytes, so 0 becomes 1 and 64 becomes
            // 33. It also sets the length of the proof, which CheckSecondaryAuth derives from the
            // salt's size.
            entry.salt = tqsdk::RandomBytes(size_t(std::clamp(s.setup.saltBytes, 1, 33)));
            entry.iterations = s.setup.pbkdf2Iterations;
            // An injected fault replaces the iteration count with its own value, or with the
            // largest int when that value is 0. The entry and the answer carry the same number.
            if (auto huge = TakeFault(s, "/API/Maintenance/TransKey/Get", {Fault::HugeIterations}))
                entry.iterations = huge->value != 0 ? huge->value : std::numeric_limits<int>::max();
            item["key"] = Base64Encode(entry.salt);
            item["iter"] = entry.iterations;
        } else if (type == "base_x_public") {
            EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
            if (!key)
                return Result("internal_error", 500);
            // TakeKey tells the two kinds apart by this flag, so a public key cannot be redeemed
            // as a salt.
            entry.isSalt = false;
            // The entry owns the key pair from here on; the private half stays in the session and
            // only the public half is sent.
            entry.key.reset(key);
            // The text has the one-character prefix that DecryptEncPassword also expects on the
            // client's values.
            item["key"] = "0" + Base64Encode(RawPublicKey(key));
        } else {
            return Result("invalid_param");
        }
        // The counter belongs to the device and is shared with LoginChallenge, so sessions and
        // challenges draw from one sequence.
        const int seq = s.nextSeq++;
        item["seq"] = seq;
        session.keys[seq] = std::move(entry);
        list.append(item);
    }
    // Trimmed once all new entries are in: 30 held and 4 added make 34, so two are dropped from
    // the front.
    while (session.keys.size() > kKeysPerSession)
        session.keys.erase(session.keys.begin());
    Json::Value data(Json::objectValue);
    data["Key_lists"] = list;
    return Success(data);
}

// First half of the login: what is stored here under seq is what Login needs to recompute the
// proof. The username is not looked up, so an unknown name gets the same kind of answer as a known
// one.
HttpResponse LoginChallenge(ApiCall& call)
{
    DeviceState& s = call.state;
    Challenge c;
    c.user = Text(call.data, "username");
    c.salt = tqsdk::RandomBytes(16);
    c.nonce = tqsdk::RandomBytes(16);
    c.iterations = s.setup.pbkdf2Iterations;
    c.expires = Clock::now() + std::chrono::seconds(30);
    const int seq = s.nextSeq++;
    Json::Value out(Json::objectValue);
    out["salt"] = Base64Encode(c.salt);
    out["nonce"] = Base64Encode(c.nonce);
    out["iter"] = c.iterations;
    out["seq"] = seq;
    s.challenges[seq] = c;
    return Success(out);
}

// Checks run in a fixed order: challenge, lock, proof, activation. A session is created only after
// all four.
HttpResponse Login(ApiCall& call)
{
    DeviceState& s = call.state;
    const Json::Value& data = call.data;
    const std::string name = Text(data, "username");
    auto seq = Number(data, "seq");
    auto it = seq ? s.challenges.find(int(*seq)) : s.challenges.end();
    if (it == s.challenges.end() || it->second.user != name)
        return Result("login_failed");
    // Copied, then erased before the proof is checked, so each attempt needs a new challenge. A
    // seq sent with another username is refused above and leaves the challenge in place.
    const Challenge c = it->second;
    s.challenges.erase(it);
    auto locked = s.lockedUntil.find(name);
    // A locked name is turned away before its password is looked at, and the attempt is not
    // counted as a failure.
    if (locked != s.lockedUntil.end() && Clock::now() < locked->second)
        return Result("blocked");
    User* user = FindUser(s.setup, name);
    const bool refused = TakeFault(s, call.request.path, {Fault::RefuseLogin}).has_value();
    // The test for a missing user must come before the proof, which reads user->password.
    // anyPassword skips the proof, but the user must still exist.
    if (refused || !user ||
        (!s.setup.anyPassword &&
         !tqsdk::ConstantTimeEqual(tqsdk::LoginProof(user->password, c.salt, c.iterations, c.nonce), Text(data, "proof")))) {
        // Failures are counted under the name sent, known or not. With lockAfterFailures at 5, the
        // fifth failure sets the lock and restarts the count at 0, yet still answers
        // "login_failed"; "blocked" comes from the next attempt. A limit of 0 turns locking off.
        const int n = ++s.failures[name];
        if (s.setup.rules.lockAfterFailures > 0 && n >= s.setup.rules.lockAfterFailures) {
            s.lockedUntil[name] = Clock::now() + std::chrono::seconds(s.setup.rules.lockSeconds);
            s.failures[name] = 0;
        }
        return Result("login_failed");
    }
    // Comes after the proof, so a wrong password on an inactive device still reads as
    // "login_failed".
    if (!s.setup.activated)
        return Result("not_activated");
    s.failures[name] = 0;
    Session session;
    session.user = name;
    session.token = RandomHex(16);
    session.lastUse = Clock::now();
    const std::string cookie = RandomHex(16);
    Json::Value out(Json::objectValue);
    out["token"] = session.token;
    out["device_type"] = s.setup.deviceType;
    // The token was copied into the answer above, because the session is moved away here. The
    // cookie value is the map's key.
    s.sessions[cookie] = std::move(session);
    HttpResponse r = Success(out);
    // Secure is added only over HTTPS, since a browser would not send such a cookie back over
    // plain HTTP.
    r.headers.push_back({"Set-Cookie", "session=" + cookie + "; Path=/; HttpOnly" + std::string(call.request.https ? "; Secure" : "")});
    return r;
}

HttpResponse Logout(ApiCall& call)
{
    // The call carries a pointer to the session and not its cookie, so the entry is found by
    // address. After the erase both the iterator and call.session are dangling, hence the break.
    for (auto it = call.state.sessions.begin(); it != call.state.sessions.end(); ++it)
        if (&it->second == call.session) {
            call.state.sessions.erase(it);
            break;
        }
    return Success();
}

HttpResponse AccountRulesGet(ApiCall& call)
{
    const DeviceState& s = call.state;
    Json::Value out(Json::objectValue);
    // Unpublished rules leave "password" out and the answer is an empty object; Login applies the
    // lock settings either way.
    if (s.setup.rules.published) {
        const AccountRules& r = s.setup.rules;
        Json::Value p(Json::objectValue);
        p["min_length"] = r.minLength;
        p["max_length"] = r.maxLength;
        p["not_same_username"] = r.notSameUsername;
        p["character_combinations_num"] = r.combinationsNum;
        Json::Value kinds(Json::arrayValue);
        for (const auto& k : r.combinations)
            kinds.append(k);
        p["character_combinations"] = kinds;
        p["special"] = r.special;
        out["password"] = p;
    }
    return Success(out);
}

// Reports the first user as "ADMIN", the same one UserSet changes. Without users the name is empty
// and the request still succeeds.
HttpResponse UserGet(ApiCall& call)
{
    const DeviceState& s = call.state;
    Json::Value admin(Json::objectValue);
    admin["username"] = s.setup.users.empty() ? std::string() : s.setup.users.front().name;
    admin["level"] = "administrator";
    admin["enable"] = true;
    Json::Value out(Json::objectValue);
    out["user_info"]["ADMIN"] = admin;
    return Success(out);
}

// Needs two entries from TransKey: a salt to prove the current password and an X25519 key for the
// new one. A new password that breaks a rule has already spent both, so a retry needs fresh ones.
HttpResponse UserSet(ApiCall& call)
{
    DeviceState& s = call.state;
    Session& session = *call.session;
    const Json::Value& data = call.data;
    if (Text(data, "type") != "SavePassword")
        return Result("invalid_param");
    if (!CheckSecondaryAuth(s, session, data))
        return Result("secondary_authentication_failed");
    const Json::Value& admin = json::Path(data, {"user_info", "ADMIN"});
    auto plain = admin.isObject() ? DecryptEncPassword(session, json::Member(admin, "base_enc_password")) : std::nullopt;
    if (!plain)
        return Result("decrypt_failed");
    if (s.setup.users.empty())
        return Result("no_user");
    User& user = s.setup.users.front();
    // The stored password is replaced only after Ok; the other outcomes return with it unchanged.
    switch (CheckPassword(s.setup, user.name, *plain)) {
    case PasswordCheck::Weak:
        return Result("weak_password");
    case PasswordCheck::RuleNotMet:
        return Result("rule_not_met");
    case PasswordCheck::Ok:
        break;
    }
    user.password = *plain; // Latin-1 text; the simulator's passwords are ASCII in practice
    // The caller's own session stays; every other session of the user ends.
    std::string own;
    // The session does not hold its own cookie, so the key to spare is found by comparing
    // addresses.
    for (const auto& kv : s.sessions)
        if (&kv.second == &session)
            own = kv.first;
    EndOtherSessions(s, user.name, own, std::string());
    return Success();
}

} // namespace

// The challenge and the login are open because no session exists yet. The handlers that
// dereference call.session do so without a check and rely on being registered with session access.
void AddSessionRoutes(RouteTable& t)
{
    t.Add({"POST", "/API/Web/Login/Challenge", Access::Open, LoginChallenge});
    t.Add({"POST", "/API/Web/Login", Access::Open, Login});
    t.Add({"POST", "/API/Web/Logout", Access::Session, Logout});
    // TransKey finds "data" itself, so it gets the whole body.
    t.Add({"POST", "/API/Maintenance/TransKey/Get", Access::Session,
           [](ApiCall& c) { return TransKey(c.state, *c.session, c.body); }});
    t.Add({"POST", "/API/AccountRules/Get", Access::Session, AccountRulesGet});
    t.Add({"POST", "/API/SystemConfig/User/Get", Access::Session, UserGet});
    t.Add({"POST", "/API/SystemConfig/User/Set", Access::Session, UserSet});
}

} // namespace devsim
