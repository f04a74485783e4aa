// Picture sizes from file headers: PCX by its own header, every other skin format through stb_image's header
// reader, and a JPEG's segments walked only to tell a header that runs on past the bytes given from a damaged
// one. See pictureSize.h.
#include "image/pictureSize.h"

#include <cstring>

#include "base/littleEndian.h"
#include "image/pcx.h"
#include "image/pngChunks.h"
#include "image/skinImage.h"
#include "stb_image.h"

namespace {

PictureProbe refuse(std::string* reason, const char* text)
{
    if (reason != nullptr) {
        *reason = text;
    }
    return PictureProbe::refused;
}

PictureProbe found(PictureSize& picture, int64_t width, int64_t height, std::string* reason)
{
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) {
        return refuse(reason, "the picture's header gives it no pixels");
    }
    picture.width = int32_t(width);
    picture.height = int32_t(height);
    return PictureProbe::known;
}

// The PCX bounds are inclusive, as the decoder reads them.
PictureProbe probePcx(const uint8_t* bytes, size_t size, PictureSize& picture, std::string* reason)
{
    if (size < 12) {
        return PictureProbe::needMore;
    }
    return found(picture, readU16le(bytes + 8) - readU16le(bytes + 4) + 1,
                 readU16le(bytes + 10) - readU16le(bytes + 6) + 1, reason);
}

// Whether a JPEG's segments run on past the bytes before any frame header or scan: then the size lies further
// on. A segment's length skips it, stray bytes between segments and fill bytes before a marker are passed over,
// as the decoder passes over them.
bool jpegRunsOn(const uint8_t* bytes, size_t size)
{
    size_t at = 2;
    for (;;) {
        while (at < size && bytes[at] != 0xff) {
            ++at;
        }
        while (at < size && bytes[at] == 0xff) {
            ++at;
        }
        if (at >= size) {
            return true;
        }
        const uint8_t marker = bytes[at++];
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            continue;  // standalone markers carry no length
        }
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame || marker == 0xd9 || marker == 0xda || marker == 0x00) {
            return false;
        }
        if (at + 2 > size) {
            return true;
        }
        const size_t length = size_t(bytes[at]) << 8 | bytes[at + 1];
        if (length < 2) {
            return false;
        }
        at += length;
    }
}

// Why stb_image could not read a header: the bytes end before it does, or the format's reason.
PictureProbe probeRefused(const uint8_t* bytes, size_t size, std::string* reason)
{
    if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xd8) {
        return jpegRunsOn(bytes, size) ? PictureProbe::needMore : refuse(reason, "not a readable JPEG header");
    }
    if (isPngSignature(bytes, size)) {
        // The signature and a whole IHDR chunk, which must come first.
        return size < 33 ? PictureProbe::needMore : refuse(reason, "not a readable PNG header");
    }
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        return size < 18 || size < 14 + size_t(readU32le(bytes + 14)) ? PictureProbe::needMore
                                                                      : refuse(reason, "not a readable BMP header");
    }
    return refuse(reason, "not a picture of a skin format");
}

}  // namespace

PictureProbe probePictureSize(const uint8_t* bytes, size_t size, PictureSize& picture, std::string* reason)
{
    picture = PictureSize{};
    if (reason != nullptr) {
        reason->clear();
    }
    if (size == 0) {
        return refuse(reason, "the file is empty");
    }
    if (looksLikePcx(bytes, size)) {
        return probePcx(bytes, size, picture, reason);
    }
    if (bytes[0] == 0xff && !jpegHuffmanCountsFit(bytes, size)) {
        return refuse(reason, "a JPEG Huffman table holds more than 256 codes");
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    if (size <= size_t(INT32_MAX) && stbi_info_from_memory(bytes, int(size), &width, &height, &channels) != 0) {
        // stb_image gives a BMP's height as stored: negative for a picture stored top row first.
        return found(picture, width, height < 0 ? -int64_t(height) : height, reason);
    }
    return probeRefused(bytes, size, reason);
}
