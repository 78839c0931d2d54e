#pragma once
// The two answers of the wrapper's HTTP login, read from the device's reply. Kept apart from
// the exchange itself so that the reading can be exercised with any text.
#include <cstdint>
#include <optional>
#include <string>

namespace tqsdk::wrapper {

// What the challenge answer gives for the proof.
struct Challenge {
    std::string salt, nonce; // decoded bytes
    int iterations = 0;      // 1 .. 1000000
    int64_t seq = 0;
};

// The challenge of a 200 answer whose body is {"result":"success","data":{"salt","nonce",
// "iter","seq"}} with Base64 salt and nonce; nothing for every other answer.
std::optional<Challenge> ParseChallengeReply(long status, const std::string& body);

struct LoginReply {
    enum class Kind { Success, Refused, NotActivated, Unusable };
    Kind kind = Kind::Unusable;
    std::string token;
    int64_t deviceType = 0;
};

// The login answer: Refused when the device names the refusal ("login_failed", "blocked");
// NotActivated when it answers "not_activated" (it waits for its first password); Success for a
// 200 answer {"result":"success","data":{"token":T,...}} that set a session cookie; Unusable
// for everything else.
LoginReply ParseLoginReply(long status, const std::string& body, bool cookieSet);

} // namespace tqsdk::wrapper
