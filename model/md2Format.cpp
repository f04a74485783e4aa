// The MD2 header read and written word by word, in the one order the file keeps them.
#include "model/md2Format.h"

#include <cstring>
#include <iterator>

#include "base/littleEndian.h"

namespace {

// The header's words in the file's order.
constexpr int32_t Md2Header::*headerWords[] = {
    &Md2Header::ident,           &Md2Header::version,         &Md2Header::skinWidth,    &Md2Header::skinHeight,
    &Md2Header::frameSize,       &Md2Header::numSkins,        &Md2Header::numVertices,  &Md2Header::numTexCoords,
    &Md2Header::numTriangles,    &Md2Header::numGlCommands,   &Md2Header::numFrames,    &Md2Header::offsetSkins,
    &Md2Header::offsetTexCoords, &Md2Header::offsetTriangles, &Md2Header::offsetFrames, &Md2Header::offsetGlCommands,
    &Md2Header::offsetEnd,
};
// The table must cover the whole 68-byte header, so adding or dropping a member pointer without
// changing md2HeaderSize fails the build here.
static_assert(std::size(headerWords) * 4 == md2HeaderSize);

}  // namespace

void readMd2Header(const uint8_t* bytes, Md2Header& header)
{
    for (size_t i = 0; i < std::size(headerWords); ++i) {
        // Word i sits at byte 4 * i, so offsetEnd, the seventeenth word, is read from bytes 64 to
        // 67.
        header.*headerWords[i] = readS32le(bytes + 4 * i);
    }
}

void putMd2Header(const Md2Header& header, uint8_t* out)
{
    for (size_t i = 0; i < std::size(headerWords); ++i) {
        for (size_t b = 0; b < 4; ++b) {
            // Byte b of each word is its bits 8b to 8b + 7, low byte first; the cast to uint32_t
            // keeps negative words' shifts defined, so -1 writes four 0xFF bytes.
            out[4 * i + b] = uint8_t(uint32_t(header.*headerWords[i]) >> (8 * b));
        }
    }
}

Md2Triangle readMd2Triangle(const uint8_t* bytes)
{
    Md2Triangle triangle;
    for (int k = 0; k < 3; ++k) {
        triangle.vertex[k] = int16_t(readS16le(bytes + 2 * k));
        // The three texture coordinate indices follow the vertex indices, starting 6 bytes in.
        triangle.texCoord[k] = int16_t(readS16le(bytes + 6 + 2 * k));
    }
    return triangle;
}

void putMd2Triangle(const Md2Triangle& triangle, uint8_t* out)
{
    for (int k = 0; k < 3; ++k) {
        for (int b = 0; b < 2; ++b) {
            out[2 * k + b] = uint8_t(uint16_t(triangle.vertex[k]) >> (8 * b));
            out[6 + 2 * k + b] = uint8_t(uint16_t(triangle.texCoord[k]) >> (8 * b));
        }
    }
}

bool isMd2Ident(const uint8_t* bytes, size_t size)
{
    // The size check keeps memcmp from reading past a buffer shorter than four bytes; only those
    // four are compared, with no terminator.
    return size >= 4 && std::memcmp(bytes, "IDP2", 4) == 0;
}
