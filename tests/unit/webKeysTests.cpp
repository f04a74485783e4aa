// The page's key map against the SDL backend's: the same browser key and SDL key give the same viewer key, with
// Shift and NumLock either way, so the page has the window's keys; and the wheel's delta in each of its modes.
#include <gtest/gtest.h>

#include <set>

#include "app/sdl/sdlKeys.h"
#include "app/web/webKeys.h"

namespace {

struct SameKey {
    const char* domCode;
    SDL_Keycode sdlKey;
};

constexpr SameKey sameKeys[] = {
    {"ArrowUp", SDLK_UP},
    {"ArrowDown", SDLK_DOWN},
    {"ArrowLeft", SDLK_LEFT},
    {"ArrowRight", SDLK_RIGHT},
    {"KeyA", SDLK_a},
    {"KeyZ", SDLK_z},
    {"Home", SDLK_HOME},
    {"KeyR", SDLK_r},
    {"Space", SDLK_SPACE},
    {"Comma", SDLK_COMMA},
    {"Period", SDLK_PERIOD},
    {"PageUp", SDLK_PAGEUP},
    {"PageDown", SDLK_PAGEDOWN},
    {"KeyS", SDLK_s},
    {"KeyW", SDLK_w},
    {"KeyL", SDLK_l},
    {"BracketLeft", SDLK_LEFTBRACKET},
    {"BracketRight", SDLK_RIGHTBRACKET},
    {"F12", SDLK_F12},
    {"Tab", SDLK_TAB},
    {"Escape", SDLK_ESCAPE},
    {"Numpad8", SDLK_KP_8},
    {"Numpad2", SDLK_KP_2},
    {"Numpad4", SDLK_KP_4},
    {"Numpad6", SDLK_KP_6},
    {"Numpad5", SDLK_KP_5},
    {"KeyQ", SDLK_q},
    {"Enter", SDLK_RETURN},
};

TEST(WebKeys, EveryKeyIsTheWindowsKeyWithShiftAndNumLockEitherWay)
{
    std::set<ViewerKey> reached;
    for (const SameKey& same : sameKeys) {
        for (const bool shift : {false, true}) {
            for (const bool numLock : {false, true}) {
                const ViewerKey web = viewerKeyFromDomCode(same.domCode, shift, numLock);
                EXPECT_EQ(web, viewerKeyFromSdl(same.sdlKey, numLock, shift))
                    << same.domCode << " shift " << shift << " numLock " << numLock;
                reached.insert(web);
            }
        }
    }
    // Every key of the viewer is reached, Shift+Tab included; nothing else is.
    for (int key = 0; key < viewerKeyCount; ++key) {
        EXPECT_EQ(reached.count(static_cast<ViewerKey>(key)), 1u) << "key " << key;
    }
    EXPECT_EQ(viewerKeyFromDomCode("", false, false), ViewerKey::none);
    EXPECT_EQ(viewerKeyFromDomCode(nullptr, false, false), ViewerKey::none);
}

TEST(WebKeys, WheelDeltasBecomeNotchesAwayFromTheUser)
{
    struct Case {
        double deltaY;
        uint32_t mode;
        float notches;
    };
    const Case cases[] = {
        {-100.0, 0, 1.0f},  // pixels: a notch of a mouse wheel turned away
        {250.0, 0, -2.5f},  // a touchpad's larger, finer delta
        {-3.0, 1, 1.0f},    // lines
        {1.0, 2, -1.0f},    // pages
        {0.0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(wheelNotches(c.deltaY, c.mode), c.notches) << c.deltaY << " mode " << c.mode;
    }
}

}  // namespace
