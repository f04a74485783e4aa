// JSON written by hand for --info --json and --check --json: strings escaped, numbers as integers (rates as reals).
// GL-free.
#pragma once

#include <cstdint>
#include <string>

// text as a JSON string with its quotes: '"' and '\' escaped, control characters as \n, \t and the like or
// \u00XX, well-formed UTF-8 kept as it is, and each byte that starts no well-formed UTF-8 character as one '?'
// (names from files and paths are bytes; a JSON document is UTF-8 throughout).
std::string jsonString(const std::string& text);

// The same appended to out.
void appendJsonString(std::string& out, const std::string& text);

// "name": value pieces, for the writers' one-line objects: "\"count\": 12".
std::string jsonField(const char* name, int64_t value);
std::string jsonField(const char* name, const std::string& text);

// A finite rate as the shortest decimal that reads back to it ("30", "12.5"); a separate name so an int32_t
// argument never has to choose between the integer and the real overload.
std::string jsonRealField(const char* name, double value);
