#pragma once
// What a LAN search asks of the SDK, by brand: which channels run, the options text of the
// wrapper's multi-device search, the search kind of the native and ONVIF searches, and the
// table of SDK search calls (the libraries by default; tests script their own replies).

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include <cstdint>
#include <string>
#include <vector>

// The channels one search opens.
struct SearchChannels {
    bool multi = false;  // the wrapper's multi-device search
    bool sdk = false;    // the native-protocol search, or the ONVIF search in the ONVIF view
    bool onvif = false;  // sdk is the ONVIF search
    bool secondMulti = false; // a second multi-device run with the reduced options (brand 42)
};

// The channel choice of a search for a company, the current protocol and the ONVIF view.
SearchChannels ChooseSearchChannels(int company, int protocol, bool onvifView);

// The manufacturer texts a brand's multi-device search is restricted to; empty for the
// brands that search every manufacturer.
std::vector<std::string> ManufacturerFilter(int company);

// The options text of the multi-device search: "delay" 200, "timeout" 3000 and, for the
// brands with a manufacturer filter, "must understand" true and "manufactures". reduced:
// the second run of brand 42, only "delay" and "timeout".
std::string MultiSearchOptions(int company, bool reduced = false);

// The search kind byte of the native and ONVIF search requests.
std::uint8_t SdkSearchKind(int company);

// The SDK search calls the LAN search makes. Each member defaults to the library call of the
// same name; tests replace them (ResetSearchSdk restores the libraries).
struct SearchSdk {
    std::int32_t (*startMultiSearch)(const char* options, TQWrapperTextCallback onReply, void* user);
    std::int32_t (*stopMultiSearch)(std::int32_t run);
    std::int32_t (*netSearchDev)(const TQSdkSearchRequest* request);
    std::int32_t (*onvifSearchStart)(const TQSdkSearchRequest* request);
    std::int32_t (*onvifSearchStop)(std::int32_t* handle);
};
SearchSdk& SearchSdkCalls();
void ResetSearchSdk();
