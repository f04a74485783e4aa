// Replays every file the fuzzers ever turned up, and the real third-party files, through the loaders.
// Run in the sanitized build too, where a stray read or a leak fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/png.h"
#include "support/archiveBuilder.h"
#include "support/gltfBuilder.h"
#include "support/loaderExercise.h"
#include "support/md2Builder.h"
#include "support/pcxBuilder.h"
#include "support/testFiles.h"
#include "support/tgaBuilder.h"

namespace {

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    if (std::filesystem::is_directory(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
                found.push_back(entry.path());
            }
        }
    }
    return found;
}

// A finding named "<id>.accept.<ext>" must load, "<id>.reject.<ext>" must be refused; any other name
// only has to pass through without a fault.
void replay(const std::vector<std::filesystem::path>& findings, bool (*exercise)(const uint8_t*, size_t))
{
    for (const auto& path : findings) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = readWholeFile(path.string());
        const bool accepted = exercise(bytes.data(), bytes.size());
        const std::string name = path.filename().string();
        if (name.find(".accept.") != std::string::npos) {
            EXPECT_TRUE(accepted);
        }
        if (name.find(".reject.") != std::string::npos) {
            EXPECT_FALSE(accepted);
        }
    }
}

int32_t floatWord(float value)
{
    int32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// A tetrahedron of two keyframes on the skin the checker's surroundings hold, with GL commands drawing every
// triangle: sound for the loader and the checker.
std::vector<uint8_t> soundModel()
{
    Md2Description d;
    d.skinWidth = 64;
    d.skinHeight = 64;
    d.skins = {"models/a/skin.pcx"};
    d.texCoords = {{0, 0}, {63, 0}, {0, 63}, {63, 63}};
    d.triangles = {{{0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {0, 2, 3}}, {{0, 3, 1}, {0, 3, 1}}, {{1, 3, 2}, {1, 3, 2}}};
    for (int f = 0; f < 2; ++f) {
        Md2BuildFrame frame;
        frame.name = "stand0" + std::to_string(f + 1);
        frame.translate[0] = float(f);
        frame.vertices = {{0, 0, 0, 0}, {255, 0, 0, 12}, {0, 255, 0, 100}, {0, 0, 255, 161}};
        d.frames.push_back(frame);
    }
    for (const Md2BuildTriangle& triangle : d.triangles) {
        d.glCommands.push_back(3);
        for (int k = 0; k < 3; ++k) {
            const Md2BuildTexCoord& coord = d.texCoords[size_t(triangle.texCoord[k])];
            d.glCommands.insert(d.glCommands.end(), {floatWord((coord.s + 0.5f) / 64.0f),
                                                     floatWord((coord.t + 0.5f) / 64.0f), triangle.vertex[k]});
        }
    }
    d.glCommands.push_back(0);
    return buildMd2(d);
}

std::vector<uint8_t> soundPcx()
{
    PcxDescription pcx;
    pcx.indices = {1, 2, 3, 200};
    return buildPcx(pcx);
}

std::vector<uint8_t> soundPng()
{
    const uint8_t pixels[8] = {255, 0, 0, 255, 0, 0, 255, 128};
    std::vector<uint8_t> png;
    encodePng(pixels, 2, 1, png);
    return png;
}

// One triangle as a .glb.
std::vector<uint8_t> soundGltf()
{
    GltfBuilder gltf;
    const int positions = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    gltf.push("meshes", {{"primitives", {{{"attributes", {{"POSITION", positions}}}}}}});
    gltf.push("nodes", {{"mesh", 0}});
    gltf.push("scenes", {{"nodes", {0}}});
    return gltf.glb();
}

struct ReplayFormat {
    const char* format;  // the fuzz target fuzz_<format> and its folder tests/fuzz/regressions/<format>
    bool (*exercise)(const uint8_t*, size_t);
    std::vector<uint8_t> sound;  // a file the builders write, which the exercise must accept
};

}  // namespace

// Every fuzz target's findings, from its own folder. Each exercise first accepts a sound file, so a finding it
// refuses is refused for its own fault, not because the exercise refuses everything.
TEST(LoaderRegressions, FuzzFindingsPassThroughTheirLoaders)
{
    const std::vector<ArchiveBuildEntry> entries = {{"models/a/tris.md2", soundModel(), false, ""},
                                                    {"models/a/skin.pcx", soundPcx(), true, ""}};
    const ReplayFormat formats[] = {
        {"md2", exerciseMd2Bytes, soundModel()},
        {"check", exerciseMd2CheckBytes, soundModel()},
        {"tga", exerciseTgaBytes, buildTga(TgaDescription{})},
        {"pcx", exercisePcxBytes, soundPcx()},
        {"image", exerciseSkinImageBytes, soundPng()},
        {"pak", exercisePakBytes, buildPak(entries)},
        {"zip", exerciseZipBytes, buildZip(entries)},
        {"anm", exerciseAnimationListBytes, textBytes("// runs\nstand0 0 9 10\nwalk 10 19 15\n")},
        {"gltf", exerciseGltfBytes, soundGltf()},
    };
    const std::filesystem::path fuzz = std::filesystem::path(BREVANT_SOURCE_DIR) / "tests/fuzz";
    std::set<std::string> targets;
    for (const auto& path : filesIn(fuzz)) {
        const std::string name = path.filename().string();
        if (name.starts_with("fuzz_") && path.extension() == ".cpp") {
            targets.insert(path.stem().string().substr(5));
        }
    }
    std::set<std::string> replayed;
    for (const ReplayFormat& format : formats) {
        SCOPED_TRACE(format.format);
        replayed.insert(format.format);
        EXPECT_TRUE(format.exercise(format.sound.data(), format.sound.size()));
        const std::filesystem::path folder = fuzz / "regressions" / format.format;
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder << " is missing";
        replay(filesIn(folder), format.exercise);
    }
    EXPECT_EQ(replayed, targets) << "every fuzz target's findings are replayed";
}

TEST(LoaderRegressions, RealFilesGiveTheirKnownResults)
{
    SKIP_WITHOUT_FIXTURES();
    const std::filesystem::path md2 = std::filesystem::path(fixturePath("md2"));
    for (const char* name : {"dolphin.md2", "flag.md2", "horse.md2"}) {
        const std::vector<uint8_t> bytes = readWholeFile((md2 / name).string());
        ASSERT_FALSE(bytes.empty()) << name << " is missing";
        EXPECT_TRUE(exerciseMd2Bytes(bytes.data(), bytes.size())) << name;
    }
    const std::vector<uint8_t> zero = readWholeFile((md2 / "zero_vertices.md2").string());
    ASSERT_FALSE(zero.empty()) << "zero_vertices.md2 is missing";
    EXPECT_FALSE(exerciseMd2Bytes(zero.data(), zero.size()));

    // Only quad_32x16.tga is a sound TGA among the real ones; the others are refused.
    const std::filesystem::path tga = std::filesystem::path(fixturePath("tga"));
    bool sawSound = false;
    for (const auto& path : filesIn(tga)) {
        const std::vector<uint8_t> bytes = readWholeFile(path.string());
        const bool sound = path.filename() == "quad_32x16.tga";
        sawSound = sawSound || sound;
        EXPECT_EQ(exerciseTgaBytes(bytes.data(), bytes.size()), sound) << path.filename();
    }
    EXPECT_TRUE(sawSound) << "quad_32x16.tga is missing from " << tga;
}
