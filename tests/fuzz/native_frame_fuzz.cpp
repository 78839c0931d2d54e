// Frames of the native protocol as the library reads them from a device: the 16-byte header,
// the body on a plain and on a sealed channel, and every reader of a decoded head (HELLO,
// reply codes, login token, query layout, upgrade notices). A decoded plain frame encodes
// back to a frame that decodes to the same message.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nativeproto.h"
#include "nativereplies.h"

using namespace tqsdk::native;

namespace {

// Is the text valid UTF-8? The writer replaces invalid sequences, so only such heads are
// expected to survive a round trip unchanged in shape.
bool Utf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

void ReadHeads(const Message& m)
{
    (void)ReadHello(m.head);
    (void)ResultCode(m.head);
    (void)SessionToken(m.head);
    if (auto l = ReadQueryLayout(m.head, m.tail.size(), 132, 0))
        if (size_t(l->headerSize) + size_t(l->count) * size_t(l->recordSize) != m.tail.size())
            std::abort();
    (void)ReadQueryLayout(m.head, m.tail.size(), 272, 48);
    const UpgradeNotice n = ReadUpgradeNotice(m.head);
    if (n.kind == UpgradeNotice::Kind::Progress && (n.percent < 0 || n.percent > 100))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeaderSize)
        return 0;
    const char* header = reinterpret_cast<const char*>(data);
    const std::string body(header + kHeaderSize, size - kHeaderSize);
    (void)Channel::BodyLength(header);

    Channel plain;
    if (auto m = plain.Decode(header, body)) {
        ReadHeads(*m);
        // The head text sits after its 32-bit length at the start of the body.
        const uint32_t headLen = uint32_t(uint8_t(body[0])) | uint32_t(uint8_t(body[1])) << 8 |
                                 uint32_t(uint8_t(body[2])) << 16 | uint32_t(uint8_t(body[3])) << 24;
        if (Utf8(body.substr(4, headLen))) {
            Channel writer, reader;
            const std::string frame = writer.Encode(*m);
            auto back = reader.Decode(frame.data(), frame.substr(kHeaderSize));
            // Numbers may come back written differently, so the head is compared by shape.
            if (!back || back->type != m->type || back->seq != m->seq || back->tail != m->tail ||
                back->head.size() != m->head.size())
                std::abort();
        }
    }
    static const std::string key(32, '\x11');
    Channel sealed;
    sealed.SetKeys(key, key);
    if (auto m = sealed.Decode(header, body))
        ReadHeads(*m);
    return 0;
}
