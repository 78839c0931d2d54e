// The wrapper's HTTP login answers: the challenge and the login reply, with and without a
// session cookie. A challenge read from an answer has its iteration count within bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "loginreply.h"

using namespace tqsdk::wrapper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    if (auto c = ParseChallengeReply(200, body))
        if (c->iterations < 1 || c->iterations > 1000000)
            std::abort();
    for (bool cookie : {false, true}) {
        const LoginReply r = ParseLoginReply(200, body, cookie);
        if (r.kind == LoginReply::Kind::Success && !cookie)
            std::abort();
    }
    (void)ParseLoginReply(500, body, true);
    return 0;
}
