// Walks a PNG file's chunks and keeps the ones glTF allows; see pngChunks.h.
#include "image/pngChunks.h"

#include <cstring>

#include <zlib.h>

namespace {

constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

uint32_t readU32be(const uint8_t* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

bool isType(const uint8_t* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

}  // namespace

bool isPngSignature(const uint8_t* bytes, size_t size)
{
    return size >= sizeof pngSignature && std::memcmp(bytes, pngSignature, sizeof pngSignature) == 0;
}

bool plainPngChunks(const uint8_t* bytes, size_t size, std::vector<uint8_t>& plain, PngChunkFault* fault)
{
    plain.clear();
    if (!isPngSignature(bytes, size)) {
        return refuse(fault, PngChunkFaultKind::notPng, "not a PNG file");
    }
    plain.reserve(size);
    plain.insert(plain.end(), bytes, bytes + sizeof pngSignature);
    size_t at = sizeof pngSignature;
    // number counts every chunk walked, dropped ones included, so chunk 0 must be IHDR and the
    // messages name chunks by their place in the file.
    for (unsigned long number = 0;; ++number) {
        // Length, type, data, CRC: 12 bytes around the data.
        if (size - at < 12) {
            plain.clear();
            return refuse(fault, PngChunkFaultKind::cutShort, "the file ends before its IEND chunk");
        }
        const uint32_t length = readU32be(bytes + at);
        const uint8_t* type = bytes + at + 4;
        // The first check leaves at least 12 bytes after at, so size - at - 12 cannot wrap. For
        // example, with size 100 and at 80, a chunk may hold at most 8 data bytes.
        if (length > size - at - 12) {
            plain.clear();
            return refuse(fault, PngChunkFaultKind::cutShort, "chunk %lu runs past the end of the file", number);
        }
        const size_t whole = size_t(length) + 12;
        const bool header = isType(type, "IHDR");
        // IHDR must be chunk 0, and no later chunk may be IHDR.
        if ((number == 0) != header) {
            plain.clear();
            return refuse(fault, PngChunkFaultKind::notHeaderFirst, "%s",
                          number == 0 ? "the first chunk is not IHDR" : "a second IHDR chunk");
        }
        const bool end = isType(type, "IEND");
        const bool kept = header || end || isType(type, "PLTE") || isType(type, "IDAT") || isType(type, "tRNS");
        // Bit 5 of the first letter clear marks a chunk a decoder must understand (Apple's CgBI among them).
        if (!kept && (type[0] & 0x20) == 0) {
            plain.clear();
            return refuse(fault, PngChunkFaultKind::unknownCritical, "critical chunk %.4s is not plain PNG",
                          reinterpret_cast<const char*>(type));
        }
        if (kept) {
            // The CRC covers the type and data (length + 4 bytes) but not the length field;
            // crc32(0, Z_NULL, 0) gives zlib's starting value. Dropped chunks are never checked.
            const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), type, size_t(length) + 4);
            if (uint32_t(crc) != readU32be(type + 4 + length)) {
                plain.clear();
                return refuse(fault, PngChunkFaultKind::badCrc, "chunk %.4s has a bad CRC",
                              reinterpret_cast<const char*>(type));
            }
            plain.insert(plain.end(), bytes + at, bytes + at + whole);
        }
        // length never exceeds size - at - 12, so at stays within size and the next check holds.
        at += whole;
        // The loop ends only here or on a refusal. IEND has already been copied, and any bytes
        // after it are left out of plain.
        if (end) {
            return true;
        }
    }
}
