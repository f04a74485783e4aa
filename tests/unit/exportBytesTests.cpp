// The bytes --export writes, held fixed: models built here the same way every time are exported and each file's
// hash compared with the one recorded when the writer was first measured, so a faster writer cannot drift by a bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/md2Builder.h"
#include "support/tempFolder.h"
#include "support/tgaBuilder.h"
#include "viewer/exportRun.h"

namespace {

// Runs of a player-like model, so the file holds several animations and names.
struct Run {
    const char* name;
    int count;
};
const Run torusRuns[] = {{"stand", 9}, {"run", 6}, {"pain", 4}, {"jump", 11}};

// A rippling torus of rings x tubes vertices, two triangles a cell, each keyframe moved; all in integers so the
// file is the same wherever the test runs.
std::vector<uint8_t> torusModel(int rings, int tubes)
{
    // A coarse circle in 0..100, quarter by quarter, from a table of sines in hundredths.
    static const int sine[9] = {0, 20, 38, 56, 71, 83, 92, 98, 100};
    const auto sin32 = [](int step) {  // step of 32 to the turn, in hundredths
        const int s = ((step % 32) + 32) % 32;
        const int q = s % 8;
        const int quarter = s / 8;
        const int value = quarter % 2 == 0 ? sine[q] : sine[8 - q];
        return quarter < 2 ? value : -value;
    };
    Md2Description d;
    d.skinWidth = 64;
    d.skinHeight = 32;
    d.skins = {"models/torus/skin.tga"};
    for (int r = 0; r < rings; ++r) {
        for (int t = 0; t < tubes; ++t) {
            d.texCoords.push_back({int16_t(r * 64 / rings), int16_t(t * 32 / tubes)});
        }
    }
    for (int r = 0; r < rings; ++r) {
        for (int t = 0; t < tubes; ++t) {
            const int16_t a = int16_t(r * tubes + t), b = int16_t(((r + 1) % rings) * tubes + t);
            const int16_t c = int16_t(r * tubes + (t + 1) % tubes);
            const int16_t e = int16_t(((r + 1) % rings) * tubes + (t + 1) % tubes);
            d.triangles.push_back({{a, b, c}, {a, b, c}});
            d.triangles.push_back({{c, b, e}, {c, b, e}});
        }
    }
    int keyframe = 0;
    for (const Run& run : torusRuns) {
        for (int i = 0; i < run.count; ++i, ++keyframe) {
            Md2BuildFrame frame;
            frame.name = std::string(run.name) + std::to_string(i + 1);
            frame.scale[0] = 0.37f + 0.01f * float(keyframe);
            frame.scale[1] = 0.41f;
            frame.scale[2] = 0.29f - 0.003f * float(keyframe);
            frame.translate[0] = -23.5f;
            frame.translate[1] = -26.25f + 0.125f * float(keyframe);
            frame.translate[2] = -18.0f;
            for (int r = 0; r < rings; ++r) {
                for (int t = 0; t < tubes; ++t) {
                    const int u = r * 32 / rings, v = t * 32 / tubes;
                    const int tube = 30 + (5 * sin32(3 * u + keyframe)) / 100;
                    const int reach = 100 + tube * sin32(v + 8) / 100;
                    Md2BuildVertex vertex;
                    vertex.x = uint8_t(127 + reach * sin32(u + 8) / 100);
                    vertex.y = uint8_t(127 + reach * sin32(u) / 100);
                    vertex.z = uint8_t(127 + tube * sin32(v) / 100);
                    vertex.normal = uint8_t((r * 7 + t + keyframe) % 162);
                    frame.vertices.push_back(vertex);
                }
            }
            d.frames.push_back(frame);
        }
    }
    return buildMd2(d);
}

// What the splitting and normals have to get right at the edges: a vertex no triangle uses, a degenerate
// triangle (its corners get no normal), a vertex shared under two texture coordinates and two entries with the
// same coordinates, a header skin size of 0, and one keyframe only.
std::vector<uint8_t> oddModel()
{
    Md2Description d;
    d.skinWidth = 0;
    d.skinHeight = 16;
    d.texCoords = {{0, 0}, {16, 0}, {0, 16}, {16, 16}, {16, 16}};
    d.triangles = {{{0, 1, 2}, {0, 1, 2}}, {{1, 3, 2}, {4, 3, 2}}, {{4, 4, 5}, {0, 1, 2}}, {{2, 3, 4}, {2, 3, 0}}};
    Md2BuildFrame frame;
    frame.name = "still";
    frame.scale[0] = 0.5f;
    frame.scale[1] = 0.25f;
    frame.scale[2] = 1.5f;
    frame.translate[0] = -3.0f;
    frame.vertices = {{0, 0, 0, 1},    {40, 0, 3, 2}, {0, 40, 9, 3},  {40, 40, 1, 4},
                      {20, 20, 20, 5}, {7, 7, 7, 6},  {99, 99, 99, 7}};
    d.frames.push_back(frame);
    return buildMd2(d);
}

// A skin with detail in every channel, so its PNG is not trivial.
std::vector<uint8_t> skinPicture()
{
    TgaDescription tga;
    tga.width = 64;
    tga.height = 32;
    tga.bitsPerPixel = 24;
    tga.descriptor = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            tga.pixels.push_back(uint8_t(x * 4 + y));
            tga.pixels.push_back(uint8_t((x ^ y) * 5));
            tga.pixels.push_back(uint8_t(x * y));
        }
    }
    return buildTga(tga);
}

// FNV-1a, 64 bits: enough to tell any change in a file of these sizes.
uint64_t hashOf(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (const uint8_t byte : bytes) {
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct BytesCase {
    const char* label;
    const char* model;  // file in the folder below
    const char* out;
    const char* animation;
    bool noSkin;
    double frame;
    size_t size;
    uint64_t hash;
};

TEST(ExportBytes, MatchTheRecordedFiles)
{
    TempFolder folder;
    ASSERT_TRUE(folder.write("models/torus/tris.md2", torusModel(16, 10)));
    ASSERT_TRUE(folder.write("models/torus/skin.tga", skinPicture()));
    ASSERT_TRUE(folder.write("odd.md2", oddModel()));
    const BytesCase cases[] = {
        {"torus, every run, skin embedded", "models/torus/tris.md2", "torus.glb", "", false, 0.0, 138228,
         0xdd309e4fbe3004f5ull},
        {"torus, one run, no skin", "models/torus/tris.md2", "jump.glb", "jump", true, 0.0, 133692,
         0x32e0d2b4e275b349ull},
        {"torus as OBJ between two keyframes", "models/torus/tris.md2", "torus.obj", "", false, 12.25, 24885,
         0x6c4b9ff19ab0aae0ull},
        {"odd corners", "odd.md2", "odd.glb", "", false, 0.0, 2252, 0x4330d4fff74bf54cull},
    };
    for (const BytesCase& c : cases) {
        ViewerOptions options;
        options.exportPath = folder.at(c.out);
        if (*c.animation != '\0') {
            options.md2.keyframes.animations = {c.animation};
        }
        options.noSkin = c.noSkin;
        options.frame = c.frame;
        const ExportOutcome outcome = runExport(options, folderSource(), {folder.at(c.model)});
        ASSERT_EQ(outcome.exitCode, 0) << c.label << ": " << outcome.message;
        const std::vector<uint8_t> bytes = readAll(folder.at(c.out));
        char found[64];
        std::snprintf(found, sizeof found, "%zu, 0x%016llxull", bytes.size(),
                      static_cast<unsigned long long>(hashOf(bytes)));
        EXPECT_EQ(bytes.size(), c.size) << c.label << ": now " << found;
        EXPECT_EQ(hashOf(bytes), c.hash) << c.label << ": now " << found;
    }
}

}  // namespace
