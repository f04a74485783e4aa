// glTF into posed keyframes: axes, node animation (LINEAR with the shorter arc, STEP, CUBICSPLINE), a skinned bar
// bending over two animations, morph targets, materials packed into one skin, and input refused with a reason.
#include <gtest/gtest.h>

#include <cmath>

#include "base/png.h"
#include "convert/exportMesh.h"
#include "convert/gltfRead.h"
#include "convert/md2Write.h"
#include "convert/skinPack.h"
#include "model/md2Animations.h"
#include "support/gltfBuilder.h"
#include "support/memorySource.h"

namespace {

bool readBytes(const std::vector<uint8_t>& bytes, PosedMesh& mesh, std::string& reason,
               const GltfReadOptions& options = {}, MemoryFiles* files = nullptr)
{
    MemoryFiles none;
    return parseGltfModel(bytes.data(), bytes.size(), memorySource(files != nullptr ? *files : none), "models/",
                          options, mesh, reason);
}

// One triangle in the XY plane as mesh 0; returns the node holding it.
int addTriangleNode(GltfBuilder& gltf, nlohmann::json node = nlohmann::json::object())
{
    if (!gltf.doc.contains("meshes")) {
        const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        gltf.push("meshes", {{"primitives", {{{"attributes", {{"POSITION", position}}}}}}});
    }
    node["mesh"] = 0;
    const int index = gltf.push("nodes", node);
    gltf.doc["scenes"] = {{{"nodes", {index}}}};
    return index;
}

// MD2 axes (Z up, front +X) back into glTF's (Y up, front +Z): glTF (x, y, z) is MD2 (z, x, y).
Vec3 inGltf(const Vec3& p)
{
    return {p.y, p.z, p.x};
}

void expectNear(const Vec3& a, const Vec3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

}  // namespace

TEST(GltfRead, StaticNodesTakeTheirWorldTransformInMd2Axes)
{
    GltfBuilder gltf;
    const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    gltf.push("meshes", {{"primitives", {{{"attributes", {{"POSITION", position}}}}}}});
    // A parent moved and turned 90 degrees about Y, a child scaled by 2 holding the mesh.
    const double half = std::sqrt(0.5);
    gltf.push("nodes", {{"translation", {10, 20, 30}}, {"rotation", {0, half, 0, half}}, {"children", {1}}});
    gltf.push("nodes", {{"scale", {2, 2, 2}}, {"mesh", 0}});
    gltf.doc["scenes"] = {{{"nodes", {0}}}};
    PosedMesh mesh;
    std::string reason;
    ASSERT_TRUE(readBytes(gltf.glb(), mesh, reason)) << reason;
    ASSERT_EQ(mesh.vertexCount, 3);
    ASSERT_EQ(mesh.frameNames, std::vector<std::string>{"frame000"});
    // (1, 0, 0) scaled to (2, 0, 0), turned about Y to (0, 0, -2), moved to (10, 20, 28).
    expectNear(inGltf(mesh.positions[0]), {10, 20, 30});
    expectNear(inGltf(mesh.positions[1]), {10, 20, 28});
    expectNear(inGltf(mesh.positions[2]), {10, 22, 30});
    // Counter-clockwise in glTF, clockwise in MD2: corners 2, 1, 0.
    EXPECT_EQ(mesh.triangles[0].vertex[0], 2);
    EXPECT_EQ(mesh.triangles[0].vertex[1], 1);
    EXPECT_EQ(mesh.triangles[0].vertex[2], 0);
}

TEST(GltfRead, RoundTripThroughTheGlbExportKeepsTheModelWhereItWas)
{
    // The export's axes, program (x, y, z) -> glTF (-z, y, x), and the loader's, file (x, y, z) -> program
    // (x, z, -y), undo this reader's: a glTF point comes back from the written MD2 where it was.
    GltfBuilder gltf;
    const int position = gltf.floats({0.5f, 0.25f, -1, 2, 0, 0, 0, 3, 1}, "VEC3");
    gltf.push("meshes", {{"primitives", {{{"attributes", {{"POSITION", position}}}}}}});
    gltf.push("nodes", {{"mesh", 0}});
    PosedMesh mesh;
    std::string reason;
    ASSERT_TRUE(readBytes(gltf.glb(), mesh, reason)) << reason;
    ASSERT_TRUE(packSkin(mesh, 0, 0, reason)) << reason;
    std::vector<uint8_t> bytes;
    Md2WriteStats stats;
    ASSERT_TRUE(writeMd2(mesh, {}, bytes, stats, reason)) << reason;
    Md2Model* model = parseMd2Model(bytes.data(), bytes.size());
    ASSERT_NE(model, nullptr);
    const float original[3][3] = {{0.5f, 0.25f, -1}, {2, 0, 0}, {0, 3, 1}};
    for (int t = 0; t < 1; ++t) {
        for (int k = 0; k < 3; ++k) {
            const Vec3 back = gltfPosition(model->frames[0].vertices[model->triangles[t].vertex[k]].position);
            const int source = mesh.triangles[size_t(t)].vertex[k];
            expectNear(back, {original[source][0], original[source][1], original[source][2]},
                       stats.largestError + 1e-5f);
        }
    }
    freeMd2Model(model);
}

TEST(GltfRead, NodeAnimationSamplesLinearStepAndCubicSpline)
{
    GltfBuilder gltf;
    const int node = addTriangleNode(gltf);
    // Animation 0: translation STEP on x; animation 1: rotation LINEAR from none to 270 degrees about Y, which
    // the shorter arc reaches as -90; animation 2: CUBICSPLINE translation with tangents.
    gltf.channel(0, "hop", node, "translation", {0, 1}, {0, 0, 0, 1, 0, 0}, "VEC3", "STEP");
    const double s = std::sin(135.0 * M_PI / 180.0), c = std::cos(135.0 * M_PI / 180.0);
    gltf.channel(1, "turn", node, "rotation", {0, 1}, {0, 0, 0, 1, 0, float(s), 0, float(c)}, "VEC4");
    // Keys at 0 and 2 s: values 0 and 1 on y, out-tangent 2 at the first, in-tangent -1 at the second.
    gltf.channel(2, "ease", node, "translation", {0, 2}, {0, 0, 0, 0, 0, 0, 0, 2, 0, /**/ 0, -1, 0, 0, 1, 0, 0, 0, 0},
                 "VEC3", "CUBICSPLINE");
    GltfReadOptions options;
    options.fps = 4;
    PosedMesh mesh;
    std::string reason;
    ASSERT_TRUE(readBytes(gltf.glb(), mesh, reason, options)) << reason;
    // hop: 0 .. 1 s at 4 a second, the last key included: 5; turn: 5; ease: 0 .. 2 s: 9.
    ASSERT_EQ(mesh.frameNames.size(), 19u);
    EXPECT_EQ(mesh.frameNames[0], "hop000");
    EXPECT_EQ(mesh.frameNames[5], "turn000");
    EXPECT_EQ(mesh.frameNames[18], "ease008");
    auto vertex = [&mesh](size_t frame, size_t v) { return inGltf(mesh.positions[frame * 3 + v]); };
    for (size_t f = 0; f < 4; ++f) {
        expectNear(vertex(f, 0), {0, 0, 0});
    }
    expectNear(vertex(4, 0), {1, 0, 0});
    // turn at 0.5 s: -45 degrees about Y takes (1, 0, 0) to (cos 45, 0, sin 45).
    expectNear(vertex(5 + 2, 1), {float(std::sqrt(0.5)), 0, float(std::sqrt(0.5))});
    expectNear(vertex(5 + 4, 1), {0, 0, 1});
    // ease at 0.5 s: t = 0.25 of a 2 s span, Hermite with tangents scaled by the span.
    const double t = 0.25;
    const double expected =
        (t * t * t - 2 * t * t + t) * 2 * 2 + (-2 * t * t * t + 3 * t * t) * 1 + (t * t * t - t * t) * 2 * -1;
    EXPECT_NEAR(vertex(10 + 2, 0).y, expected, 1e-5);
    expectNear(vertex(18, 0), {0, 1, 0});
    // Only one run with --anim, found without case.
    options.animations = {"TURN"};
    ASSERT_TRUE(readBytes(gltf.glb(), mesh, reason, options)) << reason;
    EXPECT_EQ(mesh.frameNames.size(), 5u);
    options.animations = {"walk"};
    EXPECT_FALSE(readBytes(gltf.glb(), mesh, reason, options));
    EXPECT_EQ(reason, "no animation named \"walk\" (the model has: hop, turn, ease)");
}

TEST(GltfRead, SkinnedBarBendsOverTwoAnimations)
{
    // A bar up +Y from 0 to 2 in three rows of two vertices; the middle row half on each joint.
    GltfBuilder gltf;
    const int position =
        gltf.floats({-0.5f, 0, 0, 0.5f, 0, 0, -0.5f, 1, 0, 0.5f, 1, 0, -0.5f, 2, 0, 0.5f, 2, 0}, "VEC3");
    const int joints = gltf.shorts({0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int weights =
        gltf.floats({1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int indices = gltf.shorts({0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4}, "SCALAR");
    gltf.push("meshes", {{"primitives",
                          {{{"attributes", {{"POSITION", position}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}},
                            {"indices", indices}}}}});
    const int inverse = gltf.floats(
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, /**/ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1}, "MAT4");
    gltf.push("nodes", {{"mesh", 0}, {"skin", 0}});
    gltf.push("nodes", {{"children", {2}}});
    gltf.push("nodes", {{"translation", {0, 1, 0}}});
    gltf.push("skins", {{"joints", {1, 2}}, {"inverseBindMatrices", inverse}});
    gltf.doc["scenes"] = {{{"nodes", {0, 1}}}};
    // bend: the upper joint turns 90 degrees about Z in 1 s; lift: the root rises by 1 in 0.5 s.
    const float h = float(std::sqrt(0.5));
    gltf.channel(0, "bend", 2, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, h, h}, "VEC4");
    gltf.channel(1, "lift", 1, "translation", {0, 0.5f}, {0, 0, 0, 0, 1, 0}, "VEC3");
    PosedMesh mesh;
    std::string reason;
    ASSERT_TRUE(readBytes(gltf.glb(), mesh, reason)) << reason;
    ASSERT_EQ(mesh.frameNames.size(), 11u + 6u);
    const std::vector<Md2Animation> runs = findAnimations(mesh.frameNames);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].name, "bend");
    EXPECT_EQ(runs[1].name, "lift");
    auto vertex = [&mesh](size_t frame, size_t v) { return inGltf(mesh.positions[frame * 6 + v]); };
    // Bent: the top row turns about (0, 1, 0): (0.5, 2) -> (-1, 1.5); the middle row is half way between
    // staying and turning: (0.5, 1) and (0, 1.5) average to (0.25, 1.25).
    expectNear(vertex(10, 5), {-1, 1.5f, 0});
    expectNear(vertex(10, 4), {-1, 0.5f, 0});
    expectNear(vertex(10, 3), {0.25f, 1.25f, 0});
    expectNear(vertex(10, 0), {-0.5f, 0, 0});
    // Lifted at the end: everything 1 higher; at its start, the rest pose.
    expectNear(vertex(11, 5), {0.5f, 2, 0});
    expectNear(vertex(16, 5), {0.5f, 3, 0});
    expectNear(vertex(16, 0), {-0.5f, 1, 0});
}

TEST(GltfRead, MorphTargetsFollowTheirAnimatedWeights)
{
    // A cube of 8 corners; target 0 moves the +X face out by 1, target 1 the +Y face by 2.
    GltfBuilder gltf;
    std::vector<float> corners, pushX, pushY;
    for (int i = 0; i < 8; ++i) {
        const float x = float(i & 1), y = float((i >> 1) & 1), z = float((i >> 2) & 1);
        corners.insert(corners.end(), {x, y, z});
        pushX.insert(pushX.end(), {x, 0, 0});
        pushY.insert(pushY.end(), {0, 2 * y, 0});
    }
    const int position = gltf.floats(corners, "VEC3");
    const int targetX = gltf.floats(pushX, "VEC3");
    const int targetY = gltf.floats(pushY, "VEC3");
    const int indices = gltf.shorts(
        {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5},
        "SCALAR");
    gltf.push("meshes", {{"primitives",
                          {{{"attributes", {{"POSITION", position}}},
                            {"indices", indices},
                            {"targets", {{{"POSITION", targetX}}, {{"POSITION", targetY}}}}}}},
                         {"weights", {0, 0.5}}});
    gltf.push("nodes", {{"mesh", 0}});
    gltf.channel(0, "grow", 0, "weights", {0, 1}, {0, 0, 1, 0}, "SCALAR");
    GltfReadOptions options;
    options.fps = 2;
    PosedMesh mesh;
    std::string reason;
    ASSERT_TRUE(readBytes(gltf.glb(), mesh, reason, options)) << reason;
    ASSERT_EQ(mesh.frameNames.size(), 3u);
    // Corner 7 is (1, 1, 1): pushed by weight w0 on x, and the animation holds w1 at 0 (it sets both weights).
    expectNear(inGltf(mesh.positions[0 * 8 + 7]), {1, 1, 1});
    expectNear(inGltf(mesh.positions[1 * 8 + 7]), {1.5f, 1, 1});
    expectNear(inGltf(mesh.positions[2 * 8 + 7]), {2, 1, 1});
    // Without the animation, the mesh's default weights hold: 0 and 0.5.
    gltf.doc.erase("animations");
    ASSERT_TRUE(readBytes(gltf.glb(), mesh, reason, options)) << reason;
    expectNear(inGltf(mesh.positions[7]), {1, 2, 1});
}

TEST(GltfRead, MorphTargetsTurnNormalsByTheirNormalDeltas)
{
    // A triangle facing +Z; the one target turns every normal toward +X (and moves nothing), or it moves the
    // triangle and its normals together.
    for (const bool moves : {false, true}) {
        SCOPED_TRACE(moves ? "target with POSITION and NORMAL" : "target with NORMAL alone");
        GltfBuilder gltf;
        const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        const int normal = gltf.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
        const int turn = gltf.floats({1, 0, -1, 1, 0, -1, 1, 0, -1}, "VEC3");
        nlohmann::json target = {{"NORMAL", turn}};
        if (moves) {
            target["POSITION"] = gltf.floats({0, 0, 2, 0, 0, 2, 0, 0, 2}, "VEC3");
        }
        gltf.push(
            "meshes",
            {{"primitives", {{{"attributes", {{"POSITION", position}, {"NORMAL", normal}}}, {"targets", {target}}}}}});
        gltf.push("nodes", {{"mesh", 0}});
        gltf.channel(0, "turn", 0, "weights", {0, 1}, {0, 1}, "SCALAR");
        GltfReadOptions options;
        options.fps = 2;
        PosedMesh mesh;
        std::string reason;
        ASSERT_TRUE(readBytes(gltf.glb(), mesh, reason, options)) << reason;
        ASSERT_EQ(mesh.frameNames.size(), 3u);
        ASSERT_EQ(mesh.normals.size(), 9u);
        const float half = std::sqrt(0.5f);
        const Vec3 expected[3] = {{0, 0, 1}, {half, 0, half}, {1, 0, 0}};
        for (size_t f = 0; f < 3; ++f) {
            for (size_t v = 0; v < 3; ++v) {
                expectNear(inGltf(mesh.normals[f * 3 + v]), expected[f]);
            }
            expectNear(inGltf(mesh.positions[f * 3 + 1]), {1, 0, moves ? float(f) : 0.0f});
        }
    }
}

TEST(GltfRead, TexturedAndColouredMaterialsPackIntoOneSkin)
{
    // Two solid textures (red 32 x 32, green 16 x 16) and a blue material without one.
    auto solid = [](int side, uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < side * side; ++i) {
            pixels.insert(pixels.end(), {r, g, b, 255});
        }
        std::vector<uint8_t> png;
        encodePng(pixels.data(), side, side, png);
        return png;
    };
    GltfBuilder gltf;
    const std::vector<uint8_t> red = solid(32, 255, 0, 0), green = solid(16, 0, 255, 0);
    gltf.push("images", {{"bufferView", gltf.view(red.data(), red.size())}, {"mimeType", "image/png"}});
    gltf.push("images", {{"bufferView", gltf.view(green.data(), green.size())}, {"mimeType", "image/png"}});
    gltf.push("textures", {{"source", 0}});
    gltf.push("textures", {{"source", 1}});
    gltf.push("materials", {{"name", "red"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    gltf.push("materials", {{"name", "green"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 1}}}}}});
    gltf.push("materials", {{"name", "blue"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0, 0, 1, 1}}}}});
    const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int uv = gltf.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    nlohmann::json primitives = nlohmann::json::array();
    for (int m = 0; m < 3; ++m) {
        primitives.push_back({{"attributes", {{"POSITION", position}, {"TEXCOORD_0", uv}}}, {"material", m}});
    }
    gltf.push("meshes", {{"primitives", primitives}});
    gltf.push("nodes", {{"mesh", 0}});
    const std::vector<uint8_t> glb = gltf.glb();
    PosedMesh mesh;
    std::string reason;
    ASSERT_TRUE(readBytes(glb, mesh, reason)) << reason;
    ASSERT_TRUE(packSkin(mesh, 0, 0, reason)) << reason;
    // The largest texture's size; every corner's pixel is its material's colour.
    EXPECT_EQ(mesh.skinWidth, 32);
    EXPECT_EQ(mesh.skinHeight, 32);
    const uint8_t expected[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (const PosedTriangle& triangle : mesh.triangles) {
        for (int k = 0; k < 3; ++k) {
            const int32_t s = skinPixel(triangle.texCoord[k][0], mesh.skinWidth);
            const int32_t t = skinPixel(triangle.texCoord[k][1], mesh.skinHeight);
            ASSERT_TRUE(s >= 0 && s < 32 && t >= 0 && t < 32);
            const uint8_t* pixel = mesh.skin.pixels.get() + 4 * (t * 32 + s);
            EXPECT_EQ(pixel[0], expected[triangle.material][0]) << triangle.material;
            EXPECT_EQ(pixel[1], expected[triangle.material][1]) << triangle.material;
            EXPECT_EQ(pixel[2], expected[triangle.material][2]) << triangle.material;
        }
    }
    // Coordinates leaving 0-1 cannot be packed: the material is named.
    GltfBuilder wrapped = gltf;
    const int far = wrapped.floats({0, 0, 2, 0, 0, 1}, "VEC2");
    wrapped.doc["meshes"][0]["primitives"][1]["attributes"]["TEXCOORD_0"] = far;
    ASSERT_TRUE(readBytes(wrapped.glb(), mesh, reason)) << reason;
    EXPECT_FALSE(packSkin(mesh, 0, 0, reason));
    EXPECT_EQ(reason,
              "material \"green\": texture coordinates leave 0-1 (2, 0), which cannot be kept when several "
              "materials share one skin");
    // With that one texture alone they stay as pixels beyond the edge, in a skin of its own size.
    wrapped.doc["meshes"][0]["primitives"] = {wrapped.doc["meshes"][0]["primitives"][1]};
    ASSERT_TRUE(readBytes(wrapped.glb(), mesh, reason)) << reason;
    ASSERT_TRUE(packSkin(mesh, 0, 0, reason)) << reason;
    EXPECT_EQ(mesh.skinWidth, 16);
    EXPECT_EQ(mesh.triangles[0].texCoord[1][0], 32.0f);
    EXPECT_EQ(mesh.triangles[0].texCoord[2][0], 0.0f);
}

TEST(GltfRead, BuffersBesideTheModelAreReadAndOnlyThere)
{
    GltfBuilder gltf;
    addTriangleNode(gltf);
    MemoryFiles files;
    files.files["models/tri.gltf"] = gltf.gltf("tri%20data.bin");
    files.files["models/tri data.bin"] = gltf.bin;
    PosedMesh mesh;
    std::string reason;
    ASSERT_TRUE(readGltfModel(memorySource(files), "models/tri.gltf", {}, mesh, reason)) << reason;
    EXPECT_EQ(files.reads, (std::vector<std::string>{"models/tri.gltf", "models/tri data.bin"}));

    const struct {
        const char* uri;
        const char* reason;
    } refused[] = {
        {"../secret.bin", "buffer 0: its uri \"../secret.bin\" climbs out of the model's folder"},
        {"sub/../../secret.bin", "buffer 0: its uri \"sub/../../secret.bin\" climbs out of the model's folder"},
        {"%2e%2e/secret.bin", "buffer 0: its uri \"%2e%2e/secret.bin\" climbs out of the model's folder"},
        {"..\\secret.bin", "buffer 0: its uri \"..\\secret.bin\" climbs out of the model's folder"},
        {"/etc/passwd", "buffer 0: its uri \"/etc/passwd\" is an absolute path"},
        {"http://example.com/a.bin",
         "buffer 0: its uri \"http://example.com/a.bin\" is not a file beside the model "
         "(a URL or a drive)"},
        {"C:/data/a.bin", "buffer 0: its uri \"C:/data/a.bin\" is not a file beside the model (a URL or a drive)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.uri);
        GltfBuilder copy = gltf;
        files.files["models/bad.gltf"] = copy.gltf(c.uri);
        files.reads.clear();
        EXPECT_FALSE(readGltfModel(memorySource(files), "models/bad.gltf", {}, mesh, reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(files.reads, std::vector<std::string>{"models/bad.gltf"});
    }
}

TEST(GltfRead, UnsoundModelsAreRefusedWithAReason)
{
    auto base = [] {
        GltfBuilder gltf;
        const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3");
        const int indices = gltf.shorts({0, 1, 2, 2, 1, 3}, "SCALAR");
        gltf.push("meshes", {{"primitives", {{{"attributes", {{"POSITION", position}}}, {"indices", indices}}}}});
        gltf.push("nodes", {{"mesh", 0}});
        gltf.channel(0, "move", 0, "translation", {0, 1}, {0, 0, 0, 1, 0, 0}, "VEC3");
        return gltf;
    };
    const struct {
        const char* what;
        void (*change)(GltfBuilder&);
        const char* reason;
    } cases[] = {
        {"accessor's view", [](GltfBuilder& g) { g.doc["accessors"][0]["bufferView"] = 99; },
         "accessor 0: bufferView 99 is out of range (4 there)"},
        {"view past buffer", [](GltfBuilder& g) { g.doc["bufferViews"][1]["byteLength"] = 4000; },
         "buffer view 1 reaches past the end of buffer 0"},
        {"accessor past view", [](GltfBuilder& g) { g.doc["accessors"][0]["count"] = 5; },
         "accessor 0 reaches past the end of buffer view 0"},
        {"index", [](GltfBuilder& g) { g.doc["accessors"][0]["count"] = 2; },
         "mesh 0 primitive 0: index 2 is out of range (2 vertices)"},
        {"mesh", [](GltfBuilder& g) { g.doc["nodes"][0]["mesh"] = 3; }, "node 0: mesh 3 is out of range (1 there)"},
        {"sampler", [](GltfBuilder& g) { g.doc["animations"][0]["channels"][0]["sampler"] = 7; },
         "animation 0: sampler 7 is out of range (1 there)"},
        {"channel node", [](GltfBuilder& g) { g.doc["animations"][0]["channels"][0]["target"]["node"] = -1; },
         "animation 0: node -1 is out of range (1 there)"},
        {"cycle", [](GltfBuilder& g) { g.doc["nodes"][0]["children"] = {0}; }, "node 0 has more than one parent"},
        {"keys", [](GltfBuilder& g) { g.doc["accessors"][2]["count"] = 1; },
         "animation 0: accessor 3 holds 6 values where its 1 keys need 3"},
        {"huge buffer", [](GltfBuilder& g) { g.doc["buffers"][0]["byteLength"] = uint64_t(1) << 40; },
         "buffer 0: 1099511627776 bytes, over the 256 MB allowed"},
        {"version", [](GltfBuilder& g) { g.doc["asset"]["version"] = "1.0"; },
         "not glTF 2.0: asset.version is missing or another"},
        {"type",
         [](GltfBuilder& g) {
             g.doc["accessors"][0]["type"] = "VEC2";
             g.doc["accessors"][0]["count"] = 4;
         },
         "accessor 0: the wrong type for POSITION"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GltfBuilder gltf = base();
        gltf.glb();  // lays out the buffer, so the case may change it
        c.change(gltf);
        PosedMesh mesh;
        std::string reason;
        // The builder's buffer entry is rewritten by glb(), so the huge length goes in after it.
        std::vector<uint8_t> bytes;
        if (std::string(c.what) == "huge buffer") {
            std::string json = gltf.doc.dump();
            bytes.assign(json.begin(), json.end());
        } else {
            bytes = gltf.glb();
        }
        EXPECT_FALSE(readBytes(bytes, mesh, reason));
        EXPECT_EQ(reason.substr(0, std::string(c.reason).size()), c.reason);
        EXPECT_EQ(mesh.vertexCount, 0);
    }
    PosedMesh mesh;
    std::string reason;
    const std::string notJson = "{\"asset\": {\"version\": \"2.0\"},";
    EXPECT_FALSE(readBytes(std::vector<uint8_t>(notJson.begin(), notJson.end()), mesh, reason));
    EXPECT_EQ(reason, "not valid JSON");
}

TEST(GltfRead, JointsOutOfRangeAreRefused)
{
    GltfBuilder gltf;
    const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int joints = gltf.shorts({0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0}, "VEC4");
    const int weights = gltf.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    gltf.push("meshes", {{"primitives",
                          {{{"attributes", {{"POSITION", position}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}}}}}});
    gltf.push("nodes", {{"mesh", 0}, {"skin", 0}});
    gltf.push("nodes", nlohmann::json::object());
    gltf.push("skins", {{"joints", {1}}});
    PosedMesh mesh;
    std::string reason;
    EXPECT_FALSE(readBytes(gltf.glb(), mesh, reason));
    EXPECT_EQ(reason, "mesh 0 primitive 0: joint 5 is out of range (skin 0 has 1)");
}

TEST(GltfRead, StripsFansSparseTargetsAndASecondJointSet)
{
    GltfBuilder gltf;
    // Four vertices of a square; a sparse morph target moves vertex 3 alone by +Z.
    const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3");
    const std::vector<uint16_t> sparseIndex = {3};
    const std::vector<float> sparseValue = {0, 0, 1};
    const int indexView = gltf.view(sparseIndex.data(), 2);
    const int valueView = gltf.view(sparseValue.data(), 12);
    const int target = gltf.push("accessors", {{"componentType", 5126},
                                               {"count", 4},
                                               {"type", "VEC3"},
                                               {"sparse",
                                                {{"count", 1},
                                                 {"indices", {{"bufferView", indexView}, {"componentType", 5123}}},
                                                 {"values", {{"bufferView", valueView}}}}}});
    // The second joint set moves every vertex wholly onto joint 1, which sits 5 along X.
    const int joints0 = gltf.shorts(std::vector<uint16_t>(16, 0), "VEC4");
    const int weights0 = gltf.floats(std::vector<float>(16, 0.0f), "VEC4");
    const int joints1 = gltf.shorts({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    const int weights1 = gltf.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    gltf.push("meshes",
              {{"primitives",
                {{{"attributes", {{"POSITION", position}}}, {"mode", 5}, {"targets", {{{"POSITION", target}}}}},
                 {{"attributes",
                   {{"POSITION", position},
                    {"JOINTS_0", joints0},
                    {"WEIGHTS_0", weights0},
                    {"JOINTS_1", joints1},
                    {"WEIGHTS_1", weights1}}},
                  {"mode", 6},
                  {"targets", {{{"POSITION", target}}}}}}},
               {"weights", {1}}});
    gltf.push("nodes", {{"mesh", 0}, {"skin", 0}});
    gltf.push("nodes", nlohmann::json::object());
    gltf.push("nodes", {{"translation", {5, 0, 0}}});
    gltf.push("skins", {{"joints", {1, 2}}});
    gltf.doc["scenes"] = {{{"nodes", {0, 1, 2}}}};
    PosedMesh mesh;
    std::string reason;
    ASSERT_TRUE(readBytes(gltf.glb(), mesh, reason)) << reason;
    ASSERT_EQ(mesh.vertexCount, 8);
    // A strip of 4 is two triangles, a fan of 4 two more; each keeps glTF's winding, reversed.
    ASSERT_EQ(mesh.triangles.size(), 4u);
    const int32_t expected[4][3] = {{2, 1, 0}, {3, 1, 2}, {4, 6, 5}, {4, 7, 6}};
    for (size_t t = 0; t < 4; ++t) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(mesh.triangles[t].vertex[k], expected[t][k]) << t;
        }
    }
    // The skinned primitive ignores its node's transform and follows joint 1; the morph moved vertex 3 in both.
    expectNear(inGltf(mesh.positions[3]), {1, 1, 1});
    expectNear(inGltf(mesh.positions[2]), {0, 1, 0});
    expectNear(inGltf(mesh.positions[7]), {6, 1, 1});
    expectNear(inGltf(mesh.positions[4]), {5, 0, 0});
}

TEST(GltfRead, PicturesBesideTheModelGoThroughTheSkinDecoders)
{
    GltfBuilder gltf;
    const int position = gltf.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int uv = gltf.floats({0, 0, 1, 0, 0, 1}, "VEC2");
    gltf.push("images", {{"uri", "skins/paint.png"}});
    gltf.push("textures", {{"source", 0}});
    gltf.push("materials", {{"name", "paint"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    gltf.push("meshes",
              {{"primitives", {{{"attributes", {{"POSITION", position}, {"TEXCOORD_0", uv}}}, {"material", 0}}}}});
    gltf.push("nodes", {{"mesh", 0}});
    const uint8_t pixels[8] = {10, 20, 30, 255, 40, 50, 60, 255};
    MemoryFiles files;
    encodePng(pixels, 2, 1, files.files["models/skins/paint.png"]);
    files.files["models/m.glb"] = gltf.glb();
    PosedMesh mesh;
    std::string reason;
    ASSERT_TRUE(readGltfModel(memorySource(files), "models/m.glb", {}, mesh, reason)) << reason;
    ASSERT_EQ(mesh.materials.size(), 1u);
    EXPECT_EQ(mesh.materials[0].texture.width, 2);
    EXPECT_EQ(mesh.materials[0].texture.pixels[4], 40);

    // A picture the decoders refuse names the image and why; one outside the folder is never read.
    files.files["models/skins/paint.png"] = {1, 2, 3};
    EXPECT_FALSE(readGltfModel(memorySource(files), "models/m.glb", {}, mesh, reason));
    EXPECT_EQ(reason.substr(0, 9), "image 0: ");
    gltf.doc["images"][0]["uri"] = "../../etc/skin.png";
    files.files["models/m.glb"] = gltf.glb();
    files.reads.clear();
    EXPECT_FALSE(readGltfModel(memorySource(files), "models/m.glb", {}, mesh, reason));
    EXPECT_EQ(reason, "image 0: its uri \"../../etc/skin.png\" climbs out of the model's folder");
    EXPECT_EQ(files.reads, std::vector<std::string>{"models/m.glb"});
}

// A picture or anything else under a glTF name is not a glTF file; a document that starts as JSON and breaks is
// broken JSON.
TEST(GltfRead, BytesNeitherGlbNorJsonAreNotGltf)
{
    const struct {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "not a glTF file: neither binary glTF nor JSON"},
        {"", "not a glTF file: neither binary glTF nor JSON"},
        {"[1, 2]", "not a glTF file: neither binary glTF nor JSON"},
        {"\xEF\xBB\xBF \r\n{\"asset\": ", "not valid JSON"},
    };
    for (const auto& c : cases) {
        PosedMesh mesh;
        std::string reason;
        EXPECT_FALSE(readBytes(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()), mesh, reason)) << c.reason;
        EXPECT_EQ(reason, c.reason);
    }
}
