// Picture sizes from file headers: each format's few size fields read with explicit byte helpers, every index
// checked against the bytes given, which may be only the start of the file. See pictureSize.h.
#include "image/pictureSize.h"

#include <cstring>

#include "base/littleEndian.h"
#include "image/pcx.h"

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

uint32_t readU16be(const uint8_t* at)
{
    return uint32_t(at[0]) << 8 | uint32_t(at[1]);
}

uint32_t readU32be(const uint8_t* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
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

// Signature, then the IHDR chunk that must come first: its length, its type, width and height big-endian.
PictureProbe probePng(const uint8_t* bytes, size_t size, PictureSize& picture, std::string* reason)
{
    if (size < 24) {
        return PictureProbe::needMore;
    }
    if (std::memcmp(bytes + 12, "IHDR", 4) != 0) {
        return refuse(reason, "not a readable PNG: its first chunk is not IHDR");
    }
    return found(picture, readU32be(bytes + 16), readU32be(bytes + 20), reason);
}

// The oldest header (12 bytes) has 16-bit sides, the later ones 32-bit; a negative height is a top-down picture.
PictureProbe probeBmp(const uint8_t* bytes, size_t size, PictureSize& picture, std::string* reason)
{
    if (size < 26) {
        return PictureProbe::needMore;
    }
    const uint32_t headerSize = readU32le(bytes + 14);
    if (headerSize == 12) {
        return found(picture, readU16le(bytes + 18), readU16le(bytes + 20), reason);
    }
    if (headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124) {
        return refuse(reason, "not a readable BMP: unknown header size");
    }
    const int64_t height = readS32le(bytes + 22);
    return found(picture, readS32le(bytes + 18), height < 0 ? -height : height, reason);
}

// Segment by segment to the frame header, as the decoder walks them: a segment's length skips it, and stray bytes
// after one are passed over to the next marker. Only the frame types the decoder reads (baseline, extended,
// progressive) give a size; the others are refused as it refuses them.
PictureProbe probeJpeg(const uint8_t* bytes, size_t size, PictureSize& picture, std::string* reason)
{
    size_t at = 2;
    for (;;) {
        if (at >= size) {
            return PictureProbe::needMore;
        }
        if (bytes[at] != 0xff) {
            // Bytes between segments are skipped to the next marker, as the decoder skips them.
            ++at;
            continue;
        }
        // Any number of fill bytes may stand before a marker.
        while (at < size && bytes[at] == 0xff) {
            ++at;
        }
        if (at >= size) {
            return PictureProbe::needMore;
        }
        const uint8_t marker = bytes[at++];
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            continue;  // standalone markers carry no length
        }
        if (marker == 0xd9 || marker == 0xda || marker == 0x00) {
            return refuse(reason, "not a readable JPEG: no frame header before the image data");
        }
        if (at + 2 > size) {
            return PictureProbe::needMore;
        }
        const size_t length = readU16be(bytes + at);
        if (length < 2) {
            return refuse(reason, "not a readable JPEG: a segment shorter than its own length field");
        }
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (marker > 0xc2) {
                return refuse(reason, "not a readable JPEG: a lossless or arithmetic-coded picture");
            }
            if (length < 7) {
                return refuse(reason, "not a readable JPEG: its frame header is cut short");
            }
            if (at + 7 > size) {
                return PictureProbe::needMore;
            }
            return found(picture, readU16be(bytes + at + 5), readU16be(bytes + at + 3), reason);
        }
        at += length;
    }
}

// TGA has no signature: a header whose colour-map and image types go together, as the decoder tests it.
PictureProbe probeTga(const uint8_t* bytes, size_t size, PictureSize& picture, std::string* reason)
{
    if (size < 3) {
        return refuse(reason, "not a picture of a skin format");
    }
    const uint8_t mapType = bytes[1];
    const uint8_t type = bytes[2];
    const bool mapped = mapType == 1 && (type == 1 || type == 9);
    const bool unmapped = mapType == 0 && (type == 2 || type == 3 || type == 10 || type == 11);
    if (!(mapped || unmapped)) {
        return refuse(reason, "not a picture of a skin format");
    }
    if (size < 18) {
        return PictureProbe::needMore;
    }
    const uint8_t bits = bytes[16];
    if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) {
        return refuse(reason, "not a picture of a skin format");
    }
    return found(picture, readU16le(bytes + 12), readU16le(bytes + 14), reason);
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
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xd8) {
        return probeJpeg(bytes, size, picture, reason);
    }
    if (size >= 8 && std::memcmp(bytes, pngSignature, 8) == 0) {
        return probePng(bytes, size, picture, reason);
    }
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        return probeBmp(bytes, size, picture, reason);
    }
    return probeTga(bytes, size, picture, reason);
}
