#!/usr/bin/env python3
"""End-to-end checks that the runs showing no window load no window system: the libraries each run maps, as the
dynamic loader reports them (LD_DEBUG=libs, dlopen'd ones included), hold nothing of SDL2's, X11's, Wayland's or
a sound system's; a window run does map SDL2, so the listing sees what the program loads late. And the fault when
SDL2 cannot be loaded."""
import glob
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

# What SDL2 brings in for a window: itself, X11 and its protocol libraries, Wayland, and sound.
WINDOW_SYSTEM = re.compile(r"^lib(SDL2|X|xcb|wayland|decor|xkbcommon|GLX|pulse|asound|sndfile|samplerate|jack)")
# Mesa's EGL maps its own X and Wayland protocol libraries (libxcb, libX11-xcb, libwayland-*) to learn its
# platforms, even without a display; SDL2, Xlib itself and sound stay out all the same.
OFFSCREEN_FORBIDDEN = re.compile(r"^lib(SDL2|X11\.so|Xext|Xi\.|Xrandr|Xcursor|decor|xkbcommon|GLX|pulse|asound|"
                                 r"sndfile|samplerate|jack)")


class WindowSystemTest(harness.ViewerCase):
    CASE_TIMEOUT = 120

    def model(self):
        path = os.path.join(self.tmp, "box.md2")
        with open(path, "wb") as out:
            out.write(harness.md2_bytes(frame_names=("stand1", "stand2")))
        return path

    def mapped(self, args, env, name, expected_code=0):
        """The file names of every library the run mapped, start to end."""
        folder = os.path.join(self.tmp, "ld-" + name)
        os.makedirs(folder, exist_ok=True)
        run_env = dict(env, LD_DEBUG="libs", LD_DEBUG_OUTPUT=os.path.join(folder, "ld"))
        code, out, err = self.run_to_end(args, cwd=self.tmp, env=run_env, timeout=60)
        self.assertEqual(code, expected_code, err)
        names = set()
        for log in glob.glob(os.path.join(folder, "ld.*")):
            with open(log, errors="replace") as lines:
                for line in lines:
                    match = re.search(r"calling init: (\S+)", line)
                    if match:
                        names.add(os.path.basename(match.group(1)))
        self.assertIn("libc.so.6", names, "the loader's listing is empty")
        return sorted(names)

    def test_runs_without_a_window_map_no_window_system_and_a_window_run_maps_sdl(self):
        model = self.model()
        glb = os.path.join(self.tmp, "box.glb")
        with self.display() as env:
            usage = self.run_to_end(["--help"], env=env)[1]
            runs = [("version", ["--version"]), ("help", ["--help"]), ("info", ["--info", model]),
                    ("export", ["--export", glb, model])]
            codes = {}
            if "--check" in usage:
                runs.append(("check", ["--check", model]))
                # The box has no GL commands, which the check reports as an error.
                codes["check"] = 1
            # A live display in the environment: nothing may take it as a reason to load SDL.
            for name, args in runs:
                with self.subTest(name):
                    names = self.mapped(args, env, name, codes.get(name, 0))
                    print("--%s maps: %s" % (name, " ".join(names)), file=sys.stderr)
                    self.assertEqual([lib for lib in names if WINDOW_SYSTEM.match(lib)], [])

            # The same picture drawn in a window instead: SDL2 and Xlib come in, and the listing shows them.
            shot = os.path.join(self.tmp, "window.png")
            names = self.mapped(["--screenshot", shot, "--no-skin", model], dict(env, BREVANT_PICTURE_WINDOW="1"),
                                "window")
            self.assertIn("libSDL2-2.0.so.0", names)
            self.assertIn("libX11.so.6", names)

        without_display = {key: value for key, value in os.environ.items()
                           if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        thumbnail = os.path.join(self.tmp, "thumb.png")
        names = self.mapped(["--thumbnail", "64", "--no-skin", model, thumbnail], without_display, "thumbnail")
        print("offscreen --thumbnail maps: %s" % " ".join(names), file=sys.stderr)
        self.assertTrue(os.path.exists(thumbnail))
        self.assertEqual([lib for lib in names if OFFSCREEN_FORBIDDEN.match(lib)], [])

    def test_without_sdl2_a_window_run_says_so_and_the_others_run(self):
        """SDL2's file made unreadable in a mount namespace of the run's own (root only; skipped elsewhere)."""
        library = None
        for folder in ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"):
            candidate = os.path.join(folder, "libSDL2-2.0.so.0")
            if os.path.exists(candidate):
                library = os.path.realpath(candidate)
                break
        if library is None or shutil.which("unshare") is None:
            self.skipTest("no libSDL2-2.0.so.0 or no unshare")
        probe = subprocess.run(["unshare", "-m", "mount", "--bind", "/dev/null", library], capture_output=True,
                               timeout=30)
        if probe.returncode != 0:
            self.skipTest("cannot make a mount namespace here: %s" % probe.stderr.decode(errors="replace").strip())
        model = self.model()
        hide = 'mount --bind /dev/null "$0" && exec "$@"'
        with self.display() as env:
            for args, code in (([model], 1), ([], 1), (["--info", model], 0)):
                with self.subTest(args=args):
                    command = ["unshare", "-m", "sh", "-c", hide, library] + harness.viewer_command()
                    result, out, err = self.run_to_end(args, cwd=self.run_dir(), env=env, command=command)
                    self.assertEqual(result, code, err)
                    if code == 1:
                        self.assertRegex(err, r"^brevant: cannot load SDL2 \(libSDL2-2\.0\.so\.0\): \S.*\n\Z")
                    else:
                        self.assertIn("frames: 2", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
