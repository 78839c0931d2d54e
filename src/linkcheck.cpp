// The stub program of the layers' link checks (tq_<layer>_linkcheck, src/CMakeLists.txt).
// Each check links every object of one layer with the layers below it and this file only, so
// the link fails when the layer calls anything that only a higher layer or a program
// defines. The program object it installs has no parts: each layer's calls to the program
// take their own defaults. It is built, never run.

#include "core/program.h"

int main()
{
    static const Program stub{VariantTraits()};
    InstallProgram(&stub);
    return 0;
}
