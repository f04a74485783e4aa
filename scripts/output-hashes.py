#!/usr/bin/env python3
"""Hashes of a fixed set of Brevant's outputs, to compare a change against the build before it.

Makes a few models (the build's default tris.md2, a rigged character, a morphed cube, nodes that move, an OBJ with a
texture), runs every command that writes bytes on them (exports to .glb, .obj and .md2, --info and --check as text
and JSON, a screenshot, a sheet, a thumbnail) and prints one line per output: its sha256 and its name. Run it on two
builds and diff the lists; any line that differs is an output whose bytes changed.

Usage: scripts/output-hashes.py [--build DIR] [--keep DIR]
"""
import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "bench"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))


def grey_palette_pcx():
    """A 2 x 1 8-bit PCX whose palette is a grey ramp, as a game's colormap.pcx is read."""
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, 1, 0, 72, 72) + bytes(48) + \
        struct.pack("<BBHHHH", 0, 1, 2, 1, 0, 0) + bytes(54)
    return header + bytes([7, 9]) + b"\x0c" + bytes(v for i in range(256) for v in (i, i, i))


def textured_obj(folder):
    """A quad with texture coordinates and a material whose map_Kd is a 4 x 4 TGA."""
    pixels = b"".join(bytes((90, 200 - 10 * i, 15 * i)) for i in range(16))
    with open(os.path.join(folder, "quad.tga"), "wb") as out:
        out.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 4, 4, 24, 0) + pixels)
    with open(os.path.join(folder, "quad.mtl"), "w") as out:
        out.write("newmtl paint\nKd 0.8 0.6 0.4\nmap_Kd quad.tga\n")
    with open(os.path.join(folder, "quad.obj"), "w") as out:
        out.write("mtllib quad.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0.5\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                  "usemtl paint\nf 1/1 2/2 3/3 -1/-1\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--keep", help="leave the outputs in this folder")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    brevant = os.path.join(build, "brevant")

    from makeMd2Bench import character_glb
    from test_make_md2 import morphed_cube, moving_nodes, skinned_bar

    folder = args.keep or tempfile.mkdtemp(prefix="brevant-hashes-")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(build, "tris.md2"), os.path.join(folder, "tris.md2"))
    for name, gltf in (("bar.glb", skinned_bar()), ("cube.glb", morphed_cube()), ("nodes.glb", moving_nodes())):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(gltf.glb())
    with open(os.path.join(folder, "character.glb"), "wb") as out:
        out.write(character_glb())
    with open(os.path.join(folder, "colormap.pcx"), "wb") as out:
        out.write(grey_palette_pcx())
    textured_obj(folder)

    runs = [
        ("tris.glb", ["--export", "tris.glb", "tris.md2"]),
        ("tris.obj", ["--export", "tris.obj", "--frame", "30", "tris.md2"]),
        ("again.md2", ["--export", "again.md2", "tris.md2"]),
        ("bar.md2", ["--export", "bar.md2", "--height", "56", "bar.glb"]),
        ("barpcx.md2", ["--export", "barpcx.md2", "--palette", "colormap.pcx", "--skin-name", "models/bar/skin.pcx",
                        "--anim", "bend", "--shared-box", "bar.glb"]),
        ("cube.md2", ["--export", "cube.md2", "--fps", "15", "cube.glb"]),
        ("nodes.md2", ["--export", "nodes.md2", "--scale", "10", "nodes.glb"]),
        ("character.md2", ["--export", "character.md2", "--height", "56", "character.glb"]),
        ("quad.md2", ["--export", "quad.md2", "--skin-size", "16x16", "quad.obj"]),
        ("bar-again.glb", ["--export", "bar-again.glb", "bar.md2"]),
        ("shot.png", ["--screenshot", "shot.png", "--frame", "30", "tris.md2"]),
        ("sheet.png", ["--sheet", "sheet.png", "bar.md2"]),
        ("thumb.png", ["--thumbnail", "96", "character.md2", "thumb.png"]),
        ("info.txt", ["--info", "bar.md2"]),
        ("info.json", ["--info", "--json", "character.md2"]),
        ("check.txt", ["--check", "tris.md2", "bar.md2", "character.md2", "quad.md2"]),
        ("check.json", ["--check", "--json", "tris.md2", "nodes.md2", "cube.md2"]),
    ]
    lines = []
    for output, arguments in runs:
        done = subprocess.run([brevant] + arguments, cwd=folder, capture_output=True, timeout=300)
        said = done.stdout + b"\n--\n" + done.stderr + b"\n--\nexit %d" % done.returncode
        lines.append("%s  %s (said)" % (hashlib.sha256(said).hexdigest(), output))
        related = sorted(name for name in os.listdir(folder) if name.startswith(os.path.splitext(output)[0] + "."))
        for name in related:
            if name.endswith((".txt", ".json")) and name == output:
                continue
            with open(os.path.join(folder, name), "rb") as data:
                lines.append("%s  %s" % (hashlib.sha256(data.read()).hexdigest(), name))
    print("\n".join(lines))
    if not args.keep:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
