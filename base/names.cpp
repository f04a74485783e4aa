// See names.h.
#include "base/names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

std::string lowerAscii(std::string text)
{
    for (char& c : text) {
        // Only 'A' to 'Z' change, through the char overload in names.h, so the bytes of UTF-8
        // sequences pass through untouched.
        c = lowerAscii(c);
    }
    return text;
}

bool equalWithoutCase(const std::string& a, const std::string& b)
{
    // Sizes are compared first because three-iterator std::equal would read past the end of b if b
    // were shorter.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool hasExtension(const std::string& name, const char* extension)
{
    const size_t length = std::strlen(extension);
    // The length must be strictly greater, so ".pak" alone is not a name with extension ".pak";
    // the tail of the same length is compared without case.
    return name.size() > length && equalWithoutCase(name.substr(name.size() - length), extension);
}

std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    // Without a slash the whole path is the name; a path ending in a slash, such as "a/", gives
    // "".
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string withoutFileName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileStem(const std::string& path)
{
    std::string file = fileNameOf(path);
    // Drops every leading dot; for a name of dots alone find_first_not_of gives npos, min turns
    // that into the size, and the name empties.
    file.erase(0, std::min(file.find_first_not_of('.'), file.size()));
    // The last dot is looked for only after the leading ones are gone, so ".body" keeps "body" and
    // "a.b.c" gives "a.b".
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos) {
        file.resize(dot);
    }
    return file;
}

std::string numberText(double value)
{
    char text[32];
    // %g with its default precision of six digits stays well under 32 characters, even for a value
    // like "-1.23457e+308".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string formatCount(int64_t value)
{
    // Negation is done unsigned, so INT64_MIN, which has no positive int64_t, still gives its
    // magnitude.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    std::string digits = std::to_string(magnitude);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before digit i when the digits left, including it, are a multiple of three:
        // for "2304", i = 1 leaves 3, giving "2,304".
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return value < 0 ? "-" + text : text;
}

std::string printableAscii(std::string_view text)
{
    std::string shown(text);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        // Every byte outside 0x20 to 0x7E becomes '?', control characters and each byte of a UTF-8
        // sequence alike.
        c = byte >= 0x20 && byte <= 0x7e ? c : '?';
    }
    return shown;
}
