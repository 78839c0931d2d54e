// The simulator's native-protocol handling fed straight from bytes, without sockets: the input
// is the stream of frames a client sends on a plain (unsealed) connection that has logged in,
// each a 16-byte header and its body. Requests go to the device's handler; after an accepted
// upgrade request, data frames count as the pack until its announced size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzdevice.h"
#include "pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using tqsdk::native::Type;
    const std::string input(reinterpret_cast<const char*>(data), size);
    devsim::DeviceState state = simfuzz::FreshDevice();
    devsim::NativeConn conn;
    conn.nonce = std::string(16, 'n');
    conn.user = "admin";
    conn.token = "fuzznative";
    conn.loggedIn = true;
    tqsdk::native::Channel channel;
    bool upgrading = false;
    int64_t announced = 0, received = 0;
    std::unique_ptr<devsim::PackCheck> pack;
    size_t at = 0;
    while (at + tqsdk::native::kHeaderSize <= input.size()) {
        const char* header = input.data() + at;
        auto length = tqsdk::native::Channel::BodyLength(header);
        at += tqsdk::native::kHeaderSize;
        if (!length || *length > input.size() - at)
            break;
        const std::string body = input.substr(at, *length);
        at += *length;
        auto m = devsim::ReadFrame(channel, header, body);
        if (!m)
            break;
        if (m->type == Type::Data && upgrading) {
            pack->Take(m->tail.data(), m->tail.size());
            received += int64_t(m->tail.size());
            if (received >= announced) {
                devsim::FinishNativeUpgrade(state, pack->Finish(), announced);
                upgrading = false;
            }
            continue;
        }
        if (m->type != Type::Request)
            continue;
        devsim::Effects fx;
        devsim::NativeOutcome out = devsim::HandleNative(state, conn, m->head, m->tail, &fx);
        if (out.startUpgrade) {
            upgrading = true;
            announced = out.upgradeSize;
            received = 0;
            pack = std::make_unique<devsim::PackCheck>();
        }
    }
    return 0;
}
