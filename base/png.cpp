// The one PNG encoder: every picture Brevant writes as PNG, saved pictures and exported skins alike, comes from
// here, through zlib.
#include "base/png.h"

#include <cstring>

#include <zlib.h>

namespace {

void appendUint32(std::vector<uint8_t>& out, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

// A chunk's length, type and data are already in out from `start` (the length a placeholder); fills the length
// in and appends the CRC of type and data.
void closeChunk(std::vector<uint8_t>& out, size_t start)
{
    const uint32_t length = uint32_t(out.size() - start - 8);
    for (int i = 0; i < 4; ++i) {
        out[start + size_t(i)] = uint8_t(length >> (24 - 8 * i));
    }
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), out.data() + start + 4, uInt(length + 4));
    appendUint32(out, uint32_t(crc));
}

size_t openChunk(std::vector<uint8_t>& out, const char* type)
{
    const size_t start = out.size();
    appendUint32(out, 0);
    out.insert(out.end(), type, type + 4);
    return start;
}

}  // namespace

bool encodePng(const uint8_t* pixels, int32_t width, int32_t height, std::vector<uint8_t>& png)
{
    png.clear();
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    // Every row filtered by its left neighbour (Sub): one cheap pass that shrinks skins' smooth areas, then
    // zlib's fastest level. A skin is written once per export, so speed counts for more than the last bytes.
    const size_t rowBytes = size_t(width) * 4;
    std::vector<uint8_t> filtered(size_t(height) * (rowBytes + 1));
    for (size_t y = 0; y < size_t(height); ++y) {
        const uint8_t* row = pixels + y * rowBytes;
        uint8_t* to = filtered.data() + y * (rowBytes + 1);
        to[0] = 1;
        std::memcpy(to + 1, row, 4);
        for (size_t i = 4; i < rowBytes; ++i) {
            to[1 + i] = uint8_t(row[i] - row[i - 4]);
        }
    }
    uLongf packedSize = compressBound(uLong(filtered.size()));
    png.reserve(8 + 25 + 12 + packedSize + 12);
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    png.insert(png.end(), signature, signature + 8);
    size_t chunk = openChunk(png, "IHDR");
    appendUint32(png, uint32_t(width));
    appendUint32(png, uint32_t(height));
    const uint8_t format[5] = {8, 6, 0, 0, 0};  // 8 bits a channel, RGBA, deflate, adaptive filters, no interlace
    png.insert(png.end(), format, format + 5);
    closeChunk(png, chunk);
    chunk = openChunk(png, "IDAT");
    const size_t dataAt = png.size();
    png.resize(dataAt + packedSize);
    if (compress2(png.data() + dataAt, &packedSize, filtered.data(), uLong(filtered.size()), Z_BEST_SPEED) != Z_OK) {
        png.clear();
        return false;
    }
    png.resize(dataAt + packedSize);
    closeChunk(png, chunk);
    closeChunk(png, openChunk(png, "IEND"));
    return true;
}
