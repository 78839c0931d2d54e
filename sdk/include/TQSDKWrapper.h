#pragma once
/* TQSDKWrapper: the JSON-driven wrapper library.
 *
 * Device objects log in over the device's HTTP(S) interface; the login yields the session
 * cookie and CSRF token with which the caller then uses the device's "/API/" requests itself.
 * The multi-device calls run over the UDP discovery protocol of this library family. Every
 * text in and out is UTF-8 JSON, read and written by key. See TQCommon.h for the conventions
 * every call follows.
 *
 * The multi-device activation and update first find the named devices with a probe to the
 * discovery address, then send each its command sealed to the key the device announced, so no
 * password crosses the network in the clear. */

#include "TQCommon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One JSON text (NUL-terminated, valid only during the call) and the user pointer. */
typedef void (*TQWrapperTextCallback)(const char* text, void* user);

/* One answer of a search that hands on every answer (tq_start_multi_search_answers): its JSON
 * text, the IPv4 address (dotted decimal) it came from as the socket received it, whatever
 * address the text names, and the user pointer. Both texts are NUL-terminated and valid only
 * during the call; the end mark has both null. */
typedef void (*TQWrapperAnswerCallback)(const char* text, const char* from, void* user);

/* Login request (tq_device_login_ex). */
typedef struct TQWrapperLoginRecord {
    int32_t device;                    /* handle from tq_create_device */
    const char* loginJson;             /* login text, below */
    TQWrapperTextCallback onResult;    /* receives the login result text */
    TQWrapperTextCallback onNotice;    /* later notices of the login (none are sent yet); may be null */
    void* user;
} TQWrapperLoginRecord;

/* Creates a device object; returns its handle (0 refused). Synchronous. */
TQ_API int32_t tq_create_device(void);

/* Starts a login, asynchronous. Returns 0 when the login started (exactly one result text then
 * follows on a library thread, unless the device is logged out or destroyed first), non-zero
 * when refused (bad record, unknown device, a login already running; nothing is called).
 *
 * Login text members: "ip or id" (IPv4 text), "user", "password", "port" (the device's web
 * port, a number), "protocol" ("auto": HTTPS when the device sends its interface there, or when the
 * port speaks only TLS; "http"; "https"),
 * "p2p type" (only "ip" is supported), "oem type", "ddns id server addr",
 * "enable_new_cgi_check" (optional).
 *
 * Result text: {"status": S, "info": {...}} where S is
 *   "success": "info" holds "cookie" (text, "name=value" for the Cookie header), "token"
 *              (text, for the X-csrftoken header), "is_https" (bool) and "port" (the port of the
 *              device's HTTP interface to use from now on);
 *   "login_failed_or_block": the device refused the user or password, or has blocked the
 *              account after too many failures;
 *   "not_activated": the device is not activated: it waits for its first password;
 *   "close": the device could not be reached, did not answer in time (bounded, about 10 s) or
 *              answered with something that is not its login interface.
 * The result text never appears in any log of the library. */
TQ_API int32_t tq_device_login_ex(const TQWrapperLoginRecord* record);

/* Device type number the device reported at its last successful login (0 camera, 1 recorder,
 * other numbers as the device tells); -1 for an unknown handle or before a successful login. */
TQ_API int64_t tq_get_device_type(int32_t device);

/* Ends the device object's login: a login still running is abandoned, and when the call
 * returns its result callback has finished and will not run. Does not end the device's HTTP
 * session (the caller ends it with "/API/Web/Logout"). TQ_OK, TQ_FAIL for an unknown handle. */
TQ_API int32_t tq_device_logout(int32_t device);

/* Logs out (as tq_device_logout) and frees the device object; the handle is unknown
 * afterwards. TQ_OK, TQ_FAIL for an unknown handle. */
TQ_API int32_t tq_destroy_device(int32_t device);

/* Multi-device LAN search, asynchronous; returns a run handle (0 refused: no options text or
 * callback, or options that are not a JSON object). Options: "delay" (ms over which devices
 * spread their replies, 0..5000, default 200), "timeout" (ms the run collects replies,
 * 100..60000, default 3000), "manufactures" (list of manufacturer texts: only devices of one of
 * them answer) and "must understand" (true: devices that cannot apply the filter stay silent).
 * onReply receives one JSON text per answering device (each device once) with the keys
 * "wired ip", "wired mask", "wired gateway", "wired dns1", "wired dns2", "mac", "dhcp",
 * "media port", "web port", "rtsp port", "dev name", "dev type", "software", "manufacture",
 * "activated", "p2pid", "dev id", "dev enc", "serial number", "dev data", "channel num",
 * "sys channel num", "analog num", "ipv6"; then one null text when the run's time-out has
 * passed. A destination refused under TQSDK_LOOPBACK_ONLY=1 sends nothing and the run ends
 * empty. Searches of the same options started within a short gathering time of one another
 * (TQSDK_SEARCH_GATHER_MS, default 50) share one discovery round: one probe, every answer
 * delivered to each, each with its own end mark; the round's time-out counts from its sending. */
TQ_API int32_t tq_start_multi_search(const char* optionsJson, TQWrapperTextCallback onReply, void* user);
/* Multi-device search as tq_start_multi_search, for a caller that decides an outcome by what
 * it heard: every answer reaches onAnswer with the address it came from, in the order it came,
 * none left out as a repeat (a device that answers twice twice, another host that answers as a
 * device as well), with the same keys; then one end mark. The library keeps nothing of the
 * answers: the run's time-out bounds them. It shares a round with the other multi-device
 * searches of the same options, and is stopped with tq_stop_multi_search. Returns a run handle,
 * 0 refused as tq_start_multi_search. */
TQ_API int32_t tq_start_multi_search_answers(const char* optionsJson, TQWrapperAnswerCallback onAnswer, void* user);
/* Stops a multi-device search of either kind: when it returns no reply of the run is
 * delivered and no end mark comes. TQ_OK, or TQ_FAIL for an unknown handle. */
TQ_API int32_t tq_stop_multi_search(int32_t run);

/* Range search, asynchronous, no handle and no stop. Request members: "start ip", "stop ip"
 * (IPv4 texts, inclusive; at most 65536 addresses), "oem type". Every address is probed
 * concurrently with a bounded wait; onReply receives one JSON text per answering device, with
 * the keys "ip", "netmask", "gateway", "dns1", "dns2", "mac addr", "network mode",
 * "media port", "web port", "rtsp port", "host name", "device name", "device type",
 * "device type ull", "device version", "device id", "manufacture", "is first login",
 * "channel number", "sys_channel_num", "analogy channel number", "input pin count",
 * "output pin count", "support two way talk", "net interface", "p2p id", "version"; then one
 * null text. Returns TQ_OK, or TQ_ERR_BAD_ARGUMENT / TQ_ERR_RANGE_TOO_LARGE /
 * TQ_ERR_NOT_LOOPBACK when the range was refused (nothing is sent; the end mark still comes).
 * Without a request text or callback: TQ_ERR_BAD_ARGUMENT and nothing is called. A library
 * shut-down (tq_wrapper_release) cuts it short without an end mark. */
TQ_API int32_t tq_search_device(const char* requestJson, TQWrapperTextCallback onReply, void* user);

/* Stops every run and login of the library and frees every device object; when it returns no
 * callback runs. The library starts again on first use. TQ_OK. */
TQ_API int32_t tq_wrapper_release(void);

/* Multi-device activation, asynchronous; returns a run handle (0 refused: no callback, a text
 * that is not of the form below, or no device with an "id"). Text: {"data": "<inner text>",
 * "delay": ms, "timeout": ms (100..60000, default 3000)} where the inner text (a JSON string) is
 * {"device": [{"id", "key", "password", optional "is sync pwd", "conn ipc pwd"}]}. After the call
 * has returned, onResult receives on a library thread exactly one text per device id (a repeated
 * id counts once): {"dev id": id, "result": R} with R one of "success", "not support",
 * "check error", "key error" (the key is not the device's "dev enc"), "rule not met",
 * "weak password dictionary", "device is activated", "save failed", "ipc rule not met", or
 * "no response" (the device was not found within the time-out, did not answer its command
 * within the time-out after it was found though it was asked again, or discovery was refused).
 * The run ends after the last result; its handle stays known until it is stopped. */
TQ_API int32_t tq_start_multi_activate(const char* requestJson, TQWrapperTextCallback onResult, void* user);
/* Stops the run: when it returns no result of the run is delivered. TQ_OK, or TQ_FAIL for an
 * unknown handle. */
TQ_API int32_t tq_stop_multi_activate(int32_t run);
/* Multi-device network update; as the activation, with per-device "id", "key", "username",
 * "password" and "info" (a JSON text: "wired ip", "wired mask", "wired gateway", "wired dns1",
 * "wired dns2", "media port", "web port", "dhcp" ("static" or "dhcp")). Results as the
 * activation's, with "need auth" (the user or password was refused), "update failed" (the
 * device could not apply the settings; under TQSDK_LOOPBACK_ONLY=1 also a "wired ip" outside
 * 127.0.0.0/8, which is not sent) and "check error" (an "info" that is not JSON or a value the
 * device cannot take). A device given a new "wired ip" answers from its old address, then moves. */
TQ_API int32_t tq_start_multi_update(const char* requestJson, TQWrapperTextCallback onResult, void* user);
TQ_API int32_t tq_stop_multi_update(int32_t run);

#ifdef __cplusplus
}
#endif
