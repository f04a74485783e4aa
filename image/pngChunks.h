// A PNG file cut down to the chunks every glTF reader takes: the colour-space, text and timing chunks that
// painting programs add (iCCP, cHRM, gAMA, sRGB, pHYs, tEXt, acTL...) are dropped, the image kept byte for byte.
// GL-free; the export embeds skins through it, and every reader that tells a PNG by its first bytes asks here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/fault.h"

enum class PngChunkFaultKind {
    none,
    notPng,           // no PNG signature
    cutShort,         // a chunk runs past the end of the file, or the file ends before IEND
    badCrc,           // a kept chunk's CRC does not match its bytes
    notHeaderFirst,   // the first chunk is not IHDR
    unknownCritical,  // a critical chunk other than IHDR, PLTE, IDAT or IEND: the image may depend on it
};
using PngChunkFault = Fault<PngChunkFaultKind>;

// Whether bytes (size of them) start with the PNG signature.
bool isPngSignature(const uint8_t* bytes, size_t size);

// The signature and only the IHDR, PLTE, tRNS, IDAT and IEND chunks of the PNG file in bytes, in their order and
// as they came; what follows IEND is dropped. A file holding nothing else comes out unchanged. False, with the
// reason, for a file whose chunks cannot be walked or that holds a critical chunk of another kind.
bool plainPngChunks(const uint8_t* bytes, size_t size, std::vector<uint8_t>& plain, PngChunkFault* fault = nullptr);
