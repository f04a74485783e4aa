#!/usr/bin/env python3
"""MD2-making figures for `make bench` (bench/run.py imports this; it also runs alone).

A generated skinned character of a game's size: a tube of 2,550 vertices and 5,000 triangles bent by a chain of
60 joints (two weights a vertex), one 39.85-second animation turning every joint, which `brevant --export
OUT.md2` samples at 10 a second into 400 keyframes; against `assimp export` (Debian's assimp-utils) of the same
.glb to OBJ, which writes the bind pose alone. The median wall time of whole runs, taken in turns, with dd
writing as many bytes as the .md2 in one block in the same turns: the cost of the bytes alone. A second row makes
a character of 36,008 triangles (a tube of 28 around and 643 bands, the same joints and animation) into an MD2
that fits every engine: simplified under their vertex limits and thinned under their memory, against `assimp
export` of the same .glb to OBJ.

Usage: bench/makeMd2Bench.py [--build DIR] [--rounds N]
"""
import argparse
import json
import math
import os
import shutil
import statistics
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from exportBench import timed  # noqa: E402

JOINTS = 60
AROUND = 50
RINGS = 51  # 50 bands of 2 x 50 triangles: 5,000
DURATION = 39.85  # seconds: sampled at 10 a second from 0 to its end, 400 keyframes


def character_glb(around=AROUND, rings=RINGS):
    """The tube up +Y, 3 units tall, each ring weighted between the two joints nearest it."""
    positions, joints, weights, indices = [], [], [], []
    step = 3.0 / (rings - 1)
    bone = 3.0 / JOINTS
    for r in range(rings):
        y = r * step
        at = min(y / bone, JOINTS - 1.0)
        lower = min(int(at), JOINTS - 2)
        upper_share = min(max(at - lower, 0.0), 1.0)
        for a in range(around):
            angle = 2 * math.pi * a / around
            radius = 0.3 + 0.05 * math.sin(5 * y)
            positions += [radius * math.cos(angle), y, radius * math.sin(angle)]
            joints += [lower, lower + 1, 0, 0]
            weights += [1 - upper_share, upper_share, 0, 0]
    for r in range(rings - 1):
        for a in range(around):
            p, q = r * around + a, r * around + (a + 1) % around
            indices += [p, p + around, q, q, p + around, q + around]

    bin_ = bytearray()
    views, accessors = [], []

    def accessor(values, kind, code, component, extra=None):
        while len(bin_) % 4:
            bin_.append(0)
        offset = len(bin_)
        bin_.extend(struct.pack("<%d%s" % (len(values), code), *values))
        views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(bin_) - offset})
        width = {"SCALAR": 1, "VEC3": 3, "VEC4": 4, "MAT4": 16}[kind]
        item = {"bufferView": len(views) - 1, "componentType": component, "count": len(values) // width,
                "type": kind}
        item.update(extra or {})
        accessors.append(item)
        return len(accessors) - 1

    box = {"min": [min(positions[i::3]) for i in range(3)], "max": [max(positions[i::3]) for i in range(3)]}
    position = accessor(positions, "VEC3", "f", 5126, box)
    joint = accessor(joints, "VEC4", "H", 5123)
    weight = accessor(weights, "VEC4", "f", 5126)
    index = accessor(indices, "SCALAR", "I" if len(positions) // 3 > 65535 else "H",
                     5125 if len(positions) // 3 > 65535 else 5123)
    nodes = [{"mesh": 0, "skin": 0}]
    inverse = []
    for j in range(JOINTS):
        nodes.append({"translation": [0, bone if j else 0, 0]})
        if j + 1 < JOINTS:
            nodes[-1]["children"] = [j + 2]
        inverse += [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -j * bone, 0, 1]
    inverse_bind = accessor(inverse, "MAT4", "f", 5126)
    keys = 40
    times = [DURATION * k / (keys - 1) for k in range(keys)]
    time_accessor = accessor(times, "SCALAR", "f", 5126, {"min": [0], "max": [DURATION]})
    samplers, channels = [], []
    for j in range(JOINTS):
        rotation = []
        for k in range(keys):
            angle = 0.12 * math.sin(0.7 * k + 0.3 * j)
            rotation += [0, 0, math.sin(angle / 2), math.cos(angle / 2)]
        samplers.append({"input": time_accessor, "output": accessor(rotation, "VEC4", "f", 5126)})
        channels.append({"sampler": j, "target": {"node": j + 1, "path": "rotation"}})
    while len(bin_) % 4:
        bin_.append(0)
    doc = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}], "nodes": nodes,
           "meshes": [{"primitives": [{"attributes": {"POSITION": position, "JOINTS_0": joint, "WEIGHTS_0": weight},
                                       "indices": index}]}],
           "skins": [{"joints": list(range(1, JOINTS + 1)), "inverseBindMatrices": inverse_bind}],
           "animations": [{"name": "sway", "samplers": samplers, "channels": channels}],
           "accessors": accessors, "bufferViews": views, "buffers": [{"byteLength": len(bin_)}]}
    text = json.dumps(doc).encode()
    text += b" " * (-len(text) % 4)
    return (struct.pack("<4sII", b"glTF", 2, 12 + 8 + len(text) + 8 + len(bin_)) +
            struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(bin_), b"BIN\0") + bytes(bin_))


# The fitted row's character: 2 x 28 x 643 = 36,008 triangles.
FITTED_AROUND = 28
FITTED_RINGS = 644


def make_md2_figures(build, rounds, around=AROUND, rings=RINGS, fit=False):
    """The first row's character is written as it is (--no-fit, judged by KMQuake2, which loads it), as that row
    has always measured; the fitted row's is fitted to every engine."""
    brevant = os.path.join(build, "brevant")
    as_it_is = ["--no-fit", "--target", "kmquake2"]
    # --force: each round replaces the skin the round before wrote beside the model.
    make = [brevant, "--export", "character.md2", "--force"] + ([] if fit else as_it_is) + ["character.glb"]
    assimp = shutil.which("assimp")
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "character.glb"), "wb") as out:
            out.write(character_glb(around, rings))
        timed(make, folder)  # gives the size dd writes
        size = os.path.getsize(os.path.join(folder, "character.md2"))
        took = {"ours": [], "peer": [], "floor": []}
        for index in range(rounds + 1):
            turn = [("ours", make),
                    ("peer", [assimp, "export", "character.glb", "character.obj"]),
                    ("floor", ["dd", "if=/dev/zero", "of=floor.md2", f"bs={size}", "count=1", "iflag=fullblock"])]
            for who, command in (turn if index % 2 == 0 else turn[::-1]):
                seconds = timed(command, folder)
                if index > 0:  # the first round only warms the caches
                    took[who].append(seconds)
        with open(os.path.join(folder, "character.md2"), "rb") as md2:
            header = struct.unpack_from("<17i", md2.read(68))
    return {"md2": statistics.median(took["ours"]), "assimp": statistics.median(took["peer"]), "frames": header[10],
            "vertices": header[6], "triangles": header[8], "dd": statistics.median(took["floor"]), "bytes": size}


def fitted_md2_figures(build, rounds):
    return make_md2_figures(build, rounds, FITTED_AROUND, FITTED_RINGS, fit=True)


def fitted_md2_rows(figures):
    ours, peer = figures["md2"], figures["assimp"]
    return [(f"MD2 fitted from 36,008-triangle skinned glTF (to {figures['vertices']:,} vertices, "
             f"{figures['triangles']:,} triangles, {figures['frames']} keyframes) vs assimp OBJ",
             f"{ours * 1000:,.0f} ms", f"{peer * 1000:,.0f} ms", f"{ours / peer:.2f} x", "<= 2 x", ours <= 2 * peer)]


def make_md2_rows(figures):
    ours, peer = figures["md2"], figures["assimp"]
    return [(f"MD2 from skinned glTF (5,000 triangles, 60 joints, {figures['frames']} keyframes) vs assimp OBJ",
             f"{ours * 1000:,.0f} ms", f"{peer * 1000:,.0f} ms", f"{ours / peer:.2f} x", "< 1 x", ours < peer),
            (f"MD2 from skinned glTF: vs dd of its {figures['bytes'] / 2**20:,.1f} MiB in one block (floor)",
             f"{ours * 1000:,.0f} ms", f"{figures['dd'] * 1000:,.1f} ms", f"{ours / figures['dd']:.2f} x", "-", True)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                                        "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--fitted", action="store_true", help="the fitted 36,008-triangle row alone")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    rows = [] if args.fitted else make_md2_rows(make_md2_figures(build, args.rounds))
    rows += fitted_md2_rows(fitted_md2_figures(build, args.rounds))
    for row in rows:
        print(" | ".join(str(cell) for cell in row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
