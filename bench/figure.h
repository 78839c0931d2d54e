#pragma once

// The benchmarks print each figure as one JSON line on stdout; bench/run reads them.

#include <cstdio>
#include <string>

namespace bench {

inline void Print(const char* figure, const std::string& fields)
{
    std::printf("{\"figure\":\"%s\",%s}\n", figure, fields.c_str());
    std::fflush(stdout);
}

inline std::string Num(const char* key, double v)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "\"%s\":%.4f", key, v);
    return buf;
}

} // namespace bench
