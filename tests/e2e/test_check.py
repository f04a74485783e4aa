#!/usr/bin/env python3
"""End-to-end runs of --check: a table of small models written here, each breaking one rule or sitting just inside
or outside an engine's limit, checked one by one through the real program (the findings, each engine's verdict,
the exit code, and the exit code under --target) and all at once as a folder; models inside a .pk3 and under
--game-dir; a player's folder; skins missing, of another size or of another format than their name says; --json
parsed back against the text; --info --json against --info; and the usage faults."""
import json
import os
import re
import struct
import sys
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

TETRA = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
TETRA_TRIANGLES = [(0, 1, 2), (0, 2, 3), (0, 3, 1), (1, 3, 2)]
ENGINES = ("quake2-gl", "quake2-soft", "yquake2", "q2pro", "q2rtx", "kmquake2")
FINDING = re.compile(r"^(.*): (error|warning|note) ([a-z0-9-]+): (.*)$")
VERDICT = re.compile(r"^(.*): (error|warning|note) (%s) (draws-without-skin|draws-nothing|refuses|quits|crashes): "
                     r"(.*\(.*\))$" % "|".join(ENGINES))
LOADS = re.compile(r"^(.*): loads in ((?:%s)(?:, (?:%s))*)$" % ("|".join(ENGINES), "|".join(ENGINES)))
BESIDE = re.compile(r"^(.*): skins looked up beside the model: .*$")
SUMMARY = re.compile(r"^checked ([\d,]+) models?: ([\d,]+) with errors, ([\d,]+) errors?, ([\d,]+) warnings?, "
                     r"([\d,]+) notes?$")


def md2(positions=TETRA, triangles=TETRA_TRIANGLES, frames=("stand01", "stand02"), skins=("skin.pcx",),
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


def many_vertices(count, triangles=0, frames=2):
    """count vertices, each three a triangle of the tetrahedron's first face, every vertex on a triangle; the first
    triangle repeated up to triangles in all; frames keyframes of one run."""
    positions = [TETRA[i % 3] for i in range(count)]
    corners = []
    for first in range(0, count, 3):
        # A last triangle short of corners takes earlier vertices at the same places, so it keeps its area.
        corners.append(tuple(v if v < count else v - 3 for v in range(first, first + 3)))
    corners += [corners[0]] * (triangles - len(corners))
    names = ["stand%03d" % i for i in range(frames)]
    return md2(positions=positions, triangles=corners, frames=names)


def tga(width, height):
    return harness.tga_bytes(width, height, (200, 100, 50))


def pcx(width, height):
    """An 8-bit PCX of palette index 1 throughout (a byte under 0xc0 stands for itself), with its palette."""
    header = struct.pack("<4B6H48sBBHH58s", 10, 5, 1, 8, 0, 0, width - 1, height - 1, 72, 72, b"", 0, 1, width, 1,
                         b"")
    return header + b"\x01" * (width * height) + b"\x0c" + bytes(range(256)) * 3


def png(width, height):
    """A grey PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"\x80" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    return path


def patched(data, offset, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


# Each case: its model, the files beside it (name -> bytes; a 64 x 64 skin.pcx unless given), the rules it fires
# (exact: no others), each engine's result where it does not load the model (the others load it) and the exit code
# with every engine a target. Limits sit at the last value that passes and the first that does not.
ALL_REFUSE = {engine: "refuses" for engine in ENGINES}
MISSING = {"quake2-gl": "draws-without-skin", "quake2-soft": "draws-nothing", "yquake2": "draws-without-skin",
           "q2pro": "draws-without-skin", "q2rtx": "draws-without-skin", "kmquake2": "draws-without-skin"}
CASES = [
    ("clean", md2(), None, set(), {}, 0),
    ("not-md2", b"IDP3" + md2()[4:], None, {"not-md2"}, {}, 1),
    ("version", md2(version=7), None, {"version"}, ALL_REFUSE, 1),
    ("vertices-2002", many_vertices(2002), None, set(), {}, 0),
    ("vertices-2003", many_vertices(2003), None, set(), {"quake2-soft": "crashes"}, 1),
    ("vertices-2049", many_vertices(2049), None, set(), {**ALL_REFUSE, "kmquake2": "loads"}, 1),
    ("triangles-4096", md2(triangles=TETRA_TRIANGLES * 1024), None, set(), {}, 0),
    ("triangles-4097", md2(triangles=TETRA_TRIANGLES * 1024 + [(0, 1, 2)]), None, set(), {"q2rtx": "refuses"}, 1),
    ("frames-512", md2(frames=["stand%03d" % i for i in range(1, 513)]), None, set(), {}, 0),
    ("frames-513", md2(frames=["stand%03d" % i for i in range(1, 514)]), None, set(), {"kmquake2": "refuses"}, 1),
    ("frames-1025", md2(frames=["stand%04d" % i for i in range(1, 1026)]), None, set(),
     {"q2pro": "refuses", "q2rtx": "refuses", "kmquake2": "refuses"}, 1),
    ("skins-32", md2(skins=["skin.pcx"] * 32), None, set(), {}, 0),
    ("skins-33", md2(skins=["skin.pcx"] * 33), None, set(),
     {"quake2-gl": "crashes", "quake2-soft": "crashes", "q2pro": "refuses", "q2rtx": "refuses",
      "kmquake2": "refuses"}, 1),
    ("skin-height-480", md2(skin_size=(64, 480)), {"skin.pcx": pcx(64, 480)}, set(), {}, 0),
    ("skin-height-481", md2(skin_size=(64, 481)), {"skin.pcx": pcx(64, 481)}, set(),
     {"quake2-gl": "refuses", "quake2-soft": "refuses", "yquake2": "refuses", "q2rtx": "refuses",
      "kmquake2": "draws-without-skin"}, 1),
    ("skin-width-640", md2(skin_size=(640, 64)), {"skin.pcx": pcx(640, 64)}, set(), {}, 0),
    ("skin-width-641", md2(skin_size=(641, 64)), {"skin.pcx": pcx(641, 64)}, set(),
     {"quake2-gl": "draws-without-skin", "quake2-soft": "draws-nothing", "q2rtx": "refuses",
      "kmquake2": "draws-without-skin"}, 1),
    # 2,048 vertices: id's software renderer overruns its points; 252 frames no longer fit id's 2 MiB hunk.
    ("hunk-251-frames", many_vertices(2048, triangles=1500, frames=251), None, set(), {"quake2-soft": "crashes"}, 1),
    ("hunk-252-frames", many_vertices(2048, triangles=1500, frames=252), None, set(),
     {"quake2-gl": "quits", "quake2-soft": "quits"}, 1),
    ("zero-triangles", md2(triangles=[]), None, {"zero-count"},
     {**ALL_REFUSE, "q2pro": "draws-nothing", "q2rtx": "draws-nothing"}, 1),
    ("degenerate", md2(triangles=TETRA_TRIANGLES + [(0, 0, 1)]), None, {"degenerate-triangle"}, {}, 0),
    ("unused-vertex", md2(positions=TETRA + [(9, 9, 9)]), None, {"unused-vertex", "unused-texcoord"}, {}, 0),
    ("duplicate-frame", md2(same_frames=True), None, {"duplicate-frame"}, {}, 0),
    # Not found beside a model with no game in sight: the game may keep it in an archive, so a warning alone.
    ("skin-missing", md2(skins=("gone.pcx",)), {}, {"skin-missing"}, MISSING, 0),
    ("skin-other-size", md2(), {"skin.pcx": pcx(32, 64)}, {"skin-size-mismatch"}, {}, 0),
    # A PNG under a .pcx name: id's loaders take it for what the name says and fail; the others read the PNG.
    ("png-named-pcx", md2(), {"skin.pcx": png(64, 64)}, {"skin-extension"},
     {"quake2-gl": "draws-without-skin", "quake2-soft": "draws-nothing"}, 1),
]

# --target: which engines' refusals are errors. A case, the targets and the exit code.
TARGETED = [
    ("vertices-2003", "quake2-gl,yquake2,q2pro,q2rtx,kmquake2", 0),
    ("vertices-2003", "quake2-soft", 1),
    ("vertices-2049", "kmquake2", 0),
    ("skins-33", "yquake2", 0),
    ("skins-33", "yquake2,q2pro", 1),
    ("hunk-252-frames", "yquake2,q2pro,q2rtx,kmquake2", 0),
    ("png-named-pcx", "quake2-gl", 0),  # drawing without its skin is a warning
    ("png-named-pcx", "quake2-soft", 1),
    ("version", "kmquake2", 1),
    ("not-md2", "kmquake2", 1),  # a file no engine reads is an error whatever the targets
]


class CheckTest(harness.ViewerCase):
    CASE_TIMEOUT = 240

    def check(self, *args, cwd=None):
        code, out, err = self.run_to_end(["--check", *args], cwd=cwd or self.tmp)
        return code, out, err

    def findings(self, out):
        """{path: {rule: severity}} and the summary's five numbers, every line of out accounted for."""
        found, _, summary = self.report(out)
        return found, summary

    def report(self, out):
        """{path: {rule: severity}}, {path: {engine: (severity, result)}} for the engines that do not load a model
        (each engine of a model that has verdicts said once, in a verdict or its loads line), and the summary."""
        found, verdicts = {}, {}
        lines = out.splitlines()
        self.assertTrue(lines, "no output")
        for line in lines[:-1]:
            loads, verdict = LOADS.match(line), VERDICT.match(line)
            if loads:
                engines = verdicts.setdefault(loads.group(1), {})
                engines.update({engine: ("", "loads") for engine in loads.group(2).split(", ")})
            elif verdict:
                path, severity, engine, result, _ = verdict.groups()
                verdicts.setdefault(path, {})[engine] = (severity, result)
            elif not BESIDE.match(line):
                match = FINDING.match(line)
                self.assertIsNotNone(match, "not a finding line: %r" % line)
                path, severity, rule, text = match.groups()
                self.assertTrue(text)
                found.setdefault(path, {})[rule] = severity
        for path, engines in verdicts.items():
            self.assertEqual(sorted(engines), sorted(ENGINES), path)
            verdicts[path] = {engine: said for engine, said in engines.items() if said[1] != "loads"}
        summary = SUMMARY.match(lines[-1])
        self.assertIsNotNone(summary, "not a summary line: %r" % lines[-1])
        return found, verdicts, [int(n.replace(",", "")) for n in summary.groups()]

    def write_cases(self, root):
        paths = {}
        for name, model, beside, *_ in CASES:
            folder = os.path.join(root, name)
            paths[name] = write(os.path.join(folder, name + ".md2"), model)
            for file, data in ({"skin.pcx": pcx(64, 64)} if beside is None else beside).items():
                write(os.path.join(folder, file), data)
        return paths

    def test_each_model_fires_its_rules_and_the_engines_their_verdicts(self):
        paths = self.write_cases(os.path.join(self.tmp, "cases"))
        for name, _, _, rules, results, exit_code in CASES:
            with self.subTest(name):
                code, out, err = self.check(paths[name])
                found, verdicts, summary = self.report(out)
                self.assertEqual(set(found.get(paths[name], {})), rules, out)
                said = {engine: result for engine, (_, result) in verdicts.get(paths[name], {}).items()}
                self.assertEqual(said, {e: r for e, r in results.items() if r != "loads"}, out)
                self.assertEqual(code, exit_code, out + err)
                self.assertNotRegex(out, r"%[-.0-9]*[a-z]", "an engine's message shows its printf fields filled")
                self.assertEqual(summary[0], 1)
                self.assertEqual(summary[1], 1 if exit_code else 0)
        # The loads line and a verdict's reasons, for one model past a limit.
        out = self.check(paths["vertices-2003"])[1]
        self.assertIn(paths["vertices-2003"] + ": loads in quake2-gl, yquake2, q2pro, q2rtx, kmquake2\n", out)
        self.assertIn(paths["vertices-2003"] + ": error quake2-soft crashes: vertices 2,003, over 2,002: ", out)
        self.assertIn("(ref_soft/r_alias.c:255-256", out)
        # A skin rule names the skin, and for its format what the file is.
        out = self.check(paths["png-named-pcx"])[1]
        self.assertIn(paths["png-named-pcx"] + ": warning quake2-gl draws-without-skin: skin 0 'skin.pcx' is a PNG, "
                      "which it does not load: ", out)

    def test_targets_decide_which_refusals_are_errors(self):
        paths = self.write_cases(os.path.join(self.tmp, "cases"))
        for name, targets, exit_code in TARGETED:
            with self.subTest(name=name, targets=targets):
                code, out, err = self.check("--target", targets, paths[name])
                self.assertEqual(code, exit_code, out + err)
                _, verdicts, _ = self.report(out)
                for engine, (severity, result) in verdicts.get(paths[name], {}).items():
                    expected = ("note" if engine not in targets.split(",") else
                                "warning" if result == "draws-without-skin" else "error")
                    self.assertEqual(severity, expected, engine)
        for bad in ("quake3", "q2pro,", "Q2PRO"):
            code, out, err = self.check("--target", bad, paths["clean"])
            self.assertEqual((code, out), (2, ""), err)
            self.assertIn("quake2-gl, quake2-soft, yquake2, q2pro, q2rtx, kmquake2", err)

    def test_a_folder_is_every_model_in_it_and_agrees_with_each_alone(self):
        root = os.path.join(self.tmp, "cases")
        paths = self.write_cases(root)
        code, out, _ = self.check(root)
        found, verdicts, summary = self.report(out)
        self.assertEqual(code, 1)
        self.assertEqual(summary[0], len(CASES))
        self.assertEqual(summary[1], sum(1 for case in CASES if case[5]))
        severities = [severity for rules in found.values() for severity in rules.values()]
        severities += [severity for engines in verdicts.values() for severity, _ in engines.values()]
        self.assertEqual(summary[2:], [severities.count(kind) for kind in ("error", "warning", "note")])
        for name, _, _, rules, *_ in CASES:
            self.assertEqual(set(found.get(paths[name], {})), rules, name)
        # Models come in path order, and several names are checked in the order given.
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
        write(os.path.join(os.fsencode(root), b"latin", b"caf\xe9.md2"), md2(skins=("gone.pcx",)))
        for targets in ([], ["--target", "yquake2,kmquake2"]):
            text_code, text, _ = self.check(*targets, root)
            json_code, document, _ = self.check("--json", *targets, root)
            self.assertEqual(text_code, json_code)
            report = json.loads(document)
            self.assertEqual(report["schema"], "brevant-check/2")
            self.assertEqual(report["summary"]["targets"], targets[1].split(",") if targets else list(ENGINES))
            found, verdicts, _ = self.report(text)
            for model in report["models"]:
                path = model["path"].replace("\t", "?")
                said = {e["engine"]: (e["severity"], e["result"]) for e in model["engines"] if e["result"] != "loads"}
                self.assertEqual(said, verdicts.get(path, {}), path)
                self.assertEqual(sorted(e["engine"] for e in model["engines"]), sorted(ENGINES) if model["engines"]
                                 else [])
                for engine in model["engines"]:
                    # A rule an engine only warns about leaves it loading the model.
                    self.assertTrue(engine["result"] == "loads" or engine["rules"], engine)
                    for rule in engine["rules"]:
                        self.assertRegex(rule["source"], r"^[\w-]+/[\w-]+@[0-9a-f]{40} \S+:\d")
                        self.assertIsInstance(rule["value"], int)
                        self.assertIsInstance(rule["limit"], int)
                self.assertEqual({f["rule"]: f["severity"] for f in model["findings"]}, found.get(path, {}), path)
            summary = report["summary"]
            self.assertEqual(text.splitlines()[-1], "checked %d models: %d with errors, %d errors, %d warnings, "
                             "%d notes" % (summary["models"], summary["modelsWithErrors"], summary["errors"],
                                           summary["warnings"], summary["notes"]))
        paths = [model["path"] for model in report["models"]]
        self.assertIn(odd, paths)
        self.assertIn(os.path.join(root, "latin", "caf\ufffd.md2"), paths)
        # One verdict in full: 2,049 vertices are over id's MAX_VERTS.
        model = next(m for m in report["models"] if m["path"].endswith("vertices-2049.md2"))
        self.assertEqual(model["skinsFound"], "beside the model")
        gl = model["engines"][0]
        self.assertEqual((gl["engine"], gl["result"], gl["severity"]), ("quake2-gl", "refuses", "note"))
        self.assertEqual([(r["rule"], r["value"], r["limit"]) for r in gl["rules"]], [("vertices", 2049, 2048)])
        self.assertEqual(gl["rules"][0]["source"], "id-Software/Quake-2@372afde46e7defc9dd2d719a1732b8ace1fa096e "
                         "ref_gl/gl_model.c:959-960, qcommon/qfiles.h:90 (MAX_VERTS 2048)")

    def test_archives_and_game_paths(self):
        clean = md2(skins=("models/a/skin.pcx",))
        broken = md2(skins=("models/b/skin.pcx",), version=3)
        pk3 = os.path.join(self.tmp, "game", "pak0.pk3")
        os.makedirs(os.path.dirname(pk3))
        with zipfile.ZipFile(pk3, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("models/b/tris.md2", broken)
            archive.writestr("models/a/tris.md2", clean)
            archive.writestr("models/a/skin.pcx", pcx(64, 64))
            archive.writestr("models/b/skin.pcx", pcx(64, 32))
        code, out, _ = self.check(pk3)
        found, verdicts, summary = self.report(out)
        self.assertEqual(code, 1)
        self.assertEqual(summary[:2], [2, 1])
        self.assertEqual(found, {pk3 + "/models/b/tris.md2": {"version": "error", "skin-size-mismatch": "warning"}})
        self.assertEqual(verdicts, {pk3 + "/models/a/tris.md2": {},
                                    pk3 + "/models/b/tris.md2": {e: ("error", "refuses") for e in ENGINES}})
        # One model inside it, named by a path running through it: its skin is found at the game path it names.
        code, out, _ = self.check(pk3 + "/models/a/tris.md2")
        self.assertEqual((code, self.findings(out)), (0, ({}, [1, 0, 0, 0, 0])))
        report = json.loads(self.check("--json", pk3 + "/models/a/tris.md2")[1])
        self.assertEqual(report["models"][0]["skinsFound"], "the game folder above models/")

        game = os.path.dirname(pk3)
        code, out, _ = self.check("--game-dir", game, "models/a/tris.md2")
        self.assertEqual((code, self.findings(out)[1]), (0, [1, 0, 0, 0, 0]))
        self.assertNotIn("beside the model", out)
        report = json.loads(self.check("--json", "--game-dir", game, "models/a/tris.md2")[1])
        self.assertEqual(report["models"][0]["skinsFound"], "the game's search path")
        self.assertTrue(all(engine["result"] == "loads" for engine in report["models"][0]["engines"]))
        code, out, _ = self.check("--game-dir", game)
        found, summary = self.findings(out)
        self.assertEqual((code, summary[:2]), (1, [2, 1]))
        self.assertEqual(list(found), ["models/b/tris.md2"])
        code, out, _ = self.check("--game-dir", game, "models")
        self.assertEqual(self.findings(out)[1][:2], [2, 1])
        # Under --game-dir a skin name is a game path: a file of that name beside the model is not the skin.
        write(os.path.join(game, "models", "c", "tris.md2"), md2(skins=("models/c/other/skin.pcx",)))
        write(os.path.join(game, "models", "c", "skin.pcx"), pcx(64, 64))
        code, out, _ = self.check("--game-dir", game, "models/c/tris.md2")
        self.assertEqual(self.report(out)[0], {"models/c/tris.md2": {"skin-missing": "warning"}})
        self.assertEqual(code, 1, "missing from the game itself, the skin leaves id's software renderer drawing nothing")
        write(os.path.join(game, "models", "c", "other", "skin.pcx"), pcx(64, 64))
        code, out, _ = self.check("--game-dir", game, "models/c/tris.md2")
        self.assertEqual((code, self.report(out)[:2]), (0, ({}, {"models/c/tris.md2": {}})))

    def test_a_player_model_needs_its_weapon_and_an_icon_for_each_skin(self):
        players = os.path.join(self.tmp, "players")
        model = md2(skins=("players/bob/grunt.pcx",))
        bob = os.path.join(players, "bob")
        write(os.path.join(bob, "tris.md2"), model)
        write(os.path.join(bob, "grunt.pcx"), pcx(64, 64))
        write(os.path.join(bob, "grunt_i.pcx"), pcx(16, 16))
        code, out, _ = self.check(os.path.join(bob, "tris.md2"))
        self.assertEqual(self.findings(out)[0], {os.path.join(bob, "tris.md2"): {"player-weapon-missing": "warning"}})
        self.assertEqual(code, 0)
        # With its weapon, a second skin without an icon is what is wrong; the weapon's own skin needs none.
        write(os.path.join(bob, "weapon.md2"), md2(skins=("players/bob/weapon.pcx",)))
        write(os.path.join(bob, "weapon.pcx"), pcx(64, 64))
        write(os.path.join(bob, "ctf_r.pcx"), pcx(64, 64))
        code, out, _ = self.check(os.path.join(bob, "tris.md2"))
        self.assertEqual(self.findings(out)[0], {os.path.join(bob, "tris.md2"): {"player-icon-missing": "warning"}})
        self.assertIn("'ctf_r'", out)
        # A monster's tris.md2 is no player's.
        tank = os.path.join(self.tmp, "models", "tank", "tris.md2")
        write(tank, md2(skins=("models/tank/skin.pcx",)))
        write(os.path.join(os.path.dirname(tank), "skin.pcx"), pcx(64, 64))
        code, out, _ = self.check(tank)
        self.assertEqual((code, self.report(out)), (0, ({}, {tank: {}}, [1, 0, 0, 0, 0])))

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
                     ["--json", model], ["--json", "--screenshot", "a.png", model], ["--check", "--json=1", model],
                     ["--target", "q2pro", model], ["--check", "--target", "", model]):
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
