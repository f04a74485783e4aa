#!/usr/bin/env python3
"""The page's rows (`make web` first): a 200-keyframe model dropped with its skin to its first picture in headless
chromium (SwiftShader), timed in the page from the drop event to the first frame that drew it, the median of fresh
pages; and what a browser downloads, the page, its script and its wasm, gzipped as a server would send them.

Usage: bench/webBench.py [--rounds N]
"""
import argparse
import gzip
import os
import statistics
import sys
import tempfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "bench"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
from exportBench import skin_tga, torus_md2  # noqa: E402
import test_web  # noqa: E402

KEYFRAMES = 200
PAGE_FILES = ("index.html", "index.js", "index.wasm")


def web_figures(rounds):
    """None where the page or its browser is missing (why_skipped says which)."""
    if test_web.why_skipped():
        return None
    with tempfile.TemporaryDirectory(prefix="brevant-web-bench-") as folder:
        model = test_web.write(os.path.join(folder, "tris.md2"),
                               torus_md2(24, 16, names=["run%03d" % (i + 1) for i in range(KEYFRAMES)]))
        skin = test_web.write(os.path.join(folder, "skin.tga"), skin_tga(256))
        with test_web.PageServer() as server:
            results = test_web.drive({
                "base": server.origin + "/index.html",
                "chromium": test_web.CHROMIUM,
                "scenarios": [{"name": "round%d" % i, "steps": [{"drop": [model, skin]}]} for i in range(rounds)],
            })
    seconds = statistics.median(results["round%d" % i]["drops"][0]["seconds"] for i in range(rounds))
    download = 0
    for name in PAGE_FILES:
        with open(os.path.join(test_web.WEB_BUILD, name), "rb") as source:
            download += len(gzip.compress(source.read(), 9))
    return {"first_picture": seconds, "download": download}


def web_rows(figures):
    if figures is None:
        reason = test_web.why_skipped()
        return [("page: drop to first picture", "-", "-", "-", "<= 1 s", False),
                ("page: download, gzipped", reason, "-", "-", "<= 1 MB", False)]
    seconds, download = figures["first_picture"], figures["download"]
    return [(f"page: drop of {KEYFRAMES} keyframes and skin to first picture", f"{seconds * 1000:,.0f} ms", "-", "-",
             "<= 1 s", seconds <= 1.0),
            ("page: download (html, js, wasm), gzipped", f"{download / 1e6:.2f} MB", "-", "-", "<= 1 MB",
             download <= 1e6)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    for row in web_rows(web_figures(args.rounds)):
        print(" | ".join(str(cell) for cell in row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
