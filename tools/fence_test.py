#!/usr/bin/env python3
"""Cases of tools/fence.py over a small checkout of its own: a few layers, one program and
a Qt include folder with a header of each module that matters."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fence  # noqa: E402

LAYERS = """\
# core <- device <- widgets <- app
tq_layer(core LIBS Qt5::Core)
tq_layer(device SEES core
  LIBS tq_core Qt5::Network)
tq_layer(widgets SEES core device LIBS tq_device Qt5::Widgets)
tq_layer(app SEES core device widgets LIBS tq_widgets ${CMAKE_DL_LIBS})
"""
PROGRAM = "add_library(tq_prog OBJECT prog.cpp)\ntarget_link_libraries(tq_prog PUBLIC tq_app)\n"
QT_HEADERS = {
    "QtCore": ["QString", "qstring.h", "QtCore"],
    "QtGui": ["QColor"],
    "QtWidgets": ["QWidget", "QtWidgets"],
    "QtNetwork": ["QNetworkReply"],
}

# (file, include, words of the refusal, or None when the include is in order)
CASES = [
    ("src/core/a.cpp", "<QString>", None),
    ("src/core/a.cpp", "<vector>", None),
    ("src/core/a.cpp", '"a.h"', None),
    ("src/core/a.cpp", "<QWidget>", "<QWidget> is Qt Widgets, which core/ does not link"),
    ("src/core/a.h", "<QtWidgets/QWidget>", "<QtWidgets/QWidget> is Qt Widgets"),
    ("src/core/a.cpp", "<QtWidgets>", "<QtWidgets> is Qt Widgets"),
    # Quoted names reach the Qt headers through the include roots as well.
    ("src/core/a.cpp", '"QtWidgets/QWidget"', '"QtWidgets/QWidget" is Qt Widgets, which core/ does not link'),
    ("src/core/a.cpp", '"QWidget"', '"QWidget" is Qt Widgets'),
    ("src/core/a.cpp", '"QtCore/QString"', None),
    ("src/widgets/a.cpp", '"QtWidgets/QWidget"', None),
    ("src/device/a.cpp", "<QNetworkReply>", None),
    ("src/device/a.cpp", "<QtGui/QColor>", "is Qt Gui, which device/ does not link"),
    ("src/widgets/a.cpp", "<QNetworkReply>", None),  # through the device layer
    ("src/widgets/a.cpp", "<QColor>", None),  # Widgets links Gui
    ("src/device/a.cpp", '"core/x.h"', None),
    ("src/device/a.cpp", '"device/x.h"', None),
    ("src/device/a.cpp", '"widgets/x.h"', "device/ does not see widgets/"),
    ("src/core/a.cpp", '"device/x.h"', "core/ does not see device/ (it sees no other layer)"),
    ("src/core/a.cpp", '"variant/variant.h"', "no layer includes variant/"),
    ("src/app/a.cpp", '"variant/prog/x.h"', "no layer includes variant/"),
    ("src/variant/prog/a.cpp", '"app/x.h"', None),
    ("src/variant/prog/a.cpp", '"variant/prog/x.h"', None),
    ("src/variant/prog/a.cpp", "<QWidget>", None),
    ("src/device/a.cpp", '"../widgets/x.h"', "climbs"),
    ("src/core/a.cpp", '"./../core/x.h"', "climbs"),
    ("tests/core/a.cpp", '"../support/x.h"', "climbs"),
    ("tools/shots/scenes/a.cpp", '"../stage.h"', "climbs"),
    ("tests/core/a.cpp", '"device/x.h"', None),  # tests are no layer
]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class Checkout:
    def __init__(self, test):
        folder = tempfile.TemporaryDirectory()
        test.addCleanup(folder.cleanup)
        self.root = os.path.join(folder.name, "tree")
        self.qt = os.path.join(folder.name, "qt5")
        write(os.path.join(self.root, "src", "CMakeLists.txt"), LAYERS)
        write(os.path.join(self.root, "src", "variant", "prog", "CMakeLists.txt"), PROGRAM)
        for module, names in QT_HEADERS.items():
            for name in names:
                write(os.path.join(self.qt, module, name), "")

    def add(self, path, include):
        write(os.path.join(self.root, path), f"// a file\n#include {include}\n")

    def breaches(self):
        return fence.check(self.root, self.qt)[0]


class FenceTest(unittest.TestCase):
    def test_cases(self):
        for path, include, refusal in CASES:
            with self.subTest(path=path, include=include):
                tree = Checkout(self)
                tree.add(path, include)
                breaches = tree.breaches()
                if refusal is None:
                    self.assertEqual(breaches, [])
                else:
                    self.assertEqual(len(breaches), 1, breaches)
                    self.assertTrue(breaches[0].startswith(path + ":2: "), breaches[0])
                    self.assertIn(refusal, breaches[0])

    def test_a_layer_sees_only_layers_it_links(self):
        tree = Checkout(self)
        write(os.path.join(tree.root, "src", "CMakeLists.txt"),
              LAYERS.replace("tq_layer(device SEES core", "tq_layer(device SEES core widgets"))
        self.assertEqual(tree.breaches(), ["src/CMakeLists.txt: device sees widgets/ but does not link it"])

    def test_a_quoted_name_of_a_file_beside_is_that_file(self):
        tree = Checkout(self)
        write(os.path.join(tree.root, "src", "core", "QColor"), "")
        tree.add("src/core/a.cpp", '"QColor"')
        self.assertEqual(tree.breaches(), [])

    def test_session_calls_only_through_typed_handles(self):
        tree = Checkout(self)
        write(os.path.join(tree.root, "src", "device", "tasks.cpp"),
              "// TQNetSetParam(h, &r) in a comment is no call\nint x = TQNetSetParam(handle, &request);\n")
        write(os.path.join(tree.root, "src", "device", "sessionhandle.cpp"), "int y = TQNetSetParam(id, &r);\n")
        write(os.path.join(tree.root, "src", "app", "a.cpp"), "int z = tq_destroy_device (w);\n")
        breaches = sorted(tree.breaches())
        self.assertEqual(len(breaches), 2, breaches)
        self.assertTrue(breaches[0].startswith("src/app/a.cpp:1: tq_destroy_device takes a session's number"))
        self.assertTrue(breaches[1].startswith("src/device/tasks.cpp:2: TQNetSetParam takes a session's number"))

    def test_exit_status(self):
        tree = Checkout(self)
        tree.add("src/core/a.cpp", "<QString>")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fence.py")

        def run():
            return subprocess.run([sys.executable, script, "--root", tree.root, "--qt-headers", tree.qt],
                                  capture_output=True, text=True, check=False)

        held = run()
        self.assertEqual(held.returncode, 0, held.stdout + held.stderr)
        self.assertIn("holds (5 layers", held.stdout)
        tree.add("src/device/b.cpp", '"widgets/x.h"')
        tree.add("src/device/c.cpp", "<QWidget>")
        broken = run()
        self.assertEqual(broken.returncode, 1)
        self.assertEqual(len(broken.stdout.splitlines()), 2, broken.stdout)


if __name__ == "__main__":
    unittest.main()
