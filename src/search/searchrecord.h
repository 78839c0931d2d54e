#pragma once
// Search records built from the wrapper library's JSON replies, and the copy of a record
// the native-protocol and ONVIF searches hand to their callbacks.
//
// Everything here runs on SDK callback threads, possibly several at once: it touches only
// the text it is given and the record it returns, and never throws, whatever the text holds.

#include "SearchDevRsp.h"

#include <optional>
#include <string>

// One device's reply of the multi-device search (tq_start_multi_search): a NUL-terminated
// JSON text, or null. Nothing when the text is null, is not JSON, or its top-level value
// is not an object; otherwise a zero-filled record with the members it knows filled in.
// A member that is missing, null or of another type leaves its field zero or empty.
std::optional<SearchDevRsp> ParseMultiSearchReply(const char* text);

// The same for one device's reply of the IP-range search (tq_search_device); its own key set.
std::optional<SearchDevRsp> ParseRangeSearchReply(const char* text);

// The record of a native-protocol or ONVIF search callback: the SDK owns it and it holds
// only the first SEARCH_DEV_RSP_SDK_SIZE bytes. Returns a record with those bytes and the
// rest zero-filled; a null record (the SDK's end-of-search mark) gives nothing.
std::optional<SearchDevRsp> CopySdkSearchRecord(const SearchDevRsp* sdkRecord);

// Network mode of the word a reply carries ("dhcp" of the multi-device reply, "network
// mode" of the IP-range reply), compared exactly: "static" 2, "dhcp" 0, "pppoe" 1,
// "3g" 3, "wifi" 4, anything else (an empty word too) 5.
int NetModeFromWord(const std::string& word);
