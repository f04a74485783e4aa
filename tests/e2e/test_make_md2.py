#!/usr/bin/env python3
"""End-to-end runs of `brevant --export OUT.md2 IN` on glTF models built here: a skinned bar bending over
two animations, a morphed cube with CUBICSPLINE weights, and nodes moved with STEP, LINEAR and CUBICSPLINE keys.
Every written keyframe is compared with the same model posed by three.js (tests/node/pose-three.mjs) at the
same times, within the keyframe's quantisation; the files are read back by `assimp info` where it is installed.
Refused input ends with one line naming the file and the reason, and writes nothing; the maker's options are
usage faults with a bad value or outside an MD2 export; a folder of glTF models becomes a folder of MD2 models.
Skins: PCX in a palette given or the game's own (inside a pak), else TGA, at the game path OUT's place gives, never
replacing a file without --force, and an MD2 made anew carrying its skin picture."""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

NODE_DIR = os.path.join(harness.SOURCE_DIR, "tests", "node")
POSER = os.path.join(NODE_DIR, "pose-three.mjs")
BREVANT = harness.viewer_command()[0]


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


def big_character():
    """A tube of 40 x 400 bands (32,000 triangles) up +Y on a chain of 8 joints, with 'walk' bending it and
    'wave' turning its top."""
    g = Gltf()
    around, rings, joints_n = 40, 401, 8
    positions, joints, weights, indices = [], [], [], []
    for r in range(rings):
        y = 2.0 * r / (rings - 1)
        at = min(y / (2.0 / joints_n), joints_n - 1.0)
        lower = min(int(at), joints_n - 2)
        share = min(max(at - lower, 0.0), 1.0)
        for a in range(around):
            angle = 2 * math.pi * a / around
            radius = 0.25 + 0.04 * math.sin(9 * y)
            positions += [radius * math.cos(angle), y, radius * math.sin(angle)]
            joints += [lower, lower + 1, 0, 0]
            weights += [1 - share, share, 0, 0]
    for r in range(rings - 1):
        for a in range(around):
            p, q = r * around + a, r * around + (a + 1) % around
            indices += [p, p + around, q, q, p + around, q + around]
    g.push("meshes", {"primitives": [{"attributes": {
        "POSITION": g.accessor(positions, "VEC3"), "JOINTS_0": g.accessor(joints, "VEC4", 5123),
        "WEIGHTS_0": g.accessor(weights, "VEC4")}, "indices": g.accessor(indices, "SCALAR", 5123)}]})
    bone = 2.0 / joints_n
    inverse = []
    g.push("nodes", {"mesh": 0, "skin": 0})
    for j in range(joints_n):
        node = {"translation": [0, bone if j else 0, 0]}
        if j + 1 < joints_n:
            node["children"] = [j + 2]
        g.push("nodes", node)
        inverse += [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -j * bone, 0, 1]
    g.push("skins", {"joints": list(range(1, joints_n + 1)), "inverseBindMatrices": g.accessor(inverse, "MAT4")})
    g.doc["scenes"] = [{"nodes": [0, 1]}]
    s = math.sin(0.15)
    c = math.cos(0.15)
    for j in range(1, joints_n):
        g.channel(0, "walk", j + 1, "rotation", [0, 0.5, 1.0], [0, 0, 0, 1, 0, 0, s, c, 0, 0, 0, 1], "VEC4")
    g.channel(1, "wave", joints_n, "rotation", [0, 1.5], [0, 0, 0, 1, s, 0, 0, c], "VEC4")
    return g


def grey_palette(path):
    """A 2 x 1 8-bit PCX whose palette is a grey ramp, as a game's colormap.pcx."""
    with open(path, "wb") as out:
        header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, 1, 0, 72, 72) + bytes(48) + \
            struct.pack("<BBHHHH", 0, 1, 2, 1, 0, 0) + bytes(54)
        out.write(header + bytes([7, 9]) + b"\x0c" + bytes(v for i in range(256) for v in (i, i, i)))


class FitMd2(unittest.TestCase):
    """A character over every engine's limits, made into MD2 inside a game folder: fitted by default to load in
    all six, fitted to Q2PRO's limits alone with --target q2pro, and with --no-fit written as it is and failed."""

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(BREVANT):
            raise unittest.SkipTest("brevant is not built")
        cls.folder = tempfile.mkdtemp(prefix="brevant-fit-md2-")
        cls.source = os.path.join(cls.folder, "tube.glb")
        with open(cls.source, "wb") as out:
            out.write(big_character().glb())
        cls.palette = os.path.join(cls.folder, "colormap.pcx")
        grey_palette(cls.palette)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def export(self, name, *options):
        folder = os.path.join(self.folder, name, "models", "tube")
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, "tris.md2")
        # A PCX skin named by its game path, as the engines look it up.
        done = subprocess.run([BREVANT, "--export", target, "--height", "56", "--palette", self.palette,
                               "--skin-name", "models/tube/tris.pcx", *options, self.source],
                              capture_output=True, text=True, timeout=120)
        return target, done

    def test_fitted_by_default_loads_in_every_engine(self):
        target, done = self.export("all")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stderr, r"brevant: %s: simplified from [0-9,]+ vertices, 32,000 triangles to "
                                      r"[0-9,]+ vertices, [0-9,]+ triangles; no vertex moved more than [0-9.]+ units "
                                      r"in any keyframe\n" % target)
        frames, counts = read_md2(target)
        self.assertLessEqual(counts["vertices"], 2002)
        self.assertLessEqual(counts["triangles"], 4096)
        self.assertEqual(counts["frames"], 11 + 16)
        # The runs read back as the glTF's two animations.
        self.assertEqual(sorted({name.rstrip("0123456789") for name, _, _ in frames}), ["walk", "wave"])
        checked = subprocess.run([BREVANT, "--check", target], capture_output=True, text=True, timeout=60)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("loads in quake2-gl, quake2-soft, yquake2, q2pro, q2rtx, kmquake2", checked.stdout)
        self.assertNotIn(": error ", checked.stdout)
        self.assertNotIn("degenerate-triangle", checked.stdout)

    def test_no_fit_writes_it_as_it_is_and_names_the_engines(self):
        target, done = self.export("as-is", "--no-fit")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(read_md2(target)[1]["triangles"], 32000)
        self.assertRegex(done.stderr, r"%s: error q2rtx refuses: triangles 32,000, over 4,096: " % target)
        self.assertIn("brevant: %s: wrote %s, but targeted engines would not load it: quake2-gl, quake2-soft, "
                      "yquake2, q2pro, q2rtx, kmquake2\n" % (self.source, target), done.stderr)

    def test_target_q2pro_fits_its_limits_alone(self):
        target, done = self.export("q2pro", "--target", "q2pro")
        self.assertEqual(done.returncode, 0, done.stderr)
        counts = read_md2(target)[1]
        self.assertLessEqual(counts["vertices"], 2048)
        self.assertLessEqual(counts["triangles"], 6144)
        # Over the 2,002 the software renderer draws, which is not a target: a note.
        self.assertGreater(counts["vertices"], 2002)
        self.assertIn("%s: note quake2-soft crashes: vertices" % target, done.stderr)
        self.assertNotIn(": error ", done.stderr)


def closing_and_runs(printed, target):
    """The closing line of an MD2 export's report, and the table of runs that ends the report: rows of (run,
    keyframes, rate, animation), cut where the header's columns start."""
    lines = printed.splitlines()
    closing = [i for i, line in enumerate(lines) if line.startswith("brevant: wrote %s: " % target)]
    assert len(closing) == 1, printed
    rows = lines[closing[0] + 1:]
    if rows and rows[0].startswith("brevant: wrote %s: " % (target[:-4] + ".anm")):
        rows = rows[1:]
    if not rows:
        return lines[closing[0]], []
    header = rows[0]
    assert header.split() == ["run", "keyframes", "rate", "animation"], printed
    cuts = [2, header.index("keyframes") - 2, header.index("keyframes") + 9, header.index("rate"),
            header.index("animation")]
    table = []
    for row in rows[1:]:
        assert row.startswith("  ") and row[cuts[1]:cuts[1] + 2] == "  ", printed
        table.append((row[2:cuts[1]].strip(), row[cuts[1]:cuts[2]].strip(), row[cuts[3]:cuts[4]].strip(),
                      row[cuts[4]:]))
    return lines[closing[0]], table


class MakeMd2(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(BREVANT):
            raise unittest.SkipTest("brevant is not built")
        cls.folder = tempfile.mkdtemp(prefix="brevant-make-md2-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def make(self, name, gltf, *options):
        source = os.path.join(self.folder, name + ".glb")
        with open(source, "wb") as out:
            out.write(gltf.glb())
        target = os.path.join(self.folder, name + ".md2")
        done = subprocess.run([BREVANT, "--export", target, *options, source], capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "")
        return source, target, done.stderr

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
        closing, runs = closing_and_runs(printed, target)
        self.assertRegex(closing, r"largest quantisation error [0-9.e-]+ units; --check: ")
        self.assertEqual([(run[0], int(run[1]), run[2]) for run in runs],
                         [(clip["name"], len(clip["frames"]), "%g fps" % fps) for clip in clips])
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
            # Reported, not passed: what ran before this point held, but the file was not read back.
            self.skipTest("assimp is not installed (scripts/install-deps.sh test installs assimp-utils), so the "
                          "MD2 file was not read back")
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
        done = subprocess.run([BREVANT, "--export", target, source], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, "brevant: %s: buffer 0: its uri \"../secret.bin\" climbs out of the model's "
                                      "folder\n" % source)
        self.assertEqual(sorted(os.listdir(folder)), ["models", "secret.bin"])
        self.assertEqual(os.listdir(os.path.join(folder, "models")), ["climb.gltf"])

        # A picture under a glTF name is said to be no glTF file at all, not broken JSON.
        for name in ("shot.glb", "shot.gltf"):
            source = os.path.join(folder, name)
            with open(source, "wb") as out:
                out.write(b"\x89PNG\r\n\x1a\n" + bytes(24))
            done = subprocess.run([BREVANT, "--export", target, source], capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr, "brevant: %s: not a glTF file: neither binary glTF nor JSON\n" % source)
            self.assertFalse(os.path.exists(target))

    def test_options_as_a_game_wants_them(self):
        """--height sizes, --palette writes a PCX skin the file names as --skin-name says, --anim keeps one run,
        --shared-box one box for all; a keyframe count over the engines' is written with the fix named."""
        folder = os.path.join(self.folder, "options")
        os.makedirs(folder, exist_ok=True)
        palette = os.path.join(folder, "colormap.pcx")
        with open(palette, "wb") as out:
            # 2 x 1, 8-bit, run-length; the palette a grey ramp.
            header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, 1, 0, 72, 72) + bytes(48) + \
                struct.pack("<BBHHHH", 0, 1, 2, 1, 0, 0) + bytes(54)
            out.write(header + bytes([7, 9]) + b"\x0c" + bytes(v for i in range(256) for v in (i, i, i)))
        source, target, printed = self.make("options/bar", skinned_bar(), "--height", "56", "--palette", palette,
                                            "--skin-name", "models/bar/skin.pcx", "--anim", "bend", "--shared-box")
        frames, counts = read_md2(target)
        self.assertEqual(counts["frames"], 13)
        self.assertTrue(all(name.startswith("bend") for name, _, _ in frames))
        self.assertEqual(len({step for _, _, step in frames}), 1)
        heights = [p[1] for p in frames[0][1]]
        self.assertAlmostEqual(max(heights) - min(heights), 56, delta=0.5)
        with open(target, "rb") as data:
            header = data.read(68)
            data.seek(struct.unpack_from("<i", header, 44)[0])
            self.assertEqual(data.read(64).split(b"\0")[0], b"models/bar/skin.pcx")
        with open(os.path.join(folder, "skin.pcx"), "rb") as skin:
            self.assertEqual(skin.read(1), b"\x0a")
        closing, runs = closing_and_runs(printed, target)
        self.assertTrue(closing.endswith("; --check: no findings"), printed)
        self.assertEqual(runs, [("bend", "13", "10 fps", "bend")])

        # 60 seconds at 10 a second: over the 512 frames KMQuake2 loads, so that run is sampled at 5 a second
        # and the short one keeps its rate.
        g = moving_nodes()
        g.channel(1, "long", 0, "translation", [0, 60], [0, 0, 0, 0, 5, 0], "VEC3")
        _, target, printed = self.make("options/long", g, "--scale", "10")
        frames = read_md2(target)[1]["frames"]
        self.assertEqual(frames, 11 + 301)
        self.assertIn("brevant: %s: run long: 601 to 301 keyframes, 10 to 5 a second\n" % target, printed)
        self.assertNotIn("frames-limit", printed)
        self.assertIn(("long", "301", "5 fps", "long"), closing_and_runs(printed, target)[1])

    def test_every_animation_a_run_with_its_rate(self):
        """24 animations with long names sharing a prefix, sampled at 15 a second: each is one run with a name of
        its own, listed with its rate in the .anm beside the model, in the report's closing table and by --info;
        several --anim keep those named, in order; an unknown one lists every name the model has."""
        g = moving_nodes()
        actions = ["Idle", "Idle_Gun", "Idle_Gun_Pointing", "Idle_Gun_Shoot", "Walk", "Walk_Gun", "Run",
                   "Run_Back", "Run_Left", "Run_Right", "Run_Shoot", "Run_Shoot_Left_Backwards", "Punch_Left",
                   "Punch_Right", "Kick_Left", "Kick_Right", "HitReact", "Death", "Wave", "Jump", "Jump_Idle",
                   "Jump_Land", "Sword_Slash", "Sword_Slash2"]
        names = ["CharacterArmature|" + action for action in actions]
        g.doc["animations"] = []
        for i, name in enumerate(names):
            g.channel(i, name, 0, "translation", [0, 0.2 * (i + 1)], [0, 0, 0, 0, 1, 0], "VEC3")
        # Made for Yamagi Quake II, which loads the 1,150 keyframes: fitted to every engine, the longest runs would be
        # thinned to a lower rate.
        source, target, printed = self.make("hero", g, "--fps", "15", "--target", "yquake2")
        frames, counts = read_md2(target)
        closing, runs = closing_and_runs(printed, target)
        self.assertEqual([run[3] for run in runs], names)
        stems = [run[0] for run in runs]
        self.assertEqual(stems[:2], ["Idle", "IdleGun"])
        self.assertEqual(len({stem.lower() for stem in stems}), 24, stems)
        self.assertTrue(all(run[2] == "15 fps" for run in runs), runs)
        self.assertEqual(sum(int(run[1]) for run in runs), counts["frames"])
        # Each run's keyframes are named after it alone, and come in the table's order.
        first = 0
        spans = []
        for stem, count, _, _ in runs:
            count = int(count)
            for name, _, _ in frames[first:first + count]:
                self.assertLessEqual(len(name), 15)
                self.assertRegex(name, "^%s[0-9]{3}$" % stem)
            spans.append((stem, first, first + count - 1))
            first += count

        listed = os.path.join(self.folder, "hero.anm")
        self.assertIn("brevant: wrote %s: " % listed, printed)
        with open(listed) as text:
            lines = [line.split("//")[0].split() for line in text if line.split("//")[0].strip()]
        self.assertEqual(lines, [[stem, str(a), str(b), "15"] for stem, a, b in spans])

        done = subprocess.run([BREVANT, "--info", target], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("animations from: %s\n" % listed, done.stdout)
        shown = done.stdout.split("animations:\n")[1].splitlines()
        self.assertEqual(shown, ["  %s %d-%d (%d) 15 fps" % (stem, a, b, b - a + 1) for stem, a, b in spans])

        _, target, printed = self.make("two", g, "--anim", "characterarmature|walk,CharacterArmature|Idle",
                                       "--anim", "CharacterArmature|Sword_Slash2")
        self.assertEqual([(run[0], run[3]) for run in closing_and_runs(printed, target)[1]],
                         [("Walk", names[4]), ("Idle", names[0]), ("SwordSlash2_", names[23])])

        done = subprocess.run([BREVANT, "--export", os.path.join(self.folder, "none.md2"), "--anim", "Fly", source],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr.splitlines()[0], 'brevant: --anim: hero.glb: no animation named "Fly" (the model '
                         'has: %s)' % ", ".join(names))

    def test_folder_of_models_and_usage_faults(self):
        folder = os.path.join(self.folder, "batch")
        os.makedirs(os.path.join(folder, "in", "b"), exist_ok=True)
        for name, gltf in (("in/a.glb", moving_nodes()), ("in/b/c.glb", morphed_cube())):
            with open(os.path.join(folder, name), "wb") as out:
                out.write(gltf.glb())
        done = subprocess.run([BREVANT, "--export", "out/", "in/a.glb", "in/b/c.glb"], cwd=folder,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stderr.splitlines()[-1], r"^exported 2 models \(0 failed\), ")
        written = sorted(os.path.relpath(os.path.join(d, f), os.path.join(folder, "out"))
                         for d, _, files in os.walk(os.path.join(folder, "out")) for f in files)
        self.assertEqual(written, ["a.anm", "a.md2", "a.tga", "b/c.anm", "b/c.md2", "b/c.tga"])

        # Every option's faults are in the unit tests; here the run's exit code and that nothing is written.
        faults = [
            (["--export", "x.md2", "--skin-size", "0x64", "in/a.glb"], "--skin-size needs WxH from 1 to 4096"),
            (["--height", "56", "in/a.md2"], "--height goes with an MD2 export"),
            (["--export", "out/", "in/a.glb", "in/a.md2"], "say --format md2 or --format glb"),
            (["--export", "x.md2", "--anim", "fly", "in/a.glb"],
             "--anim: a.glb: no animation named \"fly\" (the model has: go)"),
        ]
        for args, line in faults:
            with self.subTest(args=args):
                done = subprocess.run([BREVANT, *args], cwd=folder, capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(line, done.stderr.splitlines()[0])
                self.assertFalse(os.path.exists(os.path.join(folder, "x.md2")))


def grey_palette_pcx():
    """A 2 x 1 8-bit PCX whose palette is a grey ramp with pure red at 200."""
    palette = bytearray(v for i in range(256) for v in (i, i, i))
    palette[600:603] = b"\xff\x00\x00"
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, 1, 0, 72, 72) + bytes(48) + \
        struct.pack("<BBHHHH", 0, 1, 2, 1, 0, 0) + bytes(54)
    return header + bytes([7, 9]) + b"\x0c" + bytes(palette)


pak_bytes = harness.pak_bytes


def red_quad():
    """A textured quad whose texture is pure red, so a PCX skin in grey_palette_pcx's palette is index 200."""
    g = Gltf()
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\xff\0\0" * 4 for _ in range(4))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    while len(g.bin) % 4:
        g.bin.append(0)
    start = len(g.bin)
    g.bin += png
    image_view = g.push("bufferViews", {"buffer": 0, "byteOffset": start, "byteLength": len(png)})
    g.push("images", {"bufferView": image_view, "mimeType": "image/png"})
    g.push("textures", {"source": 0})
    g.push("materials", {"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}})
    position = g.accessor([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0], "VEC3")
    uv = g.accessor([0, 1, 1, 1, 1, 0, 0, 0], "VEC2")
    indices = g.accessor([0, 1, 2, 0, 2, 3], "SCALAR", 5123)
    g.push("meshes", {"primitives": [{"attributes": {"POSITION": position, "TEXCOORD_0": uv}, "indices": indices,
                                      "material": 0}]})
    g.push("nodes", {"mesh": 0})
    g.doc["scenes"] = [{"nodes": [0]}]
    return g


def md2_skin_name(path):
    with open(path, "rb") as data:
        header = data.read(68)
        data.seek(struct.unpack_from("<i", header, 44)[0])
        return data.read(64).split(b"\0")[0].decode()


def read_pcx_pixels(path):
    """The indices and palette of a version 5, 8-bit, run-length PCX, decoded here to check the encoder."""
    with open(path, "rb") as source:
        data = source.read()
    manufacturer, version, encoding, bits, x0, y0, x1, y1 = struct.unpack_from("<BBBBHHHH", data)
    assert (manufacturer, version, encoding, bits, data[65]) == (10, 5, 1, 8, 1), data[:4]
    assert data[-769] == 12
    width, height, line = x1 - x0 + 1, y1 - y0 + 1, struct.unpack_from("<H", data, 66)[0]
    out, at = bytearray(), 128
    while len(out) < line * height:
        byte = data[at]
        at += 1
        if byte >= 0xC0:
            out += bytes([data[at]]) * (byte & 0x3F)
            at += 1
        else:
            out.append(byte)
    rows = [out[r * line:r * line + width] for r in range(height)]
    return width, height, rows, data[-768:]


class MakeMd2Skins(unittest.TestCase):
    """Where the skin goes, in which format, and which files an export may replace."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="brevant-md2-skins-")
        self.model = os.path.join(self.folder, "robot.glb")
        with open(self.model, "wb") as out:
            out.write(red_quad().glb())
        self.palette = os.path.join(self.folder, "colormap.pcx")
        with open(self.palette, "wb") as out:
            out.write(grey_palette_pcx())

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_brevant(self, *args, code=0):
        done = subprocess.run([BREVANT, *args], cwd=self.folder, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, code, done.stderr)
        return done.stderr

    def files(self):
        return sorted(os.path.relpath(os.path.join(d, f), self.folder) for d, _, names in os.walk(self.folder)
                      for f in names)

    def assert_viewer_reads_skin(self, model):
        """The viewer finds the written skin beside the model and decodes it: exported to glTF without a word."""
        out = os.path.join(self.folder, "read-back.glb")
        printed = self.run_brevant("--export", out, model)
        self.assertEqual(printed, "")
        with open(out, "rb") as glb:
            self.assertIn(b'"images"', glb.read())
        os.remove(out)

    def test_palette_makes_a_pcx_at_the_game_path(self):
        out = os.path.join(self.folder, "baseq2", "models", "robot", "tris.md2")
        os.makedirs(os.path.dirname(out))
        printed = self.run_brevant("--export", out, "--palette", self.palette, self.model)
        self.assertEqual(md2_skin_name(out), "models/robot/skin.pcx")
        skin = os.path.join(os.path.dirname(out), "skin.pcx")
        width, height, rows, palette = read_pcx_pixels(skin)
        self.assertEqual((width, height), (4, 4))
        self.assertEqual({index for row in rows for index in row}, {200})  # red, in the palette given
        self.assertEqual(palette, grey_palette_pcx()[-768:])
        self.assertIn("brevant: %s: skin models/robot/skin.pcx (OUT's place under its models/ folder), written to %s\n"
                      % (out, skin), printed)
        self.assertNotIn("TGA", printed)
        self.assert_viewer_reads_skin(out)

    def test_game_dir_palette_inside_a_pak(self):
        game = os.path.join(self.folder, "game")
        os.makedirs(os.path.join(game, "models", "robot"))
        with open(os.path.join(game, "pak0.pak"), "wb") as out:
            out.write(pak_bytes([("pics/colormap.pcx", grey_palette_pcx())]))
        out = os.path.join(game, "models", "robot", "tris.md2")
        printed = self.run_brevant("--export", out, "--game-dir", game, self.model)
        self.assertEqual(md2_skin_name(out), "models/robot/skin.pcx")
        _, _, rows, _ = read_pcx_pixels(os.path.join(game, "models", "robot", "skin.pcx"))
        self.assertEqual({index for row in rows for index in row}, {200})
        self.assertIn("(OUT's place in --game-dir)", printed)
        self.assertIn("in the palette of the game's pics/colormap.pcx", printed)

    def test_without_a_palette_a_tga_and_what_the_software_renderer_needs(self):
        os.makedirs(os.path.join(self.folder, "out"))
        cases = [([], "robot.tga", "beside the model, where the game will not find it"),
                 (["--game-path", "models\\robot\\"], "models/robot/robot.tga", "(from --game-path)")]
        for options, name, why in cases:
            with self.subTest(options=options):
                out = os.path.join("out", "robot.md2")
                printed = self.run_brevant("--export", out, "--force", *options, self.model)
                self.assertEqual(md2_skin_name(os.path.join(self.folder, out)), name)
                with open(os.path.join(self.folder, "out", "robot.tga"), "rb") as tga:
                    header = tga.read(18)
                self.assertEqual((header[2], header[16]), (2, 32))  # uncompressed true colour, 32 bits
                self.assertEqual(struct.unpack_from("<HH", header, 12), (4, 4))
                self.assertIn(why, printed)
                self.assertIn("Quake II's software renderer does not draw: it needs an 8-bit PCX in the game's "
                              "palette, --palette FILE.pcx (the game's pics/colormap.pcx) or --game-dir DIR", printed)
                self.assert_viewer_reads_skin(os.path.join(self.folder, out))

    def test_skin_names_extension_decides_its_bytes(self):
        # A PCX name with no palette anywhere, or a name of no skin format: usage faults, nothing written.
        for name, message in (("models/r/skin.pcx", "--palette FILE.pcx, or --game-dir DIR holding "
                                                    "pics/colormap.pcx"),
                              ("models/r/skin.bmp", "--skin-name needs a .pcx, .tga or .png name")):
            with self.subTest(name=name):
                printed = self.run_brevant("--export", "r.md2", "--skin-name", name, self.model, code=2)
                self.assertIn(message, printed.splitlines()[0])
                self.assertEqual(self.files(), ["colormap.pcx", "robot.glb"])
        # A PNG is written as asked, with the engines' word that id's renderers do not read it.
        printed = self.run_brevant("--export", "r.md2", "--skin-name", "models/r/skin.png", self.model)
        with open(os.path.join(self.folder, "skin.png"), "rb") as png:
            self.assertEqual(png.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertIn("skin-name: skin 0 'models/r/skin.png' does not end in .pcx, .wal or .tga", printed)

    def test_an_existing_skin_is_replaced_only_with_force(self):
        skin = os.path.join(self.folder, "r.tga")
        with open(skin, "wb") as out:
            out.write(b"mine")
        printed = self.run_brevant("--export", "r.md2", self.model, code=1)
        self.assertEqual(printed, "brevant: %s: r.tga: already there, and --export replaces only its own file: "
                                  "--force replaces it\n" % self.model)
        self.assertEqual(self.files(), ["colormap.pcx", "r.tga", "robot.glb"])
        with open(skin, "rb") as kept:
            self.assertEqual(kept.read(), b"mine")
        self.run_brevant("--export", "r.md2", "--force", self.model)
        with open(skin, "rb") as replaced:
            self.assertEqual(replaced.read(2), b"\0\0")  # a TGA's header: no ID, no colour map

    def test_md2_into_another_folder_carries_its_skin(self):
        source = os.path.join(self.folder, "a", "models", "thing", "tris.md2")
        os.makedirs(os.path.dirname(source))
        self.run_brevant("--export", source, "--palette", self.palette, self.model)
        for options, name in (([], "models/copy/skin.tga"), (["--palette", self.palette], "models/copy/skin.pcx")):
            with self.subTest(options=options):
                out = os.path.join(self.folder, "b", "models", "copy", "tris.md2")
                os.makedirs(os.path.dirname(out), exist_ok=True)
                printed = self.run_brevant("--export", out, *options, source)
                self.assertEqual(md2_skin_name(out), name)
                written = os.path.join(self.folder, "b", name)
                self.assertTrue(os.path.isfile(written), printed)
                if name.endswith(".pcx"):
                    _, _, rows, _ = read_pcx_pixels(written)
                    self.assertEqual({index for row in rows for index in row}, {200})
                shutil.rmtree(os.path.join(self.folder, "b"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
