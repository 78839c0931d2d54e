#pragma once
// One asynchronous request to a device's HTTP interface (the second program's upgrade
// requests and its logout): what to post and which member of the device hears the outcome.
// Passed and kept by value; every handler holds its own copy.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class DeviceInfo;

// How a request ended: without an answer to read (transport, an HTTP error status, the
// deadline, a body that is not a JSON object), with the device's answer of another "result"
// than "success", or with its success.
enum class HttpAnswer { None, Refused, Success };

struct DeviceHttpRequest {
    using SuccessHandler = void (DeviceInfo::*)(QJsonObject reply);
    using FailureHandler = void (DeviceInfo::*)(DeviceHttpRequest request);

    // Path below the device's root, without a leading "/" ("API/Web/Logout").
    QString path;
    // JSON text; may be empty.
    QByteArray body;
    // What DeviceInfo::PostRequestFailure posts: the event type and its code.
    int eventType = 0;
    int failCode = 0;
    // The reply object when the device answers "result": "success"; null: ignored.
    SuccessHandler onSuccess = nullptr;
    // The request when it fails (transport, HTTP error status, any other answer); null:
    // ignored.
    FailureHandler onFailure = nullptr;

    // What the device answered, for the failure handler: the HTTP status of a whole answer
    // of another result than success (200), or of a refusing status (4xx) read whole, and its
    // "result" (bounded, BoundedResult); 0 and empty for a failure without such an answer.
    int answerStatus = 0;
    QString answerResult;

    // Where it goes and the session it carries, taken from the device when it is asked
    // for (DeviceInfo::HttpPost), so that a request handed to another thread still carries
    // the login it was made for.
    QString host;
    int webPort = 0;
    bool https = false;
    QByteArray cookie;
    QByteArray csrfToken;
};
