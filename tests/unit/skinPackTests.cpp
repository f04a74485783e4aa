// Packing materials into one skin (convert/skinPack.h): a texture is tinted by its material's colour, and textures
// and colour patches each keep a place of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "convert/skinPack.h"

namespace {

// Builds a width × height image whose every pixel is the four given bytes, stored four bytes per
// pixel, row after row; pixelAt reads that same layout back. The sizes are multiplied as size_t,
// so a large side does not overflow int in the buffer length.
SkinImage solidTexture(int32_t width, int32_t height, const uint8_t rgba[4])
{
    SkinImage image;
    image.width = width;
    image.height = height;
    image.pixels.reset(new uint8_t[size_t(width) * size_t(height) * 4]);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        std::copy(rgba, rgba + 4, image.pixels.get() + 4 * i);
    }
    return image;
}

// Names each material "m" plus its index among the mesh's materials, so names stay distinct. A
// given texture is rebuilt from its first pixel's four bytes at the same size. That reproduces it
// here only because every texture these tests pass is one solid colour.
void addMaterial(PosedMesh& mesh, const uint8_t colour[4], const SkinImage* texture)
{
    PosedMaterial material;
    material.name = "m" + std::to_string(mesh.materials.size());
    std::copy(colour, colour + 4, material.colour);
    if (texture != nullptr) {
        material.texture = solidTexture(texture->width, texture->height, texture->pixels.get());
    }
    mesh.materials.push_back(std::move(material));
}

// Two triangles over the whole of the material's texture, (0, 0) to (1, 1).
void addQuad(PosedMesh& mesh, int32_t material)
{
    // Corners run round the unit square in order, so indices 0..3 are both the vertex numbers and
    // the texture corners.
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Starting at corner 0 gives triangle 0,1,2; starting at 2 gives 2,3,0. Between them they
    // cover the square along the 0–2 diagonal.
    for (const int first : {0, 2}) {
        PosedTriangle triangle;
        triangle.material = material;
        for (int k = 0; k < 3; ++k) {
            // The modulo wraps the second triangle's last corner from 4 back to 0.
            const int corner = (first + k) % 4;
            triangle.vertex[k] = corner;
            triangle.texCoord[k][0] = corners[corner][0];
            triangle.texCoord[k][1] = corners[corner][1];
        }
        mesh.triangles.push_back(triangle);
    }
    // Every quad reuses vertices 0..3, so the count stays 4 however many quads are added; only
    // materials and texture coordinates tell the quads apart.
    mesh.vertexCount = 4;
}

// Byte offset of pixel (x, y): four bytes times (y · width + x). For example, (1, 2) in a 16-wide
// skin starts at byte 4 · 33 = 132.
const uint8_t* pixelAt(const SkinImage& skin, int32_t x, int32_t y)
{
    return skin.pixels.get() + 4 * (size_t(y) * size_t(skin.width) + size_t(x));
}

// Returned as a vector so EXPECT_EQ can compare and print all four channels at once.
std::vector<int> rgbaOf(const uint8_t* p)
{
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(SkinPack, ATexturedMaterialsColourTintsItsTexels)
{
    const uint8_t texel[4] = {200, 100, 50, 255};
    const uint8_t tint[4] = {128, 255, 64, 255};
    const uint8_t white[4] = {255, 255, 255, 255};
    const SkinImage texture = solidTexture(4, 4, texel);
    // Tinting multiplies channel by channel and divides by 255 with integer truncation:
    // 200·128/255 = 100.39 → 100, 100·255/255 = 100, 50·64/255 = 12.5 → 12, and alpha 255 stays
    // 255.
    const std::vector<int> tinted = {200 * 128 / 255, 100, 50 * 64 / 255, 255};
    // Alone, the texture fills the skin; beside a colour it is packed with the others.
    for (const bool withColour : {false, true}) {
        SCOPED_TRACE(withColour ? "beside a colour patch" : "alone");
        PosedMesh mesh;
        addMaterial(mesh, tint, &texture);
        addQuad(mesh, 0);
        if (withColour) {
            addMaterial(mesh, white, nullptr);
            addQuad(mesh, 1);
        }
        std::string reason;
        // A 16 × 16 skin holds the 4 × 4 texture either alone or beside one colour patch; on
        // failure the packer's reason is printed.
        ASSERT_TRUE(packSkin(mesh, 16, 16, reason)) << reason;
        // After packing, texture coordinates are read as skin pixel positions. Corner 1 of the
        // first triangle is the texture's (1, 0) corner.
        const float* inside = mesh.triangles[0].texCoord[1];  // the texture's (1, 0) corner, a hair inside
        // Subtracting half a pixel and truncating picks the pixel just left of the texture's right
        // edge, which must still be a tinted texel.
        EXPECT_EQ(rgbaOf(pixelAt(mesh.skin, int32_t(inside[0] - 0.5f), int32_t(inside[1]))), tinted);
        // In both layouts the texture starts at the skin's origin, so pixel (0, 0) carries the
        // tinted texel too.
        EXPECT_EQ(rgbaOf(pixelAt(mesh.skin, 0, 0)), tinted);
    }
}

TEST(SkinPack, TexturesAndColourPatchesNeverOverlap)
{
    // Textures of several sizes and more colours than one row of patches holds, in skins from roomy to tight.
    const uint8_t colours[][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},  {255, 255, 0, 255},
                                  {0, 255, 255, 255}, {255, 0, 255, 255}, {90, 90, 90, 255}, {10, 200, 30, 255}};
    // Sides for the three textured materials: one square, one wide, one tall.
    const int32_t textureSides[][2] = {{8, 8}, {16, 4}, {4, 12}};
    // The 16 × 16 skin is the tightest. The three textures alone cover 64 + 64 + 48 = 176 of its
    // 256 pixels, before the five colour patches.
    for (const int32_t side : {64, 24, 16}) {
        SCOPED_TRACE(side);
        PosedMesh mesh;
        for (size_t i = 0; i < 8; ++i) {
            // Materials 0–2 carry textures painted with colours 0–2 under a white tint. A white
            // tint leaves each texel unchanged (c · 255 / 255 = c), so every material's pixels
            // should show colours[i].
            const bool isTexture = i < 3;
            // A colour patch gets an empty image, which addMaterial ignores because it receives
            // nullptr.
            const SkinImage texture =
                isTexture ? solidTexture(textureSides[i][0], textureSides[i][1], colours[i]) : SkinImage{};
            const uint8_t white[4] = {255, 255, 255, 255};
            addMaterial(mesh, isTexture ? white : colours[i], isTexture ? &texture : nullptr);
            addQuad(mesh, int32_t(i));
        }
        std::string reason;
        ASSERT_TRUE(packSkin(mesh, side, side, reason)) << reason;
        // One owner per skin pixel; −1 marks a pixel no material has claimed yet.
        std::vector<int> owner(size_t(side) * size_t(side), -1);
        for (size_t i = 0; i < 8; ++i) {
            // A texture covers the box its corners span; a colour patch at least the pixel its corners sit on.
            const PosedTriangle& t = mesh.triangles[2 * i];
            float low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
            for (const auto& corner : t.texCoord) {
                for (int a = 0; a < 2; ++a) {
                    low[a] = std::min(low[a], corner[a]);
                    high[a] = std::max(high[a], corner[a]);
                }
            }
            // Floor of the low corner and ceiling of the high corner give the whole pixels the
            // corners span. A texture from 4.0 to 12.0 claims columns 4 through 11.
            const int32_t x0 = int32_t(std::floor(low[0])), y0 = int32_t(std::floor(low[1]));
            // The max keeps at least one pixel when the corners collapse onto a point: corners all
            // at 3.0 give ceil 3, lifted to 4, so column 3 is claimed.
            const int32_t x1 = std::max(x0 + 1, int32_t(std::ceil(high[0])));
            const int32_t y1 = std::max(y0 + 1, int32_t(std::ceil(high[1])));
            for (int32_t y = y0; y < y1; ++y) {
                for (int32_t x = x0; x < x1; ++x) {
                    // Every claimed pixel must lie inside the skin, or the owner index below would
                    // run off the grid.
                    ASSERT_TRUE(x >= 0 && y >= 0 && x < side && y < side) << "material " << i;
                    int& at = owner[size_t(y) * size_t(side) + size_t(x)];
                    // A second claim on a pixel fails and names both materials and the pixel.
                    ASSERT_EQ(at, -1) << "materials " << at << " and " << i << " share pixel " << x << ", " << y;
                    at = int(i);
                    // Each claimed pixel must show the material's own colour: the texel colour for
                    // the textures, the patch colour for the rest.
                    EXPECT_EQ(rgbaOf(pixelAt(mesh.skin, x, y)), rgbaOf(colours[i])) << "material " << i;
                }
            }
        }
    }
}
