// The SDL backend's one key map: which SDL key events are which of viewer mode's keys and which count as each of
// the fixed program's control keys, and which X keymap bits the latter polls, the keypad's 8/2/4/6 included while
// NumLock is off.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <optional>

#include "app/sdl/sdlKeys.h"

namespace {

std::optional<ControlKey> fromKeycode(SDL_Keycode keycode, bool numLock)
{
    ControlKey key = ControlKey::z;
    if (!controlKeyFromKeycode(keycode, numLock, &key)) {
        return std::nullopt;
    }
    return key;
}

TEST(SdlKeys, KeyEventsMapToControlKeysAndTheKeypadArrowsOnlyWithoutNumLock)
{
    struct Case {
        SDL_Keycode keycode;
        std::optional<ControlKey> numLockOff;
        std::optional<ControlKey> numLockOn;
    };
    const Case cases[] = {
        {SDLK_UP, ControlKey::up, ControlKey::up},
        {SDLK_DOWN, ControlKey::down, ControlKey::down},
        {SDLK_LEFT, ControlKey::left, ControlKey::left},
        {SDLK_RIGHT, ControlKey::right, ControlKey::right},
        {SDLK_a, ControlKey::a, ControlKey::a},
        {SDLK_z, ControlKey::z, ControlKey::z},
        // SDL names the keypad keys by their digits whether NumLock is on or off.
        {SDLK_KP_8, ControlKey::up, std::nullopt},
        {SDLK_KP_2, ControlKey::down, std::nullopt},
        {SDLK_KP_4, ControlKey::left, std::nullopt},
        {SDLK_KP_6, ControlKey::right, std::nullopt},
        {SDLK_KP_5, std::nullopt, std::nullopt},
        {SDLK_KP_0, std::nullopt, std::nullopt},
        {SDLK_8, std::nullopt, std::nullopt},
        {SDLK_ESCAPE, std::nullopt, std::nullopt},
        {SDLK_UNKNOWN, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fromKeycode(c.keycode, false), c.numLockOff) << "key code " << c.keycode << ", NumLock off";
        EXPECT_EQ(fromKeycode(c.keycode, true), c.numLockOn) << "key code " << c.keycode << ", NumLock on";
    }
}

TEST(SdlKeys, KeyEventsMapToViewerKeysWithTheKeypadRuleAndShiftTab)
{
    struct Case {
        SDL_Keycode keycode;
        ViewerKey numLockOff;
        ViewerKey numLockOn;
    };
    const Case cases[] = {
        {SDLK_UP, ViewerKey::up, ViewerKey::up},
        {SDLK_DOWN, ViewerKey::down, ViewerKey::down},
        {SDLK_LEFT, ViewerKey::left, ViewerKey::left},
        {SDLK_RIGHT, ViewerKey::right, ViewerKey::right},
        {SDLK_KP_8, ViewerKey::up, ViewerKey::none},
        {SDLK_KP_2, ViewerKey::down, ViewerKey::none},
        {SDLK_KP_4, ViewerKey::left, ViewerKey::none},
        {SDLK_KP_6, ViewerKey::right, ViewerKey::none},
        {SDLK_KP_5, ViewerKey::none, ViewerKey::none},
        {SDLK_a, ViewerKey::a, ViewerKey::a},
        {SDLK_z, ViewerKey::z, ViewerKey::z},
        {SDLK_HOME, ViewerKey::home, ViewerKey::home},
        {SDLK_r, ViewerKey::r, ViewerKey::r},
        {SDLK_SPACE, ViewerKey::space, ViewerKey::space},
        {SDLK_COMMA, ViewerKey::comma, ViewerKey::comma},
        {SDLK_PERIOD, ViewerKey::period, ViewerKey::period},
        {SDLK_PAGEUP, ViewerKey::pageUp, ViewerKey::pageUp},
        {SDLK_PAGEDOWN, ViewerKey::pageDown, ViewerKey::pageDown},
        {SDLK_s, ViewerKey::s, ViewerKey::s},
        {SDLK_w, ViewerKey::w, ViewerKey::w},
        {SDLK_l, ViewerKey::l, ViewerKey::l},
        {SDLK_LEFTBRACKET, ViewerKey::leftBracket, ViewerKey::leftBracket},
        {SDLK_RIGHTBRACKET, ViewerKey::rightBracket, ViewerKey::rightBracket},
        {SDLK_F12, ViewerKey::f12, ViewerKey::f12},
        {SDLK_TAB, ViewerKey::tab, ViewerKey::tab},
        {SDLK_ESCAPE, ViewerKey::escape, ViewerKey::escape},
        {SDLK_KP_PERIOD, ViewerKey::none, ViewerKey::none},
        {SDLK_q, ViewerKey::none, ViewerKey::none},
        {SDLK_UNKNOWN, ViewerKey::none, ViewerKey::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(viewerKeyFromSdl(c.keycode, false, false), c.numLockOff) << "key code " << c.keycode;
        EXPECT_EQ(viewerKeyFromSdl(c.keycode, true, false), c.numLockOn) << "key code " << c.keycode << ", NumLock";
        // Shift turns Tab into Shift+Tab and leaves every other key as it is.
        const ViewerKey shifted = c.numLockOff == ViewerKey::tab ? ViewerKey::backTab : c.numLockOff;
        EXPECT_EQ(viewerKeyFromSdl(c.keycode, false, true), shifted) << "key code " << c.keycode << ", Shift";
    }
}

TEST(SdlKeys, BothModesReadTheControlKeysAlike)
{
    // Every key SDL names, on either side of NumLock: a control key to the fixed program exactly when viewer mode
    // reads it as that key, so the two modes cannot drift apart.
    for (SDL_Keycode keycode = 0; keycode < 0x80; ++keycode) {
        for (const SDL_Keycode candidate : {keycode, static_cast<SDL_Keycode>(keycode | SDLK_SCANCODE_MASK)}) {
            for (const bool numLock : {false, true}) {
                const ViewerKey viewerKey = viewerKeyFromSdl(candidate, numLock, false);
                const std::optional<ControlKey> control = fromKeycode(candidate, numLock);
                const bool viewerControl = viewerKey >= ViewerKey::up && viewerKey <= ViewerKey::z;
                ASSERT_EQ(control.has_value(), viewerControl) << "key code " << candidate;
                if (control) {
                    EXPECT_EQ(static_cast<int>(*control),
                              static_cast<int>(viewerKey) - static_cast<int>(ViewerKey::up));
                }
            }
        }
    }
}

TEST(SdlKeys, EachControlKeyHasItsOwnX11KeyAndTheArrowsTheirKeypadKey)
{
    const KeySym keySyms[controlKeyCount] = {XK_Up, XK_Down, XK_Left, XK_Right, XK_a, XK_z};
    const KeySym keypadKeySyms[controlKeyCount] = {XK_KP_Up, XK_KP_Down, XK_KP_Left, XK_KP_Right, NoSymbol, NoSymbol};
    for (int index = 0; index < controlKeyCount; ++index) {
        const SdlControlKeys keys = sdlControlKeys(static_cast<ControlKey>(index));
        EXPECT_EQ(keys.keySym, keySyms[index]) << "control key " << index;
        EXPECT_EQ(keys.keypadKeySym, keypadKeySyms[index]) << "control key " << index;
        // The event side and the polling side name the same keys.
        EXPECT_EQ(fromKeycode(keys.keycode, true), static_cast<ControlKey>(index));
        EXPECT_EQ(keys.keypadKeycode == SDLK_UNKNOWN, keys.keypadKeySym == NoSymbol) << "control key " << index;
    }
}

TEST(SdlKeys, X11KeymapReadsTheKeyOrItsKeypadKeyWhileNumLockIsOff)
{
    constexpr KeyCode arrow = 111;  // Up on an evdev keyboard: byte 13, bit 7
    constexpr KeyCode keypad = 80;  // KP_Up / KP_8: byte 10, bit 0
    char keymap[32] = {};
    EXPECT_FALSE(x11ControlKeyDown(keymap, arrow, keypad, false));

    keymap[13] = static_cast<char>(0x80);
    EXPECT_TRUE(x11KeymapHasKey(keymap, arrow));
    EXPECT_FALSE(x11KeymapHasKey(keymap, arrow - 1));
    EXPECT_TRUE(x11ControlKeyDown(keymap, arrow, keypad, true)) << "the arrow itself ignores NumLock";

    keymap[13] = 0;
    keymap[10] = 0x01;
    EXPECT_TRUE(x11ControlKeyDown(keymap, arrow, keypad, false));
    EXPECT_FALSE(x11ControlKeyDown(keymap, arrow, keypad, true)) << "with NumLock on the keypad key is a digit";
    EXPECT_FALSE(x11ControlKeyDown(keymap, arrow, 0, false)) << "a keyboard map without the keypad key";

    // Key code 0 is no key, even when bit 0 of the map is set.
    keymap[0] = 0x01;
    EXPECT_FALSE(x11KeymapHasKey(keymap, 0));
}

}  // namespace
