#!/usr/bin/env python3
"""End-to-end runs of how viewer mode first looks on generated models: a tall figure framed to fill the window, a
long thin one showing its length at its opening side view in every run (and as a dot straight on), a
skin face-on at its own brightness, a paused viewer that waits without using the processor and sleeps until an
event comes, and a status line wrapped and shortened to fit a narrow window."""
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

GREEN = (0, 255, 0)
CHAR_STEP = 12  # the overlay font's pen step in pixels


def cpu_seconds(pid):
    """User plus system time the process has used, from /proc/PID/stat."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # After the name: state is field 3, utime and stime are fields 14 and 15.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def voluntary_switches(pid):
    """How many times the process's main thread has given up the processor, from /proc/PID/status."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    raise RuntimeError("no voluntary_ctxt_switches in /proc/%d/status" % pid)


def wait_until_asleep(pid, quiet=0.5, most=2, timeout=15):
    """Waits until the process's main thread blocks at most `most` times in `quiet` seconds; returns whether it
    did within timeout."""
    deadline = time.monotonic() + timeout
    before = voluntary_switches(pid)
    while time.monotonic() < deadline:
        time.sleep(quiet)
        now = voluntary_switches(pid)
        if now - before <= most:
            return True
        before = now
    return False


def processor_share(pid, seconds):
    start = cpu_seconds(pid)
    time.sleep(seconds)
    return (cpu_seconds(pid) - start) / seconds


class FirstLookTest(harness.ViewerCase):
    CASE_TIMEOUT = 120

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def open_viewer(self, env, args, name, size=(harness.WIDTH, harness.HEIGHT)):
        folder = tempfile.mkdtemp(prefix="run-", dir=self.tmp)
        proc = self.start(env, args, cwd=folder)
        wid = self.find_viewer_window(env, "^" + name.replace(".", r"\.") + " - Brevant$")
        img = self.wait_for_settled_picture(env, wid)
        self.assertEqual(img[:2], size)
        return proc, wid, img

    def test_a_tall_thin_model_fills_most_of_the_windows_height(self):
        # 1 x 1 wide, 10 tall (the file's z is up).
        model = self.write("tall.md2", harness.md2_bytes(size=(1.0, 1.0, 10.0)))
        skin = self.write("green.tga", harness.tga_bytes(8, 8, GREEN))
        with self.display() as env:
            proc, wid, img = self.open_viewer(env, ["--frame", "0", "--skin", skin, model], "tall.md2")
            box = harness.bounding_box(img, harness.is_greenish)
            self.assertIsNotNone(box, "no model drawn")
            left, top, right, bottom = box
            fill = (bottom - top) / img[1]
            print("tall model fills %.0f %% of the height" % (100 * fill), file=sys.stderr)
            self.assertGreaterEqual(fill, 0.6, box)
            self.assertTrue(top > 0 and bottom < img[1], "the model %s is cut at the window's edge" % (box,))
            harness.stop(proc)

    def box_of(self, img):
        box = harness.bounding_box(img, harness.is_greenish)
        self.assertIsNotNone(box, "no model drawn")
        return box[2] - box[0], box[3] - box[1]

    def test_the_first_view_shows_a_long_thin_model_along_its_length(self):
        # 10 long along the file's x, the model's front, and half a unit across and tall: straight on, a dot.
        model = self.write("rod.md2", harness.md2_bytes(size=(10.0, 0.5, 0.5), origin=(-5.0, -0.25, -0.25)))
        skin = self.write("green.tga", harness.tga_bytes(8, 8, GREEN))

        def shot_path():
            return os.path.join(self.tmp, "shot-%d.png" % time.monotonic_ns())

        def screenshot(*args):
            path = shot_path()
            code, _, err = self.run_to_end(["--skin", skin, *args, "--screenshot", path, model], cwd=self.tmp,
                                           timeout=60)
            self.assertEqual(code, 0, err)
            return harness.read_png_rgb(path)

        opening = screenshot()
        straight = screenshot("--view", "0,0")
        wide, tall = self.box_of(opening)
        dot_wide, dot_tall = self.box_of(straight)
        print("rod at the opening view: %d x %d pixels; straight on: %d x %d" % (wide, tall, dot_wide, dot_tall),
              file=sys.stderr)
        self.assertGreater(wide, opening[0] // 4, "the length does not show across the window")
        self.assertGreater(wide, 3 * dot_wide)
        self.assertGreater(wide, 1.5 * tall, "the picture is not of a long model")
        self.assertLess(dot_wide, opening[0] // 10, "straight on, the rod is not seen end-on")
        # Another view asked for is another picture; a rod along its front opens from its side.
        self.assertEqual(screenshot("--view", "90,20"), opening)
        self.assertNotEqual(screenshot("--view", "-30,20"), opening)

        # A thumbnail and a sheet open at the same view.
        thumbnail = shot_path()
        code, _, err = self.run_to_end(["--skin", skin, "--thumbnail", "128", model, thumbnail], cwd=self.tmp,
                                       timeout=60)
        self.assertEqual(code, 0, err)
        thumb_wide, thumb_tall = self.box_of(harness.read_png_rgb(thumbnail))
        self.assertGreater(thumb_wide, 1.5 * thumb_tall)
        sheet = shot_path()
        code, _, err = self.run_to_end(["--skin", skin, "--sheet", sheet, "--background", "#000000", model],
                                       cwd=self.tmp, timeout=60)
        self.assertEqual(code, 0, err)
        cell_wide, cell_tall = self.box_of(harness.read_png_rgb(sheet))
        self.assertGreater(cell_wide, 1.5 * cell_tall)

        # The window opens at it too, and Home brings it back after turning.
        with self.display() as env:
            proc, wid, img = self.open_viewer(env, ["--skin", skin, model], "rod.md2")
            window_wide, window_tall = self.box_of(img)
            self.assertGreater(window_wide, 1.5 * window_tall)
            harness.hold_key(env, wid, "Left", 0.5)
            turned = self.wait_for_changed_picture(env, wid, img, what="holding Left did not turn the model")
            self.assertNotEqual(self.box_of(turned), (window_wide, window_tall))
            harness.press_key(env, wid, "Home")
            back = self.wait_for_changed_picture(env, wid, turned, what="Home changed nothing")
            self.assertEqual(self.box_of(back), (window_wide, window_tall))
            harness.stop(proc)

    def test_a_face_toward_the_eye_shows_its_texels_at_their_own_value(self):
        # A panel a hundredth as thick as it is wide: its vertex normals point almost straight at the eye.
        model = self.write("panel.md2", harness.md2_bytes(size=(0.1, 10.0, 10.0)))
        with self.display() as env:
            for level in (255, 160):
                with self.subTest(level=level):
                    skin = self.write("grey%d.tga" % level, harness.tga_bytes(8, 8, (level, level, level)))
                    name = "panel.md2"
                    # Straight on: the panel's face toward the eye and the light.
                    proc, wid, img = self.open_viewer(env, ["--frame", "0", "--view", "0,0", "--skin", skin, model],
                                                      name)
                    centre = harness.pixel(img, img[0] // 2, img[1] // 2)
                    print("skin of %d face-on renders at %s" % (level, centre), file=sys.stderr)
                    for channel in centre:
                        self.assertLessEqual(abs(channel - level), 4, centre)
                    # L switches the light off: the skin as it is, still its own value.
                    harness.press_key(env, wid, "l")
                    unlit = harness.pixel(self.wait_for_settled_picture(env, wid), img[0] // 2, img[1] // 2)
                    for channel in unlit:
                        self.assertLessEqual(abs(channel - level), 2, unlit)
                    harness.stop(proc)

    def test_paused_and_untouched_it_uses_next_to_no_processor_time(self):
        model = self.write("idle.md2", harness.md2_bytes(frame_names=("stand1", "stand2", "stand3")))
        with self.display() as env:
            proc, wid, img = self.open_viewer(env, ["--frame", "1", "--no-skin", model], "idle.md2")
            paused = processor_share(proc.pid, 5.0)
            print("paused: %.1f %% of a core" % (100 * paused), file=sys.stderr)
            self.assertLess(paused, 0.02)
            # Space plays: it draws again, and still answers the keys.
            harness.press_key(env, wid, "space")
            playing = processor_share(proc.pid, 3.0)
            print("playing: %.1f %% of a core" % (100 * playing), file=sys.stderr)
            self.assertGreater(playing, paused)
            self.assertIsNone(proc.poll())
            harness.stop(proc)

    def test_paused_it_sleeps_until_an_event_and_still_closes_at_once(self):
        model = self.write("still.md2", harness.md2_bytes(frame_names=("stand1", "stand2", "stand3")))
        with self.display() as env:
            proc, wid, img = self.open_viewer(env, ["--frame", "1", "--no-skin", model], "still.md2")
            # Past start-up's own events (mapping, focus, the first frames) before counting.
            self.assertTrue(wait_until_asleep(proc.pid), "the paused viewer never went to sleep")
            # Each time the main thread blocks counts once: a wait that looks at the queue every few
            # milliseconds would block hundreds of times a second.
            start = voluntary_switches(proc.pid)
            time.sleep(10.0)
            wakeups = voluntary_switches(proc.pid) - start
            print("paused: %d wake-ups in 10 s" % wakeups, file=sys.stderr)
            self.assertLessEqual(wakeups, 50)
            # Asleep, it still takes a close request at once and ends cleanly.
            harness.send_close_request(env, wid)
            self.assertEqual(self.assert_ends_with(proc, 0, timeout=5), ("", ""))

    def test_a_status_line_too_long_for_a_narrow_window_wraps_then_ends_in_dots(self):
        name = "abcdefghijklmnopqrstuvwxyz.md2"
        model = self.write(name, harness.md2_bytes())
        with self.display() as env:
            proc, wid, img = self.open_viewer(env, ["--frame", "0", "--no-skin", "--size", "320x240", model], name,
                                              size=(320, 240))
            width, height, _ = img

            # 26 characters fit in 320 pixels. The line takes two: the model's name 32 to 48 pixels above the
            # bottom, the rest ("frame 1/1 frame01  no skin", 26 characters) 16 to 32 above it.
            def cell(top, index):
                return [harness.pixel(img, x, y) for y in range(top, top + 16)
                        for x in range(index * CHAR_STEP, (index + 1) * CHAR_STEP)]

            upper, lower = height - 48, height - 32
            dots = [cell(upper, 24), cell(upper, 25)]
            self.assertFalse(all(harness.is_black(rgb) for rgb in dots[0]), "nothing drawn where the dots go")
            # Uncut the name would show 'y' and 'z' there; shortened, two identical dots.
            self.assertEqual(dots[0], dots[1])
            self.assertNotEqual(cell(upper, 2), cell(upper, 3))
            # The rest fits its own line whole: its last two characters, 'i' and 'n', are no dots.
            self.assertFalse(all(harness.is_black(rgb) for rgb in cell(lower, 25)), "the second line is cut")
            self.assertNotEqual(cell(lower, 24), cell(lower, 25))
            harness.stop(proc)

if __name__ == "__main__":
    unittest.main()
