#!/usr/bin/env python3
"""glTF and OBJ models in viewer mode: a picture of a textured .glb and of an .obj drawn as the MD2 the export
makes of them, --info listing what a glTF held and its animations as made, --check refusing it, and the opening
view: rods along each axis seen along their length, a figure at the three-quarter view."""
import json
import os
import struct
import sys
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from test_make_md2 import Gltf, skinned_bar  # noqa: E402

GREEN = (0, 255, 0)


def png_bytes(width, height, rows):
    """An RGB PNG from rows of (r, g, b) pixels."""
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def half_red_half_blue():
    """A 4 x 4 picture, its left half red and its right half blue."""
    return png_bytes(4, 4, [[(255, 0, 0)] * 2 + [(0, 0, 255)] * 2] * 4)


def textured_square():
    """A square facing glTF's +Z (the MD2's front) textured with half_red_half_blue across it."""
    g = Gltf()
    picture = half_red_half_blue()
    while len(g.bin) % 4:
        g.bin.append(0)
    offset = len(g.bin)
    g.bin += picture
    g.push("bufferViews", {"buffer": 0, "byteOffset": offset, "byteLength": len(picture)})
    g.push("images", {"bufferView": len(g.doc["bufferViews"]) - 1, "mimeType": "image/png"})
    g.push("textures", {"source": 0})
    g.push("materials", {"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}})
    g.push("meshes", {"primitives": [{"attributes": {
        "POSITION": g.accessor([-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0], "VEC3"),
        "TEXCOORD_0": g.accessor([0, 1, 1, 1, 1, 0, 0, 0], "VEC2")},
        "indices": g.accessor([0, 1, 2, 0, 2, 3], "SCALAR", 5123), "material": 0}]})
    g.push("nodes", {"mesh": 0})
    g.doc["scenes"] = [{"nodes": [0]}]
    return g


def count(img, test):
    width, height, _ = img
    return sum(1 for y in range(0, height, 2) for x in range(0, width, 2) if test(harness.pixel(img, x, y)))


def is_red(rgb):
    return rgb[0] > 60 and rgb[1] < 30 and rgb[2] < 30


def is_blue(rgb):
    return rgb[2] > 60 and rgb[0] < 30 and rgb[1] < 30


class MadeModels(harness.ViewerCase):
    CASE_TIMEOUT = 240

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def screenshot(self, model, *args):
        path = os.path.join(self.tmp, "shot-%d.png" % len(os.listdir(self.tmp)))
        code, _, err = self.run_to_end([*args, "--screenshot", path, model], cwd=self.tmp, timeout=60)
        self.assertEqual(code, 0, err)
        return harness.read_png_rgb(path)

    def test_a_glb_and_an_obj_draw_textured_as_their_md2(self):
        glb = self.write("square.glb", textured_square().glb())
        # Seen straight on, the skin made with it shows its two halves, each on its own side.
        img = self.screenshot(glb, "--view", "0,0")
        red, blue = count(img, is_red), count(img, is_blue)
        print("square.glb: %d red and %d blue samples" % (red, blue), file=sys.stderr)
        self.assertGreater(red, 1000)
        self.assertGreater(blue, 1000)
        red_box = harness.bounding_box(img, is_red)
        blue_box = harness.bounding_box(img, is_blue)
        self.assertLess(red_box[0], blue_box[0], "the texture is not laid across the square as its coordinates say")
        # --no-skin draws it untextured, lit: neither colour.
        bare = self.screenshot(glb, "--view", "0,0", "--no-skin")
        self.assertEqual((count(bare, is_red), count(bare, is_blue)), (0, 0))
        self.assertIsNotNone(harness.bounding_box(bare, lambda rgb: not harness.is_black(rgb)))

        # An OBJ with its material library and picture opens the same way.
        self.write("crate.mtl", b"newmtl wood\nmap_Kd halves.png\n")
        self.write("halves.png", half_red_half_blue())
        obj = self.write("crate.obj", b"mtllib crate.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                                      b"vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl wood\nf 1/1 2/2 3/3 4/4\n")
        img = self.screenshot(obj, "--view", "0,0")
        self.assertGreater(count(img, is_red), 1000)
        self.assertGreater(count(img, is_blue), 1000)

    def test_info_lists_a_gltfs_animations_and_check_refuses_it(self):
        glb = self.write("bar.glb", skinned_bar().glb())
        code, out, err = self.run_to_end(["--info", glb], cwd=self.tmp)
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "file: " + glb)
        # bend's keys run 0 to 1.2 s, lift's 0.1 to 0.8 s: sampled every tenth of a second and at the last key.
        at = lines.index("source animations at 10 fps:")
        self.assertEqual(lines[at + 1:at + 3], ["  bend: 1.2 s, 13 keyframes", "  lift: 0.7 s, 8 keyframes"])
        self.assertIn("source meshes:", lines)
        self.assertTrue(any(line.startswith("as MD2: 21 keyframes, 10 vertices, 8 triangles") for line in lines),
                        out)
        at = lines.index("animations:")
        self.assertEqual(lines[at + 1:], ["  bend 0-12 (13)", "  lift 13-20 (8)"])

        # The export's options change what is made: one animation at another rate, in a game's units.
        code, out, err = self.run_to_end(["--info", "--json", "--anim", "lift", "--fps", "20", "--height", "56",
                                          glb], cwd=self.tmp)
        self.assertEqual(code, 0, err)
        info = json.loads(out)
        lift, = info["source"]["animations"]
        self.assertEqual((lift["name"], lift["keyframes"]), ("lift", 15))
        self.assertAlmostEqual(lift["seconds"], 0.7, places=6)
        self.assertEqual(info["frames"], 15)
        self.assertEqual([run["name"] for run in info["animations"]], ["lift"])
        self.assertNotIn("unitsNote", info["source"]["md2"])
        # --anim naming an animation the model lacks is a usage fault, as for an MD2.
        code, _, err = self.run_to_end(["--info", "--anim", "wave", glb], cwd=self.tmp)
        self.assertEqual(code, 2, err)
        self.assertIn("wave", err)

        code, out, err = self.run_to_end(["--check", glb], cwd=self.tmp)
        self.assertEqual(code, 1, out + err)
        self.assertIn("not an MD2 file (use --export OUT.md2 to make one)", out + err)

    def test_long_thin_models_open_along_their_length(self):
        skin = self.write("green.tga", harness.tga_bytes(8, 8, GREEN))
        side = 480

        def extent(model, *args):
            img = self.screenshot(model, "--skin", skin, "--size", "%dx%d" % (side, side), *args)
            box = harness.bounding_box(img, harness.is_greenish)
            self.assertIsNotNone(box, "no model drawn")
            return (box[2] - box[0]) / side, (box[3] - box[1]) / side

        # In the file's axes: x the front, y across, z up.
        rods = [("x", (10.0, 0.5, 0.5), 0), ("y", (0.5, 10.0, 0.5), 0), ("z", (0.5, 0.5, 10.0), 1)]
        for axis, size, along in rods:
            with self.subTest(axis):
                model = self.write("rod-%s.md2" % axis, harness.md2_bytes(size=size))
                shown = extent(model)
                print("rod along %s: %.2f x %.2f of the picture" % (axis, *shown), file=sys.stderr)
                self.assertGreater(shown[along], 0.6)
                self.assertLess(shown[1 - along], 0.3)
        # Along the front, the three-quarter view would have shown it foreshortened.
        self.assertLess(extent(self.write("rod-x.md2", harness.md2_bytes(size=(10.0, 0.5, 0.5))), "--view", "30,20")[0],
                        0.5)
        # A figure keeps the three-quarter view.
        figure = self.write("figure.md2", harness.md2_bytes(size=(16.0, 32.0, 56.0)))
        self.assertEqual(self.screenshot(figure, "--skin", skin), self.screenshot(figure, "--skin", skin, "--view",
                                                                                    "30,20"))
        # A thumbnail opens at the same view as the screenshot.
        thumbnail = os.path.join(self.tmp, "thumb.png")
        code, _, err = self.run_to_end(["--skin", skin, "--thumbnail", "128", os.path.join(self.tmp, "rod-x.md2"),
                                        thumbnail], cwd=self.tmp, timeout=60)
        self.assertEqual(code, 0, err)
        box = harness.bounding_box(harness.read_png_rgb(thumbnail), harness.is_greenish)
        self.assertGreater((box[2] - box[0]) / 128, 0.6)


if __name__ == "__main__":
    unittest.main()
