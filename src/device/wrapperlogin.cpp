/*
 * Passes a login to the wrapper library and turns each result text it later calls back with into a
 * status plus, on success, the HTTP session's values.
 */
#include "device/wrapperlogin.h"

#include "device/jsonaccess.h"

#include "TQSDKWrapper.h"

namespace {

void IgnoreNotice(const char*, void*) {}

} // namespace

int StartWrapperLoginCall(WrapperSession device, const std::string& loginText, void (*onResult)(const char*, void*),
                          void* user)
{
    return WrapperLibrary::Login(device, loginText.c_str(), onResult, &IgnoreNotice, user);
}

WrapperLoginResult ReadWrapperLoginResult(const char* text)
{
    WrapperLoginResult r;
    Json::Value reply;
    std::string status;
    // Leaving here keeps the default status, Unreadable, which ZQDevice ignores just like Report.
    if (!ParseJsonString(text, &reply) || !jsonread::ReadString(jsonread::Member(reply, "status"), &status))
        return r;
    if (status == "success") {
        r.status = WrapperLoginResult::Success;
        const Json::Value& info = jsonread::Member(reply, "info");
        r.cookie = jsonread::BytesOr(info, "cookie");
        r.token = jsonread::BytesOr(info, "token");
        r.https = jsonread::BoolOr(info, "is_https", false);
        // A port outside 1 to 65535, say 70000, becomes 0, and ZQDevice then keeps the login port.
        r.port = jsonread::IntOr(info, "port", 0, 1, 65535);
    } else if (status == "login_failed_or_block") {
        r.status = WrapperLoginResult::Blocked;
    } else if (status == "not_activated") {
        r.status = WrapperLoginResult::NotActivated;
    } else if (status == "close") {
        r.status = WrapperLoginResult::Closed;
    } else {
        // An unknown status must not end the login: ZQDevice reports no outcome for it and waits
        // on.
        r.status = WrapperLoginResult::Report;
    }
    return r;
}
