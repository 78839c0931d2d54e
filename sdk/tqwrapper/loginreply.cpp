/*
 * Both parsers are stateless and start from a failure value, nullopt or a default LoginReply,
 * replacing it only once the required checks pass. The HTTP status and cookie flag come from the
 * caller, and malformed text ends in a return value.
 */
#include "loginreply.h"

#include "cryptoutil.h"
#include "safejson.h"

namespace tqsdk::wrapper {

std::optional<Challenge> ParseChallengeReply(long status, const std::string& body)
{
    Json::Value reply;
    // The order matters: reply is inspected only after ParseObject has accepted the body.
    if (status != 200 || !json::ParseObject(body, &reply) || !json::TextIs(reply, "result", "success"))
        return std::nullopt;
    const Json::Value& data = json::Member(reply, "data");
    std::string salt, nonce;
    Challenge c;
    if (!json::ReadString(json::Member(data, "salt"), &salt) || !json::ReadString(json::Member(data, "nonce"), &nonce) ||
        !json::ReadInt(json::Member(data, "iter"), &c.iterations, 1, 1000000))
        return std::nullopt;
    bool saltOk = false, nonceOk = false;
    c.salt = Base64Decode(salt, &saltOk);
    c.nonce = Base64Decode(nonce, &nonceOk);
    if (!saltOk || !nonceOk)
        return std::nullopt;
    // Unlike salt, nonce and iter, seq is not required; 0 is the fallback.
    c.seq = json::Int64Or(data, "seq", 0);
    return c;
}

LoginReply ParseLoginReply(long status, const std::string& body, bool cookieSet)
{
    LoginReply out;
    Json::Value reply;
    if (!json::ParseObject(body, &reply))
        return out;
    const std::string result = json::StringOr(reply, "result");
    // Tested before the status, so a 403 carrying "blocked" still gives Refused, not Unusable.
    if (result == "login_failed" || result == "blocked") {
        out.kind = LoginReply::Kind::Refused;
        return out;
    }
    if (result == "not_activated") {
        out.kind = LoginReply::Kind::NotActivated;
        return out;
    }
    const Json::Value& data = json::Member(reply, "data");
    // Without its token text the session could not be used: the answer is not a login.
    if (status != 200 || result != "success" || !cookieSet || !json::ReadString(json::Member(data, "token"), &out.token))
        return LoginReply();
    out.deviceType = json::Int64Or(data, "device_type", 0);
    out.kind = LoginReply::Kind::Success;
    return out;
}

} // namespace tqsdk::wrapper
