// A picture's width and height from the first bytes of its file (PNG, PCX, TGA, BMP, JPEG), without decoding
// it: the skin lookup compares a lone picture with the model's skin size this way. GL-free, from bytes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The prefix the probe usually needs: every header but a JPEG's (whose size comes after its other segments) lies
// in the first few dozen bytes, and a JPEG's in the first few kilobytes unless it carries large metadata.
inline constexpr size_t pictureProbeLength = 64 * 1024;

enum class PictureProbe {
    known,     // width and height are set
    needMore,  // the bytes end before the size does (a JPEG with its frame header further on): read the rest
    refused,   // not a picture of a skin format, or a header that names no size; reason says why
};

struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Reads the size the way the skin decoder picks the format: PCX by its first bytes, then JPEG, PNG and BMP by
// their signatures, then a TGA header. A side of 0 or less is refused. bytes may be the file's start only.
PictureProbe probePictureSize(const uint8_t* bytes, size_t size, PictureSize& picture, std::string* reason = nullptr);
