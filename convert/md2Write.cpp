// MD2 bytes from the neutral keyframed mesh; see md2Write.h.
#include "convert/md2Write.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

constexpr int32_t headerBytes = 68;
constexpr int32_t skinNameBytes = 64;
constexpr int32_t frameHeadBytes = 40;

bool refuse(std::string& reason, const char* format, long long a, long long b = 0)
{
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    reason = text;
    return false;
}

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

void putS32(std::vector<uint8_t>& out, int32_t value)
{
    putU32(out, uint32_t(value));
}

void putS16(std::vector<uint8_t>& out, int32_t value)
{
    out.push_back(uint8_t(uint32_t(value)));
    out.push_back(uint8_t(uint32_t(value) >> 8));
}

void putF32(std::vector<uint8_t>& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    putU32(out, bits);
}

float axis(const Vec3& v, int a)
{
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

struct Box {
    float scale[3] = {};
    float translate[3] = {};
};

Box boxAround(const Vec3* positions, size_t count)
{
    float low[3] = {INFINITY, INFINITY, INFINITY};
    float high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (size_t i = 0; i < count; ++i) {
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], axis(positions[i], a));
            high[a] = std::max(high[a], axis(positions[i], a));
        }
    }
    Box box;
    for (int a = 0; a < 3; ++a) {
        if (count == 0) {
            low[a] = high[a] = 0.0f;
        }
        box.translate[a] = low[a];
        box.scale[a] = (high[a] - low[a]) / 255.0f;
    }
    return box;
}

// The byte a reader turns back into the nearest value to coordinate, as readers decode it: float(byte) * scale +
// translate in single precision. Rounding the quotient lands on it or next to it, so the neighbours are tried.
uint8_t quantise(float coordinate, float scale, float translate)
{
    if (!(scale > 0.0f)) {
        return 0;
    }
    const double guess = std::floor(double(coordinate - translate) / double(scale) + 0.5);
    const int centre = int(std::clamp(guess, 0.0, 255.0));
    int best = centre;
    float bestError = INFINITY;
    for (int b = std::max(0, centre - 1); b <= std::min(255, centre + 1); ++b) {
        const float error = std::fabs(float(b) * scale + translate - coordinate);
        if (error < bestError) {
            bestError = error;
            best = b;
        }
    }
    return uint8_t(best);
}

uint64_t hashBytes(const uint8_t* bytes, size_t size)
{
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

Vec3 minus(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct Corner {
    int32_t vertex;
    int32_t texCoord;
};

// Strips and fans over triangles given as corner ids (a corner is one vertex with one texture coordinate), each
// triangle's corners in the order the file lists them. Greedy: each triangle not yet drawn starts the longest strip
// or fan found from any of its three corners; a neighbour joins when it shares the two corners of the edge.
struct Stripper {
    const std::vector<int32_t>& corners;  // three per triangle
    std::unordered_multimap<uint64_t, int32_t> edges;
    std::vector<uint8_t> used;
    std::vector<int32_t> mark;  // the attempt that took a triangle into its candidate run
    int32_t attempt = 0;

    explicit Stripper(const std::vector<int32_t>& triangleCorners) : corners(triangleCorners)
    {
        const size_t triangles = corners.size() / 3;
        used.assign(triangles, 0);
        mark.assign(triangles, -1);
        edges.reserve(corners.size());
        for (size_t t = 0; t < triangles; ++t) {
            for (int k = 0; k < 3; ++k) {
                edges.emplace(edgeKey(corners[3 * t + size_t(k)], corners[3 * t + size_t((k + 1) % 3)]), int32_t(t));
            }
        }
    }

    static uint64_t edgeKey(int32_t from, int32_t to) { return (uint64_t(uint32_t(from)) << 32) | uint32_t(to); }

    // A free triangle holding the edge from -> to in its order, and its third corner; -1 when there is none.
    int32_t neighbour(int32_t from, int32_t to, int32_t& third) const
    {
        const auto [begin, end] = edges.equal_range(edgeKey(from, to));
        int32_t best = -1;
        for (auto it = begin; it != end; ++it) {
            const int32_t t = it->second;
            if (used[size_t(t)] != 0 || mark[size_t(t)] == attempt || (best >= 0 && t > best)) {
                continue;
            }
            best = t;
        }
        if (best >= 0) {
            for (int k = 0; k < 3; ++k) {
                if (corners[3 * size_t(best) + size_t(k)] == from &&
                    corners[3 * size_t(best) + size_t((k + 1) % 3)] == to) {
                    third = corners[3 * size_t(best) + size_t((k + 2) % 3)];
                }
            }
        }
        return best;
    }

    // The run from triangle start turned by rotation: its corners and the triangles it covers.
    void grow(int32_t start, int rotation, bool fan, std::vector<int32_t>& run, std::vector<int32_t>& covered)
    {
        ++attempt;
        run.clear();
        covered.assign(1, start);
        mark[size_t(start)] = attempt;
        for (int k = 0; k < 3; ++k) {
            run.push_back(corners[3 * size_t(start) + size_t((rotation + k) % 3)]);
        }
        for (;;) {
            const size_t n = run.size();
            int32_t from = 0;
            int32_t to = 0;
            if (fan) {
                // The next fan triangle is (first, last, new).
                from = run[0];
                to = run[n - 1];
            } else if ((n - 2) % 2 == 0) {
                // Even strip triangles are (a, b, new), odd ones (b, a, new), so every one keeps the winding.
                from = run[n - 2];
                to = run[n - 1];
            } else {
                from = run[n - 1];
                to = run[n - 2];
            }
            int32_t third = 0;
            const int32_t next = neighbour(from, to, third);
            if (next < 0) {
                return;
            }
            mark[size_t(next)] = attempt;
            covered.push_back(next);
            run.push_back(third);
        }
    }
};

void buildGlCommands(const std::vector<int32_t>& triangleCorners, const std::vector<Corner>& cornerTable,
                     const std::vector<int16_t>& texS, const std::vector<int16_t>& texT, int32_t skinWidth,
                     int32_t skinHeight, std::vector<int32_t>& commands, Md2WriteStats& stats)
{
    Stripper stripper(triangleCorners);
    std::vector<int32_t> run;
    std::vector<int32_t> covered;
    std::vector<int32_t> bestRun;
    std::vector<int32_t> bestCovered;
    const size_t triangles = triangleCorners.size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
        if (stripper.used[t] != 0) {
            continue;
        }
        bool bestFan = false;
        bestRun.clear();
        for (int fan = 0; fan < 2; ++fan) {
            for (int rotation = 0; rotation < 3; ++rotation) {
                stripper.grow(int32_t(t), rotation, fan != 0, run, covered);
                if (run.size() > bestRun.size()) {
                    bestRun = run;
                    bestCovered = covered;
                    bestFan = fan != 0;
                }
            }
        }
        for (const int32_t c : bestCovered) {
            stripper.used[size_t(c)] = 1;
        }
        const int32_t count = int32_t(bestRun.size());
        commands.push_back(bestFan ? -count : count);
        (bestFan ? stats.fans : stats.strips) += 1;
        for (const int32_t corner : bestRun) {
            const Corner& c = cornerTable[size_t(corner)];
            const float s = (float(texS[size_t(c.texCoord)]) + 0.5f) / float(skinWidth);
            const float tt = (float(texT[size_t(c.texCoord)]) + 0.5f) / float(skinHeight);
            int32_t bits = 0;
            std::memcpy(&bits, &s, sizeof bits);
            commands.push_back(bits);
            std::memcpy(&bits, &tt, sizeof bits);
            commands.push_back(bits);
            commands.push_back(c.vertex);
        }
    }
    commands.push_back(0);
}

}  // namespace

uint8_t nearestMd2Normal(const Vec3& normal)
{
    int best = 0;
    float bestDot = -INFINITY;
    for (int i = 0; i < md2NormalCount; ++i) {
        const float dot =
            normal.x * md2VertexNormals[i][0] + normal.y * md2VertexNormals[i][1] + normal.z * md2VertexNormals[i][2];
        if (dot > bestDot) {
            bestDot = dot;
            best = i;
        }
    }
    return uint8_t(best);
}

int32_t skinPixel(float coordinate, int32_t size)
{
    // A hair over the coordinate, so u = s / size, which may land a rounding step below s, still finds s.
    const double pixel = std::floor(double(coordinate) + 1.0 / 1024.0);
    if (coordinate >= 0.0f && coordinate <= float(size) && pixel >= double(size)) {
        return size - 1;
    }
    return int32_t(std::clamp(pixel, -1.0e9, 1.0e9));
}

bool writeMd2(const PosedMesh& mesh, const Md2WriteOptions& options, std::vector<uint8_t>& bytes, Md2WriteStats& stats,
              std::string& reason)
{
    bytes.clear();
    stats = Md2WriteStats{};
    const size_t frames = posedFrameCount(mesh);
    const size_t sourceVertices = size_t(std::max(mesh.vertexCount, 0));
    if (frames == 0) {
        reason = "the model has no keyframe";
        return false;
    }
    if (mesh.triangles.empty()) {
        reason = "the model has no triangles";
        return false;
    }
    if (mesh.positions.size() != frames * sourceVertices ||
        (!mesh.normals.empty() && mesh.normals.size() != mesh.positions.size())) {
        reason = "the keyframes do not all hold every vertex";
        return false;
    }
    if (!mesh.texCoordsInPixels || mesh.skinWidth <= 0 || mesh.skinHeight <= 0) {
        reason = "the texture coordinates are not yet in skin pixels";
        return false;
    }
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        const Vec3& p = mesh.positions[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            return refuse(reason, "keyframe %lld holds a position that is not a finite number",
                          (long long)(i / sourceVertices));
        }
    }
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            const int32_t v = mesh.triangles[t].vertex[k];
            if (v < 0 || size_t(v) >= sourceVertices) {
                return refuse(reason, "triangle %lld uses vertex %lld, which the model lacks", (long long)t, v);
            }
        }
    }

    // Each keyframe's box, or one around them all.
    std::vector<Box> boxes(frames);
    if (options.sharedBox) {
        const Box shared = boxAround(mesh.positions.data(), mesh.positions.size());
        std::fill(boxes.begin(), boxes.end(), shared);
    } else {
        for (size_t f = 0; f < frames; ++f) {
            boxes[f] = boxAround(mesh.positions.data() + f * sourceVertices, sourceVertices);
        }
    }

    // Every source vertex's bytes in every keyframe, vertex after vertex, so a vertex's row is one run to compare.
    const size_t rowBytes = frames * 3;
    std::vector<uint8_t> packed(sourceVertices * rowBytes);
    std::vector<float> vertexError(sourceVertices, 0.0f);  // the farthest each vertex lands from its poses
    for (size_t f = 0; f < frames; ++f) {
        const Box& box = boxes[f];
        for (size_t v = 0; v < sourceVertices; ++v) {
            const Vec3& p = mesh.positions[f * sourceVertices + v];
            float squared = 0.0f;
            for (int a = 0; a < 3; ++a) {
                const uint8_t b = quantise(axis(p, a), box.scale[a], box.translate[a]);
                packed[v * rowBytes + f * 3 + size_t(a)] = b;
                const float error = float(b) * box.scale[a] + box.translate[a] - axis(p, a);
                squared += error * error;
            }
            vertexError[v] = std::max(vertexError[v], std::sqrt(squared));
        }
    }

    // Welding: source vertices whose bytes match in every keyframe become one, in the order triangles first use
    // them, so vertices no triangle uses are left out.
    std::vector<int32_t> welded(sourceVertices, -1);
    std::vector<int32_t> firstSource;  // per written vertex: the source vertex whose row it has
    std::unordered_multimap<uint64_t, int32_t> rows;
    for (const PosedTriangle& triangle : mesh.triangles) {
        for (const int32_t v : triangle.vertex) {
            if (welded[size_t(v)] >= 0) {
                continue;
            }
            const uint8_t* row = packed.data() + size_t(v) * rowBytes;
            const uint64_t hash = hashBytes(row, rowBytes);
            const auto [begin, end] = rows.equal_range(hash);
            for (auto it = begin; it != end; ++it) {
                const int32_t candidate = firstSource[size_t(it->second)];
                if (std::memcmp(packed.data() + size_t(candidate) * rowBytes, row, rowBytes) == 0) {
                    welded[size_t(v)] = it->second;
                    break;
                }
            }
            if (welded[size_t(v)] < 0) {
                welded[size_t(v)] = int32_t(firstSource.size());
                rows.emplace(hash, int32_t(firstSource.size()));
                firstSource.push_back(v);
            }
        }
    }
    float largest = 0.0f;
    for (size_t v = 0; v < sourceVertices; ++v) {
        if (welded[v] >= 0) {
            largest = std::max(largest, vertexError[v]);
        }
    }
    const int64_t vertexCount = int64_t(firstSource.size());
    if (vertexCount > md2MaxIndexedCount) {
        return refuse(reason, "%lld vertices, more than the %lld a file can index", vertexCount, md2MaxIndexedCount);
    }
    // A source vertex no triangle uses weighs on no normal and is not written; one left unwelded above is that.

    // Texture coordinates as whole skin pixels, each distinct pair once, in the order corners first use them.
    std::vector<int16_t> texS;
    std::vector<int16_t> texT;
    std::unordered_map<uint32_t, int32_t> texIndex;
    std::vector<int32_t> cornerTex(mesh.triangles.size() * 3);
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            const int32_t s = skinPixel(mesh.triangles[t].texCoord[k][0], mesh.skinWidth);
            const int32_t tt = skinPixel(mesh.triangles[t].texCoord[k][1], mesh.skinHeight);
            if (s < INT16_MIN || s > INT16_MAX || tt < INT16_MIN || tt > INT16_MAX) {
                return refuse(reason,
                              "triangle %lld has a texture coordinate %lld pixels out, beyond what a file can hold",
                              (long long)t, std::max(std::abs(s), std::abs(tt)));
            }
            const uint32_t key = (uint32_t(uint16_t(int16_t(s))) << 16) | uint16_t(int16_t(tt));
            const auto [at, added] = texIndex.try_emplace(key, int32_t(texS.size()));
            if (added) {
                texS.push_back(int16_t(s));
                texT.push_back(int16_t(tt));
            }
            cornerTex[3 * t + size_t(k)] = at->second;
        }
    }
    // Q2PRO draws nothing with fewer than 3 texture coordinates, and an untextured model has a single one (every
    // corner on its colour): copies make up the three, each taken by a corner of the first triangle that shares
    // its coordinate with an earlier corner there (one always does while there are fewer than three), so every
    // coordinate stays on a triangle.
    for (size_t pad = texS.size(); pad < 3 && !mesh.triangles.empty(); ++pad) {
        for (int j = 1; j < 3; ++j) {
            const bool shared = cornerTex[size_t(j)] == cornerTex[0] || (j == 2 && cornerTex[2] == cornerTex[1]);
            if (shared) {
                texS.push_back(texS[size_t(cornerTex[size_t(j)])]);
                texT.push_back(texT[size_t(cornerTex[size_t(j)])]);
                cornerTex[size_t(j)] = int32_t(pad);
                break;
            }
        }
    }
    const int64_t texCount = int64_t(texS.size());
    if (texCount > md2MaxIndexedCount) {
        return refuse(reason, "%lld texture coordinates, more than the %lld a file can index", texCount,
                      md2MaxIndexedCount);
    }

    // Sizes, checked in 64 bits before anything is laid out.
    const int64_t triangleCount = int64_t(mesh.triangles.size());
    const int64_t frameSize = frameHeadBytes + 4 * vertexCount;
    const int64_t skins = options.skinName.empty() ? 0 : 1;
    const int64_t beforeCommands =
        headerBytes + skins * skinNameBytes + 4 * texCount + 12 * triangleCount + int64_t(frames) * frameSize;
    // The longest command list: every triangle its own run of three corners and a count.
    if (beforeCommands + 4 * (10 * triangleCount + 1) > int64_t(md2MaxFileSize)) {
        return refuse(reason, "the file would take %lld MB, over the %lld MB readers accept",
                      (beforeCommands + 4 * (10 * triangleCount + 1)) >> 20, int64_t(md2MaxFileSize) >> 20);
    }

    // Normals per written vertex and keyframe: the poses' own, summed over the vertices welded into it, or where
    // there are none (or they cancel out) the area-weighted normal of the triangles around it.
    const size_t written = size_t(vertexCount);
    std::vector<uint8_t> normalIndex(written * frames);
    std::vector<Vec3> sum(written);
    for (size_t f = 0; f < frames; ++f) {
        std::fill(sum.begin(), sum.end(), Vec3{0.0f, 0.0f, 0.0f});
        const Vec3* pose = mesh.positions.data() + f * sourceVertices;
        if (!mesh.normals.empty()) {
            const Vec3* normals = mesh.normals.data() + f * sourceVertices;
            for (size_t v = 0; v < sourceVertices; ++v) {
                if (welded[v] >= 0) {
                    Vec3& to = sum[size_t(welded[v])];
                    to = {to.x + normals[v].x, to.y + normals[v].y, to.z + normals[v].z};
                }
            }
        }
        std::vector<Vec3> smooth;
        for (size_t v = 0; v < written; ++v) {
            Vec3 n = sum[v];
            if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
                if (smooth.empty()) {
                    smooth.assign(written, Vec3{0.0f, 0.0f, 0.0f});
                    for (const PosedTriangle& triangle : mesh.triangles) {
                        const Vec3& a = pose[triangle.vertex[0]];
                        // Clockwise seen from outside, so (c - a) x (b - a) points out; its length is twice the
                        // area, which weighs bigger faces more.
                        const Vec3 face = cross(minus(pose[triangle.vertex[2]], a), minus(pose[triangle.vertex[1]], a));
                        for (const int32_t corner : triangle.vertex) {
                            Vec3& to = smooth[size_t(welded[size_t(corner)])];
                            to = {to.x + face.x, to.y + face.y, to.z + face.z};
                        }
                    }
                }
                n = smooth[v];
            }
            normalIndex[f * written + v] = nearestMd2Normal(n);
        }
    }

    // Triangles, and the corners the command list shares between neighbours.
    std::vector<int32_t> triangleCorners(mesh.triangles.size() * 3);
    std::vector<Corner> cornerTable;
    std::unordered_map<uint64_t, int32_t> cornerIndex;
    for (size_t c = 0; c < triangleCorners.size(); ++c) {
        const Corner corner{welded[size_t(mesh.triangles[c / 3].vertex[c % 3])], cornerTex[c]};
        const uint64_t key = (uint64_t(uint32_t(corner.vertex)) << 32) | uint32_t(corner.texCoord);
        const auto [at, added] = cornerIndex.try_emplace(key, int32_t(cornerTable.size()));
        if (added) {
            cornerTable.push_back(corner);
        }
        triangleCorners[c] = at->second;
    }
    std::vector<int32_t> commands;
    buildGlCommands(triangleCorners, cornerTable, texS, texT, mesh.skinWidth, mesh.skinHeight, commands, stats);

    // Layout: header, skin names, texture coordinates, triangles, keyframes, commands.
    const int32_t offsetSkins = headerBytes;
    const int32_t offsetTexCoords = offsetSkins + int32_t(skins) * skinNameBytes;
    const int32_t offsetTriangles = offsetTexCoords + int32_t(4 * texCount);
    const int32_t offsetFrames = offsetTriangles + int32_t(12 * triangleCount);
    const int32_t offsetCommands = offsetFrames + int32_t(int64_t(frames) * frameSize);
    const int32_t offsetEnd = offsetCommands + int32_t(4 * commands.size());
    bytes.reserve(size_t(offsetEnd));
    const int32_t header[17] = {
        0x32504449,  // "IDP2"
        8,
        mesh.skinWidth,
        mesh.skinHeight,
        int32_t(frameSize),
        int32_t(skins),
        int32_t(vertexCount),
        int32_t(texCount),
        int32_t(triangleCount),
        int32_t(commands.size()),
        int32_t(frames),
        offsetSkins,
        offsetTexCoords,
        offsetTriangles,
        offsetFrames,
        offsetCommands,
        offsetEnd,
    };
    for (const int32_t field : header) {
        putS32(bytes, field);
    }
    if (skins != 0) {
        char name[skinNameBytes] = {};
        std::memcpy(name, options.skinName.data(), std::min(options.skinName.size(), size_t(skinNameBytes - 1)));
        bytes.insert(bytes.end(), name, name + skinNameBytes);
    }
    for (size_t i = 0; i < texS.size(); ++i) {
        putS16(bytes, texS[i]);
        putS16(bytes, texT[i]);
    }
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            putS16(bytes, welded[size_t(mesh.triangles[t].vertex[k])]);
        }
        for (int k = 0; k < 3; ++k) {
            putS16(bytes, cornerTex[3 * t + size_t(k)]);
        }
    }
    for (size_t f = 0; f < frames; ++f) {
        const Box& box = boxes[f];
        for (const float value : box.scale) {
            putF32(bytes, value);
        }
        for (const float value : box.translate) {
            putF32(bytes, value);
        }
        char name[16] = {};
        std::memcpy(name, mesh.frameNames[f].data(), std::min(mesh.frameNames[f].size(), sizeof name - 1));
        bytes.insert(bytes.end(), name, name + sizeof name);
        for (size_t v = 0; v < written; ++v) {
            const uint8_t* row = packed.data() + size_t(firstSource[v]) * rowBytes + f * 3;
            bytes.insert(bytes.end(), row, row + 3);
            bytes.push_back(normalIndex[f * written + v]);
        }
    }
    for (const int32_t word : commands) {
        putS32(bytes, word);
    }

    stats.keyframes = int32_t(frames);
    stats.vertices = int32_t(vertexCount);
    stats.texCoords = int32_t(texCount);
    stats.triangles = int32_t(triangleCount);
    stats.glCommands = int32_t(commands.size());
    stats.largestError = largest;
    return true;
}
