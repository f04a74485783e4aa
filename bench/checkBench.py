#!/usr/bin/env python3
"""--check on a game archive as one ships, for `make bench` (bench/run.py imports this; it also runs alone).

A generated .pk3 of 500 models of a Quake II player's size (198 keyframes, 500 vertices), deflated, each under
models/mNNNN/ with its skin beside it at the game path the model stores: PNG, PCX and JPEG in turn, 256, 512 and
1,024 pixels a side, so every skin is looked up and its size compared with the model's. Whole runs of
`brevant --check ARCHIVE` against `unzip -p ARCHIVE '*.md2' >/dev/null` (every model inflated, nothing more), taken
in turns; the ratio of the medians.

Usage: bench/checkBench.py [--build DIR] [--rounds N] [--keep PATH]
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from exportBench import torus_md2  # noqa: E402

MODELS = 500
SIDES = (256, 512, 1024)
FORMATS = ("png", "pcx", "jpg")


def indices(side, seed):
    """side x side bytes below 0xc0 (so PCX can store them without runs), with detail that neither PNG's filters
    nor JPEG's blocks flatten away."""
    rows = []
    for y in range(side):
        rows.append(bytes(((x * (3 + seed) + y * 5 + ((x * y) >> 6)) % 192) for x in range(side)))
    return rows


def png_bytes(rows, side):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(v for i in row for v in (i, 255 - i, (i * 3) & 255)) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def pcx_bytes(rows, side):
    header = struct.pack("<BBBBHHHHHH48sBBHH58s", 10, 5, 1, 8, 0, 0, side - 1, side - 1, 72, 72, b"\0" * 48, 0, 1,
                         side, 1, b"\0" * 58)
    palette = bytes(v for i in range(256) for v in (i, 255 - i, (i * 3) & 255))
    return header + b"".join(rows) + b"\x0c" + palette


def jpeg_bytes(rows, side):
    ppm = b"P5\n%d %d\n255\n" % (side, side) + b"".join(rows)
    return subprocess.run(["convert", "pgm:-", "-quality", "90", "jpg:-"], input=ppm, stdout=subprocess.PIPE,
                          check=True).stdout


def skins():
    """One picture for each format and side: (format, side) -> bytes."""
    made = {}
    for side in SIDES:
        rows = indices(side, side // 256)
        made["png", side] = png_bytes(rows, side)
        made["pcx", side] = pcx_bytes(rows, side)
        made["jpg", side] = jpeg_bytes(rows, side)
    return made


def write_archive(path):
    """Models of four shapes, each with its own skin name and header skin size; skins in turn of format and side."""
    bases = [torus_md2(25, 20, seed=i) for i in range(4)]
    pictures = skins()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for i in range(MODELS):
            folder = "models/m%04d" % i
            kind, side = FORMATS[i % len(FORMATS)], SIDES[(i // len(FORMATS)) % len(SIDES)]
            skin = "%s/skin.%s" % (folder, kind)
            data = bytearray(bases[i % 4])
            data[8:16] = struct.pack("<ii", side, side)
            data[68:132] = skin.encode().ljust(64, b"\0")
            archive.writestr(folder + "/tris.md2", bytes(data))
            archive.writestr(skin, pictures[kind, side])


def check_figures(build, rounds, keep=None):
    brevant = os.path.join(build, "brevant")
    unzip = shutil.which("unzip")
    if unzip is None:
        raise SystemExit("unzip is missing: scripts/install-deps.sh bench installs it")
    with tempfile.TemporaryDirectory() as folder:
        pk3 = keep or os.path.join(folder, "pak0.pk3")
        if not os.path.exists(pk3):
            write_archive(pk3)
        commands = {"check": [brevant, "--check", pk3], "unzip": [unzip, "-p", pk3, "*.md2"]}
        runs = {"check": [], "unzip": []}
        for index in range(max(rounds, 1) + 1):
            order = ("check", "unzip") if index % 2 == 0 else ("unzip", "check")
            for who in order:
                # --check exits 1 when a model has an error; only the time matters here. The first round warms the
                # page cache and is not counted.
                seconds = harness.run_timed(commands[who], cwd=folder, timeout=600, check=False)
                if index > 0:
                    runs[who].append(seconds)
        return {"bytes": os.path.getsize(pk3), "check": statistics.median(runs["check"]),
                "unzip": statistics.median(runs["unzip"])}


def check_rows(figures):
    size = figures["bytes"] / 2**20
    check, unzip = figures["check"], figures["unzip"]
    return [(f"--check of {MODELS} skinned models (PNG, PCX, JPEG) in a {size:,.0f} MiB .pk3 vs unzip -p of them",
             f"{check * 1000:,.0f} ms", f"{unzip * 1000:,.0f} ms", f"{check / unzip:.2f} x", "<= 1.5 x",
             check / unzip <= 1.5)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))), "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--keep", help="the archive's path: written when missing, kept after the run")
    args = parser.parse_args()
    keep = os.path.abspath(args.keep) if args.keep else None
    for row in check_rows(check_figures(os.path.abspath(args.build), args.rounds, keep)):
        print(" | ".join(str(cell) for cell in row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
