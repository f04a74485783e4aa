// The engine rule table and verdicts: models' facts just inside and just past every limit the engines' sources
// set, with each engine's expected result worked out from those sources; where a loader stops; skins judged one by
// one; the table's own records.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/md2Engines.h"

namespace {

using Results = std::array<Md2EngineResult, md2EngineCount>;

constexpr Md2EngineResult L = Md2EngineResult::loads;
constexpr Md2EngineResult W = Md2EngineResult::drawsWithoutSkin;
constexpr Md2EngineResult N = Md2EngineResult::drawsNothing;
constexpr Md2EngineResult X = Md2EngineResult::refuses;
constexpr Md2EngineResult Q = Md2EngineResult::quits;
constexpr Md2EngineResult C = Md2EngineResult::crashes;

Md2SkinFileFact pcxSkin(int32_t width, int32_t height)
{
    return {true, Md2SkinFormat::pcx, width, height};
}

// Well inside every limit: 100 vertices each with its own texture coordinate, 100 triangles, 10 frames, one skin.
Md2ModelFacts smallModel()
{
    Md2ModelFacts facts;
    facts.skinWidth = 256;
    facts.skinHeight = 256;
    facts.vertices = 100;
    facts.texCoords = 100;
    facts.triangles = 100;
    facts.frames = 10;
    facts.skins = 1;
    facts.weldedCorners = 100;
    facts.weldedIndexPairs = 100;
    facts.skinFiles = {pcxSkin(256, 256)};
    return facts;
}

// Keeps both welded counts equal to the vertex count, so a vertex case moves all three together
// and no welded count is left behind at 100.
Md2ModelFacts withVertices(int32_t vertices)
{
    Md2ModelFacts facts = smallModel();
    facts.vertices = vertices;
    facts.weldedCorners = vertices;
    facts.weldedIndexPairs = vertices;
    return facts;
}

// 2,048 vertices and 1,500 triangles: id's 2 MiB hunk holds 251 such frames (26,324 bytes before the frames and
// 8,232 a frame); Q2PRO's 16 MiB GPU hunk 1,023 (16,384 bytes a frame and 16,384 of texture coordinates); Quake
// II RTX's 50 MiB path-tracer hunk 799 frames of positions, normals and texture coordinates (65,536 bytes) and
// 581 once the 24,576 bytes of tangents are added.
Md2ModelFacts bigFrames(int32_t frames)
{
    Md2ModelFacts facts = withVertices(2048);
    // Texture coordinates rise with the vertices, giving the 4 x 2,048 bytes counted in the 26,324
    // before the frames: 68 header, 64 for the one skin name, 8,192 coordinates and 18,000 for
    // 1,500 triangles at 12 bytes. Each 8,232-byte frame is 4 bytes per vertex plus 40.
    facts.texCoords = 2048;
    facts.triangles = 1500;
    facts.frames = frames;
    return facts;
}

Md2ModelFacts withTriangles(int32_t triangles)
{
    Md2ModelFacts facts = smallModel();
    facts.triangles = triangles;
    return facts;
}

Md2ModelFacts withFrames(int32_t frames)
{
    Md2ModelFacts facts = smallModel();
    facts.frames = frames;
    return facts;
}

Md2ModelFacts withSkins(int32_t skins)
{
    Md2ModelFacts facts = smallModel();
    facts.skins = skins;
    // The file list is resized with the header's skin count, each entry a 256 x 256 PCX, so a
    // skin-count case tests only the count and no file fact.
    facts.skinFiles.assign(size_t(skins), pcxSkin(256, 256));
    return facts;
}

// Replaces the one skin file while the header still claims one skin, so the file's own format,
// size or absence is all that changes.
Md2ModelFacts withSkinFile(Md2SkinFileFact skin)
{
    Md2ModelFacts facts = smallModel();
    facts.skinFiles = {skin};
    return facts;
}

// Used by cases that edit a field no helper covers, or several fields at once; the edit runs after
// smallModel, so everything else stays well inside.
Md2ModelFacts changed(std::function<void(Md2ModelFacts&)> change)
{
    Md2ModelFacts facts = smallModel();
    change(facts);
    return facts;
}

// One row of the boundary table: the name is printed on a mismatch, and expected is read by engine
// position.
struct BoundaryCase {
    const char* name;
    Md2ModelFacts facts;
    // quake2-gl, quake2-soft, yquake2, q2pro, q2rtx, kmquake2
    Results expected;
};

// Builds the failure message: the result name, then per broken rule its text, its source and the
// value the engine measured. This shows which limit produced an unexpected result.
std::string describe(const Md2EngineVerdict& verdict)
{
    std::string text = md2EngineResultName(verdict.result);
    for (const Md2BrokenRule& broken : verdict.broken)
        text +=
            std::string("; ") + broken.rule->text + " [" + broken.rule->source + "] = " + std::to_string(broken.value);
    return text;
}

TEST(Md2Engines, eachEngineGivesTheResultItsSourceSetsJustInsideAndJustPastEveryLimit)
{
    const std::vector<BoundaryCase> cases = {
        {"well inside", smallModel(), {L, L, L, L, L, L}},
        {"version 7", changed([](Md2ModelFacts& f) { f.version = 7; }), {X, X, X, X, X, X}},
        // id's software renderer draws into 2,003 points, aligned by up to 31 bytes of a 40-byte point.
        {"2,002 vertices", withVertices(2002), {L, L, L, L, L, L}},
        {"2,003 vertices", withVertices(2003), {L, C, L, L, L, L}},
        {"2,048 vertices", withVertices(2048), {L, C, L, L, L, L}},
        {"2,049 vertices", withVertices(2049), {X, X, X, X, X, L}},
        {"4,096 triangles", withTriangles(4096), {L, L, L, L, L, L}},
        {"4,097 triangles", withTriangles(4097), {L, L, L, L, X, L}},
        {"6,144 triangles", withTriangles(6144), {L, L, L, L, X, L}},
        {"6,145 triangles", withTriangles(6145), {L, L, L, X, X, L}},
        {"21,845 triangles", withTriangles(21845), {L, L, L, X, X, L}},
        {"21,846 triangles overrun KMQuake2's 65,536 indices", withTriangles(21846), {L, L, L, X, X, C}},
        {"6,144 welded corners",
         changed([](Md2ModelFacts& f) {
             // Triangles stay at 6,144, which Q2PRO accepts, so its refusal in the next case comes
             // from the 6,145th welded corner alone.
             f.triangles = 6144;
             f.weldedCorners = 6144;
         }),
         {L, L, L, L, X, L}},
        {"6,145 welded corners",
         changed([](Md2ModelFacts& f) {
             f.triangles = 6144;
             f.weldedCorners = 6145;
         }),
         {L, L, L, X, X, L}},
        {"16,384 welded index pairs",
         changed([](Md2ModelFacts& f) {
             // 6,000 triangles and welded corners stay below the 6,144 limit, so only the index
             // pair count crosses a line: at 16,385 KMQuake2 crashes while Q2PRO still loads.
             f.triangles = 6000;
             f.weldedCorners = 6000;
             f.weldedIndexPairs = 16384;
         }),
         {L, L, L, L, X, L}},
        {"16,385 welded index pairs",
         changed([](Md2ModelFacts& f) {
             f.triangles = 6000;
             f.weldedCorners = 6000;
             f.weldedIndexPairs = 16385;
         }),
         {L, L, L, L, X, C}},
        {"255 frames", withFrames(255), {L, L, L, L, L, L}},
        {"256 frames", withFrames(256), {L, L, L, L, L, L}},
        {"257 frames", withFrames(257), {L, L, L, L, L, L}},
        {"512 frames", withFrames(512), {L, L, L, L, L, L}},
        {"513 frames", withFrames(513), {L, L, L, L, L, X}},
        {"1,024 frames", withFrames(1024), {L, L, L, L, L, X}},
        {"1,025 frames", withFrames(1025), {L, L, L, X, X, X}},
        {"32 skins", withSkins(32), {L, L, L, L, L, L}},
        {"33 skins", withSkins(33), {C, C, L, X, X, X}},
        {"header skin 480 tall", changed([](Md2ModelFacts& f) { f.skinHeight = 480; }), {L, L, L, L, L, L}},
        {"header skin 481 tall", changed([](Md2ModelFacts& f) { f.skinHeight = 481; }), {X, X, X, L, X, L}},
        {"header skin 640 wide", changed([](Md2ModelFacts& f) { f.skinWidth = 640; }), {L, L, L, L, L, L}},
        {"header skin 641 wide", changed([](Md2ModelFacts& f) { f.skinWidth = 641; }), {L, L, L, L, X, L}},
        {"header skin 8,193 wide", changed([](Md2ModelFacts& f) { f.skinWidth = 8193; }), {L, L, L, X, X, L}},
        {"header skin 0 wide", changed([](Md2ModelFacts& f) { f.skinWidth = 0; }), {L, L, L, X, X, L}},
        // id's GL renderer and KMQuake2 upload an 8-bit picture through a 512 x 256 buffer.
        {"PCX skin 640 x 204", withSkinFile(pcxSkin(640, 204)), {L, L, L, L, L, L}},
        {"PCX skin 641 x 204", withSkinFile(pcxSkin(641, 204)), {W, N, L, L, W, W}},
        {"PCX skin 641 x 205, never read far enough to upload", withSkinFile(pcxSkin(641, 205)), {W, N, L, L, W, W}},
        {"PCX skin 256 x 480", withSkinFile(pcxSkin(256, 480)), {L, L, L, L, L, L}},
        {"PCX skin 256 x 481", withSkinFile(pcxSkin(256, 481)), {W, N, L, L, W, W}},
        {"PCX skin 512 x 256", withSkinFile(pcxSkin(512, 256)), {L, L, L, L, L, L}},
        {"PCX skin 512 x 257", withSkinFile(pcxSkin(512, 257)), {X, L, L, L, L, X}},
        {"PCX skin 640 x 480", withSkinFile(pcxSkin(640, 480)), {X, L, L, L, L, X}},
        {"TGA skin 1,024 square", withSkinFile({true, Md2SkinFormat::tga, 1024, 1024}), {L, N, L, L, L, L}},
        {"PNG skin", withSkinFile({true, Md2SkinFormat::png, 256, 256}), {W, N, L, L, L, L}},
        {"PNG skin 8,192 wide", withSkinFile({true, Md2SkinFormat::png, 8192, 256}), {W, N, L, L, L, L}},
        {"PNG skin 8,193 wide", withSkinFile({true, Md2SkinFormat::png, 8193, 256}), {W, N, L, W, L, L}},
        {"WAL skin 4,097 wide", withSkinFile({true, Md2SkinFormat::wal, 4097, 16}), {L, L, L, L, W, L}},
        {"skin not found", withSkinFile({}), {W, N, W, W, W, W}},
        {"no vertices", withVertices(0), {X, X, X, N, N, X}},
        {"2 vertices", withVertices(2), {L, L, L, N, N, L}},
        {"no texture coordinates", changed([](Md2ModelFacts& f) { f.texCoords = 0; }), {X, X, X, N, N, L}},
        {"2 texture coordinates", changed([](Md2ModelFacts& f) { f.texCoords = 2; }), {L, L, L, N, N, L}},
        {"no triangles", withTriangles(0), {X, X, X, N, N, X}},
        {"no frames", withFrames(0), {X, X, X, N, N, X}},
        {"GL commands cut off by the file's end",
         changed([](Md2ModelFacts& f) {
             // The end offset minus one leaves the last GL command byte outside the file. Only
             // yquake2 refuses this; the other five load.
             f.glCommands = 10;
             f.fileSize = md2FactsEndOffset(f) - 1;
         }),
         {L, L, X, L, L, L}},
        {"2,048 vertices, 251 frames", bigFrames(251), {L, C, L, L, L, L}},
        {"2,048 vertices, 252 frames", bigFrames(252), {Q, Q, L, L, L, L}},
        {"2,048 vertices, 508 frames", bigFrames(508), {Q, Q, L, L, L, L}},
        {"2,048 vertices, 509 frames", bigFrames(509), {Q, Q, L, L, L, L}},
        {"2,048 vertices, 581 frames", bigFrames(581), {Q, Q, L, L, L, X}},
        {"2,048 vertices, 582 frames", bigFrames(582), {Q, Q, L, L, C, X}},
        {"2,048 vertices, 799 frames", bigFrames(799), {Q, Q, L, L, C, X}},
        {"2,048 vertices, 800 frames", bigFrames(800), {Q, Q, L, L, X, X}},
        {"2,048 vertices, 1,023 frames", bigFrames(1023), {Q, Q, L, L, X, X}},
        {"2,048 vertices, 1,024 frames", bigFrames(1024), {Q, Q, L, X, X, X}},
    };
    // Each case runs through every engine in md2Engines order, so expected[e] must follow that
    // order. Results are compared by name so a failure prints readable words rather than enum
    // numbers.
    for (const BoundaryCase& c : cases) {
        for (size_t e = 0; e < md2EngineCount; ++e) {
            const Md2EngineVerdict verdict = md2EngineVerdict(md2Engines[e].id, c.facts);
            EXPECT_EQ(md2EngineResultName(verdict.result), std::string(md2EngineResultName(c.expected[e])))
                << c.name << " in " << md2Engines[e].key << ": " << describe(verdict);
        }
    }
}

TEST(Md2Engines, thePathTracerKeepsEveryCornerWhenAllNormalsAreOne)
{
    // 1,500 triangles keep 4,500 corners: 198,000 bytes a frame with tangents, so 264 frames fit and 265 do not.
    for (const auto& [frames, expected] : {std::pair{264, L}, std::pair{265, C}}) {
        // 4,500 corners at 198,000 bytes a frame is 44 bytes a corner. 52,428,800 / 198,000 is
        // about 264.8, so 264 frames fit the 50 MiB hunk.
        Md2ModelFacts facts = bigFrames(frames);
        facts.sameNormals = true;
        EXPECT_EQ(md2EngineVerdict(Md2EngineId::q2rtx, facts).result, expected) << frames;
        // Without sameNormals the per-vertex layout applies, and both counts stay under its
        // 581-frame limit, so both load.
        facts.sameNormals = false;
        EXPECT_EQ(md2EngineVerdict(Md2EngineId::q2rtx, facts).result, L) << frames;
    }
}

TEST(Md2Engines, aLoaderThatStopsLeavesItsLaterChecksUnmet)
{
    // Q2PRO returns an empty model before it validates anything else.
    Md2ModelFacts facts = withFrames(0);
    facts.vertices = 4000;
    facts.skins = 40;
    // Vertices at 4,000 and skins at 40 would each break a rule on their own. Q2PRO's single
    // broken rule shows it never reached them.
    Md2EngineVerdict q2pro = md2EngineVerdict(Md2EngineId::q2pro, facts);
    EXPECT_EQ(q2pro.result, N);
    ASSERT_EQ(q2pro.broken.size(), 1u);
    EXPECT_EQ(q2pro.broken[0].rule->measure, Md2Measure::frames);

    // id's loader takes its hunk before any other check, so an oversized model quits whatever else is wrong.
    Md2ModelFacts big = bigFrames(300);
    // 2,100 vertices would be refused by themselves. The memory rule is still the only one
    // reported, so it is checked first.
    big.vertices = 2100;
    Md2EngineVerdict id = md2EngineVerdict(Md2EngineId::quake2Gl, big);
    EXPECT_EQ(id.result, Q);
    ASSERT_EQ(id.broken.size(), 1u);
    EXPECT_EQ(id.broken[0].rule->measure, Md2Measure::memory);

    // A crash drawing does not stop loading: the software renderer's missing skin is reported beside it.
    Md2ModelFacts both = withVertices(2048);
    // One skin file, default-built, reads as not found. At 2,048 vertices the software renderer
    // crashes, and the missing skin is a second broken rule.
    both.skinFiles = {{}};
    Md2EngineVerdict soft = md2EngineVerdict(Md2EngineId::quake2Soft, both);
    EXPECT_EQ(soft.result, C);
    EXPECT_EQ(soft.broken.size(), 2u);
}

TEST(Md2Engines, skinsAreJudgedOneByOneWithTheirIndex)
{
    Md2ModelFacts facts = smallModel();
    facts.skins = 3;
    // Skin 0 is fine, skin 1 is missing, and skin 2 is a TGA, which the software renderer does not
    // draw. Broken entries carry these zero-based positions in skinFiles.
    facts.skinFiles = {pcxSkin(256, 256), {}, {true, Md2SkinFormat::tga, 1000, 256}};
    const Md2EngineVerdict soft = md2EngineVerdict(Md2EngineId::quake2Soft, facts);
    ASSERT_EQ(soft.broken.size(), 2u);
    EXPECT_EQ(soft.broken[0].rule->measure, Md2Measure::skinMissing);
    EXPECT_EQ(soft.broken[0].skin, 1);
    EXPECT_EQ(soft.broken[1].rule->measure, Md2Measure::skinFormat);
    EXPECT_EQ(soft.broken[1].skin, 2);
    // A size rule concerns only its formats: a 1,000-wide TGA is no PCX over 640.
    EXPECT_TRUE(md2EngineVerdict(Md2EngineId::quake2Gl, facts).broken.size() == 1u);
}

TEST(Md2Engines, countsTheCallerDidNotGiveAreNotJudged)
{
    Md2ModelFacts facts = bigFrames(1024);
    // A welded count of -1 means the caller did not supply it.
    facts.weldedCorners = -1;
    facts.weldedIndexPairs = -1;
    // The boundary table expects Q2PRO to refuse this model. With the welded counts unknown, the
    // rules that depend on them are skipped, and the model loads.
    EXPECT_EQ(md2EngineVerdict(Md2EngineId::q2pro, facts).result, L);
    EXPECT_EQ(md2EngineVerdict(Md2EngineId::kmquake2, facts).broken.size(), 1u);  // only its 512 frames
    facts.sameNormals = true;  // the path tracer then needs no welded count
    // With sameNormals the path tracer uses the 4,500 kept corners instead of a welded count, so
    // it still refuses these 1,024 frames.
    EXPECT_EQ(md2EngineVerdict(Md2EngineId::q2rtx, facts).result, X);
}

TEST(Md2Engines, theMemoryMeasureFollowsEachEnginesArithmetic)
{
    const Md2ModelFacts facts = bigFrames(251);
    // 68 + 64 + 4 x 2,048 + 12 x 1,500 + 251 x 8,232 = 2,092,556, rounded up to 32.
    EXPECT_EQ(md2FactsEndOffset(facts), 2092556);
    // 2,092,556 rounded up to a multiple of 32 is 65,393 x 32 = 2,092,576, id's hunk measure.
    EXPECT_EQ(md2EngineMeasure(Md2EngineId::quake2Gl, Md2Measure::memory, facts), 2092576);
    // Q2PRO's GPU hunk takes 8 bytes per vertex per frame and 8 per vertex once, which is 16,384 a
    // frame plus 16,384 for 2,048 vertices.
    EXPECT_EQ(md2EngineMeasure(Md2EngineId::q2pro, Md2Measure::memory, facts), 8 * 2048 * 251 + 8 * 2048);
    // yquake2 has no memory measure and gives -1; this matches its loading every bigFrames case in
    // the table.
    EXPECT_EQ(md2EngineMeasure(Md2EngineId::yquake2, Md2Measure::memory, facts), -1);
}

TEST(Md2Engines, theTableNamesEveryEngineAndWhereEachRuleComesFrom)
{
    std::set<std::string> keys;
    for (const Md2Engine& engine : md2Engines) {
        keys.insert(engine.key);
        // The lookup must return the table entry itself, by address, not an equal copy.
        EXPECT_EQ(findMd2Engine(engine.key), &engine);
        // Each engine records a 40-character commit, the length of a full hexadecimal git hash.
        EXPECT_EQ(std::string(engine.commit).size(), 40u) << engine.key;
    }
    // Equal sizes mean no two engines share a key, since the set drops duplicates.
    EXPECT_EQ(keys.size(), md2EngineCount);
    EXPECT_EQ(findMd2Engine("quake3"), nullptr);
    for (size_t i = 0; i < md2EngineRuleCount; ++i) {
        const Md2EngineRule& rule = md2EngineRules[i];
        const std::string source = rule.source;
        EXPECT_NE(source.find(':'), std::string::npos) << i << " " << rule.text;
        // A rule's allowed range must not be inverted. Each message carries the rule's index and
        // text so a bad entry is easy to find.
        EXPECT_LE(rule.minimum, rule.maximum) << i << " " << rule.text;
        // An engine's rules sit together, so its loader's order reads top to bottom.
        if (i > 0 && md2EngineRules[i - 1].engine != rule.engine) {
            for (size_t j = 0; j < i; ++j) EXPECT_NE(md2EngineRules[j].engine, rule.engine) << i;
        }
    }
}

}  // namespace
