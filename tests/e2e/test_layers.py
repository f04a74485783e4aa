"""The layer check: passes on the tree as it is, and fails on an include planted upward or a GL header planted outside
scene/ and app/, naming file, line and rule."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
CHECK = SOURCE / "scripts" / "check-layers.py"


def run_check(root):
    return subprocess.run([sys.executable, str(CHECK), "--root", str(root)], capture_output=True, text=True,
                          timeout=60)


class LayerCheck(unittest.TestCase):
    def test_the_tree_keeps_its_layers(self):
        result = run_check(SOURCE)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_an_upward_include_is_named(self):
        cases = [
            ("model/md2Load.cpp", "viewer/options.h", "model/ may include only base"),
            ("base/names.cpp", "files/fileSource.h", "base/ may include only nothing of ours"),
            ("viewer/texts.cpp", "scene/viewerScene.h", "viewer/ may include only"),
            ("image/skinLookup.h", "convert/exportMesh.h", "image/ may include only base, files"),
            # The one arrow the fixed program makes is allowed from its scene alone.
            ("scene/viewerScene.cpp", "app/shell.h", "scene/ may include only"),
        ]
        for file, target, rule in cases:
            with self.subTest(file=file, target=target):
                self.assert_planted_fault(file, f'"{target}"', f"{file}:4: includes {target}: {rule}")

    def test_a_gl_header_outside_the_drawing_folders_is_named(self):
        rule = "only scene, app may include GL headers"
        cases = [
            ("model/md2Load.cpp", "<GL/gl.h>", "GL/gl.h"),
            ("text/glyphs.cpp", "<GL/glu.h>", "GL/glu.h"),
            ("base/names.cpp", "<gl/GL.h>", "gl/GL.h"),  # as Windows code often spells it
            ("convert/gltfRead.cpp", "<EGL/egl.h>", "EGL/egl.h"),
            ("viewer/texts.cpp", "<SDL_opengl.h>", "SDL_opengl.h"),
            ("image/pcx.cpp", "<GL/wglext.h>", "GL/wglext.h"),
            # The shim is a GL header too, named as such rather than as an upward include.
            ("text/glyphs.cpp", '"scene/glApi.h"', "scene/glApi.h"),
        ]
        for file, include, header in cases:
            with self.subTest(file=file, include=include):
                self.assert_planted_fault(file, include, f"{file}:4: includes {header}: {rule}")

    def assert_planted_fault(self, file, include, expected):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            for layer in ("base", "files", "model", "image", "text", "convert", "viewer", "scene", "app"):
                shutil.copytree(SOURCE / layer, root / layer)
            planted = root / file
            lines = planted.read_text().splitlines()
            lines.insert(3, f"#include {include}")
            planted.write_text("\n".join(lines) + "\n")
            result = run_check(root)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn(expected, result.stderr)

if __name__ == "__main__":
    unittest.main()
