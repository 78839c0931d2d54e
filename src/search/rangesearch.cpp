#include "search/rangesearch.h"

#include "search/deviceorder.h"
#include "search/lansearch.h" // EventDeviceListChanged
#include "search/searchrecord.h"

#include "core/brandprofile.h"
#include "device/deviceinfo.h"
#include "device/deviceinfomng.h"
#include "device/events.h"

#include <json/json.h>

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cstring>

namespace {
RangeSearchSdk LibraryCalls() { return RangeSearchSdk{&tq_search_device, &TQNetSearchDevPoint2Point}; }
RangeSearchSdk g_calls = LibraryCalls();
} // namespace

RangeSearchSdk& RangeSearchSdkCalls() { return g_calls; }

void ResetRangeSearchSdk() { g_calls = LibraryCalls(); }

bool RangeSearchUsesJson(int company, int protocol)
{
    return BrandProfileFor(company).rangeSearch.jsonAlways || protocol == 0;
}

std::string ExtranetOemType(int company) { return BrandProfileFor(company).rangeSearch.oemType; }

std::string RangeSearchRequestJson(int company, const QString& start, const QString& stop)
{
    Json::Value request(Json::objectValue);
    request["oem type"] = ExtranetOemType(company);
    request["start ip"] = start.toLatin1().toStdString();
    request["stop ip"] = stop.toLatin1().toStdString();
    Json::StreamWriterBuilder builder;
    return Json::writeString(builder, request);
}

namespace {
template <std::size_t N>
void PutText(char (&field)[N], const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), std::min<std::size_t>(std::size_t(bytes.size()), N - 1));
}
} // namespace

TQPointToPointSearchRequest PointToPointRequest(const QString& start, const QString& stop,
                                                TQSearchRecordCallback onRecord, void* user)
{
    TQPointToPointSearchRequest r{};
    r.onRecord = onRecord;
    r.user = user;
    r.kind = kRangeSearchKind;
    PutText(r.startIp, start);
    PutText(r.stopIp, stop);
    return r;
}

// ---- The engine ----

// The user pointer of one range search.
using RangeChannel = SearchChannel<RangeSearch>;

RangeSearch::RangeSearch(QObject* parent) : FoundList(parent), anchor_(std::make_shared<RangeSearchAnchor>())
{
    anchor_->engine = this;
}

RangeSearch::~RangeSearch()
{
    anchor_->Clear();
    std::lock_guard<std::mutex> lock(mutex_);
    for (DeviceInfo* d : results_)
        if (!published_.contains(d))
            delete d;
    results_.clear();
}

void RangeSearch::Start(const RangeSearchRequest& request)
{
    QList<DeviceInfo*> old;
    QSet<DeviceInfo*> oldPublished;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old.swap(results_);
        oldPublished.swap(published_);
        generation = ++generation_;
        searching_ = true;
        dropReported_ = false;
    }
    // Found but never published: nobody but the engine has seen them, and a callback of the
    // earlier search now finds another generation and keeps away from the list.
    QSet<DeviceInfo*> freed;
    for (DeviceInfo* d : old)
        if (!oldPublished.contains(d) && !freed.contains(d)) {
            freed.insert(d);
            delete d;
        }
    // The published ones leave with the IP-range list: each is freed once nothing holds it.
    DeviceInfoMng::GetInstance()->ReplaceExtranetDevices(QList<DeviceInfo*>());

    const RangeSearchSdk& sdk = RangeSearchSdkCalls();
    RangeChannel* c = RangeChannel::New(anchor_, generation);
    std::int32_t rc = TQ_OK;
    if (RangeSearchUsesJson(request.company, request.protocol)) {
        const std::string text = RangeSearchRequestJson(request.company, request.start, request.stop);
        rc = sdk.searchDevice(text.c_str(), &RangeSearch::OnJsonSearchReply, c);
    } else {
        const TQPointToPointSearchRequest r =
            PointToPointRequest(request.start, request.stop, &RangeSearch::OnSdkSearchRecord, c);
        rc = sdk.searchPoint2Point(&r);
    }
    // Every other answer (a refused range too) is followed by the end mark.
    if (rc == TQ_ERR_NOT_INITIALISED) {
        RangeChannel::Free(c);
        AddSearchResult(nullptr, generation);
    }
}

std::int32_t RangeSearch::OnSdkSearchRecord(const SearchDevRsp* record, void* user)
{
    auto* c = static_cast<RangeChannel*>(user);
    if (!c)
        return 0;
    if (record) {
        // The SDK's record is only its 452-byte part and only valid during the call.
        const std::optional<SearchDevRsp> copy = CopySdkSearchRecord(record);
        c->Deliver(copy ? &*copy : nullptr);
        return 1;
    }
    c->Deliver(nullptr);
    RangeChannel::Free(c); // the search's last callback
    return 1;
}

void RangeSearch::OnJsonSearchReply(const char* text, void* user)
{
    auto* c = static_cast<RangeChannel*>(user);
    if (!c)
        return;
    if (text) {
        // A reply that is not JSON ends the search; replies after it still add devices.
        const std::optional<SearchDevRsp> record = ParseRangeSearchReply(text);
        c->Deliver(record ? &*record : nullptr);
        return;
    }
    c->Deliver(nullptr);
    RangeChannel::Free(c);
}

void RangeSearch::AddSearchResult(const SearchDevRsp* record, std::uint64_t generation)
{
    if (ProgramExiting())
        return;
    if (!record) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (generation != generation_)
                return; // the end of an earlier search
        }
        PostPublish(generation);
        return;
    }
    bool report = false;
    bool room = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_)
            return;
        room = HasRoomLocked(&report);
    }
    if (report)
        ReportDropped("IP-range search");
    if (!room)
        return;
    // Search source 0: the device copies only the SDK part of the record, so a JSON reply's
    // analog channel count does not reach it.
    auto* device = new DeviceInfo;
    device->SetSearchInfo(record, false);
    bool listed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation == generation_ && HasRoomLocked(&report)) {
            device->moveToThread(QCoreApplication::instance()->thread());
            results_.append(device);
            listed = true;
        }
    }
    if (report)
        ReportDropped("IP-range search");
    if (!listed)
        delete device; // never left this thread
}

bool RangeSearch::RemoveDevice(DeviceInfo* device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    results_.removeOne(device);
    return results_.isEmpty();
}

void RangeSearch::Store(const QList<DeviceInfo*>& devices) { DeviceInfoMng::GetInstance()->SetExtranetDevices(devices); }
