#pragma once
/* Types shared by the three device libraries (TQNet, TQOnvifs, TQSDKWrapper).
 *
 * Conventions of every call in these libraries:
 * - Plain C functions; no call throws; every pointer argument may be null (the call then fails).
 * - Handles are non-zero 32-bit ints; 0 means the call was refused. A handle the library does
 *   not know (never issued, already stopped or released) fails at once. Each library numbers
 *   each kind of its handles in a range of its own, so a handle of one library (or of another
 *   kind) is never a handle another call knows.
 * - Asynchronous outcomes arrive on the library's own threads, after the starting call has
 *   returned. Calls documented as synchronous call their callbacks before they return, on the
 *   calling thread.
 * - After a stop, destroy or release call returns, no callback for that handle runs or will run,
 *   and a stopped search delivers no end mark. A stop called from inside one of the run's own
 *   callbacks takes effect when that callback returns.
 * - Every search that is not stopped ends with exactly one null callback (the end mark).
 * - Every network wait is bounded.
 * - Discovery goes to the address in TQSDK_DISCOVERY_ADDR (default: the LAN broadcast address,
 *   or the WS-Discovery multicast group for ONVIF). With TQSDK_LOOPBACK_ONLY=1 every destination
 *   outside 127.0.0.0/8 is refused: nothing is sent and the search ends empty.
 *
 * Records with pointers are this library family's own 64-bit structs; pointer-free blocks keep
 * their exact byte layout (packed, little-endian, checked by static assertions). */

#include <stddef.h>
#include <stdint.h>

#include "SearchDevRsp.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define TQ_API __declspec(dllexport)
#else
#define TQ_API __attribute__((visibility("default")))
#endif

/* Results of calls that report success or failure. */
#define TQ_OK 1
#define TQ_FAIL 0
/* Reasons a call can give instead of TQ_OK (negative, so "non-zero is success" callers must
 * compare with TQ_OK where they care). */
#define TQ_ERR_BAD_ARGUMENT (-1)
#define TQ_ERR_NOT_INITIALISED (-2)
#define TQ_ERR_NOT_LOOPBACK (-3)     /* TQSDK_LOOPBACK_ONLY=1 and the target is not 127.x.y.z */
#define TQ_ERR_RANGE_TOO_LARGE (-4)  /* a range search over more than 65536 addresses */
#define TQ_ERR_NOT_SUPPORTED (-5)    /* not available in this build of the library */

/* One found device of a native-protocol or ONVIF search. The library hands a full zero-filled
 * SearchDevRsp of which only the first SEARCH_DEV_RSP_SDK_SIZE bytes carry data; the record is
 * valid only during the call. Return 1 when handled, 0 when the user pointer was null. A null
 * record is the end mark. */
typedef int32_t (*TQSearchRecordCallback)(const SearchDevRsp* record, void* user);

/* One answer of a search that hands on every answer with the address it came from
 * (TQNetSearchDevAnswers, TQOnvifSearchDevAnswers), for a caller that decides an outcome by
 * what a search heard: the record as TQSearchRecordCallback has it, and the IPv4 address
 * (dotted decimal, NUL-terminated) the answer came from as the socket received it, whatever
 * address the record names. Both are valid only during the call. No answer is left out as a
 * repeat: a device that answers twice, and another host that answers as it, each reach the
 * callback. A null record (and a null address) is the end mark. Return 1 when handled, 0 when
 * the user pointer was null. */
typedef int32_t (*TQSearchAnswerCallback)(const SearchDevRsp* record, const char* from, void* user);

/* Session status of a native or ONVIF session: (status code, user pointer of the start record). */
typedef void (*TQStatusCallback)(int32_t code, void* user);

/* One record of a parameter query (a list header or one list record) on the calling thread,
 * before TQNetQueryParam returns. The record is valid only during the call. */
typedef void (*TQParamRecordCallback)(const void* record, void* user);

/* Request of the parameter queries that deliver a list of records through callbacks. */
typedef struct TQParamQueryRequest {
    int32_t command;
    const void* input;               /* input block of the command, or null */
    int32_t headerSize;              /* size of the list header, 0 when none */
    TQParamRecordCallback onHeader;  /* receives the list header, when headerSize > 0 */
    int32_t recordSize;              /* size of one list record */
    TQParamRecordCallback onRecord;  /* receives each list record */
    void* user;
    int32_t reserved;
} TQParamQueryRequest;

/* Request of the parameter queries that fill one block in place. */
typedef struct TQParamQueryExRequest {
    int32_t command;
    int32_t reserved1;
    void* block;
    int32_t blockSize;
    int32_t reserved2[4];
} TQParamQueryExRequest;

/* Request of the parameter writes: either one block, or a list of records laid end to end. */
typedef struct TQParamSetRequest {
    int32_t command;
    const void* block;    /* single-block form, else null */
    const void* records;  /* record-list form, else null */
    int32_t recordCount;
    int32_t reserved;
} TQParamSetRequest;

/* Request of the native and ONVIF searches. */
typedef struct TQSdkSearchRequest {
    TQSearchRecordCallback onRecord;
    void* user;
    uint8_t kind;         /* search kind of the brand; 0 finds every device */
    uint8_t reserved[7];
} TQSdkSearchRequest;

/* Request of the native and ONVIF searches that hand on every answer with its address. */
typedef struct TQSdkAnswerSearchRequest {
    TQSearchAnswerCallback onAnswer;
    void* user;
    uint8_t kind;         /* search kind of the brand; 0 finds every device */
    uint8_t reserved[7];
} TQSdkAnswerSearchRequest;

#ifdef __cplusplus
}
#endif
