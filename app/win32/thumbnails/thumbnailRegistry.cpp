// The thumbnail handler's keys, in one place for regsvr32 and the installer; see thumbnailRegistry.h.
#include "app/win32/thumbnails/thumbnailRegistry.h"

#include <objbase.h>
#include <olectl.h>

#include <string>

namespace {

// The shell's category for thumbnail handlers (IThumbnailProvider), looked up under a file type's ShellEx key.
constexpr wchar_t thumbnailHandlerKey[] = L".md2\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";
// Removed only once it is empty, after the handler key under it has gone.
constexpr wchar_t shellExKey[] = L".md2\\ShellEx";
constexpr wchar_t typeKey[] = L".md2";
constexpr wchar_t classesKey[] = L"CLSID";

std::wstring classKey()
{
    return std::wstring(L"CLSID\\") + thumbnailClassText;
}

// The key as seen from the scope's root: the scope's prefix before the key, so for "user" the
// handler key becomes Software\Classes\.md2\ShellEx\{...} under HKEY_CURRENT_USER.
std::wstring keyIn(const ClassesRoot& classes, const std::wstring& key)
{
    return classes.prefix + key;
}

bool setString(const ClassesRoot& classes, const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    // The size counts the terminating null: a 3-character value is (3 + 1) × 2 = 8 bytes.
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetKeyValueW(classes.root, keyIn(classes, key).c_str(), name, REG_SZ, value.c_str(), bytes) ==
           ERROR_SUCCESS;
}

std::wstring readString(const ClassesRoot& classes, const wchar_t* key)
{
    wchar_t value[64] = {};
    // One character short of the buffer, so the zeroed last character always stays a terminator; a
    // longer value makes the call fail and reads as empty.
    DWORD bytes = sizeof value - sizeof(wchar_t);
    if (RegGetValueW(classes.root, keyIn(classes, key).c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes) !=
        ERROR_SUCCESS) {
        return std::wstring();
    }
    return value;
}

// Only a key with neither subkeys nor values: another program's entries under .md2 stay.
void deleteKeyIfEmpty(const ClassesRoot& classes, const wchar_t* key)
{
    HKEY handle = nullptr;
    // A key that cannot be opened, missing ones included, is left as it is.
    if (RegOpenKeyExW(classes.root, keyIn(classes, key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return;
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    const LONG queried = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                          nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(handle);
    // A failed query counts as not empty, so the key stays.
    if (queried == ERROR_SUCCESS && subkeys == 0 && values == 0) {
        RegDeleteKeyW(classes.root, keyIn(classes, key).c_str());
    }
}

}  // namespace

CLSID thumbnailClass()
{
    CLSID id = {};
    IIDFromString(thumbnailClassText, &id);
    return id;
}

bool classesRootNamed(const wchar_t* name, ClassesRoot& classes)
{
    // Names match without regard to case; null or any other name returns false and leaves classes
    // untouched.
    if (name != nullptr && _wcsicmp(name, L"user") == 0) {
        classes = {HKEY_CURRENT_USER, L"Software\\Classes\\"};
        return true;
    }
    if (name != nullptr && _wcsicmp(name, L"machine") == 0) {
        classes = {HKEY_LOCAL_MACHINE, L"Software\\Classes\\"};
        return true;
    }
    return false;
}

HRESULT registerThumbnailHandler(HINSTANCE instance, const ClassesRoot& classes)
{
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH * 4);
    // A length that fills the whole buffer means the path was cut short, and that path must not be
    // registered.
    if (length == 0 || length >= MAX_PATH * 4) {
        return SELFREG_E_CLASS;
    }
    const std::wstring server = classKey() + L"\\InprocServer32";
    // The .md2 entry is written last, so the file type points at the class only once the class and
    // its server are in place.
    const bool written = setString(classes, classKey(), nullptr, L"Brevant MD2 thumbnails") &&
                         setString(classes, server, nullptr, path) &&
                         setString(classes, server, L"ThreadingModel", L"Apartment") &&
                         setString(classes, thumbnailHandlerKey, nullptr, thumbnailClassText);
    if (!written) {
        // A partial write is taken back, so no half-registered handler stays behind.
        unregisterThumbnailHandler(classes);
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT unregisterThumbnailHandler(const ClassesRoot& classes)
{
    const LONG removed = RegDeleteTreeW(classes.root, keyIn(classes, classKey()).c_str());
    // The handler key goes only while its default value names this class; another program's
    // handler registered there stays.
    if (_wcsicmp(readString(classes, thumbnailHandlerKey).c_str(), thumbnailClassText) == 0) {
        RegDeleteKeyW(classes.root, keyIn(classes, thumbnailHandlerKey).c_str());
    }
    // Emptied by this class alone on a user's fresh account; never under HKEY_CLASSES_ROOT.
    deleteKeyIfEmpty(classes, classesKey);
    deleteKeyIfEmpty(classes, shellExKey);
    deleteKeyIfEmpty(classes, typeKey);
    // A class key already absent counts as success, so unregistering twice gives S_OK.
    return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
