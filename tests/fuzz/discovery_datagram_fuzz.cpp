// Datagrams of the discovery protocol as a searcher, a network change and a device read them:
// probes, announcements (and the three record forms made from them), sealed commands and
// command results. A probe that decodes encodes back to the same probe.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "discovery.h"
#include "udpcommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    if (auto p = tqsdk::DecodeProbe(text, size)) {
        const std::string again = tqsdk::EncodeProbe(*p);
        auto q = tqsdk::DecodeProbe(again.data(), again.size());
        if (!q || q->id != p->id || q->kind != p->kind || q->delayMs != p->delayMs ||
            q->mustUnderstand != p->mustUnderstand || q->manufactures.size() != p->manufactures.size())
            std::abort();
    }
    if (auto a = tqsdk::DecodeAnnouncement(text, size)) {
        SearchDevRsp record;
        tqsdk::FillSearchRecord(a->second, &record);
        (void)tqsdk::MultiSearchReplyJson(a->second);
        (void)tqsdk::RangeSearchReplyJson(a->second);
        const std::string again = tqsdk::EncodeAnnouncement(a->first, a->second);
        auto b = tqsdk::DecodeAnnouncement(again.data(), again.size());
        if (!b || b->first != a->first || b->second.typeCode != a->second.typeCode ||
            b->second.mediaPort != a->second.mediaPort || b->second.activated != a->second.activated)
            std::abort();
    }
    if (auto c = tqsdk::DecodeCommand(text, size)) {
        static const std::string devicePrivate(32, '\x5a');
        (void)c->Open(devicePrivate);
    }
    (void)tqsdk::DecodeResult(text, size);
    return 0;
}
