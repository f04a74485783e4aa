// The thumbnail handler's keys for regsvr32 (DllRegisterServer, DllUnregisterServer): its class and, for .md2,
// the shell's thumbnail handler entry. The installer writes the same keys itself, for the user or the machine.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// "{8-4-4-4-12}", set once in cmake/windows.cmake, which hands the installer the same text.
inline constexpr wchar_t thumbnailClassText[] = BREVANT_THUMBNAIL_CLSID;

// The class as a GUID, parsed from thumbnailClassText.
CLSID thumbnailClass();

// Under HKEY_CLASSES_ROOT, as regsvr32 is expected to; the path is the DLL's own.
HRESULT registerThumbnailHandler(HINSTANCE instance);
// Removes the class, and the .md2 entry only while it still names this class; a key is removed once empty.
HRESULT unregisterThumbnailHandler();
