// A framebuffer object of RGBA8 colour and 24-bit depth for the contexts that draw pictures without a window: the
// EGL context on Linux and the thumbnail handler's hidden WGL context. Its functions are OpenGL 3.0, past what the
// GL 1.x headers declare, so each context looks them up through its own procedure lookup.
#pragma once

#include <cstdint>

// The context's own lookup: eglGetProcAddress or wglGetProcAddress, cast to this shape.
using GlProcLookup = void* (*)(const char* name);

// The names of the three objects, as plain numbers so callers' headers need no GL header.
struct FramebufferNames {
    unsigned framebuffer = 0;
    unsigned colourBuffer = 0;
    unsigned depthBuffer = 0;
};

// False when the context offers no framebuffer objects.
bool haveFramebuffers(GlProcLookup lookUp);

// Makes and binds a width x height framebuffer; returns its status, GL_FRAMEBUFFER_COMPLETE (0x8cd5) when it can be
// drawn into, or 0 when the context has no framebuffer objects. Whatever was made is in names, for closing.
unsigned openFramebuffer(GlProcLookup lookUp, int32_t width, int32_t height, FramebufferNames& names);

// Binds the default framebuffer again and deletes what names holds; names is left empty.
void closeFramebuffer(GlProcLookup lookUp, FramebufferNames& names);
