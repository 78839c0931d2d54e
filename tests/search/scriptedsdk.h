#pragma once
// A scripted stand-in for the SDK search calls of the LAN search (and of the upgrade check,
// which takes every answer with the address it came from): it records every start and stop,
// and the test delivers replies and end marks, from as many threads as it likes. It keeps the
// libraries' contract: once a stop returns, no callback of the run runs or will run and no end
// mark comes; a run ends with at most one end mark.

#include "search/lansearch.h"
#include "search/searchrecord.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace scripted {

enum class Kind { Multi, Native, Onvif };

struct Run {
    Kind kind;
    std::int32_t handle = 0;
    std::string options;
    std::uint8_t searchKind = 0;
    TQWrapperTextCallback onText = nullptr;
    TQSearchRecordCallback onRecord = nullptr;
    // A run that takes every answer with the address it came from.
    TQWrapperAnswerCallback onAnswerText = nullptr;
    TQSearchAnswerCallback onAnswerRecord = nullptr;
    void* user = nullptr;
    std::mutex gate; // held while a callback runs; a stop waits for it
    bool stopped = false;
    bool ended = false;

    // One reply, which came from `from` (by default: the address it names, as a device
    // answering for itself); false when the run no longer delivers.
    bool Text(const char* text, const char* from = nullptr)
    {
        std::lock_guard<std::mutex> lock(gate);
        if (stopped || ended)
            return false;
        if (!text)
            ended = true;
        if (!onAnswerText) {
            onText(text, user);
            return true;
        }
        std::string sender = from ? from : "";
        if (text && !from) {
            if (const std::optional<SearchDevRsp> r = ParseMultiSearchReply(text))
                sender = r->ip;
        }
        onAnswerText(text, text ? sender.c_str() : nullptr, user);
        return true;
    }
    bool Record(const SearchDevRsp* record, const char* from = nullptr)
    {
        std::lock_guard<std::mutex> lock(gate);
        if (stopped || ended)
            return false;
        if (!record)
            ended = true;
        // The SDK hands only its 452-byte part.
        std::unique_ptr<char[]> part;
        if (record) {
            part = std::make_unique<char[]>(SEARCH_DEV_RSP_SDK_SIZE);
            std::memcpy(part.get(), record, SEARCH_DEV_RSP_SDK_SIZE);
        }
        const auto* handed = reinterpret_cast<const SearchDevRsp*>(part.get());
        if (onAnswerRecord) {
            const std::string sender = from ? from : record ? std::string(record->ip) : std::string();
            onAnswerRecord(handed, record ? sender.c_str() : nullptr, user);
        } else {
            onRecord(handed, user);
        }
        return true;
    }
    bool End() { return kind == Kind::Multi ? Text(nullptr) : Record(nullptr); }
};

struct Sdk {
    std::mutex m;
    std::vector<std::shared_ptr<Run>> runs;
    std::vector<std::int32_t> multiStops, onvifStops;
    std::int32_t next = 100;
    bool refuseAll = false;

    // How many stops of each kind were asked for; any thread.
    std::size_t MultiStops()
    {
        std::lock_guard<std::mutex> lock(m);
        return multiStops.size();
    }
    std::size_t OnvifStops()
    {
        std::lock_guard<std::mutex> lock(m);
        return onvifStops.size();
    }

    static Sdk*& Current()
    {
        static Sdk* current = nullptr;
        return current;
    }

    // Makes a run visible to the test (Of, Last) once `fill` has set it up: the test may
    // deliver from another thread the moment it sees the run, so a half-made run (no
    // callback yet) must never be seen.
    template <class Fill>
    std::shared_ptr<Run> Add(Kind kind, Fill fill)
    {
        auto r = std::make_shared<Run>();
        r->kind = kind;
        fill(*r);
        std::lock_guard<std::mutex> lock(m);
        r->handle = next++;
        runs.push_back(r);
        return r;
    }
    std::vector<std::shared_ptr<Run>> Of(Kind kind)
    {
        std::lock_guard<std::mutex> lock(m);
        std::vector<std::shared_ptr<Run>> out;
        for (const auto& r : runs)
            if (r->kind == kind)
                out.push_back(r);
        return out;
    }
    std::shared_ptr<Run> Last(Kind kind)
    {
        auto all = Of(kind);
        return all.empty() ? nullptr : all.back();
    }
    bool Stop(std::int32_t handle)
    {
        std::shared_ptr<Run> run;
        {
            std::lock_guard<std::mutex> lock(m);
            for (const auto& r : runs)
                if (r->handle == handle)
                    run = r;
        }
        if (!run)
            return false;
        std::lock_guard<std::mutex> lock(run->gate);
        if (run->ended || run->stopped)
            return false;
        run->stopped = true;
        return true;
    }

    static void FillRecordRun(Run& r, const TQSdkSearchRequest* request)
    {
        r.searchKind = request->kind;
        r.onRecord = request->onRecord;
        r.user = request->user;
    }
    static std::int32_t StartMulti(const char* options, TQWrapperTextCallback cb, void* user)
    {
        Sdk* s = Current();
        if (s->refuseAll)
            return 0;
        return s->Add(Kind::Multi, [&](Run& r) {
                    r.options = options;
                    r.onText = cb;
                    r.user = user;
                })->handle;
    }
    static std::int32_t StartMultiAnswers(const char* options, TQWrapperAnswerCallback cb, void* user)
    {
        Sdk* s = Current();
        if (s->refuseAll)
            return 0;
        return s->Add(Kind::Multi, [&](Run& r) {
                    r.options = options;
                    r.onAnswerText = cb;
                    r.user = user;
                })->handle;
    }
    static std::int32_t StopMulti(std::int32_t handle)
    {
        Sdk* s = Current();
        {
            std::lock_guard<std::mutex> lock(s->m);
            s->multiStops.push_back(handle);
        }
        return s->Stop(handle) ? TQ_OK : TQ_FAIL;
    }
    static std::int32_t NetSearch(const TQSdkSearchRequest* request)
    {
        Sdk* s = Current();
        if (s->refuseAll)
            return TQ_ERR_NOT_INITIALISED;
        s->Add(Kind::Native, [&](Run& r) { FillRecordRun(r, request); });
        return TQ_OK;
    }
    static std::int32_t OnvifStart(const TQSdkSearchRequest* request)
    {
        Sdk* s = Current();
        if (s->refuseAll)
            return 0;
        return s->Add(Kind::Onvif, [&](Run& r) { FillRecordRun(r, request); })->handle;
    }
    static std::int32_t OnvifAnswers(const TQSdkAnswerSearchRequest* request)
    {
        Sdk* s = Current();
        if (s->refuseAll)
            return 0;
        return s->Add(Kind::Onvif, [&](Run& r) {
                    r.searchKind = request->kind;
                    r.onAnswerRecord = request->onAnswer;
                    r.user = request->user;
                })->handle;
    }
    static std::int32_t OnvifStop(std::int32_t* handle)
    {
        Sdk* s = Current();
        const std::int32_t h = *handle;
        *handle = 0;
        {
            std::lock_guard<std::mutex> lock(s->m);
            s->onvifStops.push_back(h);
        }
        return s->Stop(h) ? TQ_OK : TQ_FAIL;
    }

    void Install()
    {
        Current() = this;
        SearchSdk& calls = SearchSdkCalls();
        calls.startMultiSearch = &StartMulti;
        calls.stopMultiSearch = &StopMulti;
        calls.netSearchDev = &NetSearch;
        calls.onvifSearchStart = &OnvifStart;
        calls.onvifSearchStop = &OnvifStop;
        calls.startMultiSearchAnswers = &StartMultiAnswers;
        calls.onvifSearchAnswers = &OnvifAnswers;
    }
    ~Sdk()
    {
        if (Current() == this) {
            ResetSearchSdk();
            Current() = nullptr;
        }
    }
};

// A multi-device reply text of one device.
inline std::string MultiReply(const std::string& ip, const std::string& mac, const std::string& name = "cam")
{
    return "{\"wired ip\":\"" + ip + "\",\"mac\":\"" + mac + "\",\"dev name\":\"" + name
           + "\",\"activated\":true,\"dhcp\":\"static\",\"web port\":80,\"media port\":9000}";
}

// A native or ONVIF record of one device.
inline SearchDevRsp SdkRecord(const std::string& ip, const std::string& mac)
{
    SearchDevRsp r;
    std::memset(&r, 0, sizeof r);
    std::strncpy(r.ip, ip.c_str(), sizeof r.ip - 1);
    std::strncpy(r.mac, mac.c_str(), sizeof r.mac - 1);
    r.webPort = 80;
    r.mediaPort = 9000;
    r.netMode = 2;
    return r;
}

} // namespace scripted
