// The device's HTTP interface: the dispatcher that runs a request through the route table,
// the first-login probe, HTTP digest (digestauth.cpp), and what the route handlers share.
#include <algorithm>
#include <cstring>
#include <json/json.h>

#include "cryptoutil.h"
#include "routes.h"

namespace devsim {

namespace {

// Counted from the last accepted request, since SessionOf renews lastUse, so a session in use does
// not run out.
constexpr auto kSessionIdle = std::chrono::minutes(10);
const char* kRealm = "TQ Device";

// Splits the header at semicolons and returns the value of the first "session" pair, or an empty
// string if there is none: "lang=en; session=ab12" gives "ab12".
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

// Called at the start of both HandleRequest and BeginStream, so the lookups that follow do not
// have to check ages themselves.
void DropExpired(DeviceState& s)
{
    const auto now = Clock::now();
    for (auto it = s.sessions.begin(); it != s.sessions.end();)
        it = now - it->second.lastUse > kSessionIdle ? s.sessions.erase(it) : std::next(it);
    for (auto it = s.challenges.begin(); it != s.challenges.end();)
        it = now > it->second.expires ? s.challenges.erase(it) : std::next(it);
}

// ---- HTTP digest ------------------------------------------------------------------------------

// Digest with qop "auth" and MD5 (the only ones the device offers); see CheckDigest.
const DigestScheme& ApiDigest()
{
    static const DigestScheme scheme{kRealm, tqsdk::digest::Algorithm::Md5};
    return scheme;
}

HttpResponse DigestChallenge(DeviceState& s, bool stale)
{
    HttpResponse r = Result("unauthorized", 401);
    r.headers.push_back({"WWW-Authenticate", DigestChallengeValue(s, ApiDigest(), stale)});
    return r;
}

// The digest a route may ask for, checked before anything else of the request (its body
// included): a request without it is challenged whatever it carries.
bool AdmitDigest(DeviceState& s, const HttpRequest& req, Access access, HttpResponse* refusal)
{
    // Only DigestSession routes ask for a digest; other access levels pass untouched. When this
    // returns false, refusal holds the complete answer.
    if (access != Access::DigestSession)
        return true;
    const DigestVerdict verdict = CheckDigest(s, req, ApiDigest());
    if (!verdict.ok)
        *refusal = DigestChallenge(s, verdict.stale);
    return verdict.ok;
}

// The session the route asks of the caller (null on open routes), or the refusal.
bool AdmitSession(DeviceState& s, const HttpRequest& req, Access access, Session** session, HttpResponse* refusal)
{
    *session = nullptr;
    if (access == Access::Open)
        return true;
    *session = SessionOf(s, req, refusal);
    return *session != nullptr;
}

} // namespace

// ---- what handlers share ------------------------------------------------------------------------

std::string WriteJson(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

std::string Text(const Json::Value& o, const char* key) { return json::StringOr(o, key); }

std::optional<int64_t> Number(const Json::Value& o, const char* key)
{
    // An empty result lets a handler tell a missing or unreadable number from a real 0.
    int64_t v = 0;
    if (!json::ReadInt64(json::Member(o, key), &v))
        return std::nullopt;
    return v;
}

HttpResponse Json200(const Json::Value& v)
{
    HttpResponse r;
    r.body = WriteJson(v);
    return r;
}

HttpResponse Result(const std::string& result, int status)
{
    Json::Value v(Json::objectValue);
    v["result"] = result;
    HttpResponse r = Json200(v);
    r.status = status;
    return r;
}

HttpResponse Success(const Json::Value& data)
{
    Json::Value v(Json::objectValue);
    v["result"] = "success";
    v["data"] = data;
    return Json200(v);
}

std::string RandomHex(size_t bytes)
{
    // Gives two characters per random byte, so 16 bytes make 32. The loop variable is unsigned so
    // that the shift yields 0 to 15: the byte 0xAF becomes "af".
    static const char* digits = "0123456789abcdef";
    std::string raw = tqsdk::RandomBytes(bytes), out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The pointer leads into setup.users, so it is good only until that list changes.
User* FindUser(DeviceSetup& setup, const std::string& name)
{
    for (auto& u : setup.users)
        if (u.name == name)
            return &u;
    return nullptr;
}

std::string Header(const HttpRequest& req, const char* name)
{
    auto it = req.headers.find(name);
    return it == req.headers.end() ? std::string() : it->second;
}

Session* SessionOf(DeviceState& s, const HttpRequest& req, HttpResponse* refusal)
{
    // The cookie picks the session and the token header must match it. An unknown cookie gives
    // 401, a wrong token 403, and refusal is written only when null is returned. The pointer leads
    // into s.sessions and must not be used after that entry is erased.
    auto sit = s.sessions.find(CookieValue(req));
    if (sit == s.sessions.end()) {
        *refusal = Result("unauthorized", 401);
        return nullptr;
    }
    // The comparison takes the same time wherever the first difference lies, so response times do
    // not tell how much of a token was right.
    if (!tqsdk::ConstantTimeEqual(sit->second.token, Header(req, "x-csrftoken"))) {
        *refusal = Result("csrf_token_invalid", 403);
        return nullptr;
    }
    // Renewed only after both checks, so a request with a wrong token does not prolong the
    // session.
    sit->second.lastUse = Clock::now();
    return &sit->second;
}

std::string Utf8ToLatin1(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += char(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            // Joins the low five bits of the first byte with the low six of the second: C3 A9
            // gives 3 * 64 + 41 = 233, which is "é". Results above 255 have no Latin-1 character
            // and become "?".
            unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            out += cp < 256 ? char(cp) : '?';
            ++i;
        } else {
            out += '?';
            // Skips the continuation bytes, so a three-byte character such as "€" yields one "?"
            // and the length still counts characters, which PasswordMeetsRules depends on.
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                ++i;
        }
    }
    return out;
}

std::optional<FaultRule> TakeFault(DeviceState& s, const std::string& path, std::initializer_list<Fault> kinds)
{
    // The first rule in list order that fits both kind and path is used. An empty path fits every
    // request; otherwise it is a prefix, so "/API/Web" also covers "/API/Web/Login".
    for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
        if (std::find(kinds.begin(), kinds.end(), it->kind) == kinds.end())
            continue;
        if (!it->path.empty() && path.compare(0, it->path.size(), it->path) != 0)
            continue;
        // Copied before the count is touched, because the erase below would destroy the rule. A
        // count of 2 serves two requests and then disappears, while a count of 0 stays in force.
        FaultRule rule = *it;
        if (it->count > 0 && --it->count == 0)
            s.faults.erase(it);
        return rule;
    }
    return std::nullopt;
}

// ---- the route table --------------------------------------------------------------------------

void RouteTable::Add(Route route)
{
    // The key is built first because the next line moves route away. Adding the same method and
    // path again replaces the earlier row.
    auto key = std::make_pair(route.method, route.path);
    routes_[key] = std::move(route);
}

const Route* RouteTable::Find(const std::string& method, const std::string& path) const
{
    auto it = routes_.find({method, path});
    return it == routes_.end() ? nullptr : &it->second;
}

const RouteTable& ApiRoutes()
{
    // Filled once, on the first call, and constant from then on, so the pointers that Find returns
    // stay valid for the life of the process.
    static const RouteTable table = [] {
        RouteTable t;
        AddSessionRoutes(t);
        AddMaintenanceRoutes(t);
        AddUpgradeRoutes(t);
        AddSettingsRoutes(t);
        return t;
    }();
    return table;
}

// ---- dispatch -------------------------------------------------------------------------------------

HttpResponse HandleRequest(DeviceState& s, const HttpRequest& req, Effects* fx)
{
    // The order below decides which refusal a caller sees: ONVIF requests are taken out first,
    // then come path, method, digest, JSON, session and finally the missing handler.
    DropExpired(s);
    const std::string& path = req.path;
    if (auto onvif = RouteOnvif(s, req, fx))
        return std::move(*onvif);

    // Answered without a session, since a client needs it before logging in. FirstLoginFlag is 1
    // while the device is not activated.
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

    // A path without a row is answered "not found" to a caller with a session only.
    const Route* route = ApiRoutes().Find(req.method, path);
    const Access access = route ? route->access : Access::Session;
    HttpResponse refusal;
    if (!AdmitDigest(s, req, access, &refusal))
        return refusal;

    // Parsed before the session check, so a malformed body gets 400 even from a caller without a
    // session. An empty body is accepted and leaves body null.
    Json::Value body;
    if (!req.body.empty() && !json::ParseObject(req.body, &body))
        return Result("invalid_json", 400);
    const Json::Value& data = json::Member(body, "data");

    Session* session = nullptr;
    if (!AdmitSession(s, req, access, &session, &refusal))
        return refusal;
    // A row may exist without a handler, such as one that serves streams alone; here it is
    // answered like an unknown path.
    if (!route || !route->handler)
        return Result("not_found", 404);
    ApiCall call{s, req, body, data, session, fx};
    return route->handler(call);
}

std::optional<HttpResponse> BeginStream(DeviceState& s, const HttpRequest& req, const Route& route,
                                        std::unique_ptr<BodySink>* sink)
{
    // The same admission as in HandleRequest, digest before session, but without parsing a body,
    // since the body is to go to the sink. route.stream is called without a test, so the caller
    // must pass a route that has one.
    DropExpired(s);
    Session* session = nullptr;
    HttpResponse refusal;
    if (!AdmitDigest(s, req, route.access, &refusal) || !AdmitSession(s, req, route.access, &session, &refusal))
        return refusal;
    StreamCall call{s, req, session, sink};
    return route.stream(call);
}

std::string MaskJson(const std::string& body)
{
    // String values under these names are replaced at any depth. An object or array under such a
    // name is walked instead, so its own members are judged by their names.
    static const std::set<std::string> secret{"password", "cipher", "peer_key", "proof", "token", "upgrade_token",
                                              "conn ipc pwd", "cookie", "salt", "nonce", "key"};
    Json::Value v;
    if (body.empty() || !json::Parse(body, &v))
        return body;
    // A std::function instead of a plain lambda because walk has to call itself by name.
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
    return WriteJson(v);
}

std::string MaskHeader(const std::string& name, const std::string& value)
{
    // The comparison is exact, so names must arrive in lower case.
    if (name == "cookie" || name == "set-cookie" || name == "x-csrftoken" || name == "authorization" ||
        name == "x-upgrade-token")
        return "***";
    return value;
}

} // namespace devsim
