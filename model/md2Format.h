// The MD2 file's layout in one place: its header record and reader, the sizes and offsets of its records, the
// limits the format itself sets, the axis mapping and the formula that turns a packed byte back into a coordinate.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t md2Ident = 0x32504449;  // "IDP2" read as a little-endian word
inline constexpr int32_t md2Version = 8;

inline constexpr int64_t md2HeaderSize = 68;  // seventeen 32-bit words
inline constexpr int64_t md2SkinNameSize = 64;
inline constexpr int64_t md2TexCoordSize = 4;
inline constexpr int64_t md2TriangleSize = 12;
inline constexpr int64_t md2FrameHeadSize = 40;  // scale, translate and name
inline constexpr int64_t md2FrameScaleOffset = 0;
inline constexpr int64_t md2FrameTranslateOffset = 12;
inline constexpr int64_t md2FrameNameOffset = 24;
inline constexpr int64_t md2FrameNameSize = 16;
inline constexpr int64_t md2PackedVertexSize = 4;  // x, y and z bytes in the file's axes, then a normal index
inline constexpr int64_t md2GlCommandSize = 4;

// Texture coordinate and vertex indices are 16-bit signed.
inline constexpr int32_t md2MaxIndexedCount = 32767;
// The vertices a keyframe may hold: what readers size their frame buffers for.
inline constexpr size_t md2MaxVertices = 2048;

// The header's words in the file's order.
struct Md2Header {
    int32_t ident = 0;
    int32_t version = 0;
    int32_t skinWidth = 0;
    int32_t skinHeight = 0;
    int32_t frameSize = 0;
    int32_t numSkins = 0;
    int32_t numVertices = 0;
    int32_t numTexCoords = 0;
    int32_t numTriangles = 0;
    int32_t numGlCommands = 0;
    int32_t numFrames = 0;
    int32_t offsetSkins = 0;
    int32_t offsetTexCoords = 0;
    int32_t offsetTriangles = 0;
    int32_t offsetFrames = 0;
    int32_t offsetGlCommands = 0;
    int32_t offsetEnd = 0;
};

// The header's seventeen words from bytes, which must hold md2HeaderSize of them; nothing is checked.
void readMd2Header(const uint8_t* bytes, Md2Header& header);

// The header's words as the file holds them, little-endian, into out (md2HeaderSize bytes).
void putMd2Header(const Md2Header& header, uint8_t* out);

// A triangle as the file stores it: three vertex indices, then three texture coordinate indices, each 16-bit.
struct Md2Triangle {
    int16_t vertex[3];
    int16_t texCoord[3];
};

// One triangle record from bytes (md2TriangleSize of them), and into out; nothing is checked.
Md2Triangle readMd2Triangle(const uint8_t* bytes);
void putMd2Triangle(const Md2Triangle& triangle, uint8_t* out);

// Whether bytes (size of them) start with the format's identifier.
bool isMd2Ident(const uint8_t* bytes, size_t size);

// The file's axis the program's axis comes from: the program's x is the file's x, its y (up) the file's z, and its
// z the file's y negated.
constexpr int md2PackedByteOf(int axis)
{
    return axis == 0 ? 0 : (axis == 1 ? 2 : 1);
}

// The coordinate a packed byte stands for in the file's axes: byte * scale + translate in single precision, the
// one way readers decode it (the writer picks bytes against this same expression).
inline float md2DecodedCoordinate(uint8_t byte, float scale, float translate)
{
    return float(byte) * scale + translate;
}
