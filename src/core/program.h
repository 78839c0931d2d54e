#pragma once
// The program seam. Tarrow and Quillet build from one tree; everything in which they differ
// is the program object that the linked program installs as the executable starts
// (src/variant/<program>). No layer below names a program: it reads the program's plain
// values here, and asks the installed object for the part it declared in its own layer
// (`ProgramPart<UpgradeVariant>()` in the device layer, `ProgramPart<UpgradeRunVariant>()`
// in the upgrade layer). A program that lacks a part gets the layer's own default.

#include <QString>
#include <QStringList>

#include <utility>

struct VariantTraits {
    // Folder of the settings below the user's configuration folder.
    QString settingsFolder;
    // The program's own language menu (files in menu order) for the brands that take the
    // program's menu rather than one of their own; empty: those brands keep their own.
    QStringList programLanguageMenu;
    // The blocking HTTP client writes the request diagnostics (masked) to the debug output.
    bool httpDiagnostics = false;
    // The factory-reset page may show its device-type box (for the brands whose profile has it).
    bool resetTypeBox = false;
};

// A program: its plain values, and by derivation the parts the higher layers declare.
class Program {
public:
    explicit Program(VariantTraits programTraits) : traits(std::move(programTraits)) {}
    virtual ~Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    const VariantTraits traits;
};

// Makes `program` the one every layer reads; it must live until the process ends. Any thread.
void InstallProgram(const Program* program);
// The installed program. Without one the process stops with a message: a program, test or
// tool that reaches this links a variant library, whose program installs itself.
const Program& CurrentProgram();

// The installed program's part `Part` (an interface a layer declares for what it asks of the
// program), or nullptr when the program has no such part.
template <class Part>
const Part* ProgramPart()
{
    return dynamic_cast<const Part*>(&CurrentProgram());
}
