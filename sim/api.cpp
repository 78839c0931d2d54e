// What a simulated device answers on its HTTP interface.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <json/json.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "cryptoutil.h"
#include "internal.h"

namespace devsim {

using tqsdk::Base64Decode;
using tqsdk::Base64Encode;

namespace {

constexpr auto kSessionIdle = std::chrono::minutes(10);
constexpr auto kKeyLife = std::chrono::minutes(2);
constexpr size_t kKeysPerSession = 32;
const char* kRealm = "TQ Device";

std::string Write(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

bool ParseJson(const std::string& text, Json::Value* out)
{
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errors;
    return r->parse(text.data(), text.data() + text.size(), out, &errors);
}

std::string Text(const Json::Value& o, const char* key)
{
    if (!o.isObject())
        return {};
    const Json::Value& v = o[key];
    return v.isString() ? v.asString() : std::string();
}

std::optional<int64_t> Number(const Json::Value& o, const char* key)
{
    if (!o.isObject() || !o[key].isInt64())
        return std::nullopt;
    return o[key].asInt64();
}

HttpResponse Json200(const Json::Value& v)
{
    HttpResponse r;
    r.body = Write(v);
    return r;
}

HttpResponse Result(const std::string& result, int status = 200)
{
    Json::Value v(Json::objectValue);
    v["result"] = result;
    HttpResponse r = Json200(v);
    r.status = status;
    return r;
}

HttpResponse Success(const Json::Value& data = Json::Value(Json::objectValue))
{
    Json::Value v(Json::objectValue);
    v["result"] = "success";
    v["data"] = data;
    return Json200(v);
}

std::string RandomHex(size_t bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string raw = tqsdk::RandomBytes(bytes), out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

User* FindUser(DeviceSetup& setup, const std::string& name)
{
    for (auto& u : setup.users)
        if (u.name == name)
            return &u;
    return nullptr;
}

std::string CookieValue(const HttpRequest& req)
{
    auto it = req.headers.find("cookie");
    if (it == req.headers.end())
        return {};
    const std::string& c = it->second;
    size_t pos = 0;
    while (pos < c.size()) {
        size_t end = c.find(';', pos);
        std::string part = c.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        while (!part.empty() && part.front() == ' ')
            part.erase(0, 1);
        if (part.compare(0, 8, "session=") == 0)
            return part.substr(8);
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return {};
}

std::string Header(const HttpRequest& req, const char* name)
{
    auto it = req.headers.find(name);
    return it == req.headers.end() ? std::string() : it->second;
}

void DropExpired(DeviceState& s)
{
    const auto now = Clock::now();
    for (auto it = s.sessions.begin(); it != s.sessions.end();)
        it = now - it->second.lastUse > kSessionIdle ? s.sessions.erase(it) : std::next(it);
    for (auto it = s.challenges.begin(); it != s.challenges.end();)
        it = now > it->second.expires ? s.challenges.erase(it) : std::next(it);
}

// ---- key exchange ---------------------------------------------------------------------------

std::string RawPublicKey(EVP_PKEY* key)
{
    unsigned char raw[32];
    size_t len = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != 32)
        return {};
    return std::string(reinterpret_cast<char*>(raw), len);
}

} // namespace

std::string HkdfExpand(const std::string& prk, const std::string& info, size_t length)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    char digest[] = "SHA256";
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
    EVP_PKEY_CTX_free(dctx);
    if (!derived)
        return std::nullopt;
    const std::string key = HkdfExpand(shared, "expand key", 32);
    const std::string iv = HkdfExpand(shared, "expand keyexpand iv", 12);
    const size_t n = blob.size() - 28;
    if (key.size() != 32 || iv.size() != 12 || blob.compare(n, 12, iv) != 0)
        return std::nullopt;
    std::string tag = blob.substr(n + 12, 16);
    std::string plain(n, '\0');
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int out = 0, fin = 0;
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

namespace {

std::optional<KeyEntry> TakeKey(Session& session, const Json::Value& object, bool salt)
{
    auto seq = Number(object, "seq");
    if (!seq)
        return std::nullopt;
    auto it = session.keys.find(int(*seq));
    if (it == session.keys.end() || it->second.isSalt != salt || Clock::now() > it->second.expires)
        return std::nullopt;
    KeyEntry entry = std::move(it->second);
    session.keys.erase(it);
    return entry;
}

// Proof that the caller knows the session user's password.
bool CheckSecondaryAuth(DeviceState& s, Session& session, const Json::Value& data)
{
    const Json::Value& auth = data.isObject() ? data["base_secondary_authentication"] : Json::Value();
    auto entry = TakeKey(session, auth, true);
    User* user = FindUser(s.setup, session.user);
    if (!entry || !user)
        return false;
    const std::string expect = Base64Encode(
        tqsdk::Pbkdf2Sha256(Utf8ToLatin1(user->password), entry->salt, entry->iterations, entry->salt.size()));
    return tqsdk::ConstantTimeEqual(expect, Text(auth, "cipher"));
}

std::optional<std::string> DecryptEncPassword(Session& session, const Json::Value& enc)
{
    auto entry = TakeKey(session, enc, false);
    const std::string cipher = Text(enc, "cipher"), peer = Text(enc, "peer_key");
    if (!entry || cipher.size() < 2 || peer.size() < 2)
        return std::nullopt;
    bool okBlob = false, okPeer = false;
    const std::string blob = Base64Decode(cipher.substr(1), &okBlob);
    const std::string peerRaw = Base64Decode(peer.substr(1), &okPeer);
    if (!okBlob || !okPeer)
        return std::nullopt;
    return DecryptPassword(entry->key.get(), peerRaw, blob);
}

// Either proof form: the secondary authentication, or the login password sent encrypted.
bool CheckAnyProof(DeviceState& s, Session& session, const Json::Value& data)
{
    if (data.isObject() && data["base_enc_password"].isObject()) {
        auto plain = DecryptEncPassword(session, data["base_enc_password"]);
        User* user = FindUser(s.setup, session.user);
        return plain && user && *plain == Utf8ToLatin1(user->password);
    }
    return CheckSecondaryAuth(s, session, data);
}

HttpResponse TransKey(DeviceState& s, Session& session, const Json::Value& body)
{
    const Json::Value& types = body.isObject() && body["data"].isObject() ? body["data"]["type"] : Json::Value();
    if (!types.isArray() || types.empty())
        return Result("invalid_param");
    Json::Value list(Json::arrayValue);
    for (const auto& t : types) {
        const std::string type = t.isString() ? t.asString() : std::string();
        KeyEntry entry;
        entry.expires = Clock::now() + kKeyLife;
        Json::Value item(Json::objectValue);
        item["type"] = type;
        if (type == "base_salt") {
            entry.salt = tqsdk::RandomBytes(size_t(std::clamp(s.setup.saltBytes, 1, 33)));
            entry.iterations = s.setup.pbkdf2Iterations;
            item["key"] = Base64Encode(entry.salt);
            item["iter"] = entry.iterations;
        } else if (type == "base_x_public") {
            EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
            if (!key)
                return Result("internal_error", 500);
            entry.isSalt = false;
            entry.key.reset(key);
            item["key"] = "0" + Base64Encode(RawPublicKey(key));
        } else {
            return Result("invalid_param");
        }
        const int seq = s.nextSeq++;
        item["seq"] = seq;
        session.keys[seq] = std::move(entry);
        list.append(item);
    }
    while (session.keys.size() > kKeysPerSession)
        session.keys.erase(session.keys.begin());
    Json::Value data(Json::objectValue);
    data["Key_lists"] = list;
    return Success(data);
}

// ---- the device's own account rule check ----------------------------------------------------

bool PasswordMeetsRules(const DeviceSetup& setup, const std::string& user, const std::string& password)
{
    const AccountRules& r = setup.rules;
    const std::string latin = Utf8ToLatin1(password);
    if (r.notSameUsername && password == user)
        return false;
    if (int(latin.size()) < r.minLength || int(latin.size()) > r.maxLength)
        return false;
    auto allowed = [&](const char* kind) {
        return std::find(r.combinations.begin(), r.combinations.end(), kind) != r.combinations.end();
    };
    bool lower = false, upper = false, digit = false, special = false;
    for (unsigned char c : latin) {
        if (c >= 'a' && c <= 'z') {
            if (!allowed("alpha"))
                return false;
            lower = true;
        } else if (c >= 'A' && c <= 'Z') {
            if (!allowed("ALPHA"))
                return false;
            upper = true;
        } else if (c >= '0' && c <= '9') {
            if (!allowed("digit"))
                return false;
            digit = true;
        } else {
            if (!allowed("special") || r.special.find(char(c)) == std::string::npos)
                return false;
            special = true;
        }
    }
    return int(lower) + int(upper) + int(digit) + int(special) >= r.combinationsNum;
}

// ---- HTTP digest ------------------------------------------------------------------------------

std::string Md5Hex(const std::string& text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

std::map<std::string, std::string> DigestFields(const std::string& header)
{
    std::map<std::string, std::string> out;
    size_t pos = header.find(' ');
    while (pos != std::string::npos && pos < header.size()) {
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == ','))
            ++pos;
        size_t eq = header.find('=', pos);
        if (eq == std::string::npos)
            break;
        std::string key = header.substr(pos, eq - pos);
        std::string value;
        pos = eq + 1;
        if (pos < header.size() && header[pos] == '"') {
            size_t end = header.find('"', pos + 1);
            value = header.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
            pos = end == std::string::npos ? end : end + 1;
        } else {
            size_t end = header.find(',', pos);
            value = header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            pos = end;
        }
        out[key] = value;
    }
    return out;
}

bool DigestOk(DeviceState& s, const HttpRequest& req)
{
    const std::string auth = Header(req, "authorization");
    if (auth.compare(0, 7, "Digest ") != 0)
        return false;
    auto f = DigestFields(auth);
    User* user = FindUser(s.setup, f["username"]);
    if (!user || f["realm"] != kRealm || !s.digestNonces.count(f["nonce"]) || f["uri"] != req.target)
        return false;
    const std::string ha1 = Md5Hex(user->name + ":" + kRealm + ":" + user->password);
    const std::string ha2 = Md5Hex(req.method + ":" + f["uri"]);
    const std::string expect = f["qop"].empty()
                                   ? Md5Hex(ha1 + ":" + f["nonce"] + ":" + ha2)
                                   : Md5Hex(ha1 + ":" + f["nonce"] + ":" + f["nc"] + ":" + f["cnonce"] + ":" + f["qop"] + ":" + ha2);
    return tqsdk::ConstantTimeEqual(expect, f["response"]);
}

HttpResponse DigestChallenge(DeviceState& s)
{
    const std::string nonce = RandomHex(16);
    s.digestNonces.insert(nonce);
    if (s.digestNonces.size() > 64)
        s.digestNonces.erase(s.digestNonces.begin());
    HttpResponse r = Result("unauthorized", 401);
    r.headers.push_back({"WWW-Authenticate", std::string("Digest realm=\"") + kRealm + "\", qop=\"auth\", nonce=\"" +
                                                 nonce + "\", algorithm=MD5"});
    return r;
}

// ---- settings ---------------------------------------------------------------------------------

Json::Value StreamJson(const StreamConfig& c)
{
    Json::Value ch(Json::objectValue);
    ch["resolution"] = c.resolution;
    ch["fps"] = c.fps;
    ch["video_encode_type"] = c.codec;
    ch["bitrate_mode"] = c.bitrateMode;
    ch["bitrate"] = c.bitrate;
    ch["custom_bitrate"] = c.customBitrate;
    Json::Value data(Json::objectValue);
    data["channel_info"]["CH1"] = ch;
    return data;
}

bool ApplyStream(StreamConfig& c, const Json::Value& ch)
{
    if (!ch.isObject())
        return false;
    if (ch["resolution"].isString())
        c.resolution = ch["resolution"].asString();
    if (ch["fps"].isInt())
        c.fps = ch["fps"].asInt();
    if (ch["video_encode_type"].isString())
        c.codec = ch["video_encode_type"].asString();
    if (ch["bitrate_mode"].isString())
        c.bitrateMode = ch["bitrate_mode"].asString();
    if (ch["bitrate"].isInt())
        c.bitrate = ch["bitrate"].asInt();
    if (ch["custom_bitrate"].isInt())
        c.customBitrate = ch["custom_bitrate"].asInt();
    return true;
}

Json::Value Pos(int x, int y)
{
    Json::Value p(Json::objectValue);
    p["x"] = x;
    p["y"] = y;
    return p;
}

std::time_t DeviceNow(const DeviceSetup& setup) { return std::time(nullptr) + setup.clock.offsetSeconds; }

// Resets groups to the factory state, as far as the simulator models them.
void ResetGroups(DeviceSetup& setup, const Json::Value& data)
{
    auto on = [&](const char* key) { return data[key].isBool() && data[key].asBool(); };
    if (on("channel")) {
        setup.osd = OsdConfig();
        for (auto& s : setup.streams)
            s = StreamConfig();
    }
    if (on("system"))
        setup.clock = ClockConfig();
    if (on("device") || on("storage"))
        setup.name.clear();
}

bool PackHeader(const Json::Value& head, std::string* model, std::string* version)
{
    if (!head.isArray() || head.size() != 1024)
        return false;
    std::string bytes;
    for (const auto& v : head) {
        if (!v.isInt() || v.asInt() < 0 || v.asInt() > 255)
            return false;
        bytes += char(v.asInt());
    }
    if (bytes.compare(0, 4, "TQFW") != 0)
        return false;
    model->assign(bytes.c_str() + 8, strnlen(bytes.c_str() + 8, 32));
    version->assign(bytes.c_str() + 40, strnlen(bytes.c_str() + 40, 32));
    return !version->empty();
}

} // namespace

std::string Utf8ToLatin1(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += char(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            out += cp < 256 ? char(cp) : '?';
            ++i;
        } else {
            out += '?';
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                ++i;
        }
    }
    return out;
}

std::optional<FaultRule> TakeFault(DeviceState& s, const std::string& path, std::initializer_list<Fault> kinds)
{
    for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
        if (std::find(kinds.begin(), kinds.end(), it->kind) == kinds.end())
            continue;
        if (!it->path.empty() && path.compare(0, it->path.size(), it->path) != 0)
            continue;
        FaultRule rule = *it;
        if (it->count > 0 && --it->count == 0)
            s.faults.erase(it);
        return rule;
    }
    return std::nullopt;
}

HttpResponse HandleRequest(DeviceState& s, const HttpRequest& req, Effects* fx)
{
    DropExpired(s);
    const std::string& path = req.path;
    if (path == "/onvif/device_service")
        return HandleOnvif(s, req, fx);

    if (path == "/new-cgi-bin/mediaport.cgi") {
        HttpResponse r;
        r.contentType = "text/plain";
        r.body = "MediaPort=" + std::to_string(s.setup.mediaPort) + "\r\nFirstLoginFlag=" +
                 (s.setup.activated ? "0" : "1") + "\r\n";
        return r;
    }
    if (path.compare(0, 5, "/API/") != 0)
        return Result("not_found", 404);
    if (req.method != "POST")
        return Result("method_not_allowed", 405);

    Json::Value body;
    const bool hasBody = !req.body.empty();
    if (hasBody && (!ParseJson(req.body, &body) || !body.isObject()))
        return Result("invalid_json", 400);
    const Json::Value data = body.isObject() && body.isMember("data") ? body["data"] : Json::Value();

    // The login itself needs no session.
    if (path == "/API/Web/Login/Challenge") {
        Challenge c;
        c.user = Text(data, "username");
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
    if (path == "/API/Web/Login") {
        const std::string name = Text(data, "username");
        auto seq = Number(data, "seq");
        auto it = seq ? s.challenges.find(int(*seq)) : s.challenges.end();
        if (it == s.challenges.end() || it->second.user != name)
            return Result("login_failed");
        const Challenge c = it->second;
        s.challenges.erase(it);
        auto locked = s.lockedUntil.find(name);
        if (locked != s.lockedUntil.end() && Clock::now() < locked->second)
            return Result("blocked");
        User* user = FindUser(s.setup, name);
        const bool refused = TakeFault(s, path, {Fault::RefuseLogin}).has_value();
        if (refused || !user ||
            !tqsdk::ConstantTimeEqual(tqsdk::LoginProof(user->password, c.salt, c.iterations, c.nonce), Text(data, "proof"))) {
            const int n = ++s.failures[name];
            if (s.setup.rules.lockAfterFailures > 0 && n >= s.setup.rules.lockAfterFailures) {
                s.lockedUntil[name] = Clock::now() + std::chrono::seconds(s.setup.rules.lockSeconds);
                s.failures[name] = 0;
            }
            return Result("login_failed");
        }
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
        s.sessions[cookie] = std::move(session);
        HttpResponse r = Success(out);
        r.headers.push_back({"Set-Cookie", "session=" + cookie + "; Path=/; HttpOnly" + std::string(req.https ? "; Secure" : "")});
        return r;
    }

    // Customfactory answers HTTP digest before anything else.
    if (path == "/API/Maintenance/Customfactory/Set" && !DigestOk(s, req))
        return DigestChallenge(s);

    // Every other request needs the session cookie and its CSRF token.
    auto sit = s.sessions.find(CookieValue(req));
    if (sit == s.sessions.end())
        return Result("unauthorized", 401);
    if (!tqsdk::ConstantTimeEqual(sit->second.token, Header(req, "x-csrftoken")))
        return Result("csrf_token_invalid", 403);
    Session& session = sit->second;
    session.lastUse = Clock::now();

    if (path == "/API/Web/Logout") {
        s.sessions.erase(sit);
        return Success();
    }
    if (path == "/API/Maintenance/TransKey/Get")
        return TransKey(s, session, body);
    if (path == "/API/AccountRules/Get") {
        Json::Value out(Json::objectValue);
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
    if (path == "/API/SystemConfig/User/Get") {
        Json::Value admin(Json::objectValue);
        admin["username"] = s.setup.users.empty() ? std::string() : s.setup.users.front().name;
        admin["level"] = "administrator";
        admin["enable"] = true;
        Json::Value out(Json::objectValue);
        out["user_info"]["ADMIN"] = admin;
        return Success(out);
    }
    if (path == "/API/SystemConfig/User/Set") {
        if (Text(data, "type") != "SavePassword")
            return Result("invalid_param");
        if (!CheckSecondaryAuth(s, session, data))
            return Result("secondary_authentication_failed");
        const Json::Value& admin = data["user_info"]["ADMIN"];
        auto plain = admin.isObject() ? DecryptEncPassword(session, admin["base_enc_password"]) : std::nullopt;
        if (!plain)
            return Result("decrypt_failed");
        if (s.setup.users.empty())
            return Result("no_user");
        User& user = s.setup.users.front();
        if (!PasswordMeetsRules(s.setup, user.name, *plain))
            return Result("rule_not_met");
        user.password = *plain; // Latin-1 text; the simulator's passwords are ASCII in practice
        return Success();
    }
    if (path == "/API/Maintenance/DeviceReboot/Set") {
        if (!CheckSecondaryAuth(s, session, data))
            return Result("secondary_authentication_failed");
        fx->reboot = true;
        return Success();
    }
    if (path == "/API/Maintenance/Reset/Range") {
        Json::Value out(Json::objectValue);
        for (const auto& item : s.setup.resetItems)
            out[item] = true;
        if (!s.setup.factoryTypes.empty()) {
            Json::Value items(Json::arrayValue);
            for (const auto& t : s.setup.factoryTypes)
                items.append(t);
            out["factory_type"]["items"] = items;
        }
        return Success(out);
    }
    if (path == "/API/Maintenance/Reset/Set") {
        if (!CheckSecondaryAuth(s, session, data))
            return Result("secondary_authentication_failed");
        if (data.isMember("factory_type")) {
            const std::string type = Text(data, "factory_type");
            if (!s.setup.factoryTypes.empty() &&
                std::find(s.setup.factoryTypes.begin(), s.setup.factoryTypes.end(), type) == s.setup.factoryTypes.end())
                return Result("invalid_param");
            const DeviceSetup factory;
            s.setup.osd = factory.osd;
            for (auto& st : s.setup.streams)
                st = StreamConfig();
            if (type.find("inactive") != std::string::npos)
                s.setup.activated = false;
        } else {
            ResetGroups(s.setup, data);
        }
        fx->reboot = true;
        return Success();
    }
    if (path == "/API/Maintenance/Customfactory/Set") {
        if (data.isObject() && data["device_name"].isString())
            s.setup.name = data["device_name"].asString();
        if (data.isObject() && data["device_type"].isString())
            s.setup.model = data["device_type"].asString();
        return Success();
    }
    if (path == "/API/Maintenance/DeveloperMode/Get") {
        Json::Value out(Json::objectValue);
        out["telnet_switch"] = s.setup.telnet;
        out["export_disk_switch"] = s.setup.exportDisk;
        return Success(out);
    }
    if (path == "/API/Maintenance/ParamManagement/Get") {
        if (!CheckAnyProof(s, session, data))
            return Result("secondary_authentication_failed");
        Json::Value out(Json::objectValue);
        out["param"] = Base64Encode(s.setup.config);
        return Success(out);
    }
    if (path == "/API/Maintenance/ParamManagement/Set") {
        if (!CheckAnyProof(s, session, data))
            return Result("secondary_authentication_failed");
        bool ok = false;
        const std::string config = Base64Decode(Text(data, "param"), &ok);
        if (!ok || config.empty())
            return Result("invalid_param");
        s.setup.config = config;
        return Success();
    }
    if (path == "/API/Maintenance/SystemUpgrade/Token") {
        if (!CheckSecondaryAuth(s, session, data))
            return Result("secondary_authentication_failed");
        std::string model, version;
        auto size = Number(data, "file_size");
        if (!size || *size <= 0 || Text(data, "file_name").empty() || !PackHeader(data["upgrade_head"], &model, &version))
            return Result("invalid_file");
        if (model != "*" && model != s.setup.model)
            return Result("model_mismatch");
        const std::string token = RandomHex(16);
        s.upgrades[token] = PendingUpgrade{*size, version};
        while (s.upgrades.size() > 8)
            s.upgrades.erase(s.upgrades.begin());
        Json::Value out(Json::objectValue);
        out["upgrade_token"] = token;
        return Success(out);
    }
    const std::string streamBase = "/API/StreamConfig/";
    if (path.compare(0, streamBase.size(), streamBase) == 0) {
        const std::string rest = path.substr(streamBase.size());
        const int index = rest.compare(0, 10, "MainStream") == 0 ? 0 : rest.compare(0, 9, "SubStream") == 0 ? 1
                          : rest.compare(0, 12, "MobileStream") == 0 ? 2 : -1;
        const bool get = rest.size() > 4 && rest.compare(rest.size() - 4, 4, "/Get") == 0;
        const bool set = rest.size() > 4 && rest.compare(rest.size() - 4, 4, "/Set") == 0;
        if (index >= 0 && get)
            return Success(StreamJson(s.setup.streams[index]));
        if (index >= 0 && set) {
            if (!ApplyStream(s.setup.streams[index], data["channel_info"]["CH1"]))
                return Result("invalid_param");
            return Success();
        }
    }
    if (path == "/API/ChannelConfig/OSD/Get") {
        const OsdConfig& o = s.setup.osd;
        Json::Value ch(Json::objectValue);
        ch["status"] = "Online";
        ch["name"]["show"] = o.nameShown;
        ch["name"]["text"] = o.name;
        ch["name"]["pos"] = Pos(o.nameX, o.nameY);
        ch["datetime"]["show"] = o.dateShown;
        ch["datetime"]["date_format"] = o.dateFormat;
        ch["datetime"]["time_format"] = o.timeFormat;
        ch["datetime"]["pos"] = Pos(o.dateX, o.dateY);
        Json::Value out(Json::objectValue);
        out["channel_max"] = s.setup.channels;
        out["channel_info"]["CH1"] = ch;
        return Success(out);
    }
    if (path == "/API/ChannelConfig/OSD/Set") {
        const Json::Value& ch = data["channel_info"]["CH1"];
        if (!ch.isObject())
            return Result("invalid_param");
        OsdConfig& o = s.setup.osd;
        const Json::Value& name = ch["name"];
        if (name["text"].isString())
            o.name = name["text"].asString();
        if (name["show"].isBool())
            o.nameShown = name["show"].asBool();
        if (name["pos"]["x"].isInt())
            o.nameX = name["pos"]["x"].asInt();
        if (name["pos"]["y"].isInt())
            o.nameY = name["pos"]["y"].asInt();
        const Json::Value& dt = ch["datetime"];
        if (dt["pos"]["x"].isInt())
            o.dateX = dt["pos"]["x"].asInt();
        if (dt["pos"]["y"].isInt())
            o.dateY = dt["pos"]["y"].asInt();
        if (dt["date_format"].isString())
            o.dateFormat = dt["date_format"].asString();
        if (dt["time_format"].isInt())
            o.timeFormat = dt["time_format"].asInt();
        return Success();
    }
    if (path == "/API/SystemConfig/DateTime/Get") {
        const std::time_t now = DeviceNow(s.setup);
        std::tm tm{};
        gmtime_r(&now, &tm);
        char date[40], time[40];
        std::snprintf(date, sizeof date, "%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        Json::Value out(Json::objectValue);
        out["date"] = date;
        out["time"] = time;
        out["time_zone"] = s.setup.clock.timeZone;
        out["date_format"] = s.setup.clock.dateFormat;
        out["time_format"] = s.setup.clock.timeFormat;
        out["synchronize_computer_time"] = s.setup.clock.syncComputerTime;
        return Success(out);
    }
    if (path == "/API/SystemConfig/DateTime/Set") {
        int d = 0, mo = 0, y = 0, h = 0, mi = 0, se = 0;
        if (std::sscanf(Text(data, "date").c_str(), "%d/%d/%d", &d, &mo, &y) != 3 ||
            std::sscanf(Text(data, "time").c_str(), "%d:%d:%d", &h, &mi, &se) != 3 || mo < 1 || mo > 12 || d < 1 ||
            d > 31 || h > 23 || mi > 59 || se > 60)
            return Result("invalid_param");
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = se;
        s.setup.clock.offsetSeconds = int64_t(timegm(&tm)) - int64_t(std::time(nullptr));
        if (data["time_zone"].isString())
            s.setup.clock.timeZone = data["time_zone"].asString();
        if (data["date_format"].isString())
            s.setup.clock.dateFormat = data["date_format"].asString();
        if (data["time_format"].isInt())
            s.setup.clock.timeFormat = data["time_format"].asInt();
        if (data["synchronize_computer_time"].isBool())
            s.setup.clock.syncComputerTime = data["synchronize_computer_time"].asBool();
        return Success();
    }
    return Result("not_found", 404);
}

std::optional<HttpResponse> BeginUpload(DeviceState& s, const HttpRequest& req, PendingUpgrade* upgrade)
{
    DropExpired(s);
    auto sit = s.sessions.find(CookieValue(req));
    if (sit == s.sessions.end())
        return Result("unauthorized", 401);
    if (!tqsdk::ConstantTimeEqual(sit->second.token, Header(req, "x-csrftoken")))
        return Result("csrf_token_invalid", 403);
    sit->second.lastUse = Clock::now();
    auto it = s.upgrades.find(Header(req, "x-upgrade-token"));
    if (it == s.upgrades.end())
        return Result("upgrade_token_invalid", 403);
    const std::string length = Header(req, "content-length");
    if (length.empty() || std::to_string(it->second.size) != length)
        return Result("file_size_mismatch", 400);
    *upgrade = it->second;
    s.upgrades.erase(it);
    return std::nullopt;
}

HttpResponse FinishUpload(DeviceState& s, const PendingUpgrade& upgrade, int64_t received, Effects* fx)
{
    if (received != upgrade.size)
        return Result("file_size_mismatch", 400);
    fx->reboot = true;
    fx->newVersion = upgrade.version;
    return Success();
}

std::string MaskJson(const std::string& body)
{
    static const std::set<std::string> secret{"password", "cipher", "peer_key", "proof", "token", "upgrade_token",
                                              "conn ipc pwd", "cookie", "salt", "nonce", "key"};
    Json::Value v;
    if (body.empty() || !ParseJson(body, &v))
        return body;
    std::function<void(Json::Value&)> walk = [&](Json::Value& node) {
        if (node.isObject()) {
            for (const auto& name : node.getMemberNames()) {
                if (secret.count(name) && node[name].isString())
                    node[name] = "***";
                else
                    walk(node[name]);
            }
        } else if (node.isArray()) {
            for (auto& item : node)
                walk(item);
        }
    };
    walk(v);
    return Write(v);
}

std::string MaskHeader(const std::string& name, const std::string& value)
{
    if (name == "cookie" || name == "set-cookie" || name == "x-csrftoken" || name == "authorization" ||
        name == "x-upgrade-token")
        return "***";
    return value;
}

} // namespace devsim
