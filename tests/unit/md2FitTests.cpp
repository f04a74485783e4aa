// Fitting a made MD2 to the engines: the limits asked of the engine table, a skin made smaller, a mesh simplified
// under the limits with one index list for every keyframe, its texture seams and borders kept and the distance
// moved reported, degenerate triangles dropped, runs thinned to fit frame counts and memory, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "convert/md2Fit.h"
#include "model/md2Animations.h"
#include "model/md2Check.h"

namespace {

uint32_t only(Md2EngineId engine)
{
    return 1u << uint32_t(engine);
}

constexpr uint32_t allEngines = (1u << md2EngineCount) - 1;

// A wavy n x n grid of quads in two texture islands split down the middle column (its vertices doubled, one per
// island: a seam), texture coordinates in skin pixels, every vertex moving its own way in each keyframe.
constexpr float rightIsland = 200.0f;

Vec3 gridPose(int x, int y, int frame)
{
    const float z = 2.0f * std::sin(x * 0.3f) * std::cos(y * 0.2f);
    return {float(x), float(y), z + 0.5f * float(frame) * std::sin(0.1f * float(x) + 0.07f * float(y) + frame)};
}

PosedMesh grid(int n, int frames)
{
    PosedMesh mesh;
    const int side = n + 1;
    const int half = n / 2;
    // Vertex (x, y) is y * side + x; the seam column's right-island twins follow them all.
    const auto id = [&](int x, int y, bool right) { return right && x == half ? side * side + y : y * side + x; };
    mesh.vertexCount = side * side + side;
    for (int f = 0; f < frames; ++f) {
        mesh.frameNames.push_back("wave" + std::to_string(100 + f).substr(1));
        for (int v = 0; v < side * side; ++v) mesh.positions.push_back(gridPose(v % side, v / side, f));
        for (int y = 0; y < side; ++y) mesh.positions.push_back(gridPose(half, y, f));
    }
    const auto corner = [&](PosedTriangle& t, int k, int x, int y, bool right) {
        t.vertex[k] = id(x, y, right);
        t.texCoord[k][0] = right ? rightIsland + 2.0f * float(x - half) : 2.0f * float(x);
        t.texCoord[k][1] = 2.0f * float(y);
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const bool right = x >= half;
            PosedTriangle a;
            PosedTriangle b;
            corner(a, 0, x, y, right), corner(a, 1, x + 1, y, right), corner(a, 2, x + 1, y + 1, right);
            corner(b, 0, x, y, right), corner(b, 1, x + 1, y + 1, right), corner(b, 2, x, y + 1, right);
            mesh.triangles.push_back(a);
            mesh.triangles.push_back(b);
        }
    }
    mesh.texCoordsInPixels = true;
    mesh.skinWidth = 400;
    mesh.skinHeight = 400;
    return mesh;
}

// The geometry and names of a mesh without a skin picture (which cannot be copied).
PosedMesh copyOf(const PosedMesh& from)
{
    PosedMesh mesh;
    mesh.vertexCount = from.vertexCount;
    mesh.frameNames = from.frameNames;
    mesh.positions = from.positions;
    mesh.normals = from.normals;
    mesh.triangles = from.triangles;
    mesh.texCoordsInPixels = from.texCoordsInPixels;
    mesh.skinWidth = from.skinWidth;
    mesh.skinHeight = from.skinHeight;
    return mesh;
}

// Three vertices and one triangle per keyframe, keyframes named in runs of the given lengths.
PosedMesh runsMesh(const std::vector<std::pair<std::string, int>>& runs)
{
    PosedMesh mesh;
    mesh.vertexCount = 3;
    for (const auto& [name, length] : runs) {
        for (int k = 0; k < length; ++k) {
            mesh.frameNames.push_back(name + std::to_string(1000 + k).substr(1));
            const float at = float(mesh.frameNames.size());
            mesh.positions.insert(mesh.positions.end(), {{at, 0, 0}, {at, 1, 0}, {at, 0, 1}});
        }
    }
    PosedTriangle t;
    t.vertex[1] = 1;
    t.vertex[2] = 2;
    mesh.triangles.push_back(t);
    return mesh;
}

}  // namespace

TEST(Md2Fit, LimitsComeFromTheEngineTable)
{
    const struct {
        Md2Measure measure;
        uint32_t engines;
        int64_t tightest;
    } cases[] = {
        {Md2Measure::vertices, allEngines, 2002},  // the software renderer's stack array
        {Md2Measure::vertices, only(Md2EngineId::q2pro), 2048},
        {Md2Measure::triangles, allEngines, 4096},  // Q2RTX
        {Md2Measure::triangles, only(Md2EngineId::q2pro), 6144},
        {Md2Measure::triangles, only(Md2EngineId::yquake2), INT64_MAX},
        {Md2Measure::frames, only(Md2EngineId::kmquake2), 512},
        {Md2Measure::frames, only(Md2EngineId::q2pro) | only(Md2EngineId::q2rtx), 1024},
        // Yamagi reads over 32 skins and says so: a rule whose result is "loads" limits nothing.
        {Md2Measure::skins, only(Md2EngineId::yquake2), INT64_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md2TightestMaximum(c.measure, c.engines), c.tightest) << int(c.measure) << " " << c.engines;
    }
    // Skin rules by the format concerned: a PCX's pixels are limited, a PNG's are not.
    EXPECT_EQ(md2TightestMaximum(Md2Measure::skinPixels, allEngines, uint8_t(Md2SkinFormat::pcx)), 512 * 256);
    EXPECT_EQ(md2TightestMaximum(Md2Measure::skinPixels, allEngines, uint8_t(Md2SkinFormat::png)), INT64_MAX);
    const Md2MeshLimits all = md2MeshLimits(allEngines);
    EXPECT_EQ(all.vertices, 2002);
    EXPECT_EQ(all.triangles, 4096);
    EXPECT_EQ(all.weldedCorners, 6144);
    EXPECT_EQ(md2MeshLimits(only(Md2EngineId::kmquake2)).triangles, 65536 / 3);
}

TEST(Md2Fit, SkinMadeSmallerInProportion)
{
    const struct {
        int32_t width, height;
        uint32_t engines;
        Md2SkinFormat format;
        int32_t fittedWidth, fittedHeight;
    } cases[] = {
        {1024, 1024, allEngines, Md2SkinFormat::png, 480, 480},  // 480 tall in the header
        {1024, 512, allEngines, Md2SkinFormat::png, 640, 320},   // Q2RTX's 640 wide
        {1024, 512, allEngines, Md2SkinFormat::pcx, 512, 256},   // an 8-bit upload of 512 x 256 pixels at most
        {256, 256, allEngines, Md2SkinFormat::pcx, 256, 256},
        {1024, 1024, only(Md2EngineId::q2pro), Md2SkinFormat::png, 1024, 1024},
    };
    for (const auto& c : cases) {
        const Md2SkinSize size = fitSkinSize(c.width, c.height, c.engines, c.format);
        EXPECT_EQ(size.width, c.fittedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.fittedHeight) << c.width << "x" << c.height;
    }
}

TEST(Md2Fit, SimplifiedMeshKeepsSeamsBordersAndOneIndexListForEveryKeyframe)
{
    const int n = 60;
    const PosedMesh original = grid(n, 3);
    PosedMesh mesh = copyOf(original);
    float moved = 0.0f;
    std::string reason;
    ASSERT_TRUE(simplifyPosedMesh(mesh, 1000, moved, reason)) << reason;
    ASSERT_LE(mesh.triangles.size(), 1000u);
    ASSERT_GE(mesh.triangles.size(), 500u);
    ASSERT_EQ(mesh.positions.size(), size_t(mesh.vertexCount) * 3);

    // Every kept vertex is one of the originals in every keyframe: the first pose finds it, the others must match.
    std::map<std::tuple<float, float, float>, int> byFirstPose;
    for (int v = 0; v < original.vertexCount; ++v) {
        const Vec3& p = original.positions[size_t(v)];
        byFirstPose[{p.x, p.y, p.z}] = v;
    }
    std::set<std::pair<int, int>> border;
    for (int v = 0; v < mesh.vertexCount; ++v) {
        const Vec3& p = mesh.positions[size_t(v)];
        const auto found = byFirstPose.find({p.x, p.y, p.z});
        ASSERT_NE(found, byFirstPose.end()) << v;
        for (size_t f = 1; f < 3; ++f) {
            const Vec3& was = original.positions[f * size_t(original.vertexCount) + size_t(found->second)];
            const Vec3& is = mesh.positions[f * size_t(mesh.vertexCount) + size_t(v)];
            EXPECT_TRUE(was.x == is.x && was.y == is.y && was.z == is.z) << "vertex " << v << " keyframe " << f;
        }
        if (p.x == 0 || p.y == 0 || p.x == n || p.y == n) border.insert({int(p.x), int(p.y)});
    }
    // Locked borders: all 4n of the grid's border points are still there.
    EXPECT_EQ(border.size(), size_t(4 * n));
    // The seam is whole: no triangle takes texture coordinates from both islands.
    for (const PosedTriangle& t : mesh.triangles) {
        const bool right = t.texCoord[0][0] >= rightIsland;
        EXPECT_EQ(t.texCoord[1][0] >= rightIsland, right);
        EXPECT_EQ(t.texCoord[2][0] >= rightIsland, right);
    }
    // The distance is measured over every keyframe: the same mesh with a keyframe three times the size reports
    // three times as much.
    PosedMesh scaled = grid(n, 1);
    scaled.frameNames.push_back("big");
    for (int v = 0; v < scaled.vertexCount; ++v) {
        const Vec3 p = scaled.positions[size_t(v)];
        scaled.positions.push_back({3 * p.x, 3 * p.y, 3 * p.z});
    }
    PosedMesh single = grid(n, 1);
    float movedSingle = 0.0f;
    float movedScaled = 0.0f;
    ASSERT_TRUE(simplifyPosedMesh(single, 1000, movedSingle, reason));
    ASSERT_TRUE(simplifyPosedMesh(scaled, 1000, movedScaled, reason));
    EXPECT_GT(movedSingle, 0.5f);  // a dropped grid vertex lies at least a cell from any kept one
    EXPECT_LT(movedSingle, float(n));
    EXPECT_NEAR(movedScaled, 3 * movedSingle, 1e-3f * movedScaled);
}

TEST(Md2Fit, MeshThatCannotBeSimplifiedIsRefusedUntouched)
{
    // Separate triangles are all border: nothing can be collapsed with the borders kept.
    PosedMesh mesh;
    mesh.frameNames = {"still"};
    for (int i = 0; i < 300; ++i) {
        PosedTriangle t;
        for (int k = 0; k < 3; ++k) {
            t.vertex[k] = mesh.vertexCount++;
            mesh.positions.push_back({float(i), float(k), float(k == 2)});
        }
        mesh.triangles.push_back(t);
    }
    const PosedMesh before = copyOf(mesh);
    float moved = 0.0f;
    std::string reason;
    EXPECT_FALSE(simplifyPosedMesh(mesh, 100, moved, reason));
    EXPECT_EQ(reason,
              "the mesh cannot be simplified under 100 triangles with its borders and texture seams kept: it "
              "stops at 300");
    EXPECT_EQ(mesh.triangles.size(), before.triangles.size());
    EXPECT_EQ(mesh.vertexCount, before.vertexCount);
}

TEST(Md2Fit, LongRunsThinnedToFitFramesAndMemory)
{
    // KMQuake2 loads 512 keyframes: the long run alone takes every second one, the short run keeps its rate.
    PosedMesh mesh = runsMesh({{"long", 601}, {"short", 11}});
    Md2ModelFacts written;
    written.vertices = 3;
    written.texCoords = 3;
    written.triangles = 1;
    written.frames = 612;
    std::vector<Md2RunThinned> runs;
    std::string reason;
    ASSERT_TRUE(thinKeyframes(mesh, written, only(Md2EngineId::kmquake2), runs, reason)) << reason;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, "long");
    EXPECT_EQ(runs[0].step, 2);
    EXPECT_EQ(runs[0].after, 301);
    ASSERT_EQ(mesh.frameNames.size(), 301u + 11u);
    ASSERT_EQ(mesh.positions.size(), 3 * mesh.frameNames.size());
    // Renumbered so the runs read back as two; keyframe k is the source's 2k, the last its last.
    const std::vector<Md2Animation> back = findAnimations(mesh.frameNames);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].last, 300);
    EXPECT_EQ(mesh.frameNames[300], "long300");
    EXPECT_EQ(mesh.positions[3 * 10].x, 21.0f);
    EXPECT_EQ(mesh.positions[3 * 300].x, 601.0f);
    EXPECT_EQ(mesh.positions[3 * 301].x, 602.0f);

    // The id renderers' 2 MiB hunk with 2,000 vertices a keyframe holds about 260: both runs of 200 give way,
    // longest first, to the most that fits.
    mesh = runsMesh({{"walk", 200}, {"run", 200}});
    written.vertices = 2000;
    written.frames = 400;
    ASSERT_TRUE(thinKeyframes(mesh, written, only(Md2EngineId::quake2Gl), runs, reason)) << reason;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_LE(mesh.frameNames.size(), 260u);
    written.frames = int32_t(mesh.frameNames.size());
    EXPECT_FALSE(framesOverTargets(written, only(Md2EngineId::quake2Gl)));
    written.frames = 262;
    EXPECT_TRUE(framesOverTargets(written, only(Md2EngineId::quake2Gl)));
}

TEST(Md2Fit, TooManyRunsAreRefusedWithTheFix)
{
    std::vector<std::pair<std::string, int>> runs;
    for (int i = 0; i < 300; ++i) runs.push_back({"r" + std::string(1, char('a' + i % 26)) + char('a' + i / 26), 2});
    PosedMesh mesh = runsMesh(runs);
    Md2ModelFacts written;
    written.vertices = 3;
    written.texCoords = 3;
    written.triangles = 1;
    written.frames = 600;
    std::vector<Md2RunThinned> thinned;
    std::string reason;
    EXPECT_FALSE(thinKeyframes(mesh, written, only(Md2EngineId::kmquake2), thinned, reason));
    EXPECT_EQ(reason,
              "600 keyframes, each of the 300 runs down to its first and last, are still more than the "
              "targeted engines load: fewer animations (--anim NAME)");
    EXPECT_EQ(mesh.frameNames.size(), 600u);
    // Q2PRO loads 1,024: nothing to do.
    EXPECT_TRUE(thinKeyframes(mesh, written, only(Md2EngineId::q2pro), thinned, reason));
    EXPECT_TRUE(thinned.empty());
}

TEST(Md2Fit, WrittenFittedLoadsInEveryEngineWithDegenerateTrianglesDropped)
{
    PosedMesh mesh = grid(100, 2);  // 20,000 triangles, 10,302 vertices
    std::vector<uint8_t> bytes;
    Md2WriteStats stats;
    Md2FitFacts fit;
    std::string reason;
    bool refused = false;
    ASSERT_TRUE(writeFittedMd2(mesh, {false, "skin.png"}, allEngines, bytes, stats, fit, reason, refused)) << reason;
    EXPECT_TRUE(fit.simplified);
    EXPECT_EQ(fit.trianglesBefore, 20000);
    EXPECT_LE(fit.verticesAfter, 2002);
    EXPECT_LE(fit.trianglesAfter, 4096);
    EXPECT_GT(fit.largestMove, 0.0f);
    Md2ModelFacts facts;
    ASSERT_TRUE(md2FactsOf(bytes.data(), bytes.size(), facts));
    for (const Md2EngineVerdict& verdict : md2EngineVerdicts(facts)) {
        EXPECT_EQ(verdict.result, Md2EngineResult::loads) << md2Engines[size_t(verdict.engine)].key;
    }
    for (const Md2Finding& finding : checkMd2Bytes(bytes.data(), bytes.size())) {
        EXPECT_NE(finding.rule, Md2RuleId::degenerateTriangle) << finding.text;
    }

    // Unsimplified, the sliver is the one triangle dropped.
    PosedMesh small = runsMesh({{"still", 1}});
    small.vertexCount = 4;
    small.positions.push_back({1.0f, 1e-5f, 0});  // vertex 0 is (1, 0, 0): quantised onto it
    PosedTriangle flat;
    flat.vertex[0] = 0;
    flat.vertex[1] = 3;
    flat.vertex[2] = 1;
    small.triangles.push_back(flat);
    small.texCoordsInPixels = true;
    small.skinWidth = small.skinHeight = 8;
    // The skin was made smaller before, and the report says so: those facts stay, the mesh's start afresh.
    fit.skinFromWidth = 1024;
    fit.skinFromHeight = 512;
    ASSERT_TRUE(writeFittedMd2(small, {}, allEngines, bytes, stats, fit, reason, refused)) << reason;
    EXPECT_EQ(fit.degenerateDropped, 1);
    EXPECT_EQ(stats.triangles, 1);
    EXPECT_FALSE(fit.simplified);
    EXPECT_EQ(fit.skinFromWidth, 1024);
    EXPECT_EQ(fit.skinFromHeight, 512);
}

// Fitting measures its rounds on bytes without every keyframe's normals; what it returns is always the mesh it
// leaves written whole, whichever steps it took.
TEST(Md2Fit, FittedBytesAreTheMeshAsLeftWrittenWhole)
{
    const struct {
        const char* what;
        int n;
        int frames;
        bool simplified;
        bool thinned;
    } cases[] = {
        {"nothing to fit", 4, 3, false, false},
        {"simplified", 60, 3, true, false},
        {"simplified and thinned", 50, 600, true, true},
    };
    for (const auto& c : cases) {
        PosedMesh mesh = grid(c.n, c.frames);
        std::vector<uint8_t> bytes;
        Md2WriteStats stats;
        Md2FitFacts fit;
        std::string reason;
        bool refused = false;
        const Md2WriteOptions options{false, "skin.png"};
        ASSERT_TRUE(writeFittedMd2(mesh, options, allEngines, bytes, stats, fit, reason, refused)) << c.what << reason;
        EXPECT_EQ(fit.simplified, c.simplified) << c.what;
        EXPECT_EQ(!fit.runs.empty(), c.thinned) << c.what;
        std::vector<uint8_t> whole;
        Md2WriteStats wholeStats;
        ASSERT_TRUE(writeMd2(mesh, options, whole, wholeStats, reason)) << c.what << reason;
        EXPECT_TRUE(bytes == whole) << c.what;
    }
}
