// The SDL2 backend's entry point and the fixed program on it: window, events and the platform services (keys,
// notice box, performance counter). Pairs with app/shell.cpp, which holds the loop's platform-free rules. SDL is
// loaded only once a window opens (sdlLibrary.h), so the services that need none work without it.
// On X11 the control keys act whichever window has the focus; elsewhere SDL sees them only while this one has it.
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/keyLatch.h"
#include "app/sdl/sdlKeys.h"
#include "app/sdl/sdlViewer.h"
#include "app/sdl/sdlWindow.h"
#include "app/shell.h"
#include "base/platform.h"
#include "scene/scene.h"

namespace {

// Everything the fixed program holds for the run, in one record.
struct SdlShell {
    SdlWindow window;
    KeyCode x11KeyCodes[controlKeyCount] = {};
    KeyCode x11KeypadCodes[controlKeyCount] = {};
    // The server's keyboard as it was when the event queue was last found empty, that is, just before the
    // frame that polls it: one round trip to the server per frame rather than one per key.
    char x11Keymap[32] = {};
    // The modifier bit NumLock locks, and whether it was locked when the keymap was read.
    unsigned x11NumLockMask = 0;
    bool x11NumLock = false;
    SDL_Scancode scancodes[controlKeyCount] = {};
    SDL_Scancode keypadScancodes[controlKeyCount] = {};
    KeyLatch latch;
};

SdlShell shell;

// Where each control key sits: SDL's scancodes, and on X11 the key codes of this server's keyboard map.
// Looking up "no key" would find an unused slot, so a control key without a keypad key keeps code 0.
void initKeyPolling()
{
    for (int index = 0; index < controlKeyCount; ++index) {
        const SdlControlKeys keys = sdlControlKeys(static_cast<ControlKey>(index));
        shell.scancodes[index] = sdl.SDL_GetScancodeFromKey(keys.keycode);
        if (keys.keypadKeycode != SDLK_UNKNOWN) {
            shell.keypadScancodes[index] = sdl.SDL_GetScancodeFromKey(keys.keypadKeycode);
        }
    }
    Display* display = shell.window.x11Display;
    if (display == nullptr) {
        return;
    }
    for (int index = 0; index < controlKeyCount; ++index) {
        const SdlControlKeys keys = sdlControlKeys(static_cast<ControlKey>(index));
        shell.x11KeyCodes[index] = x11.XKeysymToKeycode(display, keys.keySym);
        if (keys.keypadKeySym != NoSymbol) {
            shell.x11KeypadCodes[index] = x11.XKeysymToKeycode(display, keys.keypadKeySym);
        }
    }
    shell.x11NumLockMask = x11.XkbKeysymToModifiers(display, XK_Num_Lock);
}

// NumLock only matters while a keypad key is down, so the server is asked about it only then.
bool readX11NumLock()
{
    bool keypadDown = false;
    for (const KeyCode code : shell.x11KeypadCodes) {
        keypadDown = keypadDown || x11KeymapHasKey(shell.x11Keymap, code);
    }
    XkbStateRec state;
    if (!keypadDown || shell.x11NumLockMask == 0 ||
        x11.XkbGetState(shell.window.x11Display, XkbUseCoreKbd, &state) != Success) {
        return false;
    }
    return (state.locked_mods & shell.x11NumLockMask) != 0;
}

bool hasNumLock(const SDL_Event& event)
{
    return (event.key.keysym.mod & KMOD_NUM) != 0;
}

// Queued behind whatever is already waiting, like a posted quit message.
void postQuit()
{
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    sdl.SDL_PushEvent(&quit);
}

EventTaken takeEvent(int* exitCode)
{
    SDL_Event event;
    if (sdl.SDL_PollEvent(&event) == 0) {
        if (shell.window.x11Display != nullptr) {
            // pollControlKey reads this snapshot of the server's keyboard all through the frame drawn next.
            x11.XQueryKeymap(shell.window.x11Display, shell.x11Keymap);
            shell.x11NumLock = readX11NumLock();
        }
        return EventTaken::none;
    }
    switch (event.type) {
    case SDL_QUIT:
        *exitCode = 0;
        return EventTaken::quit;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            postQuit();
        }
        break;
    case SDL_KEYDOWN: {
        // Held Esc repeats the request; the loop ends on the first one taken.
        if (event.key.keysym.sym == SDLK_ESCAPE) {
            postQuit();
        }
        ControlKey key;
        if (event.key.repeat == 0 && controlKeyFromKeycode(event.key.keysym.sym, hasNumLock(event), &key)) {
            latchKeyPress(shell.latch, key);
        }
        break;
    }
    case SDL_KEYUP: {
        ControlKey key;
        if (controlKeyFromKeycode(event.key.keysym.sym, hasNumLock(event), &key)) {
            latchKeyRelease(shell.latch, key);
        }
        break;
    }
    default:
        break;
    }
    return EventTaken::handled;
}

void presentFrame()
{
    sdl.SDL_GL_SwapWindow(shell.window.window);
}

bool scancodeDown(const Uint8* state, SDL_Scancode scancode)
{
    return scancode != SDL_SCANCODE_UNKNOWN && state[scancode] != 0;
}

int runFixedProgram()
{
    const SdlWindowRequest request = {"OpenGL", "OpenGL", windowWidth, windowHeight, false};
    if (!openSdlWindow(shell.window, request)) {
        return 1;
    }
    // The first interval starts with the window, so it takes in all of the start-up below.
    startFrameClock();
    initKeyPolling();
    resizeView(windowWidth, windowHeight);
    initScene();

    const LoopServices services = {takeEvent, renderFrame, presentFrame};
    const int exitCode = runMainLoop(services);

    closeSdlWindow(shell.window);
    return exitCode;
}

}  // namespace

bool pollControlKey(ControlKey key)
{
    const int index = static_cast<int>(key);
    bool downNow = false;
    if (shell.window.x11Display != nullptr) {
        // The server's keyboard, not this window's events, so the keys act whichever window has the focus.
        downNow =
            x11ControlKeyDown(shell.x11Keymap, shell.x11KeyCodes[index], shell.x11KeypadCodes[index], shell.x11NumLock);
    } else if (sdl.loaded) {
        const Uint8* state = sdl.SDL_GetKeyboardState(nullptr);
        const bool numLock = (sdl.SDL_GetModState() & KMOD_NUM) != 0;
        downNow = scancodeDown(state, shell.scancodes[index]) ||
                  (!numLock && scancodeDown(state, shell.keypadScancodes[index]));
    }
    return pollLatchedKey(shell.latch, key, downNow);
}

// A run without a window (an offscreen picture) has no SDL to show a box with.
void showNotice(const char* caption, const char* text)
{
    if (!sdl.loaded || sdl.SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
    }
}

// Nanoseconds of the monotonic clock, as SDL's performance counter reads it on Linux.
int64_t readPerformanceCounter()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t readPerformanceFrequency()
{
    return 1'000'000'000;
}

void writeUserText(UserStream stream, const char* text)
{
    FILE* out = stream == UserStream::error ? stderr : stdout;
    std::fputs(text, out);
    std::fflush(out);
}

std::string executableFolder()
{
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            return std::string();
        }
        if (static_cast<size_t>(length) < path.size()) {
            path.resize(static_cast<size_t>(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int main(int argc, char** argv)
{
    if (argc > 1) {
        return runSdlViewer(argc, argv);
    }
    return runFixedProgram();
}
