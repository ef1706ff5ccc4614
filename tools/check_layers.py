#!/usr/bin/env python3
"""Fails when a folder includes a folder above it.

The layers, bottom first: the platform (its facility interfaces, the PC
model, the host bridges), the shared tables and settings, the screen
toolkit, the serial driver, configuration and files, the application. A
folder may include its own headers and those of the folders ALLOWED names
for it. Unit tests in tests/<folder> may include what <folder> may, their
own folder, tests/support and the PC model they run on. Prints every include that breaks the order
and exits 1; exits 0 when there is none.
"""

import pathlib
import re
import sys

SYSTEM = ["platform", "shared", "screen", "serial", "config", "app"]

ALLOWED = {
    "platform": {"platform"},
    "platform/pc": {"platform", "platform/pc"},
    "platform/host": {"platform", "platform/pc", "platform/host"},
}
# Each layer of the system may use the platform's facility interfaces and
# every layer below it, never the PC model or the host bridges. The shared
# tables and settings need nothing but the standard library and the
# platform's facility headers (the key table's scan codes).
for index, layer in enumerate(SYSTEM[1:], start=1):
    ALLOWED[layer] = set(SYSTEM[: index + 1])
ALLOWED["shared"] = {"shared", "platform"}

# The host program, above the application, builds the PC over the host's
# terminal, clock and files: it sees every layer, the model and the bridges.
ALLOWED["main"] = set(SYSTEM) | {"platform/pc", "platform/host", "main"}

FOLDERS = sorted(list(ALLOWED) + ["tests/support"], key=len, reverse=True)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The folder a file or an include lies in: a key of ALLOWED,
    tests/support, tests/<key>, or None for any other place."""
    if path.startswith("tests/") and not path.startswith("tests/support/"):
        under = folder_of(path[len("tests/"):])
        return "tests/" + under if under in ALLOWED else None
    for folder in FOLDERS:
        if path.startswith(folder + "/"):
            return folder
    return None


def allowed_for(source):
    folder = folder_of(source)
    if folder is None or folder == "tests/support":
        return None  # bench, tools, the test support: they may use every layer
    if folder.startswith("tests/"):
        # A test runs its layer on the PC model (tests/platform tests the
        # whole platform), never with a layer above its own.
        under = folder[len("tests/"):]
        model = {"platform/host"} if under == "platform" else set()
        return ALLOWED[under] | model | {"platform/pc", folder, "tests/support"}
    return ALLOWED[folder]


def main(root):
    root = pathlib.Path(root)
    breaks = []
    paths = [p for top in list(ALLOWED) + ["tests"] for p in (root / top).glob("*")]
    for path in sorted(set(paths + list((root / "tests").glob("*/*")))):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        source = path.relative_to(root).as_posix()
        allowed = allowed_for(source)
        if allowed is None:
            continue
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = folder_of(match.group(1))
            if target not in allowed:
                breaks.append(f"{source}:{number}: includes {match.group(1)} "
                              f"({target or 'an unknown folder'} is not below "
                              f"{folder_of(source)})")
    for line in breaks:
        print(line, file=sys.stderr)
    if breaks:
        print(f"check_layers: {len(breaks)} include(s) against the layer order",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else
                  pathlib.Path(__file__).resolve().parent.parent))
