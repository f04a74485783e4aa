// The SDL backend's one key map: which SDL key (and, for the keys the fixed program polls, which X11 key) is which
// of the program's keys, in both modes, with the keypad's rule. Plain data, tested without a window; sdlMain.cpp
// and sdlViewer.cpp read it, app/win32 has Windows' own.
#pragma once

#include <SDL_keycode.h>
#include <X11/X.h>

#include "base/platform.h"
#include "base/viewerEvent.h"

// A control key's own key, and the keypad key that stands in for it while NumLock is off. Windows reports the
// keypad's 8/2/4/6 as the arrow keys then; X11 and SDL name them apart, so this backend folds them in itself.
struct SdlControlKeys {
    SDL_Keycode keycode;
    KeySym keySym;
    SDL_Keycode keypadKeycode;  // SDLK_UNKNOWN when no keypad key stands in
    KeySym keypadKeySym;        // NoSymbol likewise
};

SdlControlKeys sdlControlKeys(ControlKey key);

// The viewer's key for an SDL key event, given NumLock's and Shift's state when it went down; ViewerKey::none
// for a key the viewer has no use for. The keypad's 8/2/4/6 are the arrows only while NumLock is off.
ViewerKey viewerKeyFromSdl(SDL_Keycode keycode, bool numLock, bool shift);

// The control key an SDL key event stands for, by the same map; false for any other.
bool controlKeyFromKeycode(SDL_Keycode keycode, bool numLock, ControlKey* key);

// True when key code `code` is down in an X keymap as XQueryKeymap fills it; code 0 is a key the map lacks.
bool x11KeymapHasKey(const char keymap[32], KeyCode code);

// A control key read from an X keymap: its own key, or its keypad key while NumLock is off.
bool x11ControlKeyDown(const char keymap[32], KeyCode code, KeyCode keypadCode, bool numLock);
