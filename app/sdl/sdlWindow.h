// The one way both modes of the SDL2 backend open and close their window: SDL loaded, its video started, an
// OpenGL window with the closest buffers Mesa offers, the icon, shown and raised, with its context current. Also
// the wait for events while the window stands idle.
#pragma once

#include <cstdint>

#include "app/sdl/sdlLibrary.h"

struct SdlWindowRequest {
    const char* title = "";
    // X11's window class, unless the user chose another in SDL_VIDEO_X11_WMCLASS.
    const char* windowClass = "";
    int32_t width = 0;
    int32_t height = 0;
    bool resizable = false;
};

struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // Set when the window lives on X11 and Xlib could be had: for what SDL does not offer.
    Display* x11Display = nullptr;
    ::Window x11Window = 0;
};

// False, having said why on stderr and left nothing open, when any step fails.
bool openSdlWindow(SdlWindow& window, const SdlWindowRequest& request);

// Releases the context and the window, and stops SDL.
void closeSdlWindow(SdlWindow& window);

// Returns once an event is waiting in SDL's queue (or a signal came) or after milliseconds, taking none; sleeps
// in the meantime rather than looking again and again.
void waitForSdlEvents(const SdlWindow& window, int32_t milliseconds);
