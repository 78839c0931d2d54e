#pragma once
// The screenshot program: pictures of the program's windows and pages for a look by a person.
// Each picture is made by a scene, a function registered under a name; the program starts up
// as the program does and runs the named scenes (all without a name), writing
// <output folder>/<picture>.png:
//
//   tq_shots_<program> [--language FILE] <program folder> <output folder> [scene...]
//   tq_shots_<program> --list
//
// Run it under an X server (xvfb-run -a -s "-screen 0 1440x900x24") or offscreen
// (QT_QPA_PLATFORM=offscreen), in a network namespace of its own where the machine allows
// one: `unshare -n sh -c 'ip link set lo up && ...'`. Its device traffic stays on loopback.
//
// Adding a scene: one file in tools/shots/scenes/ (the build picks it up) with a function
// that sets up its devices on the stage (stage.h), opens its page, works it and grabs, and
// one registration line:
//
//   bool Reboot(shots::Stage& stage) { ...; return stage.Grab(QStringLiteral("reboot-after")); }
//   TQ_SHOTS_SCENE("reboot", "the reboot page during and after a run", Reboot);
//
// Every picture's texts are measured against their grounds (tests/support/textcontrast.h):
// a text too faint to read fails the scene, so ctest's tq_shots_looks_<program> fails a look
// that draws one.
//
// A scene returns whether all its pictures came out. Each scene runs in a process of its
// own, so it starts from a fresh program, settings folder and farm, and it ends within its
// time limit: a dialog it does not answer is cancelled, grabbed and reported, a wait that
// does not end is reported with the scene's last step.

namespace shots {

class Stage;

using SceneFunction = bool (*)(Stage& stage);

struct SceneOptions {
    // Longest the scene may take, start-up and shut-down included.
    int limitSeconds = 120;
};

// Registers a scene; names are unique. Returns true, for use in a static initialiser.
bool AddScene(const char* name, const char* about, SceneFunction run, SceneOptions options = {});

} // namespace shots

#define TQ_SHOTS_CONCAT2(a, b) a##b
#define TQ_SHOTS_CONCAT(a, b) TQ_SHOTS_CONCAT2(a, b)
// TQ_SHOTS_SCENE(name, about, function[, options]) at namespace scope.
#define TQ_SHOTS_SCENE(...) \
    static const bool TQ_SHOTS_CONCAT(tqShotsScene, __LINE__) = shots::AddScene(__VA_ARGS__)
