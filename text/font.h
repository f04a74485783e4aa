// The bitmap font's 16 x 16 glyph grid: where each character's glyph lies in the font picture. GL-free;
// scene/fontDraw.h builds the display lists over it and prints through them.
#pragma once

#include <cstdint>

struct GlyphTexCoords {
    float left, right, top, bottom;
};

GlyphTexCoords glyphTexCoords(int32_t code);
