#pragma once
/* TQOnvifs: the ONVIF device library.
 *
 * Speaks ONVIF: WS-Discovery probes (SOAP over UDP) for the search, and the device service
 * (SOAP with a WS-Security UsernameToken) for sessions and parameters. See TQCommon.h for the
 * conventions every call follows.
 *
 * The device service of a device that a search found is reached where its probe match said
 * (scheme, address, port and path of its XAddrs of one host), as later sessions learnt it (a
 * change that moved the device or a web server of it): the endpoint the search record names
 * (onvifService), else the one last found at the session's address and port; any other device's
 * at http://<ip>:<port>/onvif/device_service. An https service is spoken to over TLS only, its
 * certificate checked against the system's CAs and the bundle named by TQSDK_CA_FILE (a
 * certificate that does not check out is written to standard error with the reason: its verify
 * result, a host name it does not name); never plain HTTP on the https address itself. Of the
 * host's XAddrs, an https one that answers within the connect time is the session's; a plain
 * one only once every https one has failed or the connect time is up, and no credentials go to
 * a plain one before; one that answers with an HTTP error (not a refusal of the credentials)
 * gives way to the others. Every request but the
 * clock query carries a UsernameToken with a password digest (never the password itself), timed
 * by the device's clock; a device that answers it with HTTP 401 and a Digest challenge is
 * answered with HTTP digest authentication instead (RFC 7616: MD5 or SHA-256, qop "auth"), for
 * the rest of the session. Replies are read with a hardened XML reader (no document type
 * declarations, bounded size). */

#include "TQCommon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Start of an ONVIF session (TQOnvifConnectionStart). */
typedef struct TQOnvifSessionStart {
    const char* ip;                 /* IPv4 text */
    int32_t port;                   /* web port of the device service */
    const char* userName;
    const char* password;
    void* user;                     /* handed to onStatus */
    TQStatusCallback onStatus;
    uint32_t service;               /* the search record's onvifService; 0: none */
} TQOnvifSessionStart;

/* What TQOnvifSetParam returns when a step was refused after earlier ones were taken. */
#define TQ_ONVIF_PARTLY_TAKEN 2

/* Whose port TQOnvifNetworkBlock.webPort is. */
enum {
    TQ_ONVIF_SESSION_PROTOCOL = 0,  /* the web server of the protocol the session speaks */
    TQ_ONVIF_HTTP = 1,
    TQ_ONVIF_HTTPS = 2
};

#pragma pack(push, 1)
/* IPv4 settings, command 511, 460 bytes. Addresses are four bytes, first dotted part first. */
typedef struct TQOnvifNetworkBlock {
    int32_t size;                   /* 460 */
    uint8_t ip[4];
    uint8_t mask[4];
    uint8_t gateway[4];
    uint8_t dns[4];
    int32_t webPort;
    uint8_t netMode;                /* 0 DHCP, 2 static */
    uint8_t webProtocol;            /* whose port webPort is: TQ_ONVIF_HTTP, TQ_ONVIF_HTTPS, or (set only)
                                       TQ_ONVIF_SESSION_PROTOCOL */
    uint8_t reserved26[2];
    char mac[36];                   /* the interface's hardware address "xx:xx:xx:xx:xx:xx", or empty */
    int32_t httpPort;               /* query: the HTTP and HTTPS ports GetNetworkProtocols names, 0 for */
    int32_t httpsPort;              /* one it names none of; set: not read */
    uint8_t reserved72[388];
} TQOnvifNetworkBlock;
#pragma pack(pop)

/* Start-up and shut-down. TQOnvifRelease stops every search and session still running; when
 * it returns no callback runs. Both return TQ_OK. */
TQ_API int32_t TQOnvifInit(void);
TQ_API int32_t TQOnvifRelease(void);

/* Sets the search time-outs in seconds: how long a search collects probe matches, how long a
 * session start may take, how long one request may take. Each must be 1..60. Returns TQ_OK
 * when all three were taken, TQ_FAIL otherwise (nothing changes then). Default 2, 2, 2. */
TQ_API int32_t TQOnvifSetSearchTimeout(int32_t searchSeconds, int32_t connectSeconds, int32_t requestSeconds);

/* Starts a WS-Discovery search, asynchronous; returns a search handle (0 refused: no request,
 * no callback, or not initialised). It probes for both types an ONVIF device may announce
 * (tds:Device, dn:NetworkVideoTransmitter) and reads every ProbeMatch of each answer. onRecord
 * runs on a library thread once per device endpoint reference and service address that answers
 * (each once: two endpoints at one address and port with two paths are two records, and so are
 * two devices of one cloned reference at two addresses; a match without a reference counts by
 * its service address), with ip, webPort, devName, devType, manufacture, mac, software,
 * serialNumber and onvifService filled as the probe match tells them (and firstLogin 1 where the
 * match's scopes say the device waits for activation), then once with a null
 * record when the search time-out has passed. ip and webPort are those of the match's XAddr
 * whose host is the address the answer came from, else of its first XAddr with an IPv4 host;
 * when none has one, the address the match came from with the first XAddr's port. Its scheme
 * and path, and the match's other XAddrs of that host, are kept for the sessions that name the
 * record's onvifService: at most 65,536 endpoints and 32 MiB of them are kept; an endpoint found again is
 * kept as new, those of earlier searches go first, and once only the latest search's are left
 * a new endpoint is not kept and not reported. A destination refused under
 * TQSDK_LOOPBACK_ONLY=1 sends nothing; the search still ends with its end mark. */
TQ_API int32_t TQOnvifSearchDevStart(const TQSdkSearchRequest* request);
/* ONVIF search as TQOnvifSearchDevStart, for a caller that decides an outcome by what it
 * heard: every ProbeMatch reaches onAnswer with the address it came from, in the order it came,
 * none left out as a repeat (at most 65,536 a search), then the end mark. Returns a search
 * handle (0 refused), stopped with TQOnvifSearchDevStop. */
TQ_API int32_t TQOnvifSearchDevAnswers(const TQSdkAnswerSearchRequest* request);
/* Stops the search *handle and sets *handle to 0. When it returns, no callback of the search
 * runs or will run, and no end mark comes. TQ_OK, or TQ_FAIL for an unknown handle. */
TQ_API int32_t TQOnvifSearchDevStop(int32_t* handle);

/* ---- sessions over the device service ---------------------------------------------------- */

/* Opens a session (the device's clock, asked plainly at the host's XAddrs within the connect
 * time, the first after the other as the earlier fail or a stagger passes, and again with the
 * credentials at the XAddr chosen when the device refused it plainly; then GetDeviceInformation
 * with the credentials);
 * returns a handle, 0 when refused (no record, ip or onStatus, not initialised, port outside
 * 1..65535, a destination refused under TQSDK_LOOPBACK_ONLY=1). onStatus then receives once, on a
 * library thread: 101 when logged in, 125 when the device took the credentials but waits for
 * activation (a fault naming NotActivated below NotAuthorized: it lets no one in before its first
 * password), 105 when the credentials were refused (a fault naming NotAuthorized, or HTTP 401
 * whatever its body), 3 when the device did not answer (within the
 * connect time-out, or not over TLS with a certificate that checks out) or did not answer as an
 * ONVIF device. */
TQ_API int32_t TQOnvifConnectionStart(const TQOnvifSessionStart* start);
/* Ends the session *handle and sets *handle to 0; no callback of it after the return. TQ_OK, or
 * TQ_FAIL for an unknown handle. */
TQ_API int32_t TQOnvifConnectionStop(int32_t* handle);
/* The port of the XAddr the session speaks to now: the one it started at, another of the host's
 * when that one did not answer, the new one after a change that moved the device service.
 * 0 for an unknown handle. */
TQ_API int32_t TQOnvifSessionPort(int32_t handle);
/* Synchronous on a logged-in session: command 511 fills a TQOnvifNetworkBlock (blockSize 460)
 * from the device's network interface (with its hardware address), default gateway, first DNS
 * server and the port GetNetworkProtocols names for the session's protocol (webProtocol HTTP or
 * HTTPS; the session's XAddr's port when it names none): the device's web server, which need not
 * be the port of the device service the session speaks to; httpPort and httpsPort are both web
 * servers' ports as it names them. Of several interfaces, the enabled one with IPv4 settings, the
 * one with the session's address when there is a choice. 1 on success. */
TQ_API int32_t TQOnvifQueryParamEx(int32_t handle, const TQParamQueryExRequest* request);
/* Synchronous on a logged-in session: command 511 writes a TQOnvifNetworkBlock (single-block
 * form, size field 460): the gateway, the DNS server, the port of the web server webProtocol
 * names (the session's protocol's for TQ_ONVIF_SESSION_PROTOCOL), then the address, mask and mode
 * (0 DHCP, else static). A zero address, mask or port keeps the device's own value, and so does a
 * port equal to the one read: SetNetworkProtocols goes only for another port, and a new port for
 * a web server the device names none of fails before anything is sent (the other web server is
 * never moved in its place). The settings are read once per write: a query on the same session just
 * before serves as that read. A device that answers that it needs a restart for the new
 * settings is told to restart (SystemReboot); with a new address the call then waits (at most
 * 180 s, or until the session is stopped) until the device answers there, asked as the session
 * asks (with the credentials when it refuses a plain request), holding it on its own MAC. The
 * session and later sessions of every endpoint of the host follow the device to its new address,
 * and each XAddr of the scheme whose web server moved follows it to its new port when it was on
 * the old one (the others stay on theirs). 1 on success; TQ_ONVIF_PARTLY_TAKEN when a step is
 * refused after earlier ones were taken (the session and the later ones follow what was taken:
 * a query tells what the device has); 0 when a step is refused, the restart cannot be asked
 * for, or the device does not answer at its new address, before any step was taken.
 * Under TQSDK_LOOPBACK_ONLY=1 a new address outside 127.0.0.0/8 fails without sending. */
TQ_API int32_t TQOnvifSetParam(int32_t handle, const TQParamSetRequest* request);

#ifdef __cplusplus
}
#endif

TQ_LAYOUT_ASSERT(sizeof(TQOnvifNetworkBlock) == 460, "TQOnvifNetworkBlock");
TQ_LAYOUT_ASSERT(offsetof(TQOnvifNetworkBlock, ip) == 4, "ip");
TQ_LAYOUT_ASSERT(offsetof(TQOnvifNetworkBlock, mask) == 8, "mask");
TQ_LAYOUT_ASSERT(offsetof(TQOnvifNetworkBlock, gateway) == 12, "gateway");
TQ_LAYOUT_ASSERT(offsetof(TQOnvifNetworkBlock, webPort) == 20, "webPort");
TQ_LAYOUT_ASSERT(offsetof(TQOnvifNetworkBlock, netMode) == 24, "netMode");
TQ_LAYOUT_ASSERT(offsetof(TQOnvifNetworkBlock, webProtocol) == 25, "webProtocol");
TQ_LAYOUT_ASSERT(offsetof(TQOnvifNetworkBlock, mac) == 28, "mac");
TQ_LAYOUT_ASSERT(offsetof(TQOnvifNetworkBlock, httpPort) == 64, "httpPort");
TQ_LAYOUT_ASSERT(offsetof(TQOnvifNetworkBlock, httpsPort) == 68, "httpsPort");
