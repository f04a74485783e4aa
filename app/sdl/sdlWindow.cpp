// Opening, closing and waiting on the SDL2 backend's window, for both modes; see sdlWindow.h.
#include "app/sdl/sdlWindow.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "res/iconPicture.h"

namespace {

bool hasDisplay()
{
    const char* x11Display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11Display != nullptr && x11Display[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

// SDL's invisible drivers would run the viewer where nobody can see it.
bool isInvisibleDriver(const char* driver)
{
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

bool startVideo(const char* windowClass)
{
    if (!hasDisplay()) {
        std::fprintf(stderr, "brevant: no display to open the window on: DISPLAY is not set\n");
        return false;
    }
    std::string reason;
    if (!loadSdlLibrary(&reason)) {
        std::fprintf(stderr, "brevant: %s\n", reason.c_str());
        return false;
    }
    // A close request posts a quit of our own, as the Windows build does, rather than SDL adding one.
    sdl.SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    sdl.SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    setenv("SDL_VIDEO_X11_WMCLASS", windowClass, 0);
    if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "brevant: cannot open the display: %s\n", sdl.SDL_GetError());
        return false;
    }
    const char* driver = sdl.SDL_GetCurrentVideoDriver();
    if (isInvisibleDriver(driver)) {
        std::fprintf(stderr, "brevant: no display to open the window on (SDL video driver \"%s\")\n",
                     driver != nullptr ? driver : "none");
        sdl.SDL_Quit();
        return false;
    }
    return true;
}

// The closest visual to what the program asks for. Mesa has no 32-bit depth buffer with stencil, and X picks
// the visual when the window is made, so each request is tried with a fresh window until one exists.
struct BufferRequest {
    int colourBits;  // per channel, red, green and blue; no alpha
    int depthBits;
    int stencilBits;
};

constexpr BufferRequest bufferRequests[] = {
    {8, 32, 8}, {8, 24, 8}, {8, 24, 0}, {8, 16, 0}, {5, 16, 0},
};

SDL_Window* createGlWindow(const SdlWindowRequest& request)
{
    sdl.SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    sdl.SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Windows' 32-bit colour is 8/8/8 in a 32-bit pixel. Asking X for a 32-bit buffer would pick an ARGB
    // visual, which a compositor blends with the desktop, so alpha stays at zero.
    sdl.SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | (request.resizable ? SDL_WINDOW_RESIZABLE : 0);
    for (const BufferRequest& buffers : bufferRequests) {
        sdl.SDL_GL_SetAttribute(SDL_GL_RED_SIZE, buffers.colourBits);
        sdl.SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, buffers.colourBits);
        sdl.SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, buffers.colourBits);
        sdl.SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, buffers.depthBits);
        sdl.SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, buffers.stencilBits);
        SDL_Window* window = sdl.SDL_CreateWindow(request.title, 0, 0, request.width, request.height, flags);
        if (window != nullptr) {
            return window;
        }
    }
    return nullptr;
}

void setWindowIcon(SDL_Window* window)
{
    SDL_Surface* icon = sdl.SDL_CreateRGBSurfaceWithFormat(0, iconSize, iconSize, 32, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) {
        return;
    }
    for (int y = 0; y < iconSize; ++y) {
        auto* row = static_cast<uint8_t*>(icon->pixels) + y * icon->pitch;
        for (int x = 0; x < iconSize; ++x) {
            const IconColour& colour = iconPalette[iconPaletteIndex(x, y)];
            row[x * 4 + 0] = colour.red;
            row[x * 4 + 1] = colour.green;
            row[x * 4 + 2] = colour.blue;
            row[x * 4 + 3] = 255;
        }
    }
    sdl.SDL_SetWindowIcon(window, icon);
    sdl.SDL_FreeSurface(icon);
}

// Xlib is loaded only for a window on X11, where SDL has already mapped it.
void findX11Window(SdlWindow& window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl.SDL_GetWindowWMInfo(window.window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        !loadX11Library()) {
        return;
    }
    window.x11Display = info.info.x11.display;
    window.x11Window = info.info.x11.window;
}

}  // namespace

bool openSdlWindow(SdlWindow& window, const SdlWindowRequest& request)
{
    window = SdlWindow{};
    if (!startVideo(request.windowClass)) {
        return false;
    }
    window.window = createGlWindow(request);
    if (window.window == nullptr) {
        std::fprintf(stderr, "brevant: cannot create an OpenGL window: %s\n", sdl.SDL_GetError());
        sdl.SDL_Quit();
        return false;
    }
    setWindowIcon(window.window);
    findX11Window(window);
    sdl.SDL_ShowWindow(window.window);
    sdl.SDL_RaiseWindow(window.window);
    window.context = sdl.SDL_GL_CreateContext(window.window);
    if (window.context == nullptr) {
        std::fprintf(stderr, "brevant: cannot create an OpenGL context: %s\n", sdl.SDL_GetError());
        sdl.SDL_DestroyWindow(window.window);
        window = SdlWindow{};
        sdl.SDL_Quit();
        return false;
    }
    sdl.SDL_GL_MakeCurrent(window.window, window.context);
    return true;
}

void closeSdlWindow(SdlWindow& window)
{
    sdl.SDL_GL_MakeCurrent(window.window, nullptr);
    sdl.SDL_GL_DeleteContext(window.context);
    sdl.SDL_DestroyWindow(window.window);
    window = SdlWindow{};
    sdl.SDL_Quit();
}

// Not SDL_WaitEventTimeout on X11: while it waits, any event SDL queues is announced to the window with
// XSendEvent, and one announced as the window is being destroyed ends the program with BadWindow. Sleeping on
// the X connection itself takes the same wake-ups (input, the server's events, a signal such as SIGTERM breaking
// the sleep) and sends nothing.
void waitForSdlEvents(const SdlWindow& window, int32_t milliseconds)
{
    sdl.SDL_PumpEvents();
    if (sdl.SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        return;
    }
    if (window.x11Display == nullptr) {
        sdl.SDL_WaitEventTimeout(nullptr, milliseconds);
        return;
    }
    // Events Xlib read while waiting for a reply sit in its queue, not on the connection: they are taken first.
    if (x11.XEventsQueued(window.x11Display, QueuedAfterFlush) > 0) {
        return;
    }
    pollfd connection = {ConnectionNumber(window.x11Display), POLLIN, 0};
    poll(&connection, 1, milliseconds < 0 ? -1 : milliseconds);
}
