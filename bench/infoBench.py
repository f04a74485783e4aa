#!/usr/bin/env python3
"""--info figures for `make bench` (bench/run.py imports this; it also runs alone).

`brevant --info` on sydney.md2 from the reference data (shared/fixtures/md2) where it is there, else on a generated
model of its size (198 keyframes, 1,000 vertices), against `assimp info` (Debian's assimp-utils) on the same file,
both as whole processes, taken in turns; the ratio is the median of the pairs' ratios, so a burst of load from
elsewhere spoils one pair rather than one side. The goal asks --info to cost a fraction of assimp's start-up: it
reads a header and the names, and maps no window system.

Usage: bench/infoBench.py [--build DIR] [--pairs N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from exportBench import timed, torus_md2  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


FIXTURES = os.environ.get("BREVANT_FIXTURES", os.path.join(os.path.dirname(SOURCE_DIR), "shared"))
SYDNEY = os.path.join(FIXTURES, "fixtures", "md2", "sydney.md2")


def info_figures(build, pairs):
    """Median seconds of each side, the median of the pairs' ratios and the model's name; None where assimp is
    absent."""
    brevant = os.path.join(build, "brevant")
    with tempfile.TemporaryDirectory(prefix="brevant-info-bench-") as folder:
        with open(os.path.join(folder, "player.md2"), "wb") as out:
            if os.path.exists(SYDNEY):
                with open(SYDNEY, "rb") as model:
                    out.write(model.read())
            else:
                out.write(torus_md2(40, 25))
        try:
            timed(["assimp", "info", "player.md2"], folder)
        except (OSError, subprocess.CalledProcessError):
            return None
        timed([brevant, "--info", "player.md2"], folder)  # warm the page cache for both
        ours, theirs, ratios = [], [], []
        for index in range(pairs):
            sides = [("brevant", [brevant, "--info", "player.md2"]), ("assimp", ["assimp", "info", "player.md2"])]
            if index % 2:
                sides.reverse()
            took = {name: timed(command, folder) for name, command in sides}
            ours.append(took["brevant"])
            theirs.append(took["assimp"])
            ratios.append(took["brevant"] / took["assimp"])
        name = "sydney.md2" if os.path.exists(SYDNEY) else "sydney-size model"
        return statistics.median(ours), statistics.median(theirs), statistics.median(ratios), name


def info_rows(figures):
    if figures is None:
        return [("--info sydney.md2 vs assimp info", "-", "assimp absent", "-", "<= 0.6 x", False)]
    ours, theirs, ratio, name = figures
    return [(f"--info {name} vs assimp info", f"{ours * 1000:.1f} ms", f"{theirs * 1000:.1f} ms",
             f"{ratio:.2f} x", "<= 0.6 x", ratio <= 0.6)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--pairs", type=int, default=20)
    args = parser.parse_args()
    for row in info_rows(info_figures(os.path.abspath(args.build), args.pairs)):
        print(" | ".join(str(cell) for cell in row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
