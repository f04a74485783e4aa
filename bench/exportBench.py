#!/usr/bin/env python3
"""Export figures for `make bench` (bench/run.py imports this; it also runs alone).

One model: a generated 198-keyframe, 1,000-vertex model with a 256 x 256 skin written to .glb by brevant
--export (every keyframe and animation), against `assimp export` (Debian's assimp-utils) of the same file to
OBJ, which keeps one keyframe; whole runs taken in turns, the ratio the median of the pairs' ratios. In the
same turns dd writes as many bytes in one block, as a whole process: the cost of the bytes alone.
Batch: the 1,000 models of bench/archiveBench.py's .pk3 (a Quake II player's size: 198 keyframes, 500
vertices) into a folder in one brevant run, against dd writing the same number of bytes into one file (the
floor), in turns: models a second, the ratio to the floor, and the peak memory /usr/bin/time -v reports; and
the time zlib takes on one thread to inflate the archive's members, which reading the models costs before any
work.

Usage: bench/exportBench.py [--build DIR] [--rounds N]
"""
import argparse
import math
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "support"))
import harness  # noqa: E402

# A Quake II player's 198 keyframes, run by run.
PLAYER_RUNS = (("stand", 40, 2), ("run", 6, 1), ("attack", 8, 1), ("pain1", 4, 2), ("pain2", 4, 2),
               ("pain3", 4, 2), ("jump", 6, 1), ("flip", 12, 2), ("salute", 11, 2), ("taunt", 17, 2),
               ("wave", 11, 2), ("point", 12, 2), ("crstnd", 19, 2), ("crwalk", 6, 1), ("crattak", 9, 1),
               ("crpain", 4, 1), ("crdeath", 5, 1), ("death1", 6, 2), ("death2", 6, 2), ("death3", 8, 2))


def frame_names():
    names = []
    for prefix, count, digits in PLAYER_RUNS:
        names += ["%s%0*d" % (prefix, digits, i + 1) for i in range(count)]
    return names


def torus_md2(rings, tubes, seed=0, names=None):
    """A rippling torus of rings x tubes vertices, two triangles a cell, every keyframe different; the keyframes
    are a Quake II player's 198 unless names are given."""
    names = names or frame_names()
    vertices = rings * tubes
    texcoords = b"".join(struct.pack("<2h", r * 255 // rings, t * 255 // tubes)
                         for r in range(rings) for t in range(tubes))
    triangles = b""
    for r in range(rings):
        for t in range(tubes):
            a, b = r * tubes + t, ((r + 1) % rings) * tubes + t
            c, d = r * tubes + (t + 1) % tubes, ((r + 1) % rings) * tubes + (t + 1) % tubes
            triangles += struct.pack("<6h", a, b, c, a, b, c) + struct.pack("<6h", c, b, d, c, b, d)
    frames = b""
    for k, name in enumerate(names):
        packed = bytearray()
        for r in range(rings):
            for t in range(tubes):
                u, v = 2 * math.pi * r / rings, 2 * math.pi * t / tubes
                tube = 0.3 + 0.05 * math.sin(3 * u + 0.2 * k + seed)
                x, y, z = ((1 + tube * math.cos(v)) * math.cos(u), (1 + tube * math.cos(v)) * math.sin(u),
                           tube * math.sin(v))
                packed += bytes((int((x + 1.5) * 85), int((y + 1.5) * 85), int((z + 1.5) * 85), (r + t) % 162))
        frames += struct.pack("<3f3f16s", 0.3, 0.3, 0.3, -38.0, -38.0, -38.0, name.encode()) + packed
    skins = b"torus.tga".ljust(64, b"\0")
    # One GL command, the list's terminator, after the frames: assimp refuses frames that end at the file's end.
    commands = struct.pack("<i", 0)
    offsets = [68]
    for block in (skins, texcoords, triangles, frames, commands):
        offsets.append(offsets[-1] + len(block))
    ofs_skins, ofs_texcoords, ofs_triangles, ofs_frames, ofs_commands, ofs_end = offsets
    header = struct.pack("<4s16i", b"IDP2", 8, 256, 256, 40 + 4 * vertices, 1, vertices, vertices,
                         2 * vertices, 1, len(names), ofs_skins, ofs_texcoords, ofs_triangles, ofs_frames,
                         ofs_commands, ofs_end)
    return header + skins + texcoords + triangles + frames + commands


def skin_tga(side=256):
    """A 24-bit TGA with detail, so its PNG does not shrink to nothing."""
    header = struct.pack("<BBB5sHHHHBB", 0, 0, 2, b"\0" * 5, 0, 0, side, side, 24, 0)
    pixels = bytes((x * 7 + y * 3) % 256 if c == 0 else (x ^ y) % 256 if c == 1 else (x * y) % 256
                   for y in range(side) for x in range(side) for c in range(3))
    return header + pixels


def timed(command, cwd):
    return harness.run_timed(command, cwd=cwd, timeout=300)


def peak_kib(command, cwd):
    with tempfile.NamedTemporaryFile(mode="r", suffix=".txt") as report:
        subprocess.run(["/usr/bin/time", "-v", "-o", report.name, *command], cwd=cwd, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", report.read()).group(1))


def export_figures(build, rounds):
    brevant = os.path.join(build, "brevant")
    assimp = shutil.which("assimp")
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "torus.md2"), "wb") as out:
            out.write(torus_md2(40, 25))
        with open(os.path.join(folder, "torus.tga"), "wb") as out:
            out.write(skin_tga())
        timed([brevant, "--export", "torus.glb", "torus.md2"], folder)  # gives the size dd writes
        glb_size = os.path.getsize(os.path.join(folder, "torus.glb"))
        ours, peer, floor, ratios = [], [], [], []
        for index in range(rounds + 1):
            turn = [("ours", [brevant, "--export", "torus.glb", "torus.md2"]),
                    ("peer", [assimp, "export", "torus.md2", "torus.obj"]),
                    ("floor", ["dd", "if=/dev/zero", "of=floor.glb", f"bs={glb_size}", "count=1", "iflag=fullblock"])]
            took = {who: timed(command, folder) for who, command in (turn if index % 2 == 0 else turn[::-1])}
            if index > 0:  # the first round only warms the caches
                ours.append(took["ours"])
                peer.append(took["peer"])
                floor.append(took["floor"])
                ratios.append(took["ours"] / took["peer"])
        batch = batch_figures(brevant, folder, max(rounds // 2, 2))
    return dict(batch, glb=statistics.median(ours), assimp=statistics.median(peer), ratio=statistics.median(ratios),
                glb_bytes=glb_size, glb_dd=statistics.median(floor))


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(root, name)) for root, _, names in os.walk(folder) for name in names)


def batch_figures(brevant, folder, rounds):
    """Every model of the archive benchmark's 1,000-model .pk3 to .glb in one run, against dd writing as many bytes
    into one file in the same folder (the floor: the bytes alone, no work), in turns; and the batch's peak memory."""
    from archiveBench import MODELS, write_archive  # archiveBench imports this module

    pk3 = os.path.join(folder, "pak0.pk3")
    write_archive(pk3)
    command = [brevant, "--export", "out/", "pak0.pk3"]
    out = os.path.join(folder, "out")
    floor_file = os.path.join(folder, "floor.bin")
    timed(command, folder)  # warms the page cache, and gives the bytes the floor writes
    written = folder_bytes(out)
    megabytes = max(1, round(written / 2**20))
    floor = ["dd", "if=/dev/zero", f"of={floor_file}", "bs=1M", f"count={megabytes}"]
    ours, dd, ratios = [], [], []
    for index in range(rounds):
        took = {}
        for who in (("ours", "floor") if index % 2 == 0 else ("floor", "ours")):
            shutil.rmtree(out, ignore_errors=True)
            if os.path.exists(floor_file):
                os.remove(floor_file)
            took[who] = timed(command if who == "ours" else floor, folder)
        ours.append(took["ours"])
        dd.append(took["floor"])
        ratios.append(took["ours"] / took["floor"])
        print(f"bench: export batch round {index + 1}/{rounds}: {took['ours']:.2f} s, dd {took['floor']:.2f} s",
              file=sys.stderr)
    shutil.rmtree(out, ignore_errors=True)
    inflate = statistics.median(inflate_seconds(pk3) for _ in range(3))
    peak = peak_kib(command, folder)
    shutil.rmtree(out, ignore_errors=True)
    if os.path.exists(floor_file):
        os.remove(floor_file)
    return {"batch_models": MODELS, "batch_seconds": statistics.median(ours), "batch_dd": statistics.median(dd),
            "batch_ratio": statistics.median(ratios), "batch_bytes": written, "batch_peak_kib": peak,
            "batch_inflate": inflate}


def inflate_seconds(pk3):
    """The time zlib takes, on one thread, to inflate every deflated member of the archive: reading the models,
    which the batch must do and dd does not."""
    members = []
    with open(pk3, "rb") as archive, zipfile.ZipFile(pk3) as listing:
        for info in listing.infolist():
            if info.compress_type != zipfile.ZIP_DEFLATED:
                continue
            archive.seek(info.header_offset)
            local = archive.read(30)
            name_length, extra_length = struct.unpack_from("<HH", local, 26)
            archive.seek(info.header_offset + 30 + name_length + extra_length)
            members.append(archive.read(info.compress_size))
    started = time.perf_counter()
    for member in members:
        zlib.decompress(member, -15)
    return time.perf_counter() - started


def export_rows(figures):
    ours, peer = figures["glb"], figures["assimp"]
    models, seconds = figures["batch_models"], figures["batch_seconds"]
    rate, peak = models / seconds, figures["batch_peak_kib"]
    ratio, batch_ratio = figures["ratio"], figures["batch_ratio"]
    dd, size = figures["glb_dd"], figures["glb_bytes"] / 2**20
    inflate, batch_dd = figures["batch_inflate"], figures["batch_dd"]
    return [("export 198 keyframes to .glb vs assimp, 1", f"{ours * 1000:,.0f} ms", f"{peer * 1000:,.0f} ms",
             f"{ratio:.2f} x", "<= 1 x", ratio <= 1),
            (f"export 198 keyframes: vs dd of its {size:,.1f} MiB in one block (floor)", f"{ours * 1000:,.0f} ms",
             f"{dd * 1000:,.1f} ms", f"{ours / dd:.2f} x", "-", True),
            ("export 198 keyframes: that dd vs assimp, 1", f"{dd * 1000:,.1f} ms", f"{peer * 1000:,.0f} ms",
             f"{dd / peer:.2f} x", "-", True),
            (f"export batch of {models:,} (.pk3): models a second", f"{rate:,.0f} /s", "-", "-", ">= 100 /s",
             rate >= 100),
            (f"export batch: vs dd of its {figures['batch_bytes'] / 2**20:,.0f} MiB", f"{seconds:,.2f} s",
             f"{figures['batch_dd']:,.2f} s", f"{batch_ratio:.2f} x", "<= 2 x", batch_ratio <= 2),
            ("export batch: peak memory", f"{peak / 1024:.1f} MiB", "-", "-", "< 128 MB", peak * 1024 < 128e6),
            ("export batch: zlib inflating its models alone, one thread, vs dd", f"{inflate:,.2f} s",
             f"{batch_dd:,.2f} s", f"{inflate / batch_dd:.2f} x", "-", True)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                                        "build"))
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    figures = export_figures(os.path.abspath(args.build), args.rounds)
    for row in export_rows(figures):
        print(" | ".join(str(cell) for cell in row))
    sys.stdout.flush()
    print(f"torus.glb: {figures['glb_bytes']:,} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
