// The simulator's discovery handling fed straight from bytes, without sockets. The first byte
// says what the rest is:
//   0  a datagram on the discovery port (probe or sealed command), as a device hears it
//   1  the opened payload of a sealed command (activation, network change)
//   2  a WS-Discovery datagram
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzdevice.h"
#include "jsonread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    devsim::DeviceState state = simfuzz::FreshDevice();
    devsim::Effects fx;
    switch (data[0] % 3) {
    case 0: {
        const devsim::Datagram d = devsim::ReadDatagram(rest.data(), rest.size());
        if (d.probe)
            devsim::ProbeReaches(state.setup, *d.probe);
        if (d.command)
            if (auto payload = devsim::OpenCommand(*d.command, state.exPrivate))
                devsim::HandleCommand(state, devsim::json::StringOr(*payload, "op"), *payload, &fx);
        break;
    }
    case 1: {
        Json::Value payload;
        if (devsim::json::ParseObject(rest, &payload))
            devsim::HandleCommand(state, devsim::json::StringOr(payload, "op"), payload, &fx);
        break;
    }
    default:
        if (auto probe = devsim::ReadWsProbe(rest))
            (void)devsim::WsProbeAnswers(state.setup, *probe);
        break;
    }
    return 0;
}
