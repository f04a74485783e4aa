// Viewer mode's texts in the bitmap font as textured quads, one batch a string: what the fixed program's display
// lists draw, in calls every GL the viewer runs on has (a browser's GL emulation has no display lists).
#pragma once

#include <cstdint>

// Prints text with its first glyph's lower-left corner at (x, y) in the overlay's pixels, in the current colour,
// from the font texture. Needs a current context.
void drawTextQuads(int32_t x, int32_t y, const char* text, unsigned texture);
