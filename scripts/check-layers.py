#!/usr/bin/env python3
"""Fails when a source file includes a header from a folder above its own.

The folders are layers, lowest first; a file may include headers of its own folder and of those below it, never
of one above. Each line printed names the file, the line and the rule broken. With --root DIR, checks that tree
(the tests of this check plant an upward include in a copy).
"""
import argparse
import pathlib
import re
import sys

# Lowest first. A folder may include its own headers and those of the folders it lists.
LAYERS = {
    "base": [],
    "files": ["base"],
    "model": ["base"],
    "image": ["base", "files"],
    "text": ["base"],
    "convert": ["base", "model", "image"],
    "viewer": ["base", "files", "model", "image", "text", "convert"],
    "scene": ["base", "files", "model", "image", "text", "convert", "viewer"],
    "res": [],
    "app": ["base", "files", "model", "image", "text", "convert", "viewer", "scene", "res"],
}

# The fixed program's shell owns the frame-rate text and the window size, and its scene and font read them:
# the one arrow that runs upward, and only to that header.
EXCEPTIONS = {
    ("scene/scene.cpp", "app/shell.h"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def check(root):
    faults = []
    for folder, allowed in LAYERS.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".rc") or not path.is_file():
                continue
            name = path.relative_to(root).as_posix()
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                top = target.split("/", 1)[0]
                if "/" not in target or top not in LAYERS or top == folder or top in allowed:
                    continue
                if (name, target) in EXCEPTIONS:
                    continue
                faults.append(f"{name}:{number}: includes {target}: {folder}/ may include only "
                              f"{', '.join(allowed) or 'nothing of ours'}")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent, type=pathlib.Path)
    faults = check(parser.parse_args().root)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} includes run upward", file=sys.stderr)
        return 1
    print("check-layers: every include runs down the layers " + " < ".join(LAYERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
