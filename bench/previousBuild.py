#!/usr/bin/env python3
"""The peer of the fixed program's frame-loop row: the viewer as an earlier commit built it, optimised as the
benchmark build is. The commit's files are taken with `git archive` (no worktree, nothing checked out in the
repository) into BUILD-prev/src and built there once; later runs reuse the build.

Usage: bench/previousBuild.py [--build DIR] [--commit COMMIT]   prints the path of the earlier brevant
"""
import argparse
import os
import subprocess
import sys

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Last round's build: the fixed program as it was before this round's work.
DEFAULT_COMMIT = "f23ced4"


def previous_viewer(build, commit=DEFAULT_COMMIT):
    """Builds (once) and returns the path of the earlier commit's brevant; its folder is BUILD-prev."""
    folder = os.path.abspath(build) + "-prev"
    source = os.path.join(folder, "src")
    binary = os.path.join(folder, "build", "brevant")
    stamp = os.path.join(folder, "commit")
    full = subprocess.run(["git", "-C", SOURCE_DIR, "rev-parse", commit], check=True, capture_output=True,
                          text=True).stdout.strip()
    if os.path.exists(binary) and os.path.exists(stamp) and open(stamp).read().strip() == full:
        return binary
    os.makedirs(source, exist_ok=True)
    archive = subprocess.Popen(["git", "-C", SOURCE_DIR, "archive", full], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", source], stdin=archive.stdout, check=True)
    if archive.wait() != 0:
        raise SystemExit(f"bench: git archive {commit} failed")
    build_folder = os.path.join(folder, "build")
    subprocess.run(["cmake", "-S", source, "-B", build_folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DBREVANT_TESTS=OFF", f"-DBREVANT_BENCH_FIXTURES={os.path.dirname(SOURCE_DIR)}/shared"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["nice", "cmake", "--build", build_folder, "--target", "brevant"], check=True,
                   stdout=subprocess.DEVNULL)
    with open(stamp, "w") as out:
        out.write(full + "\n")
    return binary


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build-bench"))
    parser.add_argument("--commit", default=DEFAULT_COMMIT)
    args = parser.parse_args()
    print(previous_viewer(args.build, args.commit))
    return 0


if __name__ == "__main__":
    sys.exit(main())
