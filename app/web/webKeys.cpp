// The page's key map and wheel rule apart from emscripten's calls, so unit tests check them. Pairs with webKeys.h.
#include "app/web/webKeys.h"

#include <cstring>

namespace {

// A browser code string paired with the viewer key it stands for; both tables are searched by
// exact, case-sensitive string match, so "keya" matches nothing.
struct DomKeyName {
    const char* code;
    ViewerKey key;
};

constexpr DomKeyName keyNames[] = {
    {"ArrowUp", ViewerKey::up},
    {"ArrowDown", ViewerKey::down},
    {"ArrowLeft", ViewerKey::left},
    {"ArrowRight", ViewerKey::right},
    {"KeyA", ViewerKey::a},
    {"KeyZ", ViewerKey::z},
    {"Home", ViewerKey::home},
    {"KeyR", ViewerKey::r},
    {"Space", ViewerKey::space},
    {"Comma", ViewerKey::comma},
    {"Period", ViewerKey::period},
    {"PageUp", ViewerKey::pageUp},
    {"PageDown", ViewerKey::pageDown},
    {"KeyS", ViewerKey::s},
    {"KeyW", ViewerKey::w},
    {"KeyL", ViewerKey::l},
    {"BracketLeft", ViewerKey::leftBracket},
    {"BracketRight", ViewerKey::rightBracket},
    {"F12", ViewerKey::f12},
    {"Tab", ViewerKey::tab},
    {"Escape", ViewerKey::escape},
};

// The keypad keys that stand for the arrows while NumLock is off.
constexpr DomKeyName keypadKeys[] = {
    {"Numpad8", ViewerKey::up},
    {"Numpad2", ViewerKey::down},
    {"Numpad4", ViewerKey::left},
    {"Numpad6", ViewerKey::right},
};

}  // namespace

ViewerKey viewerKeyFromDomCode(const char* code, bool shift, bool numLock)
{
    if (code == nullptr) {
        return ViewerKey::none;
    }
    // The keypad table is searched only while NumLock is off; with NumLock on, "Numpad8" has no
    // entry in keyNames and gives none.
    if (!numLock) {
        for (const DomKeyName& keypad : keypadKeys) {
            if (std::strcmp(code, keypad.code) == 0) {
                return keypad.key;
            }
        }
    }
    for (const DomKeyName& name : keyNames) {
        if (std::strcmp(code, name.code) == 0) {
            // Shift changes only Tab, into backTab; every other key ignores Shift, so Shift with
            // KeyA is still a.
            return name.key == ViewerKey::tab && shift ? ViewerKey::backTab : name.key;
        }
    }
    return ViewerKey::none;
}

float wheelNotches(double deltaY, uint32_t deltaMode)
{
    // Any mode other than 0 or 1 (pages included) counts one unit a notch. For example, deltaY 200
    // in pixels gives 200 / 100 = 2, turned to -2 notches; deltaY 3 in lines gives -1.
    const double perNotch = deltaMode == 0 ? 100.0 : deltaMode == 1 ? 3.0 : 1.0;
    return static_cast<float>(-deltaY / perNotch);
}
