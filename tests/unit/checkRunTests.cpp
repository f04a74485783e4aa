// --check's run and the JSON it writes: strings escaped and bad UTF-8 replaced, the files around a model found as
// the viewer finds them (a skin by its own name only, the skin chosen when a model names none, a player's weapon
// and icons), and the text and JSON reports of the same findings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/md2Builder.h"
#include "support/memorySource.h"
#include "support/tgaBuilder.h"
#include "viewer/checkRun.h"
#include "viewer/printedJson.h"

namespace {

struct JsonCase {
    const char* label;
    std::string text;
    std::string json;
};

// Names from files and paths are bytes; the document is UTF-8 throughout.
TEST(PrintedJson, EscapesWhatJsonNeedsKeepsUtf8AndReplacesBadBytes)
{
    const std::string bad = "\xef\xbf\xbd";  // U+FFFD
    const JsonCase cases[] = {
        {"plain", "models/tank/tris.md2", "\"models/tank/tris.md2\""},
        {"empty", "", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"short escapes", "\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {"other controls", std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"a zero byte", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"UTF-8 kept", "mod\xc3\xa8le \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"mod\xc3\xa8le \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"a Latin-1 byte", "caf\xe9.md2", "\"caf" + bad + ".md2\""},
        {"stray continuation", "\x80x", "\"" + bad + "x\""},
    };
    for (const JsonCase& c : cases) {
        EXPECT_EQ(printedJson(nlohmann::ordered_json(c.text)), c.json + "\n") << c.label;
    }
    EXPECT_EQ(printedJson({{"count", -3}, {"path", "a"}}), "{\n  \"count\": -3,\n  \"path\": \"a\"\n}\n");
}

// A triangle model in one keyframe whose skin names are given.
std::vector<uint8_t> modelNaming(std::vector<std::string> skins, int32_t skinSize = 64)
{
    Md2Description d;
    d.skinWidth = skinSize;
    d.skinHeight = skinSize;
    d.skins = std::move(skins);
    d.texCoords = {{0, 0}, {8, 0}, {0, 8}};
    d.triangles = {{{0, 1, 2}, {0, 1, 2}}};
    Md2BuildFrame frame;
    frame.name = "stand01";
    frame.vertices = {{0, 0, 0, 0}, {9, 0, 0, 0}, {0, 9, 0, 0}};
    d.frames = {frame};
    d.glCommands = {0};
    return buildMd2(d);
}

std::vector<uint8_t> picture(uint16_t width, uint16_t height)
{
    TgaDescription tga;
    tga.width = width;
    tga.height = height;
    return buildTga(tga);
}

Md2Surroundings surroundingsIn(MemoryFiles& memory, const std::string& path)
{
    const FileSource source{&memory, readMemory, listMemory};
    const std::vector<uint8_t>& bytes = memory.files.at(path);
    std::vector<CheckPictureSize> sizes;
    return checkSurroundings(source, path, bytes.data(), bytes.size(), sizes);
}

TEST(CheckSurroundings, ASkinCountsOnlyWhenFoundByItsOwnName)
{
    MemoryFiles memory;
    // "red" is found beside the model, "blue" in skins/, "gone" nowhere: the lookup would fall back to "skin.tga"
    // for it, which is not the skin the model names.
    memory.files["m/tris.md2"] = modelNaming({"models/m/red.pcx", "blue.png", "gone.pcx", ""});
    memory.files["m/red.tga"] = picture(64, 64);
    memory.files["m/skins/blue.tga"] = picture(32, 16);
    memory.files["m/skin.tga"] = picture(64, 64);
    const Md2Surroundings around = surroundingsIn(memory, "m/tris.md2");
    ASSERT_EQ(around.skins.size(), 3u);
    EXPECT_EQ(around.skins[0].name, "models/m/red.pcx");
    EXPECT_TRUE(around.skins[0].found);
    EXPECT_EQ(around.skins[1].name, "blue.png");
    EXPECT_TRUE(around.skins[1].found);
    EXPECT_EQ(around.skins[1].width, 32);
    EXPECT_EQ(around.skins[1].height, 16);
    EXPECT_FALSE(around.skins[2].found);
    EXPECT_FALSE(around.playerModel);

    // A picture that does not decode is no skin.
    memory.files["m/red.tga"] = {1, 2, 3};
    EXPECT_FALSE(surroundingsIn(memory, "m/tris.md2").skins[0].found);
}

TEST(CheckSurroundings, WithoutSkinNamesTheSkinChosenIsChecked)
{
    MemoryFiles memory;
    memory.files["m/ogro.md2"] = modelNaming({});
    EXPECT_TRUE(surroundingsIn(memory, "m/ogro.md2").skins.empty());
    memory.files["m/ogro.pcx"] = picture(128, 64);
    const Md2Surroundings around = surroundingsIn(memory, "m/ogro.md2");
    ASSERT_EQ(around.skins.size(), 1u);
    EXPECT_EQ(around.skins[0].name, "ogro.pcx");
    EXPECT_TRUE(around.skins[0].found);
    EXPECT_EQ(around.skins[0].width, 128);
}

TEST(CheckSurroundings, APlayerNeedsItsWeaponAndAnIconForEverySkinItOffers)
{
    MemoryFiles memory;
    memory.files["players/ogro/tris.md2"] = modelNaming({"players/ogro/grunt.pcx"});
    memory.files["players/ogro/grunt.tga"] = picture(64, 64);
    memory.files["players/ogro/grunt_i.tga"] = picture(8, 8);
    memory.files["players/ogro/ctf_b.tga"] = picture(64, 64);
    memory.files["players/ogro/weapon.tga"] = picture(64, 64);
    memory.files["players/ogro/skins/extra.tga"] = picture(64, 64);
    Md2Surroundings around = surroundingsIn(memory, "players/ogro/tris.md2");
    EXPECT_TRUE(around.playerModel);
    EXPECT_FALSE(around.weaponFound);
    EXPECT_EQ(around.skinsWithoutIcon, std::vector<std::string>{"ctf_b"});

    memory.files["players/ogro/weapon.md2"] = modelNaming({"players/ogro/weapon.pcx"});
    memory.files["players/ogro/ctf_b_i.pcx"] = picture(8, 8);
    around = surroundingsIn(memory, "players/ogro/tris.md2");
    EXPECT_TRUE(around.weaponFound);
    EXPECT_TRUE(around.skinsWithoutIcon.empty());

    // The same model elsewhere is a monster's: no weapon or icons asked for; weapon.md2 beside it makes it a
    // player's wherever it is.
    memory.files["models/ogro/tris.md2"] = memory.files["players/ogro/tris.md2"];
    EXPECT_FALSE(surroundingsIn(memory, "models/ogro/tris.md2").playerModel);
    memory.files["models/ogro/weapon.md2"] = memory.files["players/ogro/weapon.md2"];
    EXPECT_TRUE(surroundingsIn(memory, "models/ogro/tris.md2").playerModel);
}

TEST(CheckRun, FindsEveryModelNamedChecksEachOnceAndReportsAsTextAndJson)
{
    MemoryFiles memory;
    memory.files["set/b/tris.md2"] = modelNaming({"skin.pcx"});
    memory.files["set/b/skin.tga"] = picture(64, 64);
    memory.files["set/A/tris.md2"] = modelNaming({"skin.pcx"}, 1000);
    memory.files["set/A/skin.tga"] = picture(1000, 1000);
    memory.files["set/readme.txt"] = {'h', 'i'};
    memory.files["lone.md2"] = {'I', 'D', 'P', '2'};
    const FileSource source{&memory, readMemory, listMemory};

    const std::vector<CheckTarget> targets = expandCheckNames(source, {"lone.md2", "set", "none.md2"}, "");
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[1].path, "set/A/tris.md2");
    EXPECT_EQ(targets[2].path, "set/b/tris.md2");
    memory.reads.clear();
    const std::vector<CheckedModel> checked = checkModels(source, targets);
    for (const char* model : {"lone.md2", "set/A/tris.md2", "set/b/tris.md2"}) {
        EXPECT_EQ(std::count(memory.reads.begin(), memory.reads.end(), model), 1) << model;
    }
    ASSERT_EQ(checked.size(), 4u);
    EXPECT_EQ(checked[0].findings.front().rule, Md2RuleId::cutShort);
    EXPECT_EQ(checked[1].findings.front().rule, Md2RuleId::skinHeightLimit);
    EXPECT_TRUE(checked[2].findings.empty());
    EXPECT_EQ(checked[3].findings.front().rule, Md2RuleId::unreadable);

    const CheckTally tally = tallyChecks(checked);
    EXPECT_EQ(tally.models, 4);
    EXPECT_EQ(tally.modelsWithErrors, 3);
    const std::string text = formatCheckText(checked);
    EXPECT_NE(text.find("set/A/tris.md2: error skin-height-limit: "), std::string::npos) << text;
    EXPECT_NE(text.find("\nset/A/tris.md2: warning skin-size-limit: "), std::string::npos) << text;
    EXPECT_NE(text.find("checked 4 models: 3 with errors, 3 errors, 1 warning, 0 notes\n"), std::string::npos) << text;
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(formatCheckJson(checked));
    EXPECT_EQ(json["schema"], "brevant-check/1");
    EXPECT_EQ(json["models"][2], nlohmann::ordered_json::parse(R"({"path": "set/b/tris.md2", "findings": []})"));
    const nlohmann::ordered_json& sizeLimit = json["models"][1]["findings"][1];
    EXPECT_EQ(sizeLimit["rule"], "skin-size-limit") << json;
    EXPECT_EQ(sizeLimit["engines"], nlohmann::ordered_json::parse(R"(["q2pro"])")) << json;
    EXPECT_EQ(json["summary"].dump(), R"({"models":4,"modelsWithErrors":3,"errors":3,"warnings":1,"notes":0})");
    EXPECT_EQ(formatCheckText({}), "checked 0 models: 0 with errors, 0 errors, 0 warnings, 0 notes\n");
}

}  // namespace
