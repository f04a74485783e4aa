// The bitmap font with GL: 256 display lists over the glyph grid (text/font.h), and printing a string through
// them. Both need a current context.
#pragma once

#include <cstdint>

unsigned buildFont();
void printText(int32_t x, int32_t y, const char* text, unsigned listBase, unsigned texture);
