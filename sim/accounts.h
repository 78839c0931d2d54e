#pragma once
// The device's own account rules, the same on every channel (HTTP, native protocol, sealed
// activation): a new password must pass them, and a changed password ends the user's other
// sessions.
#include <string>

#include "internal.h"

namespace devsim {

enum class PasswordCheck {
    Ok,
    Weak,     // in the device's dictionary of passwords too easily guessed
    RuleNotMet,
};

PasswordCheck CheckPassword(const DeviceSetup& setup, const std::string& user, const std::string& password);
// Just the rules (length, character kinds, the user name), without the dictionary.
bool PasswordMeetsRules(const DeviceSetup& setup, const std::string& user, const std::string& password);

// After a password change of `user`: every HTTP session of that user but the one with the cookie
// `keepCookie`, and every native session of that user but `keepToken`, ends.
void EndOtherSessions(DeviceState& state, const std::string& user, const std::string& keepCookie,
                      const std::string& keepToken);

} // namespace devsim
