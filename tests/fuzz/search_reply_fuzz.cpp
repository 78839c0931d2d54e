// The wrapper's search reply texts as the program turns them into search records: both the
// multi-device and the range reply forms. Every text field of a record comes out terminated
// within its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "search/searchrecord.h"

namespace {

template <size_t N>
void Terminated(const char (&field)[N])
{
    if (!std::memchr(field, 0, N))
        std::abort();
}

void Check(const SearchDevRsp& r)
{
    Terminated(r.ip);
    Terminated(r.mask);
    Terminated(r.gateway);
    Terminated(r.dns1);
    Terminated(r.dns2);
    Terminated(r.hostName);
    Terminated(r.devType);
    Terminated(r.software);
    Terminated(r.devName);
    Terminated(r.mac);
    Terminated(r.p2pId);
    Terminated(r.manufacture);
    Terminated(r.serialNumber);
    Terminated(r.devId);
    Terminated(r.devEnc);
    Terminated(r.ipv6Text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The callbacks hand NUL-terminated texts.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto r = ParseMultiSearchReply(text.c_str()))
        Check(*r);
    if (auto r = ParseRangeSearchReply(text.c_str()))
        Check(*r);
    return 0;
}
