#pragma once
// Call tracing for diagnostics: with TQSDK_TRACE=1 every public call and every callback the
// libraries deliver writes one line to standard error, in the order they happen, and a call
// may tell what it did inside (the sealed-command exchange: each device left unanswered).
#include <cstdarg>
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

// One line of free text, for what a call did inside (an exchange's outcome per device).
__attribute__((format(printf, 1, 2))) inline void TraceText(const char* format, ...)
{
    if (!TraceOn())
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

} // namespace tqsdk

#define TQ_TRACE_CALL() ::tqsdk::Trace("call", __func__)
