// The hidden window, its WGL context and the framebuffer object; see hiddenContext.h. Framebuffer functions come
// through wglGetProcAddress: Windows' opengl32 exports GL 1.1 alone.
#include "app/win32/thumbnails/hiddenContext.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace {

constexpr wchar_t windowClassName[] = L"BrevantThumbnailContext";

void* wglLookUp(const char* name)
{
    return reinterpret_cast<void*>(wglGetProcAddress(name));
}

// The viewer window's own pixel format, so a driver that offers no framebuffer objects draws as the viewer does.
bool makeContext(HiddenContext& out)
{
    PIXELFORMATDESCRIPTOR descriptor = {};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 32;
    descriptor.cDepthBits = 32;
    descriptor.cStencilBits = 8;
    out.deviceContext = GetDC(out.window);
    if (out.deviceContext == nullptr) {
        return false;
    }
    const int format = ChoosePixelFormat(out.deviceContext, &descriptor);
    if (format == 0 || !SetPixelFormat(out.deviceContext, format, &descriptor)) {
        return false;
    }
    out.renderContext = wglCreateContext(out.deviceContext);
    return out.renderContext != nullptr && wglMakeCurrent(out.deviceContext, out.renderContext);
}

// False only when framebuffer objects exist but cannot hold the picture; their absence leaves the back buffer.
bool bindFramebuffer(HiddenContext& out, int32_t width, int32_t height)
{
    if (!haveFramebuffers(wglLookUp)) {
        return true;
    }
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    if (width > largest || height > largest) {
        return false;
    }
    return openFramebuffer(wglLookUp, width, height, out.names) == GL_FRAMEBUFFER_COMPLETE;
}

}  // namespace

bool openHiddenContext(HINSTANCE instance, int32_t width, int32_t height, HiddenContext& out)
{
    out = HiddenContext{};
    out.instance = instance;
    out.previousDeviceContext = wglGetCurrentDC();
    out.previousRenderContext = wglGetCurrentContext();
    WNDCLASSW windowClass = {};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = windowClassName;
    RegisterClassW(&windowClass);
    // A pop-up of the picture's size that is never shown: WGL needs a window for its pixel format, and the
    // software renderer's back buffer takes the window's size.
    out.window = CreateWindowExW(WS_EX_TOOLWINDOW, windowClassName, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                 0, 0, width, height, nullptr, nullptr, instance, nullptr);
    const bool opened = out.window != nullptr && makeContext(out) && bindFramebuffer(out, width, height);
    if (!opened) {
        closeHiddenContext(out);
        return false;
    }
    glViewport(0, 0, width, height);
    return true;
}

void closeHiddenContext(HiddenContext& context)
{
    if (context.renderContext != nullptr && wglGetCurrentContext() == context.renderContext) {
        closeFramebuffer(wglLookUp, context.names);
    }
    wglMakeCurrent(context.previousDeviceContext, context.previousRenderContext);
    if (context.renderContext != nullptr) {
        wglDeleteContext(context.renderContext);
    }
    if (context.deviceContext != nullptr) {
        ReleaseDC(context.window, context.deviceContext);
    }
    if (context.window != nullptr) {
        DestroyWindow(context.window);
    }
    // Registered for each picture and gone after it, so no class outlives the DLL that holds its procedure.
    UnregisterClassW(windowClassName, context.instance);
    context = HiddenContext{};
}
