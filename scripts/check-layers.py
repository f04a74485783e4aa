#!/usr/bin/env python3
"""Fails when a source file includes a header from a folder above its own, or a GL header outside scene/ and app/.

The folders are layers, lowest first; a file may include headers of its own folder and of those below it, never
of one above. Drawing is kept to scene/ and app/, so only they may include GL's headers (GL, GLU, EGL, SDL's
GL header, Windows' GL extensions, or our shim over them). Each line printed names the file, the line and the rule
broken. With --root DIR, checks that tree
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
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')

# The folders that may draw, and the headers that mean drawing: GL's own folders in any case (Windows' file
# names ignore it), SDL's GL header, and the shim that takes them in the right order.
GL_FOLDERS = ("scene", "app")
GL_HEADER = re.compile(r"^((gl|glu|glew|egl|gles\d*|khr|opengl|opengles)/.*|(sdl2/)?sdl_opengl.*\.h|scene/glapi\.h)$",
                       re.IGNORECASE)


def gl_fault(folder, name, number, line):
    if folder in GL_FOLDERS:
        return None
    match = ANY_INCLUDE.match(line)
    if not match or not GL_HEADER.match(match.group(1)):
        return None
    return f"{name}:{number}: includes {match.group(1)}: only {', '.join(GL_FOLDERS)} may include GL headers"


def check(root):
    faults = []
    for folder, allowed in LAYERS.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".rc") or not path.is_file():
                continue
            name = path.relative_to(root).as_posix()
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                fault = gl_fault(folder, name, number, line)
                if fault:
                    faults.append(fault)
                    continue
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
        print(f"check-layers: {len(faults)} includes run upward or draw outside scene/ and app/", file=sys.stderr)
        return 1
    print("check-layers: every include runs down the layers " + " < ".join(LAYERS) + ", and GL stays in " +
          " and ".join(GL_FOLDERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
