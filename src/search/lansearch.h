#pragma once
// The LAN search: the engine that finds the devices of the local network and publishes them
// as the LAN device list (LanSearch), and what it asks of the SDK by brand: which channels
// run, the options text of the wrapper's multi-device search, the search kind of the native
// and ONVIF searches, and the table of SDK search calls (the libraries by default; tests
// script their own replies).

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

#include "SearchDevRsp.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "search/foundlist.h"
#include "search/searchchannel.h"

class DeviceInfo;

// The channels one search opens.
struct SearchChannels {
    bool multi = false;  // the wrapper's multi-device search
    bool sdk = false;    // the native-protocol search, or the ONVIF search in the ONVIF view
    bool onvif = false;  // sdk is the ONVIF search
    bool secondMulti = false; // a second multi-device run with the reduced options (brand 42)
};

// The channel choice of a search for a company, the current protocol and the ONVIF view.
SearchChannels ChooseSearchChannels(int company, int protocol, bool onvifView);

// The manufacturer texts a brand's multi-device search is restricted to; empty for the
// brands that search every manufacturer.
std::vector<std::string> ManufacturerFilter(int company);

// The options text of the multi-device search: "delay" 200, "timeout" 3000 and, for the
// brands with a manufacturer filter, "must understand" true and "manufactures". reduced:
// the second run of brand 42, only "delay" and "timeout".
std::string MultiSearchOptions(int company, bool reduced = false);

// The search kind byte of the native and ONVIF search requests.
std::uint8_t SdkSearchKind(int company);

// The SDK search calls the LAN search makes, and those the upgrade check makes (every answer
// with the address it came from). Each member defaults to the library call of the same name;
// tests replace them (ResetSearchSdk restores the libraries).
struct SearchSdk {
    std::int32_t (*startMultiSearch)(const char* options, TQWrapperTextCallback onReply, void* user);
    std::int32_t (*stopMultiSearch)(std::int32_t run);
    std::int32_t (*netSearchDev)(const TQSdkSearchRequest* request);
    std::int32_t (*onvifSearchStart)(const TQSdkSearchRequest* request);
    std::int32_t (*onvifSearchStop)(std::int32_t* handle);
    std::int32_t (*startMultiSearchAnswers)(const char* options, TQWrapperAnswerCallback onAnswer, void* user);
    std::int32_t (*onvifSearchAnswers)(const TQSdkAnswerSearchRequest* request);
};
SearchSdk& SearchSdkCalls();
void ResetSearchSdk();

// ---- The engine ----

class LanSearch;
using LanSearchAnchor = SearchAnchor<LanSearch>;
using LanSearchChannel = SearchChannel<LanSearch>;

// What one search is started with.
struct LanSearchRequest {
    int company = 0;
    int protocol = 0;       // the current protocol (0 the wrapper's, 1 the native one)
    bool onvifView = false; // the page shows its ONVIF view: the ONVIF search alone
};

// Runs LAN searches and publishes what they find. Each search has a generation: replies and
// end marks of an earlier search's channels are dropped, so a search started anew never
// mixes its list with the old one.
//
// Threads: the object lives on the GUI thread, where it is started, stopped and publishes.
// The SDK's callbacks run on the libraries' threads, several at once: they reach the engine
// only through an anchor that the destructor clears once no callback is inside, build the
// device objects there, keep the result list under the engine's mutex and hand the
// publishing to the GUI thread as an event. A native search cannot be stopped; its late
// callbacks find the anchor empty and change nothing.
//
// Lifetime of the devices: a found device belongs to the engine until it is published; a
// published one belongs to the LAN device list, which retires it at the next start.
class LanSearch : public FoundList {
    Q_OBJECT
public:
    explicit LanSearch(QObject* parent = nullptr);
    // Stops the runs that can be stopped, waits for callbacks still inside, frees the
    // devices found but never published.
    ~LanSearch() override;

    // Starts a new search: stops every open run of the earlier one, empties the result
    // list, retires the previous LAN devices (lanDevicesRetired lets the pages drop them
    // before any new channel opens), then opens the channels the request calls for. A run
    // the library refuses counts as ended at once. GUI thread.
    void Start(const LanSearchRequest& request);

    // SDK callbacks; user is the channel the engine handed the library.
    static void OnMultiSearchReply(const char* text, void* user);
    static std::int32_t OnSdkSearchRecord(const SearchDevRsp* record, void* user);
    // One found device (record) or one end-of-search mark (null) of a channel of the search
    // with the given generation; source 1 multi-device reply, 0 SDK record. Any thread.
    void AddSearchResult(const SearchDevRsp* record, int source, std::uint64_t generation);

    // The devices found and the search state: FoundList. A search publishes once, or more
    // often for a brand that publishes at every end mark when a reply that is not JSON
    // counted as one.

signals:
    // The previous LAN devices have been retired: every page drops them now. Emitted
    // (directly) inside Start, before any channel of the new search opens.
    void lanDevicesRetired();

protected:
    void Store(const QList<DeviceInfo*>& devices) override;

private:
    void StopChannels();

    // Where in the result list each IP and MAC text is: a search lists at most one device
    // per pair, so a reply finds its duplicate, and a replacement its place, without walking
    // the list.
    QHash<QByteArray, int> byAddress_;
    QList<DeviceInfo*> replacedPublished_; // published devices a later reply replaced
    bool endMarkFlag_ = false;
    LanSearchRequest running_; // of the running search
    // Open channels: the SDK handle and the context handed to the SDK as user pointer. GUI
    // thread only. A context is freed by its end-mark callback, or by the engine after a
    // stop that succeeded or a start that was refused.
    std::int32_t multiHandle_[2] = {0, 0};
    LanSearchChannel* multiContext_[2] = {nullptr, nullptr};
    std::int32_t onvifHandle_ = 0;
    LanSearchChannel* onvifContext_ = nullptr;
    std::shared_ptr<LanSearchAnchor> anchor_;
};
