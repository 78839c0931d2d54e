#pragma once
// The table of suites a group executable runs (cmake/TqTests.cmake writes one per group and
// program; suitemain.cpp is their main).

struct TqSuite {
    const char* name; // tst_<name>_<program>: the ctest entry, and the link it is called by
    int (*run)(int argc, char* argv[]);
};

// Ends with an entry whose name is null.
extern const TqSuite kTqSuites[];

// The program the executable was linked for: "tarrow" or "quillet".
const char* TqTestVariant();
