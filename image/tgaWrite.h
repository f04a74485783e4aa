// Skins as TGA files the Quake II GL renderers load: uncompressed 32-bit true colour, rows stored bottom first
// (the order their TGA loader reads whatever the header says). GL-free.
#pragma once

#include <cstdint>
#include <vector>

#include "image/skinImage.h"

// The picture (top row first) as TGA file bytes: image type 2, 32 bits a pixel with 8 of alpha, no ID, no colour map.
std::vector<uint8_t> encodeTga(const SkinImage& image);
