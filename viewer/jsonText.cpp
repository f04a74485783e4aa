// See jsonText.h.
#include "viewer/jsonText.h"

#include <cstdio>
#include <cstdlib>

#include "viewer/texts.h"

// Walks the text one UTF-8 character at a time. decodeUtf8At gives each code point and its byte
// length, or a negative code for a byte that starts no well-formed character; length starts at 1.
void appendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    for (size_t at = 0; at < text.size();) {
        size_t length = 1;
        const int32_t code = decodeUtf8At(text, at, &length);
        if (code < 0) {
            out += '?';
        } else if (code == '"' || code == '\\') {
            out += '\\';
            out += char(code);
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\r') {
            out += "\\r";
        } else if (code == '\t') {
            out += "\\t";
        } else if (code == '\b') {
            out += "\\b";
        } else if (code == '\f') {
            out += "\\f";
        } else if (code < 0x20 || code == 0x7f) {
            // DEL needs no escape in JSON; escaped, it cannot reach a terminal as itself either.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(code));
            out += escaped;
        } else {
            // A well-formed character is copied as its original bytes, not re-encoded.
            out.append(text, at, length);
        }
        at += length;
    }
    out += '"';
}

std::string jsonString(const std::string& text)
{
    std::string out;
    appendJsonString(out, text);
    return out;
}

std::string jsonField(const char* name, int64_t value)
{
    return jsonString(name) + ": " + std::to_string(value);
}

std::string jsonField(const char* name, const std::string& text)
{
    return jsonString(name) + ": " + jsonString(text);
}

// Tries 1 to 17 significant digits and keeps the first form that strtod reads back as the same
// value. For example, 12.5 gives "1e+01", then "13", then "12.5", which matches. Seventeen digits
// are enough to round-trip any finite double.
std::string jsonRealField(const char* name, double value)
{
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    return std::string("\"") + name + "\": " + text;
}
