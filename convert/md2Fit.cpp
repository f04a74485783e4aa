// The fitting steps; see md2Fit.h. Only the simplifier's choice of triangles is meshoptimizer's: the corners it is
// given, the index list applied to every keyframe, the distance measured and the keyframes thinned are this file's.
#include "convert/md2Fit.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <queue>
#include <unordered_map>

#include "base/workers.h"
#include "model/md2.h"
#include "model/md2Animations.h"
#include "model/md2Check.h"
#include "model/md2Format.h"

namespace {

using M = Md2Measure;

// A simplifier vertex: one source vertex with one texture coordinate, so a seam is two vertices at one position,
// which meshoptimizer keeps whole.
struct CornerKey {
    int32_t vertex;
    uint32_t s;
    uint32_t t;
    bool operator==(const CornerKey&) const = default;
};

struct CornerHash {
    size_t operator()(const CornerKey& key) const
    {
        return std::hash<uint64_t>()((uint64_t(uint32_t(key.vertex)) << 32) ^ (uint64_t(key.s) * 0x9e3779b1u) ^
                                     (uint64_t(key.t) << 17));
    }
};

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct Corners {
    std::vector<PosedTriangle> vertices;  // per simplifier vertex: its source vertex and coordinate, in corner 0
    std::vector<float> positions;         // per simplifier vertex, the first pose's position
    std::vector<uint32_t> indices;
};

Corners cornersOf(const PosedMesh& mesh)
{
    Corners c;
    std::unordered_map<CornerKey, uint32_t, CornerHash> index;
    c.indices.reserve(mesh.triangles.size() * 3);
    for (const PosedTriangle& triangle : mesh.triangles) {
        for (int k = 0; k < 3; ++k) {
            const CornerKey key{triangle.vertex[k], bitsOf(triangle.texCoord[k][0]), bitsOf(triangle.texCoord[k][1])};
            const auto [at, added] = index.try_emplace(key, uint32_t(c.vertices.size()));
            if (added) {
                PosedTriangle one;
                one.vertex[0] = triangle.vertex[k];
                one.texCoord[0][0] = triangle.texCoord[k][0];
                one.texCoord[0][1] = triangle.texCoord[k][1];
                one.material = triangle.material;
                c.vertices.push_back(one);
                const Vec3& p = mesh.positions[size_t(triangle.vertex[k])];
                c.positions.insert(c.positions.end(), {p.x, p.y, p.z});
            }
            c.indices.push_back(at->second);
        }
    }
    return c;
}

float distanceBetween(const Vec3& a, const Vec3& b)
{
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Per source vertex the kept vertex nearest it along the old triangles' edges on the first pose (itself when
// kept, -1 when its part of the mesh kept none): a multi-source shortest-path walk from every kept vertex.
std::vector<int32_t> nearestKept(const PosedMesh& mesh, const std::vector<PosedTriangle>& oldTriangles,
                                 const std::vector<uint8_t>& kept)
{
    const size_t count = size_t(mesh.vertexCount);
    std::vector<uint32_t> start(count + 1, 0);
    for (const PosedTriangle& t : oldTriangles) {
        for (const int32_t v : t.vertex) start[size_t(v) + 1] += 2;
    }
    for (size_t v = 0; v < count; ++v) start[v + 1] += start[v];
    std::vector<int32_t> edges(start[count]);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (const PosedTriangle& t : oldTriangles) {
        for (int k = 0; k < 3; ++k) {
            const int32_t v = t.vertex[k];
            edges[fill[size_t(v)]++] = t.vertex[(k + 1) % 3];
            edges[fill[size_t(v)]++] = t.vertex[(k + 2) % 3];
        }
    }
    std::vector<float> distance(count, INFINITY);
    std::vector<int32_t> nearest(count, -1);
    using Entry = std::pair<float, int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (size_t v = 0; v < count; ++v) {
        if (kept[v]) {
            distance[v] = 0.0f;
            nearest[v] = int32_t(v);
            queue.push({0.0f, int32_t(v)});
        }
    }
    while (!queue.empty()) {
        const auto [d, v] = queue.top();
        queue.pop();
        if (d > distance[size_t(v)]) continue;
        for (uint32_t e = start[size_t(v)]; e < start[size_t(v) + 1]; ++e) {
            const int32_t w = edges[e];
            const float through = d + distanceBetween(mesh.positions[size_t(v)], mesh.positions[size_t(w)]);
            if (through < distance[size_t(w)]) {
                distance[size_t(w)] = through;
                nearest[size_t(w)] = nearest[size_t(v)];
                queue.push({through, w});
            }
        }
    }
    return nearest;
}

bool failWith(std::string& reason, const char* format, long long a, long long b)
{
    char text[240];
    std::snprintf(text, sizeof text, format, a, b);
    reason = text;
    return false;
}

float squaredDistance(const Vec3& a, const Vec3& b)
{
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return x * x + y * y + z * z;
}

// The kept vertices gathered from every keyframe of source and the largest move measured, in one pass over the
// keyframes (most of what simplifying costs is reading them), cut into jobs of keyframes. Each job keeps its own
// largest: a maximum is the same in any order, and the root of the largest square is the largest root.
struct KeptPass {
    const PosedMesh& source;
    PosedMesh& mesh;
    const std::vector<int32_t>& order;                        // per kept vertex, its source vertex
    const std::vector<std::pair<int32_t, int32_t>>& dropped;  // each dropped vertex and the kept one it went into
    int jobs = 1;
    std::vector<float> largest;  // per job, squared
};

void keptPassJob(int job, void* context)
{
    KeptPass& p = *static_cast<KeptPass*>(context);
    const size_t count = size_t(p.source.vertexCount);
    const size_t kept = p.order.size();
    const size_t frames = posedFrameCount(p.source);
    const bool normals = !p.source.normals.empty();
    float largest = 0.0f;
    for (size_t f = frames * size_t(job) / size_t(p.jobs); f < frames * size_t(job + 1) / size_t(p.jobs); ++f) {
        const Vec3* pose = p.source.positions.data() + f * count;
        for (const auto& [v, into] : p.dropped) {
            largest = std::max(largest, squaredDistance(pose[v], pose[into]));
        }
        for (size_t v = 0; v < kept; ++v) {
            p.mesh.positions[f * kept + v] = pose[p.order[v]];
            if (normals) p.mesh.normals[f * kept + v] = p.source.normals[f * count + size_t(p.order[v])];
        }
    }
    p.largest[size_t(job)] = largest;
}

// Keeps only the vertices mesh's triangles (naming source's vertices) use, in the order they are first used,
// gathered from every keyframe of source; returns the farthest a dropped vertex lies, in any keyframe, from the
// kept vertex it went into.
float keepVerticesFrom(const PosedMesh& source, PosedMesh& mesh, const std::vector<uint8_t>& used)
{
    const std::vector<int32_t> nearest = nearestKept(source, source.triangles, used);
    std::vector<std::pair<int32_t, int32_t>> dropped;
    for (size_t v = 0; v < nearest.size(); ++v) {
        if (nearest[v] >= 0 && !used[v]) dropped.emplace_back(int32_t(v), nearest[v]);
    }
    std::vector<int32_t> newIndex(size_t(source.vertexCount), -1);
    std::vector<int32_t> order;
    for (PosedTriangle& t : mesh.triangles) {
        for (int32_t& v : t.vertex) {
            if (newIndex[size_t(v)] < 0) {
                newIndex[size_t(v)] = int32_t(order.size());
                order.push_back(v);
            }
            v = newIndex[size_t(v)];
        }
    }
    const size_t frames = posedFrameCount(source);
    mesh.positions = PosedPositions(frames * order.size());
    mesh.normals = std::vector<Vec3>(source.normals.empty() ? 0 : frames * order.size());
    mesh.vertexCount = int32_t(order.size());
    const int jobs = std::max(1, workerJobs(frames, size_t(source.vertexCount)));
    KeptPass pass{source, mesh, order, dropped, jobs, std::vector<float>(size_t(jobs), 0.0f)};
    runOnWorkers(2, jobs, keptPassJob, &pass);
    return std::sqrt(*std::max_element(pass.largest.begin(), pass.largest.end()));
}

// A mesh's shape (its vertices in every keyframe, its triangles) moved into another mesh, or back: the shape
// simplifying reads from, so no round copies the keyframes.
void moveShape(PosedMesh& from, PosedMesh& to)
{
    to.vertexCount = from.vertexCount;
    to.frameNames = from.frameNames;
    to.positions = std::move(from.positions);
    to.normals = std::move(from.normals);
    to.triangles = std::move(from.triangles);
}

// simplifyPosedMesh from the shape source into mesh, source left as it is.
bool simplifyFrom(const PosedMesh& source, PosedMesh& mesh, int64_t targetTriangles, float& largestMove,
                  std::string& reason)
{
    const Corners c = cornersOf(source);
    std::vector<uint32_t> kept(c.indices.size());
    float error = 0.0f;
    // The error allowed is far past the model's size: the triangle count alone decides where it stops.
    const size_t indices =
        meshopt_simplify(kept.data(), c.indices.data(), c.indices.size(), c.positions.data(), c.vertices.size(),
                         3 * sizeof(float), size_t(targetTriangles) * 3, 1.0e3f, meshopt_SimplifyLockBorder, &error);
    if (int64_t(indices / 3) > targetTriangles || indices == 0) {
        return failWith(reason,
                        "the mesh cannot be simplified under %lld triangles with its borders and texture seams kept: "
                        "it stops at %lld",
                        (long long)targetTriangles, (long long)(indices / 3));
    }
    mesh.triangles.assign(indices / 3, PosedTriangle{});
    std::vector<uint8_t> used(size_t(source.vertexCount), 0);
    for (size_t i = 0; i < indices; ++i) {
        const PosedTriangle& corner = c.vertices[kept[i]];
        PosedTriangle& to = mesh.triangles[i / 3];
        to.vertex[i % 3] = corner.vertex[0];
        to.texCoord[i % 3][0] = corner.texCoord[0][0];
        to.texCoord[i % 3][1] = corner.texCoord[0][1];
        to.material = corner.material;
        used[size_t(corner.vertex[0])] = 1;
    }
    largestMove = keepVerticesFrom(source, mesh, used);
    return true;
}

// A keyframe name's trailing digits: where they start and how many.
size_t digitsStart(const std::string& name)
{
    size_t at = name.size();
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at;
    return at;
}

int32_t keptOf(int32_t frames, int32_t step)
{
    return frames <= 1 ? frames : (frames - 1 + step - 1) / step + 1;
}

// Sample k of a run of frames kept at step: every step-th from the first, then the last.
int32_t sampleAt(int32_t k, int32_t frames, int32_t step)
{
    return std::min(k * step, frames - 1);
}

int64_t keptTotal(const std::vector<Md2Animation>& runs, const std::vector<int32_t>& steps)
{
    int64_t total = 0;
    for (size_t r = 0; r < runs.size(); ++r) total += keptOf(runs[r].last - runs[r].first + 1, steps[r]);
    return total;
}

// The run's kept keyframe names: its first name's prefix, numbered on from its first number in that many digits.
std::string renumbered(const std::string& first, int32_t k)
{
    const size_t at = digitsStart(first);
    if (at == first.size()) return first;
    const long long number = std::atoll(first.c_str() + at) + k;
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", int(first.size() - at), number);
    return first.substr(0, at) + text;
}

void keepFrames(PosedMesh& mesh, const std::vector<Md2Animation>& runs, const std::vector<int32_t>& steps)
{
    const size_t count = size_t(mesh.vertexCount);
    std::vector<size_t> source;
    std::vector<std::string> names;
    for (size_t r = 0; r < runs.size(); ++r) {
        const int32_t frames = runs[r].last - runs[r].first + 1;
        for (int32_t k = 0; k < keptOf(frames, steps[r]); ++k) {
            source.push_back(size_t(runs[r].first + sampleAt(k, frames, steps[r])));
            const std::string& name = mesh.frameNames[source.back()];
            names.push_back(steps[r] == 1 ? name : renumbered(mesh.frameNames[size_t(runs[r].first)], k));
        }
    }
    PosedPositions positions(source.size() * count);
    std::vector<Vec3> normals(mesh.normals.empty() ? 0 : source.size() * count);
    for (size_t f = 0; f < source.size(); ++f) {
        std::copy_n(mesh.positions.data() + source[f] * count, count, positions.data() + f * count);
        if (!normals.empty()) std::copy_n(mesh.normals.data() + source[f] * count, count, normals.data() + f * count);
    }
    mesh.positions = std::move(positions);
    mesh.normals = std::move(normals);
    mesh.frameNames = std::move(names);
    // The runs the reader sampled play at their new rate, which the list beside the model carries.
    if (mesh.runs.size() == runs.size()) {
        for (size_t r = 0; r < runs.size(); ++r) {
            mesh.runs[r].keyframes = keptOf(runs[r].last - runs[r].first + 1, steps[r]);
            mesh.runs[r].fps /= double(steps[r]);
        }
    }
}

bool framesFit(const Md2ModelFacts& written, uint32_t engines, int64_t frames)
{
    Md2ModelFacts facts = written;
    facts.frames = int32_t(frames);
    facts.endOffset = -1;
    facts.fileSize = -1;
    return !framesOverTargets(facts, engines);
}

}  // namespace

Md2SkinSize fitSkinSize(int32_t width, int32_t height, uint32_t engines, Md2SkinFormat format)
{
    const uint8_t bit = uint8_t(format);
    const int64_t wide =
        std::min(md2TightestMaximum(M::headerSkinWidth, engines), md2TightestMaximum(M::skinWidth, engines, bit));
    const int64_t tall =
        std::min(md2TightestMaximum(M::headerSkinHeight, engines), md2TightestMaximum(M::skinHeight, engines, bit));
    const int64_t pixels = md2TightestMaximum(M::skinPixels, engines, bit);
    if (width <= wide && height <= tall && int64_t(width) * height <= pixels) return {width, height};
    double scale = std::min(double(wide) / width, double(tall) / height);
    scale = std::min(scale, std::sqrt(double(pixels) / (double(width) * height)));
    return {std::max(1, int32_t(std::floor(width * scale))), std::max(1, int32_t(std::floor(height * scale)))};
}

Md2MeshLimits md2MeshLimits(uint32_t engines)
{
    Md2MeshLimits limits;
    const int64_t corners = md2TightestMaximum(M::corners, engines);
    limits.triangles =
        std::min(md2TightestMaximum(M::triangles, engines), corners == INT64_MAX ? corners : corners / 3);
    limits.vertices = std::min(md2TightestMaximum(M::vertices, engines),
                               (md2TightestMaximum(M::frameSize, engines) - md2FrameHeadSize) / md2PackedVertexSize);
    limits.weldedCorners =
        std::min(md2TightestMaximum(M::weldedCorners, engines), md2TightestMaximum(M::weldedIndexPairs, engines));
    return limits;
}

bool meshOverTargets(const Md2ModelFacts& facts, uint32_t engines)
{
    const Md2MeshLimits limits = md2MeshLimits(engines);
    return facts.triangles > limits.triangles || facts.vertices > limits.vertices ||
           std::max(facts.weldedCorners, facts.weldedIndexPairs) > limits.weldedCorners;
}

bool framesOverTargets(const Md2ModelFacts& facts, uint32_t engines)
{
    return md2BreaksTargetedRule(M::frames, engines, facts) || md2BreaksTargetedRule(M::memory, engines, facts) ||
           md2BreaksTargetedRule(M::memoryUnchecked, engines, facts);
}

bool simplifyPosedMesh(PosedMesh& mesh, int64_t targetTriangles, float& largestMove, std::string& reason)
{
    PosedMesh source;
    moveShape(mesh, source);
    if (!simplifyFrom(source, mesh, targetTriangles, largestMove, reason)) {
        moveShape(source, mesh);
        return false;
    }
    return true;
}

std::vector<int32_t> degenerateTriangles(const std::vector<uint8_t>& md2)
{
    std::vector<int32_t> found;
    Md2Header h;
    if (!parseMd2Header(md2.data(), md2.size(), h)) return found;
    for (int32_t i = 0; i < h.numTriangles; ++i) {
        const Md2Triangle t = readMd2Triangle(md2.data() + h.offsetTriangles + int64_t(i) * md2TriangleSize);
        const int32_t v[3] = {t.vertex[0], t.vertex[1], t.vertex[2]};
        bool flat = v[0] == v[1] || v[1] == v[2] || v[0] == v[2];
        for (int32_t f = 0; !flat && f < h.numFrames; ++f) {
            const uint8_t* record = md2.data() + h.offsetFrames + int64_t(f) * h.frameSize + md2FrameHeadSize;
            const uint8_t* a = record + md2PackedVertexSize * v[0];
            const uint8_t* b = record + md2PackedVertexSize * v[1];
            const uint8_t* c = record + md2PackedVertexSize * v[2];
            const int32_t u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const int32_t w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const bool collinear =
                u[1] * w[2] == u[2] * w[1] && u[2] * w[0] == u[0] * w[2] && u[0] * w[1] == u[1] * w[0];
            if (!collinear) break;
            flat = f + 1 == h.numFrames;
        }
        if (flat) found.push_back(i);
    }
    return found;
}

void dropTriangles(PosedMesh& mesh, const std::vector<int32_t>& triangles)
{
    std::vector<uint8_t> drop(mesh.triangles.size(), 0);
    for (const int32_t t : triangles) drop[size_t(t)] = 1;
    size_t to = 0;
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        if (!drop[t]) mesh.triangles[to++] = mesh.triangles[t];
    }
    mesh.triangles.resize(to);
}

bool thinKeyframes(PosedMesh& mesh, const Md2ModelFacts& written, uint32_t engines, std::vector<Md2RunThinned>& runs,
                   std::string& reason)
{
    runs.clear();
    const std::vector<Md2Animation> found = findAnimations(mesh.frameNames);
    std::vector<int32_t> steps(found.size(), 1);
    while (!framesFit(written, engines, keptTotal(found, steps))) {
        // The run keeping the most keyframes takes the next step that keeps fewer.
        size_t longest = found.size();
        int32_t most = 2;
        for (size_t r = 0; r < found.size(); ++r) {
            const int32_t kept = keptOf(found[r].last - found[r].first + 1, steps[r]);
            if (kept > most) {
                most = kept;
                longest = r;
            }
        }
        if (longest == found.size()) {
            return failWith(reason,
                            "%lld keyframes, each of the %lld runs down to its first and last, are still more than "
                            "the targeted engines load: fewer animations (--anim NAME)",
                            (long long)keptTotal(found, steps), (long long)found.size());
        }
        const int32_t frames = found[longest].last - found[longest].first + 1;
        while (keptOf(frames, steps[longest]) == most) ++steps[longest];
    }
    for (size_t r = 0; r < found.size(); ++r) {
        if (steps[r] > 1) {
            const int32_t frames = found[r].last - found[r].first + 1;
            runs.push_back({found[r].name, frames, keptOf(frames, steps[r]), steps[r]});
        }
    }
    if (!runs.empty()) keepFrames(mesh, found, steps);
    return true;
}

namespace {

struct Written {
    std::vector<uint8_t>& bytes;
    Md2WriteStats& stats;
    Md2ModelFacts facts;
    bool everyNormal = false;  // whether the bytes hold every keyframe's normals, or were only written to be measured
};

// The mesh written and its facts measured; with the first keyframe's normals alone where the bytes are to be
// written again, since the facts (counts, sizes, the positions' bytes, whether the first keyframe has one normal)
// read no other.
bool writeAndMeasure(const PosedMesh& mesh, const Md2WriteOptions& options, bool everyNormal, Written& written,
                     std::string& reason)
{
    Md2WriteOptions asked = options;
    asked.everyNormal = everyNormal;
    written.everyNormal = everyNormal;
    if (!writeMd2(mesh, asked, written.bytes, written.stats, reason)) return false;
    written.facts = Md2ModelFacts{};
    md2FactsOf(written.bytes.data(), written.bytes.size(), written.facts);
    return true;
}

// The next triangle target: the last one shrunk by the most any limit is overshot, and a little more, since
// welded counts do not fall exactly with the triangles.
int64_t nextTarget(int64_t target, const Md2ModelFacts& facts, const Md2MeshLimits& limits)
{
    double ratio = 1.0;
    const auto shrink = [&](int64_t value, int64_t limit) {
        if (value > limit) ratio = std::min(ratio, double(limit) / double(value));
    };
    shrink(facts.triangles, limits.triangles);
    shrink(facts.vertices, limits.vertices);
    shrink(std::max(facts.weldedCorners, facts.weldedIndexPairs), limits.weldedCorners);
    return std::min(target - 1, int64_t(double(target) * ratio * 0.98));
}

// Simplified from the mesh as read until the written counts are within the limits, a few rounds at most.
bool simplifyToTargets(PosedMesh& mesh, const Md2WriteOptions& options, uint32_t engines, Written& written,
                       Md2FitFacts& fit, std::string& reason, bool& refused)
{
    const Md2MeshLimits limits = md2MeshLimits(engines);
    // The mesh as read, each round simplified from it anew; the rest of the mesh (skin, names) stays as it is.
    PosedMesh source;
    moveShape(mesh, source);
    fit.simplified = true;
    fit.verticesBefore = written.stats.vertices;
    fit.trianglesBefore = written.stats.triangles;
    // The first target also scaled by how far the vertices are over, as the triangles fall with them; it saves a
    // round on most meshes.
    const double vertexShare = std::min(1.0, double(limits.vertices) / std::max(1.0, double(fit.verticesBefore)));
    int64_t target = std::min(limits.triangles, int64_t(double(source.triangles.size()) * vertexShare * 0.98));
    for (int round = 0; round < 8 && target >= 1; ++round) {
        if (!simplifyFrom(source, mesh, target, fit.largestMove, reason)) {
            moveShape(source, mesh);
            refused = true;
            return false;
        }
        if (!writeAndMeasure(mesh, options, false, written, reason)) return false;
        if (!meshOverTargets(written.facts, engines)) return true;
        target = nextTarget(target, written.facts, limits);
    }
    refused = true;
    return failWith(reason,
                    "the mesh could not be simplified to within the targeted engines' limits (%lld vertices, "
                    "%lld triangles)",
                    (long long)written.facts.vertices, (long long)written.facts.triangles);
}

}  // namespace

bool writeFittedMd2(PosedMesh& mesh, const Md2WriteOptions& options, uint32_t engines, std::vector<uint8_t>& bytes,
                    Md2WriteStats& stats, Md2FitFacts& fit, std::string& reason, bool& refused)
{
    refused = false;
    // The skin was fitted before, by its format: its facts stay, the mesh's and the runs' start afresh.
    const Md2FitFacts skin = fit;
    fit = Md2FitFacts{};
    fit.skinFromWidth = skin.skinFromWidth;
    fit.skinFromHeight = skin.skinFromHeight;
    Written written{bytes, stats, {}};
    if (int64_t(mesh.triangles.size()) > md2MeshLimits(engines).triangles) {
        // Over the triangles already: not written as it is, its own counts are the ones before.
        std::vector<uint8_t> used(size_t(std::max(mesh.vertexCount, 0)), 0);
        for (const PosedTriangle& t : mesh.triangles) {
            for (const int32_t v : t.vertex) {
                if (v >= 0 && v < mesh.vertexCount) used[size_t(v)] = 1;
            }
        }
        written.stats.vertices = int32_t(std::count(used.begin(), used.end(), 1));
        written.stats.triangles = int32_t(mesh.triangles.size());
        written.facts.triangles = written.stats.triangles;
    } else if (!writeAndMeasure(mesh, options, true, written, reason)) {  // most meshes fit as they are
        return false;
    }
    if (meshOverTargets(written.facts, engines) &&
        !simplifyToTargets(mesh, options, engines, written, fit, reason, refused)) {
        return false;
    }
    if (framesOverTargets(written.facts, engines)) {
        if (!thinKeyframes(mesh, written.facts, engines, fit.runs, reason)) {
            refused = true;
            return false;
        }
        if (!writeAndMeasure(mesh, options, true, written, reason)) return false;
    }
    const std::vector<int32_t> degenerate = degenerateTriangles(bytes);
    if (!degenerate.empty()) {
        dropTriangles(mesh, degenerate);
        fit.degenerateDropped = int32_t(degenerate.size());
        if (!writeAndMeasure(mesh, options, true, written, reason)) return false;
    }
    if (!written.everyNormal && !writeAndMeasure(mesh, options, true, written, reason)) return false;
    fit.verticesAfter = stats.vertices;
    fit.trianglesAfter = stats.triangles;
    return true;
}
