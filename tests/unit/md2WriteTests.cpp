// The MD2 writer: real models written anew keep what they hold, the command list draws exactly the triangles,
// quantisation stays within half a step and never wraps, welding, names and the format's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

#include "base/littleEndian.h"
#include "convert/gltfRead.h"
#include "convert/md2Read.h"
#include "convert/md2Write.h"
#include "model/md2Animations.h"
#include "model/md2Check.h"
#include "support/testFiles.h"

namespace {

struct Loaded {
    Md2Model* model = nullptr;
    ~Loaded() { freeMd2Model(model); }
};

// Each keyframe's scale as the file stores it, in the file's axes.
Vec3 frameScale(const std::vector<uint8_t>& bytes, int32_t frame)
{
    const int32_t frameSize = readS32le(bytes.data() + 16);
    const uint8_t* at = bytes.data() + readS32le(bytes.data() + 56) + size_t(frame) * size_t(frameSize);
    return {readF32le(at), readF32le(at + 4), readF32le(at + 8)};
}

using DrawnTriangle = std::tuple<int, int, int, int, int, int, int, int, int>;

// A triangle as (vertex, s, t) per corner, turned so its smallest vertex comes first: winding is kept.
DrawnTriangle canonical(const int v[3], const int s[3], const int t[3])
{
    int first = 0;
    for (int k = 1; k < 3; ++k) {
        if (std::make_tuple(v[k], s[k], t[k]) < std::make_tuple(v[first], s[first], t[first])) {
            first = k;
        }
    }
    const int a = first, b = (first + 1) % 3, c = (first + 2) % 3;
    return {v[a], s[a], t[a], v[b], s[b], t[b], v[c], s[c], t[c]};
}

// The triangles the command list draws, with each corner's s, t turned back into the pixel it was made from.
std::multiset<DrawnTriangle> drawnByCommands(const Md2Model& model, std::string& problem)
{
    std::multiset<DrawnTriangle> drawn;
    int32_t at = 0;
    while (at < model.numGlCommands) {
        const int32_t count = model.glCommands[at++];
        if (count == 0) {
            if (at != model.numGlCommands) {
                problem = "words after the closing 0";
            }
            return drawn;
        }
        const int32_t n = std::abs(count);
        std::vector<int> v, s, t;
        for (int32_t i = 0; i < n; ++i, at += 3) {
            float fs = 0.0f, ft = 0.0f;
            std::memcpy(&fs, &model.glCommands[at], 4);
            std::memcpy(&ft, &model.glCommands[at + 1], 4);
            const float ps = fs * float(model.skinWidth) - 0.5f;
            const float pt = ft * float(model.skinHeight) - 0.5f;
            if (std::fabs(ps - std::round(ps)) > 1e-3f || std::fabs(pt - std::round(pt)) > 1e-3f) {
                problem = "s, t not at a pixel's middle";
            }
            s.push_back(int(std::lround(ps)));
            t.push_back(int(std::lround(pt)));
            v.push_back(model.glCommands[at + 2]);
        }
        for (int32_t k = 0; k + 2 < n; ++k) {
            int order[3] = {k, k + 1, k + 2};
            if (count < 0) {
                order[0] = 0;
                order[1] = k + 1;
                order[2] = k + 2;
            } else if (k % 2 == 1) {
                order[0] = k + 1;
                order[1] = k;
            }
            const int tv[3] = {v[order[0]], v[order[1]], v[order[2]]};
            const int ts[3] = {s[order[0]], s[order[1]], s[order[2]]};
            const int tt[3] = {t[order[0]], t[order[1]], t[order[2]]};
            drawn.insert(canonical(tv, ts, tt));
        }
    }
    problem = "no closing 0";
    return drawn;
}

std::multiset<DrawnTriangle> tableTriangles(const Md2Model& model)
{
    std::multiset<DrawnTriangle> table;
    for (int32_t i = 0; i < model.numTriangles; ++i) {
        const Md2Triangle& tri = model.triangles[i];
        int v[3], s[3], t[3];
        for (int k = 0; k < 3; ++k) {
            v[k] = tri.vertex[k];
            s[k] = model.texCoords[tri.texCoord[k]].s;
            t[k] = model.texCoords[tri.texCoord[k]].t;
        }
        table.insert(canonical(v, s, t));
    }
    return table;
}

PosedMesh flatMesh(const std::vector<std::vector<Vec3>>& frames, const std::vector<int32_t>& corners)
{
    PosedMesh mesh;
    mesh.vertexCount = int32_t(frames[0].size());
    for (size_t f = 0; f < frames.size(); ++f) {
        mesh.frameNames.push_back("pose" + std::to_string(f));
        mesh.positions.insert(mesh.positions.end(), frames[f].begin(), frames[f].end());
    }
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
        PosedTriangle triangle;
        for (int k = 0; k < 3; ++k) {
            triangle.vertex[k] = corners[i + size_t(k)];
            triangle.texCoord[k][0] = float(k * 10 + 0.5);
            triangle.texCoord[k][1] = float(i % 64 + 0.5);
        }
        mesh.triangles.push_back(triangle);
    }
    mesh.texCoordsInPixels = true;
    mesh.skinWidth = 64;
    mesh.skinHeight = 64;
    return mesh;
}

}  // namespace

TEST(Md2Write, RealModelsWrittenAnewKeepTheirTrianglesTexturesNamesAndPoses)
{
    SKIP_WITHOUT_FIXTURES();
    for (const char* name : {"dolphin.md2", "flag.md2", "horse.md2"}) {
        SCOPED_TRACE(name);
        Loaded source;
        source.model = loadMd2Model(fixturePath(std::string("md2/") + name).c_str());
        ASSERT_NE(source.model, nullptr);
        PosedMesh mesh;
        std::string reason;
        ASSERT_TRUE(md2ToPosedMesh(*source.model, {}, mesh, reason)) << reason;
        std::vector<uint8_t> bytes;
        Md2WriteStats stats;
        Md2WriteOptions options;
        options.skinName = "skin.pcx";
        ASSERT_TRUE(writeMd2(mesh, options, bytes, stats, reason)) << reason;
        Loaded written;
        Md2Fault fault;
        written.model = parseMd2Model(bytes.data(), bytes.size(), &fault);
        ASSERT_NE(written.model, nullptr) << fault.text;
        const Md2Model& a = *source.model;
        const Md2Model& b = *written.model;
        EXPECT_EQ(b.numFrames, a.numFrames);
        EXPECT_EQ(b.numTriangles, a.numTriangles);
        EXPECT_LE(b.numVertices, a.numVertices);
        EXPECT_EQ(b.skinWidth, a.skinWidth);
        EXPECT_EQ(b.skinHeight, a.skinHeight);
        EXPECT_EQ(stats.keyframes, a.numFrames);
        for (int32_t f = 0; f < a.numFrames; ++f) {
            EXPECT_STREQ(b.frames[f].name, a.frames[f].name);
        }
        // Every corner: the same texture pixel, and in every keyframe a position within half a step of the
        // original on each axis (program axes x, y, z are the file's x, z, -y).
        float largest = 0.0f;
        for (int32_t f = 0; f < a.numFrames; ++f) {
            const Vec3 step = frameScale(bytes, f);
            const float half[3] = {step.x / 2 + 1e-5f, step.z / 2 + 1e-5f, step.y / 2 + 1e-5f};
            for (int32_t i = 0; i < a.numTriangles; ++i) {
                for (int k = 0; k < 3; ++k) {
                    const Vec3& p = a.frames[f].vertices[a.triangles[i].vertex[k]].position;
                    const Vec3& q = b.frames[f].vertices[b.triangles[i].vertex[k]].position;
                    const float d[3] = {std::fabs(p.x - q.x), std::fabs(p.y - q.y), std::fabs(p.z - q.z)};
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_LE(d[c], half[c]) << "frame " << f << " triangle " << i;
                    }
                    largest = std::max(largest, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
                    if (f == 0) {
                        EXPECT_EQ(b.texCoords[b.triangles[i].texCoord[k]].s, a.texCoords[a.triangles[i].texCoord[k]].s);
                        EXPECT_EQ(b.texCoords[b.triangles[i].texCoord[k]].t, a.texCoords[a.triangles[i].texCoord[k]].t);
                    }
                }
            }
        }
        EXPECT_LE(largest, stats.largestError + 1e-5f);
        // The commands draw exactly the triangle table, winding and pixels included.
        std::string problem;
        EXPECT_EQ(drawnByCommands(b, problem), tableTriangles(b));
        EXPECT_EQ(problem, "");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.skins.get())), "skin.pcx");
        // The runs read back by name as they were.
        const std::vector<Md2Animation> before = findAnimations(a);
        const std::vector<Md2Animation> after = findAnimations(b);
        ASSERT_EQ(after.size(), before.size());
        for (size_t r = 0; r < before.size(); ++r) {
            EXPECT_EQ(after[r].name, before[r].name);
        }
    }
}

TEST(Md2Write, CommandsJoinNeighboursIntoStripsAndFans)
{
    // A 6 x 6 grid of quads: 72 triangles that share edges in every direction.
    std::vector<Vec3> grid;
    for (int y = 0; y <= 6; ++y) {
        for (int x = 0; x <= 6; ++x) {
            grid.push_back({float(x), float(y), float((x * y) % 3)});
        }
    }
    std::vector<int32_t> corners;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const int32_t a = y * 7 + x, b = a + 1, c = a + 7, d = a + 8;
            corners.insert(corners.end(), {a, c, b, b, c, d});
        }
    }
    PosedMesh mesh = flatMesh({grid}, corners);
    for (PosedTriangle& triangle : mesh.triangles) {
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = grid[size_t(triangle.vertex[k])];
            triangle.texCoord[k][0] = p.x * 4 + 0.5f;
            triangle.texCoord[k][1] = p.y * 4 + 0.5f;
        }
    }
    std::vector<uint8_t> bytes;
    Md2WriteStats stats;
    std::string reason;
    ASSERT_TRUE(writeMd2(mesh, {}, bytes, stats, reason)) << reason;
    Loaded written;
    written.model = parseMd2Model(bytes.data(), bytes.size());
    ASSERT_NE(written.model, nullptr);
    std::string problem;
    EXPECT_EQ(drawnByCommands(*written.model, problem), tableTriangles(*written.model));
    EXPECT_EQ(problem, "");
    EXPECT_EQ(stats.vertices, 49);
    EXPECT_EQ(stats.texCoords, 49);
    // Far fewer runs than triangles: each grid row is one strip at best; greedy finds a few more.
    EXPECT_LE(stats.strips + stats.fans, 18);
}

TEST(Md2Write, QuantisationStaysInHalfAStepAndNeverWraps)
{
    // Two keyframes, the second ten times the first: each in its own box, or both in one.
    std::vector<Vec3> small, large;
    for (int i = 0; i < 30; ++i) {
        const Vec3 p{std::sin(i * 0.7f), std::cos(i * 1.3f), float(i) / 29.0f};
        small.push_back(p);
        large.push_back({p.x * 10, p.y * 10, p.z * 10 + 100});
    }
    std::vector<int32_t> corners;
    for (int32_t i = 0; i + 2 < 30; i += 3) {
        corners.insert(corners.end(), {i, i + 1, i + 2});
    }
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "one box" : "a box each");
        const PosedMesh mesh = flatMesh({small, large}, corners);
        std::vector<uint8_t> bytes;
        Md2WriteStats stats;
        std::string reason;
        Md2WriteOptions options;
        options.sharedBox = shared;
        ASSERT_TRUE(writeMd2(mesh, options, bytes, stats, reason)) << reason;
        const Vec3 s0 = frameScale(bytes, 0), s1 = frameScale(bytes, 1);
        EXPECT_EQ(shared, s0.x == s1.x && s0.y == s1.y && s0.z == s1.z);
        Loaded written;
        written.model = parseMd2Model(bytes.data(), bytes.size());
        ASSERT_NE(written.model, nullptr);
        float largest = 0.0f;
        for (int f = 0; f < 2; ++f) {
            const Vec3 step = frameScale(bytes, f);
            const std::vector<Vec3>& pose = f == 0 ? small : large;
            uint8_t lowest = 255, highest = 0;
            const uint8_t* packed =
                bytes.data() + readS32le(bytes.data() + 56) + size_t(f) * size_t(readS32le(bytes.data() + 16)) + 40;
            for (int32_t v = 0; v < written.model->numVertices; ++v) {
                lowest = std::min({lowest, packed[4 * v], packed[4 * v + 1], packed[4 * v + 2]});
                highest = std::max({highest, packed[4 * v], packed[4 * v + 1], packed[4 * v + 2]});
            }
            // Each keyframe's own box spans every byte; a shared one leaves the small keyframe in a corner.
            EXPECT_EQ(lowest, 0);
            EXPECT_EQ(highest == 255, !shared || f == 1);
            for (size_t t = 0; t < mesh.triangles.size(); ++t) {
                for (int k = 0; k < 3; ++k) {
                    const Vec3& p = pose[size_t(mesh.triangles[t].vertex[k])];
                    const Vec3& q = written.model->frames[f].vertices[written.model->triangles[t].vertex[k]].position;
                    // Program (x, y, z) is the file's (x, z, -y).
                    EXPECT_LE(std::fabs(q.x - p.x), step.x / 2 * 1.0001f);
                    EXPECT_LE(std::fabs(-q.z - p.y), step.y / 2 * 1.0001f);
                    EXPECT_LE(std::fabs(q.y - p.z), step.z / 2 * 1.0001f);
                    largest = std::max(largest, std::hypot(q.x - p.x, -q.z - p.y, q.y - p.z));
                }
            }
        }
        EXPECT_NEAR(stats.largestError, largest, 1e-5f);
        EXPECT_GT(stats.largestError, 0.0f);
    }
}

TEST(Md2Write, WeldsOnlyWhatMatchesInEveryKeyframe)
{
    // Vertices 0 and 3 coincide in both keyframes; 1 and 4 only in the first; 2 and 5 in neither.
    const std::vector<Vec3> first = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    const std::vector<Vec3> second = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 1}, {1, 1, 1}, {0, 2, 1}};
    PosedMesh mesh = flatMesh({first, second}, {0, 1, 2, 3, 4, 5});
    std::vector<uint8_t> bytes;
    Md2WriteStats stats;
    std::string reason;
    ASSERT_TRUE(writeMd2(mesh, {}, bytes, stats, reason)) << reason;
    EXPECT_EQ(stats.vertices, 5);
    Loaded written;
    written.model = parseMd2Model(bytes.data(), bytes.size());
    ASSERT_NE(written.model, nullptr);
    EXPECT_EQ(written.model->triangles[1].vertex[0], written.model->triangles[0].vertex[0]);
    EXPECT_NE(written.model->triangles[1].vertex[1], written.model->triangles[0].vertex[1]);
}

TEST(Md2Write, RefusesWhatTheFormatCannotHold)
{
    // 32,768 distinct positions in triangles of their own: one vertex too many for 16-bit indices.
    std::vector<Vec3> many;
    std::vector<int32_t> corners;
    for (int32_t i = 0; i < 32769; ++i) {
        many.push_back({float(i % 181), float(i / 181), float(i % 7)});
    }
    for (int32_t i = 0; i + 2 < 32769; i += 3) {
        corners.insert(corners.end(), {i, i + 1, i + 2});
    }
    many.resize(32768);
    corners.resize(corners.size() - 3);
    corners.insert(corners.end(), {32765, 32766, 32767});
    PosedMesh mesh = flatMesh({many}, corners);
    std::vector<uint8_t> bytes;
    Md2WriteStats stats;
    std::string reason;
    EXPECT_FALSE(writeMd2(mesh, {}, bytes, stats, reason));
    EXPECT_EQ(reason, "32768 vertices, more than the 32767 a file can index");
    EXPECT_TRUE(bytes.empty());

    // A position that is no number, and a corner past the vertices.
    PosedMesh broken = flatMesh({{{0, 0, 0}, {1, 0, 0}, {NAN, 0, 0}}}, {0, 1, 2});
    EXPECT_FALSE(writeMd2(broken, {}, bytes, stats, reason));
    EXPECT_NE(reason.find("not a finite number"), std::string::npos);
    // Found in whichever keyframe and coordinate it lies, the last one included.
    broken = flatMesh({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, -INFINITY}}}, {0, 1, 2});
    EXPECT_FALSE(writeMd2(broken, {}, bytes, stats, reason));
    EXPECT_EQ(reason, "keyframe 1 holds a position that is not a finite number");
    broken = flatMesh({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {0, 1, 3});
    EXPECT_FALSE(writeMd2(broken, {}, bytes, stats, reason));
    EXPECT_EQ(reason, "triangle 0 uses vertex 3, which the model lacks");
}

namespace {

// The whole table scored in order, the first of equal scores kept: what the lookup must always agree with.
uint8_t nearestByScan(const Vec3& n)
{
    int best = 0;
    float bestScore = -INFINITY;
    for (int i = 0; i < md2NormalCount; ++i) {
        const float score = n.x * md2VertexNormals[i][0] + n.y * md2VertexNormals[i][1] + n.z * md2VertexNormals[i][2];
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return uint8_t(best);
}

}  // namespace

TEST(Md2Write, NearestNormalAgreesWithAScanOfTheWholeTable)
{
    std::vector<Vec3> directions;
    // Every face of the cube densely, with the lookup's cell edges (sixteenths of a face) and the floats either
    // side of them, at lengths far from 1.
    std::vector<float> steps;
    for (int k = 0; k <= 240; ++k) {
        steps.push_back(-1.0f + float(k) / 120.0f);
    }
    for (int k = 0; k <= 16; ++k) {
        const float edge = -1.0f + float(k) / 8.0f;
        steps.insert(steps.end(), {edge, std::nextafter(edge, -2.0f), std::nextafter(edge, 2.0f)});
    }
    for (const float length : {1.0f, 3.0e-7f, 4.5e5f}) {
        for (int face = 0; face < 6; ++face) {
            for (const float u : steps) {
                for (const float v : steps) {
                    const float major = (face % 2 != 0 ? -length : length);
                    const float a = u * length;
                    const float b = v * length;
                    directions.push_back(face < 2   ? Vec3{major, a, b}
                                         : face < 4 ? Vec3{a, major, b}
                                                    : Vec3{a, b, major});
                }
            }
        }
    }
    // Halfway between two normals (a tie where both are unit length) and each normal's own direction, both ways.
    for (int i = 0; i < md2NormalCount; ++i) {
        const float* p = md2VertexNormals[i];
        directions.push_back({p[0], p[1], p[2]});
        directions.push_back({-p[0], -p[1], -p[2]});
        for (int j = i + 1; j < md2NormalCount; ++j) {
            const float* q = md2VertexNormals[j];
            directions.push_back({p[0] + q[0], p[1] + q[1], p[2] + q[2]});
            directions.push_back({(p[0] + q[0]) * 1.0e-20f, (p[1] + q[1]) * 1.0e-20f, (p[2] + q[2]) * 1.0e-20f});
        }
    }
    // Scattered directions, and what has no direction: zero, signed zeros, not-a-number, infinities, lengths
    // where the scores underflow or overflow.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f;
    };
    for (int k = 0; k < 100000; ++k) {
        directions.push_back({next(), next(), next()});
    }
    const float inf = INFINITY;
    directions.insert(directions.end(), {{0, 0, 0},
                                         {-0.0f, -0.0f, -0.0f},
                                         {NAN, 1, 0},
                                         {1, 0, NAN},
                                         {0.5f, NAN, NAN},
                                         {inf, 0, 0},
                                         {-inf, inf, 1},
                                         {1.0e-40f, 0, -1.0e-41f},
                                         {3e38f, -3e38f, 3e38f},
                                         {1e-30f, 2e-30f, 0},
                                         {1e30f, -1e30f, 0},
                                         {0, 0, -1e-45f}});
    // One at a time, and all at once as a keyframe's are (four lanes at a time, with a few left over).
    while (directions.size() % 4 != 3) {
        directions.push_back({0.3f, -0.2f, float(directions.size() % 4)});
    }
    std::vector<uint8_t> together(directions.size());
    nearestMd2Normals(directions.data(), directions.size(), together.data());
    int disagreements = 0;
    for (size_t i = 0; i < directions.size(); ++i) {
        const Vec3& n = directions[i];
        const uint8_t scanned = nearestByScan(n);
        if ((nearestMd2Normal(n) != scanned || together[i] != scanned) && ++disagreements <= 5) {
            ADD_FAILURE() << "(" << n.x << ", " << n.y << ", " << n.z << "): " << int(nearestMd2Normal(n)) << " and "
                          << int(together[i]) << " not " << int(scanned);
        }
    }
    EXPECT_EQ(disagreements, 0);
}

TEST(Md2Write, NormalsTakeTheNearestOfTheTable)
{
    for (int i = 0; i < md2NormalCount; ++i) {
        const Vec3 n{md2VertexNormals[i][0] * 3, md2VertexNormals[i][1] * 3, md2VertexNormals[i][2] * 3};
        EXPECT_EQ(nearestMd2Normal(n), i);
    }
    // A cube without normals gets smooth ones pointing out of each corner.
    std::vector<Vec3> cube;
    for (int i = 0; i < 8; ++i) {
        cube.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    }
    // Faces counter-clockwise from outside, each listed in MD2's clockwise order.
    const int32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<int32_t> corners;
    for (const auto& q : quads) {
        corners.insert(corners.end(), {q[0], q[2], q[1], q[0], q[3], q[2]});
    }
    PosedMesh mesh = flatMesh({cube}, corners);
    std::vector<uint8_t> bytes;
    Md2WriteStats stats;
    std::string reason;
    ASSERT_TRUE(writeMd2(mesh, {}, bytes, stats, reason)) << reason;
    Loaded written;
    written.model = parseMd2Model(bytes.data(), bytes.size());
    ASSERT_NE(written.model, nullptr);
    for (int32_t t = 0; t < written.model->numTriangles; ++t) {
        for (int k = 0; k < 3; ++k) {
            const int32_t v = mesh.triangles[size_t(t)].vertex[k];
            const Vec3& n = written.model->frames[0].vertices[written.model->triangles[t].vertex[k]].normal;
            const Vec3 out{cube[size_t(v)].x - 0.5f, cube[size_t(v)].y - 0.5f, cube[size_t(v)].z - 0.5f};
            EXPECT_GT(n.x * out.x + n.y * out.y + n.z * out.z, 0.8f * std::sqrt(0.75f));
        }
    }

    // Normals given with the poses are kept, summed over the vertices welded together; where they cancel out (a
    // second copy of corner 0 whose normal is the first's reversed) the smooth normal takes their place.
    cube.push_back(cube[0]);
    corners[0] = 8;
    PosedMesh given = flatMesh({cube}, corners);
    given.normals.assign(cube.size(), Vec3{0.0f, 0.0f, 1.0f});
    given.normals[0] = {1.0f, 0.0f, 0.0f};
    given.normals[8] = {-1.0f, 0.0f, 0.0f};
    ASSERT_TRUE(writeMd2(given, {}, bytes, stats, reason)) << reason;
    EXPECT_EQ(stats.vertices, 8);
    Loaded withNormals;
    withNormals.model = parseMd2Model(bytes.data(), bytes.size());
    ASSERT_NE(withNormals.model, nullptr);
    const Md2Frame& frame = withNormals.model->frames[0];
    for (int32_t t = 0; t < withNormals.model->numTriangles; ++t) {
        for (int k = 0; k < 3; ++k) {
            const int32_t v = given.triangles[size_t(t)].vertex[k];
            const Vec3& n = frame.vertices[withNormals.model->triangles[t].vertex[k]].normal;
            if (v == 0 || v == 8) {
                EXPECT_GT(-n.x - n.y - n.z, 0.8f * std::sqrt(3.0f)) << "corner " << v;
            } else {
                EXPECT_GT(n.z, 0.99f) << "corner " << v;
            }
        }
    }
}

TEST(Md2Write, SkinPixelsKeepEdgesAndRepeats)
{
    const struct {
        float coordinate;
        int32_t pixel;
    } cases[] = {{0.0f, 0},   {0.5f, 0},   {63.99f, 63},  {64.0f, 63},
                 {64.5f, 64}, {-0.5f, -1}, {130.0f, 130}, {float(3.0 / 64.0) * 64.0f, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(skinPixel(c.coordinate, 64), c.pixel) << c.coordinate;
    }
}

// A write for measuring alone finds the first keyframe's normals only, yet its facts are the whole write's: the
// path tracer's memory reads whether the first keyframe has one normal throughout.
TEST(Md2Write, MeasuringWriteHasTheWholeWritesFacts)
{
    const std::vector<Vec3> flat = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {4, 4, 0}};
    const std::vector<Vec3> bent = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {4, 4, 3}};
    const struct {
        const char* what;
        PosedMesh mesh;
        bool sameNormals;
    } cases[] = {
        {"flat first keyframe", flatMesh({flat, bent, bent}, {0, 1, 2, 2, 1, 3}), true},
        {"bent first keyframe", flatMesh({bent, flat, bent}, {0, 1, 2, 2, 1, 3}), false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> whole;
        std::vector<uint8_t> measured;
        Md2WriteStats stats;
        std::string reason;
        Md2WriteOptions options;
        ASSERT_TRUE(writeMd2(c.mesh, options, whole, stats, reason)) << reason;
        options.everyNormal = false;
        ASSERT_TRUE(writeMd2(c.mesh, options, measured, stats, reason)) << reason;
        Md2ModelFacts wholeFacts;
        Md2ModelFacts measuredFacts;
        ASSERT_TRUE(md2FactsOf(whole.data(), whole.size(), wholeFacts));
        ASSERT_TRUE(md2FactsOf(measured.data(), measured.size(), measuredFacts));
        EXPECT_EQ(measuredFacts.sameNormals, c.sameNormals) << c.what;
        EXPECT_EQ(measuredFacts.sameNormals, wholeFacts.sameNormals) << c.what;
        EXPECT_EQ(measuredFacts.vertices, wholeFacts.vertices) << c.what;
        EXPECT_EQ(measuredFacts.weldedCorners, wholeFacts.weldedCorners) << c.what;
        EXPECT_EQ(measuredFacts.fileSize, wholeFacts.fileSize) << c.what;
        // Only later keyframes' normal bytes differ: the first keyframe's records are the same.
        Md2Header h;
        ASSERT_TRUE(parseMd2Header(whole.data(), whole.size(), h));
        EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + h.offsetFrames + h.frameSize, measured.begin()))
            << c.what;
        EXPECT_FALSE(whole == measured) << c.what << ": later keyframes' normals were found";
    }
}
