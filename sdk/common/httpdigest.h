#pragma once
// HTTP digest access authentication (RFC 7616; RFC 2617's MD5 and the form without qop of RFC
// 2069): the challenges of a WWW-Authenticate header, the credentials of an Authorization
// header, and the response that proves the password. The ONVIF library answers with it, the
// simulator checks with it. Hashes through OpenSSL's EVP.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tqsdk::digest {

// Bounds on what a header may carry before anything is kept of it.
constexpr size_t kMaxHeaderBytes = 8192;
constexpr size_t kMaxChallenges = 8;
constexpr size_t kMaxParams = 32;

enum class Algorithm { Md5, Sha256 };

struct Challenge {
    std::string realm, nonce, opaque;
    Algorithm algorithm = Algorithm::Md5;
    bool session = false;  // "-sess": the first hash also covers the nonce and cnonce
    bool qopAuth = false;  // qop "auth" is offered (false: the challenge names no qop at all)
    bool stale = false;    // the nonce of the refused request was stale, its digest right
    bool userhash = false; // the user name goes hashed
};

// One scheme with its parameters (names in lower case, values unquoted).
struct AuthItem {
    std::string scheme; // as written
    std::map<std::string, std::string> params;
};
// Every challenge (or the one set of credentials) of a header value, in order; empty when the
// value is longer than kMaxHeaderBytes or does not parse. At most kMaxChallenges items of at
// most kMaxParams parameters each.
std::vector<AuthItem> ParseAuthHeader(const std::string& value);

// The digest challenges of WWW-Authenticate values that this side can answer (MD5 or SHA-256,
// each also "-sess"; qop "auth" or none), in order of preference: SHA-256 before MD5.
std::vector<Challenge> DigestChallenges(const std::vector<std::string>& headerValues);

// Lower-case hexadecimal hash of text.
std::string Hash(Algorithm algorithm, const std::string& text);
// Name of the algorithm as the headers write it ("MD5", "SHA-256-sess", ...).
std::string AlgorithmName(Algorithm algorithm, bool session);
// The algorithm a header names (case-insensitive; an empty name is MD5); nothing for another.
std::optional<std::pair<Algorithm, bool>> ReadAlgorithm(const std::string& name);

// The request-digest ("response") of RFC 7616 section 3.4.1. `qop` empty: the form without qop.
std::string Response(Algorithm algorithm, bool session, const std::string& user, const std::string& realm,
                     const std::string& password, const std::string& method, const std::string& uri,
                     const std::string& nonce, const std::string& nc, const std::string& cnonce, const std::string& qop);

// The Authorization header's value answering `c` for one request; `nc` counts the uses of the
// challenge's nonce (1 the first). Empty when a text that goes into the header holds a control
// character (a header must not be split) or the user name is empty.
std::string Authorization(const Challenge& c, const std::string& user, const std::string& password,
                          const std::string& method, const std::string& uri, uint32_t nc, const std::string& cnonce);

// Eight lower-case hexadecimal digits, as the nonce count is written.
std::string NonceCount(uint32_t nc);

} // namespace tqsdk::digest
