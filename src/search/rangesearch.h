#pragma once
// The IP-range search: finds the devices of a range of IPv4 addresses that the user types,
// through the wrapper's JSON range search or the native protocol's point-to-point search
// (the brand and the current protocol choose), and publishes them as the IP-range device
// list, apart from the LAN list. What it asks of the SDK goes through a table of calls that
// tests can script.

#include "TQNet.h"
#include "TQSDKWrapper.h"

#include "SearchDevRsp.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "search/foundlist.h"
#include "search/searchchannel.h"

class DeviceInfo;

// The SDK range-search calls. Each member defaults to the library call of the same name;
// tests replace them (ResetRangeSearchSdk restores the libraries).
struct RangeSearchSdk {
    std::int32_t (*searchDevice)(const char* request, TQWrapperTextCallback onReply, void* user);
    std::int32_t (*searchPoint2Point)(const TQPointToPointSearchRequest* request);
};
RangeSearchSdk& RangeSearchSdkCalls();
void ResetRangeSearchSdk();

// The search kind byte of a point-to-point request: the range protocol.
constexpr std::uint8_t kRangeSearchKind = 7;

// Whether a range search of the company under the protocol goes through the wrapper's JSON
// search (else the point-to-point search).
bool RangeSearchUsesJson(int company, int protocol);
// The "oem type" text of the company's JSON range request.
std::string ExtranetOemType(int company);
// The JSON request of the wrapper's range search: "oem type", "start ip" and "stop ip", the
// two texts as typed (Latin-1), by JsonCpp's default stream writer.
std::string RangeSearchRequestJson(int company, const QString& start, const QString& stop);
// The point-to-point request: kind 7 and each text as Latin-1, cut to 15 bytes and
// zero-terminated in its 16-byte field.
TQPointToPointSearchRequest PointToPointRequest(const QString& start, const QString& stop,
                                                TQSearchRecordCallback onRecord, void* user);

class RangeSearch;
using RangeSearchAnchor = SearchAnchor<RangeSearch>;

// What one range search is started with: the texts go to the SDK as typed.
struct RangeSearchRequest {
    int company = 0;
    int protocol = 0;
    QString start;
    QString stop;
};

// Runs range searches and publishes what they find. A range search has no handle and cannot
// be stopped, so each search has a generation: records and end marks of an earlier search
// are dropped and never reach the list of a later one.
//
// Threads: the object lives on the GUI thread, where it is started and publishes. The SDK's
// callbacks run on library threads, several at once: they reach the engine only through an
// anchor that the destructor clears once no callback is inside, build the device objects
// there (given the GUI thread's affinity before they are listed), keep the result list under
// the engine's mutex and hand the publishing to the GUI thread as an event.
//
// Lifetime of the devices: a found device belongs to the engine until it is published; a
// published one belongs to the IP-range device list, which retires it at the next start
// (freed once nothing holds it, never while a callback could still reach it: callbacks
// touch only devices they made themselves and the list under the mutex).
class RangeSearch : public FoundList {
    Q_OBJECT
public:
    explicit RangeSearch(QObject* parent = nullptr);
    // Waits for callbacks still inside and frees the devices found but never published.
    ~RangeSearch() override;

    // Starts a new search: empties the result list, frees the unpublished devices of the
    // earlier search and retires its published ones with the IP-range list (the caller's
    // tables must have let go of them before), then calls the SDK. A call the library
    // refuses without calling back counts as ended at once. GUI thread.
    void Start(const RangeSearchRequest& request);

    // SDK callbacks; user is the context the engine handed the library.
    static std::int32_t OnSdkSearchRecord(const SearchDevRsp* record, void* user);
    static void OnJsonSearchReply(const char* text, void* user);
    // One found device (record) or the end of the search (null) of the search with the given
    // generation. No duplicate check: a device reported twice is listed twice. Any thread.
    void AddSearchResult(const SearchDevRsp* record, std::uint64_t generation);

    // Drops the first occurrence of a device from the result list; true when the list is
    // empty afterwards. Any thread.
    bool RemoveDevice(DeviceInfo* device);

    // The devices found and the search state: FoundList. A search publishes once per end
    // of the current search (a reply that is not JSON ends it too, and a later end
    // publishes again).

protected:
    void Store(const QList<DeviceInfo*>& devices) override;

private:
    std::shared_ptr<RangeSearchAnchor> anchor_;
};
