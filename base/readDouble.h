// A double read as std::from_chars reads it (no locale, no leading space or '+', the whole number or none). The
// browser build's C++ library has from_chars for integers alone; there strtod stands in, which reads the same
// decimal text since a page's C library has only the "C" locale.
#pragma once

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

inline std::from_chars_result readDouble(const char* first, const char* last, double& value)
{
#ifdef __EMSCRIPTEN__
    const std::string text(first, last);
    // What from_chars refuses and strtod takes: leading space, a '+', hexadecimal.
    if (text.empty() || text[0] == ' ' || text[0] == '\t' || text[0] == '+' ||
        text.find_first_of("xX") != std::string::npos) {
        return {first, std::errc::invalid_argument};
    }
    char* end = nullptr;
    errno = 0;
    const double read = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) {
        return {first, std::errc::invalid_argument};
    }
    if (errno == ERANGE) {
        return {first + (end - text.c_str()), std::errc::result_out_of_range};
    }
    value = read;
    return {first + (end - text.c_str()), std::errc()};
#else
    return std::from_chars(first, last, value);
#endif
}
