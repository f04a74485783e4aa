#!/usr/bin/env python3
"""The page (build-web/, `make web`) in Debian's chromium, headless, WebGL through SwiftShader, driven by
playwright-core (tests/node/web-page.mjs) and served from 127.0.0.1 alone: a model and its skin dropped and its F12
picture beside the native --screenshot of the same model, keyframe, view and size; a damaged model and a damaged
archive refused with the command line's reason, the page still usable; a .pk3's models listed, chosen from the
list and stepped through with Tab; and no request to any other origin. Skipped, saying so, where the page is not
built. With BREVANT_WEB_DOC_PICTURES=1 it also writes the README's pictures of the page into docs/."""
import functools
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

SOURCE_DIR = harness.paths.SOURCE_DIR
WEB_BUILD = os.environ.get("BREVANT_WEB_BUILD_DIR") or os.path.join(SOURCE_DIR, "build-web")
NODE_FOLDER = os.path.join(SOURCE_DIR, "tests", "node")
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
SIZE = (320, 240)
QUADRANTS = ((230, 40, 40), (40, 200, 60), (50, 70, 230), (230, 210, 40))


def why_skipped():
    if not os.path.isfile(os.path.join(WEB_BUILD, "index.html")):
        return "no page in %s: run `make web` first" % WEB_BUILD
    if not os.path.isfile(CHROMIUM):
        return "no chromium: scripts/install-deps.sh web installs it"
    if not os.path.isdir(os.path.join(NODE_FOLDER, "node_modules", "playwright-core")):
        return "no playwright-core in tests/node/node_modules: scripts/install-deps.sh test installs it"
    return None


md2_cube = harness.skinned_cube_bytes


def quadrant_tga(width, height):
    """Four coloured quadrants, stored bottom row first as most programs write a TGA."""
    def colour(x, y):
        return QUADRANTS[(2 if y >= height // 2 else 0) + (1 if x >= width // 2 else 0)]
    header = struct.pack("<3B2HB4H2B", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0)
    return header + bytes(channel for y in reversed(range(height)) for x in range(width)
                          for channel in reversed(colour(x, y)))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    return path


def no_display_environment():
    env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["LIBGL_ALWAYS_SOFTWARE"] = "1"
    return env


class PageServer:
    """The web build's folder over HTTP on 127.0.0.1 only, on a free port, for the length of a with block."""

    def __enter__(self):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=WEB_BUILD)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        return self

    def __exit__(self, *error):
        self.server.shutdown()
        self.server.server_close()


def drive(plan):
    """Runs the page's scenarios in chromium; the results as web-page.mjs prints them."""
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as out:
        json.dump(plan, out)
    try:
        done = subprocess.run(["node", os.path.join(NODE_FOLDER, "web-page.mjs"), out.name], capture_output=True,
                              text=True, timeout=300, cwd=NODE_FOLDER)
    finally:
        os.unlink(out.name)
    if done.returncode != 0:
        raise AssertionError("web-page.mjs failed:\n" + done.stderr[-4000:])
    return json.loads(done.stdout)


def model_mask(picture):
    """Which pixels the model covers on the black background."""
    width, height, channels, data = picture
    return [max(data[i:i + 3]) > 12 for i in range(0, width * height * channels, channels)]


def nearest_quadrant(rgb):
    return min(range(4), key=lambda q: sum(abs(a - b) for a, b in zip(rgb, QUADRANTS[q])))


@unittest.skipIf(why_skipped(), why_skipped())
class WebPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="brevant-web-")
        folder = cls.folder
        # A skin whose sides are not powers of two: WebGL 1 with repeat would draw it black.
        write(os.path.join(folder, "cube", "cube.md2"), md2_cube((48, 40), skin_names=["models/cube/paint.pcx"]))
        write(os.path.join(folder, "cube", "paint.tga"), quadrant_tga(48, 40))
        write(os.path.join(folder, "bad", "broken.md2"), md2_cube((48, 40))[:100])
        write(os.path.join(folder, "bad", "damaged.pk3"), b"PK\x03\x04" + bytes(60))
        with zipfile.ZipFile(os.path.join(folder, "game.pk3"), "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("models/alpha/tris.md2", md2_cube((48, 40), skin_names=["models/alpha/skin.pcx"]))
            archive.writestr("models/alpha/skin.tga", quadrant_tga(48, 40))
            archive.writestr("models/beta/tris.md2", md2_cube((48, 40), scale=0.05))
        docs = os.environ.get("BREVANT_WEB_DOC_PICTURES") == "1"
        cls.page_picture = os.path.join(folder, "page-picture.png")
        with PageServer() as server:
            cls.origin = server.origin
            cls.results = drive({
                "base": server.origin + "/index.html",
                "chromium": CHROMIUM,
                "scenarios": [
                    {"name": "skinned", "query": "?frame=0&view=30,20&size=%dx%d" % SIZE, "steps": [
                        {"drop": [os.path.join(folder, "cube", "cube.md2"), os.path.join(folder, "cube", "paint.tga")]},
                        {"save": cls.page_picture},
                    ] + ([{"pageShot": os.path.join(SOURCE_DIR, "docs", "web.png")}] if docs else [])},
                    {"name": "faults", "query": "?paused=1", "steps": [
                        {"drop": [os.path.join(folder, "bad", "broken.md2")], "expect": "fault"},
                        {"drop": [os.path.join(folder, "cube", "cube.md2")]},
                        {"drop": [os.path.join(folder, "bad", "damaged.pk3")], "expect": "fault"},
                    ]},
                    {"name": "archive", "steps": [
                        {"drop": [os.path.join(folder, "game.pk3")]},
                    ] + ([{"pageShot": os.path.join(SOURCE_DIR, "docs", "web-pk3.png")}] if docs else []) + [
                        {"choose": 1},
                        {"key": "Tab"},
                    ]},
                ],
            })

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def native_line(self, path):
        """The command line's one line for a file it cannot open, its folder taken off as the page shows names."""
        done = subprocess.run(harness.viewer_command("--screenshot", os.path.join(self.folder, "unused.png"), path),
                              capture_output=True, text=True, env=no_display_environment(), timeout=60)
        self.assertEqual(done.returncode, 1, done.stderr)
        return done.stderr.strip().replace(os.path.dirname(path) + "/", "")

    def test_dropped_model_and_skin_draw_as_the_native_screenshot(self):
        dropped = self.results["skinned"]["drops"][0]
        self.assertIn("cube.md2", dropped["status"])
        self.assertIn("paint.tga", dropped["status"])
        self.assertEqual(self.results["skinned"]["drops"][1]["saved"], "brevant-0001.png")
        native = os.path.join(self.folder, "native.png")
        done = subprocess.run(harness.viewer_command("--screenshot", native, "--frame", "0", "--view", "30,20",
                                                     "--size", "%dx%d" % SIZE, os.path.join(self.folder, "cube",
                                                                                              "cube.md2")),
                              capture_output=True, text=True, env=no_display_environment(), timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        page, desktop = harness.read_png(self.page_picture), harness.read_png(native)
        self.assertEqual(page[:2], desktop[:2])
        # The silhouettes: SwiftShader and Mesa rasterise edges apart, so at most 3% of the pixels either covers
        # may differ in coverage.
        page_mask, desktop_mask = model_mask(page), model_mask(desktop)
        union = sum(a or b for a, b in zip(page_mask, desktop_mask))
        apart = sum(a != b for a, b in zip(page_mask, desktop_mask))
        self.assertGreater(union, 2000)
        self.assertLessEqual(apart, union * 0.03, "%d of %d pixels differ in coverage" % (apart, union))
        # The colours where both drew: the same skin quadrant at 95% of the pixels, and lit alike, within 12 a
        # channel on average (filtering of a skin rescaled to powers of two natively, not in WebGL 2).
        width, height, channels, page_data = page
        desktop_data = desktop[3]
        both = [i for i in range(width * height) if page_mask[i] and desktop_mask[i]]
        same_quadrant = total = 0
        for i in both:
            a = page_data[i * channels:i * channels + 3]
            b = desktop_data[i * desktop[2]:i * desktop[2] + 3]
            total += sum(abs(x - y) for x, y in zip(a, b)) / 3
            same_quadrant += nearest_quadrant(a) == nearest_quadrant(b)
        self.assertGreaterEqual(same_quadrant, len(both) * 0.95)
        self.assertLessEqual(total / len(both), 12.0)
        # Every quadrant's colour shows: the skin was found beside the model in the drop.
        shown = {nearest_quadrant(page_data[i * channels:i * channels + 3]) for i in both}
        self.assertEqual(shown, {0, 1, 2, 3})

    def test_damaged_files_say_the_command_lines_reason_and_the_page_goes_on(self):
        broken, good, damaged = self.results["faults"]["drops"]
        expected = self.native_line(os.path.join(self.folder, "bad", "broken.md2"))
        self.assertTrue(expected.startswith("brevant: broken.md2: "), expected)
        self.assertEqual(broken["messages"][-1], expected)
        self.assertEqual(broken["status"], "")
        # Still usable: the next drop opens, paused as the query asks.
        self.assertIn("cube.md2", good["status"])
        expected = self.native_line(os.path.join(self.folder, "bad", "damaged.pk3"))
        self.assertTrue(expected.startswith("brevant: damaged.pk3: "), expected)
        self.assertEqual(damaged["messages"][-1], expected)
        self.assertEqual(damaged["status"], good["status"])

    def test_an_archive_lists_its_models_and_opens_the_one_chosen(self):
        opened, chosen, tabbed = self.results["archive"]["drops"]
        self.assertEqual(opened["models"], ["models/alpha/tris.md2", "models/beta/tris.md2"])
        self.assertIn("models/alpha/tris.md2 1/2", opened["status"])
        self.assertIn("skin.tga", opened["status"])
        self.assertIn("models/beta/tris.md2 2/2", chosen["status"])
        self.assertIn("models/alpha/tris.md2 1/2", tabbed["status"])

    def test_nothing_is_requested_from_another_origin(self):
        requests = self.results["requests"]
        self.assertTrue(requests)
        strays = [url for url in requests if not url.startswith(self.origin + "/")]
        self.assertEqual(strays, [])


if __name__ == "__main__":
    unittest.main()
