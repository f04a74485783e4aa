// ASCII and path helpers for names from files and users: case folding, file names, stems and extensions, and
// numbers as people read them. Names are UTF-8; only ASCII letters fold, as games compare them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string text);

bool equalWithoutCase(const std::string& a, const std::string& b);

// Whether name is longer than extension (".pak") and ends with it, compared without case.
bool hasExtension(const std::string& name, const char* extension);

// The last part of a path, after either slash.
std::string fileNameOf(const std::string& path);

// What comes before the last slash (either), empty when there is none: "models/a/tris.md2" gives "models/a".
std::string folderOf(const std::string& path);

// The path less its last part, its slash kept as written: "models\\a/tris.md2" gives "models\\a/", "tris.md2" "".
std::string withoutFileName(const std::string& path);

// A file name without its folders (either slash), leading dots or extension: "players/ogro/igdosh.pcx" gives
// "igdosh", and ".body" (a skin name meaning "body beside the model") gives "body".
std::string fileStem(const std::string& path);

// A number as printf's %g writes it: "10", "10.25".
std::string numberText(double value);

// A count as people read it, thousands set apart by commas: "2,304", "-1,000".
std::string formatCount(int64_t value);

// Text from a file as a message may show it: printable ASCII (space to tilde) kept, every other byte a '?'.
std::string printableAscii(std::string_view text);
