#!/usr/bin/env python3
"""The fence between the layers of src/, checked from the sources.

Refuses, with the file and line of each:
  - an #include that climbs ("../"), anywhere in src/, tests/, tools/, bench/, sim/ and sdk/;
  - an #include of a folder of src/ that the including layer does not see: a layer sees
    itself and the layers it names after SEES in src/CMakeLists.txt, and no layer sees
    variant/ (only the programs' own folders do); and a layer that sees one it does not link;
  - a Qt header of a module the including layer does not link: the Qt5:: libraries a layer
    names after LIBS, those of the layers it links, and the modules those depend on; in
    <...> and in "..." alike (a quoted name that is no file beside the including one is
    looked up in the include roots, where the Qt headers are too);
  - a call of a device library that takes a session's number, anywhere in src/ but the one
    file that holds the typed handles' calls (device/sessionhandle.cpp): elsewhere a session
    is a typed handle, which only its own library's calls take.

The link checks of the build (tq_<layer>_linkcheck) catch the rest: a call into a higher
layer through a declaration of its own. Run from anywhere:
  tools/fence.py [--root <checkout>] [--qt-headers <Qt include folder>]
Exit status 0 when the fence holds, 1 with the list of breaches, 2 when it cannot check.
"""

import argparse
import glob
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
CLIMB_FOLDERS = ("src", "tests", "tools", "bench", "sim", "sdk")
# Qt modules and the modules they link in turn.
QT_MODULE_DEPENDS = {
    "Core": (),
    "Gui": ("Core",),
    "Widgets": ("Gui",),
    "Network": ("Core",),
    "Concurrent": ("Core",),
    "Test": ("Core",),
    "Xml": ("Core",),
    "Sql": ("Core",),
    "DBus": ("Core",),
    "PrintSupport": ("Widgets",),
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
LAYER_CALL = re.compile(r"^\s*tq_layer\(([^)]*)\)", re.M)
# The device libraries' calls on a session's number, and the one file that may make them.
SESSION_CALL = re.compile(
    r"\b(TQNetConnectionStartEx|TQNetConnectionStop|TQNetGetDevInfo|TQNetQueryParamEx|TQNetQueryParam|"
    r"TQNetSetParamEx|TQNetSetParam|TQNetPTZControl|TQNetRemoteTest|TQNetExportBackupNew|"
    r"TQNetRemoteParamImportNew|TQNetStartRemoteUpgrade|TQOnvifConnectionStart|TQOnvifConnectionStop|"
    r"TQOnvifQueryParamEx|TQOnvifSetParam|TQOnvifSessionPort|tq_create_device|tq_device_login_ex|tq_get_device_type|"
    r"tq_device_logout|tq_destroy_device)\s*\(")
SESSION_CALLS_FILE = os.path.join("src", "device", "sessionhandle.cpp")
VARIANT_LINK = re.compile(r"target_link_libraries\(\s*tq_\w+\s+PUBLIC\s+([^)]*)\)")


def parse_call(args):
    """Splits 'folder SEES a b LIBS c d' into (folder, {'SEES': [...], 'LIBS': [...]})."""
    words = args.split()
    folder, lists, key = words[0], {"SEES": [], "LIBS": []}, None
    for word in words[1:]:
        if word in lists:
            key = word
        elif key:
            lists[key].append(word)
    return folder, lists


def read_layers(root):
    """Each folder of src/ with the folders it sees and the libraries it links."""
    with open(os.path.join(root, "src", "CMakeLists.txt"), encoding="utf-8") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    layers = {}
    for call in LAYER_CALL.finditer(text):
        folder, lists = parse_call(call.group(1))
        layers[folder] = {"sees": set(lists["SEES"]), "libs": lists["LIBS"]}
    # The programs' own folder sees every layer and links what its libraries name.
    libs = []
    for path in glob.glob(os.path.join(root, "src", "variant", "*", "CMakeLists.txt")):
        with open(path, encoding="utf-8") as f:
            for link in VARIANT_LINK.finditer(f.read()):
                libs += link.group(1).split()
    layers["variant"] = {"sees": set(layers), "libs": sorted(set(libs))}
    return layers


def linked_layers(layers):
    """The layers each layer links, directly or through the layers it links."""
    result = {}

    def of(folder):
        if folder not in result:
            result[folder] = set()
            for lib in layers[folder]["libs"]:
                if lib.startswith("tq_") and lib[3:] in layers:
                    result[folder] |= {lib[3:]} | of(lib[3:])
        return result[folder]

    for folder in layers:
        of(folder)
    return result


def qt_modules(layers):
    """The Qt modules each layer links, directly, through its lower layers or through Qt."""
    def closure(modules):
        todo, seen = list(modules), set()
        while todo:
            module = todo.pop()
            if module not in seen:
                seen.add(module)
                todo += QT_MODULE_DEPENDS.get(module, ())
        return seen

    result = {}

    def of(folder):
        if folder not in result:
            own = set()
            for lib in layers[folder]["libs"]:
                if lib.startswith("Qt5::"):
                    own.add(lib[len("Qt5::"):])
                elif lib.startswith("tq_") and lib[3:] in layers:
                    own |= of(lib[3:])
            result[folder] = closure(own)
        return result[folder]

    for folder in layers:
        of(folder)
    return result


def find_qt_headers(given):
    if given:
        return given if os.path.isdir(os.path.join(given, "QtCore")) else None
    candidates = []
    try:
        out = subprocess.run(["qmake", "-query", "QT_INSTALL_HEADERS"], capture_output=True,
                             text=True, check=False).stdout.strip()
        candidates.append(out)
    except OSError:
        pass
    candidates += glob.glob("/usr/include/*/qt5") + ["/usr/include/qt5"]
    for folder in candidates:
        if folder and os.path.isdir(os.path.join(folder, "QtCore")):
            return folder
    return None


def header_modules(qt_root):
    """Which Qt module each include name belongs to ("QWidget", "QtWidgets/qwidget.h", "QtWidgets")."""
    owners = {}
    for entry in sorted(os.listdir(qt_root)):
        if not entry.startswith("Qt") or not os.path.isdir(os.path.join(qt_root, entry)):
            continue
        module = entry[2:]
        owners.setdefault(entry, set()).add(module)
        for name in os.listdir(os.path.join(qt_root, entry)):
            owners.setdefault(name, set()).add(module)
            owners.setdefault(entry + "/" + name, set()).add(module)
    return owners


def source_files(folder):
    for base, _, names in os.walk(folder):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(base, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), match.group(2)


def beside(path, name):
    """Whether a quoted include names a file in the including file's own folder (found
    there before any include root)."""
    return os.path.isfile(os.path.join(os.path.dirname(path), name))


def check(root, qt_root):
    breaches = []
    layers = read_layers(root)
    modules = qt_modules(layers)
    owners = header_modules(qt_root)

    def refuse(path, number, text):
        breaches.append(f"{os.path.relpath(path, root)}:{number}: {text}")

    # A layer sees only layers it links: seeing a higher one would let it call up.
    linked = linked_layers(layers)
    for folder, layer in sorted(layers.items()):
        for seen in sorted(layer["sees"] - linked[folder]):
            breaches.append(f"src/CMakeLists.txt: {folder} sees {seen}/ but does not link it")

    checked = 0
    for top in CLIMB_FOLDERS:
        for path in source_files(os.path.join(root, top)):
            checked += 1
            for number, _, name in includes(path):
                if ".." in name.split("/"):
                    refuse(path, number, f'"{name}" climbs; include it by its path from an include root')

    for folder, layer in sorted(layers.items()):
        allowed = layer["sees"] | {folder}
        for path in source_files(os.path.join(root, "src", folder)):
            for number, bracket, name in includes(path):
                first = name.split("/")[0]
                if bracket == '"' and "/" in name and first in layers and first not in allowed:
                    if first == "variant":
                        refuse(path, number, f'"{name}": no layer includes variant/; ask the '
                               'installed program (core/program.h) for a part declared in this layer')
                    else:
                        refuse(path, number, f'"{name}": {folder}/ does not see {first}/ '
                               f'(it sees {", ".join(sorted(layer["sees"])) or "no other layer"})')
                elif name in owners and not (bracket == '"' and beside(path, name)):
                    used = owners[name]
                    if not used & modules[folder]:
                        shown = f"<{name}>" if bracket == "<" else f'"{name}"'
                        refuse(path, number, f"{shown} is Qt {'/'.join(sorted(used))}, which {folder}/ "
                               f"does not link (it links Qt {', '.join(sorted(modules[folder]))})")

    for path in source_files(os.path.join(root, "src")):
        if os.path.relpath(path, root) == SESSION_CALLS_FILE:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                code = line.split("//", 1)[0]
                match = SESSION_CALL.search(code)
                if match:
                    refuse(path, number, f"{match.group(1)} takes a session's number: call it through the "
                           "session's typed handle (device/sessionhandle.h)")
    return breaches, checked, len(layers)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--qt-headers", default="")
    options = parser.parse_args()
    qt_root = find_qt_headers(options.qt_headers)
    if not qt_root:
        print("fence: no Qt 5 include folder found (give --qt-headers)", file=sys.stderr)
        return 2
    breaches, checked, count = check(os.path.abspath(options.root), qt_root)
    for breach in breaches:
        print(breach)
    if breaches:
        print(f"fence: {len(breaches)} breach(es)", file=sys.stderr)
        return 1
    print(f"fence: holds ({count} layers, {checked} files)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
