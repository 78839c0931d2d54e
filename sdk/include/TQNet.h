#pragma once
/* TQNet: the native-protocol device library.
 *
 * Speaks the devices' framed binary protocol over TCP to their media port, and the UDP
 * discovery protocol of this library family. See TQCommon.h for the conventions every call
 * follows (handles, threads, stop guarantees, end marks, the discovery address and the
 * loopback-only switch).
 *
 * Sessions, parameter calls and upgrades speak the framed protocol on the device's media port;
 * with encryption on (the default) every frame after the greeting is sealed (X25519 key
 * exchange, AES-256-GCM) and the login proves the password without sending it. Network changes
 * without a session and the first-password save never send a password in the clear either.
 * Every wait is bounded by TQSDK_NATIVE_TIMEOUT_MS (default 8000 ms). */

#include "TQCommon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- callbacks ---------------------------------------------------------------------------- */

/* Message of an open session: (message code, two arguments of the message, user pointer). */
typedef void (*TQNetMessageCallback)(int32_t code, intptr_t arg1, intptr_t arg2, void* user);
/* Progress and outcome of a remote upgrade: (code, parameter, user pointer). For code
 * TQNET_UPGRADE_REPORT the parameter points to a TQUpgradeReport; for every other code it is
 * the integer value of the report (the percentage for progress). */
typedef void (*TQUpgradeProgressCallback)(int32_t code, void* param, void* user);
/* Configuration export data: (block, payload length, user). The payload starts
 * TQ_EXPORT_HEADER_SIZE bytes into the block; called on the calling thread. */
typedef void (*TQExportDataCallback)(const void* block, int32_t payloadLength, void* user);
/* Status of a first-password save: (status code, receiver of the request). */
typedef void (*TQSavePasswordCallback)(int32_t code, void* receiver);
/* Reply of the remote test command: four arguments the caller may ignore. */
typedef void (*TQRemoteTestCallback)(intptr_t arg1, intptr_t arg2, intptr_t arg3, void* user);

#define TQNET_UPGRADE_REPORT 402
#define TQ_EXPORT_HEADER_SIZE 40

/* ---- records with pointers (this library's own 64-bit layout) ----------------------------- */

/* Start of a native session (TQNetConnectionStartEx). */
typedef struct TQNetSessionStart {
    const char* ip;                 /* IPv4 text, UTF-8 */
    int32_t port;                   /* media port */
    const char* userName;
    const char* password;
    void* user;                     /* handed to both callbacks */
    TQNetMessageCallback onMessage; /* may be null */
    TQStatusCallback onStatus;
    uint8_t protocolKind;           /* brand's protocol kind, 0 for the default */
    uint8_t reserved[7];
} TQNetSessionStart;

/* Remote upgrade request (TQNetStartRemoteUpgrade). */
typedef struct TQRemoteUpgradeRequest {
    const char* packPath;           /* UTF-8 path of the firmware pack */
    TQUpgradeProgressCallback onProgress;
    void* user;
    int32_t mode;                   /* 7 when the device has capability 40, else 3 */
    int32_t reserved;
} TQRemoteUpgradeRequest;

/* Identity write (TQNetSetParamEx): command 216, parameter 700, the TQIdentityBlock. */
typedef struct TQParamSetExRequest {
    int32_t command;
    int32_t parameter;
    const void* block;
    int32_t blockSize;
    int32_t reserved1;
    int32_t reserved2;
    int32_t apply;                  /* 1 */
} TQParamSetExRequest;

/* Remote test (reboot) command (TQNetRemoteTest). */
typedef struct TQRemoteTestRequest {
    int32_t command;                /* 303: reboot */
    int32_t reserved1;
    int32_t reserved2;
    void* user;
    TQRemoteTestCallback onReply;   /* may be null */
    int32_t reserved3;
} TQRemoteTestRequest;

/* Configuration export (TQNetExportBackupNew). */
typedef struct TQExportBackupRequest {
    void* user;
    TQExportDataCallback onData;
} TQExportBackupRequest;

/* Range search (TQNetSearchDevPoint2Point). */
typedef struct TQPointToPointSearchRequest {
    TQSearchRecordCallback onRecord;
    void* user;
    uint8_t kind;                   /* 7, the range protocol (any other kind is refused as a bad
                                       argument); devices of every kind answer */
    char startIp[16];               /* first address, zero-terminated */
    char stopIp[16];                /* last address, zero-terminated */
} TQPointToPointSearchRequest;

/* First-password save (TQNetStartSavePasword). */
struct TQSavePasswordBlock;
typedef struct TQSavePasswordRequest {
    const char* ip;                 /* UTF-8 IPv4 text */
    uint32_t port;
    int32_t reserved1;
    int32_t reserved2;
    void* receiver;                 /* handed back to the callback */
    TQSavePasswordCallback onStatus;
    const struct TQSavePasswordBlock* block;
    int32_t blockSize;              /* 516 */
    int32_t reserved3;
} TQSavePasswordRequest;

/* ---- pointer-free blocks (exact byte layout) ---------------------------------------------- */
#pragma pack(push, 1)

/* Device information (TQNetGetDevInfo), 1232 bytes. */
typedef struct TQDevInfoBlock {
    uint8_t reserved0[5];
    uint8_t deviceKind;             /* low four bits: device kind (4: the network reset has two refinements) */
    uint8_t reserved6[2];
    char deviceName[64];
    char deviceType[64];
    char software[64];
    char serialNumber[28];
    uint8_t userRecordForm;         /* bit 0x08: long user records */
    uint8_t reserved229[5];
    char resetType;                 /* '2' or '4': the device takes the HTTP reset groups */
    uint8_t reserved235[181];
    uint32_t featureWord;           /* bit 3: intelligent-analysis settings group */
    uint8_t reserved420[132];
    uint32_t capabilities[8];       /* capability n = bit (n % 32) of word (n / 32) */
    uint8_t reserved584[648];
} TQDevInfoBlock;

/* Remote-upgrade report behind code TQNET_UPGRADE_REPORT. */
typedef struct TQUpgradeReport {
    int32_t reserved0;
    int32_t extra;
    int8_t code;
    int8_t value;
    uint8_t reserved10[2];
} TQUpgradeReport;

/* Channel selector, the input of the stream and OSD queries: size 36, then -1 for every channel. */
typedef struct TQChannelSelector {
    int32_t size;
    int32_t channels[8];
} TQChannelSelector;

/* One video stream record, commands 570 (main), 571 (sub), 572 (mobile). The codec byte lies
 * inside the last resolution entry: TQStreamRecordCodec. */
typedef struct TQResolutionEntry {
    uint16_t width;
    uint16_t height;
    uint8_t reserved[8];
} TQResolutionEntry;
typedef struct TQStreamRecord {
    uint8_t reserved0[8];
    uint8_t bitrateMode;            /* 0 predefined (bitrateIndex), non-zero user-defined */
    uint8_t bitrateIndex;
    uint16_t customBitrate;         /* kbit/s */
    uint8_t reserved12[5];
    uint8_t frameRate;
    uint8_t resolutionIndex;
    uint8_t reserved19[5];
    TQResolutionEntry resolutions[8];
    uint8_t reserved120[12];
} TQStreamRecord;
#define TQ_STREAM_CODEC_OFFSET 118  /* 0 H264, 1 H265, 2 MJPEG, 3 H264+, 4 H265+ */

/* One OSD record, command 573. */
typedef struct TQOsdRecord {
    uint8_t reserved0[8];
    uint16_t nameX;
    uint16_t nameY;
    uint16_t dateX;
    uint16_t dateY;
    char name[40];
    uint8_t reserved56[1640];
} TQOsdRecord;

/* User list of command 505: a 48-byte head and 272-byte records in one of two forms. */
typedef struct TQUserListHead {
    char fields[3][16];
} TQUserListHead;
typedef union TQUserRecord {
    struct {
        uint8_t reserved0[8];
        char password[8];
        char userName[8];
        uint8_t reserved24[10];
        uint8_t changed;            /* set to 1 by a write */
        uint8_t reserved35[237];
    } shortForm;
    struct {
        uint8_t reserved0[34];
        uint8_t changed;
        uint8_t reserved35[45];
        char password[32];
        char userName[32];
        uint8_t reserved144[128];
    } longForm;
} TQUserRecord;

/* Reset and default-parameter block, command 521. */
typedef struct TQResetBlock {
    int32_t size;                   /* 24 */
    uint8_t flags[9];
    uint8_t reserved[11];
} TQResetBlock;

/* Match text query, command 502. */
typedef struct TQMatchQueryBlock {
    int32_t size;                   /* 700 */
    uint8_t reserved4[149];
    char matchText[547];            /* zero-terminated */
} TQMatchQueryBlock;

/* Date, time and NTP block, command 524. */
typedef struct TQTimeConfigBlock {
    int32_t size;                   /* 292 */
    uint8_t reserved4[4];
    uint16_t year;                  /* minus 2000 */
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t reserved15;
    uint16_t timeFlags;             /* 256 when the date and time are to be applied */
    uint8_t reserved18[38];
    uint8_t ntpEnabled;
    uint8_t timeZoneIndex;          /* 0 (-12 h) .. 33 (+13 h) */
    uint8_t reserved58[24];
    uint8_t zoneApply;              /* 1 when the time zone is to be applied */
    uint8_t reserved83[209];
} TQTimeConfigBlock;

/* Identity block, command 216 parameter 700. */
typedef struct TQIdentityBlock {
    int32_t size;                   /* 1032 */
    uint32_t mask;                  /* 0x01 board, 0x08 product, 0x10 type, 0x20 name, 0x40 custom, 0x80 function code */
    uint8_t reserved8[8];
    char mainBoardName[56];
    char productType[64];
    char deviceType[32];
    char deviceName[32];
    char customType[32];
    int64_t functionCode;
    uint8_t reserved240[792];
} TQIdentityBlock;

/* Network settings without login (TQNetSetNewDevInfoEx), 744 bytes. */
typedef struct TQNetworkRequest {
    char tag[16];                   /* "12" */
    char userName[64];
    char password[64];
    uint8_t currentIp[4];           /* first dotted part first */
    uint8_t newIp[4];
    uint8_t newMask[4];
    uint8_t newGateway[4];
    uint8_t newDns1[4];
    uint8_t newDns2[4];
    char mac[36];                   /* the search record's 36 bytes from its MAC field on */
    uint32_t reserved204;
    uint8_t typeCode[8];            /* the search record's bytes 156..163 */
    int32_t mediaPort;
    int32_t webPort;
    uint8_t netMode;                /* 2 static, 0 DHCP */
    uint8_t apply;                  /* 1 */
    uint8_t reserved226[518];
} TQNetworkRequest;

/* Configuration import (TQNetRemoteParamImportNew), 393256 bytes. */
typedef struct TQConfigImportBlock {
    int32_t size;                   /* 393256 */
    int32_t dataLength;
    char name[32];
    uint8_t data[393216];
} TQConfigImportBlock;

/* First password (TQNetStartSavePasword), 516 bytes. */
typedef struct TQSavePasswordBlock {
    int32_t size;                   /* 516 */
    char password[256];             /* UTF-8, zero-terminated */
    uint8_t reserved[256];
} TQSavePasswordBlock;

#pragma pack(pop)

static inline uint8_t* TQStreamRecordCodec(TQStreamRecord* r) { return (uint8_t*)r + TQ_STREAM_CODEC_OFFSET; }

/* ---- calls -------------------------------------------------------------------------------- */

/* Start-up and shut-down. TQNetInit may be called again after TQNetRelease. TQNetRelease stops
 * every search, session and upgrade still running; when it returns no callback runs. Both
 * return TQ_OK. */
TQ_API int32_t TQNetInit(void);
TQ_API int32_t TQNetRelease(void);
/* Switches the encryption of the native protocol on (1, the default) or off (0) for the
 * connections opened from now on. Returns TQ_OK. */
TQ_API int32_t TQNetSetEncription(int32_t on);

/* LAN search, asynchronous. Sends a discovery probe (search kind of the request) to the
 * discovery address and calls onRecord, on a library thread, once per answering device
 * (each device once), then once with a null record at the end (about 3 s later). The search
 * has no handle and cannot be stopped; TQNetRelease cuts it short without an end mark.
 * Returns TQ_OK when the search ran; TQ_ERR_NOT_LOOPBACK when the destination was refused (the
 * end mark still comes, with no device before it); TQ_ERR_BAD_ARGUMENT without a request or
 * callback (nothing is called); TQ_ERR_NOT_INITIALISED before TQNetInit (nothing is called). */
TQ_API int32_t TQNetSearchDev(const TQSdkSearchRequest* request);

/* LAN search as TQNetSearchDev, for a caller that decides an outcome by what it heard: every
 * answer reaches onAnswer with the address it came from, in the order it came (a device that
 * answers twice twice, another host that answers as a device as well), then the end mark. The
 * library keeps nothing of the answers: the search's window bounds them. Same results and
 * refusals as TQNetSearchDev; no handle, no stop. */
TQ_API int32_t TQNetSearchDevAnswers(const TQSdkAnswerSearchRequest* request);

/* Range search, asynchronous: probes every address from startIp to stopIp (inclusive)
 * concurrently, each with a bounded wait, and calls onRecord once per answering device and
 * then once with a null record. A malformed, reversed or over-large range (more than a /16,
 * 65536 addresses) sends nothing and returns TQ_ERR_BAD_ARGUMENT or TQ_ERR_RANGE_TOO_LARGE;
 * any range reaching outside 127.0.0.0/8 under TQSDK_LOOPBACK_ONLY=1 returns
 * TQ_ERR_NOT_LOOPBACK; in these cases the end mark still follows. No handle, no stop. */
TQ_API int32_t TQNetSearchDevPoint2Point(const TQPointToPointSearchRequest* request);

/* ---- sessions ----------------------------------------------------------------------------- */

/* Opens a session; returns a session handle, or 0 when refused: no record or onStatus, not
 * initialised, a destination refused under TQSDK_LOOPBACK_ONLY=1, or the device refused the
 * connection (the call waits at most 0.5 s for the device). Exactly one outcome then arrives
 * through onStatus on a library thread (unless the session is stopped first):
 *   101 logged in;  103 the input is not usable (address, port 1..65535, user, password);
 *   104 wrong user or password;  112 the account is locked after repeated failures;
 *   125 the device has no password yet (TQNetStartSavePasword);  106 the device has too many
 *   sessions;  107 the device does not speak the protocol kind;  3 the device did not answer;
 *   2 the device closed the connection during the login.
 * After 101 a lost connection (the device rebooted or went away) is reported once more:
 * onMessage (when given) receives 113, then onStatus 4. Synchronous calls on the handle fail
 * from then on. The handle stays known until TQNetConnectionStop. */
TQ_API int32_t TQNetConnectionStartEx(const TQNetSessionStart* start);
/* Ends the session *handle and sets *handle to 0; no callback of it runs after the return.
 * TQ_OK, or TQ_FAIL for an unknown handle. */
TQ_API int32_t TQNetConnectionStop(int32_t* handle);
/* Synchronous: fills a TQDevInfoBlock (size must be 1232). Non-zero on success. May be called
 * from inside the session's own status callback. */
TQ_API int32_t TQNetGetDevInfo(int32_t handle, void* buffer, int32_t size);
/* Synchronous: commands 505 (user list: TQUserListHead + TQUserRecord), 570..572
 * (TQStreamRecord), 573 (TQOsdRecord); callbacks run before the return. Non-zero on success.
 * recordSize (and headerSize when non-zero) must be the command's; the query fails otherwise.
 * Passwords are never handed out: their fields in queried user records are zero. */
TQ_API int32_t TQNetQueryParam(int32_t handle, const TQParamQueryRequest* request);
/* Synchronous: commands 502 (TQMatchQueryBlock), 524 (TQTimeConfigBlock). 0 on failure;
 * 2 means the device refused the command. */
TQ_API int32_t TQNetQueryParamEx(int32_t handle, const TQParamQueryExRequest* request);
/* Synchronous: commands 505 (record list; returns exactly 1 on success; records with
 * changed = 1 take their password and user name), 521 (TQResetBlock), 524
 * (TQTimeConfigBlock), 570..573 (record lists). Non-zero on success (2 for 524 means refused). */
TQ_API int32_t TQNetSetParam(int32_t handle, const TQParamSetRequest* request);
/* Synchronous: command 216 with parameter 700 (TQIdentityBlock) or 582. Non-zero on success. */
TQ_API int32_t TQNetSetParamEx(int32_t handle, const TQParamSetExRequest* request);
/* Synchronous PTZ command (100: reset to defaults). Non-zero on success. */
TQ_API int32_t TQNetPTZControl(int32_t handle, int32_t command);
/* Synchronous remote test; command 303 reboots (the session is lost afterwards). Non-zero when
 * accepted; onReply then runs before the return with (command, result, 0, user). */
TQ_API int32_t TQNetRemoteTest(int32_t handle, const TQRemoteTestRequest* request);
/* Synchronous configuration export: onData runs on the calling thread before the return. The
 * block starts with its total size and its payload length (two int32 words, as an import
 * block does); an export whose words do not match what arrived, or whose payload would not
 * fit an import block, fails without calling onData. */
TQ_API int32_t TQNetExportBackupNew(int32_t handle, const TQExportBackupRequest* request);
/* Synchronous configuration import of dataLength bytes (1..393216). 1 when accepted. */
TQ_API int32_t TQNetRemoteParamImportNew(int32_t handle, const TQConfigImportBlock* block);
/* Synchronous network settings without a session: finds the device at currentIp by its MAC,
 * proves the user and password, and applies the non-zero addresses and ports and the mode
 * (the device moves to newIp). Non-zero on success; bounded (about 4 s). Under
 * TQSDK_LOOPBACK_ONLY=1 a currentIp or newIp outside 127.0.0.0/8 fails without sending. */
TQ_API int32_t TQNetSetNewDevInfoEx(const TQNetworkRequest* request);
/* Starts a remote upgrade on an open session: reads the pack file itself and streams it over a
 * connection of its own. Returns an upgrade handle, or 0 when refused (no open session, no
 * callback, the pack is missing, empty or unreadable, or the device refused the upgrade).
 * onProgress then receives, on a library thread: 394 with the percentage the device has taken,
 * repeatedly; optionally TQNET_UPGRADE_REPORT with a TQUpgradeReport; then exactly one outcome:
 * 391 the device took the whole pack (it reboots into it), 395 the device refused the pack
 * (not a pack, or for another model), 396 the device could not write it, 390 the transfer
 * failed (connection lost, time-out). */
TQ_API int32_t TQNetStartRemoteUpgrade(int32_t handle, const TQRemoteUpgradeRequest* request);
/* Ends the upgrade *handle (a running transfer is cut) and sets *handle to 0; no callback of it
 * after the return. TQ_OK, or TQ_FAIL for an unknown handle. */
TQ_API int32_t TQNetStopRemoteUpgrade(int32_t* handle);
/* Sends a first password to a device that has none; returns a handle (0 refused: bad request,
 * block size not 516, address not usable or refused, the device refused the connection); the
 * outcome arrives once through onStatus on a library thread: 125 saved; 2 not taken (rules or a
 * weak password: the first login is still pending); 109 the device has a password already;
 * 108 the device did not answer. There is no stop; TQNetRelease ends a save still running. */
TQ_API int32_t TQNetStartSavePasword(const TQSavePasswordRequest* request);

#ifdef __cplusplus
}
#endif

TQ_LAYOUT_ASSERT(sizeof(TQDevInfoBlock) == 1232, "TQDevInfoBlock");
TQ_LAYOUT_ASSERT(offsetof(TQDevInfoBlock, deviceKind) == 5, "deviceKind");
TQ_LAYOUT_ASSERT(offsetof(TQDevInfoBlock, deviceName) == 8, "deviceName");
TQ_LAYOUT_ASSERT(offsetof(TQDevInfoBlock, serialNumber) == 200, "serialNumber");
TQ_LAYOUT_ASSERT(offsetof(TQDevInfoBlock, userRecordForm) == 228, "userRecordForm");
TQ_LAYOUT_ASSERT(offsetof(TQDevInfoBlock, resetType) == 234, "resetType");
TQ_LAYOUT_ASSERT(offsetof(TQDevInfoBlock, featureWord) == 416, "featureWord");
TQ_LAYOUT_ASSERT(offsetof(TQDevInfoBlock, capabilities) == 552, "capabilities");
TQ_LAYOUT_ASSERT(sizeof(TQUpgradeReport) == 12, "TQUpgradeReport");
TQ_LAYOUT_ASSERT(offsetof(TQUpgradeReport, extra) == 4, "extra");
TQ_LAYOUT_ASSERT(offsetof(TQUpgradeReport, code) == 8, "code");
TQ_LAYOUT_ASSERT(offsetof(TQUpgradeReport, value) == 9, "value");
TQ_LAYOUT_ASSERT(sizeof(TQChannelSelector) == 36, "TQChannelSelector");
TQ_LAYOUT_ASSERT(sizeof(TQStreamRecord) == 132, "TQStreamRecord");
TQ_LAYOUT_ASSERT(offsetof(TQStreamRecord, bitrateMode) == 8, "bitrateMode");
TQ_LAYOUT_ASSERT(offsetof(TQStreamRecord, bitrateIndex) == 9, "bitrateIndex");
TQ_LAYOUT_ASSERT(offsetof(TQStreamRecord, customBitrate) == 10, "customBitrate");
TQ_LAYOUT_ASSERT(offsetof(TQStreamRecord, frameRate) == 17, "frameRate");
TQ_LAYOUT_ASSERT(offsetof(TQStreamRecord, resolutionIndex) == 18, "resolutionIndex");
TQ_LAYOUT_ASSERT(offsetof(TQStreamRecord, resolutions) == 24, "resolutions");
TQ_LAYOUT_ASSERT(sizeof(TQOsdRecord) == 1696, "TQOsdRecord");
TQ_LAYOUT_ASSERT(offsetof(TQOsdRecord, nameX) == 8, "nameX");
TQ_LAYOUT_ASSERT(offsetof(TQOsdRecord, dateY) == 14, "dateY");
TQ_LAYOUT_ASSERT(offsetof(TQOsdRecord, name) == 16, "name");
TQ_LAYOUT_ASSERT(sizeof(TQUserListHead) == 48, "TQUserListHead");
TQ_LAYOUT_ASSERT(sizeof(TQUserRecord) == 272, "TQUserRecord");
TQ_LAYOUT_ASSERT(offsetof(TQUserRecord, shortForm.password) == 8, "short password");
TQ_LAYOUT_ASSERT(offsetof(TQUserRecord, shortForm.userName) == 16, "short user name");
TQ_LAYOUT_ASSERT(offsetof(TQUserRecord, shortForm.changed) == 34, "short changed");
TQ_LAYOUT_ASSERT(offsetof(TQUserRecord, longForm.changed) == 34, "long changed");
TQ_LAYOUT_ASSERT(offsetof(TQUserRecord, longForm.password) == 80, "long password");
TQ_LAYOUT_ASSERT(offsetof(TQUserRecord, longForm.userName) == 112, "long userName");
TQ_LAYOUT_ASSERT(sizeof(TQResetBlock) == 24, "TQResetBlock");
TQ_LAYOUT_ASSERT(offsetof(TQResetBlock, flags) == 4, "flags");
TQ_LAYOUT_ASSERT(sizeof(TQMatchQueryBlock) == 700, "TQMatchQueryBlock");
TQ_LAYOUT_ASSERT(offsetof(TQMatchQueryBlock, matchText) == 153, "matchText");
TQ_LAYOUT_ASSERT(sizeof(TQTimeConfigBlock) == 292, "TQTimeConfigBlock");
TQ_LAYOUT_ASSERT(offsetof(TQTimeConfigBlock, year) == 8, "year");
TQ_LAYOUT_ASSERT(offsetof(TQTimeConfigBlock, second) == 14, "second");
TQ_LAYOUT_ASSERT(offsetof(TQTimeConfigBlock, timeFlags) == 16, "timeFlags");
TQ_LAYOUT_ASSERT(offsetof(TQTimeConfigBlock, ntpEnabled) == 56, "ntpEnabled");
TQ_LAYOUT_ASSERT(offsetof(TQTimeConfigBlock, timeZoneIndex) == 57, "timeZoneIndex");
TQ_LAYOUT_ASSERT(offsetof(TQTimeConfigBlock, zoneApply) == 82, "zoneApply");
TQ_LAYOUT_ASSERT(sizeof(TQIdentityBlock) == 1032, "TQIdentityBlock");
TQ_LAYOUT_ASSERT(offsetof(TQIdentityBlock, mainBoardName) == 16, "mainBoardName");
TQ_LAYOUT_ASSERT(offsetof(TQIdentityBlock, productType) == 72, "productType");
TQ_LAYOUT_ASSERT(offsetof(TQIdentityBlock, deviceType) == 136, "deviceType");
TQ_LAYOUT_ASSERT(offsetof(TQIdentityBlock, deviceName) == 168, "deviceName");
TQ_LAYOUT_ASSERT(offsetof(TQIdentityBlock, customType) == 200, "customType");
TQ_LAYOUT_ASSERT(offsetof(TQIdentityBlock, functionCode) == 232, "functionCode");
TQ_LAYOUT_ASSERT(sizeof(TQNetworkRequest) == 744, "TQNetworkRequest");
TQ_LAYOUT_ASSERT(offsetof(TQNetworkRequest, userName) == 16, "userName");
TQ_LAYOUT_ASSERT(offsetof(TQNetworkRequest, password) == 80, "password");
TQ_LAYOUT_ASSERT(offsetof(TQNetworkRequest, currentIp) == 144, "currentIp");
TQ_LAYOUT_ASSERT(offsetof(TQNetworkRequest, newIp) == 148, "newIp");
TQ_LAYOUT_ASSERT(offsetof(TQNetworkRequest, newDns2) == 164, "newDns2");
TQ_LAYOUT_ASSERT(offsetof(TQNetworkRequest, mac) == 168, "mac");
TQ_LAYOUT_ASSERT(offsetof(TQNetworkRequest, typeCode) == 208, "typeCode");
TQ_LAYOUT_ASSERT(offsetof(TQNetworkRequest, mediaPort) == 216, "mediaPort");
TQ_LAYOUT_ASSERT(offsetof(TQNetworkRequest, webPort) == 220, "webPort");
TQ_LAYOUT_ASSERT(offsetof(TQNetworkRequest, netMode) == 224, "netMode");
TQ_LAYOUT_ASSERT(offsetof(TQNetworkRequest, apply) == 225, "apply");
TQ_LAYOUT_ASSERT(sizeof(TQConfigImportBlock) == 393256, "TQConfigImportBlock");
TQ_LAYOUT_ASSERT(offsetof(TQConfigImportBlock, name) == 8, "name");
TQ_LAYOUT_ASSERT(offsetof(TQConfigImportBlock, data) == 40, "data");
TQ_LAYOUT_ASSERT(sizeof(TQSavePasswordBlock) == 516, "TQSavePasswordBlock");
TQ_LAYOUT_ASSERT(offsetof(TQSavePasswordBlock, password) == 4, "password");
