#pragma once
// A login through the SDK wrapper, as the device objects and the login page's session both
// make it: the start of the login and the reading of its result text.

#include "device/sessionhandle.h"

#include <QByteArray>

#include <string>

// Starts the login of the wrapper's device `device` with the login text (BuildWrapperLoginText);
// its result text comes to onResult with `user`, on a library thread. The library's answer:
// 0 when the login started, else it was refused and nothing will be called.
int StartWrapperLoginCall(WrapperSession device, const std::string& loginText, void (*onResult)(const char*, void*),
                          void* user);

// What one result text of a wrapper login says. The session's cookie and token are in it:
// nothing of it is logged.
struct WrapperLoginResult {
    enum Status {
        Unreadable, // not JSON, or no text "status"
        Success,
        Blocked,    // "login_failed_or_block"
        NotActivated, // "not_activated": the device waits for its first password
        Closed,     // "close"
        Report,     // any other status: a report on the way to the result
    };
    Status status = Unreadable;
    // Of a success:
    QByteArray cookie;
    QByteArray token;
    bool https = false;
    int port = 0; // the device's web port, 0 when missing or unusable
};
WrapperLoginResult ReadWrapperLoginResult(const char* text);
