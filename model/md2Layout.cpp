// The MD2 file's sections laid out back to back after the header, and written little-endian. See md2Writer.h.
#include <algorithm>
#include <cstring>

#include "model/md2Writer.h"

namespace {

// Keeps only the low 16 bits of value, low byte first, so a value outside the int16 range wraps.
void putS16At(uint8_t* at, int32_t value)
{
    at[0] = uint8_t(uint32_t(value));
    at[1] = uint8_t(uint32_t(value) >> 8);
}

void putS32At(uint8_t* at, int32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = uint8_t(uint32_t(value) >> (8 * i));
    }
}

// Writes the float's exact bit pattern as a little-endian 32-bit word; the memcpy reads the bits
// without converting the value.
void putF32At(uint8_t* at, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    putS32At(at, int32_t(bits));
}

// A negative count lays out as an empty section of zero bytes.
int64_t counted(int32_t count)
{
    return std::max(count, 0);
}

}  // namespace

// Places the sections back to back after the header, in this order: skins, texture coordinates,
// triangles, frames, GL commands. For example, with numSkins 2, the texture coordinates start at
// md2HeaderSize + 2 * md2SkinNameSize.
bool md2LayOut(Md2Header& h)
{
    h.ident = md2Ident;
    h.version = md2Version;
    const int64_t frameSize = md2FrameHeadSize + md2PackedVertexSize * counted(h.numVertices);
    const int64_t skins = md2HeaderSize;
    const int64_t texCoords = skins + md2SkinNameSize * counted(h.numSkins);
    const int64_t triangles = texCoords + md2TexCoordSize * counted(h.numTexCoords);
    const int64_t frames = triangles + md2TriangleSize * counted(h.numTriangles);
    const int64_t commands = frames + frameSize * counted(h.numFrames);
    const int64_t end = commands + md2GlCommandSize * counted(h.numGlCommands);
    // The sums are 64-bit, so they cannot wrap. On refusal the offsets stay untouched, but ident
    // and version are already set.
    if (end > INT32_MAX) {
        return false;
    }
    h.frameSize = int32_t(frameSize);
    h.offsetSkins = int32_t(skins);
    h.offsetTexCoords = int32_t(texCoords);
    h.offsetTriangles = int32_t(triangles);
    h.offsetFrames = int32_t(frames);
    h.offsetGlCommands = int32_t(commands);
    h.offsetEnd = int32_t(end);
    return true;
}

void putMd2Name(uint8_t* out, const std::string& name, int64_t fieldSize)
{
    // Zeroing first and copying at most fieldSize - 1 bytes always leaves a terminating zero. A
    // longer name is cut short.
    std::memset(out, 0, size_t(fieldSize));
    std::memcpy(out, name.data(), std::min(name.size(), size_t(fieldSize - 1)));
}

void putMd2FrameHead(uint8_t* out, const Md2Box& box, const std::string& name)
{
    for (int a = 0; a < 3; ++a) {
        putF32At(out + md2FrameScaleOffset + 4 * a, box.scale[a]);
        putF32At(out + md2FrameTranslateOffset + 4 * a, box.translate[a]);
    }
    putMd2Name(out + md2FrameNameOffset, name, md2FrameNameSize);
}

void putMd2Sections(const Md2Header& header, const std::vector<std::string>& skins,
                    const std::vector<Md2TexCoord>& texCoords, const std::vector<Md2Triangle>& triangles,
                    std::vector<uint8_t>& bytes)
{
    // Needs a header laid out by md2LayOut. The frame records are not written here.
    bytes.resize(size_t(header.offsetEnd));
    putMd2Header(header, bytes.data());
    uint8_t* at = bytes.data() + header.offsetSkins;
    for (const std::string& skin : skins) {
        putMd2Name(at, skin, md2SkinNameSize);
        at += md2SkinNameSize;
    }
    at = bytes.data() + header.offsetTexCoords;
    for (const Md2TexCoord& texCoord : texCoords) {
        putS16At(at, texCoord.s);
        putS16At(at + 2, texCoord.t);
        at += md2TexCoordSize;
    }
    at = bytes.data() + header.offsetTriangles;
    for (const Md2Triangle& triangle : triangles) {
        putMd2Triangle(triangle, at);
        at += md2TriangleSize;
    }
}

void putMd2GlCommands(const Md2Header& header, const std::vector<int32_t>& commands, std::vector<uint8_t>& bytes)
{
    // The buffer must already be sized by putMd2Sections, which runs before this.
    uint8_t* at = bytes.data() + header.offsetGlCommands;
    for (const int32_t word : commands) {
        putS32At(at, word);
        at += md2GlCommandSize;
    }
}
