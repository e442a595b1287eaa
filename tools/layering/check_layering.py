#!/usr/bin/env python3
"""Checks the layering of the sources under src/ (see the README's Architecture section).

Two rules, for every #include of every file under src/:
  1. A module includes only itself and the modules above it, in the order
     base, json, url, platform, accounts, auth, app, shell, main (src/main.cpp).
  2. A system's headers are included, and the system is asked for (#ifdef _WIN32, __linux__, ...),
     only in that system's own files:
     - Windows headers (windows.h, winhttp.h, shlobj.h, ...) only in files under a "win/" folder;
     - POSIX/Linux headers (unistd.h, fcntl.h, sys/..., pthread.h, ...) and the Linux toolkit and
       library headers (gtk/, webkit2/, libsecret/, gio/, glib, curl/, ...) only in the Linux files:
       the files a module's CMakeLists.txt lists under LINUX_SOURCES and the files and folders named
       in linux_files.txt beside this script. A header is shared unless linux_files.txt names it:
       most headers beside a Linux file declare what a Windows file implements as well.

Usage: check_layering.py <source root>. Prints one line per violation and exits with 1 when
there is any, 0 otherwise.
"""

import pathlib
import re
import sys

MODULES = ["base", "json", "url", "platform", "accounts", "auth", "app", "shell", "main"]

WINDOWS_HEADERS = re.compile(
    r"^(win[a-z0-9_]*\.h|windef\.h|shlobj\.h|shellapi\.h|knownfolders\.h|objbase\.h|combaseapi\.h|"
    r"bcrypt\.h|ntstatus\.h|lmcons\.h|userenv\.h|ws2tcpip\.h|io\.h|direct\.h|process\.h)$",
    re.IGNORECASE)
LINUX_HEADERS = re.compile(
    r"^(unistd\.h|fcntl\.h|sys/.*|pthread\.h|spawn\.h|dlfcn\.h|poll\.h|dirent\.h|pwd\.h|"
    r"sched\.h|termios\.h|netdb\.h|netinet/.*|arpa/.*|linux/.*|"
    r"gtk/.*|gdk/.*|webkit2/.*|libsoup/.*|libsecret/.*|gio/.*|glib.*|gobject/.*|curl/.*|brotli/.*)$")

SYSTEM_CONDITION = re.compile(
    r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*?\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|_MSC_VER|"
    r"__MINGW32__|__MINGW64__)\b")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CMAKE_KEYWORDS = {"SOURCES", "LINUX_SOURCES", "WIN_SOURCES", "PUBLIC_LIBS", "PRIVATE_LIBS"}
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc"}


def module_of(relative):
    """The module of a path relative to src/: its first folder, or "main" for src/main.cpp."""
    parts = relative.parts
    return parts[0] if len(parts) > 1 else pathlib.Path(parts[0]).stem


def linux_sources(src):
    """The paths (relative to src/) that the modules list under LINUX_SOURCES."""
    listed = set()
    for cmake in sorted(src.glob("*/CMakeLists.txt")):
        text = re.sub(r"#[^\n]*", "", cmake.read_text(encoding="utf-8"))
        for call in re.finditer(r"lanfan_module\s*\((.*?)\)", text, re.DOTALL):
            keyword = None
            for token in call.group(1).split()[1:]:
                if token in CMAKE_KEYWORDS:
                    keyword = token
                elif keyword == "LINUX_SOURCES":
                    listed.add(cmake.parent.relative_to(src) / token)
    return listed


def allow_list(path):
    """The entries of linux_files.txt: paths relative to src/, a folder ending in "/"."""
    if not path.exists():
        return []
    entries = []
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            entries.append(line)
    return entries


def is_linux_file(relative, listed, allowed):
    if relative in listed:
        return True
    text = relative.as_posix()
    return any(text.startswith(entry) if entry.endswith("/") else text == entry for entry in allowed)


def check(root, allow_path=None):
    """The violations in the tree at `root` (one text each, sorted by file and line)."""
    src = root / "src"
    listed = linux_sources(src)
    allowed = allow_list(allow_path or pathlib.Path(__file__).with_name("linux_files.txt"))
    order = {name: i for i, name in enumerate(MODULES)}
    found = []
    for path in sorted(p for p in src.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES):
        relative = path.relative_to(src)
        module = module_of(relative)
        if module not in order:
            continue  # build-time tools and data beside a module's sources are not module code
        windows_file = "win" in relative.parts[:-1]
        linux_file = not windows_file and is_linux_file(relative, listed, allowed)
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            where = f"src/{relative.as_posix()}:{number}"
            condition = SYSTEM_CONDITION.match(line)
            if condition and not windows_file and not linux_file:
                found.append(f"{where}: a condition on the system ({condition.group(1)}) in a file that "
                             f"both systems build")
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            if kind == '"':
                included = name.split("/", 1)[0] if "/" in name else None
                if included in order and order[included] > order[module]:
                    found.append(f"{where}: the {module} module includes \"{name}\" of the {included} "
                                 f"module, which comes after it")
            elif WINDOWS_HEADERS.match(name) and not windows_file:
                found.append(f"{where}: <{name}> is a Windows header, outside the Windows files (win/)")
            elif LINUX_HEADERS.match(name) and not linux_file:
                found.append(f"{where}: <{name}> is a Linux header, outside the Linux files "
                             f"(LINUX_SOURCES and tools/layering/linux_files.txt)")
    return found


def main(argv):
    if len(argv) != 2:
        print("usage: check_layering.py <source root>", file=sys.stderr)
        return 2
    found = check(pathlib.Path(argv[1]))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
