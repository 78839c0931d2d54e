// The native-protocol library: discovery searches now; sessions and parameters refuse.
#include "TQNet.h"

#include <cstring>

#include "library.h"
#include "trace.h"
#include "netpolicy.h"

using namespace tqsdk;

namespace {

Library& Lib()
{
    static Library* lib = new Library; // outlives every detached thread
    return *lib;
}

struct Finaliser {
    ~Finaliser() { Lib().Shutdown(); }
} g_finaliser;

std::atomic<int32_t> g_encryption{0};

int32_t StartRecordSearch(TQSearchRecordCallback onRecord, void* user, UdpSearchPlan plan, uint32_t probeId)
{
    auto run = std::make_shared<SearchRun>();
    DiscoveryCallbacks cb;
    cb.onDevice = [onRecord, user](const DeviceAnnouncement& d) {
        SearchDevRsp record;
        FillSearchRecord(d, &record);
        onRecord(&record, user);
    };
    cb.onEnd = [onRecord, user] { onRecord(nullptr, user); };
    StartDiscovery(Lib().threads, Lib().runs, run, std::move(plan), probeId, std::move(cb));
    return TQ_OK;
}

} // namespace

extern "C" {

int32_t TQNetInit(void)
{
    TQ_TRACE_CALL();
    Lib().initialised = true;
    return TQ_OK;
}

int32_t TQNetRelease(void)
{
    TQ_TRACE_CALL();
    Lib().initialised = false;
    Lib().Shutdown();
    return TQ_OK;
}

int32_t TQNetSetEncription(int32_t on)
{
    TQ_TRACE_CALL();
    g_encryption = on ? 1 : 0;
    return TQ_OK;
}

int32_t TQNetSearchDev(const TQSdkSearchRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !request->onRecord)
        return TQ_ERR_BAD_ARGUMENT;
    if (!Lib().initialised)
        return TQ_ERR_NOT_INITIALISED;
    UdpSearchPlan plan;
    plan.port = kDiscoveryPort;
    plan.collectMs = 3000;
    plan.repeats = 3;
    Probe probe;
    probe.id = NextProbeId();
    probe.kind = request->kind;
    probe.delayMs = 200;
    plan.probe = EncodeProbe(probe);
    auto target = DiscoveryTarget(DiscoveryKind::Native);
    if (target)
        plan.targets.push_back(*target);
    StartRecordSearch(request->onRecord, request->user, std::move(plan), probe.id);
    return target ? TQ_OK : TQ_ERR_NOT_LOOPBACK;
}

int32_t TQNetSearchDevPoint2Point(const TQPointToPointSearchRequest* request)
{
    TQ_TRACE_CALL();
    if (!request || !request->onRecord)
        return TQ_ERR_BAD_ARGUMENT;
    if (!Lib().initialised)
        return TQ_ERR_NOT_INITIALISED;
    char start[17] = {}, stop[17] = {};
    std::memcpy(start, request->startIp, 16);
    std::memcpy(stop, request->stopIp, 16);
    UdpSearchPlan plan;
    plan.port = kDiscoveryPort;
    plan.collectMs = kRangeWaitMs;
    plan.repeats = 2;
    Probe probe;
    probe.id = NextProbeId(); // the range protocol reaches devices of every kind
    plan.probe = EncodeProbe(probe);
    const int refused = RangeTargets(start, stop, &plan.targets);
    if (refused)
        plan.targets.clear();
    StartRecordSearch(request->onRecord, request->user, std::move(plan), probe.id);
    return refused ? refused : TQ_OK;
}

// Declared for the native protocol; refused until it lands.
int32_t TQNetConnectionStartEx(const TQNetSessionStart*)
{
    TQ_TRACE_CALL();
    return 0;
}
int32_t TQNetConnectionStop(int32_t*)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQNetGetDevInfo(int32_t, void*, int32_t)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQNetQueryParam(int32_t, const TQParamQueryRequest*)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQNetQueryParamEx(int32_t, const TQParamQueryExRequest*)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQNetSetParam(int32_t, const TQParamSetRequest*)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQNetSetParamEx(int32_t, const TQParamSetExRequest*)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQNetPTZControl(int32_t, int32_t)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQNetRemoteTest(int32_t, const TQRemoteTestRequest*)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQNetExportBackupNew(int32_t, const TQExportBackupRequest*)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQNetRemoteParamImportNew(int32_t, const TQConfigImportBlock*)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQNetSetNewDevInfoEx(const TQNetworkRequest*)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQNetStartRemoteUpgrade(int32_t, const TQRemoteUpgradeRequest*)
{
    TQ_TRACE_CALL();
    return 0;
}
int32_t TQNetStopRemoteUpgrade(int32_t*)
{
    TQ_TRACE_CALL();
    return TQ_FAIL;
}
int32_t TQNetStartSavePasword(const TQSavePasswordRequest*)
{
    TQ_TRACE_CALL();
    return 0;
}

} // extern "C"
