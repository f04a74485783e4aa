// Viewer mode on SDL2: the window services of the shared run sequence (a resizable window titled with the model's
// name) and SDL's events turned into ViewerEvents. Keys come only from the window's own events, so they act only
// while it has the focus. Runs that save a picture without a window draw offscreen and never load SDL.
#include "app/sdl/sdlViewer.h"

#include <X11/Xatom.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/egl/eglViewer.h"
#include "app/sdl/sdlKeys.h"
#include "app/sdl/sdlWindow.h"
#include "app/viewerRun.h"
#include "viewer/options.h"
#include "viewer/texts.h"

namespace {

// Everything viewer mode's SDL window holds, in one record: the context its services are handed.
struct SdlViewerWindow {
    SdlWindow window;
    ViewerHost host;
};

ViewerKey viewerKeyOf(const SDL_Keysym& keysym)
{
    return viewerKeyFromSdl(keysym.sym, (keysym.mod & KMOD_NUM) != 0, (keysym.mod & KMOD_SHIFT) != 0);
}

// The one place SDL's events become the viewer's own; false for events the viewer has no use for.
bool viewerEventFromSdl(const SDL_Event& native, ViewerEvent& event)
{
    switch (native.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        event.kind = native.type == SDL_KEYDOWN ? ViewerEventKind::keyDown : ViewerEventKind::keyUp;
        event.key = viewerKeyOf(native.key.keysym);
        return event.key != ViewerKey::none;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        event.kind = native.type == SDL_MOUSEBUTTONDOWN ? ViewerEventKind::buttonDown : ViewerEventKind::buttonUp;
        event.button = native.button.button == SDL_BUTTON_LEFT     ? 1
                       : native.button.button == SDL_BUTTON_MIDDLE ? 2
                       : native.button.button == SDL_BUTTON_RIGHT  ? 3
                                                                   : 0;
        event.x = native.button.x;
        event.y = native.button.y;
        return true;
    case SDL_MOUSEMOTION:
        event.kind = ViewerEventKind::mouseMove;
        event.x = native.motion.x;
        event.y = native.motion.y;
        return true;
    case SDL_MOUSEWHEEL:
        event.kind = ViewerEventKind::wheel;
        event.wheel =
            static_cast<float>(native.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -native.wheel.y : native.wheel.y);
        return event.wheel != 0.0f;
    case SDL_DROPFILE:
        event.kind = ViewerEventKind::fileDropped;
        event.path = native.drop.file != nullptr ? native.drop.file : "";
        return !event.path.empty();
    case SDL_WINDOWEVENT:
        switch (native.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            event.kind = ViewerEventKind::resized;
            event.width = native.window.data1;
            event.height = native.window.data2;
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            event.kind = ViewerEventKind::focusLost;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            event.kind = ViewerEventKind::focusGained;
            return true;
        case SDL_WINDOWEVENT_CLOSE:
            event.kind = ViewerEventKind::closeRequested;
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

bool openWindow(void* context, const ViewerHost& host, const char* title, int32_t width, int32_t height)
{
    SdlViewerWindow& viewer = *static_cast<SdlViewerWindow*>(context);
    viewer.host = host;
    const SdlWindowRequest request = {title, "brevant", width, height, true};
    return openSdlWindow(viewer.window, request);
}

void drawableSize(void* context, int32_t* width, int32_t* height)
{
    sdl.SDL_GL_GetDrawableSize(static_cast<SdlViewerWindow*>(context)->window.window, width, height);
}

EventTaken pollWindow(void* context, int* exitCode)
{
    SdlViewerWindow& viewer = *static_cast<SdlViewerWindow*>(context);
    SDL_Event native;
    if (sdl.SDL_PollEvent(&native) == 0) {
        return EventTaken::none;
    }
    if (native.type == SDL_QUIT) {
        *exitCode = 0;
        return EventTaken::quit;
    }
    ViewerEvent event;
    const bool wanted = viewerEventFromSdl(native, event);
    if (native.type == SDL_DROPFILE) {
        sdl.SDL_free(native.drop.file);
    }
    if (wanted) {
        deliverViewerEvent(viewer.host, event);
    }
    return EventTaken::handled;
}

void swapWindow(void* context)
{
    sdl.SDL_GL_SwapWindow(static_cast<SdlViewerWindow*>(context)->window.window);
}

// SDL writes the title's UTF-8 bytes into X's legacy WM_NAME and WM_ICON_NAME too, whose STRING type is Latin-1,
// so window managers that read them show "modÃ¨le". They get the title in Latin-1 instead; _NET_WM_NAME keeps
// the UTF-8.
void setTitle(void* context, const char* utf8Title)
{
    const SdlWindow& window = static_cast<SdlViewerWindow*>(context)->window;
    sdl.SDL_SetWindowTitle(window.window, utf8Title);
    if (window.x11Display == nullptr) {
        return;
    }
    const std::string latin1 = latin1FromUtf8(utf8Title);
    const auto* data = reinterpret_cast<const unsigned char*>(latin1.data());
    for (const Atom property : {XA_WM_NAME, XA_WM_ICON_NAME}) {
        x11.XChangeProperty(window.x11Display, window.x11Window, property, XA_STRING, 8, PropModeReplace, data,
                            static_cast<int>(latin1.size()));
    }
    x11.XFlush(window.x11Display);
}

void waitEvents(void* context, int32_t milliseconds)
{
    waitForSdlEvents(static_cast<SdlViewerWindow*>(context)->window, milliseconds);
}

void setSwapInterval(void*, int32_t interval)
{
    // Drivers without it keep swapping at once; the run's own cap then paces the frames.
    sdl.SDL_GL_SetSwapInterval(interval);
}

void closeWindow(void* context)
{
    closeSdlWindow(static_cast<SdlViewerWindow*>(context)->window);
}

}  // namespace

int runSdlViewer(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    // A run that only saves a picture needs no X server; BREVANT_PICTURE_WINDOW=1 draws it in a window instead,
    // for setting the two side by side.
    ViewerOptions options;
    const char* inWindow = std::getenv("BREVANT_PICTURE_WINDOW");
    const bool windowWanted = inWindow != nullptr && std::string(inWindow) == "1";
    if (!windowWanted && parseOptions(args, options).action == OptionsAction::run && optionsDrawOffscreen(options)) {
        EglViewer offscreen;
        return runViewer(args, eglViewerWindow(offscreen));
    }
    SdlViewerWindow viewer;
    const ViewerWindow window{&viewer,  openWindow,  drawableSize, pollWindow,     swapWindow,
                              setTitle, closeWindow, waitEvents,   setSwapInterval};
    return runViewer(args, window);
}
