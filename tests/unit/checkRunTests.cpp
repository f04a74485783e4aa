// --check's run and the JSON it writes: strings escaped and bad UTF-8 replaced, the files around a model found as
// the engines find them (a skin by its exact name, measured from its header; a player's weapon and icons), each
// engine's verdict under the targets, and the text and JSON reports of the same verdicts and findings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/md2Builder.h"
#include "support/memorySource.h"
#include "support/pcxBuilder.h"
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

std::vector<uint8_t> pcx(uint16_t width, uint16_t height)
{
    PcxDescription description;
    description.xMax = uint16_t(width - 1);
    description.yMax = uint16_t(height - 1);
    description.indices.assign(size_t(width) * height, 1);
    return buildPcx(description);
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
    const std::vector<std::string> names = checkSkinNames(bytes.data(), bytes.size());
    return checkSurroundings(source, path, names, findEngineSkins(source, path, false, names));
}

TEST(CheckSurroundings, ASkinIsFoundByItsExactNameAsTheEnginesFindIt)
{
    MemoryFiles memory;
    // A game path beside a model outside any game: its file name beside the model. A .tga does not stand in
    // for a .pcx name, and an empty name is left to the checker's skin-name rule.
    memory.files["m/tris.md2"] = modelNaming({"models/m/red.pcx", "blue.pcx", "gone.pcx", ""});
    memory.files["m/red.pcx"] = pcx(64, 48);
    memory.files["m/blue.tga"] = picture(32, 16);
    memory.files["m/skin.tga"] = picture(64, 64);
    const Md2Surroundings around = surroundingsIn(memory, "m/tris.md2");
    ASSERT_EQ(around.skins.size(), 3u);
    EXPECT_EQ(around.skins[0].name, "models/m/red.pcx");
    EXPECT_TRUE(around.skins[0].found);
    EXPECT_EQ(around.skins[0].width, 64);
    EXPECT_EQ(around.skins[0].height, 48);
    EXPECT_FALSE(around.skins[1].found);
    EXPECT_FALSE(around.skins[2].found);
    EXPECT_FALSE(around.playerModel);

    // A file of no known format is found but has no size to compare with the header's.
    memory.files["m/red.pcx"] = {1, 2, 3};
    EXPECT_TRUE(surroundingsIn(memory, "m/tris.md2").skins[0].found);
    EXPECT_EQ(surroundingsIn(memory, "m/tris.md2").skins[0].width, -1);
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

const Md2EngineVerdict& verdictOf(const CheckedModel& model, Md2EngineId engine)
{
    return model.verdicts.at(size_t(engine));
}

TEST(CheckRun, FindsEveryModelNamedChecksEachOnceAndReportsAsTextAndJson)
{
    MemoryFiles memory;
    memory.files["set/b/tris.md2"] = modelNaming({"skin.pcx"});
    memory.files["set/b/skin.pcx"] = pcx(64, 64);
    memory.files["set/A/tris.md2"] = modelNaming({"skin.pcx"}, 1000);
    memory.files["set/A/skin.pcx"] = picture(1000, 1000);  // a TGA under a .pcx name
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
    EXPECT_TRUE(checked[0].verdicts.empty());
    // The 1,000-pixel header skin is the engines' to judge, not a finding besides.
    ASSERT_EQ(checked[1].verdicts.size(), md2EngineCount);
    EXPECT_EQ(verdictOf(checked[1], Md2EngineId::quake2Gl).result, Md2EngineResult::refuses);
    EXPECT_EQ(verdictOf(checked[1], Md2EngineId::q2rtx).result, Md2EngineResult::refuses);
    EXPECT_EQ(verdictOf(checked[1], Md2EngineId::q2pro).result, Md2EngineResult::loads);
    for (const Md2Finding& finding : checked[1].findings) {
        EXPECT_FALSE(md2RuleIsEngineLimit(finding.rule)) << md2Rule(finding.rule).name;
    }
    EXPECT_TRUE(checked[2].findings.empty());
    for (const Md2EngineVerdict& verdict : checked[2].verdicts) {
        EXPECT_EQ(verdict.result, Md2EngineResult::loads) << md2Engines[size_t(verdict.engine)].key;
    }
    EXPECT_EQ(checked[3].findings.front().rule, Md2RuleId::unreadable);

    const CheckTally tally = tallyChecks(checked);
    EXPECT_EQ(tally.models, 4);
    EXPECT_EQ(tally.modelsWithErrors, 3);
    const std::string text = formatCheckText(checked);
    EXPECT_NE(text.find("set/A/tris.md2: loads in q2pro, kmquake2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("set/A/tris.md2: error quake2-gl refuses: header skin height 1,000, over 480: "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("set/b/tris.md2: loads in quake2-gl, quake2-soft, yquake2, q2pro, q2rtx, kmquake2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("set/b/tris.md2: skins looked up beside the model"), std::string::npos) << text;
    EXPECT_EQ(text.find("-limit"), std::string::npos) << text;
    const nlohmann::ordered_json json =
        nlohmann::ordered_json::parse(formatCheckJson(checked, checkTargetKeys(checkAllEngines)));
    EXPECT_EQ(json["schema"], "brevant-check/2");
    EXPECT_EQ(json["models"][2]["skinsFound"], "beside the model");
    EXPECT_EQ(json["models"][2]["findings"], nlohmann::ordered_json::array());
    const nlohmann::ordered_json& gl = json["models"][1]["engines"][0];
    EXPECT_EQ(gl["engine"], "quake2-gl");
    EXPECT_EQ(gl["result"], "refuses");
    EXPECT_EQ(gl["severity"], "error");
    EXPECT_EQ(gl["rules"][0]["rule"], "header skin height") << gl;
    EXPECT_EQ(gl["rules"][0]["value"], 1000);
    EXPECT_EQ(gl["rules"][0]["limit"], 480);
    EXPECT_EQ(gl["rules"][0]["source"].get<std::string>().rfind("id-Software/Quake-2@372afde", 0), 0u) << gl;
    EXPECT_EQ(json["summary"]["targets"].size(), md2EngineCount);
    EXPECT_EQ(formatCheckText({}), "checked 0 models: 0 with errors, 0 errors, 0 warnings, 0 notes\n");
}

// Only a targeted engine's refusal is an error; another's is a note, and drawing without a skin is a warning.
TEST(CheckRun, TargetsDecideWhichEnginesRefusalsAreErrors)
{
    Md2EngineVerdict verdict{Md2EngineId::q2pro, Md2EngineResult::refuses, {}};
    const uint32_t q2pro = 1u << uint32_t(Md2EngineId::q2pro);
    const uint32_t yquake2 = 1u << uint32_t(Md2EngineId::yquake2);
    EXPECT_EQ(verdictSeverity(verdict, q2pro | yquake2), Md2Severity::error);
    EXPECT_EQ(verdictSeverity(verdict, yquake2), Md2Severity::note);
    verdict.result = Md2EngineResult::drawsWithoutSkin;
    EXPECT_EQ(verdictSeverity(verdict, q2pro), Md2Severity::warning);
    verdict.result = Md2EngineResult::drawsNothing;
    EXPECT_EQ(verdictSeverity(verdict, q2pro), Md2Severity::error);
    // A skin not found beside a model with no game in sight may lie in the game's archives; any other rule not.
    const Md2EngineRule* missingSkin = nullptr;
    const Md2EngineRule* tooManyFrames = nullptr;
    for (size_t i = 0; i < md2EngineRuleCount; ++i) {
        const Md2EngineRule& rule = md2EngineRules[i];
        if (rule.engine == Md2EngineId::q2pro && rule.measure == Md2Measure::skinMissing) {
            missingSkin = &rule;
        } else if (rule.engine == Md2EngineId::q2pro && rule.measure == Md2Measure::frames &&
                   rule.result == Md2EngineResult::refuses) {
            tooManyFrames = &rule;
        }
    }
    ASSERT_NE(missingSkin, nullptr);
    ASSERT_NE(tooManyFrames, nullptr);
    verdict.broken = {{missingSkin, 1, 0}};
    EXPECT_EQ(verdictSeverity(verdict, q2pro, false), Md2Severity::warning);
    EXPECT_EQ(verdictSeverity(verdict, q2pro, true), Md2Severity::error);
    verdict.broken.push_back({tooManyFrames, 2000, -1});
    EXPECT_EQ(verdictSeverity(verdict, q2pro, false), Md2Severity::error);
    verdict.broken.clear();

    MemoryFiles memory;
    memory.files["a.md2"] = modelNaming({"a.pcx"}, 1000);
    memory.files["a.pcx"] = pcx(8, 8);
    const FileSource source{&memory, readMemory, listMemory};
    const uint32_t q2rtx = 1u << uint32_t(Md2EngineId::q2rtx);
    EXPECT_EQ(tallyChecks(checkModels(source, {{"a.md2", {}}}, false, q2rtx)).modelsWithErrors, 1);
    const uint32_t kmquake2 = 1u << uint32_t(Md2EngineId::kmquake2);
    const std::vector<CheckedModel> checked = checkModels(source, {{"a.md2", {}}}, false, kmquake2);
    EXPECT_EQ(tallyChecks(checked).modelsWithErrors, 0);
    EXPECT_EQ(checkTargetKeys(kmquake2 | q2rtx), (std::vector<std::string>{"q2rtx", "kmquake2"}));
}

}  // namespace
