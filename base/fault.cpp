// The text half of a fault (see fault.h), kept out of the header so <cstdio> stays out of every includer.
#include "base/fault.h"

#include <cstdio>

void formatFaultText(char* text, size_t size, const char* format, va_list arguments)
{
    std::vsnprintf(text, size, format, arguments);
}
