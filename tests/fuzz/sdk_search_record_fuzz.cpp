// The record a native or ONVIF search callback hands over holds only its first
// SEARCH_DEV_RSP_SDK_SIZE bytes: the copy reads exactly those (the buffer here is no larger,
// so the sanitizer sees any read beyond) and zero-fills the rest.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "search/searchrecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < SEARCH_DEV_RSP_SDK_SIZE)
        return 0;
    std::unique_ptr<char[]> sdkPart(new char[SEARCH_DEV_RSP_SDK_SIZE]);
    std::memcpy(sdkPart.get(), data, SEARCH_DEV_RSP_SDK_SIZE);
    const auto copy = CopySdkSearchRecord(reinterpret_cast<const SearchDevRsp*>(sdkPart.get()));
    if (!copy)
        std::abort();
    const char* bytes = reinterpret_cast<const char*>(&*copy);
    if (std::memcmp(bytes, data, SEARCH_DEV_RSP_SDK_SIZE) != 0)
        std::abort();
    for (size_t i = SEARCH_DEV_RSP_SDK_SIZE; i < sizeof(SearchDevRsp); ++i)
        if (bytes[i] != 0)
            std::abort();
    return 0;
}
