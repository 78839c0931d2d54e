/*
 * Implements the client side of HTTP Digest authentication. ParseAuthHeader splits header values
 * into schemes with their parameters, DigestChallenges keeps the Digest ones that can be answered
 * and puts SHA-256 first, and Authorization turns a chosen challenge into the header value to
 * send, using Response and Hash for the proof. Nothing is remembered between calls: the caller
 * supplies the cnonce and the count, and must raise the count each time it reuses a nonce.
 */
#include "httpdigest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <openssl/evp.h>

namespace tqsdk::digest {
namespace {

bool IsTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating zero of its string, so '\0' has to be excluded separately.
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// '=' is not in this set because it may only stand at the end of a token68; TakeToken68 handles
// it.
bool IsToken68Char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '+' || c == '/';
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Finds CR and LF among others, which would otherwise end the header line early. A tab counts too;
// bytes from 0x80 up do not, thanks to the unsigned cast.
bool HasControl(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A quoted-string's content: '"' and '\' escaped.
std::string Quote(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// A cursor over one header value. It holds a reference, not a copy, so the string must outlive it.
// Reads past the end are avoided by AtEnd, and Peek gives '\0' there, so Take of any other
// character fails at the end.
class Reader {
public:
    explicit Reader(const std::string& v) : v_(v) {}
    bool AtEnd() const { return i_ >= v_.size(); }
    char Peek() const { return AtEnd() ? '\0' : v_[i_]; }
    void SkipSpace()
    {
        while (!AtEnd() && (v_[i_] == ' ' || v_[i_] == '\t'))
            ++i_;
    }
    void SkipSeparators()
    {
        while (!AtEnd() && (v_[i_] == ' ' || v_[i_] == '\t' || v_[i_] == ','))
            ++i_;
    }
    std::string Token()
    {
        const size_t start = i_;
        while (!AtEnd() && IsTokenChar(v_[i_]))
            ++i_;
        return v_.substr(start, i_ - start);
    }
    // A token68 (RFC 7235) that stands alone as the scheme's credentials: taken when it is one.
    bool TakeToken68()
    {
        // Looks ahead with j and k and moves i_ only on success. In "YWJj==, Digest" the
        // characters and padding are followed by a comma, so they are taken. In realm="x" a quote
        // follows the '=', so nothing is consumed and the caller can read it as a parameter.
        size_t j = i_;
        while (j < v_.size() && IsToken68Char(v_[j]))
            ++j;
        if (j == i_)
            return false;
        while (j < v_.size() && v_[j] == '=')
            ++j;
        size_t k = j;
        while (k < v_.size() && (v_[k] == ' ' || v_[k] == '\t'))
            ++k;
        if (k < v_.size() && v_[k] != ',')
            return false; // a parameter ("name=value"), not a token68
        i_ = j;
        return true;
    }
    // A quoted string or a token; false when a quoted string does not end.
    bool Value(std::string* out)
    {
        // An unquoted value may come out empty, as in "stale=", and still counts as read. The
        // quoted branch appends to *out, so the caller must pass an empty string.
        if (Peek() != '"') {
            *out = Token();
            return true;
        }
        ++i_;
        while (!AtEnd()) {
            const char c = v_[i_++];
            // A backslash is dropped and the character after it is taken literally, so an escaped
            // quote does not end the string.
            if (c == '\\' && !AtEnd()) {
                *out += v_[i_++];
            } else if (c == '"') {
                return true;
            } else {
                *out += c;
            }
        }
        return false;
    }
    size_t Mark() const { return i_; }
    void Reset(size_t mark) { i_ = mark; }
    bool Take(char c)
    {
        if (Peek() != c)
            return false;
        ++i_;
        return true;
    }

private:
    const std::string& v_;
    size_t i_ = 0;
};

} // namespace

// A name followed by '=' is a parameter of the latest scheme; any other name starts a new scheme.
// So Digest realm="a", qop="auth", Basic realm="b" gives Digest with two parameters and Basic with
// one. A grammar error or too many parameters discards the whole value, while too many schemes
// only ends the reading and keeps those found so far.
std::vector<AuthItem> ParseAuthHeader(const std::string& value)
{
    if (value.size() > kMaxHeaderBytes)
        return {};
    std::vector<AuthItem> out;
    Reader r(value);
    for (;;) {
        r.SkipSeparators();
        if (r.AtEnd())
            return out;
        const std::string name = r.Token();
        if (name.empty())
            return {}; // not a header of this grammar
        const size_t afterName = r.Mark();
        r.SkipSpace();
        if (r.Take('=')) {
            // A parameter of the scheme before it.
            if (out.empty() || out.back().params.size() >= kMaxParams)
                return {};
            r.SkipSpace();
            std::string v;
            if (!r.Value(&v))
                return {};
            // Names are stored in lower case, which is what the lookups in DigestChallenges rely
            // on.
            out.back().params.emplace(Lower(name), v); // a repeated name keeps its first value
            continue;
        }
        r.Reset(afterName);
        if (out.size() >= kMaxChallenges)
            return out;
        out.push_back({name, {}});
        r.SkipSpace();
        r.TakeToken68();
    }
}

// The second part of the result tells whether this is a "-sess" variant. A missing algorithm means
// MD5, as the Digest standard sets it; an unknown one gives nothing, and the challenge is then
// skipped.
std::optional<std::pair<Algorithm, bool>> ReadAlgorithm(const std::string& name)
{
    const std::string n = Lower(name);
    if (n.empty() || n == "md5")
        return std::make_pair(Algorithm::Md5, false);
    if (n == "md5-sess")
        return std::make_pair(Algorithm::Md5, true);
    if (n == "sha-256")
        return std::make_pair(Algorithm::Sha256, false);
    if (n == "sha-256-sess")
        return std::make_pair(Algorithm::Sha256, true);
    return std::nullopt;
}

std::string AlgorithmName(Algorithm algorithm, bool session)
{
    return std::string(algorithm == Algorithm::Sha256 ? "SHA-256" : "MD5") + (session ? "-sess" : "");
}

std::vector<Challenge> DigestChallenges(const std::vector<std::string>& headerValues)
{
    std::vector<Challenge> out;
    for (const std::string& value : headerValues) {
        for (const AuthItem& item : ParseAuthHeader(value)) {
            // The limit covers all header values together, not each one.
            if (Lower(item.scheme) != "digest" || out.size() >= kMaxChallenges)
                continue;
            auto param = [&](const char* key) {
                auto it = item.params.find(key);
                return it == item.params.end() ? std::string() : it->second;
            };
            Challenge c;
            const auto algorithm = ReadAlgorithm(param("algorithm"));
            c.nonce = param("nonce");
            // Without a known hash or a nonce no response can be computed, so the challenge is
            // passed over and the others still count.
            if (!algorithm || c.nonce.empty())
                continue;
            c.algorithm = algorithm->first;
            c.session = algorithm->second;
            c.realm = param("realm");
            c.opaque = param("opaque");
            c.stale = Lower(param("stale")) == "true";
            c.userhash = Lower(param("userhash")) == "true";
            if (item.params.count("qop")) {
                // A list of the protections offered; only "auth" is answered (no body hashes).
                const std::string qop = param("qop");
                size_t start = 0;
                // For "auth-int, auth" the first piece ends at 8 and does not match; the second
                // runs to the size, 14, and matches after trimming. start then becomes 15 and the
                // loop ends. A list without "auth" drops the challenge, whereas one that has no
                // qop parameter at all is kept.
                while (start <= qop.size()) {
                    const size_t comma = std::min(qop.find(',', start), qop.size());
                    c.qopAuth = c.qopAuth || Lower(Trim(qop.substr(start, comma - start))) == "auth";
                    start = comma + 1;
                }
                if (!c.qopAuth)
                    continue;
            }
            out.push_back(c);
        }
    }
    // The sort is stable, so within each algorithm the server's own order is preserved.
    std::stable_sort(out.begin(), out.end(), [](const Challenge& a, const Challenge& b) {
        return a.algorithm == Algorithm::Sha256 && b.algorithm != Algorithm::Sha256;
    });
    return out;
}

std::string Hash(Algorithm algorithm, const std::string& text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(text.data(), text.size(), md, &len, algorithm == Algorithm::Sha256 ? EVP_sha256() : EVP_md5(),
                    nullptr))
        return {};
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // Two lower-case digits per byte, high half first: 0xa7 becomes "a7". MD5 gives 32
        // characters and SHA-256 gives 64. The case matters, since Response hashes this text
        // again.
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

std::string Response(Algorithm algorithm, bool session, const std::string& user, const std::string& realm,
                     const std::string& password, const std::string& method, const std::string& uri,
                     const std::string& nonce, const std::string& nc, const std::string& cnonce, const std::string& qop)
{
    // The intermediate hashes are joined as hex text, not raw bytes. In a session variant the
    // first hash is bound to the nonce and cnonce. Without qop the final hash takes the older
    // form, which leaves out nc, cnonce and qop.
    std::string ha1 = Hash(algorithm, user + ":" + realm + ":" + password);
    if (session)
        ha1 = Hash(algorithm, ha1 + ":" + nonce + ":" + cnonce);
    const std::string ha2 = Hash(algorithm, method + ":" + uri);
    if (qop.empty())
        return Hash(algorithm, ha1 + ":" + nonce + ":" + ha2);
    return Hash(algorithm, ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
}

std::string NonceCount(uint32_t nc)
{
    // Eight digits and the terminator; a count of 10 becomes "0000000a", and the largest uint32_t
    // still fits.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", nc);
    return buf;
}

std::string Authorization(const Challenge& c, const std::string& user, const std::string& password,
                          const std::string& method, const std::string& uri, uint32_t nc, const std::string& cnonce)
{
    // Any control character, or an empty user, gives an empty result instead of a header. The
    // password is not tested because it enters only the hash and never the header text.
    for (const std::string* s : {&user, &c.realm, &c.nonce, &c.opaque, &uri, &cnonce, &method})
        if (HasControl(*s))
            return {};
    if (user.empty())
        return {};
    // One string serves both the hash and the nc parameter, so the server computes over exactly
    // what it is sent.
    const std::string count = NonceCount(nc);
    const std::string qop = c.qopAuth ? "auth" : "";
    const std::string response =
        Response(c.algorithm, c.session, user, c.realm, password, method, uri, c.nonce, count, cnonce, qop);
    // With userhash the header carries the hash of "user:realm", but the response above is still
    // computed from the plain user name. Quote is likewise applied only to the header text; the
    // hashes use the unescaped values.
    const std::string name = c.userhash ? Hash(c.algorithm, user + ":" + c.realm) : user;
    std::string out = "Digest username=\"" + Quote(name) + "\", realm=\"" + Quote(c.realm) + "\", nonce=\"" +
                      Quote(c.nonce) + "\", uri=\"" + Quote(uri) + "\", algorithm=" + AlgorithmName(c.algorithm, c.session) +
                      ", response=\"" + response + "\"";
    if (!qop.empty())
        out += ", qop=" + qop + ", nc=" + count + ", cnonce=\"" + Quote(cnonce) + "\"";
    if (!c.opaque.empty())
        out += ", opaque=\"" + Quote(c.opaque) + "\"";
    if (c.userhash)
        out += ", userhash=true";
    return out;
}

} // namespace tqsdk::digest
