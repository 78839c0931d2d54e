/*
 * Records callback deliveries under one mutex and wakes waiting test threads. The static functions
 * take the Collector as their user pointer, append what came, count it, then notify; the wait
 * methods sleep until the counts suffice. The vectors have no locked accessor, so read them once
 * deliveries have stopped.
 */
#pragma once
// Collects what the libraries' callbacks deliver, from whatever thread they run on.
#include <QElapsedTimer>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TQNet.h"
#include "TQOnvifs.h"
#include "TQSDKWrapper.h"

struct Collector {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> texts;       // wrapper replies
    std::vector<SearchDevRsp> records;    // native / ONVIF records
    std::vector<std::string> froms;       // the searches that take every answer: where each came from
    int ends = 0;                         // null callbacks
    int afterEnd = 0;                     // callbacks after the first end mark
    int calls = 0;

    static void OnText(const char* text, void* user)
    {
        auto* c = static_cast<Collector*>(user);
        std::lock_guard<std::mutex> lock(c->m);
        ++c->calls;
        // Tested before ends is raised, so the first null is not counted as late: null, text, null
        // leaves ends at 2 and afterEnd at 2.
        if (c->ends)
            ++c->afterEnd;
        if (text)
            c->texts.push_back(text);
        else
            ++c->ends;
        c->cv.notify_all();
    }
    static int32_t OnRecord(const SearchDevRsp* record, void* user)
    {
        auto* c = static_cast<Collector*>(user);
        if (!c)
            return 0;
        std::lock_guard<std::mutex> lock(c->m);
        ++c->calls;
        if (c->ends)
            ++c->afterEnd;
        if (record)
            c->records.push_back(*record);
        else
            ++c->ends;
        c->cv.notify_all();
        return 1;
    }
    // Every answer with the address it came from (an answer search's text or record).
    static void OnAnswerText(const char* text, const char* from, void* user)
    {
        auto* c = static_cast<Collector*>(user);
        {
            // This block frees the mutex before OnText locks it again; std::mutex is not
            // recursive. The address goes in first, so a waiter woken by the count finds it.
            std::lock_guard<std::mutex> lock(c->m);
            if (text)
                c->froms.push_back(from ? from : "(none)");
        }
        OnText(text, user);
    }
    static int32_t OnAnswerRecord(const SearchDevRsp* record, const char* from, void* user)
    {
        auto* c = static_cast<Collector*>(user);
        if (!c)
            return 0;
        {
            std::lock_guard<std::mutex> lock(c->m);
            if (record)
                c->froms.push_back(from ? from : "(none)");
        }
        return OnRecord(record, user);
    }
    bool WaitEnd(int ms)
    {
        std::unique_lock<std::mutex> lock(m);
        // The predicate also catches an end that came before the wait began; false means ms ran
        // out first.
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ends > 0; });
    }
    bool WaitCalls(int n, int ms)
    {
        std::unique_lock<std::mutex> lock(m);
        // Null callbacks count too: two records and an end satisfy n = 3.
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return calls >= n; });
    }
    int Calls()
    {
        std::lock_guard<std::mutex> lock(m);
        return calls;
    }
};
