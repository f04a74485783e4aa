// TGA images: GL-free decoding of uncompressed 32-bit true-colour files into RGBA pixels (tgaDecode.cpp).
// scene/tgaTexture.h uploads them as a mipmapped texture or shows why it cannot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/rgbaImage.h"

enum class TgaFault {
    none,
    fileNotFound,
    incompatibleFormat,
    formatBad,
    sizeNotPowerOfTwo,
    bitDepthNot32,
    noMemory,
    dataSizeMismatch,
};

// The notice text of a fault, e.g. "TGA: Format bad"; nullptr for none.
const char* tgaFaultText(TgaFault fault);

// RGBA pixels, first stored row first.
using TgaImage = RgbaImage;

bool isPowerOfTwo(int32_t n);

// Decodes a whole file's bytes; on success image holds RGBA pixels. Anything after the pixels is ignored.
TgaFault decodeTgaImage(const uint8_t* bytes, size_t size, TgaImage& image);

// The same from an open file, reading only the header and the pixels it calls for. Never closes file.
TgaFault readTgaImage(FILE* file, TgaImage& image);
