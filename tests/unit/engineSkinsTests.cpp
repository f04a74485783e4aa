// Skins found as the engines find them (a game path through the search path, the game folder above models/, or
// beside the model), each picture's format told by its bytes and its size read from a header-only prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/png.h"
#include "support/memorySource.h"
#include "support/pcxBuilder.h"
#include "support/tgaBuilder.h"
#include "viewer/engineSkins.h"

namespace {

FileSource startSource(MemoryFiles& memory)
{
    FileSource source{&memory, readMemory, listMemory};
    source.readStart = readStartMemory;
    return source;
}

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    }
}

// A WAL's 100-byte header and nothing after it: four mip levels laid out after the header for width x height.
std::vector<uint8_t> walHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bytes(100, 0);
    std::copy_n("e1u1/floor1_1", 13, bytes.begin());
    putU32(bytes, 32, width);
    putU32(bytes, 36, height);
    uint32_t offset = 100;
    for (uint32_t level = 0; level < 4; ++level) {
        putU32(bytes, 40 + 4 * level, offset);
        offset += (width >> level) * (height >> level);
    }
    return bytes;
}

// A baseline JPEG's segments up to its frame header, after an APP1 of `metadata` bytes; no scan follows.
std::vector<uint8_t> jpegHeader(uint16_t width, uint16_t height, size_t metadata)
{
    std::vector<uint8_t> bytes = {0xff, 0xd8, 0xff, 0xe1, uint8_t((metadata + 2) >> 8), uint8_t(metadata + 2)};
    bytes.insert(bytes.end(), metadata, 'x');
    const uint8_t frame[] = {
        0xff,           0xc0, 0, 11,   8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
        uint8_t(width), 1,    1, 0x11, 0};
    bytes.insert(bytes.end(), std::begin(frame), std::end(frame));
    return bytes;
}

std::vector<uint8_t> pngCutShort(int32_t width, int32_t height, size_t kept)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 200);
    std::vector<uint8_t> png;
    EXPECT_TRUE(encodePng(pixels.data(), width, height, png));
    png.resize(std::min(png.size(), kept));
    return png;
}

struct PlaceCase {
    const char* label;
    bool searchPath;
    const char* model;
    const char* skin;
    const char* file;   // where the picture lies in the source
    const char* found;  // the path expected, "" for not found
    EngineSkinPlace place;
};

const PlaceCase placeCases[] = {
    {"a game path through the search path", true, "models/monsters/tank/tris.md2", "models/monsters/tank/skin.pcx",
     "models/monsters/tank/skin.pcx", "models/monsters/tank/skin.pcx", EngineSkinPlace::searchPath},
    {"the search path takes the stored path, not the model's folder", true, "models/monsters/tank/tris.md2",
     "models/monsters/other/skin.pcx", "models/monsters/tank/skin.pcx", "", EngineSkinPlace::searchPath},
    {"the game folder a models/ part implies", false, "q2/baseq2/models/monsters/tank/tris.md2",
     "models/monsters/tank/skin.pcx", "q2/baseq2/models/monsters/tank/skin.pcx",
     "q2/baseq2/models/monsters/tank/skin.pcx", EngineSkinPlace::gameFolder},
    {"the last models/ part is the game's", false, "models/q2/models/tank/tris.md2", "models/tank/skin.pcx",
     "models/q2/models/tank/skin.pcx", "models/q2/models/tank/skin.pcx", EngineSkinPlace::gameFolder},
    {"the implied game folder inside an archive", false, "pak0.pak/Models/tank/tris.md2", "models/tank/skin.pcx",
     "pak0.pak/models/tank/skin.pcx", "pak0.pak/models/tank/skin.pcx", EngineSkinPlace::gameFolder},
    {"the game folder's skin in another model's folder", false, "q2/models/tank/tris.md2", "models/shared/skin.pcx",
     "q2/models/tank/skin.pcx", "", EngineSkinPlace::gameFolder},
    {"beside the model without a game", false, "stuff/tank/tris.md2", "models/monsters/tank/skin.pcx",
     "stuff/tank/skin.pcx", "stuff/tank/skin.pcx", EngineSkinPlace::besideModel},
    {"a file name differing only in case", false, "q2/models/tank/tris.md2", "models/tank/skin.pcx",
     "q2/models/tank/SKIN.PCX", "q2/models/tank/SKIN.PCX", EngineSkinPlace::gameFolder},
    {"missing beside the model", false, "tank/tris.md2", "models/tank/skin.pcx", "tank/other.pcx", "",
     EngineSkinPlace::besideModel},
};

class EngineSkinPlaces : public testing::TestWithParam<PlaceCase> {};

}  // namespace

TEST_P(EngineSkinPlaces, FindsTheSkinWhereTheEnginesLook)
{
    const PlaceCase& c = GetParam();
    MemoryFiles memory;
    memory.files[c.model] = bytesOf("not read");
    PcxDescription pcx;
    pcx.xMax = 255;
    pcx.yMax = 127;
    memory.files[c.file] = buildPcx(pcx);
    const EngineSkins skins = findEngineSkins(startSource(memory), c.model, c.searchPath, {c.skin});
    EXPECT_EQ(skins.place, c.place);
    ASSERT_EQ(skins.skins.size(), 1u);
    const EngineSkin& skin = skins.skins[0];
    EXPECT_EQ(skin.path, c.found);
    EXPECT_EQ(skin.fact.found, *c.found != '\0');
    EXPECT_EQ(skin.fact.width, *c.found != '\0' ? 256 : 0);
    EXPECT_EQ(skin.fact.height, *c.found != '\0' ? 128 : 0);
    EXPECT_EQ(memory.reads.end(), std::find(memory.reads.begin(), memory.reads.end(), c.model))
        << "the model itself is not read";
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineSkinPlaces, testing::ValuesIn(placeCases),
                         [](const testing::TestParamInfo<PlaceCase>& info) { return std::to_string(info.index); });

// Each format by its bytes, its size from a prefix of the file: every picture here is cut short after its header
// (or has no body at all), as a header-only read sees it.
TEST(EngineSkins, TellsEachFormatByItsBytesAndItsSizeFromTheHeaderAlone)
{
    PcxDescription pcx;
    pcx.xMax = 1023;
    pcx.yMax = 511;
    pcx.keptBytes = 300;
    TgaDescription tga;
    tga.width = 300;
    tga.height = 200;
    tga.pixelBytesKept = 10;
    std::vector<uint8_t> bmp = bytesOf("BM");
    bmp.resize(64, 0);
    std::vector<uint8_t> badWal = walHeader(64, 32);
    putU32(badWal, 48, 999);  // its third mip level does not follow the second
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        Md2SkinFormat format;
        int32_t width;
        int32_t height;
    } cases[] = {
        {"a.pcx", buildPcx(pcx), Md2SkinFormat::pcx, 1024, 512},
        {"a.png", pngCutShort(640, 320, 60), Md2SkinFormat::png, 640, 320},
        {"a.tga", buildTga(tga), Md2SkinFormat::tga, 300, 200},
        {"a.wal", walHeader(64, 32), Md2SkinFormat::wal, 64, 32},
        {"a.jpg", jpegHeader(480, 272, 40), Md2SkinFormat::jpg, 480, 272},
        {"far.jpg", jpegHeader(256, 1024, 3000), Md2SkinFormat::jpg, 256, 1024},
        {"a.bmp", bmp, Md2SkinFormat::other, 0, 0},
        {"bad.wal", badWal, Md2SkinFormat::other, 0, 0},
    };
    for (const auto& c : cases) {
        MemoryFiles memory;
        memory.files[std::string("m/") + c.name] = c.bytes;
        const EngineSkins skins = findEngineSkins(startSource(memory), "m/tris.md2", false, {c.name});
        ASSERT_EQ(skins.skins.size(), 1u);
        const EngineSkin& skin = skins.skins[0];
        EXPECT_TRUE(skin.fact.found) << c.name;
        EXPECT_EQ(skin.fact.format, c.format) << c.name;
        EXPECT_EQ(skin.fact.width, c.width) << c.name;
        EXPECT_EQ(skin.fact.height, c.height) << c.name;
        EXPECT_EQ(skin.extensionMatches, c.format != Md2SkinFormat::other || std::string(c.name) == "a.bmp") << c.name;
        // Only a JPEG whose frame header lies past the first read asks for more; nothing reads a whole picture.
        ASSERT_FALSE(memory.startLengths.empty()) << c.name;
        EXPECT_LE(memory.startLengths.front(), 1024u) << c.name;
        EXPECT_EQ(memory.startLengths.size(), std::string(c.name) == "far.jpg" ? 2u : 1u) << c.name;
        EXPECT_EQ(memory.reads.size(), memory.startLengths.size()) << c.name;
    }
}

// id's loader goes by the name: a PNG saved as .pcx fails there though it is a fine picture.
TEST(EngineSkins, APictureUnderAnotherFormatsNameIsSaid)
{
    MemoryFiles memory;
    memory.files["models/a/skin.pcx"] = pngCutShort(256, 256, 40);
    memory.files["models/a/b.PNG"] = pngCutShort(8, 8, 40);
    memory.files["models/a/c.jpeg"] = jpegHeader(16, 16, 10);
    const EngineSkins skins = findEngineSkins(startSource(memory), "models/a/tris.md2", true,
                                              {"models/a/skin.pcx", "models/a/b.PNG", "models/a/c.jpeg", ""});
    ASSERT_EQ(skins.skins.size(), 4u);
    EXPECT_EQ(skins.skins[0].fact.format, Md2SkinFormat::png);
    EXPECT_EQ(skins.skins[0].fact.width, 256);
    EXPECT_FALSE(skins.skins[0].extensionMatches);
    EXPECT_TRUE(skins.skins[1].extensionMatches);
    EXPECT_TRUE(skins.skins[2].extensionMatches);
    EXPECT_FALSE(skins.skins[3].fact.found) << "an empty name is no file";
}

// Without a source that reads a file's start, the whole file is read once, and the far JPEG header is in it.
TEST(EngineSkins, ASourceWithoutStartReadsGivesTheSameFacts)
{
    MemoryFiles memory;
    memory.files["m/far.jpg"] = jpegHeader(320, 200, 5000);
    const FileSource source{&memory, readMemory, listMemory};
    const EngineSkins skins = findEngineSkins(source, "m/tris.md2", false, {"far.jpg"});
    ASSERT_EQ(skins.skins.size(), 1u);
    EXPECT_EQ(skins.skins[0].fact.width, 320);
    EXPECT_EQ(skins.skins[0].fact.height, 200);
    EXPECT_EQ(memory.reads.size(), 1u);
}
