// The ONVIF library: WS-Discovery searches now; sessions and parameters refuse.
#include "TQOnvifs.h"

#include <cstring>
#include <set>

#include "library.h"
#include "trace.h"
#include "netpolicy.h"
#include "wsdiscovery.h"

using namespace tqsdk;

namespace {

Library& Lib()
{
    static Library* lib = new Library;
    return *lib;
}

HandleTable<SearchRun>& Searches()
{
    static auto* table = new HandleTable<SearchRun>;
    return *table;
}

struct Finaliser {
    ~Finaliser()
    {
        for (auto& r : Searches().TakeAll())
            r->Stop();
        Lib().Shutdown();
    }
} g_finaliser;

std::atomic<int32_t> g_searchSeconds{2}, g_connectSeconds{2}, g_requestSeconds{2};

void CopyText(char* field, size_t width, const std::string& text)
{
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// http://host:port/path -> host and port.
bool SplitXaddr(const std::string& url, std::string* host, int* port)
{
    const std::string scheme = url.compare(0, 8, "https://") == 0 ? "https://" : "http://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return false;
    std::string rest = url.substr(scheme.size());
    rest = rest.substr(0, rest.find('/'));
    const size_t colon = rest.find(':');
    *host = rest.substr(0, colon);
    *port = colon == std::string::npos ? (scheme == "https://" ? 443 : 80) : std::atoi(rest.c_str() + colon + 1);
    return ParseIpv4(*host).has_value();
}

} // namespace

extern "C" {

int32_t TQOnvifInit(void)
{
    TQ_TRACE_CALL();
    Lib().initialised = true;
    return TQ_OK;
}

int32_t TQOnvifRelease(void)
{
    TQ_TRACE_CALL();
    Lib().initialised = false;
    for (auto& r : Searches().TakeAll())
        r->Stop();
    Lib().Shutdown();
    return TQ_OK;
}

int32_t TQOnvifSetSearchTimeout(int32_t searchSeconds, int32_t connectSeconds, int32_t requestSeconds)
{
    TQ_TRACE_CALL();
    for (int32_t s : {searchSeconds, connectSeconds, requestSeconds})
        if (s < 1 || s > 60)
            return TQ_FAIL;
    g_searchSeconds = searchSeconds;
    g_connectSeconds = connectSeconds;
    g_requestSeconds = requestSeconds;
    return TQ_OK;
}

int32_t TQOnvifSearchDevStart(const TQSdkSearchRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !request->onRecord || !Lib().initialised)
        return 0;
    auto run = std::make_shared<SearchRun>();
    const int32_t handle = Searches().Add(run);
    const std::string messageId = "uuid:" + NewUuid();
    UdpSearchPlan plan;
    plan.port = kWsDiscoveryPort;
    plan.collectMs = g_searchSeconds * 1000;
    plan.repeats = 2;
    plan.probe = WsProbe(messageId);
    if (auto target = DiscoveryTarget(DiscoveryKind::WsDiscovery))
        plan.targets.push_back(*target);
    auto onRecord = request->onRecord;
    void* user = request->user;
    Lib().runs.Add(run);
    Lib().threads.Start([run, handle, plan = std::move(plan), messageId, onRecord, user] {
        std::set<std::string> seen;
        if (!plan.targets.empty()) {
            RunUdpSearch(plan, run->cancel, [&](uint32_t, const char* data, size_t size) {
                auto m = ParseWsProbeMatches(std::string(data, size));
                if (!m || m->relatesTo != messageId || m->xaddrs.empty())
                    return;
                std::string host;
                int port = 0;
                if (!SplitXaddr(m->xaddrs.front(), &host, &port))
                    return;
                if (!seen.insert(m->endpoint.empty() ? host : m->endpoint).second)
                    return;
                SearchDevRsp r;
                std::memset(&r, 0, sizeof r);
                CopyText(r.ip, sizeof r.ip, host);
                r.webPort = port;
                r.netMode = 5;
                CopyText(r.devName, sizeof r.devName, WsScopeValue(*m, "name"));
                CopyText(r.devType, sizeof r.devType, WsScopeValue(*m, "hardware"));
                CopyText(r.manufacture, sizeof r.manufacture, WsScopeValue(*m, "manufacturer"));
                CopyText(r.mac, sizeof r.mac, WsScopeValue(*m, "mac"));
                CopyText(r.software, sizeof r.software, WsScopeValue(*m, "firmware"));
                CopyText(r.serialNumber, sizeof r.serialNumber, WsScopeValue(*m, "serial"));
                run->gate.Call([&] { onRecord(&r, user); });
            });
        }
        if (!run->cancel)
            run->gate.Call([&] { onRecord(nullptr, user); });
        Lib().runs.Remove(run);
        Searches().Take(handle); // an ended search's handle is unknown from now on
    });
    return handle;
}

int32_t TQOnvifSearchDevStop(int32_t* handle)
{
    TQ_TRACE_CALL();
    if (!handle)
        return TQ_FAIL;
    auto run = Searches().Take(*handle);
    *handle = 0;
    if (!run)
        return TQ_FAIL;
    run->Stop();
    return TQ_OK;
}

// Declared for the device service; refused until it lands.
int32_t TQOnvifConnectionStart(const TQOnvifSessionStart*)
{
    TQ_TRACE_CALL();
    return 0;
}
int32_t TQOnvifConnectionStop(int32_t*)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQOnvifQueryParamEx(int32_t, const TQParamQueryExRequest*)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQOnvifSetParam(int32_t, const TQParamSetRequest*)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}

} // extern "C"
