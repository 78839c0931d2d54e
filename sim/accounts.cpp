/*
 * Judges new passwords and ends the sessions that a password change should not leave open.
 * CheckPassword consults the weak list before it applies PasswordMeetsRules, so a listed password
 * is reported as Weak even when it breaks a rule too. EndOtherSessions stands apart and edits the
 * session maps in place.
 */
#include "accounts.h"

#include <algorithm>

namespace devsim {

bool PasswordMeetsRules(const DeviceSetup& setup, const std::string& user, const std::string& password)
{
    const AccountRules& r = setup.rules;
    // Lengths and kinds are judged per Latin-1 character, not per UTF-8 byte, so "é" counts as
    // one.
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
    // Counts the kinds present: "abc123" has two, which fails when combinationsNum is 3.
    return int(lower) + int(upper) + int(digit) + int(special) >= r.combinationsNum;
}

PasswordCheck CheckPassword(const DeviceSetup& setup, const std::string& user, const std::string& password)
{
    if (std::find(setup.weakPasswords.begin(), setup.weakPasswords.end(), password) != setup.weakPasswords.end())
        return PasswordCheck::Weak;
    return PasswordMeetsRules(setup, user, password) ? PasswordCheck::Ok : PasswordCheck::RuleNotMet;
}

void EndOtherSessions(DeviceState& s, const std::string& user, const std::string& keepCookie, const std::string& keepToken)
{
    // erase returns the next element, so the iterator moves on either way and is never used after
    // its element is gone.
    for (auto it = s.sessions.begin(); it != s.sessions.end();)
        it = it->second.user == user && it->first != keepCookie ? s.sessions.erase(it) : std::next(it);
    for (auto it = s.nativeSessions.begin(); it != s.nativeSessions.end();)
        it = it->second == user && it->first != keepToken ? s.nativeSessions.erase(it) : std::next(it);
}

} // namespace devsim
