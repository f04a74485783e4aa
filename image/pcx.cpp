// PCX skins decoded from bytes (the 128-byte header, the run-length image data, the palette in the last 768 bytes),
// and encoded in a given palette.
// Every field is read with explicit little-endian helpers and every byte index is checked against the size first.
#include "image/pcx.h"

#include <climits>
#include <cstring>
#include <new>
#include <unordered_map>

#include "base/littleEndian.h"

namespace {

constexpr size_t headerSize = 128;
constexpr size_t paletteSize = 768;
constexpr uint8_t paletteMarker = 12;
constexpr uint8_t manufacturerMark = 10;

// Header offsets.
constexpr size_t versionAt = 1;
constexpr size_t encodingAt = 2;
constexpr size_t bitsPerPixelAt = 3;
constexpr size_t xMinAt = 4;
constexpr size_t yMinAt = 6;
constexpr size_t xMaxAt = 8;
constexpr size_t yMaxAt = 10;
constexpr size_t planesAt = 65;
constexpr size_t bytesPerLineAt = 66;

// A byte with both top bits set counts the repeats of the byte after it.
constexpr uint8_t runMark = 0xc0;
constexpr uint8_t runCountMask = 0x3f;

}  // namespace

const char* pcxFaultText(PcxFault fault)
{
    switch (fault) {
    case PcxFault::none:
        return nullptr;
    case PcxFault::notPcx:
        return "PCX: not a PCX file";
    case PcxFault::headerCutShort:
        return "PCX: the file ends inside the header";
    case PcxFault::notVersion5:
        return "PCX: not version 5 (only version 5 has a 256-colour palette)";
    case PcxFault::notRunLength:
        return "PCX: not run-length encoded";
    case PcxFault::notPaletted:
        return "PCX: not 8 bits per pixel in one plane (24-bit and planar files are not supported)";
    case PcxFault::badSize:
        return "PCX: image size out of range (1 to 4096 on each side)";
    case PcxFault::shortLines:
        return "PCX: bytes per line less than the width";
    case PcxFault::noPalette:
        return "PCX: no 256-colour palette at the end of the file";
    case PcxFault::dataCutShort:
        return "PCX: the file ends before the image does";
    case PcxFault::runPastImage:
        return "PCX: a run goes past the end of the image";
    case PcxFault::noMemory:
        return "PCX: could not allocate memory";
    }
    return nullptr;
}

bool looksLikePcx(const uint8_t* bytes, size_t size)
{
    if (size < 3 || bytes[0] != manufacturerMark) {
        return false;
    }
    const uint8_t version = bytes[versionAt];
    const bool knownVersion = version == 0 || (version >= 2 && version <= 5);
    return knownVersion && bytes[encodingAt] <= 1;
}

namespace {

// What the header says of the picture, once every field is checked.
struct PcxLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerLine = 0;
};

PcxFault readLayout(const uint8_t* bytes, size_t size, PcxLayout& layout)
{
    if (size < 1 || bytes[0] != manufacturerMark) {
        return PcxFault::notPcx;
    }
    if (size < headerSize) {
        return PcxFault::headerCutShort;
    }
    if (bytes[versionAt] != 5) {
        return PcxFault::notVersion5;
    }
    if (bytes[encodingAt] != 1) {
        return PcxFault::notRunLength;
    }
    if (bytes[bitsPerPixelAt] != 8 || bytes[planesAt] != 1) {
        return PcxFault::notPaletted;
    }
    // Bounds are inclusive; a maximum below its minimum makes a side of 0 or less.
    layout.width = readU16le(bytes + xMaxAt) - readU16le(bytes + xMinAt) + 1;
    layout.height = readU16le(bytes + yMaxAt) - readU16le(bytes + yMinAt) + 1;
    if (layout.width < 1 || layout.height < 1 || layout.width > maxSkinSide || layout.height > maxSkinSide) {
        return PcxFault::badSize;
    }
    layout.bytesPerLine = readU16le(bytes + bytesPerLineAt);
    if (layout.bytesPerLine < layout.width) {
        return PcxFault::shortLines;
    }
    if (size < headerSize + 1 + paletteSize || bytes[size - paletteSize - 1] != paletteMarker) {
        return PcxFault::noPalette;
    }
    return PcxFault::none;
}

// Walks the decoded stream of dataSize bytes at data once, tracking the column inside the current line; only the
// first width bytes of a line become pixels, in out.
PcxFault decodeRuns(const uint8_t* data, size_t dataSize, const uint8_t* palette, const PcxLayout& layout, uint8_t* out)
{
    const uint64_t streamSize = uint64_t(layout.height) * uint64_t(layout.bytesPerLine);
    uint64_t produced = 0;
    int32_t column = 0;
    size_t at = 0;
    while (produced < streamSize) {
        if (at >= dataSize) {
            return PcxFault::dataCutShort;
        }
        uint32_t count = 1;
        uint8_t value = data[at++];
        if ((value & runMark) == runMark) {
            count = value & runCountMask;
            if (at >= dataSize) {
                return PcxFault::dataCutShort;
            }
            value = data[at++];
        }
        // A run of 0 (0xc0) makes nothing; some encoders write one, and skipping it is harmless.
        if (produced + count > streamSize) {
            return PcxFault::runPastImage;
        }
        produced += count;
        const uint8_t* colour = palette + 3 * size_t(value);
        for (; count > 0; --count) {
            if (column < layout.width) {
                out[0] = colour[0];
                out[1] = colour[1];
                out[2] = colour[2];
                out[3] = 255;
                out += 4;
            }
            if (++column == layout.bytesPerLine) {
                column = 0;
            }
        }
    }
    return PcxFault::none;
}

}  // namespace

PcxFault decodePcxImage(const uint8_t* bytes, size_t size, SkinImage& image)
{
    image = SkinImage{};
    PcxLayout layout;
    if (const PcxFault fault = readLayout(bytes, size, layout); fault != PcxFault::none) {
        return fault;
    }
    const uint8_t* palette = bytes + size - paletteSize;
    const uint8_t* data = bytes + headerSize;
    const size_t dataSize = size - paletteSize - 1 - headerSize;
    const uint64_t streamSize = uint64_t(layout.height) * uint64_t(layout.bytesPerLine);
    // Two bytes make at most 63: data that cannot fill the image is refused before its pixels are allocated.
    if (uint64_t(dataSize / 2) * runCountMask + dataSize % 2 < streamSize) {
        return PcxFault::dataCutShort;
    }
    const size_t pixelCount = size_t(layout.width) * size_t(layout.height);
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[pixelCount * 4]);
    if (!pixels) {
        return PcxFault::noMemory;
    }
    if (const PcxFault fault = decodeRuns(data, dataSize, palette, layout, pixels.get()); fault != PcxFault::none) {
        return fault;
    }
    image.width = layout.width;
    image.height = layout.height;
    image.pixels = std::move(pixels);
    return PcxFault::none;
}

namespace {

// The first palette entry nearest to the colour in squared RGB distance.
uint8_t nearestPaletteIndex(const uint8_t* rgb, const uint8_t palette[768])
{
    int best = 0;
    int bestDistance = INT32_MAX;
    for (int i = 0; i < 256; ++i) {
        const int dr = int(rgb[0]) - palette[3 * i];
        const int dg = int(rgb[1]) - palette[3 * i + 1];
        const int db = int(rgb[2]) - palette[3 * i + 2];
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return uint8_t(best);
}

// A version 5, run-length, 8-bit header for width x height with lines of lineBytes.
std::vector<uint8_t> pcxHeader(int32_t width, int32_t height, int32_t lineBytes)
{
    std::vector<uint8_t> out(headerSize, 0);
    auto put16 = [&out](size_t at, int32_t value) {
        out[at] = uint8_t(value);
        out[at + 1] = uint8_t(value >> 8);
    };
    out[0] = manufacturerMark;
    out[versionAt] = 5;
    out[encodingAt] = 1;
    out[bitsPerPixelAt] = 8;
    put16(xMaxAt, width - 1);
    put16(yMaxAt, height - 1);
    put16(12, 72);  // dots per inch, across and down
    put16(14, 72);
    out[planesAt] = 1;
    put16(bytesPerLineAt, lineBytes);
    put16(68, 1);  // a colour palette
    return out;
}

// Runs of up to 63 within a line; a lone byte of 0xC0 or more needs a run of one.
void putPcxLine(const std::vector<uint8_t>& line, std::vector<uint8_t>& out)
{
    for (size_t x = 0; x < line.size();) {
        size_t run = 1;
        while (x + run < line.size() && run < 63 && line[x + run] == line[x]) {
            ++run;
        }
        if (run > 1 || line[x] >= 0xC0) {
            out.push_back(uint8_t(0xC0 | run));
        }
        out.push_back(line[x]);
        x += run;
    }
}

}  // namespace

bool readPcxPalette(const uint8_t* bytes, size_t size, uint8_t palette[768], std::string& reason)
{
    if (size < headerSize + 1 + paletteSize || bytes[0] != manufacturerMark || bytes[bitsPerPixelAt] != 8) {
        reason = "not an 8-bit PCX file";
        return false;
    }
    if (bytes[size - paletteSize - 1] != paletteMarker) {
        reason = "the PCX file has no 256-colour palette";
        return false;
    }
    std::memcpy(palette, bytes + size - paletteSize, paletteSize);
    return true;
}

std::vector<uint8_t> encodePalettedPcx(const SkinImage& image, const uint8_t palette[768])
{
    const int32_t width = image.width;
    const int32_t lineBytes = width + (width & 1);
    std::vector<uint8_t> out = pcxHeader(width, image.height, lineBytes);
    std::unordered_map<uint32_t, uint8_t> nearest;  // pictures repeat few colours many times
    std::vector<uint8_t> line(size_t(lineBytes), 0);
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = image.pixels.get() + 4 * (size_t(y) * size_t(width) + size_t(x));
            const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            auto found = nearest.find(key);
            if (found == nearest.end()) {
                found = nearest.emplace(key, nearestPaletteIndex(p, palette)).first;
            }
            line[size_t(x)] = found->second;
        }
        putPcxLine(line, out);
    }
    out.push_back(12);
    out.insert(out.end(), palette, palette + paletteSize);
    return out;
}
