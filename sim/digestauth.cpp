// HTTP digest as a simulated device checks it, for the routes of its HTTP interface that want
// it and for an ONVIF device service that takes nothing else. A response is recomputed from the
// user's password and compared; a nonce the device did not hand out (or has let expire) makes a
// right response stale, never good; each use of a nonce must count above the one before.
#include "cryptoutil.h"
#include "routes.h"

#include <algorithm>

namespace devsim {

namespace {

constexpr size_t kNoncesKept = 64;

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// The nonce count: eight hexadecimal digits.
std::optional<uint32_t> NonceCountOf(const std::string& text)
{
    if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    return uint32_t(std::stoul(text, nullptr, 16));
}

} // namespace

std::string DigestChallengeValue(DeviceState& s, const DigestScheme& scheme, bool stale)
{
    const std::string nonce = RandomHex(16);
    s.digestNonces[nonce] = {++s.digestNoncesIssued, 0};
    // Full: the oldest goes, never the one just handed out (a client answering it next must
    // be let in however many logins came before).
    if (s.digestNonces.size() > kNoncesKept) {
        auto oldest = std::min_element(s.digestNonces.begin(), s.digestNonces.end(), [](const auto& a, const auto& b) {
            return a.second.issued < b.second.issued;
        });
        s.digestNonces.erase(oldest);
    }
    return "Digest realm=\"" + scheme.realm + "\", qop=\"auth\", nonce=\"" + nonce +
           "\", algorithm=" + tqsdk::digest::AlgorithmName(scheme.algorithm, false) + (stale ? ", stale=true" : "");
}

DigestVerdict CheckDigest(DeviceState& s, const HttpRequest& req, const DigestScheme& scheme)
{
    DigestVerdict verdict;
    const auto items = tqsdk::digest::ParseAuthHeader(Header(req, "authorization"));
    if (items.size() != 1 || Lower(items.front().scheme) != "digest")
        return verdict;
    const auto& p = items.front().params;
    auto field = [&](const char* key) {
        auto it = p.find(key);
        return it == p.end() ? std::string() : it->second;
    };
    const auto algorithm = tqsdk::digest::ReadAlgorithm(field("algorithm"));
    const User* user = FindUser(s.setup, field("username"));
    const auto nc = NonceCountOf(field("nc"));
    const std::string nonce = field("nonce"), cnonce = field("cnonce");
    if (!user || !algorithm || algorithm->first != scheme.algorithm || algorithm->second || field("realm") != scheme.realm ||
        field("uri") != req.target || field("qop") != "auth" || !nc || cnonce.empty() || nonce.empty())
        return verdict;
    const std::string expect = tqsdk::digest::Response(scheme.algorithm, false, user->name, scheme.realm, user->password,
                                                       req.method, req.target, nonce, field("nc"), cnonce, "auth");
    if (!tqsdk::ConstantTimeEqual(expect, field("response")))
        return verdict;
    auto known = s.digestNonces.find(nonce);
    if (known == s.digestNonces.end() || TakeFault(s, req.path, {Fault::DigestStale})) {
        if (known != s.digestNonces.end())
            s.digestNonces.erase(known); // expired now
        verdict.stale = true;
        return verdict;
    }
    if (*nc <= known->second.lastCount)
        return verdict; // a request taken off the wire, sent again
    known->second.lastCount = *nc;
    verdict.ok = true;
    return verdict;
}

} // namespace devsim
