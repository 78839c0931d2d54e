#pragma once
// A program object: the program's plain values and the parts it offers the layers, each part
// a class that implements the interface a layer declares (device/upgradevariant.h, ...).

#include "core/program.h"

#include <utility>

template <class... Parts>
class ProgramObject final : public Program, public Parts... {
public:
    explicit ProgramObject(VariantTraits traits) : Program(std::move(traits)) {}
};

// Installs the program made of `traits` and `Parts` (core/program.h); called once, from the
// static initialiser of the program's own folder, so that every executable that links the
// program has it before main.
template <class... Parts>
bool InstallProgramObject(VariantTraits traits)
{
    static const ProgramObject<Parts...> program(std::move(traits));
    InstallProgram(&program);
    return true;
}
