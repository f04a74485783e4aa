// The one place GL code takes its headers from: windows.h must come first on Windows.
// Only scene/ and app/ draw with GL, so only they include it.
#pragma once

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#ifdef __EMSCRIPTEN__
// The browser's GL declares what WebGL 2 adds over GL 1.1 (glGenerateMipmap) only as extensions.
#define GL_GLEXT_PROTOTYPES
#endif
#include <GL/gl.h>
#include <GL/glu.h>
#ifdef __EMSCRIPTEN__
#include <GL/glext.h>
#endif
