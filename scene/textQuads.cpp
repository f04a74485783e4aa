// The bitmap font's glyphs as quads in one glBegin a string; the same corners and texture coordinates as the
// fixed program's display lists (fontDraw.cpp), so the same pixels. Pairs with text/glyphs.cpp.
#include "scene/textQuads.h"

#include "scene/glApi.h"
#include "text/font.h"

namespace {

// Each glyph is a 16-unit quad; the pen moves 12, so neighbouring quads overlap by 4.
constexpr int32_t glyphSide = 16;
constexpr int32_t glyphAdvance = 12;

}  // namespace

void drawTextQuads(int32_t x, int32_t y, const char* text, unsigned texture)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    int32_t pen = x;
    for (const char* at = text; *at != '\0'; ++at) {
        // As the lists were called, with signed bytes: 128-255 have no glyph and do not move the pen.
        const int32_t code = static_cast<signed char>(*at);
        if (code < 0) {
            continue;
        }
        const GlyphTexCoords coords = glyphTexCoords(code);
        const float left = static_cast<float>(pen);
        const float right = static_cast<float>(pen + glyphSide);
        const float bottom = static_cast<float>(y);
        const float top = static_cast<float>(y + glyphSide);
        glTexCoord2f(coords.left, coords.bottom);
        glVertex2f(left, bottom);
        glTexCoord2f(coords.right, coords.bottom);
        glVertex2f(right, bottom);
        glTexCoord2f(coords.right, coords.top);
        glVertex2f(right, top);
        glTexCoord2f(coords.left, coords.top);
        glVertex2f(left, top);
        pen += glyphAdvance;
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
}
