// Why something was refused, in one shape for every reader and service: a kind (one per check, from the caller's
// own list) and a short lower-case text with the numbers that failed it, e.g. "triangle 12 uses vertex 4000 of 358".
#pragma once

#include <cstdarg>
#include <cstddef>

template <typename Kind>
struct Fault {
    Kind kind{};  // every kind list starts with `none`
    char text[192] = {};
};

// printf into a fault's text, cut short rather than overrun.
void formatFaultText(char* text, size_t size, const char* format, va_list arguments);

// The one way to build a fault: records why, when the caller asked for it (fault may be null), and returns false
// for the caller to pass on.
// mingw-w64's own printf family takes the C99 formats (%zu, %lld) the texts use, as glibc's does.
#if defined(__MINGW32__)
#define BREVANT_PRINTF(text, first) __attribute__((format(gnu_printf, text, first)))
#else
#define BREVANT_PRINTF(text, first) __attribute__((format(printf, text, first)))
#endif

template <typename Kind>
BREVANT_PRINTF(3, 4)
bool refuse(Fault<Kind>* fault, Kind kind, const char* format, ...)
{
    if (fault != nullptr) {
        fault->kind = kind;
        va_list arguments;
        va_start(arguments, format);
        formatFaultText(fault->text, sizeof fault->text, format, arguments);
        va_end(arguments);
    }
    return false;
}
