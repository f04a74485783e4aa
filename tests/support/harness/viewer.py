"""What the viewer shows and how to wait for it: its window, its first picture, its notice boxes, and holding Z
until the default model is in view."""
import re
import time

from harness.pictures import is_black, pixel, region_is_black
from harness.xdisplay import XDisplay, find_windows, hold_key

WIDTH = 640
HEIGHT = 480
VIEWER_TITLE = "^OpenGL$"  # the fixed program's window name, as a find_window pattern
NOTICE_CAPTION = "TGA: ERROR"


def notices(env, caption=NOTICE_CAPTION):
    """The open notice boxes with this caption."""
    return find_windows(env, "^" + re.escape(caption) + "$")


def dismiss_notices(env, caption=NOTICE_CAPTION):
    """Acknowledges every open notice box with Return; returns how many there were."""
    windows = notices(env, caption)
    for wid in windows:
        with XDisplay(env) as display:
            display.focus(wid, timeout=1)
            display.key("Return", True)
            time.sleep(0.01)
            display.key("Return", False)
    return len(windows)


def wait_for_picture(env, wid, timeout=20, width=WIDTH, height=HEIGHT):
    """Waits until the window shows a drawn frame (anything not black), acknowledging notices meanwhile;
    returns the picture, or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        dismiss_notices(env)
        try:
            with XDisplay(env) as display:
                img = display.grab(wid)
        except RuntimeError:
            img = None  # found before it was mapped: a slow start (valgrind) shows this
        if img is not None and not region_is_black(img, 0, 0, min(width, img[0]), min(height, img[1]), step=2):
            return img
        time.sleep(0.1)
    return None


def wait_for_settled_picture(env, wid, timeout=20, ignore_bottom=20, gap=0.2):
    """Waits until the window shows a drawn frame that has stopped changing: two grabs gap seconds apart agree
    but for the bottom ignore_bottom rows (the frame-rate readout changes by itself), so a picture taken then is
    the frame the run settled on, not one on the way to it. Returns the picture, or None."""
    deadline = time.monotonic() + timeout
    img = wait_for_picture(env, wid, timeout=timeout)
    while img is not None and time.monotonic() < deadline:
        time.sleep(gap)
        with XDisplay(env) as display:
            later = display.grab(wid)
        rows = (later[1] - ignore_bottom) * later[0] * 3
        if later[:2] == img[:2] and later[2][:rows] == img[2][:rows]:
            return later
        img = later
    return None


def wait_for_changed_picture(env, wid, before, timeout=20, ignore_bottom=20, gap=0.2):
    """Waits until the window's picture differs from before (a picture taken before a key or a drop), but for
    the bottom ignore_bottom rows, and has then settled: the frame the event led to. Returns it, or None."""
    deadline = time.monotonic() + timeout
    rows = (before[1] - ignore_bottom) * before[0] * 3
    while time.monotonic() < deadline:
        with XDisplay(env) as display:
            img = display.grab(wid)
        if img is not None and (img[:2] != before[:2] or img[2][:rows] != before[2][:rows]):
            return wait_for_settled_picture(env, wid, timeout=max(deadline - time.monotonic(), gap),
                                            ignore_bottom=ignore_bottom, gap=gap)
        time.sleep(0.02)
    return None


def frame_model(env, wid, timeout=30, focus_window=True):
    """Holds Z in short bursts until the model covers the centre and fits between the texts; returns the
    picture, or None. Bursts rather than one long hold because the frame rate, and so the distance
    travelled per second, depends on the machine."""
    deadline = time.monotonic() + timeout
    burst = 0.02
    while time.monotonic() < deadline:
        with XDisplay(env) as display:
            img = display.grab(wid)
        centre = not is_black(pixel(img, WIDTH // 2, HEIGHT // 2))
        fits = region_is_black(img, 0, 60, WIDTH, 61) and region_is_black(img, 0, 420, WIDTH, 421)
        if centre and fits:
            return img
        hold_key(env, wid if focus_window else None, "z", burst)
        # Longer bursts while far from the goal: a slow machine draws few frames per burst.
        burst = min(burst * 1.3, 0.3)
        time.sleep(0.05)
    return None
