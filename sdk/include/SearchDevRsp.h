#pragma once
/* The search record of one found device, shared by the program and the SDK stand-ins.
 *
 * 632 bytes, little-endian, packed. Bytes 0..451 are the record the native-protocol and
 * ONVIF searches deliver; bytes 452..631 exist only in records built from the wrapper's
 * JSON replies. Texts are zero-terminated and never fill their field. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct SearchDevRsp {
    char ip[16];
    char hostName[36];
    char mask[16];
    char gateway[16];
    char dns1[16];
    char dns2[16];
    int32_t mediaPort;
    int32_t webPort;
    int32_t netMode; /* 0 DHCP, 1 PPPoE, 2 static, 3 3G, 4 Wi-Fi, 5 other */
    char devType[28];
    uint64_t devTypeCode; /* unaligned at 156 */
    char software[36];
    int32_t devNumber;
    char devName[36];
    char mac[32];
    int32_t netSetTag;
    int32_t channelNum;
    uint8_t version;
    uint8_t netInterface;
    char p2pId[38];
    char manufacture[32];
    uint16_t rtspPort;
    int8_t sdkAnalogNum;
    uint8_t reserved355;
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t reserved360[4];
    uint8_t firstLogin; /* nonzero: not activated yet */
    uint8_t inputPins;
    uint8_t outputPins;
    uint8_t twoWayTalk;
    uint32_t onvifService; /* ONVIF search: the library's number for the endpoint found (its reference and
                              service address), for TQOnvifSessionStart; 0 in every other record */
    uint8_t reserved372[20];
    int32_t sysChannelNum;
    char serialNumber[32];
    uint8_t ipv6Addr[16]; /* network order; all zero when none */
    uint8_t reserved444[8];
    /* --- end of the 452-byte SDK part --- */
    char devId[64];
    char devEnc[64];
    char ipv6Text[48];
    int32_t analogNum;
} SearchDevRsp;
#pragma pack(pop)

#define SEARCH_DEV_RSP_SDK_SIZE 452

#ifdef __cplusplus
}
#endif

/* Layout checks of the pointer-free blocks, in C and C++ (every header of the libraries
 * includes this one). */
#ifndef TQ_LAYOUT_ASSERT
#ifdef __cplusplus
#define TQ_LAYOUT_ASSERT static_assert
#else
#define TQ_LAYOUT_ASSERT _Static_assert
#endif
#endif
TQ_LAYOUT_ASSERT(sizeof(SearchDevRsp) == 632, "SearchDevRsp is 632 bytes");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, hostName) == 16, "hostName");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, mask) == 52, "mask");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, gateway) == 68, "gateway");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, dns1) == 84, "dns1");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, dns2) == 100, "dns2");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, mediaPort) == 116, "mediaPort");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, webPort) == 120, "webPort");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, netMode) == 124, "netMode");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, devType) == 128, "devType");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, devTypeCode) == 156, "devTypeCode");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, software) == 164, "software");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, devNumber) == 200, "devNumber");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, devName) == 204, "devName");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, mac) == 240, "mac");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, netSetTag) == 272, "netSetTag");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, channelNum) == 276, "channelNum");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, version) == 280, "version");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, netInterface) == 281, "netInterface");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, p2pId) == 282, "p2pId");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, manufacture) == 320, "manufacture");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, rtspPort) == 352, "rtspPort");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, sdkAnalogNum) == 354, "sdkAnalogNum");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, year) == 356, "year");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, month) == 358, "month");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, day) == 359, "day");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, firstLogin) == 364, "firstLogin");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, inputPins) == 365, "inputPins");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, outputPins) == 366, "outputPins");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, twoWayTalk) == 367, "twoWayTalk");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, onvifService) == 368, "onvifService");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, sysChannelNum) == 392, "sysChannelNum");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, serialNumber) == 396, "serialNumber");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, ipv6Addr) == 428, "ipv6Addr");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, devId) == 452, "devId");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, devEnc) == 516, "devEnc");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, ipv6Text) == 580, "ipv6Text");
TQ_LAYOUT_ASSERT(offsetof(SearchDevRsp, analogNum) == 628, "analogNum");
