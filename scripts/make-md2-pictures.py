#!/usr/bin/env python3
"""Makes the README's MD2-making pictures: a small skinned, textured character built here as a .glb (eleven joints,
boxes for limbs, 'walk' and 'wave' animations), made into MD2 by `brevant --export --height 56`, then
docs/make-md2.png: keyframe walk005 of the MD2 as stored (red), three.js's pose of the glTF at the same time
(green, from tests/node/pose-three.mjs) and both overlaid, seen from the front; and docs/make-md2-walk.png, the
same keyframe as brevant draws it. Prints the largest distance between the two poses.
Usage: scripts/make-md2-pictures.py [BUILD_DIR]   (default build; needs tests/node/node_modules and Xvfb)"""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def png(w, h, rows):
    raw = b"".join(b"\0" + row for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, len(rows[0]) // w == 4 and 6 or 2,
                                                               0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


COLOURS = [(60, 90, 160), (230, 190, 160), (180, 60, 50), (80, 70, 60)]  # shirt, skin, sleeves, trousers


def skin_png():
    rows = []
    for y in range(64):
        row = bytearray()
        for x in range(64):
            r, g, b = COLOURS[(y // 32) * 2 + x // 32]
            shade = 0.8 + 0.2 * ((x // 4 + y // 4) % 2)
            row += bytes((int(r * shade), int(g * shade), int(b * shade), 255))
        rows.append(bytes(row))
    return png(64, 64, rows)


def character_glb():
    """The character's .glb bytes."""
    # joint: name, parent, bind position (world)
    JOINTS = [("hips", -1, (0, 0.95, 0)), ("spine", 0, (0, 1.2, 0)), ("head", 1, (0, 1.55, 0)),
              ("l_shoulder", 1, (0.22, 1.45, 0)), ("l_elbow", 3, (0.22, 1.15, 0)),
              ("r_shoulder", 1, (-0.22, 1.45, 0)), ("r_elbow", 5, (-0.22, 1.15, 0)),
              ("l_hip", 0, (0.1, 0.92, 0)), ("l_knee", 7, (0.1, 0.5, 0)),
              ("r_hip", 0, (-0.1, 0.92, 0)), ("r_knee", 9, (-0.1, 0.5, 0))]
    # box: joint, centre, half sizes, colour cell
    BOXES = [(0, (0, 1.0, 0), (0.17, 0.1, 0.1), 3), (1, (0, 1.3, 0), (0.18, 0.2, 0.11), 0),
             (2, (0, 1.68, 0.01), (0.1, 0.12, 0.11), 1),
             (3, (0.26, 1.3, 0), (0.05, 0.15, 0.05), 2), (4, (0.26, 1.0, 0), (0.045, 0.15, 0.045), 1),
             (5, (-0.26, 1.3, 0), (0.05, 0.15, 0.05), 2), (6, (-0.26, 1.0, 0), (0.045, 0.15, 0.045), 1),
             (7, (0.1, 0.71, 0), (0.07, 0.21, 0.07), 3), (8, (0.1, 0.27, 0.02), (0.06, 0.24, 0.08), 3),
             (9, (-0.1, 0.71, 0), (0.07, 0.21, 0.07), 3), (10, (-0.1, 0.27, 0.02), (0.06, 0.24, 0.08), 3)]

    pos, uv, joints, weights, idx = [], [], [], [], []
    for joint, (cx, cy, cz), (hx, hy, hz), cell in BOXES:
        u0, v0 = (cell % 2) * 0.5 + 0.05, (cell // 2) * 0.5 + 0.05
        faces = [((1, 0, 0), (0, 1, 0), (0, 0, 1)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)), ((0, 1, 0), (0, 0, 1), (1, 0, 0)),
                 ((0, -1, 0), (1, 0, 0), (0, 0, 1)), ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (0, 1, 0), (1, 0, 0))]
        for n, a, b in faces:
            base = len(pos) // 3
            for i, (sa, sb) in enumerate(((-1, -1), (1, -1), (1, 1), (-1, 1))):
                p = [n[k] * (hx, hy, hz)[k] + sa * a[k] * (hx, hy, hz)[k] + sb * b[k] * (hx, hy, hz)[k] for k in range(3)]
                pos += [cx + p[0], cy + p[1], cz + p[2]]
                uv += [u0 + 0.4 * (sa + 1) / 2, v0 + 0.4 * (sb + 1) / 2]
                joints += [joint, 0, 0, 0]
                weights += [1, 0, 0, 0]
            idx += [base, base + 1, base + 2, base, base + 2, base + 3]

    bin_ = bytearray(); views = []; accessors = []
    def acc(values, kind, code, comp, extra=None):
        while len(bin_) % 4: bin_.append(0)
        off = len(bin_); bin_.extend(struct.pack("<%d%s" % (len(values), code), *values))
        views.append({"buffer": 0, "byteOffset": off, "byteLength": len(bin_) - off})
        width = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}[kind]
        a = {"bufferView": len(views) - 1, "componentType": comp, "count": len(values) // width, "type": kind}
        a.update(extra or {}); accessors.append(a); return len(accessors) - 1

    P = acc(pos, "VEC3", "f", 5126, {"min": [min(pos[i::3]) for i in range(3)], "max": [max(pos[i::3]) for i in range(3)]})
    T = acc(uv, "VEC2", "f", 5126); J = acc(joints, "VEC4", "B", 5121); W = acc(weights, "VEC4", "f", 5126)
    I = acc(idx, "SCALAR", "H", 5123)
    nodes = [{"name": "body", "mesh": 0, "skin": 0}]
    inverse = []
    for j, (name, parent, world) in enumerate(JOINTS):
        local = world if parent < 0 else tuple(world[k] - JOINTS[parent][2][k] for k in range(3))
        nodes.append({"name": name, "translation": list(local)})
        inverse += [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -world[0], -world[1], -world[2], 1]
    for j, (name, parent, world) in enumerate(JOINTS):
        if parent >= 0: nodes[parent + 1].setdefault("children", []).append(j + 1)
    IB = acc(inverse, "MAT4", "f", 5126)

    def quat_x(angle): return [math.sin(angle / 2), 0, 0, math.cos(angle / 2)]
    def quat_z(angle): return [0, 0, math.sin(angle / 2), math.cos(angle / 2)]
    animations = []
    def animation(name, duration, keys, tracks):
        times = [duration * k / (keys - 1) for k in range(keys)]
        t = acc(times, "SCALAR", "f", 5126, {"min": [0], "max": [duration]})
        samplers, channels = [], []
        for joint, path, value in tracks:
            out = [c for k in range(keys) for c in value(times[k] / duration)]
            samplers.append({"input": t, "output": acc(out, "VEC4" if path == "rotation" else "VEC3", "f", 5126)})
            channels.append({"sampler": len(samplers) - 1, "target": {"node": joint + 1, "path": path}})
        animations.append({"name": name, "samplers": samplers, "channels": channels})

    s = lambda f, phase=0: math.sin(2 * math.pi * f + phase)
    animation("walk", 1.0, 9, [(7, "rotation", lambda f: quat_x(0.5 * s(f))), (9, "rotation", lambda f: quat_x(-0.5 * s(f))),
                               (8, "rotation", lambda f: quat_x(max(0, 0.7 * s(f, -1)))),
                               (10, "rotation", lambda f: quat_x(max(0, -0.7 * s(f, -1)))),
                               (3, "rotation", lambda f: quat_x(-0.4 * s(f))), (5, "rotation", lambda f: quat_x(0.4 * s(f))),
                               (0, "translation", lambda f: [0, 0.95 + 0.03 * abs(s(f)), 0])])
    animation("wave", 1.5, 7, [(5, "rotation", lambda f: quat_z(-2.6)), (6, "rotation", lambda f: quat_z(-0.5 * s(f) - 0.3)),
                               (2, "rotation", lambda f: quat_x(0.15 * s(f)))])
    image = skin_png()
    while len(bin_) % 4: bin_.append(0)
    img_off = len(bin_); bin_.extend(image); views.append({"buffer": 0, "byteOffset": img_off, "byteLength": len(image)})
    while len(bin_) % 4: bin_.append(0)
    doc = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}], "nodes": nodes,
           "meshes": [{"primitives": [{"attributes": {"POSITION": P, "TEXCOORD_0": T, "JOINTS_0": J, "WEIGHTS_0": W},
                                       "indices": I, "material": 0}]}],
           "materials": [{"name": "clothes", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
           "textures": [{"source": 0}], "images": [{"bufferView": len(views) - 1, "mimeType": "image/png"}],
           "skins": [{"joints": list(range(1, len(JOINTS) + 1)), "inverseBindMatrices": IB}],
           "animations": animations, "accessors": accessors, "bufferViews": views, "buffers": [{"byteLength": len(bin_)}]}
    text = json.dumps(doc).encode(); text += b" " * (-len(text) % 4)
    return (struct.pack("<4sII", b"glTF", 2, 12 + 8 + len(text) + 8 + len(bin_)) +
                                  struct.pack("<I4s", len(text), b"JSON") + text +
                                  struct.pack("<I4s", len(bin_), b"BIN\0") + bytes(bin_))


def md2_keyframe(data, frame):
    """Keyframe frame's name and vertices as stored: bytes times the frame's scale plus its translation."""
    header = struct.unpack_from("<17i", data, 0)
    frame_size, vertex_count, frames_at = header[4], header[6], header[14]
    at = frames_at + frame * frame_size
    scale = struct.unpack_from("<3f", data, at)
    move = struct.unpack_from("<3f", data, at + 12)
    name = data[at + 24:at + 40].split(b"\0")[0].decode()
    vertices = []
    for i in range(vertex_count):
        packed = data[at + 40 + 4 * i:at + 43 + 4 * i]
        vertices.append([packed[c] * scale[c] + move[c] for c in range(3)])
    return name, vertices


def without_pictures(glb):
    """The same .glb with no textures: three.js's loader cannot decode pictures under node."""
    length = struct.unpack_from("<I", glb, 12)[0]
    doc = json.loads(glb[20:20 + length])
    for key in ("images", "textures", "samplers"):
        doc.pop(key, None)
    for material in doc.get("materials", []):
        material.get("pbrMetallicRoughness", {}).pop("baseColorTexture", None)
    text = json.dumps(doc).encode()
    text += b" " * (-len(text) % 4)
    rest = glb[20 + length:]
    return (b"glTF" + struct.pack("<II", 2, 12 + 8 + len(text) + len(rest)) + struct.pack("<I", len(text)) + b"JSON" +
            text + rest)


def dots_picture(sets, path):
    """Three front views side by side: each set alone, then all of them over each other."""
    width, height = 240, 300
    image = [[(0, 0, 0)] * (3 * width) for _ in range(height)]
    points = [p for _, pts in sets for p in pts]
    low_x, high_x = min(p[0] for p in points), max(p[0] for p in points)
    low_y, high_y = min(p[1] for p in points), max(p[1] for p in points)
    scale = 0.85 * min(width / (high_x - low_x), height / (high_y - low_y))
    centre_x, centre_y = (low_x + high_x) / 2, (low_y + high_y) / 2

    def plot(panel, pts, colour):
        for x, y in pts:
            px = int(panel * width + width / 2 + (x - centre_x) * scale)
            py = int(height / 2 - (y - centre_y) * scale)
            for ox in (-1, 0, 1):
                for oy in (-1, 0, 1):
                    if 0 <= py + oy < height and panel * width <= px + ox < (panel + 1) * width:
                        image[py + oy][px + ox] = colour
    for panel, (colour, pts) in enumerate(sets):
        plot(panel, pts, colour)
    for colour, pts in reversed(sets):
        plot(2, pts, colour)
    with open(path, "wb") as out:
        out.write(png(3 * width, height, [bytes(c for px in row for c in px) for row in image]))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build"))
    brevant = os.path.join(build, "brevant")
    with tempfile.TemporaryDirectory() as work:
        glb = os.path.join(work, "character.glb")
        md2 = os.path.join(work, "character.md2")
        with open(glb, "wb") as out:
            out.write(character_glb())
        subprocess.run([brevant, "--export", md2, "--height", "56", glb], check=True)
        plain = os.path.join(work, "plain.glb")
        with open(glb, "rb") as source, open(plain, "wb") as out:
            out.write(without_pictures(source.read()))
        posed = json.loads(subprocess.check_output(["node", os.path.join(SOURCE, "tests/node/pose-three.mjs"), plain,
                                                    "10"]))
        keyframe = 5  # walk005: the walk's sixth sample, a tenth of a second apart
        with open(md2, "rb") as source:
            name, stored = md2_keyframe(source.read(), keyframe)
        three = posed["clips"][0]["frames"][keyframe]
        # The format's axes to glTF's (its +Y is glTF's +X, +Z glTF's +Y, +X glTF's +Z), and glTF's metres to the
        # MD2's units by the one factor --height chose: the ratio of the two rest heights.
        ours = [(p[1], p[2], p[0]) for p in stored]
        rest = posed["clips"][0]["frames"][0]
        with open(md2, "rb") as source:
            _, stored_rest = md2_keyframe(source.read(), 0)
        factor = ((max(p[2] for p in stored_rest) - min(p[2] for p in stored_rest)) /
                  (max(p[1] for p in rest) - min(p[1] for p in rest)))
        lift = min(p[2] for p in stored_rest) - factor * min(p[1] for p in rest)
        theirs = [(p[0] * factor, p[1] * factor + lift, p[2] * factor) for p in three]
        farthest = max(min(math.dist(p, q) for q in theirs) for p in ours)
        dots_picture([((255, 80, 80), [(p[0], p[1]) for p in ours]), ((80, 255, 80), [(p[0], p[1]) for p in theirs])],
                     os.path.join(SOURCE, "docs", "make-md2.png"))
        subprocess.run([sys.executable, os.path.join(SOURCE, "tests/support/xvfb.py"), "--timeout", "120", "--",
                        brevant, "--screenshot", os.path.join(SOURCE, "docs", "make-md2-walk.png"), "--size",
                        "320x320", "--frame", str(keyframe), md2], check=True)
        print("%s: %d vertices; the farthest from three.js's pose of the same time is %.4f units" %
              (name, len(ours), farthest))


if __name__ == "__main__":
    main()
