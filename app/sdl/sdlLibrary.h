// SDL2 and Xlib loaded at run time, only when a window opens: the runs that show none (--info, --check, --export,
// --help, --version, the offscreen pictures) never map SDL or what it pulls in (X11, Wayland, PulseAudio...).
// The backend calls them through these tables, under the libraries' own function names.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <string>

// The file names the tables are loaded from: the ABI the program was built against.
inline constexpr char sdlLibraryName[] = "libSDL2-2.0.so.0";
inline constexpr char x11LibraryName[] = "libX11.so.6";

#define BREVANT_SDL_FUNCTIONS(USE)      \
    USE(SDL_CreateRGBSurfaceWithFormat) \
    USE(SDL_CreateWindow)               \
    USE(SDL_DestroyWindow)              \
    USE(SDL_FreeSurface)                \
    USE(SDL_GL_CreateContext)           \
    USE(SDL_GL_DeleteContext)           \
    USE(SDL_GL_GetDrawableSize)         \
    USE(SDL_GL_MakeCurrent)             \
    USE(SDL_GL_SetAttribute)            \
    USE(SDL_GL_SetSwapInterval)         \
    USE(SDL_GL_SwapWindow)              \
    USE(SDL_GetCurrentVideoDriver)      \
    USE(SDL_GetError)                   \
    USE(SDL_GetKeyboardState)           \
    USE(SDL_GetModState)                \
    USE(SDL_GetScancodeFromKey)         \
    USE(SDL_GetWindowWMInfo)            \
    USE(SDL_Init)                       \
    USE(SDL_PeepEvents)                 \
    USE(SDL_PollEvent)                  \
    USE(SDL_PumpEvents)                 \
    USE(SDL_PushEvent)                  \
    USE(SDL_Quit)                       \
    USE(SDL_RaiseWindow)                \
    USE(SDL_SetHint)                    \
    USE(SDL_SetWindowIcon)              \
    USE(SDL_SetWindowTitle)             \
    USE(SDL_ShowSimpleMessageBox)       \
    USE(SDL_ShowWindow)                 \
    USE(SDL_WaitEventTimeout)           \
    USE(SDL_free)

#define BREVANT_X11_FUNCTIONS(USE) \
    USE(XChangeProperty)           \
    USE(XEventsQueued)             \
    USE(XFlush)                    \
    USE(XKeysymToKeycode)          \
    USE(XQueryKeymap)              \
    USE(XkbGetState)               \
    USE(XkbKeysymToModifiers)

#define BREVANT_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;

struct SdlLibrary {
    bool loaded = false;
    BREVANT_SDL_FUNCTIONS(BREVANT_LIBRARY_POINTER)
};

struct X11Library {
    bool loaded = false;
    BREVANT_X11_FUNCTIONS(BREVANT_LIBRARY_POINTER)
};

#undef BREVANT_LIBRARY_POINTER

// The process's one copy of each, as a linked library's would be; empty until loaded.
extern SdlLibrary sdl;
extern X11Library x11;

// Loads SDL2 once; on failure says why in *reason ("cannot load SDL2 (libSDL2-2.0.so.0): ...").
bool loadSdlLibrary(std::string* reason);

// Loads Xlib once, for a window SDL put on X11 (SDL has mapped it by then); false where it cannot be had.
bool loadX11Library();
