#include "core/program.h"

#include <QtGlobal>

#include <atomic>

namespace {
// Constant-initialised, so a program may install itself from a static initialiser.
std::atomic<const Program*> g_program{nullptr};
} // namespace

void InstallProgram(const Program* program) { g_program.store(program); }

const Program& CurrentProgram()
{
    const Program* program = g_program.load();
    if (!program)
        qFatal("No program is installed: link the program's variant library.");
    return *program;
}
