// The simulator's HTTP request handling fed straight from bytes, without sockets: the input is
// one raw HTTP request as a connection reads it from the wire. Requests under "/API/" go
// through the route table (streamed ones through their sink), "/onvif/device_service" through
// the ONVIF device service. Nothing may crash, hang or leak whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzdevice.h"
#include "routes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto request = devsim::ParseHttpRequest(std::string(reinterpret_cast<const char*>(data), size));
    if (!request)
        return 0;
    devsim::DeviceState state = simfuzz::FreshDevice();
    devsim::Effects fx;
    const devsim::Route* route = devsim::ApiRoutes().Find(request->method, request->path);
    if (route && route->stream) {
        std::unique_ptr<devsim::BodySink> sink;
        if (devsim::BeginStream(state, *request, *route, &sink) || !sink)
            return 0;
        // The body as a connection hands it over: in pieces.
        for (size_t at = 0; at < request->body.size(); at += 4096)
            sink->Take(request->body.data() + at, std::min<size_t>(4096, request->body.size() - at));
        sink->Finish(state, int64_t(request->body.size()), &fx);
        return 0;
    }
    const devsim::HttpResponse reply = devsim::HandleRequest(state, *request, &fx);
    devsim::MaskJson(request->body);
    devsim::MaskJson(reply.body);
    return 0;
}
