#!/usr/bin/env python3
"""End-to-end runs of --check: a table of small models written here, each breaking one rule or sitting just inside
or outside an engine's limit, checked one by one through the real program (the rules each fires, the exit code)
and all at once as a folder; models inside a .pk3 and under --game-dir; a player's folder; skins missing or of
another size; --json parsed back against the text; --info --json against --info; and the usage faults."""
import json
import os
import re
import struct
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

TETRA = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
TETRA_TRIANGLES = [(0, 1, 2), (0, 2, 3), (0, 3, 1), (1, 3, 2)]
FINDING = re.compile(r"^(.*): (error|warning|note) ([a-z0-9-]+): (.*)$")
SUMMARY = re.compile(r"^checked ([\d,]+) models?: ([\d,]+) with errors, ([\d,]+) errors?, ([\d,]+) warnings?, "
                     r"([\d,]+) notes?$")


def md2(positions=TETRA, triangles=TETRA_TRIANGLES, frames=("stand01", "stand02"), skins=("skin.tga",),
        skin_size=(64, 64), version=8, same_frames=False):
    """A sound MD2 by default: each vertex its own texture coordinate inside the skin, frames of one run each moved
    a little (unless same_frames), and GL commands drawing the first triangles as strips that end with 0."""
    width, height = skin_size
    texcoords = [(i % 64, (i // 64) % 64) for i in range(len(positions))]
    skin_block = b"".join(name.encode().ljust(64, b"\0") for name in skins)
    st_block = b"".join(struct.pack("<2h", s, t) for s, t in texcoords)
    tri_block = b"".join(struct.pack("<6h", *corners, *corners) for corners in triangles)
    vertex_block = b"".join(struct.pack("<4B", x, y, z, 0) for x, y, z in positions)
    frame_block = b"".join(struct.pack("<3f3f16s", 1.0, 1.0, 1.0, 0.0 if same_frames else float(i), 0.0, 0.0,
                                       name.encode()) + vertex_block for i, name in enumerate(frames))
    words = []
    for corners in triangles[:16]:
        words.append(struct.pack("<i", 3))
        for vertex in corners:
            s, t = texcoords[vertex]
            words.append(struct.pack("<2fi", (s + 0.5) / width, (t + 0.5) / height, vertex))
    words.append(struct.pack("<i", 0))
    gl_block = b"".join(words)
    offsets = [68]
    for block in (skin_block, st_block, tri_block, frame_block, gl_block):
        offsets.append(offsets[-1] + len(block))
    header = struct.pack("<4s16i", b"IDP2", version, width, height, 40 + len(vertex_block), len(skins),
                         len(positions), len(texcoords), len(triangles), len(gl_block) // 4, len(frames), *offsets)
    return header + skin_block + st_block + tri_block + frame_block + gl_block


def many_vertices(count):
    """count vertices, each three a triangle of the tetrahedron's first face, every vertex on a triangle."""
    positions = [TETRA[i % 3] for i in range(count)]
    triangles = []
    for first in range(0, count, 3):
        # A last triangle short of corners takes earlier vertices at the same places, so it keeps its area.
        triangles.append(tuple(v if v < count else v - 3 for v in range(first, first + 3)))
    return md2(positions=positions, triangles=triangles)


def tga(width, height):
    return harness.tga_bytes(width, height, (200, 100, 50))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    return path


def patched(data, offset, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


# Each case: its model, the files beside it (name -> bytes; a 64 x 64 skin.tga unless given), the rules it fires
# (exact: no others) and the exit code. Limits sit at the last value that passes and the first that does not.
CASES = [
    ("clean", md2(), None, set(), 0),
    ("not-md2", b"IDP3" + md2()[4:], None, {"not-md2"}, 1),
    ("version", md2(version=7), None, {"version"}, 1),
    ("vertices-2048", many_vertices(2048), None, set(), 0),
    # 2,049 vertices also make a frame larger than Q2PRO takes.
    ("vertices-2049", many_vertices(2049), None, {"vertices-limit", "frame-size-limit"}, 1),
    ("triangles-4096", md2(triangles=TETRA_TRIANGLES * 1024), None, set(), 0),
    ("triangles-4097", md2(triangles=TETRA_TRIANGLES * 1024 + [(0, 1, 2)]), None, {"triangles-limit"}, 1),
    ("frames-512", md2(frames=["stand%03d" % i for i in range(1, 513)]), None, set(), 0),
    ("frames-513", md2(frames=["stand%03d" % i for i in range(1, 514)]), None, {"frames-limit"}, 1),
    ("skins-32", md2(skins=["skin.tga"] * 32), None, set(), 0),
    ("skins-33", md2(skins=["skin.tga"] * 33), None, {"skins-limit"}, 1),
    ("skin-height-480", md2(skin_size=(64, 480)), {"skin.tga": tga(64, 480)}, set(), 0),
    ("skin-height-481", md2(skin_size=(64, 481)), {"skin.tga": tga(64, 481)}, {"skin-height-limit"}, 1),
    ("skin-width-640", md2(skin_size=(640, 64)), {"skin.tga": tga(640, 64)}, set(), 0),
    ("skin-width-641", md2(skin_size=(641, 64)), {"skin.tga": tga(641, 64)}, {"skin-size-limit"}, 0),
    ("zero-triangles", md2(triangles=[]), None, {"zero-count"}, 1),
    ("degenerate", md2(triangles=TETRA_TRIANGLES + [(0, 0, 1)]), None, {"degenerate-triangle"}, 0),
    ("unused-vertex", md2(positions=TETRA + [(9, 9, 9)]), None, {"unused-vertex", "unused-texcoord"}, 0),
    ("duplicate-frame", md2(same_frames=True), None, {"duplicate-frame"}, 0),
    ("skin-missing", md2(skins=("gone.tga",)), {}, {"skin-missing"}, 0),
    ("skin-other-size", md2(), {"skin.tga": tga(32, 64)}, {"skin-size-mismatch"}, 0),
]


class CheckTest(harness.ViewerCase):
    CASE_TIMEOUT = 240

    def check(self, *args, cwd=None):
        code, out, err = self.run_to_end(["--check", *args], cwd=cwd or self.tmp)
        return code, out, err

    def findings(self, out):
        """{path: {rule: severity}} and the summary's five numbers, every line of out accounted for."""
        found = {}
        lines = out.splitlines()
        self.assertTrue(lines, "no output")
        for line in lines[:-1]:
            match = FINDING.match(line)
            self.assertIsNotNone(match, "not a finding line: %r" % line)
            path, severity, rule, text = match.groups()
            self.assertTrue(text)
            found.setdefault(path, {})[rule] = severity
        summary = SUMMARY.match(lines[-1])
        self.assertIsNotNone(summary, "not a summary line: %r" % lines[-1])
        return found, [int(n.replace(",", "")) for n in summary.groups()]

    def write_cases(self, root):
        paths = {}
        for name, model, beside, _, _ in CASES:
            folder = os.path.join(root, name)
            paths[name] = write(os.path.join(folder, name + ".md2"), model)
            for file, data in ({"skin.tga": tga(64, 64)} if beside is None else beside).items():
                write(os.path.join(folder, file), data)
        return paths

    def test_each_model_fires_its_rules_and_the_exit_code_follows_the_errors(self):
        paths = self.write_cases(os.path.join(self.tmp, "cases"))
        for name, _, _, rules, exit_code in CASES:
            with self.subTest(name):
                code, out, err = self.check(paths[name])
                found, summary = self.findings(out)
                self.assertEqual(set(found.get(paths[name], {})), rules, out)
                self.assertEqual(code, exit_code, out + err)
                self.assertEqual(summary[0], 1)
                self.assertEqual(summary[1], 1 if exit_code else 0)

    def test_a_folder_is_every_model_in_it_and_agrees_with_each_alone(self):
        root = os.path.join(self.tmp, "cases")
        paths = self.write_cases(root)
        code, out, _ = self.check(root)
        found, summary = self.findings(out)
        self.assertEqual(code, 1)
        self.assertEqual(summary[0], len(CASES))
        self.assertEqual(summary[1], sum(1 for case in CASES if case[4]))
        severities = [severity for rules in found.values() for severity in rules.values()]
        self.assertEqual(summary[2:], [severities.count(kind) for kind in ("error", "warning", "note")])
        for name, _, _, rules, _ in CASES:
            self.assertEqual(set(found.get(paths[name], {})), rules, name)
        # Findings come in path order, and several names are checked in the order given.
        firsts = [line.split(": ")[0] for line in out.splitlines()[:-1]]
        self.assertEqual(firsts, sorted(firsts, key=str.lower))
        code, out, _ = self.check(paths["version"], paths["clean"], paths["not-md2"])
        found, summary = self.findings(out)
        self.assertEqual((code, summary[:2]), (1, [3, 2]))
        self.assertEqual(list(found), [paths["version"], paths["not-md2"]])

    def test_json_says_what_the_text_says(self):
        root = os.path.join(self.tmp, "cases")
        self.write_cases(root)
        # A file name with a quote, a backslash and a tab, and one that is not UTF-8.
        odd = write(os.path.join(root, 'odd "name"\\\t.md2'), md2(version=6))
        os.makedirs(os.path.join(os.fsencode(root), b"latin"), exist_ok=True)
        write(os.path.join(os.fsencode(root), b"latin", b"caf\xe9.md2"), md2(skins=("gone.tga",)))
        text_code, text, _ = self.check(root)
        json_code, document, _ = self.check("--json", root)
        self.assertEqual(text_code, json_code)
        report = json.loads(document)
        self.assertEqual(report["schema"], "brevant-check/1")
        lines = []
        for model in report["models"]:
            for finding in model["findings"]:
                self.assertIn(finding["severity"], ("error", "warning", "note"))
                self.assertTrue(set(finding["engines"]) <= {"quake2", "yamagi", "q2pro"} and finding["engines"])
                path = model["path"].replace("\t", "?")
                lines.append("%s: %s %s: %s" % (path, finding["severity"], finding["rule"], finding["text"]))
        text_lines = text.splitlines()
        # A byte that is not UTF-8 is U+FFFD in both: the document's own, and the text's as read here.
        self.assertEqual(lines, text_lines[:-1])
        summary = report["summary"]
        self.assertEqual(text_lines[-1], "checked %d models: %d with errors, %d errors, %d warnings, %d notes" % (
            summary["models"], summary["modelsWithErrors"], summary["errors"], summary["warnings"], summary["notes"]))
        paths = [model["path"] for model in report["models"]]
        self.assertIn(odd, paths)
        self.assertIn(os.path.join(root, "latin", "caf\ufffd.md2"), paths)
        engines = {f["rule"]: f["engines"] for m in report["models"] for f in m["findings"]}
        self.assertEqual(engines["version"], ["quake2", "yamagi", "q2pro"])
        self.assertEqual(engines["skin-size-limit"], ["q2pro"])

    def test_archives_and_game_paths(self):
        clean = md2(skins=("models/a/skin.tga",))
        broken = md2(skins=("models/b/skin.tga",), version=3)
        pk3 = os.path.join(self.tmp, "game", "pak0.pk3")
        os.makedirs(os.path.dirname(pk3))
        with zipfile.ZipFile(pk3, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("models/b/tris.md2", broken)
            archive.writestr("models/a/tris.md2", clean)
            archive.writestr("models/a/skin.tga", tga(64, 64))
            archive.writestr("models/b/skin.tga", tga(64, 32))
        code, out, _ = self.check(pk3)
        found, summary = self.findings(out)
        self.assertEqual(code, 1)
        self.assertEqual(summary[:2], [2, 1])
        self.assertEqual(found, {pk3 + "/models/b/tris.md2": {"version": "error", "skin-size-mismatch": "warning"}})
        # One model inside it, named by a path running through it: its skin is found at the game path it names.
        code, out, _ = self.check(pk3 + "/models/a/tris.md2")
        self.assertEqual((code, self.findings(out)), (0, ({}, [1, 0, 0, 0, 0])))

        game = os.path.dirname(pk3)
        code, out, _ = self.check("--game-dir", game, "models/a/tris.md2")
        self.assertEqual((code, self.findings(out)[1]), (0, [1, 0, 0, 0, 0]))
        code, out, _ = self.check("--game-dir", game)
        found, summary = self.findings(out)
        self.assertEqual((code, summary[:2]), (1, [2, 1]))
        self.assertEqual(list(found), ["models/b/tris.md2"])
        code, out, _ = self.check("--game-dir", game, "models")
        self.assertEqual(self.findings(out)[1][:2], [2, 1])

    def test_a_player_model_needs_its_weapon_and_an_icon_for_each_skin(self):
        players = os.path.join(self.tmp, "players")
        model = md2(skins=("players/bob/grunt.tga",))
        bob = os.path.join(players, "bob")
        write(os.path.join(bob, "tris.md2"), model)
        write(os.path.join(bob, "grunt.tga"), tga(64, 64))
        write(os.path.join(bob, "grunt_i.tga"), tga(16, 16))
        code, out, _ = self.check(os.path.join(bob, "tris.md2"))
        self.assertEqual(self.findings(out)[0], {os.path.join(bob, "tris.md2"): {"player-weapon-missing": "warning"}})
        self.assertEqual(code, 0)
        # With its weapon, a second skin without an icon is what is wrong; the weapon's own skin needs none.
        write(os.path.join(bob, "weapon.md2"), md2(skins=("players/bob/weapon.tga",)))
        write(os.path.join(bob, "weapon.tga"), tga(64, 64))
        write(os.path.join(bob, "ctf_r.tga"), tga(64, 64))
        code, out, _ = self.check(os.path.join(bob, "tris.md2"))
        self.assertEqual(self.findings(out)[0], {os.path.join(bob, "tris.md2"): {"player-icon-missing": "warning"}})
        self.assertIn("'ctf_r'", out)
        # A monster's tris.md2 is no player's.
        tank = os.path.join(self.tmp, "models", "tank", "tris.md2")
        write(tank, md2(skins=("skin.tga",)))
        write(os.path.join(os.path.dirname(tank), "skin.tga"), tga(64, 64))
        self.assertEqual(self.check(tank)[:2], (0, "checked 1 model: 0 with errors, 0 errors, 0 warnings, 0 notes\n"))

    def test_what_cannot_be_read_is_an_error_of_its_own(self):
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty)
        not_zip = write(os.path.join(self.tmp, "bad.pk3"), b"PK\x03\x04 not really")
        missing = os.path.join(self.tmp, "missing.md2")
        code, out, _ = self.check(missing, empty, not_zip)
        found, summary = self.findings(out)
        self.assertEqual(code, 1)
        self.assertEqual(summary[:3], [3, 3, 3])
        self.assertEqual(list(found), [missing, empty, not_zip])
        self.assertTrue(all(rules == {"unreadable": "error"} for rules in found.values()), out)
        cut = write(os.path.join(self.tmp, "cut.md2"), md2()[:40])
        code, out, _ = self.check(cut)
        self.assertEqual((code, self.findings(out)[0]), (1, {cut: {"cut-short": "error"}}))
        # Without a name, tris.md2 in the working folder.
        write(os.path.join(self.tmp, "here", "tris.md2"), md2(version=2))
        code, out, _ = self.check(cwd=os.path.join(self.tmp, "here"))
        self.assertEqual((code, self.findings(out)[0]), (1, {"tris.md2": {"version": "error", "skin-missing":
                                                                          "warning"}}))

    def test_usage_faults_exit_2(self):
        model = write(os.path.join(self.tmp, "m.md2"), md2())
        for args in (["--check", "--info", model], ["--check", "--export", "a.glb", model],
                     ["--check", "--screenshot", "a.png", model], ["--check", "--sheet", "s.png", model],
                     ["--check", "--thumbnail", "64", model, "t.png"], ["--check", "--skin", "a.pcx", model],
                     ["--json", model], ["--json", "--screenshot", "a.png", model], ["--check", "--json=1", model]):
            with self.subTest(args):
                code, out, err = self.run_to_end(args, cwd=self.tmp)
                self.assertEqual(code, 2, err)
                self.assertEqual(out, "")
                self.assertTrue(err.endswith("\nRun 'brevant --help' for the options.\n"), err)
                self.assertEqual(len(err.splitlines()), 2, err)
        self.assertFalse(any(name.endswith((".glb", ".png")) for name in os.listdir(self.tmp)))

    def test_info_json_says_what_info_says(self):
        folder = os.path.join(self.tmp, "m")
        model = write(os.path.join(folder, "tris.md2"),
                      md2(skins=("skin.tga", ""), frames=("stand01", "stand02", "run1", "run2", "run3", "pain")))
        write(os.path.join(folder, "skin.tga"), tga(64, 64))
        code, text, _ = self.run_to_end(["--info", model])
        self.assertEqual(code, 0)
        code, document, _ = self.run_to_end(["--info", "--json", model])
        self.assertEqual(code, 0)
        info = json.loads(document)
        self.assertEqual(info["schema"], "brevant-info/1")
        expected = ["file: %s" % info["file"],
                    "vertices: %(vertices)d  triangles: %(triangles)d  texcoords: %(texcoords)d  frames: %(frames)d"
                    % info + "  skin size: %(width)dx%(height)d" % info["skinSize"],
                    "skins: " + ", ".join(name or "(empty)" for name in info["skins"]),
                    "skin found: %s" % info["skinFound"], "animations:"]
        expected += ["  %(name)s %(first)d-%(last)d (%(count)d)" % run for run in info["animations"]]
        self.assertEqual(text.splitlines(), expected)
        self.assertEqual([run["name"] for run in info["animations"]], ["stand", "run", "pain"])

        # A list beside the model gives the runs with their rates, in both forms alike.
        write(os.path.join(folder, "tris.anm"), b"// runs\nidle 0 1 7.5\nwalk 2 5 10\n")
        text = self.run_to_end(["--info", model])[1]
        document = self.run_to_end(["--info", "--json", model])[1]
        info = json.loads(document)
        self.assertIn('"fps": 10\n', document, "a whole rate is written without a fraction")
        self.assertEqual(info["animationsFrom"], os.path.join(folder, "tris.anm"))
        self.assertIn("animations from: %s\n" % info["animationsFrom"], text)
        self.assertEqual([(run["name"], run["first"], run["last"], run["fps"]) for run in info["animations"]],
                         [("idle", 0, 1, 7.5), ("walk", 2, 5, 10)])
        self.assertTrue(text.endswith("".join("  %(name)s %(first)d-%(last)d (%(count)d) %(fps)g fps\n" % run
                                              for run in info["animations"])))
        os.remove(os.path.join(folder, "tris.anm"))

        os.remove(os.path.join(folder, "skin.tga"))
        self.assertIsNone(json.loads(self.run_to_end(["--info", "--json", "--no-skin", model])[1])["skinFound"])

        pk3 = os.path.join(self.tmp, "a.pk3")
        with zipfile.ZipFile(pk3, "w") as archive:
            archive.writestr("models/x/tris.md2", md2())
            archive.writestr("models/y/tris.md2", many_vertices(30))
        code, text, _ = self.run_to_end(["--info", pk3])
        code_json, document, _ = self.run_to_end(["--info", "--json", pk3])
        self.assertEqual((code, code_json), (0, 0))
        listing = json.loads(document)
        self.assertEqual(listing["archive"], pk3)
        lines = ["%(path)s  vertices: %(vertices)d  triangles: %(triangles)d  frames: %(frames)d  skins: %(skins)d"
                 % entry for entry in listing["models"]]
        lines.append("total: %(models)d models  vertices: %(vertices)d  triangles: %(triangles)d  frames: %(frames)d"
                     % listing["total"])
        self.assertEqual(text.splitlines(), lines)


if __name__ == "__main__":
    unittest.main()
