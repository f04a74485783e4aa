#!/usr/bin/env python3
"""MD2 made for the game from five characters built here as they come from a modelling program: a skinned figure
walking, a figure whose morph targets breathe and squat, a figure in a 1,024 x 1,024 texture, a figure of over
30,000 triangles and a figure with two dozen animations named `CharacterArmature|...`. Each is made with the
defaults into GAME/models/NAME/tris.md2 (with --game-dir GAME, whose pics/colormap.pcx gives the skin's palette,
or without it, a TGA skin), is then judged by `--check` to load in all six engines (the TGA one in all but the
software renderer, which does not read it), and every keyframe is compared with three.js's pose of the glTF at the
same time (tests/node/pose-three.mjs). The simplified figure's kept vertices are the source's, so each lies within
the keyframe's half step of a posed source vertex, and each posed source vertex within the reported largest move
(plus the step) of a kept one.
With BREVANT_DOC_PICTURES=1 it also writes docs/fitted-character.png: the dense figure as it is (--no-fit) beside
the fitted tris.md2."""
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_make_md2 as making  # noqa: E402

ENGINES = "quake2-gl, quake2-soft, yquake2, q2pro, q2rtx, kmquake2"

# Joints: name, parent, rest position (metres, +Y up, facing +Z).
SKELETON = [("hips", -1, (0, 0.95, 0)), ("spine", 0, (0, 1.15, 0)), ("chest", 1, (0, 1.35, 0)),
            ("head", 2, (0, 1.52, 0)),
            ("l_shoulder", 2, (0.2, 1.45, 0)), ("l_elbow", 4, (0.24, 1.17, 0)), ("l_wrist", 5, (0.26, 0.92, 0)),
            ("r_shoulder", 2, (-0.2, 1.45, 0)), ("r_elbow", 7, (-0.24, 1.17, 0)), ("r_wrist", 8, (-0.26, 0.92, 0)),
            ("l_hip", 0, (0.1, 0.9, 0)), ("l_knee", 10, (0.1, 0.5, 0)), ("l_ankle", 11, (0.1, 0.1, 0)),
            ("r_hip", 0, (-0.1, 0.9, 0)), ("r_knee", 13, (-0.1, 0.5, 0)), ("r_ankle", 14, (-0.1, 0.1, 0))]
JOINT = {name: i for i, (name, _, _) in enumerate(SKELETON)}


def limb(side, x):
    s = "lr"[side]
    arm = [((0.2 * x, 1.45, 0), 0.055, s + "_shoulder"), ((0.24 * x, 1.17, 0), 0.045, s + "_elbow"),
           ((0.26 * x, 0.92, 0), 0.035, s + "_wrist"), ((0.265 * x, 0.8, 0.01), 0.04, s + "_wrist")]
    leg = [((0.1 * x, 0.92, 0), 0.08, s + "_hip"), ((0.1 * x, 0.5, 0), 0.055, s + "_knee"),
           ((0.1 * x, 0.1, 0), 0.045, s + "_ankle"), ((0.1 * x, 0.03, 0.06), 0.05, s + "_ankle")]
    return [arm, leg]


# Each part a tube along its axis nodes: (position, radius, the joint moving the stretch up to the next node).
PARTS = [[((0, 0.85, 0), 0.14, "hips"), ((0, 1.15, 0), 0.13, "spine"), ((0, 1.35, 0), 0.17, "chest"),
          ((0, 1.5, 0), 0.07, "chest")],
         [((0, 1.49, 0.01), 0.05, "head"), ((0, 1.58, 0.02), 0.1, "head"), ((0, 1.72, 0.01), 0.1, "head"),
          ((0, 1.8, 0), 0.04, "head")]] + limb(0, 1) + limb(1, -1)


def tube_ring(nodes, s):
    """The axis point, radius, direction and joint weights a fraction s along a part's axis. A stretch belongs to
    its first node's joint; within 30% of a node where the joint changes, the two blend to half and half there."""
    lengths = [math.dist(nodes[k][0], nodes[k + 1][0]) for k in range(len(nodes) - 1)]
    along = s * sum(lengths)
    k = 0
    while k < len(lengths) - 1 and along > lengths[k]:
        along -= lengths[k]
        k += 1
    f = min(along / lengths[k], 1.0)
    (a, ra, ja), (b, rb, jb) = nodes[k], nodes[k + 1]
    centre = [a[i] + f * (b[i] - a[i]) for i in range(3)]
    direction = [(b[i] - a[i]) / lengths[k] for i in range(3)]
    weights = {JOINT[ja]: 1.0}
    other = None
    if k + 2 < len(nodes) and jb != ja and f > 0.7:
        other, share = jb, 0.5 * (f - 0.7) / 0.3
    elif k > 0 and nodes[k - 1][2] != ja and f < 0.3:
        other, share = nodes[k - 1][2], 0.5 * (0.3 - f) / 0.3
    if other is not None:
        weights = {JOINT[ja]: 1.0 - share, JOINT[other]: share}
    radius = (ra + f * (rb - ra)) * (1 + 0.06 * math.sin(5 * math.pi * s))
    return centre, radius, direction, weights


def humanoid(around, rings, textured=False):
    """A figure of six closed tubes (torso, head, arms, legs): positions, outward directions (for morphs), joints
    and weights (four a vertex), texture coordinates (each part in a cell of a 4 x 2 grid) and triangles. A
    textured figure repeats each ring's first vertex at its end, as a seam in the texture does."""
    out = {"positions": [], "out": [], "joints": [], "weights": [], "uv": [], "indices": []}
    columns = around + 1 if textured else around

    def vertex(p, outward, weights, u, v):
        out["positions"] += p
        out["out"] += outward
        pairs = sorted(weights.items(), key=lambda jw: -jw[1]) + [(0, 0.0)] * 4
        out["joints"] += [j for j, _ in pairs[:4]]
        out["weights"] += [w for _, w in pairs[:4]]
        out["uv"] += [u, v]
        return len(out["positions"]) // 3 - 1

    for part, nodes in enumerate(PARTS):
        cell_u, cell_v = (part % 4) * 0.25, (part // 4) * 0.5
        first_ring = len(out["positions"]) // 3
        for r in range(rings):
            s = r / (rings - 1)
            centre, radius, d, weights = tube_ring(nodes, s)
            side = [d[1], -d[0], 0]  # across the axis in the XY plane, then the third way by the cross product
            size = math.hypot(side[0], side[1])
            side = [c / size for c in side]
            third = [d[1] * side[2] - d[2] * side[1], d[2] * side[0] - d[0] * side[2], d[0] * side[1] - d[1] * side[0]]
            for c in range(columns):
                angle = 2 * math.pi * c / around
                o = [math.cos(angle) * side[i] + math.sin(angle) * third[i] for i in range(3)]
                vertex([centre[i] + radius * o[i] for i in range(3)], o, weights,
                       cell_u + 0.24 * c / around, cell_v + 0.48 * s)
        for r in range(rings - 1):
            for c in range(around):
                p = first_ring + r * columns + c
                q = first_ring + r * columns + (c + 1) % columns
                out["indices"] += [p, q, p + columns, q, q + columns, p + columns]
        ends = []
        for s in (0, 1):
            centre, _, d, weights = tube_ring(nodes, s)
            ends.append(vertex(centre, [(2 * s - 1) * c for c in d], weights, cell_u + 0.12, cell_v + 0.48 * s))
        last_ring = first_ring + (rings - 1) * columns
        for c in range(around):
            nc = (c + 1) % columns
            out["indices"] += [ends[0], first_ring + nc, first_ring + c, ends[1], last_ring + c, last_ring + nc]
    return out


def quat(axis, angle):
    q = [0.0, 0.0, 0.0, math.cos(angle / 2)]
    q["xyz".index(axis)] = math.sin(angle / 2)
    return q


def animate(g, name, duration, tracks, keys=9):
    """One animation of `keys` LINEAR keys over `duration` seconds: each track (joint, axis, turn(f)) turns its
    joint about its own axis by turn(f) radians, f from 0 to 1; ("hips", "lift", height(f)) moves the hips."""
    index = len(g.doc.get("animations", []))
    times = [duration * k / (keys - 1) for k in range(keys)]
    for joint, axis, turn in tracks:
        if axis == "lift":
            base = SKELETON[JOINT[joint]][2]
            values = [c for k in range(keys) for c in (base[0], base[1] + turn(k / (keys - 1)), base[2])]
            g.channel(index, name, JOINT[joint] + 1, "translation", times, values, "VEC3")
        else:
            values = [c for k in range(keys) for c in quat(axis, turn(k / (keys - 1)))]
            g.channel(index, name, JOINT[joint] + 1, "rotation", times, values, "VEC4")


def wave(amplitude, phase=0.0, floor=None):
    def turn(f):
        a = amplitude * math.sin(2 * math.pi * f + phase)
        return a if floor is None else max(floor, a)
    return turn


WALK = [("l_hip", "x", wave(0.5)), ("r_hip", "x", wave(-0.5)), ("l_knee", "x", wave(0.7, -1, 0)),
        ("r_knee", "x", wave(-0.7, -1, 0)), ("l_shoulder", "x", wave(-0.4)), ("r_shoulder", "x", wave(0.4)),
        ("l_elbow", "x", wave(-0.3, 0.5, -0.6)), ("hips", "lift", lambda f: 0.03 * abs(math.sin(2 * math.pi * f)))]
WAVE = [("r_shoulder", "z", lambda f: -2.6 * min(1, 3 * f)), ("r_elbow", "z", wave(0.5)), ("head", "x", wave(0.15)),
        ("chest", "y", wave(0.2))]


def skinned_figure(around=12, rings=12, texture=None):
    """The humanoid on its sixteen joints (root node 1), with 'walk' and 'wave'; texture, PNG bytes, embedded as
    its base colour."""
    g = making.Gltf()
    body = humanoid(around, rings, textured=texture is not None)
    attributes = {"POSITION": g.accessor(body["positions"], "VEC3"),
                  "JOINTS_0": g.accessor(body["joints"], "VEC4", 5123),
                  "WEIGHTS_0": g.accessor(body["weights"], "VEC4")}
    primitive = {"attributes": attributes, "indices": g.accessor(body["indices"], "SCALAR", 5123)}
    if texture is not None:
        attributes["TEXCOORD_0"] = g.accessor(body["uv"], "VEC2")
        while len(g.bin) % 4:
            g.bin.append(0)
        view = g.push("bufferViews", {"buffer": 0, "byteOffset": len(g.bin), "byteLength": len(texture)})
        g.bin += texture
        g.push("images", {"bufferView": view, "mimeType": "image/png"})
        g.push("textures", {"source": 0})
        primitive["material"] = g.push("materials", {"name": "clothes", "pbrMetallicRoughness": {
            "baseColorTexture": {"index": 0}}})
    g.push("meshes", {"primitives": [primitive]})
    g.push("nodes", {"name": "body", "mesh": 0, "skin": 0})
    inverse = []
    for name, parent, at in SKELETON:
        local = at if parent < 0 else [at[i] - SKELETON[parent][2][i] for i in range(3)]
        g.push("nodes", {"name": name, "translation": list(local)})
        inverse += [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -at[0], -at[1], -at[2], 1]
    for j, (_, parent, _) in enumerate(SKELETON):
        if parent >= 0:
            g.doc["nodes"][parent + 1].setdefault("children", []).append(j + 1)
    g.push("skins", {"joints": list(range(1, len(SKELETON) + 1)), "inverseBindMatrices": g.accessor(inverse, "MAT4")})
    g.doc["scenes"] = [{"nodes": [0, 1]}]
    animate(g, "walk", 1.0, WALK)
    animate(g, "wave", 1.5, WAVE, keys=7)
    return g


def morphed_figure():
    """The humanoid without joints, under a root node: morph targets 'breathe' (the torso swells) and 'squat'
    (the figure lowers and widens); 'breathe' animates the first, 'squat' the second on STEP keys while the root
    turns."""
    g = making.Gltf()
    body = humanoid(12, 10)
    torso_end = 10 * 12 + 2  # the first part's vertices
    positions, outward = body["positions"], body["out"]
    swell = [0.04 * outward[i] if i < 3 * torso_end else 0.0 for i in range(len(positions))]
    squat = []
    for v in range(len(positions) // 3):
        x, y, _ = positions[3 * v:3 * v + 3]
        squat += [0.15 * x, -0.3 * y, 0.05 * y]
    g.push("meshes", {"primitives": [{"attributes": {"POSITION": g.accessor(positions, "VEC3")},
                                      "indices": g.accessor(body["indices"], "SCALAR", 5123),
                                      "targets": [{"POSITION": g.accessor(swell, "VEC3")},
                                                  {"POSITION": g.accessor(squat, "VEC3")}]}],
                      "weights": [0, 0]})
    g.push("nodes", {"name": "root", "children": [1]})
    g.push("nodes", {"name": "body", "mesh": 0})
    g.doc["scenes"] = [{"nodes": [0]}]
    g.channel(0, "breathe", 1, "weights", [0, 0.8, 1.6], [0, 0, 1, 0, 0, 0], "SCALAR")
    g.channel(1, "squat", 1, "weights", [0, 0.35, 0.9], [0, 0, 0, 1, 0, 0.4], "SCALAR", "STEP")
    g.channel(1, "squat", 0, "rotation", [0, 0.9], quat("y", 0) + quat("y", 1.2), "VEC4")
    return g


def quadrant_texture(size):
    """A size x size grey PNG, its quadrants 40, 90, 160 and 220 (left to right, top to bottom) with a faint
    checker of 8 pixels: greys sit exactly in a grey palette, so the skin's quadrants can be told apart."""
    rows = []
    half = size // 2
    for y in range(size):
        row = bytearray(b"\0")
        for quarter in (0, 1):
            value = (40, 90, 160, 220)[(y >= half) * 2 + quarter]
            light, dark = bytes([value + 6] * 3) * 8, bytes([value - 6] * 3) * 8
            pair = light + dark if (y // 8) % 2 else dark + light
            row += pair * (half // 16)
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 1)) + chunk(b"IEND", b""))


ACTIONS = ["Idle", "Idle_Gun", "Idle_Gun_Pointing", "Idle_Gun_Shoot", "Walk", "Walk_Gun", "Run", "Run_Back",
           "Run_Left", "Run_Right", "Run_Shoot", "Run_Shoot_Left_Backwards", "Run_Shoot_Right_Backwards",
           "Punch_Left", "Punch_Right", "Kick_Left", "Kick_Right", "HitReact", "Death", "Wave", "Jump",
           "Jump_Idle", "Jump_Land", "Sword_Slash", "Sword_Slash2"]


def many_animations_figure():
    """The skinned humanoid with 25 animations `CharacterArmature|ACTION` in place of its two, each of its own
    length and moving its own pair of joints."""
    g = skinned_figure(10, 8)
    g.doc["animations"] = []
    joints = [name for name, _, _ in SKELETON]
    for i, action in enumerate(ACTIONS):
        tracks = [(joints[(3 * i + 1) % 16], "xzy"[i % 3], wave(0.3 + 0.03 * i)),
                  (joints[(5 * i + 4) % 16], "xzy"[(i + 1) % 3], wave(0.4, 1.0))]
        animate(g, "CharacterArmature|" + action, 0.3 + 0.1 * (i % 6), tracks, keys=5)
    return g


def without_pictures(gltf):
    """The same glTF with no textures, for three.js's loader, which cannot decode pictures under node."""
    bare = making.Gltf()
    bare.doc = json.loads(json.dumps(gltf.doc))
    bare.bin = bytearray(gltf.bin)
    for key in ("images", "textures", "materials"):
        bare.doc.pop(key, None)
    for mesh in bare.doc["meshes"]:
        for primitive in mesh["primitives"]:
            primitive.pop("material", None)
    return bare


NEIGHBOURS = sorted(((x, y, z) for x in (-1, 0, 1) for y in (-1, 0, 1) for z in (-1, 0, 1)),
                    key=lambda d: abs(d[0]) + abs(d[1]) + abs(d[2]))


def unmatched(points, others, cell, near):
    """The points with none of others near(p, q), where near holds only within one cell size on each axis."""
    cells = {}
    for q in others:
        cells.setdefault((math.floor(q[0] / cell), math.floor(q[1] / cell), math.floor(q[2] / cell)), []).append(q)
    out = []
    for p in points:
        x, y, z = math.floor(p[0] / cell), math.floor(p[1] / cell), math.floor(p[2] / cell)
        if not any(near(p, q) for d in NEIGHBOURS for q in cells.get((x + d[0], y + d[1], z + d[2]), ())):
            out.append(p)
    return out


class GameCharacters(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(making.BREVANT):
            raise unittest.SkipTest("brevant is not built")
        if shutil.which("node") is None or not os.path.isdir(os.path.join(making.NODE_DIR, "node_modules", "three")):
            raise unittest.SkipTest("node or tests/node/node_modules is missing (scripts/install-deps.sh test)")
        cls.folder = tempfile.mkdtemp(prefix="brevant-game-characters-")
        cls.game = os.path.join(cls.folder, "game")
        os.makedirs(os.path.join(cls.game, "pics"))
        making.grey_palette(os.path.join(cls.game, "pics", "colormap.pcx"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def make(self, name, gltf, in_game=True):
        """NAME.glb made with the defaults into GAME/models/NAME/tris.md2 (with --game-dir GAME), or into
        plain/models/NAME/tris.md2 without it; then checked: in the game it loads in every engine, with no error.
        Outside it the skin is a TGA, which the software renderer does not load, so it draws nothing: the
        export's warning, and --check's one error."""
        source = os.path.join(self.folder, name + ".glb")
        with open(source, "wb") as out:
            out.write(gltf.glb())
        root = self.game if in_game else os.path.join(self.folder, "plain")
        target = os.path.join(root, "models", name, "tris.md2")
        os.makedirs(os.path.dirname(target))
        game = ["--game-dir", self.game] if in_game else []
        done = subprocess.run([making.BREVANT, "--export", target, *game, source], capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        checked = subprocess.run([making.BREVANT, "--check", *game, "models/%s/tris.md2" % name if in_game else target],
                                 capture_output=True, text=True, timeout=60)
        errors = [line for line in checked.stdout.splitlines() if ": error " in line]
        if in_game:
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
            self.assertIn(": loads in %s\n" % ENGINES, checked.stdout)
            self.assertEqual(errors, [])
        else:
            tga = "quake2-soft draws-nothing: skin 0 'models/%s/skin.tga' is a TGA, which it does not load" % name
            self.assertEqual(checked.returncode, 1, checked.stdout + checked.stderr)
            self.assertIn(": loads in %s\n" % ENGINES.replace(" quake2-soft,", ""), checked.stdout)
            self.assertEqual([line.split(": error ")[1].split(":")[0] for line in errors],
                             ["quake2-soft draws-nothing"], checked.stdout)
            self.assertIn("%s: warning %s" % (target, tga), done.stderr)
            self.assertIn("error " + tga, errors[0])
        return source, target, done.stderr

    def poses(self, gltf):
        """three.js's poses of the glTF at 10 keyframes a second, by animation name."""
        bare = os.path.join(self.folder, "three-%d.glb" % id(gltf))
        with open(bare, "wb") as out:
            out.write(without_pictures(gltf).glb())
        done = subprocess.run(["node", making.POSER, bare, "10"], cwd=making.NODE_DIR, capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        return {clip["name"]: clip["frames"] for clip in json.loads(done.stdout)["clips"]}

    def each_keyframe(self, gltf, target, printed):
        """(keyframe name, its vertices, its step, three.js's pose) for every keyframe, after checking the runs
        table names every animation once, at 10 a second, with as many keyframes as three.js's samples."""
        frames, _ = making.read_md2(target)
        clips = self.poses(gltf)
        _, runs = making.closing_and_runs(printed, target)
        self.assertEqual(sorted(run[3] for run in runs), sorted(clips))
        first = 0
        for stem, count, rate, animation in runs:
            self.assertEqual((int(count), rate), (len(clips[animation]), "10 fps"), animation)
            for (name, points, step), pose in zip(frames[first:first + int(count)], clips[animation]):
                self.assertRegex(name, "^%s[0-9]+$" % re.escape(stem))
                yield name, points, step, pose
            first += int(count)
        self.assertEqual(first, len(frames))

    def assert_on_three_poses(self, gltf, target, printed):
        """Every stored vertex within its keyframe's half step of a vertex three.js poses, and the other way
        round (welding may join vertices three keeps apart)."""
        for name, points, step, pose in self.each_keyframe(gltf, target, printed):
            half = (step[1] / 2 + 1e-4, step[2] / 2 + 1e-4, step[0] / 2 + 1e-4)  # glTF's (x, y, z) is (y, z, x)

            def near(p, q):
                return abs(p[0] - q[0]) <= half[0] and abs(p[1] - q[1]) <= half[1] and abs(p[2] - q[2]) <= half[2]
            for a, b in ((points, pose), (pose, points)):
                self.assertEqual(unmatched(a, b, max(half), near)[:3], [], name)

    def test_skinned_figure_walks_and_waves_as_three_poses_it(self):
        gltf = skinned_figure()
        _, target, printed = self.make("walker", gltf)
        self.assertEqual(making.md2_skin_name(target), "models/walker/skin.pcx")
        self.assertNotIn("simplified", printed)
        self.assert_on_three_poses(gltf, target, printed)

    def test_morphed_figure_without_the_game_gets_a_tga_skin(self):
        gltf = morphed_figure()
        _, target, printed = self.make("breather", gltf, in_game=False)
        self.assertEqual(making.md2_skin_name(target), "models/breather/skin.tga")
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(target), "skin.tga")))
        self.assert_on_three_poses(gltf, target, printed)

    def test_textured_figure_skin_made_smaller_in_proportion(self):
        gltf = skinned_figure(texture=quadrant_texture(1024))
        _, target, printed = self.make("painted", gltf)
        self.assertIn("brevant: %s: skin 1024x1024 made smaller to fit the targeted engines\n" % target, printed)
        with open(target, "rb") as data:
            skin_size = struct.unpack_from("<2i", data.read(16), 8)
        width, height, rows, _ = making.read_pcx_pixels(os.path.join(os.path.dirname(target), "skin.pcx"))
        self.assertEqual((width, height), skin_size)
        # In proportion, within an 8-bit PCX's 512 x 256 pixels.
        self.assertEqual(width, height)
        self.assertLessEqual(width * height, 512 * 256)
        # Scaled, not cut: each quadrant keeps its grey (the palette a grey ramp, index = grey).
        for (x, y), grey in zip(((1, 1), (3, 1), (1, 3), (3, 3)), (40, 90, 160, 220)):
            self.assertAlmostEqual(rows[y * height // 4][x * width // 4], grey, delta=8)
        self.assert_on_three_poses(gltf, target, printed)

    def test_dense_figure_simplified_onto_its_posed_surface(self):
        gltf = skinned_figure(around=48, rings=62)
        indices = gltf.doc["meshes"][0]["primitives"][0]["indices"]
        self.assertGreater(gltf.doc["accessors"][indices]["count"] // 3, 30000)
        source, target, printed = self.make("dense", gltf)
        moved = re.search(r"brevant: %s: simplified from ([0-9,]+) vertices, ([0-9,]+) triangles to ([0-9,]+) "
                          r"vertices, ([0-9,]+) triangles; no vertex moved more than ([0-9.]+) units in any keyframe\n"
                          % re.escape(target), printed)
        self.assertIsNotNone(moved, printed)
        _, counts = making.read_md2(target)
        self.assertEqual(counts["triangles"], int(moved.group(4).replace(",", "")))
        self.assertLessEqual(counts["vertices"], 2002)
        self.assertLessEqual(counts["triangles"], 4096)
        largest = float(moved.group(5)) + 0.0005  # as printed, to three places
        for name, points, step, pose in self.each_keyframe(gltf, target, printed):
            half = (step[1] / 2 + 1e-4, step[2] / 2 + 1e-4, step[0] / 2 + 1e-4)
            reach = largest + math.hypot(*half)

            def kept(p, q):
                return abs(p[0] - q[0]) <= half[0] and abs(p[1] - q[1]) <= half[1] and abs(p[2] - q[2]) <= half[2]

            def within_move(p, q):
                return math.dist(p, q) <= reach
            # Simplifying keeps a subset of the source's vertices: each is where three.js poses one.
            self.assertEqual(unmatched(points, pose, max(half), kept)[:3], [], name)
            # Each dropped vertex is no farther from a kept one than the largest move reported.
            self.assertEqual(unmatched(pose, points, reach, within_move)[:3], [], name)
        if os.environ.get("BREVANT_DOC_PICTURES") == "1":
            self.doc_picture(source, target, moved)

    def doc_picture(self, source, target, moved):
        """docs/fitted-character.png: the source as it is (--no-fit) and the fitted MD2, at keyframe walk003."""
        shots = []
        for name, model in (("source", [source, "--no-fit"]), ("fitted", [target])):
            shot = os.path.join(self.folder, name + ".png")
            done = subprocess.run([making.BREVANT, "--screenshot", shot, "--size", "360x480", "--frame", "3",
                                   "--no-skin", "--view", "30,10", "--background", "#1c2630", *model],
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            shots.append(harness.read_png_rgb(shot))
        (width, height, left), (_, _, right) = shots
        gap = b"\xff" * 3 * 4
        rows = [b"\0" + left[y * width * 3:(y + 1) * width * 3] + gap + right[y * width * 3:(y + 1) * width * 3]
                for y in range(height)]

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        with open(os.path.join(harness.SOURCE_DIR, "docs", "fitted-character.png"), "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2 * width + 4, height, 8, 2, 0, 0,
                                                                          0)) +
                      chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
        print("docs/fitted-character.png: %s vertices, %s triangles beside %s vertices, %s triangles; largest move "
              "%s units" % moved.groups())

    def test_two_dozen_animations_with_a_shared_prefix(self):
        gltf = many_animations_figure()
        _, target, printed = self.make("trooper", gltf)
        _, runs = making.closing_and_runs(printed, target)
        self.assertEqual([run[3] for run in runs], ["CharacterArmature|" + action for action in ACTIONS])
        stems = [run[0] for run in runs]
        self.assertEqual(len({stem.lower() for stem in stems}), len(ACTIONS), stems)
        self.assertTrue(all(len(stem) <= 12 and not stem.startswith("Character") for stem in stems), stems)
        self.assert_on_three_poses(gltf, target, printed)
        # The rates beside the model, read back by --info as one run a stem.
        done = subprocess.run([making.BREVANT, "--info", target], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("animations from: %s.anm\n" % target[:-4], done.stdout)
        shown = [line.split()[0] for line in done.stdout.split("animations:\n")[1].splitlines()]
        self.assertEqual(shown, stems)


if __name__ == "__main__":
    unittest.main(verbosity=2)
