// The main of a group executable (cmake/TqTests.cmake): runs the suite it is called as
// (build/tests/tst_<name>_<program> is a link to the group's executable), or the suite its
// first argument names, with the remaining arguments; with neither it lists its suites.
#include "suitetable.h"

#include <cstdio>
#include <cstring>

namespace {

const TqSuite* Find(const char* name)
{
    for (const TqSuite* s = kTqSuites; s->name; ++s)
        if (std::strcmp(name, s->name) == 0)
            return s;
    return nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    const char* path = argc > 0 ? argv[0] : "";
    const char* slash = std::strrchr(path, '/');
    if (const TqSuite* s = Find(slash ? slash + 1 : path))
        return s->run(argc, argv);
    // Called by the executable's own name: the suite is the first argument, and runs as if
    // called by its name (Qt takes the application's name from it).
    if (argc > 1) {
        if (const TqSuite* s = Find(argv[1])) {
            argv[1] = const_cast<char*>(s->name);
            return s->run(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "usage: %s <suite> [QtTest arguments...], or call a suite's link; suites:\n", path);
    for (const TqSuite* s = kTqSuites; s->name; ++s)
        std::fprintf(stderr, "  %s\n", s->name);
    return 2;
}
