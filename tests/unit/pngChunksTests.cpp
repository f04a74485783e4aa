// PNG files cut down to their plain chunks for glTF: colour-space, text and other ancillary chunks dropped, the
// image chunks kept byte for byte (a palette's transparency among them), and files that cannot be walked refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/png.h"
#include "image/pngChunks.h"
#include "image/skinImage.h"
#include "support/tgaBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// PNG stores chunk lengths and CRCs most significant byte first, so the value is written in that
// order.
void putU32be(Bytes& out, uint32_t value)
{
    out.insert(out.end(), {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}

// Builds a whole chunk: length, four-byte type, data, then a CRC-32 over the type and data but not
// the length, as PNG requires. An empty chunk such as IEND comes to 12 bytes.
Bytes chunk(const char* type, const Bytes& data)
{
    Bytes out;
    putU32be(out, uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putU32be(out, uint32_t(crc32(0L, typed.data(), uInt(typed.size()))));
    return out;
}

const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// 8 signature bytes, then IHDR's 4-byte length, 4-byte type, 13 data bytes and 4-byte CRC: 8 + 4 +
// 4 + 13 + 4 = 33.
constexpr size_t headerEnd = 8 + 25;  // the signature and a 13-byte IHDR chunk

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Half-open range: the byte at `from` is included, the byte at `to` is not.
Bytes slice(const Bytes& bytes, size_t from, size_t to)
{
    return Bytes(bytes.begin() + long(from), bytes.begin() + long(to));
}

// A 2 x 2 RGBA picture as the program's encoder writes it: IHDR, IDAT, IEND.
Bytes plainPicture()
{
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 128};
    Bytes png;
    EXPECT_TRUE(encodePng(pixels, 2, 2, png));
    return png;
}

// What painting programs add: an ICC profile, chromaticities, gamma, sRGB intent, pixel size, text.
Bytes decoratedPicture(const Bytes& plain)
{
    const Bytes iccp = chunk("iCCP", {'s', 'R', 'G', 'B', 0, 0, 0x78, 0x9c, 0x03, 0, 0, 0, 0, 1});
    const Bytes around = join({iccp, chunk("cHRM", Bytes(32, 1)), chunk("gAMA", {0, 0, 0xb1, 0x8f}), chunk("sRGB", {0}),
                               chunk("pHYs", {0, 0, 0x0b, 0x13, 0, 0, 0x0b, 0x12, 1})});
    // An empty IEND chunk is the last 12 bytes of the encoder's output, so everything before
    // `plain.size() - 12` ends with IDAT.
    const Bytes end = slice(plain, plain.size() - 12, plain.size());
    // Colour-space chunks go between IHDR and IDAT, text between IDAT and IEND, and stray bytes
    // after IEND; the walk must drop all of them.
    return join({slice(plain, 0, headerEnd),
                 around,
                 slice(plain, headerEnd, plain.size() - 12),
                 chunk("tEXt", {'k', 0, 'v'}),
                 end,
                 {'j', 'u', 'n', 'k'}});
}

// A 2 x 1 paletted picture whose second entry is see-through: PLTE and tRNS both matter to its pixels.
Bytes palettedPicture(bool withText)
{
    // IHDR's 13 data bytes in the standard order: width, height, bit depth, colour type, then
    // compression, filter and interlace methods.
    const Bytes header = {0, 0, 0, 2, 0, 0, 0, 1, 8, 3, 0, 0, 0};
    const uint8_t row[3] = {0, 0, 1};  // filter none, then entries 0 and 1
    // compressBound gives the largest size compress can write; compress sets packedSize to the
    // real length, and the resize trims to it.
    Bytes packed(compressBound(sizeof row));
    uLongf packedSize = packed.size();
    EXPECT_EQ(compress(packed.data(), &packedSize, row, sizeof row), Z_OK);
    packed.resize(packedSize);
    // The optional tEXt sits between IHDR and PLTE, so once it is dropped the result must equal
    // palettedPicture(false) byte for byte.
    return join({signature, chunk("IHDR", header), withText ? chunk("tEXt", {'a', 0}) : Bytes{},
                 chunk("PLTE", {255, 0, 0, 0, 0, 255}), chunk("tRNS", {255, 0}), chunk("IDAT", packed),
                 chunk("IEND", {})});
}

// Four bytes per pixel, RGBA. A failed decode yields an empty vector, so the comparisons that
// follow still run and fail visibly.
Bytes decodedPixels(const Bytes& png)
{
    SkinImage image;
    EXPECT_EQ(decodeSkinImage(png.data(), png.size(), image), SkinFault::none);
    return image.pixels ? Bytes(image.pixels.get(), image.pixels.get() + size_t(image.width) * image.height * 4)
                        : Bytes{};
}

TEST(PngChunks, KeepsTheImageChunksAsTheyCameAndDropsTheRest)
{
    const Bytes plain = plainPicture();
    const Bytes paletted = palettedPicture(false);
    const struct {
        const char* what;
        Bytes file;
        Bytes expected;
    } cases[] = {
        {"a plain file", plain, plain},
        {"colour-space chunks, text and bytes after IEND", decoratedPicture(plain), plain},
        {"a palette with its transparency", palettedPicture(true), paletted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts non-empty so the test shows the output is replaced, not appended to.
        Bytes kept = {1, 2, 3};
        PngChunkFault fault;
        ASSERT_TRUE(plainPngChunks(c.file.data(), c.file.size(), kept, &fault)) << fault.text;
        EXPECT_EQ(kept, c.expected);
        // Equal pixels show that the dropped chunks did not change the image as decoded.
        EXPECT_EQ(decodedPixels(kept), decodedPixels(c.file));
    }
    // Entry 0 gives opaque red; entry 1 gives blue, whose alpha of 0 comes only from tRNS, so
    // losing tRNS would change this.
    EXPECT_EQ(decodedPixels(paletted), (Bytes{255, 0, 0, 255, 0, 0, 255, 0}));
}

TEST(PngChunks, RefusesWhatCannotBeWalkedOrHoldsAnUnknownCriticalChunk)
{
    const Bytes plain = plainPicture();
    const Bytes idatOnward = slice(plain, headerEnd, plain.size());
    Bytes badCrc = plain;
    // `plain.size() - 12` is where IEND starts, so the byte just before it ends IDAT's CRC;
    // flipping one bit there breaks the CRC.
    badCrc[plain.size() - 12 - 1] ^= 1;  // the last byte of IDAT's CRC
    Bytes longChunk = plain;
    // headerEnd is the first byte of IDAT's big-endian length, so this sets the length's top byte.
    longChunk[headerEnd] = 0x7f;  // IDAT's length, 2 GB
    const struct {
        const char* what;
        Bytes file;
        PngChunkFaultKind kind;
        const char* text;
    } cases[] = {
        {"not a PNG", buildTga(TgaDescription{}), PngChunkFaultKind::notPng, "not a PNG file"},
        {"no IEND", slice(plain, 0, plain.size() - 12), PngChunkFaultKind::cutShort,
         "the file ends before its IEND chunk"},
        {"a chunk longer than the file", longChunk, PngChunkFaultKind::cutShort,
         "chunk 1 runs past the end of the file"},
        {"a kept chunk's CRC", badCrc, PngChunkFaultKind::badCrc, "chunk IDAT has a bad CRC"},
        {"Apple's CgBI", join({slice(plain, 0, headerEnd), chunk("CgBI", {0, 0, 0, 0}), idatOnward}),
         PngChunkFaultKind::unknownCritical, "critical chunk CgBI is not plain PNG"},
        {"text before IHDR", join({signature, chunk("tEXt", {'a', 0}), slice(plain, 8, plain.size())}),
         PngChunkFaultKind::notHeaderFirst, "the first chunk is not IHDR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes kept;
        PngChunkFault fault;
        // Every case must fail, report the expected kind and message, and leave `kept` empty
        // rather than partly filled.
        EXPECT_FALSE(plainPngChunks(c.file.data(), c.file.size(), kept, &fault));
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_STREQ(fault.text, c.text);
        EXPECT_TRUE(kept.empty());
    }
}

}  // namespace
