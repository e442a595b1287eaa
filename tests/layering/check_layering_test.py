#!/usr/bin/env python3
"""The layering check on small trees: each case plants files and expects exactly the listed
violations (file:line and the start of the text), or none."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).resolve().parents[2] / "tools" / "layering" / "check_layering.py"
sys.path.insert(0, str(CHECKER.parent))
import check_layering  # noqa: E402

# A module list as the real ones are written: shared, Linux and Windows files of one module.
PLATFORM_LISTS = """
# comment naming LINUX_SOURCES fake.cpp
lanfan_module(platform
  SOURCES
    shared.cpp
  LINUX_SOURCES
    posix_thing.cpp
  WIN_SOURCES
    win/win_thing.cpp
  PUBLIC_LIBS lanfan_base)
"""
ALLOWED = "shell/   # the window\nmain.cpp\nplatform/glib_owners.hpp\n"

CASES = [
    # name, {path under src/: content}, expected [(path:line, text start)]
    ("a module includes itself and the modules above it",
     {"app/a.cpp": '#include "app/a.hpp"\n#include "auth/b.hpp"\n#include "base/c.hpp"\n',
      "main.cpp": '#include "shell/shell.hpp"\n'}, []),
    ("an upward include",
     {"json/reader.cpp": '#include <string>\n#include "app/config.hpp"\n'},
     [("src/json/reader.cpp:2", 'the json module includes "app/config.hpp" of the app module')]),
    ("an upward include from a win folder",
     {"platform/win/win_thing.cpp": '#include <windows.h>\n#  include "auth/session_store.hpp"\n'},
     [("src/platform/win/win_thing.cpp:2", 'the platform module includes "auth/session_store.hpp"')]),
    ("the window and the program include from the modules above",
     {"shell/w.cpp": '#include "app/bridge.hpp"\n', "app/x.cpp": '#include "shell/w.hpp"\n'},
     [("src/app/x.cpp:1", 'the app module includes "shell/w.hpp"')]),
    ("Windows headers belong in win folders",
     {"platform/win/win_thing.cpp": "#include <windows.h>\n#include <winhttp.h>\n",
      "platform/shared.cpp": "#include <cstdio>\n#include <Windows.h>\n",
      "auth/x.hpp": "#include <shlobj.h>\n",
      "platform/posix_thing.cpp": "#include <wincred.h>\n"},
     [("src/auth/x.hpp:1", "<shlobj.h> is a Windows header"),
      ("src/platform/posix_thing.cpp:1", "<wincred.h> is a Windows header"),
      ("src/platform/shared.cpp:2", "<Windows.h> is a Windows header")]),
    ("Linux headers belong in the listed Linux files",
     {"platform/posix_thing.cpp": "#include <unistd.h>\n#include <sys/mman.h>\n#include <curl/curl.h>\n",
      "platform/glib_owners.hpp": "#include <glib-object.h>\n",
      "shell/window.cpp": "#include <gtk/gtk.h>\n#include <webkit2/webkit2.h>\n",
      "main.cpp": "#include <unistd.h>\n",
      "platform/shared.cpp": "#include <fcntl.h>\n",
      "auth/sync.cpp": "#include <sys/mman.h>\n",
      "app/startup.hpp": "#include <pthread.h>\n",
      "platform/win/win_thing.cpp": "#include <windows.h>\n#include <dlfcn.h>\n",
      "platform/other.cpp": "#include <libsecret/secret.h>\n#include <gio/gio.h>\n"},
     [("src/app/startup.hpp:1", "<pthread.h> is a Linux header"),
      ("src/auth/sync.cpp:1", "<sys/mman.h> is a Linux header"),
      ("src/platform/other.cpp:1", "<libsecret/secret.h> is a Linux header"),
      ("src/platform/other.cpp:2", "<gio/gio.h> is a Linux header"),
      ("src/platform/shared.cpp:1", "<fcntl.h> is a Linux header"),
      ("src/platform/win/win_thing.cpp:2", "<dlfcn.h> is a Linux header")]),
    ("a condition on the system belongs in a system's own files",
     {"auth/session_store.hpp": "#pragma once\n#ifdef _WIN32\n#endif\n# if defined(__linux__) && X\n#endif\n",
      "platform/posix_thing.cpp": "#if defined(__linux__)\n#endif\n",
      "platform/win/win_thing.cpp": "#ifndef _WIN32\n#endif\n",
      "app/x.cpp": "// #ifdef _WIN32 in a comment\n#if LANFAN_WIN32_STYLE\n#endif\n"},
     [("src/auth/session_store.hpp:2", "a condition on the system (_WIN32)"),
      ("src/auth/session_store.hpp:4", "a condition on the system (__linux__)")]),
    ("a file named only in a comment or under SOURCES is shared, as is a Linux file's header",
     {"platform/fake.cpp": "#include <spawn.h>\n",
      "platform/shared.cpp": "#include <sys/stat.h>\n",
      "platform/posix_thing.hpp": "#include <pthread.h>\n"},
     [("src/platform/fake.cpp:1", "<spawn.h> is a Linux header"),
      ("src/platform/posix_thing.hpp:1", "<pthread.h> is a Linux header"),
      ("src/platform/shared.cpp:1", "<sys/stat.h> is a Linux header")]),
]


def plant(root, files):
    (root / "src" / "platform").mkdir(parents=True)
    (root / "src" / "platform" / "CMakeLists.txt").write_text(PLATFORM_LISTS, encoding="utf-8")
    for relative, content in files.items():
        path = root / "src" / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content, encoding="utf-8")
    (root / "allowed.txt").write_text(ALLOWED, encoding="utf-8")


class CheckLayering(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                root = pathlib.Path(tmp)
                plant(root, files)
                found = check_layering.check(root, root / "allowed.txt")
                self.assertEqual(len(found), len(expected), "\n".join(found))
                for line, (where, text) in zip(found, expected):
                    self.assertTrue(line.startswith(f"{where}: {text}"), f"{line!r} is not {where}: {text}")

    def test_program_reports_and_fails(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            plant(root, {"base/a.cpp": '#include "json/value.hpp"\n'})
            run = subprocess.run([sys.executable, str(CHECKER), str(root)], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn('src/base/a.cpp:1: the base module includes "json/value.hpp"', run.stdout)
            plant_clean = root / "src" / "base" / "a.cpp"
            plant_clean.write_text('#include "base/a.hpp"\n', encoding="utf-8")
            run = subprocess.run([sys.executable, str(CHECKER), str(root)], capture_output=True, text=True)
            self.assertEqual((run.returncode, run.stdout), (0, ""))


if __name__ == "__main__":
    unittest.main()
