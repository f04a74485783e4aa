#!/usr/bin/env python3
"""Every run takes a model's skin from the same choice: the window, --info, --export, --screenshot and --thumbnail
agree on a model with many skin names whose found one is not the first, on a player folder, and on a model inside
an archive. And the font comes from the working folder even when models come from a game folder."""
import json
import os
import struct
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

GREEN = (0, 200, 0)
RED = (220, 0, 0)
# Names an ogro-like model stores: the picture that exists is the eighth.
OGRO_SKINS = ["players/ogro/igdosh.pcx", "players/ogro/arboshak.pcx", "players/ogro/bitterman.pcx",
              "players/ogro/cipher.pcx", "players/ogro/claymore.pcx", "players/ogro/darkam.pcx",
              "players/ogro/freedom.pcx", "players/ogro/grok.pcx", "players/ogro/gordon.pcx"]


def no_display():
    env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["LIBGL_ALWAYS_SOFTWARE"] = "1"
    return env


def glb_image(path):
    """The first image a GLB embeds, as PNG bytes; None when it has none."""
    with open(path, "rb") as source:
        data = source.read()
    length = struct.unpack_from("<I", data, 12)[0]
    document = json.loads(data[20:20 + length])
    if not document.get("images"):
        return None
    view = document["bufferViews"][document["images"][0]["bufferView"]]
    binary = 20 + length + 8
    start = binary + view.get("byteOffset", 0)
    return data[start:start + view["byteLength"]]


def greenish_share(img, opaque_only=False):
    """The share of drawn pixels that are green, and how many were drawn (not the black or transparent ground)."""
    width, height, channels, pixels = img
    drawn = green = 0
    for i in range(0, len(pixels), channels):
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        if channels == 4 and pixels[i + 3] == 0:
            continue
        if r + g + b < 30:
            continue
        drawn += 1
        green += g > 2 * r and g > 2 * b
    return (green / drawn if drawn else 0.0), drawn


class OneSkinChoiceTest(harness.ViewerCase):
    CASE_TIMEOUT = 180

    def write(self, path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def assert_every_run_takes(self, model, found, cwd):
        """--info names found; the export embeds it; the screenshot, thumbnail and window show it green."""
        code, out, err = self.run_to_end(["--info", model], cwd=cwd)
        self.assertEqual(code, 0, err)
        self.assertIn("skin found: " + found + "\n", out)

        out_folder = tempfile.mkdtemp(dir=self.tmp)
        glb = os.path.join(out_folder, "m.glb")
        code, _, err = self.run_to_end(["--export", glb, model], cwd=cwd)
        self.assertEqual(code, 0, err)
        png = glb_image(glb)
        self.assertIsNotNone(png, "the export embeds no skin")
        skin = self.write(os.path.join(out_folder, "skin.png"), png)
        share, drawn = greenish_share(harness.read_png(skin))
        self.assertEqual(share, 1.0, "the export's skin is not the green picture")

        pictures = {
            "screenshot": ["--screenshot", os.path.join(out_folder, "screenshot.png"), model],
            "thumbnail": ["--thumbnail", "128", model, os.path.join(out_folder, "thumbnail.png")],
        }
        for name, args in pictures.items():
            code, _, err = self.run_to_end(args, cwd=cwd, env=no_display())
            self.assertEqual(code, 0, err)
            share, drawn = greenish_share(harness.read_png(os.path.join(out_folder, name + ".png")))
            self.assertGreater(drawn, 50, name)
            self.assertGreater(share, 0.9, "the %s is not drawn with the green skin" % name)

        # The window: the picture run drawn in a real SDL window under Xvfb.
        with self.display() as env:
            env = dict(env, BREVANT_PICTURE_WINDOW="1")
            shot = os.path.join(out_folder, "window.png")
            code, _, err = self.run_to_end(["--screenshot", shot, model], cwd=cwd, env=env)
            self.assertEqual(code, 0, err)
            share, drawn = greenish_share(harness.read_png(shot))
            self.assertGreater(share, 0.9, "the window does not draw the green skin")

    def test_many_skin_names_the_found_one_not_the_first(self):
        folder = os.path.join(self.tmp, "ogro")
        model = self.write(os.path.join(folder, "ogro.md2"), harness.md2_bytes(skins=OGRO_SKINS))
        self.write(os.path.join(folder, "skins", "grok.tga"), harness.tga_bytes(8, 8, GREEN))
        # What a lookup of the first skin name alone would fall back on: the picture named "skin".
        self.write(os.path.join(folder, "skin.tga"), harness.tga_bytes(8, 8, RED))
        self.assert_every_run_takes("ogro.md2", os.path.join("skins", "grok.tga"), folder)

    def test_a_player_folder(self):
        folder = os.path.join(self.tmp, "players", "male")
        model = self.write(os.path.join(folder, "tris.md2"),
                           harness.md2_bytes(skins=["players/male/cipher.pcx", "players/male/grunt.pcx"]))
        self.write(os.path.join(folder, "grunt.tga"), harness.tga_bytes(8, 8, GREEN))
        self.write(os.path.join(folder, "grunt_i.tga"), harness.tga_bytes(8, 8, RED))
        self.write(os.path.join(folder, "tris.tga"), harness.tga_bytes(8, 8, RED))
        self.assertTrue(os.path.exists(model))
        self.assert_every_run_takes("tris.md2", "grunt.tga", folder)

    def test_a_model_inside_an_archive(self):
        archive = os.path.join(self.tmp, "game.pk3")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as pk3:
            pk3.writestr("models/ogro/tris.md2", harness.md2_bytes(skins=OGRO_SKINS))
            pk3.writestr("models/ogro/grok.tga", harness.tga_bytes(8, 8, GREEN))
            pk3.writestr("models/ogro/skin.tga", harness.tga_bytes(8, 8, RED))
        self.assert_every_run_takes("game.pk3/models/ogro/tris.md2", "game.pk3/models/ogro/grok.tga", self.tmp)


class FontTest(harness.ViewerCase):
    CASE_TIMEOUT = 120

    def red_pixels(self, cwd, args):
        with self.display() as env:
            self.start(env, args, cwd=cwd)
            wid = self.find_viewer_window(env, "tris.md2 - Brevant")
            _, _, data = self.wait_for_picture(env, wid)
        return sum(1 for i in range(0, len(data), 3) if data[i] > 150 and data[i + 1] < 60 and data[i + 2] < 60)

    def test_the_working_folders_font_is_drawn_under_a_game_folder(self):
        game = os.path.join(self.tmp, "game")
        os.makedirs(os.path.join(game, "models"))
        with open(os.path.join(game, "models", "tris.md2"), "wb") as out:
            out.write(harness.md2_bytes())
        here = self.run_dir("here", model=None, font=None)
        plain = self.red_pixels(here, ["--no-skin", "--game-dir", game, "models/tris.md2"])
        # A font whose every glyph is clear: with it the red title is not drawn at all.
        with open(os.path.join(here, "font.tga"), "wb") as out:
            out.write(struct.pack("<BBB5sHHHHBB", 0, 0, 2, b"\0" * 5, 0, 0, 256, 256, 32, 8) + bytes(256 * 256 * 4))
        # The game folder's own font.tga is not the one to take (a lookup through the game would skip it).
        with open(os.path.join(game, "font.tga"), "wb") as out:
            out.write(b"not a picture")
        clear = self.red_pixels(here, ["--no-skin", "--game-dir", game, "models/tris.md2"])
        self.assertGreater(plain, 100, "the default font drew no title")
        self.assertLess(clear, plain / 10, "the working folder's font.tga was not drawn")


if __name__ == "__main__":
    unittest.main()
