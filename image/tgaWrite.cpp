// The TGA skin encoder; see tgaWrite.h.
#include "image/tgaWrite.h"

namespace {

constexpr size_t tgaHeaderSize = 18;

void putU16le(std::vector<uint8_t>& bytes, size_t at, int32_t value)
{
    bytes[at] = uint8_t(value & 0xff);
    bytes[at + 1] = uint8_t((value >> 8) & 0xff);
}

}  // namespace

std::vector<uint8_t> encodeTga(const SkinImage& image)
{
    const size_t width = size_t(image.width);
    const size_t height = size_t(image.height);
    // The header plus four bytes a pixel, all zero, so the ID length, colour map and origin fields
    // stay 0: a 256x256 skin comes to 18 + 262,144 bytes.
    std::vector<uint8_t> bytes(tgaHeaderSize + width * height * 4, 0);
    bytes[2] = 2;  // uncompressed true colour
    putU16le(bytes, 12, image.width);
    putU16le(bytes, 14, image.height);
    bytes[16] = 32;
    bytes[17] = 8;  // 8 alpha bits; origin bottom left, as id's loader assumes
    uint8_t* out = bytes.data() + tgaHeaderSize;
    // Rows go out last first, so the file is bottom first; testing with the post-decrement also
    // handles a height of 0 without wrapping.
    for (size_t row = height; row-- > 0;) {
        const uint8_t* in = image.pixels.get() + row * width * 4;
        for (size_t x = 0; x < width; ++x, in += 4, out += 4) {
            // Channels 0 and 2 swap, as TGA stores blue first.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    return bytes;
}
