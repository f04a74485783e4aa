// What the Windows backend's files share: the record of a window with its WGL context and the context's set-up
// (winMain.cpp), UTF-8 and UTF-16 conversions (winPlatform.cpp), and viewer mode's entry (winViewer.cpp).
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

inline constexpr int iconResource = 101;

// A window and the legacy OpenGL context drawn into it.
struct WinGlWindow {
    HWND window = nullptr;
    HDC deviceContext = nullptr;
    HGLRC renderContext = nullptr;
};

// Gives gl.window its pixel format and a context, made current.
void initRenderContext(WinGlWindow& gl);
// Releases the context and the window's device context; the window stays.
void releaseRenderContext(WinGlWindow& gl);

std::string utf8FromWide(const std::wstring& text);
std::wstring wideFromUtf8(const std::string& text);

// Viewer mode: args are the arguments after the program's name, UTF-8. Returns the exit code.
int runWinViewer(HINSTANCE instance, const std::vector<std::string>& args);
