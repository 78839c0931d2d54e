#include "search/lansearch.h"

#include "search/deviceorder.h"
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
#include <memory>

SearchChannels ChooseSearchChannels(int company, int protocol, bool onvifView)
{
    const BrandProfile::LanSearchArea& brand = BrandProfileFor(company).lanSearch;
    SearchChannels c;
    c.multi = !onvifView && (brand.multiAlways || protocol == 0);
    c.sdk = !(c.multi && !brand.bothChannels);
    c.onvif = c.sdk && onvifView;
    c.secondMulti = c.multi && brand.secondMultiRun;
    return c;
}

std::vector<std::string> ManufacturerFilter(int company)
{
    std::vector<std::string> filter;
    for (const QString& m : BrandProfileFor(company).lanSearch.manufacturers)
        filter.push_back(m.toStdString());
    return filter;
}

std::string MultiSearchOptions(int company, bool reduced)
{
    Json::Value options(Json::objectValue);
    options["delay"] = 200;
    options["timeout"] = 3000;
    const std::vector<std::string> filter = reduced ? std::vector<std::string>() : ManufacturerFilter(company);
    if (!filter.empty()) {
        options["must understand"] = true;
        Json::Value list(Json::arrayValue);
        for (const std::string& m : filter)
            list.append(m);
        options["manufactures"] = list;
    }
    Json::StreamWriterBuilder builder;
    return Json::writeString(builder, options);
}

std::uint8_t SdkSearchKind(int company) { return BrandProfileFor(company).lanSearch.searchKind; }

namespace {
SearchSdk LibraryCalls()
{
    return SearchSdk{&tq_start_multi_search, &tq_stop_multi_search, &TQNetSearchDev, &TQOnvifSearchDevStart,
                     &TQOnvifSearchDevStop, &tq_start_multi_search_answers, &TQOnvifSearchDevAnswers};
}
SearchSdk g_calls = LibraryCalls();
} // namespace

SearchSdk& SearchSdkCalls() { return g_calls; }

void ResetSearchSdk() { g_calls = LibraryCalls(); }

// ---- The engine ----

namespace {

template <std::size_t N>
QByteArray FieldText(const char (&field)[N])
{
    return QByteArray(field, int(strnlen(field, N)));
}

// The IP and MAC texts of a record as one key; neither text holds a NUL, so the pair is
// unambiguous. An ONVIF device is also told apart by its web port and by the library's number
// for its endpoint (its reference and service address): two devices may answer behind one
// address (an encoder's channels, devices behind one forwarding router), each at a port or a
// path of its own, and the library reports each endpoint once.
QByteArray AddressKey(const SearchDevRsp& r, std::uint32_t service, bool onvif)
{
    QByteArray key = FieldText(r.ip);
    key.append('\0');
    key.append(FieldText(r.mac));
    if (onvif) {
        key.append('\0');
        key.append(QByteArray::number(r.webPort));
        key.append('\0');
        key.append(QByteArray::number(service));
    }
    return key;
}

// A search's own record, before it is a device: the endpoint number is the record's.
QByteArray AddressKey(const SearchDevRsp& r, bool onvif) { return AddressKey(r, onvif ? r.onvifService : 0, onvif); }
QByteArray AddressKey(const DeviceInfo& d, bool onvif) { return AddressKey(d.searchInfo, d.onvifService, onvif); }

} // namespace

LanSearch::LanSearch(QObject* parent) : FoundList(parent), anchor_(std::make_shared<LanSearchAnchor>())
{
    anchor_->engine = this;
}

LanSearch::~LanSearch()
{
    // No lock held: a stop waits for the run's callbacks, which take the engine's mutex.
    StopChannels();
    anchor_->Clear(); // waits for callbacks still inside (the native search cannot be stopped)
    // Devices found but never published belong to nobody else.
    std::lock_guard<std::mutex> lock(mutex_);
    for (DeviceInfo* d : results_)
        if (!published_.contains(d))
            delete d;
    results_.clear();
}

void LanSearch::StopChannels()
{
    // Called without the mutex: a stop waits for the run's callbacks to return.
    const SearchSdk& sdk = SearchSdkCalls();
    for (int i = 0; i < 2; ++i) {
        if (multiHandle_[i]) {
            if (sdk.stopMultiSearch(multiHandle_[i]) == TQ_OK)
                LanSearchChannel::Free(multiContext_[i]); // no callback of the run will come
            // Otherwise the run has ended and its end-mark callback frees the context.
        }
        multiHandle_[i] = 0;
        multiContext_[i] = nullptr;
    }
    if (onvifHandle_) {
        if (sdk.onvifSearchStop(&onvifHandle_) == TQ_OK)
            LanSearchChannel::Free(onvifContext_);
        onvifHandle_ = 0;
        onvifContext_ = nullptr;
    }
}

void LanSearch::Start(const LanSearchRequest& request)
{
    const SearchChannels channels = ChooseSearchChannels(request.company, request.protocol, request.onvifView);

    // Every open run of an earlier search is stopped before anything is emptied, so that
    // none of its replies lands in the new list.
    StopChannels();

    QList<DeviceInfo*> old;
    QSet<DeviceInfo*> oldPublished;
    QList<DeviceInfo*> oldReplaced;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old.swap(results_);
        byAddress_.clear();
        oldPublished.swap(published_);
        oldReplaced.swap(replacedPublished_);
        generation = ++generation_;
        searching_ = true;
        dropReported_ = false;
        endMarkFlag_ = false;
        running_ = request;
    }
    // Found but never published: nobody else has seen them.
    for (DeviceInfo* d : old)
        if (!oldPublished.contains(d))
            delete d;
    // The published ones are retired with their list; each is freed once nothing holds it
    // (and never before the event loop runs again, so the pages let go of them first).
    DeviceInfoMng* mng = DeviceInfoMng::GetInstance();
    const QList<DeviceInfo*> lan = mng->lanDevices;
    mng->ReplaceLanDevices(QList<DeviceInfo*>());
    if (!oldReplaced.isEmpty()) {
        QSet<DeviceInfo*> held(lan.cbegin(), lan.cend());
        held.unite(QSet<DeviceInfo*>(mng->extranetDevices.cbegin(), mng->extranetDevices.cend()));
        for (DeviceInfo* d : oldReplaced)
            if (!held.contains(d))
                d->Retire();
    }
    emit lanDevicesRetired();

    const SearchSdk& sdk = SearchSdkCalls();
    if (channels.multi) {
        for (int i = 0; i < (channels.secondMulti ? 2 : 1); ++i) {
            LanSearchChannel* c = LanSearchChannel::New(anchor_, generation);
            const std::string options = MultiSearchOptions(request.company, i == 1);
            const std::int32_t h = sdk.startMultiSearch(options.c_str(), &LanSearch::OnMultiSearchReply, c);
            if (h) {
                multiHandle_[i] = h;
                multiContext_[i] = c;
            } else {
                // A refused run never ends on its own: count its end here.
                LanSearchChannel::Free(c);
                AddSearchResult(nullptr, 1, generation);
            }
        }
    }
    if (channels.sdk) {
        LanSearchChannel* c = LanSearchChannel::New(anchor_, generation);
        TQSdkSearchRequest sdkRequest{};
        sdkRequest.onRecord = &LanSearch::OnSdkSearchRecord;
        sdkRequest.user = c;
        sdkRequest.kind = SdkSearchKind(request.company);
        if (channels.onvif) {
            const std::int32_t h = sdk.onvifSearchStart(&sdkRequest);
            if (h) {
                onvifHandle_ = h;
                onvifContext_ = c;
            } else {
                LanSearchChannel::Free(c);
                AddSearchResult(nullptr, 0, generation);
            }
        } else {
            const std::int32_t rc = sdk.netSearchDev(&sdkRequest);
            if (rc == TQ_ERR_BAD_ARGUMENT || rc == TQ_ERR_NOT_INITIALISED) {
                // Nothing will be called back.
                LanSearchChannel::Free(c);
                AddSearchResult(nullptr, 0, generation);
            }
        }
    }
}

void LanSearch::OnMultiSearchReply(const char* text, void* user)
{
    auto* c = static_cast<LanSearchChannel*>(user);
    if (!c)
        return;
    if (text) {
        // A reply that is not JSON counts as an end mark.
        const std::optional<SearchDevRsp> record = ParseMultiSearchReply(text);
        c->Deliver(record ? &*record : nullptr, 1);
        return;
    }
    c->Deliver(nullptr, 1);
    LanSearchChannel::Free(c); // the run's last callback
}

std::int32_t LanSearch::OnSdkSearchRecord(const SearchDevRsp* record, void* user)
{
    auto* c = static_cast<LanSearchChannel*>(user);
    if (!c)
        return 0;
    if (record) {
        // The SDK's record is only its 452-byte part and only valid during the call.
        const std::optional<SearchDevRsp> copy = CopySdkSearchRecord(record);
        c->Deliver(copy ? &*copy : nullptr, 0);
        return 1;
    }
    c->Deliver(nullptr, 0);
    LanSearchChannel::Free(c);
    return 1;
}

void LanSearch::AddSearchResult(const SearchDevRsp* record, int source, std::uint64_t generation)
{
    if (ProgramExiting())
        return;

    if (!record) {
        bool publish = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (generation != generation_)
                return; // an end mark of an earlier search's channel
            // Publishing waits for a second end mark when two channels of the brand run.
            const BrandProfile::LanSearchArea& brand = BrandProfileFor(running_.company).lanSearch;
            bool waitForSecond = false;
            if (brand.secondMultiRun)
                waitForSecond = running_.protocol != 1 && !running_.onvifView
                                && ChooseSearchChannels(running_.company, running_.protocol, running_.onvifView)
                                       .secondMulti;
            else if (brand.bothChannels)
                waitForSecond = !running_.onvifView;
            if (waitForSecond && !endMarkFlag_) {
                endMarkFlag_ = true;
            } else {
                endMarkFlag_ = false;
                publish = true;
            }
        }
        if (publish)
            PostPublish(generation);
        return;
    }

    bool onvifView = false;
    bool report = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_)
            return;
        onvifView = running_.onvifView;
        // A full list still takes a reply that replaces a listed device; nothing else.
        if (!byAddress_.contains(AddressKey(*record, onvifView)) && !HasRoomLocked(&report)) {
            if (report)
                ReportDropped("LAN search");
            return;
        }
    }
    if (report)
        ReportDropped("LAN search");
    auto* device = new DeviceInfo;
    device->searchSource = source;
    device->SetSearchInfo(record, onvifView);
    const QByteArray key = AddressKey(*device, onvifView);

    bool duplicate = false;
    DeviceInfo* dropped = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_) {
            duplicate = true;
        } else {
            // A multi-device reply replaces the native record of the same device (same IP
            // and MAC texts), in its place; any other report of a listed device is a
            // duplicate.
            const bool pair = BrandProfileFor(running_.company).lanSearch.bothChannels;
            const auto at = byAddress_.constFind(key);
            DeviceInfo* listed = at != byAddress_.cend() ? results_.at(*at) : nullptr;
            duplicate = listed && (!pair || listed->searchSource != 0 || source == 0);
            if (!duplicate && !listed && !HasRoomLocked(&report)) {
                duplicate = true; // filled up since the check above
            } else if (!duplicate) {
                device->moveToThread(QCoreApplication::instance()->thread());
                if (listed) {
                    results_[*at] = device;
                    if (published_.contains(listed))
                        replacedPublished_.append(listed); // other pages may hold it: retired later
                    else
                        dropped = listed;
                    device->searchSource = 2;
                } else {
                    byAddress_.insert(key, results_.size());
                    results_.append(device);
                }
            }
        }
    }
    if (report)
        ReportDropped("LAN search");
    if (duplicate)
        delete device; // never left this thread
    if (dropped) {
        MarkHandOver(); // the device's whole life so far, for the thread that frees it
        dropped->deleteLater(); // unpublished, on the GUI thread
    }
}

void LanSearch::Store(const QList<DeviceInfo*>& devices) { DeviceInfoMng::GetInstance()->SetLanDevices(devices); }
