// Loading SDL2 and Xlib when a window opens; see sdlLibrary.h.
#include "app/sdl/sdlLibrary.h"

#include <dlfcn.h>

SdlLibrary sdl;
X11Library x11;

namespace {

// Opened into the global scope and each function then looked up there, not in the library's own handle, so a
// preloaded library wrapping one of them (the benchmarks' frame timer wraps SDL_GL_SwapWindow) sees the calls as
// it would in a program linked against the library.
template <typename Function>
bool findFunction(const char* name, Function* function)
{
    *function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
    return *function != nullptr;
}

}  // namespace

bool loadSdlLibrary(std::string* reason)
{
    if (sdl.loaded) {
        return true;
    }
    const std::string prefix = std::string("cannot load SDL2 (") + sdlLibraryName + "): ";
    if (dlopen(sdlLibraryName, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        const char* fault = dlerror();
        *reason = prefix + (fault != nullptr ? fault : "unknown fault");
        return false;
    }
    SdlLibrary loaded;
    const char* missing = nullptr;
#define BREVANT_FIND(name)                                          \
    if (missing == nullptr && !findFunction(#name, &loaded.name)) { \
        missing = #name;                                            \
    }
    BREVANT_SDL_FUNCTIONS(BREVANT_FIND)
#undef BREVANT_FIND
    if (missing != nullptr) {
        *reason = prefix + "it has no " + missing;
        return false;
    }
    loaded.loaded = true;
    sdl = loaded;
    return true;
}

bool loadX11Library()
{
    if (x11.loaded) {
        return true;
    }
    if (dlopen(x11LibraryName, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        return false;
    }
    X11Library loaded;
    bool found = true;
#define BREVANT_FIND(name) found = found && findFunction(#name, &loaded.name);
    BREVANT_X11_FUNCTIONS(BREVANT_FIND)
#undef BREVANT_FIND
    loaded.loaded = found;
    x11 = loaded;
    return found;
}
