// The platform's performance counter on Windows, shared by the executable and the thumbnail handler: the one
// service both supply the same way. Pairs with base/platform.h.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "base/platform.h"

int64_t readPerformanceCounter()
{
    LARGE_INTEGER counter = {};
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

int64_t readPerformanceFrequency()
{
    LARGE_INTEGER frequency = {};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}
