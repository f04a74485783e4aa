// The thumbnail handler's own GL context: a window that is never shown, only there to carry a WGL context, and a
// framebuffer object of the picture's size to draw into, so nothing depends on a window's pixels being visible.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

#include "app/framebuffer.h"

struct HiddenContext {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    HDC deviceContext = nullptr;
    HGLRC renderContext = nullptr;
    // Whatever the calling thread had current before, put back on close: Explorer's thread is not ours.
    HDC previousDeviceContext = nullptr;
    HGLRC previousRenderContext = nullptr;
    FramebufferNames names;
};

// A current context drawing into width x height of RGBA8 colour and 24-bit depth (the offscreen drawing's own
// precision on Linux). Without framebuffer objects (Windows' own GL 1.1), the hidden window's back buffer, which
// that software renderer keeps in memory. False, with everything released, when no context can be made.
bool openHiddenContext(HINSTANCE instance, int32_t width, int32_t height, HiddenContext& out);

// Releases the framebuffer, the context and the window, and makes the previous context current again.
void closeHiddenContext(HiddenContext& context);
