// Packing materials into one skin; see skinPack.h.
#include "convert/skinPack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Side of the square skin made when no size is asked for and no material has a texture: 256 x 256.
constexpr int32_t defaultSide = 256;
// The same gap also separates the band of colour patches from the textures above it.
constexpr int32_t padding = 2;  // pixels between packed textures, so filtering never reaches a neighbour

// A place in the skin in pixels, from the top-left corner; placeTextures also uses it with x and y
// at 0 to hold just a texture's size.
struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Allocates width x height RGBA pixels and makes every one opaque black, so padding and any space
// no texture or patch covers reads as black with full alpha. The pixel count is computed in size_t
// so the product cannot overflow int32.
void newSkin(SkinImage& skin, int32_t width, int32_t height)
{
    skin.width = width;
    skin.height = height;
    skin.pixels.reset(new uint8_t[size_t(width) * size_t(height) * 4]);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        const uint8_t black[4] = {0, 0, 0, 255};
        std::memcpy(skin.pixels.get() + 4 * i, black, 4);
    }
}

// Draws source into rect of skin, each pixel the average of the source pixels it covers, tinted by colour.
void drawScaled(const SkinImage& source, const uint8_t colour[4], SkinImage& skin, const Rect& rect)
{
    for (int32_t y = 0; y < rect.height; ++y) {
        // Destination row y covers source rows y0 up to y1; the max keeps at least one row when
        // enlarging. Source 512 high into 256: y = 3 gives rows 6 to 8. Source 64 into 256: y = 3
        // gives y0 = 0 and y1 = max(1, 1) = 1.
        const int64_t y0 = int64_t(y) * source.height / rect.height;
        const int64_t y1 = std::max(y0 + 1, int64_t(y + 1) * source.height / rect.height);
        for (int32_t x = 0; x < rect.width; ++x) {
            const int64_t x0 = int64_t(x) * source.width / rect.width;
            const int64_t x1 = std::max(x0 + 1, int64_t(x + 1) * source.width / rect.width);
            uint64_t sum[4] = {};
            for (int64_t sy = y0; sy < y1; ++sy) {
                for (int64_t sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = source.pixels.get() + 4 * (size_t(sy) * size_t(source.width) + size_t(sx));
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += p[c];
                    }
                }
            }
            // Never zero, since both spans are at least one pixel.
            const uint64_t count = uint64_t((y1 - y0) * (x1 - x0));
            uint8_t* to = skin.pixels.get() + 4 * (size_t(rect.y + y) * size_t(skin.width) + size_t(rect.x + x));
            for (int c = 0; c < 4; ++c) {
                // The rounded average, then scaled by the tint and truncated: average 200 with a
                // colour of 128 gives 200 * 128 / 255 = 100. Alpha is tinted the same way.
                to[c] = uint8_t((sum[c] + count / 2) / count * colour[c] / 255);
            }
        }
    }
}

// Writes colour into every pixel of rect without clipping, so rect has to lie inside the skin.
void fillRect(SkinImage& skin, const Rect& rect, const uint8_t colour[4])
{
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
        for (int32_t x = rect.x; x < rect.x + rect.width; ++x) {
            std::memcpy(skin.pixels.get() + 4 * (size_t(y) * size_t(skin.width) + size_t(x)), colour, 4);
        }
    }
}

// Shelf packing at scale factor: rows of rectangles, tallest first; false when they do not fit width x height.
bool shelfPack(const std::vector<Rect>& sizes, const std::vector<size_t>& order, double factor, int32_t width,
               int32_t height, std::vector<Rect>& placed)
{
    // placed is indexed by the rectangle's own index, not by its place in order, so callers can
    // pair placed[i] with sizes[i].
    placed.assign(sizes.size(), Rect{});
    int32_t x = 0;
    int32_t y = 0;
    int32_t rowHeight = 0;
    for (const size_t i : order) {
        // The scaled side is truncated, at least one pixel, and capped at 65536 so that large
        // factors cannot overflow int32 (4096 at 64 would be 262144).
        const int32_t w = std::max(1, int32_t(std::min(sizes[i].width * factor, 65536.0)));
        const int32_t h = std::max(1, int32_t(std::min(sizes[i].height * factor, 65536.0)));
        // A rectangle wider than the skin fits on no row, so no later wrap can help.
        if (w > width) {
            return false;
        }
        // Starts a new row below the tallest rectangle of the one just closed, plus padding.
        if (x + w > width) {
            x = 0;
            y += rowHeight + padding;
            rowHeight = 0;
        }
        placed[i] = {x, y, w, h};
        // x may now pass width; the next rectangle then wraps.
        x += w + padding;
        rowHeight = std::max(rowHeight, h);
        // Checked after each placement; with tallest first, a row's first rectangle sets its
        // height.
        if (y + rowHeight > height) {
            return false;
        }
    }
    return true;
}

// White tints nothing: x * 255 / 255 is x.
const uint8_t defaultColour[4] = {255, 255, 255, 255};

// Material -1 (none) takes white.
const uint8_t* materialColour(const PosedMesh& mesh, int32_t material)
{
    return material >= 0 ? mesh.materials[size_t(material)].colour : defaultColour;
}

// Material -1 counts as untextured; so does a material whose texture has no width.
bool textured(const PosedMesh& mesh, int32_t material)
{
    return material >= 0 && mesh.materials[size_t(material)].texture.width > 0;
}

// A mesh whose coordinates are skin pixels already: scaled to the new size, with its picture if it has one.
bool resizeInPixels(PosedMesh& mesh, int32_t width, int32_t height)
{
    // A width of 0 keeps the size; packSkin only lets width and height be 0 together.
    if (width <= 0 || (width == mesh.skinWidth && height == mesh.skinHeight)) {
        return true;
    }
    // Coordinates keep their place in the picture: going from 256 to 512 wide doubles every s.
    const float sx = float(width) / float(mesh.skinWidth);
    const float sy = float(height) / float(mesh.skinHeight);
    for (PosedTriangle& triangle : mesh.triangles) {
        for (auto& corner : triangle.texCoord) {
            corner[0] *= sx;
            corner[1] *= sy;
        }
    }
    if (mesh.skin.width > 0) {
        SkinImage resized;
        newSkin(resized, width, height);
        // The existing skin is redrawn with no tint; without a picture only coordinates and size
        // change.
        drawScaled(mesh.skin, defaultColour, resized, {0, 0, width, height});
        mesh.skin = std::move(resized);
    }
    mesh.skinWidth = width;
    mesh.skinHeight = height;
    return true;
}

// The materials in use, in the order of their first triangle, textured and not; -1 is the default white.
bool materialsInUse(const PosedMesh& mesh, std::vector<int32_t>& texturedUsed, std::vector<int32_t>& colourUsed,
                    std::string& reason)
{
    // Indexed by material + 1, so material -1 takes slot 0.
    std::vector<uint8_t> seen(mesh.materials.size() + 1, 0);
    for (const PosedTriangle& triangle : mesh.triangles) {
        // Checked before any lookup by index, so later steps may index materials freely.
        if (triangle.material < -1 || triangle.material >= int32_t(mesh.materials.size())) {
            reason = "a triangle names a material the model lacks";
            return false;
        }
        if (seen[size_t(triangle.material + 1)] != 0) {
            continue;
        }
        seen[size_t(triangle.material + 1)] = 1;
        (textured(mesh, triangle.material) ? texturedUsed : colourUsed).push_back(triangle.material);
    }
    return true;
}

// The largest texture's size (each side capped), or the default square without textures.
void defaultSkinSize(const PosedMesh& mesh, const std::vector<int32_t>& texturedUsed, int32_t& width, int32_t& height)
{
    // With textures both sides start at 0 so the largest wins; each side is taken separately, so
    // 512 x 128 and 256 x 1024 give 512 x 1024 (under the cap).
    width = texturedUsed.empty() ? defaultSide : 0;
    height = texturedUsed.empty() ? defaultSide : 0;
    for (const int32_t m : texturedUsed) {
        width = std::max(width, std::min(mesh.materials[size_t(m)].texture.width, maxSkinSide));
        height = std::max(height, std::min(mesh.materials[size_t(m)].texture.height, maxSkinSide));
    }
}

// One texture and nothing else: it fills the skin, and coordinates keep their repeats.
void fillWithOneTexture(PosedMesh& mesh, int32_t material)
{
    // Only reached when every triangle uses this one material. Coordinates are multiplied without
    // clamping, so u = 1.5 on a 256 skin becomes 384 and lies past the edge.
    const PosedMaterial& from = mesh.materials[size_t(material)];
    drawScaled(from.texture, from.colour, mesh.skin, {0, 0, mesh.skinWidth, mesh.skinHeight});
    for (PosedTriangle& triangle : mesh.triangles) {
        for (auto& corner : triangle.texCoord) {
            corner[0] *= float(mesh.skinWidth);
            corner[1] *= float(mesh.skinHeight);
        }
    }
}

// With several materials, every textured triangle must stay inside its texture.
bool texturesStayInside(const PosedMesh& mesh, std::string& reason)
{
    for (const PosedTriangle& triangle : mesh.triangles) {
        if (!textured(mesh, triangle.material)) {
            continue;
        }
        for (const auto& corner : triangle.texCoord) {
            // Tolerates rounding just outside 0-1; mapCorners clamps such corners back inside.
            const float slack = 1.0f / 4096.0f;
            if (corner[0] < -slack || corner[0] > 1.0f + slack || corner[1] < -slack || corner[1] > 1.0f + slack) {
                char text[48];
                std::snprintf(text, sizeof text, "(%.3g, %.3g)", double(corner[0]), double(corner[1]));
                reason = "material \"" + mesh.materials[size_t(triangle.material)].name +
                         "\": texture coordinates leave 0-1 " + text +
                         ", which cannot be kept when several materials share one skin";
                return false;
            }
        }
    }
    return true;
}

// Colour patches: squares along the bottom when there are textures too (textureHeight is what they leave above
// them), a grid over the skin when not.
bool placeColourPatches(size_t colours, size_t textures, int32_t width, int32_t height, std::vector<Rect>& patches,
                        int32_t& textureHeight, std::string& reason)
{
    patches.assign(colours, Rect{});
    textureHeight = height;
    if (colours == 0) {
        return true;
    }
    if (textures == 0) {
        // A near-square grid: 5 colours give 3 columns and 2 rows, so on 256 x 256 each cell is 85
        // x 128.
        const int32_t columns = int32_t(std::ceil(std::sqrt(double(colours))));
        const int32_t rows = int32_t((colours + size_t(columns) - 1) / size_t(columns));
        const int32_t cellWidth = std::max(1, width / columns);
        const int32_t cellHeight = std::max(1, height / rows);
        for (size_t i = 0; i < patches.size(); ++i) {
            patches[i] = {int32_t(i % size_t(columns)) * cellWidth, int32_t(i / size_t(columns)) * cellHeight,
                          cellWidth, cellHeight};
        }
        return true;
    }
    // Patches are at most 4 pixels, and no more than a quarter of the height. On 256 x 256 with 70
    // colours: side 4, 64 per row, 2 rows, leaving 256 - 8 - 2 = 246 rows for textures.
    const int32_t side = std::max(1, std::min({4, width, height / 4}));
    const int32_t perRow = std::max(1, width / side);
    const int32_t rows = int32_t((colours + size_t(perRow) - 1) / size_t(perRow));
    textureHeight = height - rows * side - padding;
    if (textureHeight < 1) {
        reason = "the skin is too small for " + std::to_string(colours) + " colours and " + std::to_string(textures) +
                 " textures";
        return false;
    }
    for (size_t i = 0; i < patches.size(); ++i) {
        // Patch rows fill from the bottom up; patch 0 sits at y = height - side.
        patches[i] = {int32_t(i % size_t(perRow)) * side, height - (int32_t(i / size_t(perRow)) + 1) * side, side,
                      side};
    }
    return true;
}

// The textures shelf-packed, tallest first, at the largest scale at which all fit width x height.
bool placeTextures(const PosedMesh& mesh, const std::vector<int32_t>& texturedUsed, int32_t width, int32_t height,
                   std::vector<Rect>& placed, std::string& reason)
{
    std::vector<Rect> sizes;
    std::vector<size_t> order;
    for (size_t i = 0; i < texturedUsed.size(); ++i) {
        const SkinImage& texture = mesh.materials[size_t(texturedUsed[i])].texture;
        sizes.push_back({0, 0, texture.width, texture.height});
        order.push_back(i);
    }
    // Tallest first for the shelf packer; the stable sort keeps first-use order among equal
    // heights.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a].height > sizes[b].height; });
    if (texturedUsed.empty()) {
        return true;
    }
    // The scale found by halving the interval.
    double low = 0.0;
    // A binary search over the scale from 0 to 64 for 40 steps; low is the largest factor seen to
    // fit, high the smallest seen to fail.
    double high = 64.0;
    for (int step = 0; step < 40; ++step) {
        const double middle = (low + high) / 2;
        (shelfPack(sizes, order, middle, width, height, placed) ? low : high) = middle;
    }
    // placed holds the last trial, which may have failed, so the packing is redone at low.
    if (!shelfPack(sizes, order, low, width, height, placed)) {
        reason = "the skin is too small for " + std::to_string(texturedUsed.size()) + " textures";
        return false;
    }
    return true;
}

// Every corner into skin pixels: a textured one within its texture's place, a colour's at its patch's centre.
void mapCorners(PosedMesh& mesh, const std::vector<int32_t>& slot, const std::vector<Rect>& placed,
                const std::vector<Rect>& patches)
{
    for (PosedTriangle& triangle : mesh.triangles) {
        // slot gives the material's position in either the texture list or the patch list,
        // depending on whether it is textured.
        const int32_t at = slot[size_t(triangle.material + 1)];
        const bool isTextured = textured(mesh, triangle.material);
        const Rect& rect = isTextured ? placed[size_t(at)] : patches[size_t(at)];
        for (auto& corner : triangle.texCoord) {
            if (isTextured) {
                // A coordinate on the far edge (1) is the rectangle's last pixel, not the padding past it.
                const float edge = 1.0f / 256.0f;
                corner[0] = std::min(float(rect.x) + std::clamp(corner[0], 0.0f, 1.0f) * float(rect.width),
                                     float(rect.x + rect.width) - edge);
                corner[1] = std::min(float(rect.y) + std::clamp(corner[1], 0.0f, 1.0f) * float(rect.height),
                                     float(rect.y + rect.height) - edge);
            } else {
                // Each corner goes to the patch centre, so filtering there samples only the patch
                // colour.
                corner[0] = float(rect.x) + float(rect.width) / 2;
                corner[1] = float(rect.y) + float(rect.height) / 2;
            }
        }
    }
}

}  // namespace

bool packSkin(PosedMesh& mesh, int32_t width, int32_t height, std::string& reason)
{
    // Both sides 0 (choose a size) or both 1 to maxSkinSide.
    if (width < 0 || height < 0 || width > maxSkinSide || height > maxSkinSide || (width == 0) != (height == 0)) {
        reason = "a skin size must be 1 to " + std::to_string(maxSkinSide) + " on each side";
        return false;
    }
    // Coordinates already in pixels are only rescaled; the materials are not repacked.
    if (mesh.texCoordsInPixels) {
        return resizeInPixels(mesh, width, height);
    }
    std::vector<int32_t> texturedUsed;
    std::vector<int32_t> colourUsed;
    if (!materialsInUse(mesh, texturedUsed, colourUsed, reason)) {
        return false;
    }
    if (width == 0) {
        defaultSkinSize(mesh, texturedUsed, width, height);
    }
    // The skin and flags are set before the layout steps, which come next and can still fail.
    newSkin(mesh.skin, width, height);
    mesh.skinWidth = width;
    mesh.skinHeight = height;
    mesh.texCoordsInPixels = true;
    // The single-texture path skips texturesStayInside, so its coordinates may repeat.
    if (texturedUsed.size() == 1 && colourUsed.empty()) {
        fillWithOneTexture(mesh, texturedUsed[0]);
        return true;
    }
    std::vector<Rect> patches;
    std::vector<Rect> placed;
    int32_t textureHeight = height;
    // Patches take their band at the bottom first; the textures then pack into the textureHeight
    // rows left above it.
    if (!texturesStayInside(mesh, reason) ||
        !placeColourPatches(colourUsed.size(), texturedUsed.size(), width, height, patches, textureHeight, reason) ||
        !placeTextures(mesh, texturedUsed, width, textureHeight, placed, reason)) {
        return false;
    }
    std::vector<int32_t> slot(mesh.materials.size() + 1, -1);
    for (size_t i = 0; i < texturedUsed.size(); ++i) {
        const PosedMaterial& material = mesh.materials[size_t(texturedUsed[i])];
        // placed[i] matches texturedUsed[i], since shelfPack stores by original index.
        drawScaled(material.texture, material.colour, mesh.skin, placed[i]);
        slot[size_t(texturedUsed[i] + 1)] = int32_t(i);
    }
    for (size_t i = 0; i < colourUsed.size(); ++i) {
        fillRect(mesh.skin, patches[i], materialColour(mesh, colourUsed[i]));
        slot[size_t(colourUsed[i] + 1)] = int32_t(i);
    }
    mapCorners(mesh, slot, placed, patches);
    return true;
}
