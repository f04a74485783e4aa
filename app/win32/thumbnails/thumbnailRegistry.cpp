// regsvr32's registration of the thumbnail handler; see thumbnailRegistry.h.
#include "app/win32/thumbnails/thumbnailRegistry.h"

#include <objbase.h>
#include <olectl.h>

#include <string>

namespace {

// The shell's category for thumbnail handlers (IThumbnailProvider), looked up under a file type's ShellEx key.
constexpr wchar_t thumbnailHandlerKey[] = L".md2\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
constexpr wchar_t shellExKey[] = L".md2\\ShellEx";
constexpr wchar_t typeKey[] = L".md2";

std::wstring classKey()
{
    return std::wstring(L"CLSID\\") + thumbnailClassText;
}

bool setString(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(), bytes) == ERROR_SUCCESS;
}

std::wstring readString(const wchar_t* key)
{
    wchar_t value[64] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS) {
        return std::wstring();
    }
    return value;
}

// Only a key with neither subkeys nor values: another program's entries under .md2 stay.
void deleteKeyIfEmpty(const wchar_t* key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return;
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    const LONG queried = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                          nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(handle);
    if (queried == ERROR_SUCCESS && subkeys == 0 && values == 0) {
        RegDeleteKeyW(HKEY_CLASSES_ROOT, key);
    }
}

}  // namespace

CLSID thumbnailClass()
{
    CLSID id = {};
    IIDFromString(thumbnailClassText, &id);
    return id;
}

HRESULT registerThumbnailHandler(HINSTANCE instance)
{
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) {
        return SELFREG_E_CLASS;
    }
    const std::wstring server = classKey() + L"\\InprocServer32";
    const bool written = setString(classKey(), nullptr, L"Brevant MD2 thumbnails") &&
                         setString(server, nullptr, path) && setString(server, L"ThreadingModel", L"Apartment") &&
                         setString(thumbnailHandlerKey, nullptr, thumbnailClassText);
    if (!written) {
        unregisterThumbnailHandler();
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT unregisterThumbnailHandler()
{
    const LONG removed = RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey().c_str());
    if (_wcsicmp(readString(thumbnailHandlerKey).c_str(), thumbnailClassText) == 0) {
        RegDeleteKeyW(HKEY_CLASSES_ROOT, thumbnailHandlerKey);
    }
    deleteKeyIfEmpty(shellExKey);
    deleteKeyIfEmpty(typeKey);
    return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
