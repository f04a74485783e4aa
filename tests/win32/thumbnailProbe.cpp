// Loads the .md2 thumbnail handler as Explorer does and reports what it gives: the class named under .md2's
// ShellEx key, created through CoCreateInstance, initialised with a stream over the file, asked for a thumbnail.
// Usage: thumbnailProbe MODEL SIZE OUT [REPEAT] [--hold]. Prints "result 0x%08x bitmap yes|no alpha N milliseconds
// M" and, with a bitmap, writes OUT as "WIDTH HEIGHT\n" and the pixels, top row first, RGBA. REPEAT times the whole
// sequence (a new object and stream each time, as for each file in a folder); M is the mean. --hold keeps the
// handler's DLL loaded, as Explorer's thumbnail process does for a while, until standard input ends.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <objbase.h>
#include <propsys.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t handlerKey[] = L".md2\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";

struct Outcome {
    HRESULT result = E_FAIL;
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
};

Outcome askForThumbnail(const CLSID& handler, const wchar_t* model, UINT size)
{
    Outcome outcome;
    IInitializeWithStream* initialize = nullptr;
    outcome.result = CoCreateInstance(handler, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IInitializeWithStream),
                                      reinterpret_cast<void**>(&initialize));
    if (FAILED(outcome.result)) {
        return outcome;
    }
    IStream* stream = nullptr;
    outcome.result = SHCreateStreamOnFileEx(model, STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                            nullptr, &stream);
    if (SUCCEEDED(outcome.result)) {
        outcome.result = initialize->Initialize(stream, STGM_READ);
        stream->Release();
    }
    IThumbnailProvider* provider = nullptr;
    if (SUCCEEDED(outcome.result)) {
        outcome.result = initialize->QueryInterface(__uuidof(IThumbnailProvider), reinterpret_cast<void**>(&provider));
    }
    if (SUCCEEDED(outcome.result)) {
        outcome.result = provider->GetThumbnail(size, &outcome.bitmap, &outcome.alpha);
        provider->Release();
    }
    initialize->Release();
    return outcome;
}

// The bitmap's pixels as RGBA, top row first: GetDIBits hands them over top-down whichever way they are stored.
bool writePixels(HBITMAP bitmap, const wchar_t* path)
{
    BITMAP header = {};
    if (GetObjectW(bitmap, sizeof header, &header) != sizeof header || header.bmBitsPixel != 32) {
        return false;
    }
    const LONG width = header.bmWidth;
    const LONG height = header.bmHeight;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), bgra.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != height) {
        return false;
    }
    std::vector<uint8_t> rgba(bgra.size());
    for (size_t index = 0; index < bgra.size(); index += 4) {
        rgba[index] = bgra[index + 2];
        rgba[index + 1] = bgra[index + 1];
        rgba[index + 2] = bgra[index];
        rgba[index + 3] = bgra[index + 3];
    }
    FILE* file = _wfopen(path, L"wb");
    if (file == nullptr) {
        return false;
    }
    std::fprintf(file, "%ld %ld\n", width, height);
    const bool written = std::fwrite(rgba.data(), 1, rgba.size(), file) == rgba.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int wmain(int count, wchar_t** args)
{
    if (count < 4) {
        std::fprintf(stderr, "usage: thumbnailProbe MODEL SIZE OUT [REPEAT] [--hold]\n");
        return 2;
    }
    const UINT size = static_cast<UINT>(std::wcstoul(args[2], nullptr, 10));
    int repeat = 1;
    bool hold = false;
    for (int index = 4; index < count; ++index) {
        if (std::wcscmp(args[index], L"--hold") == 0) {
            hold = true;
        } else {
            repeat = std::max(1, _wtoi(args[index]));
        }
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fprintf(stderr, "thumbnailProbe: COM did not start\n");
        return 1;
    }
    wchar_t classText[64] = {};
    DWORD bytes = sizeof classText - sizeof(wchar_t);
    CLSID handler = {};
    if (RegGetValueW(HKEY_CLASSES_ROOT, handlerKey, nullptr, RRF_RT_REG_SZ, nullptr, classText, &bytes) !=
            ERROR_SUCCESS ||
        FAILED(CLSIDFromString(classText, &handler))) {
        std::fprintf(stderr, "thumbnailProbe: no thumbnail handler is registered for .md2\n");
        return 1;
    }
    LARGE_INTEGER frequency = {};
    LARGE_INTEGER start = {};
    LARGE_INTEGER end = {};
    QueryPerformanceFrequency(&frequency);
    Outcome outcome;
    QueryPerformanceCounter(&start);
    for (int run = 0; run < repeat; ++run) {
        if (outcome.bitmap != nullptr) {
            DeleteObject(outcome.bitmap);
        }
        outcome = askForThumbnail(handler, args[1], size);
    }
    QueryPerformanceCounter(&end);
    const double milliseconds =
        static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart) / repeat;
    std::printf("result 0x%08lx bitmap %s alpha %d milliseconds %.1f\n", static_cast<unsigned long>(outcome.result),
                outcome.bitmap != nullptr ? "yes" : "no", static_cast<int>(outcome.alpha), milliseconds);
    int exitCode = 0;
    if (outcome.bitmap != nullptr) {
        exitCode = writePixels(outcome.bitmap, args[3]) ? 0 : 1;
        DeleteObject(outcome.bitmap);
    }
    if (hold) {
        // COM keeps the DLL loaded until the apartment ends.
        std::printf("holding\n");
        std::fflush(stdout);
        char buffer[64];
        DWORD got = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        }
    }
    CoUninitialize();
    return exitCode;
}
