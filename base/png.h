// RGBA pixels into PNG file bytes: the one encoder for saved pictures and exported skins.
#pragma once

#include <cstdint>
#include <vector>

// RGBA rows (top first) as PNG file bytes; false when the encoder fails.
bool encodePng(const uint8_t* pixels, int32_t width, int32_t height, std::vector<uint8_t>& png);
