#!/usr/bin/env python3
"""End-to-end runs of the MD2 maker (tests/tools/makeMd2) on glTF models built here: a skinned bar bending over
two animations, a morphed cube with CUBICSPLINE weights, and nodes moved with STEP, LINEAR and CUBICSPLINE keys.
Every written keyframe is compared with the same model posed by three.js (tests/node/pose-three.mjs) at the
same times, within the keyframe's quantisation; the files are read back by `assimp info` where it is installed.
Refused input ends with one line naming the file and the reason, and writes nothing."""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

NODE_DIR = os.path.join(harness.SOURCE_DIR, "tests", "node")
POSER = os.path.join(NODE_DIR, "pose-three.mjs")
MAKER = os.path.join(harness.build_dir(), "makeMd2")


class Gltf:
    """A glTF document and its one binary buffer, written as .glb."""

    def __init__(self):
        self.doc = {"asset": {"version": "2.0"}, "nodes": [], "meshes": [], "accessors": [], "bufferViews": []}
        self.bin = bytearray()

    def push(self, kind, value):
        self.doc.setdefault(kind, []).append(value)
        return len(self.doc[kind]) - 1

    def accessor(self, values, kind, component=5126):
        width = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}[kind]
        code = {5126: "f", 5123: "H", 5121: "B"}[component]
        while len(self.bin) % 4:
            self.bin.append(0)
        offset = len(self.bin)
        self.bin += struct.pack("<%d%s" % (len(values), code), *values)
        view = self.push("bufferViews", {"buffer": 0, "byteOffset": offset, "byteLength": len(self.bin) - offset})
        accessor = {"bufferView": view, "componentType": component, "count": len(values) // width, "type": kind}
        if kind == "VEC3":
            accessor["min"] = [min(values[i::3]) for i in range(3)]
            accessor["max"] = [max(values[i::3]) for i in range(3)]
        return self.push("accessors", accessor)

    def channel(self, animation, name, node, path, times, values, kind, interpolation="LINEAR"):
        animations = self.doc.setdefault("animations", [])
        while len(animations) <= animation:
            animations.append({"name": name, "samplers": [], "channels": []})
        a = animations[animation]
        a["samplers"].append({"input": self.accessor(times, "SCALAR"), "output": self.accessor(values, kind),
                              "interpolation": interpolation})
        a["channels"].append({"sampler": len(a["samplers"]) - 1, "target": {"node": node, "path": path}})

    def glb(self):
        while len(self.bin) % 4:
            self.bin.append(0)
        self.doc["buffers"] = [{"byteLength": len(self.bin)}]
        text = json.dumps(self.doc).encode()
        text += b" " * (-len(text) % 4)
        return (struct.pack("<4sII", b"glTF", 2, 12 + 8 + len(text) + 8 + len(self.bin)) +
                struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(self.bin), b"BIN\0") +
                bytes(self.bin))


def skinned_bar():
    """A bar up +Y in five rows of two vertices over two joints; 'bend' turns the upper joint, 'lift' moves the
    root with STEP keys and turns it."""
    g = Gltf()
    rows = 5
    positions, joints, weights, indices = [], [], [], []
    for r in range(rows):
        y = r * 0.5
        upper = min(max((y - 0.5) / 1.0, 0.0), 1.0)
        for x in (-0.25, 0.25):
            positions += [x, y, 0.1 * r]
            joints += [0, 1, 0, 0]
            weights += [1 - upper, upper, 0, 0]
    for r in range(rows - 1):
        a = 2 * r
        indices += [a, a + 1, a + 3, a, a + 3, a + 2]
    g.push("meshes", {"primitives": [{"attributes": {
        "POSITION": g.accessor(positions, "VEC3"), "JOINTS_0": g.accessor(joints, "VEC4", 5123),
        "WEIGHTS_0": g.accessor(weights, "VEC4")}, "indices": g.accessor(indices, "SCALAR", 5123)}]})
    inverse = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1]
    g.push("nodes", {"mesh": 0, "skin": 0})
    g.push("nodes", {"children": [2], "translation": [0.5, 0, 0]})
    g.push("nodes", {"translation": [0, 1, 0]})
    g.push("skins", {"joints": [1, 2], "inverseBindMatrices": g.accessor(inverse, "MAT4")})
    g.doc["scenes"] = [{"nodes": [0, 1]}]
    h = math.sqrt(0.5)
    g.channel(0, "bend", 2, "rotation", [0, 0.45, 1.2], [0, 0, 0, 1, 0, 0, h, h, 0, 0, 1, 0], "VEC4")
    g.channel(1, "lift", 1, "translation", [0.1, 0.5, 0.8], [0.5, 0, 0, 0.5, 1, 0, 0.5, 0.5, 0], "VEC3", "STEP")
    g.channel(1, "lift", 1, "rotation", [0.1, 0.8], [0, 0, 0, 1, h, 0, 0, h], "VEC4")
    return g


def morphed_cube():
    """A cube whose +X face grows out and +Y face pulls in, weights on CUBICSPLINE keys, under a turned parent."""
    g = Gltf()
    corners, push_x, pull_y = [], [], []
    for i in range(8):
        x, y, z = i & 1, (i >> 1) & 1, (i >> 2) & 1
        corners += [x, y, z]
        push_x += [x * 0.8, 0, 0]
        pull_y += [0, -0.5 * y, 0.2 * y]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    indices = [i for a, b, c, d in quads for i in (a, b, c, a, c, d)]
    g.push("meshes", {"primitives": [{"attributes": {"POSITION": g.accessor(corners, "VEC3")},
                                      "indices": g.accessor(indices, "SCALAR", 5123),
                                      "targets": [{"POSITION": g.accessor(push_x, "VEC3")},
                                                  {"POSITION": g.accessor(pull_y, "VEC3")}]}],
                      "weights": [0, 0]})
    g.push("nodes", {"children": [1], "rotation": [0, 0.3826834, 0, 0.9238795], "scale": [2, 2, 2]})
    g.push("nodes", {"mesh": 0, "translation": [1, 0, -1]})
    g.doc["scenes"] = [{"nodes": [0]}]
    # Two weights a key, each key (in-tangents, values, out-tangents).
    g.channel(0, "breathe", 1, "weights", [0, 0.7, 1.5],
              [0, 0, 0, 0, 2, -1,   -1, 0.5, 1, 1, 0, 0,   0, 0, 0.2, 0.3, 0, 0], "SCALAR", "CUBICSPLINE")
    return g


def moving_nodes():
    """Two triangles on their own nodes: one hops (STEP), one glides on CUBICSPLINE translation and turns the
    long way round (LINEAR, which takes the shorter arc)."""
    g = Gltf()
    tri = g.accessor([0, 0, 0, 1, 0, 0, 0, 1, 0], "VEC3")
    g.push("meshes", {"primitives": [{"attributes": {"POSITION": tri}}]})
    g.push("nodes", {"mesh": 0})
    g.push("nodes", {"mesh": 0, "translation": [0, 0, 2]})
    g.doc["scenes"] = [{"nodes": [0, 1]}]
    g.channel(0, "go", 0, "translation", [0, 0.25, 0.5], [0, 0, 0, 1, 0, 0, 1, 1, 0], "VEC3", "STEP")
    g.channel(0, "go", 1, "translation", [0, 1],
              [0, 0, 0, 0, 0, 2, 0, 3, 0,   -1, 0, 0, 2, 1, 2, 0, 0, 0], "VEC3", "CUBICSPLINE")
    s, c = math.sin(math.radians(135)), math.cos(math.radians(135))
    g.channel(0, "go", 1, "rotation", [0, 1], [0, 0, 0, 1, 0, s, 0, c], "VEC4")
    return g


def read_md2(path):
    """Frames as (name, [(x, y, z) in glTF's axes per vertex], step per axis); the header's counts."""
    with open(path, "rb") as source:
        data = source.read()
    header = struct.unpack_from("<4s16i", data)
    (ident, version, skin_w, skin_h, frame_size, skins, vertices, texcoords, triangles, glcmds, frames,
     o_skins, o_st, o_tris, o_frames, o_gl, o_end) = header
    assert ident == b"IDP2" and version == 8 and o_end == len(data)
    out = []
    for f in range(frames):
        at = o_frames + f * frame_size
        scale = struct.unpack_from("<3f", data, at)
        translate = struct.unpack_from("<3f", data, at + 12)
        name = data[at + 24:at + 40].split(b"\0")[0].decode()
        points = []
        for v in range(vertices):
            b = data[at + 40 + 4 * v:at + 43 + 4 * v]
            x, y, z = (b[i] * scale[i] + translate[i] for i in range(3))
            points.append((y, z, x))  # the file's (x, y, z) is glTF's (z, x, y)
        out.append((name, points, scale))
    return out, {"vertices": vertices, "triangles": triangles, "frames": frames}


class MakeMd2(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(MAKER):
            raise unittest.SkipTest("makeMd2 is not built")
        cls.folder = tempfile.mkdtemp(prefix="brevant-make-md2-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def make(self, name, gltf, *options):
        source = os.path.join(self.folder, name + ".glb")
        with open(source, "wb") as out:
            out.write(gltf.glb())
        target = os.path.join(self.folder, name + ".md2")
        done = subprocess.run([MAKER, source, target, *options], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return source, target, done.stdout

    def compare_with_three(self, name, gltf, fps):
        if shutil.which("node") is None:
            raise unittest.SkipTest("node is not installed (scripts/install-deps.sh installs it)")
        if not os.path.isdir(os.path.join(NODE_DIR, "node_modules", "three")):
            raise RuntimeError("tests/node/node_modules is missing: scripts/install-deps.sh installs it")
        source, target, printed = self.make(name, gltf, "--fps", str(fps))
        frames, counts = read_md2(target)
        done = subprocess.run(["node", POSER, source, str(fps)], cwd=NODE_DIR, capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        clips = json.loads(done.stdout)["clips"]
        expected = [(clip["name"], pose) for clip in clips for pose in clip["frames"]]
        self.assertEqual(len(frames), len(expected))
        largest = 0.0
        for (name, points, step), (clip, pose) in zip(frames, expected):
            self.assertTrue(name.startswith(clip), (name, clip))
            # Welding may join vertices three keeps apart, so each side's every vertex must have one on the
            # other side within the keyframe's half step (glTF's (x, y, z) is the file's (y, z, x)).
            half = (step[1] / 2, step[2] / 2, step[0] / 2)
            for a, b in ((pose, points), (points, pose)):
                for p in a:
                    near = min(max(abs(p[i] - q[i]) - half[i] for i in range(3)) for q in b)
                    self.assertLessEqual(near, 1e-4, (name, p))
            for p in pose:
                largest = max(largest, min(math.dist(p, q) for q in points))
        self.assertIn("largest quantisation error", printed)
        return target, counts, largest

    def test_skinned_bar_bends_as_three_poses_it(self):
        target, counts, largest = self.compare_with_three("bar", skinned_bar(), 10)
        self.assertEqual(counts["frames"], 13 + 8)
        self.assert_assimp_reads(target, counts)
        print("skinned bar: largest distance from three.js's poses %.5f units" % largest)

    def test_morphed_cube_breathes_as_three_poses_it(self):
        target, counts, _ = self.compare_with_three("cube", morphed_cube(), 20)
        self.assertEqual(counts["vertices"], 8)
        self.assert_assimp_reads(target, counts)

    def test_nodes_move_as_three_poses_them(self):
        self.compare_with_three("nodes", moving_nodes(), 8)

    def assert_assimp_reads(self, path, counts):
        if shutil.which("assimp") is None:
            return
        done = subprocess.run(["assimp", "info", path], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertRegex(done.stdout, r"Faces:\s+%d\b" % counts["triangles"])

    def test_refused_input_writes_nothing(self):
        folder = os.path.join(self.folder, "refused")
        os.makedirs(os.path.join(folder, "models"), exist_ok=True)
        with open(os.path.join(folder, "secret.bin"), "wb") as out:
            out.write(b"\0" * 64)
        g = skinned_bar()
        g.glb()
        g.doc["buffers"] = [{"byteLength": len(g.bin), "uri": "../secret.bin"}]
        source = os.path.join(folder, "models", "climb.gltf")
        with open(source, "w") as out:
            json.dump(g.doc, out)
        target = os.path.join(folder, "climb.md2")
        done = subprocess.run([MAKER, source, target], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, "makeMd2: %s: buffer 0: its uri \"../secret.bin\" climbs out of the model's "
                                      "folder\n" % source)
        self.assertEqual(sorted(os.listdir(folder)), ["models", "secret.bin"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
