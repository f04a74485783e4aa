#!/usr/bin/env python3
"""Archive figures for `make bench` (bench/run.py imports this; it also runs alone).

A generated .pk3 of 1,000 models of a Quake II player's size (198 keyframes, 500 vertices), deflated, each with
a 256 x 256 skin at its game path: about 250 MB. --info of the whole archive: wall time and the peak memory
/usr/bin/time -v reports. Opening one model with its skin from inside the archive against the same two files
extracted to a folder: whole runs of --screenshot (start, first frame drawn and written, exit) under a private
Xvfb, taken in turns; the ratio of the medians. --check of the whole archive (every model inflated, read once and
checked, its skins looked up) against `unzip -p ARCHIVE '*.md2' >/dev/null` (every model inflated, nothing more),
taken in turns; the ratio of the medians.

Usage: bench/archiveBench.py [--build DIR] [--rounds N] [--check-only]
"""
import argparse
import atexit
import os
import shutil
import statistics
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from exportBench import peak_kib, skin_tga, timed, torus_md2  # noqa: E402

MODELS = 1000


_MADE = {}  # the archive written once in this process, copied for later callers: it takes minutes to deflate


def write_archive(path):
    """Four distinct models, each copy made different by its own skin name, so no two entries are alike."""
    if "path" in _MADE and os.path.exists(_MADE["path"]):
        shutil.copyfile(_MADE["path"], path)
        return _MADE["inner"]
    inner = deflate_archive(path)
    keep = tempfile.NamedTemporaryFile(prefix="brevant-bench-", suffix=".pk3", delete=False)
    keep.close()
    shutil.copyfile(path, keep.name)
    atexit.register(os.remove, keep.name)
    _MADE.update(path=keep.name, inner=inner)
    return inner


def deflate_archive(path):
    bases = [torus_md2(25, 20, seed=i) for i in range(4)]
    skin = skin_tga()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for i in range(MODELS):
            folder = "models/set%02d/m%04d" % (i // 50, i)
            data = bytearray(bases[i % 4])
            name = ("%s/skin.tga" % folder).encode().ljust(64, b"\0")
            data[68:132] = name
            archive.writestr(folder + "/tris.md2", bytes(data))
            if i % 100 == 0:
                archive.writestr(folder + "/skin.tga", skin)
    return "models/set10/m0500"


def check_figures(brevant, pk3, folder, rounds):
    """Median seconds of `brevant --check` of the archive and of `unzip -p` of its models, run in turns."""
    unzip = shutil.which("unzip")
    if unzip is None:
        raise SystemExit("unzip is missing: scripts/install-deps.sh bench installs it")
    commands = {"check": [brevant, "--check", pk3], "unzip": [unzip, "-p", pk3, "*.md2"]}
    runs = {"check": [], "unzip": []}
    for index in range(rounds + 1):
        order = ("check", "unzip") if index % 2 == 0 else ("unzip", "check")
        for who in order:
            # --check exits 1 when a model has an error; only the time matters here.
            seconds = harness.run_timed(commands[who], cwd=folder, timeout=600, check=False)
            if index > 0:
                runs[who].append(seconds)
    return statistics.median(runs["check"]), statistics.median(runs["unzip"])


def archive_figures(build, rounds, check_only=False):
    brevant = os.path.join(build, "brevant")
    with tempfile.TemporaryDirectory() as folder:
        pk3 = os.path.join(folder, "pak0.pk3")
        inner = write_archive(pk3)
        size = os.path.getsize(pk3)
        check, unzip = check_figures(brevant, pk3, folder, max(rounds, 1))
        if check_only:
            return {"bytes": size, "check": check, "unzip": unzip}
        info = [brevant, "--info", pk3]
        timed(info, folder)  # warms the page cache
        info_seconds = statistics.median(timed(info, folder) for _ in range(max(rounds, 1)))
        info_peak = peak_kib(info, folder)

        extracted = os.path.join(folder, "extracted")
        with zipfile.ZipFile(pk3) as archive:
            for name in (inner + "/tris.md2", inner + "/skin.tga"):
                archive.extract(name, extracted)
        with harness.Xvfb() as server:
            env = server.environment()
            env.update(GALLIUM_DRIVER="llvmpipe", LIBGL_ALWAYS_SOFTWARE="1")
            commands = {"archive": [brevant, pk3 + "/" + inner + "/tris.md2", "--screenshot", "a.png"],
                        "folder": [brevant, os.path.join(extracted, inner, "tris.md2"), "--screenshot", "f.png"]}
            runs = {"archive": [], "folder": []}
            for index in range(rounds + 1):
                order = ("archive", "folder") if index % 2 == 0 else ("folder", "archive")
                for who in order:
                    seconds = timed_in(commands[who], folder, env)
                    if index > 0:
                        runs[who].append(seconds)
    return {"bytes": size, "info": info_seconds, "info_peak_kib": info_peak,
            "archive": statistics.median(runs["archive"]), "folder": statistics.median(runs["folder"]),
            "check": check, "unzip": unzip}


def timed_in(command, cwd, env):
    return harness.run_timed(command, cwd=cwd, env=env, timeout=300)


def check_rows(figures):
    size = figures["bytes"] / 2**20
    check, unzip = figures["check"], figures["unzip"]
    return [(f"--check of {MODELS} models in a {size:,.0f} MiB .pk3 vs unzip -p of them", f"{check * 1000:,.0f} ms",
             f"{unzip * 1000:,.0f} ms", f"{check / unzip:.2f} x", "<= 1.5 x", check / unzip <= 1.5)]


def archive_rows(figures):
    size = figures["bytes"] / 2**20
    info, peak = figures["info"], figures["info_peak_kib"]
    ours, floor = figures["archive"], figures["folder"]
    return [(f"--info of {MODELS} models in a {size:,.0f} MiB .pk3", f"{info * 1000:,.0f} ms", "-", "-", "<= 1 s",
             info <= 1.0),
            ("--info of the archive: peak memory", f"{peak / 1024:.1f} MiB", "-", "-", "<= 64 MB",
             peak * 1024 <= 64e6),
            ("one model and skin: in the archive vs extracted", f"{ours * 1000:,.0f} ms", f"{floor * 1000:,.0f} ms",
             f"{ours / floor:.2f} x", "<= 1.1 x", ours / floor <= 1.1)] + check_rows(figures)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))), "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--check-only", action="store_true", help="only --check against unzip -p")
    args = parser.parse_args()
    figures = archive_figures(os.path.abspath(args.build), args.rounds, args.check_only)
    for row in (check_rows(figures) if args.check_only else archive_rows(figures)):
        print(" | ".join(str(cell) for cell in row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
