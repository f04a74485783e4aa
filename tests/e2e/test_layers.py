"""The layer check: passes on the tree as it is, and fails on an include planted upward, naming file, line and rule."""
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
            with self.subTest(file=file, target=target), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder)
                for layer in ("base", "files", "model", "image", "text", "convert", "viewer", "scene", "app"):
                    shutil.copytree(SOURCE / layer, root / layer)
                planted = root / file
                lines = planted.read_text().splitlines()
                lines.insert(3, f'#include "{target}"')
                planted.write_text("\n".join(lines) + "\n")
                result = run_check(root)
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"{file}:4: includes {target}: {rule}", result.stderr)


if __name__ == "__main__":
    unittest.main()
