#pragma once
// Call tracing for diagnostics: with TQSDK_TRACE=1 every public call and every callback the
// libraries deliver writes one line to standard error, in the order they happen.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tqsdk {

inline bool TraceOn()
{
    static const bool on = [] {
        const char* v = std::getenv("TQSDK_TRACE");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
}

inline void Trace(const char* kind, const char* name)
{
    if (TraceOn())
        std::fprintf(stderr, "TQSDK %s %s\n", kind, name);
}

} // namespace tqsdk

#define TQ_TRACE_CALL() ::tqsdk::Trace("call", __func__)
