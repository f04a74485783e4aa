// The platform services inside the thumbnail handler, which lives in Explorer's process: it has no keys to poll,
// no user to show a notice or a text to (never a window), and no program folder of its own to look in.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "base/platform.h"

bool pollControlKey(ControlKey)
{
    return false;
}

void showNotice(const char*, const char*)
{
}

// A debugger's output alone: text for the user would otherwise end up in a message box over Explorer.
void writeUserText(UserStream, const char* text)
{
    OutputDebugStringA(text);
}

std::string executableFolder()
{
    return std::string();
}
