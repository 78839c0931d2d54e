#pragma once
// What a search engine hands the device libraries as the user pointer of one run, and the
// registry every such context stays in until it is freed.
//
// A run of the libraries may outlive its engine (a native or range search cannot be stopped),
// so its callbacks reach the engine only through an anchor that the engine clears in its
// destructor once no callback is inside; later callbacks find it empty and change nothing.
// A context is freed by the run's end-mark callback, or by the engine after a stop that
// succeeded or a start the library refused.

#include "SearchDevRsp.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>

template <class Engine>
struct SearchAnchor {
    std::shared_mutex lock;
    Engine* engine = nullptr;

    // Waits for callbacks still inside; later ones find the anchor empty.
    void Clear()
    {
        std::unique_lock<std::shared_mutex> hold(lock);
        engine = nullptr;
    }
};

// The user pointer of one run: which engine and which search (generation) it belongs to.
template <class Engine>
struct SearchChannel {
    std::shared_ptr<SearchAnchor<Engine>> anchor;
    std::uint64_t generation = 0;

    // A new context, kept in the registry until Free.
    static SearchChannel* New(const std::shared_ptr<SearchAnchor<Engine>>& anchor, std::uint64_t generation)
    {
        auto* c = new SearchChannel{anchor, generation};
        std::lock_guard<std::mutex> hold(RegistryMutex());
        Registry().insert(c);
        return c;
    }

    // Leaves the registry and is freed; null is nothing.
    static void Free(SearchChannel* c)
    {
        if (!c)
            return;
        {
            std::lock_guard<std::mutex> hold(RegistryMutex());
            Registry().erase(c);
        }
        delete c;
    }

    // Hands a found record (null: the run's end mark) to the engine while it is there:
    // engine->AddSearchResult(record, extra..., generation).
    template <class... Extra>
    void Deliver(const SearchDevRsp* record, Extra... extra)
    {
        std::shared_lock<std::shared_mutex> hold(anchor->lock);
        if (Engine* engine = anchor->engine)
            engine->AddSearchResult(record, extra..., generation);
    }

private:
    // Every context not yet freed: one the libraries cut short at shut-down stays reachable.
    static std::mutex& RegistryMutex()
    {
        static std::mutex m;
        return m;
    }
    static std::set<SearchChannel*>& Registry()
    {
        static auto* channels = new std::set<SearchChannel*>; // never destroyed
        return *channels;
    }
};
