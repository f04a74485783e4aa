// The SDL backend's key map and the rules that read it, apart from SDL and Xlib calls so that unit tests can
// check them. Pairs with app/sdl/sdlKeys.h.
#include "app/sdl/sdlKeys.h"

#include <X11/keysym.h>

namespace {

struct SdlKeyName {
    SDL_Keycode keycode;
    KeySym keySym;  // the X11 key the fixed program polls; NoSymbol for keys it never polls
    ViewerKey key;
};

constexpr SdlKeyName keyNames[] = {
    {SDLK_UP, XK_Up, ViewerKey::up},
    {SDLK_DOWN, XK_Down, ViewerKey::down},
    {SDLK_LEFT, XK_Left, ViewerKey::left},
    {SDLK_RIGHT, XK_Right, ViewerKey::right},
    {SDLK_a, XK_a, ViewerKey::a},
    {SDLK_z, XK_z, ViewerKey::z},
    {SDLK_HOME, NoSymbol, ViewerKey::home},
    {SDLK_r, NoSymbol, ViewerKey::r},
    {SDLK_SPACE, NoSymbol, ViewerKey::space},
    {SDLK_COMMA, NoSymbol, ViewerKey::comma},
    {SDLK_PERIOD, NoSymbol, ViewerKey::period},
    {SDLK_PAGEUP, NoSymbol, ViewerKey::pageUp},
    {SDLK_PAGEDOWN, NoSymbol, ViewerKey::pageDown},
    {SDLK_s, NoSymbol, ViewerKey::s},
    {SDLK_w, NoSymbol, ViewerKey::w},
    {SDLK_l, NoSymbol, ViewerKey::l},
    {SDLK_LEFTBRACKET, NoSymbol, ViewerKey::leftBracket},
    {SDLK_RIGHTBRACKET, NoSymbol, ViewerKey::rightBracket},
    {SDLK_F12, NoSymbol, ViewerKey::f12},
    {SDLK_TAB, NoSymbol, ViewerKey::tab},
    {SDLK_ESCAPE, NoSymbol, ViewerKey::escape},
};

// SDL names the keypad keys by their digits whatever NumLock says; with NumLock off they are these keys.
struct SdlKeypadKey {
    SDL_Keycode keycode;
    KeySym keySym;
    SDL_Keycode standsFor;
};

constexpr SdlKeypadKey keypadKeys[] = {
    {SDLK_KP_8, XK_KP_Up, SDLK_UP},
    {SDLK_KP_2, XK_KP_Down, SDLK_DOWN},
    {SDLK_KP_4, XK_KP_Left, SDLK_LEFT},
    {SDLK_KP_6, XK_KP_Right, SDLK_RIGHT},
};

// The control keys are the viewer's first six, in the same order.
constexpr ViewerKey viewerKeyOf(ControlKey key)
{
    return static_cast<ViewerKey>(static_cast<int>(ViewerKey::up) + static_cast<int>(key));
}

static_assert(viewerKeyOf(ControlKey::z) == ViewerKey::z);

}  // namespace

SdlControlKeys sdlControlKeys(ControlKey key)
{
    SdlControlKeys keys = {SDLK_UNKNOWN, NoSymbol, SDLK_UNKNOWN, NoSymbol};
    for (const SdlKeyName& name : keyNames) {
        if (name.key == viewerKeyOf(key)) {
            keys.keycode = name.keycode;
            keys.keySym = name.keySym;
        }
    }
    for (const SdlKeypadKey& keypad : keypadKeys) {
        if (keys.keycode != SDLK_UNKNOWN && keypad.standsFor == keys.keycode) {
            keys.keypadKeycode = keypad.keycode;
            keys.keypadKeySym = keypad.keySym;
        }
    }
    return keys;
}

ViewerKey viewerKeyFromSdl(SDL_Keycode keycode, bool numLock, bool shift)
{
    if (keycode == SDLK_UNKNOWN) {
        return ViewerKey::none;
    }
    if (!numLock) {
        for (const SdlKeypadKey& keypad : keypadKeys) {
            if (keycode == keypad.keycode) {
                keycode = keypad.standsFor;
            }
        }
    }
    for (const SdlKeyName& name : keyNames) {
        if (name.keycode == keycode) {
            return name.key == ViewerKey::tab && shift ? ViewerKey::backTab : name.key;
        }
    }
    return ViewerKey::none;
}

bool controlKeyFromKeycode(SDL_Keycode keycode, bool numLock, ControlKey* key)
{
    const ViewerKey viewerKey = viewerKeyFromSdl(keycode, numLock, false);
    for (int index = 0; index < controlKeyCount; ++index) {
        if (viewerKey == viewerKeyOf(static_cast<ControlKey>(index))) {
            *key = static_cast<ControlKey>(index);
            return true;
        }
    }
    return false;
}

bool x11KeymapHasKey(const char keymap[32], KeyCode code)
{
    return code != 0 && (keymap[code / 8] & (1 << (code % 8))) != 0;
}

bool x11ControlKeyDown(const char keymap[32], KeyCode code, KeyCode keypadCode, bool numLock)
{
    return x11KeymapHasKey(keymap, code) || (!numLock && x11KeymapHasKey(keymap, keypadCode));
}
