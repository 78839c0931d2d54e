/*
 * Acts as a JSON client over libcurl that can log in, fetch key material and build protected
 * password fields. Login stores the cookie and token in the Session, and Post adds them to every
 * later request made with it. FetchKeys fills a KeyMaterial, which SecondaryAuth and EncPassword
 * turn into JSON values for the caller to place in a request body. Those values carry the sequence
 * number received with their key, so they belong to that one fetch. Failed transfers and refusals
 * come back as values: Reply::ok, a result string or false.
 */
#pragma once
// A small blocking client of the simulated devices' HTTP interface for tests: requests with
// the session cookie and CSRF token, the login of the wrapper library, and the client side of
// the key exchange (written here from the protocol, independently of the program's code).
#include <curl/curl.h>
#include <json/json.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <string>
#include <vector>

#include "cryptoutil.h"

namespace simclient {

struct Reply {
    long status = 0;
    std::string body;
    std::string setCookie;
    std::string wwwAuthenticate;
    int answers = 0; // HTTP responses the transfer took (a digest login's challenge among them)
    bool ok = false; // transfer completed
    // A body that does not parse gives a null value, whose members read as empty strings, so
    // callers comparing "result" with "success" treat it as a refusal.
    Json::Value json() const
    {
        Json::Value v;
        Json::CharReaderBuilder b;
        std::unique_ptr<Json::CharReader> r(b.newCharReader());
        std::string errors;
        if (!r->parse(body.data(), body.data() + body.size(), &v, &errors))
            return Json::Value();
        return v;
    }
};

struct Session {
    std::string base;   // "http://127.x.y.z:80"
    std::string cookie; // "session=..."
    std::string token;
    std::string caFile;
    std::string digestUser, digestPassword;
    long timeoutMs = 10000;
};

inline size_t OnBody(char* d, size_t s, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(d, s * n);
    // curl aborts the transfer when a write callback returns anything but the number of bytes it
    // was given.
    return s * n;
}

inline size_t OnHeader(char* d, size_t s, size_t n, void* out)
{
    auto* r = static_cast<Reply*>(out);
    std::string line(d, s * n);
    // Each response starts with its own status line, so a digest login that is challenged once
    // counts 2.
    if (line.compare(0, 5, "HTTP/") == 0)
        ++r->answers;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    // Keeps only the name=value pair: in "Set-Cookie: session=abc; Path=/" the value starts at 12
    // and the semicolon is at 23, giving the 11 characters "session=abc". Without a semicolon the
    // rest of the line is taken.
    if (line.compare(0, 11, "Set-Cookie:") == 0 || line.compare(0, 11, "set-cookie:") == 0)
        r->setCookie = line.substr(12, line.find(';') - 12);
    if (line.compare(0, 17, "WWW-Authenticate:") == 0 || line.compare(0, 17, "www-authenticate:") == 0)
        r->wwwAuthenticate = line.substr(18);
    return s * n;
}

// Only "POST" hands the body to curl; with any other method curl's default GET is sent and the
// body is ignored. If no response arrives, ok is false and status is 0.
inline Reply Post(const Session& s, const std::string& path, const std::string& body,
                  const std::vector<std::string>& extraHeaders = {}, const char* method = "POST")
{
    Reply r;
    CURL* c = curl_easy_init();
    curl_slist* h = curl_slist_append(nullptr, "Content-Type: application/json");
    if (!s.cookie.empty())
        h = curl_slist_append(h, ("Cookie: " + s.cookie).c_str());
    if (!s.token.empty())
        h = curl_slist_append(h, ("X-csrftoken: " + s.token).c_str());
    for (const auto& e : extraHeaders)
        h = curl_slist_append(h, e.c_str());
    const std::string url = s.base + path;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    if (std::string(method) == "POST") {
        // curl keeps this pointer without copying, so body has to live until the transfer ends.
        // The explicit size lets a body contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body.size()));
    }
    // Keeps curl from using signals for its timeouts, which would be unsafe in a test with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, s.timeoutMs);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
    if (!s.caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, s.caFile.c_str());
    if (!s.digestUser.empty()) {
        // With digest as the only permitted scheme, curl never falls back to sending the password
        // as Basic credentials.
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
        curl_easy_setopt(c, CURLOPT_USERNAME, s.digestUser.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, s.digestPassword.c_str());
    }
    r.ok = curl_easy_perform(c) == CURLE_OK;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    // The header list is read during the transfer, so it can be freed only after
    // curl_easy_perform.
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    return r;
}

inline std::string Compact(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// The wrapper library's login exchange; fills cookie and token on success.
inline std::string Login(Session& s, const std::string& user, const std::string& password)
{
    Json::Value c;
    c["data"]["username"] = user;
    Reply challenge = Post(s, "/API/Web/Login/Challenge", Compact(c));
    Json::Value cj = challenge.json();
    // The prefix tells a refused challenge from a refused login, which returns the bare result
    // string. The session is unchanged in both cases.
    if (cj["result"].asString() != "success")
        return "challenge:" + challenge.body;
    const Json::Value& d = cj["data"];
    Json::Value l;
    l["data"]["username"] = user;
    // Returns the challenge's own number along with the proof computed from that challenge's salt,
    // iteration count and nonce.
    l["data"]["seq"] = d["seq"].asInt();
    l["data"]["proof"] = tqsdk::LoginProof(password, tqsdk::Base64Decode(d["salt"].asString()), d["iter"].asInt(),
                                           tqsdk::Base64Decode(d["nonce"].asString()));
    Reply login = Post(s, "/API/Web/Login", Compact(l));
    Json::Value lj = login.json();
    if (lj["result"].asString() != "success")
        return lj["result"].asString();
    s.cookie = login.setCookie;
    s.token = lj["data"]["token"].asString();
    return "success";
}

struct KeyMaterial {
    std::string salt;   // raw
    int iter = 0, saltSeq = 0;
    std::string devicePublic; // raw 32 bytes
    int publicSeq = 0;
};

inline bool FetchKeys(const Session& s, bool salt, bool pub, KeyMaterial* k)
{
    Json::Value b;
    if (salt)
        b["data"]["type"].append("base_salt");
    if (pub)
        b["data"]["type"].append("base_x_public");
    Json::Value r = Post(s, "/API/Maintenance/TransKey/Get", Compact(b)).json();
    if (r["result"].asString() != "success")
        return false;
    const Json::Value& list = r["data"]["Key_lists"];
    // Entries are read in the order they were requested: the public key is at index 1 when the
    // salt was asked for too, otherwise at index 0.
    int i = 0;
    if (salt) {
        k->salt = tqsdk::Base64Decode(list[i]["key"].asString());
        k->iter = list[i]["iter"].asInt();
        k->saltSeq = list[i]["seq"].asInt();
        ++i;
    }
    if (pub) {
        // The public key has one character in front of its base64 text, which is dropped before
        // decoding; the salt has none.
        k->devicePublic = tqsdk::Base64Decode(list[i]["key"].asString().substr(1));
        k->publicSeq = list[i]["seq"].asInt();
    }
    return true;
}

inline Json::Value SecondaryAuth(const KeyMaterial& k, const std::string& password)
{
    Json::Value a;
    // The derived value is as long as the salt, so a 32-byte salt gives 32 bytes, or 44 base64
    // characters.
    a["cipher"] = tqsdk::Base64Encode(tqsdk::Pbkdf2Sha256(password, k.salt, k.iter, k.salt.size()));
    a["seq"] = k.saltSeq;
    return a;
}

inline std::string Expand(const std::string& prk, const std::string& info, size_t n)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    std::string out(n, '\0');
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256());
    // Skips HKDF's extract step and uses prk directly as the pseudorandom key. Different info
    // strings yield independent outputs from the same prk.
    EVP_PKEY_CTX_set_hkdf_mode(ctx, EVP_PKEY_HKDEF_MODE_EXPAND_ONLY);
    EVP_PKEY_CTX_set1_hkdf_key(ctx, reinterpret_cast<const unsigned char*>(prk.data()), int(prk.size()));
    EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(info.data()), int(info.size()));
    size_t len = n;
    EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(&out[0]), &len);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// The protected new password: {"cipher": "0"+b64(ct||iv||tag), "peer_key": "0"+b64(pub), "seq"}.
// ivInfo is the HKDF info of the IV ("expand keyexpand iv" is right); tamper flips a tag bit.
inline Json::Value EncPassword(const KeyMaterial& k, const std::string& password,
                               const std::string& ivInfo = "expand keyexpand iv", bool tamper = false)
{
    // A new key pair for each call gives a new shared secret, so no AES-GCM key and IV pair is
    // used twice. The device needs peer_key to reach the same secret.
    EVP_PKEY* own = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(k.devicePublic.data()), 32);
    EVP_PKEY_CTX* d = EVP_PKEY_CTX_new(own, nullptr);
    std::string shared(32, '\0');
    size_t len = 32;
    EVP_PKEY_derive_init(d);
    EVP_PKEY_derive_set_peer(d, peer);
    EVP_PKEY_derive(d, reinterpret_cast<unsigned char*>(&shared[0]), &len);
    EVP_PKEY_CTX_free(d);
    // The IV also travels in the message, so with another ivInfo the tag still verifies under the
    // sent IV. Only a receiver that derives the IV itself can notice the difference.
    const std::string key = Expand(shared, "expand key", 32), iv = Expand(shared, ivInfo, 12);
    std::string ct(password.size(), '\0'), tag(16, '\0');
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    EVP_EncryptInit_ex(c, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(&ct[0]), &n,
                      reinterpret_cast<const unsigned char*>(password.data()), int(password.size()));
    // GCM adds no padding, so this writes no bytes and ct stays as long as the password. The tag
    // can be read only after this call.
    EVP_EncryptFinal_ex(c, nullptr, &n);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, &tag[0]);
    EVP_CIPHER_CTX_free(c);
    if (tamper)
        tag[0] ^= 1;
    unsigned char pub[32];
    size_t pubLen = 32;
    EVP_PKEY_get_raw_public_key(own, pub, &pubLen);
    EVP_PKEY_free(own);
    EVP_PKEY_free(peer);
    Json::Value e;
    // An 8-byte password gives 8 + 12 + 16 = 36 bytes, which is 48 base64 characters, or 49 with
    // the leading "0".
    e["cipher"] = "0" + tqsdk::Base64Encode(ct + iv + tag);
    e["peer_key"] = "0" + tqsdk::Base64Encode(std::string(reinterpret_cast<char*>(pub), 32));
    e["seq"] = k.publicSeq;
    return e;
}

} // namespace simclient
