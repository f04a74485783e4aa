// The page's key map: which browser key (KeyboardEvent.code) is which of viewer mode's keys, and how a wheel's
// delta becomes notches. Plain data without emscripten, tested without a browser; webMain.cpp reads it.
#pragma once

#include <cstdint>

#include "base/viewerEvent.h"

// The viewer's key for a KeyboardEvent.code ("KeyA", "ArrowUp", "Numpad8"), given Shift and NumLock; none for a
// key the viewer has no use for. The keypad's 8/2/4/6 are the arrows only while NumLock is off, as on the desktop.
ViewerKey viewerKeyFromDomCode(const char* code, bool shift, bool numLock);

// WheelEvent.deltaY in its deltaMode (0 pixels, 1 lines, 2 pages) as notches away from the user, as a desktop
// wheel's: 100 pixels or 3 lines a notch, the sign turned since the page's delta grows towards the user.
float wheelNotches(double deltaY, uint32_t deltaMode);
