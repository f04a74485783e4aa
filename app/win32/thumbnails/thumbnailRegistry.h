// The thumbnail handler's keys, written and removed by the DLL alone: its class and, for .md2, the shell's
// thumbnail handler entry. regsvr32 writes them under HKEY_CLASSES_ROOT (DllRegisterServer); the installer asks
// for the user's or the machine's classes (DllInstall, "regsvr32 /n /i:user" or "/i:machine").
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// "{8-4-4-4-12}", set once in cmake/windows.cmake.
inline constexpr wchar_t thumbnailClassText[] = BREVANT_THUMBNAIL_CLSID;

// The class as a GUID, parsed from thumbnailClassText.
CLSID thumbnailClass();

// Where the keys go: a root and the path of the classes in it.
struct ClassesRoot {
    HKEY root;
    const wchar_t* prefix;  // "" under HKEY_CLASSES_ROOT, else "Software\\Classes\\"
};
inline const ClassesRoot mergedClasses = {HKEY_CLASSES_ROOT, L""};

// DllInstall's command line: "user" or "machine" (without case); false for anything else.
bool classesRootNamed(const wchar_t* name, ClassesRoot& classes);

// The path written is the DLL's own.
HRESULT registerThumbnailHandler(HINSTANCE instance, const ClassesRoot& classes);
// Removes the class, and the .md2 entry only while it still names this class; a key is removed once empty.
HRESULT unregisterThumbnailHandler(const ClassesRoot& classes);
